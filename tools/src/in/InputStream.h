// The bytes of an input, from a file or from standard input ("-"), read in
// whole blocks. Standard input and FIFOs are read as streams whose length is
// known only at their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vizcrop_tool {

class InputStream {
public:
    // Opens `path`; throws a file ToolError when it cannot.
    explicit InputStream(const std::string& path);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // How the user named the input in messages ("standard input" for "-").
    const std::string& name() const { return m_name; }
    // The length of a regular file; none for a stream.
    std::optional<uint64_t> length() const { return m_length; }

    // The first `size` bytes (fewer when the input is shorter), left to be
    // read again; call before any read.
    std::vector<uint8_t> peek(size_t size);
    // Reads up to `size` bytes, fewer only at the end of the input; returns
    // how many. Throws a file ToolError when reading fails.
    size_t read(uint8_t* bytes, size_t size);
    // Reads up to `size` bytes into `bytes`, resized to what was read (fewer
    // only at the end of the input). The vector grows as the data arrives,
    // at most doubling what it holds, so a size taken from a header that
    // lies costs memory only for the bytes really there.
    size_t readGrowing(std::vector<uint8_t>* bytes, size_t size);
    // Reads the rest of the input.
    std::vector<uint8_t> readAll();
    // Reads one line without its '\n', at most `limit` bytes; false at the
    // end of the input before any byte. `complete` tells whether the line
    // ended with a '\n' (not with the input or the limit).
    bool readLine(std::string* line, size_t limit, bool* complete = nullptr);

private:
    std::string m_name;
    int m_fd = -1;
    bool m_ownsFd = false;
    std::optional<uint64_t> m_length;
    bool m_ended = false;  // a read found the end
    std::vector<uint8_t> m_peeked;  // read by peek(), handed out first
    size_t m_peekedUsed = 0;

    size_t readFd(uint8_t* bytes, size_t size);
};

}  // namespace vizcrop_tool
