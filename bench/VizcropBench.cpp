// The crop benchmark: libVizcrop against the same job on the CPU with libyuv
// (the peer) and a memcpy floor, in one run, and where the library's time
// goes per call (the engine's own CPU time, the host stand-ins' time, GL).
//
//   vizcrop_bench [--soak=N] [--table=FILE] [--data=DIR] [benchmark flags]
//
// --soak=N runs N crops in a row per scenario afterwards and reports resident
// memory and heap allocations per call. --table writes the tables to FILE as
// well; --data writes the growth curves for gnuplot into DIR.
//
// The pieces: Scenarios (what is timed), Rig (one crop set up, the
// benchmarks and their samples), Report (the tables and curves), Soak (the
// long run).
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <android/log.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Instrumentation.h"
#include "OverrunCheck.h"
#include "Report.h"
#include "Rig.h"
#include "Soak.h"
#include <vizcrop_host/HostLog.h>

namespace {

// Engine lines below WARN are dropped: they are not what is measured.
void quietLogger(const __android_logger_data* data, const char* message) {
    if (data->priority >= ANDROID_LOG_WARN) android::host::logLine(data, message);
}

}  // namespace

int main(int argc, char** argv) {
    long soakCalls = 0;
    std::string tablePath, dataDir;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--soak=", 7) == 0) {
            soakCalls = std::strtol(argv[i] + 7, nullptr, 10);
        } else if (std::strncmp(argv[i], "--table=", 8) == 0) {
            tablePath = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--data=", 7) == 0) {
            dataDir = argv[i] + 7;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());

    // The converter wrapper prints a message per conversion on standard
    // output; that goes to /dev/null, the benchmark's own output to the
    // original standard output.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    FILE* consoleFile = fdopen(console, "w");
    __gnu_cxx::stdio_filebuf<char> consoleBuffer(consoleFile, std::ios::out);
    std::ostream consoleStream(&consoleBuffer);

    __android_log_set_logger(quietLogger);
    bench::locateLibraries();

    benchmark::Initialize(&restCount, rest.data());
    bench::registerAll();
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&consoleStream);
    reporter.SetErrorStream(&consoleStream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    consoleStream.flush();

    FILE* tableFile = tablePath.empty() ? nullptr : std::fopen(tablePath.c_str(), "w");
    bench::Printer out(consoleFile, tableFile);
    out.line("%s", "");
    bench::printTables(out, bench::llvmpipeThreadsSeen());
    if (!dataDir.empty()) bench::writeCurves(dataDir);
    if (soakCalls > 0) bench::soak(out, soakCalls);
    if (tableFile) std::fclose(tableFile);
    // Every figure above is void if the converter refused a conversion: a
    // device converter would have overrun the memory it was handed.
    const long overruns = testing_support::converterOverruns();
    if (overruns != 0) {
        std::fprintf(consoleFile, "\nFAILED: the converter refused %ld conversion(s) for memory "
                                  "too small (%s)\n",
                     overruns, overruns < 0 ? "the library does not count them" : "see stderr");
    }
    std::fflush(consoleFile);
    benchmark::Shutdown();
    return overruns == 0 ? 0 : 1;
}
