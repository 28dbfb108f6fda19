// vizcrop and terminals: frames are never written to one, and a run that
// reads frames from one says that it is waiting for them. The terminal is a
// pseudo-terminal the test opens itself. Also an odd-sized Y4M stream,
// padded by one row and column as photos are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// A pseudo-terminal pair: the test holds the master side.
class PseudoTerminal {
public:
    PseudoTerminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_slave = ptsname(m_master);
        }
    }
    ~PseudoTerminal() {
        if (m_master >= 0) close(m_master);
    }
    bool ok() const { return !m_slave.empty(); }
    int master() const { return m_master; }
    const std::string& slave() const { return m_slave; }

    // Whatever the other side wrote so far.
    std::string drain() const {
        std::string text;
        pollfd ready{m_master, POLLIN, 0};
        char chunk[4096];
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            const ssize_t got = read(m_master, chunk, sizeof(chunk));
            if (got <= 0) break;
            text.append(chunk, static_cast<size_t>(got));
        }
        return text;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

// Runs `command` under /bin/sh in `folder` in a session of its own whose
// controlling terminal is the pseudo-terminal's slave (standard input,
// output and error all on it unless the command redirects them). Returns the
// child's process id.
pid_t startOnTerminal(const PseudoTerminal& terminal, const std::string& folder,
                      const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(terminal.slave().c_str(), O_RDWR);
        if (slave < 0 || chdir(folder.c_str()) != 0) _exit(127);
        for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
        if (slave > 2) close(slave);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for the child, reading the terminal meanwhile so it never blocks on
// a full one; its exit code, or -1 when it had not ended after a minute (it
// is killed then). A bound on a hang, not a timing check.
int waitOnTerminal(const PseudoTerminal& terminal, pid_t pid, std::string* shown) {
    for (int tick = 0; tick < 6000; ++tick) {
        *shown += terminal.drain();
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *shown += terminal.drain();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::vector<uint8_t> smallY4m() {
    std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg\nFRAME\n";
    std::vector<uint8_t> y4m(header.begin(), header.end());
    y4m.insert(y4m.end(), 64 * 48, 100);
    y4m.insert(y4m.end(), 64 * 48 / 2, 128);
    return y4m;
}

TEST(Terminals, FramesAreNotWrittenToATerminal) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok()) << "no pseudo-terminal: " << std::strerror(errno);
    TempFolder folder;
    writeBytes(folder.file("in.y4m"), smallY4m());
    ASSERT_EQ(symlink(terminal.slave().c_str(), folder.file("view.png").c_str()), 0);
    const std::string crop = toolShellCommand() +
                             " crop --in in.y4m --rect 0,0,64,48:0,0,32,24 --out-size 32x24 ";
    struct Case {
        std::string name, command, refused;
    };
    const Case cases[] = {
        {"standard output", crop + "--out - --out-format y4m", "standard output is a terminal"},
        {"the terminal's device", crop + "--out '" + terminal.slave() + "' --out-format raw",
         "'" + terminal.slave() + "' is a terminal"},
        {"a preview through a link", crop + "--out out.y4m --preview view.png",
         "'view.png' is a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        const int code = waitOnTerminal(terminal, startOnTerminal(terminal, folder.path(), c.command),
                                        &shown);
        EXPECT_EQ(code, 2) << shown;
        EXPECT_NE(shown.find(c.refused + "; vizcrop writes no frames there: redirect it"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("YUV4MPEG2"), std::string::npos) << "frames reached the terminal";
        EXPECT_EQ(shown.find("processed"), std::string::npos) << shown;
    }
    EXPECT_FALSE(std::ifstream(folder.file("out.y4m")).good())
        << "the output went ahead of a refused preview";
}

TEST(Terminals, ATerminalOnStandardInputIsToldItIsAwaited) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok()) << "no pseudo-terminal: " << std::strerror(errno);
    TempFolder folder;
    // Standard input is the terminal; the messages go to a file, so what
    // the terminal shows is only the echo of what the test types.
    const pid_t pid = startOnTerminal(
        terminal, folder.path(),
        toolShellCommand() + " crop --in - --in-size 64x48 --rect 0,0,64,48:0,0,32,24 "
                             "--out-size 32x24 --out out.yuv 2>err.txt");
    // The message comes before any frame: the tool waits for input with it
    // on standard error.
    std::string err;
    for (int tick = 0; tick < 6000 && err.find("waiting") == std::string::npos; ++tick) {
        terminal.drain();
        usleep(10000);
        err = readText(folder.file("err.txt"));
    }
    EXPECT_NE(err.find("vizcrop: waiting for frames on standard input, a terminal; pipe or "
                       "redirect a Y4M or raw stream into vizcrop (Ctrl-D ends the input)"),
              std::string::npos)
        << err;
    // Ctrl-D at the start of a line ends the terminal's input, once: the
    // tool must not read past it.
    ASSERT_EQ(write(terminal.master(), "\x04", 1), 1);
    std::string shown;
    const int code = waitOnTerminal(terminal, pid, &shown);
    EXPECT_NE(code, -1) << "the tool did not end at the end of its input";
    EXPECT_EQ(code, 1) << readText(folder.file("err.txt"));
    EXPECT_NE(readText(folder.file("err.txt")).find("holds no frames"), std::string::npos)
        << readText(folder.file("err.txt"));
}

// A 641 x 479 stream crops as the same stream padded to 642 x 480 by
// repeating its last column and row, and rectangles are checked against
// the picture's own size.
TEST(OddSizes, AnOddSizedY4mStreamIsPaddedAsPhotosAre) {
    constexpr int kW = 641, kH = 479, kCw = 321, kCh = 240;
    TempFolder folder;
    std::vector<uint8_t> odd, even;
    auto level = [](int x, int y, int salt) {
        return static_cast<uint8_t>(16 + (x * 7 + y * 3 + salt * 40) % 220);
    };
    for (const char* part : {"YUV4MPEG2 W641 H479 F25:1 Ip C420jpeg\n", "FRAME\n"}) {
        odd.insert(odd.end(), part, part + std::strlen(part));
    }
    for (const char* part : {"YUV4MPEG2 W642 H480 F25:1 Ip C420jpeg\n", "FRAME\n"}) {
        even.insert(even.end(), part, part + std::strlen(part));
    }
    for (int y = 0; y < kH + 1; ++y) {
        for (int x = 0; x < kW + 1; ++x) {
            const uint8_t value = level(std::min(x, kW - 1), std::min(y, kH - 1), 0);
            if (x < kW && y < kH) odd.push_back(value);
            even.push_back(value);
        }
    }
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < kCh; ++y) {
            for (int x = 0; x < kCw; ++x) {
                odd.push_back(level(x, y, plane));
                even.push_back(level(x, y, plane));
            }
        }
    }
    writeBytes(folder.file("odd.y4m"), odd);
    writeBytes(folder.file("even.y4m"), even);
    // The right and bottom edges, where the padding is sampled.
    const std::vector<std::string> crop = {"crop", "--rect", "561,399,80,80:0,0,160,160",
                                           "--out-size", "160x160", "--force", "--out"};
    std::vector<std::string> fromOdd = crop, fromEven = crop;
    fromOdd.insert(fromOdd.end(), {"odd-out.y4m", "--in", "odd.y4m"});
    fromEven.insert(fromEven.end(), {"even-out.y4m", "--in", "even.y4m"});
    const ToolRun oddRun = runTool(fromOdd, folder.path());
    ASSERT_EQ(oddRun.exitCode, 0) << oddRun.err;
    const ToolRun evenRun = runTool(fromEven, folder.path());
    ASSERT_EQ(evenRun.exitCode, 0) << evenRun.err;
    const std::vector<uint8_t> a = readBytes(folder.file("odd-out.y4m"));
    const std::vector<uint8_t> b = readBytes(folder.file("even-out.y4m"));
    EXPECT_TRUE(a == b) << "the odd stream did not crop as its padded copy";
    EXPECT_EQ(oddRun.err.find("reaches outside"), std::string::npos) << oddRun.err;

    // One column further is past the picture, though not past the padding.
    std::vector<std::string> past = {"crop",        "--in",  "odd.y4m",   "--rect",
                                     "562,399,80,80:0,0,160,160", "--out-size",
                                     "160x160",     "--out", "past.y4m"};
    const ToolRun pastRun = runTool(past, folder.path());
    EXPECT_EQ(pastRun.exitCode, 0) << pastRun.err;
    EXPECT_NE(pastRun.err.find("reaches outside the 641x479 input"), std::string::npos)
        << pastRun.err;
}

}  // namespace
