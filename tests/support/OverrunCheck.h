// The converter stand-in refuses, and counts, every conversion whose memory
// could not hold what it was to read or write. Every test program ends with a
// check that it refused nothing it was not provoked into refusing.
#pragma once

#include <dlfcn.h>

namespace testing_support {

// Refusals counted by the converter library since the process started; -1
// when the loaded converter library does not count them. Inline, so the
// fuzzers and the benchmark ask the same way without the test support.
inline long converterOverruns() {
    using Hook = long (*)();
    const auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_overruns"));
    return hook ? hook() : -1;
}

// Refusals made while it lives are provoked on purpose: the end-of-program
// check does not hold them against the run. The test asserts count() itself.
class ProvokedOverruns {
public:
    ProvokedOverruns();
    ~ProvokedOverruns();
    ProvokedOverruns(const ProvokedOverruns&) = delete;
    ProvokedOverruns& operator=(const ProvokedOverruns&) = delete;

    long count() const;

private:
    long m_before;
};

}  // namespace testing_support
