// The manual page renders without a warning, and it and the bash completion
// name every option that `vizcrop crop --help` and `vizcrop demo --help`
// list, so neither falls behind the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <set>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Checks the manual page by rendering it with groff and by searching its source, and the bash
// completion, for the options the tool reports. The option list is taken from the live help text
// of each command, so a new option is checked without editing this test.
std::set<std::string> helpOptions(const std::string& command) {
    TempFolder folder;
    const ToolRun run = runTool({command, "--help"}, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> options;
    // Group 2 is the option alone; group 1 demands a line start, space, bracket or bar before it,
    // so "[--in-size WxH]" yields "--in-size".
    const std::regex option("(^|[ \\[(|])(--[a-z][a-z-]*)");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), option), end; it != end; ++it) {
        options.insert((*it)[2]);
    }
    // Without this, help text that yields no options would let the caller's loop pass without
    // checking anything. It is an EXPECT because gtest's ASSERT macros need a void function.
    EXPECT_GT(options.size(), 2u) << run.out;
    return options;
}

TEST(ManPage, RendersWithoutWarnings) {
    struct stat info;
    if (stat("/usr/bin/groff", &info) != 0) GTEST_SKIP() << "groff is not installed";
    TempFolder folder;
    // -ww turns on all warnings and -z drops the rendered page, leaving only the messages, which
    // go to a file for the check below.
    const std::string command = std::string("groff -man -Tutf8 -ww -z '") + VIZCROP_MAN_PAGE +
                                "' 2> '" + folder.file("warnings") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // Checked apart from the exit status, since groff can warn and still exit with 0.
    EXPECT_EQ(readText(folder.file("warnings")), "") << "groff warned about the manual page";
}

TEST(ManPage, NamesEveryOption) {
    const std::string page = readText(VIZCROP_MAN_PAGE);
    const std::string completion = readText(VIZCROP_COMPLETION);
    ASSERT_FALSE(page.empty());
    for (const char* command : {"crop", "demo"}) {
        for (const std::string& option : helpOptions(command)) {
            std::string roff;  // "--in-size" is written "\-\-in\-size"
            for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(roff), std::string::npos)
                << "the manual page does not describe " << option;
            // The completion is shell text, so the option is searched for without roff escapes.
            EXPECT_NE(completion.find(option), std::string::npos)
                << "the bash completion does not offer " << option;
        }
    }
    for (const char* section : {"EXIT STATUS", "EXAMPLES", "RECTANGLE FILES", "FORMATS"}) {
        EXPECT_NE(page.find(section), std::string::npos) << "no " << section << " section";
    }
}

}  // namespace
