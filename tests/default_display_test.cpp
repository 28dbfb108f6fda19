// The host's default display when EGL_PLATFORM names a platform that cannot
// be used here (x11 with no X server): the failure is logged with EGL's error
// and the surfaceless platform is used. A program of its own, since EGL picks
// its platform once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImageRetriever.h"
#include "TestSupport.h"

using testing_support::LogCapture;

namespace {

TEST(DefaultDisplay, AnUnusablePlatformIsLoggedAndSurfacelessIsUsed) {
    setenv("EGL_PLATFORM", "x11", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    LogCapture log;
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false)) << log.dump();

    bool logged = false;
    for (const auto& line : log.lines()) {
        logged |= line.priority == ANDROID_LOG_ERROR &&
                  line.text.rfind("[defaultDisplay] EGL_PLATFORM=x11: ", 0) == 0 &&
                  line.text.find(" failed (EGL_") != std::string::npos &&
                  line.text.find("; using the surfaceless platform") != std::string::npos;
    }
    EXPECT_TRUE(logged) << "no ERROR line says why x11 was not used:\n" << log.dump();

    RESOLUTIONDATA src{64, 32}, dst{64, 32};
    std::vector<uint8_t> image(64 * 32 * 3 / 2, 128), out(64 * 32 * 3 / 2, 0);
    ROIDATA srcRoi{0, 0, 64, 32}, dstRoi{0, 0, 64, 32};
    EXPECT_EQ(retriever.doFaceCrop(src, image.data(), dst, out.data(), -1, 1, &srcRoi, &dstRoi), 0);
    EXPECT_NEAR(out[0], 128, 3) << "a grey source came back as another grey";
}

}  // namespace
