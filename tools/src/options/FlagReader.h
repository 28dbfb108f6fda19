// Walks the arguments of one command: "--name value" or "--name=value" for
// flags with a value, "--name" alone for switches.
#pragma once

#include <string>
#include <vector>

namespace vizcrop_tool {

class FlagReader {
public:
    explicit FlagReader(std::vector<std::string> args) : m_args(std::move(args)) {}

    // Moves to the next flag; false when none is left. Throws a usage error
    // for an argument that is not a flag.
    bool next();
    // The current flag, e.g. "--in".
    const std::string& flag() const { return m_flag; }
    // The current flag's value. Throws when there is none.
    std::string value();
    // Throws when a switch was given a value ("--force=yes").
    void noValue() const;
    // Throws "unknown option" for the current flag, naming the command.
    [[noreturn]] void unknown(const std::string& command) const;

private:
    std::vector<std::string> m_args;
    size_t m_next = 0;
    std::string m_flag;
    std::string m_inlineValue;
    bool m_hasInlineValue = false;
};

}  // namespace vizcrop_tool
