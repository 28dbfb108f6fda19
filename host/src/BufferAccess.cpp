// The fill lock and the CPU locks of host buffers (see BufferAccess.h).
#include "BufferAccess.h"

#include <android/log.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "BufferRegistry.h"

namespace android {
namespace host {
namespace internal {

namespace {

constexpr const char* kTag = "GraphicBuffer";

std::atomic<uint64_t> g_nextThreadSerial{1};

// The thread's identity and the buffers it holds locks of. Its destructor
// runs among the thread's thread-local destructors when it ends.
struct ThreadLocks {
    std::shared_ptr<LockThread> thread;
    std::vector<std::weak_ptr<BufferAccess>> held;

    ThreadLocks() : thread(std::make_shared<LockThread>()) {
        thread->serial = g_nextThreadSerial.fetch_add(1);
        thread->tid = static_cast<pid_t>(syscall(SYS_gettid));
        char name[16] = {};
        if (pthread_getname_np(pthread_self(), name, sizeof name) == 0) thread->name = name;
    }
    ~ThreadLocks() {
        for (const std::weak_ptr<BufferAccess>& weak : held) {
            if (std::shared_ptr<BufferAccess> access = weak.lock()) release(access);
        }
    }
    ThreadLocks(const ThreadLocks&) = delete;
    ThreadLocks& operator=(const ThreadLocks&) = delete;

    // Ends the buffer's lock if this thread still holds it. The memory may
    // hold half a frame; the copies are marked as behind it, so copies made
    // from now on show the memory, and the waiting fills go on.
    void release(const std::shared_ptr<BufferAccess>& access) {
        {
            std::lock_guard<std::mutex> hold(access->fills);
            if (!access->holder || access->holder->serial != thread->serial) return;
            __android_log_print(ANDROID_LOG_WARN, kTag,
                                "thread %d (%s) ended holding the %s lock of buffer fd %d: "
                                "released",
                                static_cast<int>(thread->tid), thread->name.c_str(),
                                access->writes ? "write" : "read", access->fd);
            access->holder.reset();
            access->writes = false;
            std::lock_guard<std::mutex> lock(g_registryLock);
            auto entry = registry().find(access->fd);
            if (entry != registry().end() && entry->second.access == access) {
                ++entry->second.generation;
            }
        }
        access->unlocked.notify_all();
    }
};

ThreadLocks& threadLocks() {
    thread_local ThreadLocks locks;
    return locks;
}

}  // namespace

std::shared_ptr<const LockThread> lockThread() {
    return threadLocks().thread;
}

void noteHeld(const std::shared_ptr<BufferAccess>& access) {
    std::vector<std::weak_ptr<BufferAccess>>& held = threadLocks().held;
    // Buffers gone, or no longer locked by this thread, are forgotten on
    // the way (the test of the latter is the lock's own and may be stale:
    // the release looks again).
    const uint64_t self = threadLocks().thread->serial;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const std::weak_ptr<BufferAccess>& weak) {
                                  const std::shared_ptr<BufferAccess> other = weak.lock();
                                  if (!other || other == access) return true;
                                  std::lock_guard<std::mutex> hold(other->fills);
                                  return !other->holder || other->holder->serial != self;
                              }),
               held.end());
    held.push_back(access);
}

std::shared_ptr<BufferAccess> accessOf(int fd) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(fd);
    return it == registry().end() ? nullptr : it->second.access;
}

FillScope::FillScope(BufferAccess& access) : m_hold(access.fills) {
    const uint64_t self = lockThread()->serial;
    const LockThread* writer = access.writerOtherThan(self);
    if (!writer) return;
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "waiting for the write lock of buffer fd %d held by thread %d (%s)",
                        access.fd, static_cast<int>(writer->tid), writer->name.c_str());
    access.unlocked.wait(m_hold, [&] { return access.writerOtherThan(self) == nullptr; });
}

}  // namespace internal
}  // namespace host
}  // namespace android
