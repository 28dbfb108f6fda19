// How much of the library's own log the tool shows.
#pragma once

namespace vizcrop_tool {

// The library logs to standard error. Unless VIZCROP_LOG_PRIORITY says
// otherwise, the tool shows its warnings and errors only, or with `verbose`
// its debug lines too (and the status lines the library prints, see
// LibraryChatter.h).
void setLibraryLogging(bool verbose);

}  // namespace vizcrop_tool
