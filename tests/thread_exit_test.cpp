// An object outlives the threads that use it: a thread that exits with the
// object's context current on it lets the context go, so the next call from
// any other thread works and the destructor releases everything (the display
// is terminated once the last object is gone, which only a full release
// does). A pool that retires its threads keeps its croppers.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CropCheck.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

bool displayTerminated() {
    const char* chosen = std::getenv("EGL_PLATFORM");
    EGLDisplay display = chosen && *chosen
                             ? eglGetDisplay(EGL_DEFAULT_DISPLAY)
                             : eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                     EGL_DEFAULT_DISPLAY, nullptr);
    return eglQueryString(display, EGL_VERSION) == nullptr && eglGetError() == EGL_NOT_INITIALIZED;
}

TEST(ThreadExit, ObjectMadeOnAThreadThatExitedCropsHereAndReleasesEverything) {
    auto retriever = std::make_unique<ImageRetriever>();
    std::thread([&] {
        ASSERT_TRUE(retriever->createGPUEnvironment(false));
        EXPECT_EQ(cropAndCheck(*retriever, 1), 0);
    }).join();

    LogCapture log;
    EXPECT_EQ(cropAndCheck(*retriever, 2), 0) << log.dump();
    retriever.reset();
    EXPECT_EQ(log.count("[~ImageRetriever] eglMakeCurrent fail"), 0) << log.dump();
    EXPECT_TRUE(displayTerminated()) << "the destructor left EGL objects behind";
}

// Each crop on a thread of its own that then exits, as a pool that retires
// threads runs them; the destructor runs on the main thread, which never held
// the context. (A fresh thread's crop can succeed without the release when
// EGL happens to take the dead thread's per-thread state for the new one's;
// the main thread's is its own, so the destructor shows it.)
TEST(ThreadExit, EveryCropOnAFreshThreadAndTheDestructorOnTheMainThread) {
    auto retriever = std::make_unique<ImageRetriever>();
    LogCapture log;
    for (int i = 0; i < 6; ++i) {
        std::thread([&, i] {
            if (i == 0) {
                ASSERT_TRUE(retriever->createGPUEnvironment(false));
            }
            EXPECT_EQ(cropAndCheck(*retriever, i), 0) << "crop " << i << " on a fresh thread\n"
                                                      << log.dump();
        }).join();
    }
    retriever.reset();
    EXPECT_EQ(log.count("[~ImageRetriever] eglMakeCurrent fail"), 0) << log.dump();
    EXPECT_TRUE(displayTerminated()) << "the destructor left EGL objects behind";
}

// While the thread that used it last is alive, the context stays current
// there: another thread's crop is refused with 3, and the owner carries on.
TEST(ThreadExit, ALiveThreadKeepsTheContextAndAnotherThreadGets3) {
    auto retriever = std::make_unique<ImageRetriever>();
    ASSERT_TRUE(retriever->createGPUEnvironment(false));
    ASSERT_EQ(cropAndCheck(*retriever, 3), 0);
    std::thread([&] { EXPECT_EQ(cropAndCheck(*retriever, 4), 3); }).join();
    EXPECT_EQ(cropAndCheck(*retriever, 5), 0);
    retriever.reset();
    EXPECT_TRUE(displayTerminated());
}

}  // namespace
