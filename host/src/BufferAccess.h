// Who may read a host buffer's memory into its GPU copies, and when, and the
// buffer's CPU locks.
//
// A copy made while a CPU write is under way would hold half of the old frame
// and half of the new one, and would then pass for the new frame. So fills of
// a buffer's copies (image creation, the refresh after a write) run one at a
// time under the buffer's fill lock, and a write lock keeps new ones from
// starting until its unlock, as a device's lock waits on the buffer's fences.
// The thread that holds the write lock may still make images of the buffer
// (from the memory as it stands): it would otherwise wait for itself.
//
// A buffer has one CPU lock at a time, as a device's allocator refuses to
// lock a buffer that is locked: lock() of a locked buffer is refused, on any
// thread and for any usage, and unlock() ends the lock whoever calls it. The
// thread that took the lock holds it; a thread that ends holding one has it
// released (logged at WARN). Threads are told apart by a serial of their own,
// never by an id the system may hand to a thread started later.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace android {
namespace host {
namespace internal {

// A thread's part in the locks: who it is for the log, and the buffers it
// holds locks of. Made on a thread's first lock; its end releases them.
struct LockThread {
    uint64_t serial = 0;  // unique in the process, never reused
    pid_t tid = 0;        // the system's thread id, for the log only
    std::string name;     // the thread's name when it first locked
};

struct BufferAccess {
    int fd = -1;  // the buffer's memory fd, for the log
    std::mutex fills;
    std::condition_variable unlocked;
    // The lock, guarded by `fills`: the thread that holds it (null when the
    // buffer is unlocked) and whether it allows CPU writes.
    std::shared_ptr<const LockThread> holder;
    bool writes = false;

    // The holder of a write lock when it is a thread other than `serial`'s;
    // null otherwise. Needs `fills` held.
    const LockThread* writerOtherThan(uint64_t serial) const {
        return holder && writes && holder->serial != serial ? holder.get() : nullptr;
    }
};

// The calling thread's lock identity, made on first use.
std::shared_ptr<const LockThread> lockThread();
// Remembers that the calling thread holds the lock of `access`, so that the
// thread's end can release it.
void noteHeld(const std::shared_ptr<BufferAccess>& access);

// The access of the buffer whose memory fd is `fd`; null when there is none.
std::shared_ptr<BufferAccess> accessOf(int fd);

// Holds the buffer's fill lock once no other thread writes the buffer. The
// first time it has to wait it logs (at WARN) on whose write lock.
class FillScope {
public:
    explicit FillScope(BufferAccess& access);
    FillScope(const FillScope&) = delete;
    FillScope& operator=(const FillScope&) = delete;

private:
    std::unique_lock<std::mutex> m_hold;
};

}  // namespace internal
}  // namespace host
}  // namespace android
