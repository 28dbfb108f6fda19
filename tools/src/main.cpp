// vizcrop: the command-line face of libVizcrop.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "run/Commands.h"
#include "options/Help.h"
#include "StandardStreams.h"
#include "ToolError.h"

namespace {

using namespace vizcrop_tool;

// Picks the command from the first argument and hands the remaining ones to it. The result is the
// process's exit code; errors thrown here or inside a command are left to main.
int run(const std::vector<std::string>& args) {
    // This check must come before args[0] is read.
    if (args.empty()) {
        std::fputs("vizcrop: error: no command; try 'vizcrop demo' or 'vizcrop --help'\n", stderr);
        return kExitUsage;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(mainHelp().c_str(), stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("vizcrop %s\n", VIZCROP_TOOL_VERSION);
        return kExitOk;
    }
    if (command == "crop") return runCrop(rest);
    if (command == "demo") return runDemo(rest);
    throw UsageError("unknown command '" + command +
                     "'; the commands are crop and demo "
                     "(see vizcrop --help)");
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is printed or any command runs.
    holdStandardStreams();
    try {
        // Starting at argv + 1 leaves out the program name, so args[0] is the command.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ToolError& error) {
        // A ToolError brings its own exit code; the two handlers below return kExitFileError.
        std::fprintf(stderr, "vizcrop: error: %s\n", error.what());
        return error.code();
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to stand before the general one
        // to give this clearer message.
        std::fputs("vizcrop: error: not enough memory for images of these sizes\n", stderr);
        return kExitFileError;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vizcrop: error: %s\n", error.what());
        return kExitFileError;
    }
}
