// CPU locks of the host's graphic buffers against crops of those buffers on
// other threads: mixed and repeated locks never leave a buffer locked, a lock
// left by a thread that ended is released (and never passes to a thread that
// reuses its id), and a crop that waits for a write lock says on whom. Each
// crop runs on a thread of its own with an object of its own; a sequence
// that left the buffer locked would keep that crop waiting, and the test
// would not return.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;
using android::GraphicBuffer;
using android::sp;

namespace {

constexpr int kW = 64, kH = 32;
constexpr uint32_t kRead = GRALLOC_USAGE_SW_READ_OFTEN;
constexpr uint32_t kWrite = GRALLOC_USAGE_SW_WRITE_OFTEN;
// Luma through the GPU's RGB and the converter's YUV and back; chroma 128.
constexpr int kLumaTolerance = 2;

sp<GraphicBuffer> makeBuffer() {
    return new GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_YCrCb_420_SP,
                             GRALLOC_USAGE_HW_TEXTURE | kWrite);
}

// A flat frame of luma `luma`, written at the buffer's stride into memory
// the caller has locked.
void fill(const sp<GraphicBuffer>& buffer, void* address, uint8_t luma) {
    auto* bytes = static_cast<uint8_t*>(address);
    const size_t stride = buffer->getStride();
    std::memset(bytes, luma, stride * kH);
    std::memset(bytes + stride * kH, 128, stride * (kH / 2));
}

// Crops the whole buffer into a kW x kH output on the calling thread, with
// an object of its own; the output's middle luma byte, or -1 when the crop
// did not return 0.
int cropHere(const sp<GraphicBuffer>& buffer) {
    ImageRetriever retriever;
    if (!retriever.createGPUEnvironment(false)) return -1;
    retriever.setViewport(kW, kH);
    RESOLUTIONDATA res{kW, kH};
    ROIDATA roi{0, 0, kW, kH};
    std::vector<uint8_t> out(kW * kH * 3 / 2, 0);
    sp<GraphicBuffer> source = buffer;
    const int result = retriever.doFaceCrop(res, &source, res, out.data(), -1, 1, &roi, &roi);
    return result == VIZCROP_OK ? out[kW * (kH / 2) + kW / 2] : -1;
}

// The same on a thread started for it.
int cropOnNewThread(const sp<GraphicBuffer>& buffer) {
    return std::async(std::launch::async, [buffer] { return cropHere(buffer); }).get();
}

std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

std::string threadWord(pid_t tid, const std::string& name) {
    return "thread " + std::to_string(tid) + " (" + name + ")";
}

// Every mix of locks and unlocks on one thread ends with the buffer
// unlocked, the frame written under a write lock (if one was granted) in the
// crop of another thread, and no crop waiting. A lock of a locked buffer is refused (no
// address, nothing changed); so is an unlock with nothing locked.
TEST(HostLocks, MixedAndRepeatedLocksEndWithTheBufferUnlocked) {
    enum Step { kLockRead, kLockWrite, kUnlock };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<android::status_t> results;
    };
    constexpr android::status_t kOk = android::OK, kNo = android::INVALID_OPERATION;
    const Row rows[] = {
        {"write, read, unlock", {kLockWrite, kLockRead, kUnlock}, {kOk, kNo, kOk}},
        {"write, read, unlock, unlock",
         {kLockWrite, kLockRead, kUnlock, kUnlock},
         {kOk, kNo, kOk, kNo}},
        {"read, write, unlock", {kLockRead, kLockWrite, kUnlock}, {kOk, kNo, kOk}},
        {"write, write, unlock", {kLockWrite, kLockWrite, kUnlock}, {kOk, kNo, kOk}},
        {"write, unlock, read, unlock", {kLockWrite, kUnlock, kLockRead, kUnlock},
         {kOk, kOk, kOk, kOk}},
        {"unlock, write, unlock", {kUnlock, kLockWrite, kUnlock}, {kNo, kOk, kOk}},
    };
    int frame = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sp<GraphicBuffer> buffer = makeBuffer();
        ASSERT_EQ(buffer->initCheck(), android::OK);
        void* base = nullptr;
        ASSERT_EQ(buffer->lock(kWrite, &base), android::OK);
        fill(buffer, base, 30);
        ASSERT_EQ(buffer->unlock(), android::OK);
        ASSERT_NEAR(cropOnNewThread(buffer), 30, kLumaTolerance) << "before the locks";
        frame += 20;
        int shown = 30;
        LogCapture log;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            void* address = reinterpret_cast<void*>(1);
            android::status_t result;
            if (row.steps[i] == kUnlock) {
                result = buffer->unlock();
            } else {
                result = buffer->lock(row.steps[i] == kLockWrite ? kWrite : kRead, &address);
                if (result == kOk) {
                    ASSERT_NE(address, nullptr);
                    if (row.steps[i] == kLockWrite) {
                        fill(buffer, address, static_cast<uint8_t>(frame));
                        shown = frame;
                    }
                } else {
                    EXPECT_EQ(address, nullptr) << "step " << i;
                }
            }
            EXPECT_EQ(result, row.results[i]) << "step " << i;
        }
        EXPECT_NEAR(cropOnNewThread(buffer), shown, kLumaTolerance);
        EXPECT_EQ(log.countPrefix("waiting for the write lock"), 0) << log.dump();
    }
}

// A writer that ends without unlocking: its lock is released and logged,
// a crop on a thread started before it ended goes on, and a thread started
// after it (which may get its id) has nothing to unlock and crops what the
// memory holds.
TEST(HostLocks, ALockLeftByAnEndedThreadIsReleasedNotInherited) {
    sp<GraphicBuffer> buffer = makeBuffer();
    ASSERT_EQ(buffer->initCheck(), android::OK);
    LogCapture log;
    std::promise<void> writerGone;
    std::shared_future<void> gone = writerGone.get_future().share();
    // Started first, cropping once the writer has ended.
    auto older = std::async(std::launch::async, [&] {
        gone.wait();
        return cropHere(buffer);
    });
    pid_t writerTid = 0;
    std::thread::id writerId;
    std::thread writer([&] {
        pthread_setname_np(pthread_self(), "frame-writer");
        writerTid = static_cast<pid_t>(syscall(SYS_gettid));
        writerId = std::this_thread::get_id();
        void* address = nullptr;
        ASSERT_EQ(buffer->lock(kWrite, &address), android::OK);
        fill(buffer, address, 90);
    });
    writer.join();
    writerGone.set_value();
    EXPECT_NEAR(older.get(), 90, kLumaTolerance) << log.dump();
    EXPECT_EQ(log.count(threadWord(writerTid, "frame-writer") +
                        " ended holding the write lock of buffer fd " +
                        std::to_string(buffer->handle->data[0]) + ": released"),
              1)
        << log.dump();

    std::thread later([&] {
        SCOPED_TRACE(std::this_thread::get_id() == writerId ? "the writer's id reused"
                                                            : "a new id");
        EXPECT_EQ(buffer->unlock(), android::INVALID_OPERATION) << "the lock was inherited";
        void* address = nullptr;
        ASSERT_EQ(buffer->lock(kWrite, &address), android::OK);
        fill(buffer, address, 120);
        EXPECT_EQ(buffer->unlock(), android::OK);
    });
    later.join();
    EXPECT_NEAR(cropOnNewThread(buffer), 120, kLumaTolerance);
    EXPECT_EQ(log.countPrefix("waiting for the write lock"), 0) << log.dump();
}

// A crop of a buffer another thread holds a write lock of waits for the
// unlock, says so once, naming the holder, and then shows the new frame.
TEST(HostLocks, ACropThatWaitsSaysOnceOnWhom) {
    sp<GraphicBuffer> buffer = makeBuffer();
    ASSERT_EQ(buffer->initCheck(), android::OK);
    ASSERT_GE(cropOnNewThread(buffer), 0);
    LogCapture log;
    void* address = nullptr;
    ASSERT_EQ(buffer->lock(kWrite, &address), android::OK);
    fill(buffer, address, 150);
    auto crop = std::async(std::launch::async, [&] { return cropOnNewThread(buffer); });
    const std::string waiting = "waiting for the write lock of buffer fd " +
                                std::to_string(buffer->handle->data[0]) + " held by " +
                                threadWord(static_cast<pid_t>(syscall(SYS_gettid)), threadName());
    while (log.count(waiting) == 0 &&
           crop.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
        std::this_thread::yield();
    }
    EXPECT_EQ(crop.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the crop went on under the write lock: " << log.dump();
    ASSERT_EQ(buffer->unlock(), android::OK);
    EXPECT_NEAR(crop.get(), 150, kLumaTolerance);
    EXPECT_EQ(log.count(waiting), 1) << log.dump();
}

}  // namespace
