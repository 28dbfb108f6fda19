/*
 * Splits a command's arguments into flags and values: next() moves to a flag, then the caller
 * takes value() or noValue() before moving on.
 */
#include "options/FlagReader.h"

#include "ToolError.h"

namespace vizcrop_tool {

bool FlagReader::next() {
    if (m_next >= m_args.size()) return false;
    const std::string& arg = m_args[m_next++];
    if (arg.size() < 2 || arg[0] != '-') {
        throw UsageError("unexpected argument '" + arg + "'; options start with --");
    }
    // Only the first '=' splits, so "--out=a=b.png" keeps "a=b.png".
    const size_t equals = arg.find('=');
    m_hasInlineValue = equals != std::string::npos;
    m_flag = m_hasInlineValue ? arg.substr(0, equals) : arg;
    m_inlineValue = m_hasInlineValue ? arg.substr(equals + 1) : "";
    return true;
}

std::string FlagReader::value() {
    if (m_hasInlineValue) return m_inlineValue;
    if (m_next >= m_args.size()) throw UsageError(m_flag + " needs a value");
    // The next argument is taken even when it starts with '-', as "--in -" needs.
    return m_args[m_next++];
}

void FlagReader::noValue() const {
    if (m_hasInlineValue) throw UsageError(m_flag + " takes no value");
}

void FlagReader::unknown(const std::string& command) const {
    throw UsageError("unknown option " + m_flag + " for '" + command + "'; see vizcrop " + command +
                     " --help");
}

}  // namespace vizcrop_tool
