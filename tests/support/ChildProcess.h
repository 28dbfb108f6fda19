// Running a test's body in a child process, for cases that crash, hang or
// abort when the fault they check is present, and for cases that change the
// process itself (an address-space limit, a fork). The child is forked from
// the test process as it is, so the body must be the first GL user of the
// process: ctest runs every test in a process of its own, and the programs
// that use this make no GL call outside such bodies.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Sanitizers.h"

namespace testing_support {

// The exit code of a child whose body let an exception escape.
constexpr int kEscapedException = 3;

struct ChildResult {
    bool exited = false;  // returned from its body (or called exit) rather than died
    int code = -1;        // exit code: 0 when every check in the child passed
    int signal = 0;       // the signal that ended it, if one did
    bool clean() const { return exited && code == 0; }
    std::string describe() const;
};

// Forks, runs `body` in the child and ends the child with 0 when no check
// failed there (1 otherwise). A child still running after `watchdogSeconds`
// is ended by SIGALRM: a hang shows up as that signal, not as a time.
ChildResult runInChild(const std::function<void()>& body, unsigned watchdogSeconds = 240);

// Limits the calling process's address space to what it maps now plus
// `headroom` bytes (RLIMIT_AS, soft limit only); false when it cannot.
// AddressSanitizer's allocator cannot work under such a limit.
bool limitAddressSpace(size_t headroom);
// Lifts the soft limit back to the hard one.
void liftAddressSpaceLimit();

}  // namespace testing_support
