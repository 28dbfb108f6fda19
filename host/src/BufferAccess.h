// Who may read a host buffer's memory into its GPU copies, and when. A copy
// made while a CPU write is under way would hold half of the old frame and
// half of the new one, and would then pass for the new frame. So fills of a
// buffer's copies (image creation, the refresh after a write) run one at a
// time under the buffer's fill lock, and a write lock waits for a running
// fill and keeps new ones from starting until its unlock, as a device's lock
// waits on the buffer's fences. The thread that holds the write lock may
// still make images of the buffer (from the memory as it stands): it would
// otherwise wait for itself.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace android {
namespace host {
namespace internal {

struct BufferAccess {
    std::mutex fills;
    std::condition_variable unlocked;
    int writers = 0;             // write locks held now
    std::thread::id lastWriter;  // the thread that took the latest of them
};

// The access of the buffer whose memory fd is `fd`; null when there is none.
std::shared_ptr<BufferAccess> accessOf(int fd);

// Holds the buffer's fill lock once no other thread writes the buffer.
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
