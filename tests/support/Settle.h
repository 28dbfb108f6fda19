// Counts of process state (threads, open files, live GL objects, resident
// memory) that other threads may still be changing when a test looks: a
// driver's worker threads exit after the call that ended them returns, and on
// a loaded machine that can take a while. Such a count is read again until it
// has what the test expects or a bound has passed, and only then judged.
#pragma once

#include <chrono>
#include <thread>
#include <vector>

namespace testing_support {

constexpr std::chrono::milliseconds kSettleBound{5000};

// Reads `read()` until `expected(value)` holds or `bound` has passed, and
// returns the last value read, for the test to judge and report.
template <typename Read, typename Expected>
auto settled(Read&& read, Expected&& expected, std::chrono::milliseconds bound = kSettleBound)
    -> decltype(read()) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto value = read();
    while (!expected(value) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        value = read();
    }
    return value;
}

// A baseline: reads `read()` until it gives the same value for 100 ms on end
// (or `bound` has passed) and returns that value.
template <typename Read>
auto steady(Read&& read, std::chrono::milliseconds bound = kSettleBound) -> decltype(read()) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto value = read();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - since < std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto next = read();
        if (!(next == value)) {
            value = next;
            since = std::chrono::steady_clock::now();
        }
    }
    return value;
}

// Entries of a /proc folder such as /proc/self/task or /proc/self/fd.
int entriesIn(const char* directory);

// Least-squares slope of resident memory over a run of calls, for judging
// growth on a late window of a long run: a driver may warm up over thousands
// of calls (zink's upload buffer does), a leak grows for ever.
class GrowthTrend {
public:
    void add(long call, long kib);
    // KiB per 1,000 calls over the samples taken at `fromCall` or later.
    double kibPerThousandCallsSince(long fromCall) const;

private:
    struct Sample {
        long call;
        long kib;
    };
    std::vector<Sample> m_samples;
};

}  // namespace testing_support
