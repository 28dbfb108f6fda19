// Misuse and concurrency: crops from a thread that does not hold the object's
// context, two objects cropping on two threads at once, destructors on the
// wrong thread, and many create-crop-destroy cycles, some in fresh threads,
// that must leave no EGL display, context, thread, file or GL name behind.
//
// An object's context stays current on the thread that last used it while
// that thread lives. Tests here keep such threads alive for as long as they
// rely on that; what happens when such a thread exits is in
// thread_exit_test.cpp.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "Settle.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {
// While set, every eglInitialize of the process takes a little longer, the way
// a loaded driver does: long enough for another thread to get between it and
// whatever its caller does next.
std::atomic<bool> g_slowInitialize{false};
}  // namespace

extern "C" __attribute__((visibility("default"))) EGLBoolean eglInitialize(EGLDisplay display, EGLint* major,
                                                                           EGLint* minor) {
    using Real = EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "eglInitialize"));
    const EGLBoolean done = real(display, major, minor);
    if (g_slowInitialize) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done;
}

namespace {


// A thread that runs the tasks it is given, one at a time, until destroyed.
class Worker {
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    template <typename F>
    auto run(F task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto result = packaged.get_future();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_tasks.push([&packaged] { packaged(); });
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
                if (m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop();
            }
            task();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::queue<std::function<void()>> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};

CropJob jobFor(int seed) {
    const float shift = static_cast<float>(seed % 7);
    return CropJob{64, 48, 64, 48, 0xFF000000u | static_cast<uint32_t>(seed * 0x010305),
                   {{{4 + shift, 2, 40, 36}, {2 + shift, 4, 30, 40}},
                    {{0, 0, 64, 48}, {34, 10 + shift, 28, 30}}},
                   true};
}

// The engine's display, found the way the engine finds it.
EGLDisplay engineDisplay() {
    const char* chosen = std::getenv("EGL_PLATFORM");
    if (chosen && *chosen) return eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

bool displayTerminated() {
    const bool terminated = eglQueryString(engineDisplay(), EGL_VERSION) == nullptr;
    return terminated && eglGetError() == EGL_NOT_INITIALIZED;
}

TEST(Misuse, CropFromAnotherThreadGets3AndTheOwnerCarriesOn) {
    Worker owner;
    std::unique_ptr<ImageRetriever> retriever = owner.run([] {
        auto made = std::make_unique<ImageRetriever>();
        EXPECT_TRUE(made->createGPUEnvironment(false));
        EXPECT_EQ(cropAndCheck(*made, jobFor(1), 1), 0);
        return made;
    });

    LogCapture log;
    EXPECT_EQ(cropAndCheck(*retriever, jobFor(2), 2), 3);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, "[doFaceCrop] eglMakeCurrent fail")) << log.dump();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the refused crop must not leave a context here";

    // The owner's context was not disturbed: its crops go on, correct.
    owner.run([&] {
        for (int seed = 3; seed < 6; ++seed) EXPECT_EQ(cropAndCheck(*retriever, jobFor(seed), seed), 0);
    });
    log.clear();
    owner.run([&] { retriever.reset(); });
    EXPECT_EQ(log.count("[~ImageRetriever] eglMakeCurrent fail"), 0) << log.dump();
}

TEST(Misuse, TwoObjectsOnTwoThreadsCropAtTheSameTime) {
    constexpr int kCrops = 25;
    std::mutex lock;
    std::condition_variable ready;
    int waiting = 0;
    auto session = [&](int first) {
        ImageRetriever retriever;
        ASSERT_TRUE(retriever.createGPUEnvironment(false));
        {
            // Both objects exist before either crops.
            std::unique_lock<std::mutex> guard(lock);
            ++waiting;
            ready.notify_all();
            ready.wait(guard, [&] { return waiting == 2; });
        }
        for (int i = 0; i < kCrops; ++i) {
            EXPECT_EQ(cropAndCheck(retriever, jobFor(first + i), first + i), 0) << "crop " << i;
        }
    };
    std::thread a(session, 100), b(session, 200);
    a.join();
    b.join();
}

TEST(Misuse, DestructorOnAThreadThatDoesNotHoldTheContext) {
    Worker owner;
    std::unique_ptr<ImageRetriever> stray = owner.run([] {
        auto made = std::make_unique<ImageRetriever>();
        EXPECT_TRUE(made->createGPUEnvironment(false));
        EXPECT_EQ(cropAndCheck(*made, jobFor(1), 1), 0);
        return made;
    });
    const EGLContext strayContext = owner.run([] { return eglGetCurrentContext(); });

    // This thread holds another object's context while it destroys the
    // stray one: the GL names of the context it holds are not the stray
    // object's, whatever their numbers.
    ImageRetriever mine;
    ASSERT_TRUE(mine.createGPUEnvironment(false));
    ASSERT_EQ(cropAndCheck(mine, jobFor(2), 2), 0);
    const LiveNames before = liveNames();

    LogCapture log;
    stray.reset();
    const int fail = log.indexOf("[~ImageRetriever] eglMakeCurrent fail");
    EXPECT_GE(fail, 0) << log.dump();
    EXPECT_GT(log.indexOf("[~ImageRetriever] success."), fail) << log.dump();

    EXPECT_EQ(liveNames(), before) << "the destructor deleted GL objects of another context";
    EXPECT_EQ(cropAndCheck(mine, jobFor(3), 3), 0);

    // The stray object's EGL objects were left alone: its context is still
    // the one current on its thread.
    EXPECT_EQ(owner.run([] { return eglGetCurrentContext(); }), strayContext);
    owner.run([] { eglReleaseThread(); });
}

TEST(Misuse, ResetAndViewportSlipsKeepTheObjectWorking) {
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    ASSERT_EQ(cropAndCheck(retriever, jobFor(1), 1), 0);

    // A reset abandons the context; the next crop binds the kept names in
    // the new one and is still correct.
    ASSERT_TRUE(retriever.createGPUEnvironment(true));
    EXPECT_EQ(cropAndCheck(retriever, jobFor(2), 2), 0);
    ASSERT_TRUE(retriever.createGPUEnvironment(true));
    ASSERT_TRUE(retriever.createGPUEnvironment(true));
    EXPECT_EQ(cropAndCheck(retriever, jobFor(3), 3), 0);

    // A viewport that was never right: nothing lands where asked, but the
    // crop runs to its end, writes only its output and leaves the object
    // usable.
    const std::vector<uint8_t> image = makeTestImage(64, 48);
    std::vector<uint8_t> bytes = image;
    const CropJob job = jobFor(4);
    RectArrays rects(job);
    for (auto [w, h] : {std::pair{0, 0}, std::pair{-5, -5}, std::pair{1 << 20, 1 << 20}}) {
        OutputBuffer out(64 * 48 * 3 / 2, false);
        retriever.setViewport(w, h);
        EXPECT_EQ(retriever.doFaceCrop({64, 48}, bytes.data(), {64, 48}, out.data(), -1, rects.count(),
                                       rects.src.data(), rects.dst.data()),
                  0)
            << w << " x " << h;
        EXPECT_TRUE(out.canaryIntact());
        drainGlErrors();
    }
    // The right viewport given again.
    retriever.setViewport(64, 48);
    EXPECT_EQ(cropAndCheck(retriever, jobFor(5), 5), 0);
}

// One create-crop-destroy cycle on the calling thread; the live GL names of
// the object's context just before it is destroyed.
LiveNames cycle(int seed) {
    LiveNames names;
    {
        ImageRetriever retriever;
        EXPECT_TRUE(retriever.createGPUEnvironment(false));
        EXPECT_EQ(cropAndCheck(retriever, jobFor(seed), seed), 0);
        EXPECT_EQ(cropAndCheck(retriever, jobFor(seed + 1), seed + 1), 0);
        names = liveNames();
    }
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    return names;
}

TEST(Misuse, HundredCyclesLeaveNothingBehind) {
    const LiveNames first = cycle(0);
    ASSERT_TRUE(displayTerminated()) << "the last object left the display initialised";
    const int threads = steady([] { return entriesIn("/proc/self/task"); });
    const int files = steady([] { return entriesIn("/proc/self/fd"); });

    for (int i = 1; i < 100; ++i) {
        LiveNames names;
        if (i % 3 == 0) {
            std::thread([&] { names = cycle(i); }).join();
        } else {
            names = cycle(i);
        }
        EXPECT_EQ(names, first) << "cycle " << i;
        EXPECT_TRUE(displayTerminated()) << "cycle " << i;
        if (HasFailure()) break;
    }
    // Threads the driver ended may still be exiting, and their files closing.
    const int threadsAfter = settled([] { return entriesIn("/proc/self/task"); },
                                     [&](int n) { return n == threads; });
    const int filesAfter = settled([] { return entriesIn("/proc/self/fd"); },
                                   [&](int n) { return n == files; });
    EXPECT_EQ(threadsAfter, threads) << "threads left running " << kSettleBound.count() << " ms after the last cycle";
    EXPECT_EQ(filesAfter, files) << "file descriptors left open " << kSettleBound.count()
                                 << " ms after the last cycle";
    std::cout << "[ cycles ] live GL names in each object: " << first << "\n";
}

TEST(Misuse, CyclesOnTwoThreadsAtOnce) {
    // Objects made and destroyed on two threads at once share the display:
    // one object's last release must never terminate it under the other,
    // neither before the other has counted itself in nor while the display's
    // teardown is still pending on a context current here.
    constexpr int kCycles = 100;
    std::atomic<int> failures{0};
    g_slowInitialize = true;
    auto loop = [&](int base) {
        for (int i = 0; i < kCycles; ++i) {
            ImageRetriever retriever;
            if (!retriever.createGPUEnvironment(false)) {
                ++failures;
                continue;
            }
            if (cropAndCheck(retriever, jobFor(base + i), base + i) != 0) ++failures;
        }
    };
    std::thread a(loop, 0), b(loop, 1000);
    a.join();
    b.join();
    g_slowInitialize = false;
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(displayTerminated());
}

}  // namespace
