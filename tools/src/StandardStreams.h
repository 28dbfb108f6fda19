// Descriptors 0, 1 and 2 held for the standard streams. A program started
// with one of them closed (`>&-`) would otherwise give that number to the
// first file it opens, an output's temporary file say, and its messages
// would go into that file. Each closed one is opened on /dev/null instead,
// and remembered, so that reading or writing frames there is refused.
#pragma once

namespace vizcrop_tool {

// Call first, before any file is opened. Ends the process with exit code 1
// when even /dev/null cannot be opened.
void holdStandardStreams();

// Whether descriptor `fd` (0, 1 or 2) was closed when the tool started.
bool standardStreamWasClosed(int fd);

}  // namespace vizcrop_tool
