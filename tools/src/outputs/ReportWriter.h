// The record of a batch (--report): JSON Lines, one object a photo, written
// as each photo is done, to a file or to standard output ("-"). The lines of
// several runs (shards of one batch) concatenate into one record.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "outputs/OutputTarget.h"

namespace vizcrop_tool {

// `text` as a JSON string, quotes included. Control characters are written
// \u00XX (\n, \t and the like as themselves), '"' and '\' escaped, valid
// UTF-8 kept as it is. A byte that is not part of valid UTF-8 (paths may
// hold any byte) is written as the lone surrogate \uDCXX, XX the byte: the
// string is still JSON, and the bytes come back exactly as Python's
// "surrogateescape" error handler reads them
// (json.loads(line)["path"].encode("utf-8", "surrogateescape")).
std::string jsonString(const std::string& text);

class ReportWriter {
public:
    // Opens `path` (refusing what an OutputTarget refuses), or standard
    // output for "-", which the tool's own lines then leave for standard
    // error. Throws a file ToolError.
    ReportWriter(const std::string& path, bool force);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // One object (without its newline); safe from any thread. Written at
    // once to standard output, a FIFO or a device.
    void line(const std::string& object);
    // Makes the file complete (renames it into place).
    void commit();

private:
    std::mutex m_mutex;
    std::unique_ptr<OutputTarget> m_file;
    std::FILE* m_stream = nullptr;  // standard output
};

}  // namespace vizcrop_tool
