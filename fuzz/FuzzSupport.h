// Helpers shared by the fuzz targets: guarded memory (GuardedMemory.h), a
// check that stops the run, and the converter's count of refusals.
#pragma once


#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GuardedMemory.h"
#include "OverrunCheck.h"

namespace vizcrop_fuzz {

// Stops the run with a message; libFuzzer saves the input that did it.
#define FUZZ_CHECK(condition, ...)                                             \
    do {                                                                       \
        if (!(condition)) {                                                    \
            std::fprintf(stderr, "check failed at %s:%d: %s: ", __FILE__,       \
                         __LINE__, #condition);                                \
            std::fprintf(stderr, __VA_ARGS__);                                 \
            std::fprintf(stderr, "\n");                                        \
            std::abort();                                                      \
        }                                                                      \
    } while (0)

using Guarded = guarded_memory::GuardedMemory;

using testing_support::converterOverruns;

// Stops the run when the converter refused a conversion during one input: a
// device converter would have overrun the memory it was handed.
class OverrunCheck {
public:
    OverrunCheck() : m_before(converterOverruns()) {}
    ~OverrunCheck() {
        const long now = converterOverruns();
        FUZZ_CHECK(now >= 0, "the converter library does not count refused conversions");
        FUZZ_CHECK(now == m_before, "the converter refused %ld conversion(s) for memory too small",
                   now - m_before);
    }
    OverrunCheck(const OverrunCheck&) = delete;
    OverrunCheck& operator=(const OverrunCheck&) = delete;

private:
    long m_before;
};

inline size_t yuvBytes(int width, int height) {
    return static_cast<size_t>(static_cast<double>(width) * height * 1.5);
}

}  // namespace vizcrop_fuzz
