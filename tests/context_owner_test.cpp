// A call from a thread other than the one the object's context is current on
// fails with 3, and the log says which thread holds the context, by its
// system id and name, until that thread ends.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CropCheck.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

std::string ownerLine(const char* step, pid_t tid, const char* name) {
    return std::string("[") + step + "] the context is current on thread " + std::to_string(tid) +
           " (" + name + "), which still holds it: call from that thread, or once it has ended";
}

// The context goes from the thread that made it to one that cropped after
// it ended: each failure names the thread that holds it then, and once that
// thread has ended too, the call works and names nobody.
TEST(ContextOwner, AWrongThreadFailureNamesTheHolder) {
    std::unique_ptr<ImageRetriever> retriever;
    struct Holder {
        std::promise<pid_t> ready;
        std::promise<void> done;
        std::thread thread;
    };
    auto hold = [&](Holder& holder, const char* name, bool make) {
        holder.thread = std::thread([&holder, &retriever, name, make] {
            pthread_setname_np(pthread_self(), name);
            if (make) {
                retriever = std::make_unique<ImageRetriever>();
                EXPECT_TRUE(retriever->createGPUEnvironment(false));
            } else {
                EXPECT_EQ(cropAndCheck(*retriever, 1), 0);
            }
            holder.ready.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
            holder.done.get_future().wait();
        });
        return holder.ready.get_future().get();
    };

    Holder maker, cropper;
    const pid_t makerTid = hold(maker, "ctx-maker", true);
    LogCapture log;
    EXPECT_EQ(cropAndCheck(*retriever, 2), 3);
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, "[doFaceCrop] eglMakeCurrent fail")) << log.dump();
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, ownerLine("doFaceCrop", makerTid, "ctx-maker")))
        << log.dump();
    maker.done.set_value();
    maker.thread.join();

    const pid_t cropperTid = hold(cropper, "ctx-cropper", false);
    log.clear();
    EXPECT_EQ(cropAndCheck(*retriever, 3), 3);
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, ownerLine("doFaceCrop", cropperTid, "ctx-cropper")))
        << log.dump();
    EXPECT_EQ(log.countPrefix("[doFaceCrop] the context is current on thread "), 1);
    cropper.done.set_value();
    cropper.thread.join();

    log.clear();
    EXPECT_EQ(cropAndCheck(*retriever, 4), 0) << log.dump();
    EXPECT_EQ(log.countPrefix("[doFaceCrop] the context is current"), 0);

    // Now it is current here: a destructor on another thread names this one.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    log.clear();
    std::thread([&] { retriever.reset(); }).join();
    const int fail = log.indexOf("[~ImageRetriever] eglMakeCurrent fail");
    EXPECT_GE(fail, 0) << log.dump();
    EXPECT_EQ(log.indexOf(ownerLine("~ImageRetriever", self, name)), fail + 1) << log.dump();
}

}  // namespace
