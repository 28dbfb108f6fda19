// The converter stand-in refuses, and counts, every conversion whose memory
// could not hold what it was to read or write. Every test program ends with a
// check that it refused nothing it was not provoked into refusing.
#pragma once

namespace testing_support {

// Refusals counted by the converter library since the process started; -1
// when the loaded converter library does not count them.
long converterOverruns();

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
