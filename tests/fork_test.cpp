// fork: a child inherits an object but not the driver's threads, so any GPU
// work there waits for ever and any EGL teardown there tears into state the
// parent still uses. In the child a crop is refused with 3 and the destructor
// leaves the parent's objects alone, whether called directly or run at the
// child's exit for an object of static storage; the parent carries on.
// Every test runs in a child of the test process (a fresh process of its own
// GL), which then forks the child under test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "CropCheck.h"
#include "ImageRetriever.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {
// Set in a forked child that ends with exit(): what that child leaves behind
// is the parent's, not a leak of its own.
bool g_noLeakCheck = false;
}  // namespace

extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
    return g_noLeakCheck ? 1 : 0;
}

namespace {

// Forks; the child runs `child` and exits with its result, through exit()
// when `viaExit` (static destructors run) or _exit() otherwise.
ChildResult forkAndRun(int (*child)(ImageRetriever*), ImageRetriever* retriever, bool viaExit) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        const int code = child(retriever);
        std::fflush(nullptr);
        if (viaExit) {
            g_noLeakCheck = true;
            std::exit(code);
        }
        _exit(code);
    }
    ChildResult result;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    result.exited = WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// In the child: a crop gets 3 with its log line, a reset gets false, and
// the destructor logs that it left the parent's objects alone.
int cropResetAndDestroy(ImageRetriever* retriever) {
    LogCapture log;
    int failures = 0;
    std::vector<uint8_t> image(96 * 64 * 3 / 2, 100), out(64 * 48 * 3 / 2, 0x5A);
    ROIDATA src{0, 0, 96, 64}, dst{0, 0, 64, 48};
    failures += retriever->doFaceCrop({96, 64}, image.data(), {64, 48}, out.data(), -1, 1, &src,
                                      &dst) != 3;
    failures += out != std::vector<uint8_t>(out.size(), 0x5A);
    failures += log.countPrefix("[doFaceCrop] the EGL context belongs to process ") != 1;
    failures += retriever->createGPUEnvironment(true);
    delete retriever;
    failures += log.count("[~ImageRetriever] in a forked child: the parent's EGL objects are left alone") != 1;
    if (failures) std::fprintf(stderr, "child: %d checks failed\n%s", failures, log.dump().c_str());
    return failures ? 1 : 0;
}

int exitWithStaticObject(ImageRetriever* /*unused*/) {
    return 0;  // exit() runs the static object's destructor
}

TEST(Fork, ChildCropGets3AndItsDestructorLeavesTheParentAlone) {
    const ChildResult parent = runInChild([] {
        auto* retriever = new ImageRetriever;
        ASSERT_TRUE(retriever->createGPUEnvironment(false));
        ASSERT_EQ(cropAndCheck(*retriever, 1), 0);

        const ChildResult child = forkAndRun(cropResetAndDestroy, retriever, false);
        EXPECT_TRUE(child.clean()) << child.describe();

        // The parent's object is untouched by what the child did.
        LogCapture log;
        EXPECT_EQ(cropAndCheck(*retriever, 2), 0) << log.dump();
        delete retriever;
        EXPECT_EQ(log.count("[~ImageRetriever] eglMakeCurrent fail"), 0) << log.dump();
    });
    EXPECT_TRUE(parent.clean()) << parent.describe();
}

// In a child forked while the parent's display is initialised, a new
// object's environment is refused with its reason, and its crop gets 3:
// nothing waits for the parent's driver threads.
int newObjectIsRefused(ImageRetriever* /*unused*/) {
    LogCapture log;
    int failures = 0;
    ImageRetriever fresh;
    failures += fresh.createGPUEnvironment(false);
    failures += log.countPrefix("[initEGL] the EGL display was initialised by process ") != 1;
    std::vector<uint8_t> image(96 * 64 * 3 / 2, 100), out(64 * 48 * 3 / 2, 0x5A);
    ROIDATA src{0, 0, 96, 64}, dst{0, 0, 64, 48};
    failures += fresh.doFaceCrop({96, 64}, image.data(), {64, 48}, out.data(), -1, 1, &src, &dst) != 3;
    failures += out != std::vector<uint8_t>(out.size(), 0x5A);
    if (failures) std::fprintf(stderr, "child: %d checks failed\n%s", failures, log.dump().c_str());
    return failures ? 1 : 0;
}

// Where the display was terminated before the fork, the child has a display
// of its own to make, and crops.
int newObjectCrops(ImageRetriever* /*unused*/) {
    ImageRetriever fresh;
    if (!fresh.createGPUEnvironment(false)) return 1;
    return cropAndCheck(fresh, 5) == 0 && !testing::Test::HasFailure() ? 0 : 1;
}

TEST(Fork, NewObjectInAChildOfALiveDisplayIsRefusedWithoutHanging) {
    const ChildResult parent = runInChild([] {
        ImageRetriever retriever;
        ASSERT_TRUE(retriever.createGPUEnvironment(false));
        ASSERT_EQ(cropAndCheck(retriever, 1), 0);
        const ChildResult child = forkAndRun(newObjectIsRefused, nullptr, false);
        EXPECT_TRUE(child.clean()) << child.describe();
        EXPECT_EQ(cropAndCheck(retriever, 2), 0);
    });
    EXPECT_TRUE(parent.clean()) << parent.describe();
}

TEST(Fork, NewObjectInAChildWorksOnceTheParentsDisplayIsTerminated) {
    const ChildResult parent = runInChild([] {
        {
            ImageRetriever retriever;
            ASSERT_TRUE(retriever.createGPUEnvironment(false));
            ASSERT_EQ(cropAndCheck(retriever, 1), 0);
        }  // the last object terminates the display
        const ChildResult child = forkAndRun(newObjectCrops, nullptr, false);
        EXPECT_TRUE(child.clean()) << child.describe();
    });
    EXPECT_TRUE(parent.clean()) << parent.describe();
}

// zink registers an exit handler that joins one of its threads; a forked
// child has no such thread, so on zink every child that ends through exit()
// crashes in the driver before any destructor of ours runs.
bool zinkChosen() {
    for (const char* name : {"MESA_LOADER_DRIVER_OVERRIDE", "GALLIUM_DRIVER"}) {
        const char* value = std::getenv(name);
        if (value && std::string(value) == "zink") return true;
    }
    return false;
}

TEST(Fork, ObjectOfStaticStorageDestroyedAtAChildsExit) {
    if (zinkChosen()) GTEST_SKIP() << "zink's own exit handler crashes in a forked child";
    const ChildResult parent = runInChild([] {
        static ImageRetriever global;
        ASSERT_TRUE(global.createGPUEnvironment(false));
        ASSERT_EQ(cropAndCheck(global, 3), 0);

        const ChildResult child = forkAndRun(exitWithStaticObject, nullptr, true);
        EXPECT_TRUE(child.clean()) << child.describe();
        EXPECT_EQ(cropAndCheck(global, 4), 0);
    });
    EXPECT_TRUE(parent.clean()) << parent.describe();
}

}  // namespace
