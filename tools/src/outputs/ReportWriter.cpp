/*
 * Writes a record line by line, either to an output target or to a standard output stream; exactly
 * one of m_file and m_stream is set by the constructor. Callers build the text of an object, with
 * jsonString() for its strings, and pass it to line(), which a mutex keeps whole among threads.
 * commit() ends the record, and no line() may follow it.
 */
#include "outputs/ReportWriter.h"

#include <unistd.h>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 (overlong forms,
// surrogates and code points past U+10FFFF are not valid).
size_t utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    unsigned least;
    unsigned code;
    // ASCII, the zero byte included, is a sequence of one.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC,
        // which is at least 0x800, so the length is 3.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    char escape[8];
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8Length(text, at);
        if (length == 0) {
            std::snprintf(escape, sizeof(escape), "\\udc%02x", c);
            json += escape;
            ++at;
            continue;
        }
        if (length > 1) {
            json.append(text, at, length);
        } else if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            json += escape;
        } else {
            json += static_cast<char>(c);
        }
        at += length;
    }
    return json + "\"";
}

ReportWriter::ReportWriter(const std::string& path, bool force) {
    if (path == "-") {
        m_stream = fdopen(takeStandardOutputForFrames(), "w");
        if (!m_stream) throw FileError("cannot write the report on standard output");
    } else {
        m_file = std::make_unique<OutputTarget>(path, force);
    }
}

ReportWriter::~ReportWriter() {
    if (m_stream) std::fclose(m_stream);
}

void ReportWriter::line(const std::string& object) {
    const std::string text = object + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file) {
        m_file->write(text);
        return;
    }
    // Flushing after each line lets a reader of the pipe see it at once, and makes a failed write
    // show up here, not at some later line.
    if (std::fwrite(text.data(), 1, text.size(), m_stream) != text.size() ||
        std::fflush(m_stream) != 0) {
        throw FileError("cannot write the report on standard output");
    }
}

void ReportWriter::commit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file) m_file->commit();
    if (m_stream) {
        const int closed = std::fclose(m_stream);
        // Cleared before the throw, because the destructor would otherwise close the same stream a
        // second time.
        m_stream = nullptr;
        if (closed != 0) throw FileError("cannot write the report on standard output");
    }
}

}  // namespace vizcrop_tool
