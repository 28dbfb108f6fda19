/*
 * Runs a test body in a forked child, so that a crash, hang or escaped exception there becomes a
 * result the parent can report. The child's outcome travels back only through its wait status,
 * which is decoded into an exit code or a signal. Two further helpers cap and restore the calling
 * process's address space, to make large allocations fail.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace testing_support {

// Specific causes come before general ones: the reserved exception code before other exit codes,
// SIGALRM before other signals.
std::string ChildResult::describe() const {
    if (exited && code == kEscapedException) return "an exception escaped in the child";
    if (exited) {
        return code == 0 ? "the child passed" : "the child exited with code " + std::to_string(code);
    }
    if (signal == SIGALRM) return "the child hung and was ended by its watchdog (SIGALRM)";
    if (signal != 0) {
        return "the child died of signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "the child could not be started or waited for";
}

ChildResult runInChild(const std::function<void()>& body, unsigned watchdogSeconds) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(watchdogSeconds);
        // An exception must not reach gtest's own handler here, which would
        // go on to run the remaining tests in the child.
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: exception escaped: %s\n", e.what());
            std::fflush(nullptr);
            _exit(kEscapedException);
        } catch (...) {
            std::fprintf(stderr, "child: exception escaped\n");
            std::fflush(nullptr);
            _exit(kEscapedException);
        }
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the parent, and
        // stdio flushing too, hence the flush before it.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    ChildResult result;
    if (pid < 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handled by the parent can interrupt the wait, which is then retried.
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

namespace {

size_t mappedBytes() {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

bool limitAddressSpace(size_t headroom) {
    const size_t mapped = mappedBytes();
    if (mapped == 0) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    // Only the soft limit moves, so liftAddressSpaceLimit can raise it again without privileges.
    // With 1000 pages of 4096 bytes mapped, the cap is 4096000 plus headroom.
    limit.rlim_cur = static_cast<rlim_t>(mapped + headroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

void liftAddressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace testing_support
