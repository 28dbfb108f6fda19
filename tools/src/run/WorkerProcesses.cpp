#include "run/WorkerProcesses.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "ToolError.h"
#include "run/JobCount.h"

namespace vizcrop_tool {
namespace {

static_assert(std::is_trivially_copyable<RectPair>::value, "rectangles cross the pipes as bytes");

// What a request and a reply start with. A reply's status is 0, or the exit
// code of the worker's error, whose message follows (its length, then its
// bytes).
struct Header {
    int32_t slot;
    int32_t count;  // request: rectangles that follow; reply: the status
};

// The most rectangles one request carries; far beyond what a frame can use.
constexpr int32_t kMostRects = 1 << 20;

// Whole reads and writes; false at end of file (a read) or on an error.
bool readAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A worker that has ended is an error to report, not a SIGPIPE.
        const ssize_t put = send(fd, bytes, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// llvmpipe starts one rasteriser thread a core in every process unless told
// otherwise; `count` processes share the cores this one may use.
void budgetRasteriserThreads(int count) {
    if (std::getenv("LP_NUM_THREADS")) return;  // the user's choice stands
    const int threads = std::max(1, (usableCores() + count - 1) / count);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
}

// A worker's last reply: the error that ends it.
[[noreturn]] void failAndExit(int fd, int32_t slot, ExitCode code, const std::string& message) {
    const Header failed{slot, static_cast<int32_t>(code)};
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(message.size(), 0xFFFF));
    writeAll(fd, &failed, sizeof failed);
    writeAll(fd, &length, sizeof length);
    writeAll(fd, message.data(), length);
    _exit(1);
}

}  // namespace

WorkerProcesses::WorkerProcesses(size_t inputBytes, size_t outputBytes, MakeWorker makeWorker,
                                 int count)
    : m_inputBytes(inputBytes),
      m_outputBytes(outputBytes),
      m_slotBytes(0),
      m_slots(static_cast<size_t>(2 * count + 2)),
      m_makeWorker(std::move(makeWorker)) {
    const int slots = static_cast<int>(m_slots);
    // The sizes are what the input says, not yet borne out by a frame: the
    // product is worked out where it cannot wrap, and nothing of it is had
    // until map().
    m_slotBytes = static_cast<uint64_t>(m_inputBytes) + m_outputBytes;
    m_mappedBytes = m_slotBytes * static_cast<uint64_t>(slots);
    m_memoryFd = memfd_create("vizcrop-frames", MFD_CLOEXEC);
    if (m_memoryFd < 0) {
        throw FileError(std::string("cannot make memory for the worker processes: ") +
                        std::strerror(errno));
    }

    budgetRasteriserThreads(count);
    // What this process buffered must not be written again by a child.
    std::fflush(nullptr);
    for (int i = 0; i < count; ++i) {
        // One socket a worker, both ways: frames to it, replies from it.
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            const int error = errno;
            endWorkers();
            throw FileError(std::string("cannot make a socket for the worker processes: ") +
                            std::strerror(error));
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // The child keeps only its own end.
            close(ends[0]);
            for (const Worker& other : m_workers) close(other.fd);
            serve(ends[1]);
        }
        close(ends[1]);
        if (pid < 0) {
            const int error = errno;
            close(ends[0]);
            endWorkers();
            throw FileError(std::string("cannot start a worker process: ") +
                            std::strerror(error));
        }
        m_workers.push_back({pid, ends[0], 0, false});
    }
}

WorkerProcesses::~WorkerProcesses() {
    endWorkers();
    if (m_memory) munmap(m_memory, static_cast<size_t>(m_mappedBytes));
    closeFd(m_memoryFd);
}

void WorkerProcesses::map() {
    // Frame sizes are at most 16384 a side, so the product does not wrap in
    // 64 bits; a 32-bit process may still not hold it.
    if (m_mappedBytes > std::numeric_limits<size_t>::max() / 2) {
        throw FileError("the frames are too big to share with worker processes (" +
                        std::to_string(m_mappedBytes) + " bytes); try --jobs 1");
    }
    if (ftruncate(m_memoryFd, static_cast<off_t>(m_mappedBytes)) != 0) {
        throw FileError("cannot have " + std::to_string(m_mappedBytes) +
                        " bytes of frames for the worker processes: " + std::strerror(errno));
    }
    attach();
}

void WorkerProcesses::attach() {
    void* memory =
        mmap(nullptr, static_cast<size_t>(m_mappedBytes), PROT_READ | PROT_WRITE, MAP_SHARED,
             m_memoryFd, 0);
    if (memory == MAP_FAILED) {
        throw FileError("cannot map " + std::to_string(m_mappedBytes) +
                        " bytes of frames for the worker processes: " + std::strerror(errno));
    }
    m_memory = static_cast<uint8_t*>(memory);
}

uint8_t* WorkerProcesses::input(int slot) const {
    return m_memory + static_cast<size_t>(slot) * static_cast<size_t>(m_slotBytes);
}

uint8_t* WorkerProcesses::output(int slot) const { return input(slot) + m_inputBytes; }

void WorkerProcesses::send(int slot, const std::vector<RectPair>& rects) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Two frames a worker: one it crops, one waiting in its pipe.
    Worker* chosen = nullptr;
    m_freed.wait(lock, [&] {
        chosen = nullptr;
        for (Worker& worker : m_workers) {
            if (worker.ended || worker.inFlight >= 2) continue;
            if (!chosen || worker.inFlight < chosen->inFlight) chosen = &worker;
        }
        return chosen != nullptr || m_finished;
    });
    if (!chosen) throw ToolError(kExitCropFailed, "the worker processes have ended");
    ++chosen->inFlight;
    const int fd = chosen->fd;
    lock.unlock();
    const Header header{slot, static_cast<int32_t>(rects.size())};
    if (!writeAll(fd, &header, sizeof header) ||
        !writeAll(fd, rects.data(), rects.size() * sizeof(RectPair))) {
        throw ToolError(kExitCropFailed, "a worker process ended before its frames were cropped");
    }
}

void WorkerProcesses::finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    m_finished = true;
    // Each worker reads the end of its frames, crops what it holds and ends.
    for (Worker& worker : m_workers) shutdown(worker.fd, SHUT_WR);
    m_freed.notify_all();
}

int WorkerProcesses::receive() {
    for (;;) {
        std::vector<pollfd> live;
        std::vector<size_t> whose;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (size_t i = 0; i < m_workers.size(); ++i) {
                if (m_workers[i].ended) continue;
                live.push_back({m_workers[i].fd, POLLIN, 0});
                whose.push_back(i);
            }
        }
        if (live.empty()) return -1;
        if (poll(live.data(), live.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitCropFailed, std::string("cannot wait for the worker processes: ") +
                                                 std::strerror(errno));
        }
        for (size_t i = 0; i < live.size(); ++i) {
            if (live[i].revents == 0) continue;
            Worker& worker = m_workers[whose[i]];
            Header header{};
            if (!readAll(worker.fd, &header, sizeof header)) {
                workerEnded(worker);
                continue;
            }
            if (header.slot < 0 || static_cast<size_t>(header.slot) >= m_slots) {
                throw ToolError(kExitCropFailed, "a worker process replied out of turn");
            }
            if (header.count != 0) {
                uint32_t length = 0;
                std::string message = "a worker process failed";
                if (readAll(worker.fd, &length, sizeof length) && length < (1u << 16)) {
                    std::string text(length, '\0');
                    if (readAll(worker.fd, &text[0], length)) message = text;
                }
                throw ToolError(static_cast<ExitCode>(header.count), message);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            --worker.inFlight;
            m_freed.notify_all();
            return header.slot;
        }
    }
}

void WorkerProcesses::workerEnded(Worker& worker) {
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(worker.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    worker.ended = true;
    worker.pid = -1;
    m_freed.notify_all();
    // A worker ends of itself only after the last frame, with none in hand.
    const bool early = !m_finished || worker.inFlight > 0;
    lock.unlock();
    if (waited > 0 && WIFSIGNALED(status)) {
        throw ToolError(kExitCropFailed, "a worker process ended by signal " +
                                             std::to_string(WTERMSIG(status)) + " (" +
                                             strsignal(WTERMSIG(status)) + ")");
    }
    if (early) throw ToolError(kExitCropFailed, "a worker process ended before its frames were cropped");
}

void WorkerProcesses::serve(int fd) {
    // Ended with this process, never left behind it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(1);
    // The parent's handlers remove its temporary files; here an interrupt or
    // a closed pipe just ends the worker, and the parent sees it end.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
    }
    Header header{};
    try {
        // Made at the first frame: a worker that is sent none sets up no GPU.
        std::unique_ptr<FrameWorker> worker;
        std::vector<RectPair> rects;
        while (readAll(fd, &header, sizeof header)) {
            if (header.slot < 0 || static_cast<size_t>(header.slot) >= m_slots ||
                header.count < 0 || header.count > kMostRects) {
                throw ToolError(kExitCropFailed, "a worker process was sent a bad request");
            }
            rects.resize(static_cast<size_t>(header.count));
            if (!readAll(fd, rects.data(), rects.size() * sizeof(RectPair))) break;
            if (!worker) {
                attach();
                worker = m_makeWorker();
            }
            worker->crop(input(header.slot), rects, output(header.slot));
            const Header done{header.slot, 0};
            if (!writeAll(fd, &done, sizeof done)) _exit(1);
        }
    } catch (const ToolError& error) {
        failAndExit(fd, header.slot, error.code(), error.what());
    } catch (const std::exception& error) {
        failAndExit(fd, header.slot, kExitCropFailed,
                    std::string("a worker process failed: ") + error.what());
    }
    // The worker (and its GPU context) was released above; nothing of the
    // parent's (its exit handlers, its buffered output) runs here.
    _exit(0);
}

void WorkerProcesses::endWorkers() {
    for (Worker& worker : m_workers) shutdown(worker.fd, SHUT_WR);
    for (Worker& worker : m_workers) {
        if (worker.pid > 0) {
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            worker.pid = -1;
        }
        closeFd(worker.fd);
    }
}

}  // namespace vizcrop_tool
