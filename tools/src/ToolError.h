// The one error type of the tool: a message for the user and the exit code
// the process ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace vizcrop_tool {

// Exit codes, as listed in `vizcrop --help`.
enum ExitCode {
    kExitOk = 0,
    kExitFileError = 1,   // a file is missing, unreadable, of the wrong size, or exists
    kExitUsage = 2,       // the command line does not parse
    kExitCropFailed = 3,  // the GPU could not be set up or doFaceCrop returned an error
    kExitNoFace = 4,      // --faces found no face in any frame
    kExitCutShort = 5,    // a stream ended in the middle of a frame; the whole ones were written
    kExitSomeNoFace = 6,  // a batch: some photos had no face, the others were written
    kExitSomeFailed = 7,  // a batch: some photos failed, the others were done
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), m_code(code) {}
    ExitCode code() const { return m_code; }

private:
    ExitCode m_code;
};

inline ToolError UsageError(const std::string& message) { return ToolError(kExitUsage, message); }
inline ToolError FileError(const std::string& message) {
    return ToolError(kExitFileError, message);
}

}  // namespace vizcrop_tool
