// The benchmark's tables, printed and copied into a file, and the growth
// curves for gnuplot.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

// Writes each line to the console and, when given, to a copy.
class Printer {
public:
    explicit Printer(FILE* console, FILE* copy) : m_console(console), m_copy(copy) {}
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        std::fputs(text, m_console);
        std::fputc('\n', m_console);
        if (m_copy) {
            std::fputs(text, m_copy);
            std::fputc('\n', m_copy);
        }
    }

private:
    FILE* m_console;
    FILE* m_copy;
};

// Time per call against the peer, where the time goes, heap allocations.
void printTables(Printer& out, int lpThreads);

// growth_faces.dat and growth_output.dat in `dir`.
void writeCurves(const std::string& dir);

}  // namespace bench
