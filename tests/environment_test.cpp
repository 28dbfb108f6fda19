// The engine object's lifetime and its GPU environment, on the real Mesa EGL.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageRetriever.h"
#include "TestSupport.h"

using testing_support::LogCapture;

namespace {

// Which EGL step of the next environment to break, for the initEGL tests.
enum EglFault { kNoFault, kNoConfig, kContextRefused, kSurfaceRefused };
std::atomic<int> g_eglFault{kNoFault};
// Contexts and surfaces EGL made while a fault was armed.
std::vector<EGLContext> g_madeContexts;
std::vector<EGLSurface> g_madeSurfaces;

template <typename F>
F realEgl(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's EGL entry points come first for the library: each calls the
// real one, and an armed fault hands it attributes it cannot meet, so the real
// EGL finds no config or refuses with its own error.
extern "C" __attribute__((visibility("default"))) EGLBoolean eglChooseConfig(
    EGLDisplay display, const EGLint* attributes, EGLConfig* configs, EGLint size, EGLint* found) {
    using Real = EGLBoolean (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
    static const Real real = realEgl<Real>("eglChooseConfig");
    // No config has 99 bits of red: EGL succeeds and finds none.
    const EGLint unmatched[] = {EGL_RED_SIZE, 99, EGL_NONE};
    return real(display, g_eglFault == kNoConfig ? unmatched : attributes, configs, size, found);
}

extern "C" __attribute__((visibility("default"))) EGLContext eglCreateContext(
    EGLDisplay display, EGLConfig config, EGLContext share, const EGLint* attributes) {
    using Real = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
    static const Real real = realEgl<Real>("eglCreateContext");
    const EGLint refused[] = {EGL_CONTEXT_CLIENT_VERSION, 99, EGL_NONE};
    const EGLContext context =
        real(display, config, share, g_eglFault == kContextRefused ? refused : attributes);
    if (g_eglFault != kNoFault && context != EGL_NO_CONTEXT) g_madeContexts.push_back(context);
    return context;
}

extern "C" __attribute__((visibility("default"))) EGLSurface eglCreatePbufferSurface(
    EGLDisplay display, EGLConfig config, const EGLint* attributes) {
    using Real = EGLSurface (*)(EGLDisplay, EGLConfig, const EGLint*);
    static const Real real = realEgl<Real>("eglCreatePbufferSurface");
    const EGLint refused[] = {EGL_WIDTH, -1, EGL_HEIGHT, 1, EGL_NONE};
    const EGLSurface surface =
        real(display, config, g_eglFault == kSurfaceRefused ? refused : attributes);
    if (g_eglFault != kNoFault && surface != EGL_NO_SURFACE) g_madeSurfaces.push_back(surface);
    return surface;
}

namespace {

// Reads the pixel at (x, y) of the framebuffer bound in the current context.
std::vector<uint8_t> readPixel(int x, int y) {
    std::vector<uint8_t> rgba(4);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// One 64 x 32 crop of a grey source whose only rectangle misses the output,
// so every output pixel is the background.
int cropBackgroundOnly(ImageRetriever& retriever, std::vector<uint8_t>& out) {
    RESOLUTIONDATA src{64, 32}, dst{64, 32};
    std::vector<uint8_t> image(64 * 32 * 3 / 2, 128);
    out.assign(64 * 32 * 3 / 2, 0);
    ROIDATA srcRoi{0, 0, 8, 8}, dstRoi{-100, -100, 8, 8};
    retriever.setViewport(64, 32);
    return retriever.doFaceCrop(src, image.data(), dst, out.data(), -1, 1, &srcRoi, &dstRoi);
}

TEST(Environment, FreshObjectDestructorLogsFailureThenSuccess) {
    LogCapture log;
    { ImageRetriever retriever; }
    const int fail = log.indexOf("[~ImageRetriever] eglMakeCurrent fail");
    const int done = log.indexOf("[~ImageRetriever] success.");
    ASSERT_GE(fail, 0) << log.dump();
    ASSERT_GT(done, fail) << log.dump();
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, "[~ImageRetriever] eglMakeCurrent fail"));
    EXPECT_TRUE(log.has(ANDROID_LOG_INFO, "[~ImageRetriever] success."));
    EXPECT_EQ(log.lines().size(), 2u) << log.dump();
}

TEST(Environment, CreateLogsEachStepAndIsIdempotent) {
    LogCapture log;
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    for (const char* step : {"eglGetDisplay", "eglChooseConfig", "eglCreateContext",
                             "eglCreatePbufferSurface", "eglMakeCurrent"}) {
        EXPECT_TRUE(log.has(ANDROID_LOG_INFO, std::string("[initEGL] ") + step + " success"))
            << step << "\n" << log.dump();
    }
    EXPECT_EQ(log.countPrefix("[initEGL] egl info: "), 2);
    EXPECT_TRUE(log.has(ANDROID_LOG_INFO, "[createShaderProgram] egl Bind Attrib success, 0, 1\n"));
    EXPECT_EQ(log.countPrefix("[createShaderProgram] egl ShaderProgram success, "), 1);
    EXPECT_EQ(log.countPrefix("[createShaderProgram] egl Bind Uniform success, "), 1);

    // Once made, the environment is returned as it is: no EGL or GL work.
    log.clear();
    EXPECT_TRUE(retriever.createGPUEnvironment(false));
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    // reset = true builds everything again.
    EXPECT_TRUE(retriever.createGPUEnvironment(true));
    EXPECT_EQ(log.count("[initEGL] eglCreateContext success"), 1);
    EXPECT_EQ(log.countPrefix("[createShaderProgram] egl ShaderProgram success, "), 1);

    std::vector<uint8_t> out;
    EXPECT_EQ(cropBackgroundOnly(retriever, out), 0) << log.dump();
}

// A shader that does not build is no environment: createGPUEnvironment
// returns false, every crop is refused with 3 (not drawn with the background
// alone), and each later call builds again until the program links.
struct BrokenShader {
    const char* name;
    const char** text;
    const char* broken;
    const char* logPrefix;
};

void PrintTo(const BrokenShader& shader, std::ostream* os) {
    *os << shader.name;
}

class ShaderFailure : public testing::TestWithParam<BrokenShader> {};

TEST_P(ShaderFailure, IsNoEnvironmentUntilTheProgramLinks) {
    const BrokenShader& c = GetParam();
    const char* good = *c.text;
    ImageRetriever retriever;
    LogCapture log;
    *c.text = c.broken;
    EXPECT_FALSE(retriever.createGPUEnvironment(false));
    ASSERT_EQ(log.countPrefix(c.logPrefix), 1) << log.dump();
    for (const auto& line : log.lines()) {
        if (line.text.rfind(c.logPrefix, 0) == 0) {
            EXPECT_EQ(line.priority, ANDROID_LOG_ERROR);
            EXPECT_GT(line.text.size(), std::string(c.logPrefix).size())
                << "the GL info log should follow";
        }
    }

    // Still broken: built again and refused again; a crop gets 3 and leaves
    // the caller's memory alone.
    log.clear();
    EXPECT_FALSE(retriever.createGPUEnvironment(false));
    EXPECT_EQ(log.countPrefix(c.logPrefix), 1) << log.dump();
    std::vector<uint8_t> out;
    EXPECT_EQ(cropBackgroundOnly(retriever, out), 3) << log.dump();
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0)) << "a refused crop wrote the output";

    *c.text = good;
    log.clear();
    EXPECT_TRUE(retriever.createGPUEnvironment(false));
    EXPECT_EQ(log.countPrefix("[createShaderProgram] egl ShaderProgram success, "), 1) << log.dump();
    EXPECT_EQ(cropBackgroundOnly(retriever, out), 0) << log.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ShaderFailure,
    testing::Values(BrokenShader{"fragment_compile", &g_image_retrieve_f_shader,
                                 "void main() { this is not glsl }\n",
                                 "[createShaderProgram] compile failed! "},
                    BrokenShader{"vertex_compile_shows_at_link", &g_image_retrieve_v_shader,
                                 "void main() { broken }\n", "[createShaderProgram] link failed! "},
                    BrokenShader{"link_mismatch", &g_image_retrieve_f_shader,
                                 "precision mediump float;\nvarying vec3 g_vNotWritten;\n"
                                 "void main() { gl_FragColor = vec4(g_vNotWritten, 1.0); }\n",
                                 "[createShaderProgram] link failed! "}),
    [](const testing::TestParamInfo<BrokenShader>& shader) { return std::string(shader.param.name); });

TEST(Environment, BackgroundColourUnpacksAARRGGBB) {
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    retriever.setBackgroundColor(static_cast<int>(0x80FF0000u));
    retriever.setViewport(32, 8);
    retriever.createFBOBuffer(32, 8);
    retriever.render(0, nullptr);
    // Red 1.0, green and blue 0, alpha 128/255, as the clear wrote them.
    EXPECT_EQ(readPixel(3, 3), (std::vector<uint8_t>{255, 0, 0, 128}));

    retriever.setBackgroundColor(static_cast<int>(0xFF102030u));
    retriever.render(0, nullptr);
    EXPECT_EQ(readPixel(0, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_TRUE(testing_support::noGlErrorsPending());
}

TEST(Environment, ViewportRoundTripsAndLogs) {
    LogCapture log;
    ImageRetriever retriever;
    int w = -1, h = -1;
    retriever.getViewport(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    retriever.setViewport(320, 240);
    retriever.getViewport(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_TRUE(log.has(ANDROID_LOG_DEBUG, "[setViewport] success"));
    EXPECT_TRUE(log.has(ANDROID_LOG_DEBUG, "[getViewport] success 320, 240"));
}

TEST(Environment, DestroyingOneObjectLeavesAnotherWorking) {
    auto first = std::make_unique<ImageRetriever>();
    auto second = std::make_unique<ImageRetriever>();
    ASSERT_TRUE(first->createGPUEnvironment(false));
    ASSERT_TRUE(second->createGPUEnvironment(false));
    std::vector<uint8_t> out;
    ASSERT_EQ(cropBackgroundOnly(*first, out), 0);

    LogCapture log;
    first.reset();
    EXPECT_EQ(log.count("[~ImageRetriever] eglMakeCurrent fail"), 0) << log.dump();

    second->setBackgroundColor(static_cast<int>(0xFF000000u));
    ASSERT_EQ(cropBackgroundOnly(*second, out), 0) << log.dump();
    // Black background: Y 16, V and U 128 in limited range.
    EXPECT_NEAR(out[0], 16, 2);
    EXPECT_NEAR(out[64 * 32], 128, 2);
    EXPECT_NEAR(out[64 * 32 + 1], 128, 2);
}

TEST(Environment, ContextCurrentOnAnotherThreadRefusesCropAndDestructor) {
    std::unique_ptr<ImageRetriever> retriever;
    std::promise<void> made, done;
    std::thread owner([&] {
        retriever = std::make_unique<ImageRetriever>();
        EXPECT_TRUE(retriever->createGPUEnvironment(false));
        made.set_value();
        done.get_future().wait();
    });
    made.get_future().wait();
    // The owner thread is alive with the context current there, so this
    // thread cannot take it.
    LogCapture log;
    std::vector<uint8_t> out;
    EXPECT_EQ(cropBackgroundOnly(*retriever, out), 3);
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, "[doFaceCrop] eglMakeCurrent fail")) << log.dump();
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);

    retriever.reset();
    const int fail = log.indexOf("[~ImageRetriever] eglMakeCurrent fail");
    EXPECT_GE(fail, 0) << log.dump();
    EXPECT_GT(log.indexOf("[~ImageRetriever] success."), fail);
    done.set_value();
    owner.join();
}

TEST(Environment, CropWithoutEnvironmentReturns3) {
    LogCapture log;
    ImageRetriever retriever;
    std::vector<uint8_t> out;
    EXPECT_EQ(cropBackgroundOnly(retriever, out), 3);
    EXPECT_TRUE(log.has(ANDROID_LOG_ERROR, "[doFaceCrop] eglMakeCurrent fail"));
}

TEST(Environment, FailedInitLogsTheCallAndLeavesNothingBehind) {
    struct Row {
        EglFault fault;
        const char* line;  // the ERROR line naming the failed call
    };
    for (Row row : {Row{kNoConfig, "[initEGL] eglChooseConfig found no matching config"},
                    Row{kContextRefused, "[initEGL] eglCreateContext failed: EGL_BAD_"},
                    Row{kSurfaceRefused, "[initEGL] eglCreatePbufferSurface failed: EGL_BAD_PARAMETER"}}) {
        SCOPED_TRACE(row.line);
        // Another object keeps the display initialised, so what the failed
        // call made can still be asked about.
        auto keeper = std::make_unique<ImageRetriever>();
        ASSERT_TRUE(keeper->createGPUEnvironment(false));
        const EGLDisplay display = eglGetCurrentDisplay();

        auto failing = std::make_unique<ImageRetriever>();
        g_madeContexts.clear();
        g_madeSurfaces.clear();
        LogCapture log;
        g_eglFault = row.fault;
        const bool created = failing->createGPUEnvironment(false);
        g_eglFault = kNoFault;
        EXPECT_FALSE(created);
        bool logged = false;
        for (const auto& line : log.lines()) {
            logged |= line.priority == ANDROID_LOG_ERROR && line.text.rfind(row.line, 0) == 0;
        }
        EXPECT_TRUE(logged) << log.dump();

        EGLint value = 0;
        for (EGLContext context : g_madeContexts) {
            EXPECT_FALSE(eglQueryContext(display, context, EGL_CONFIG_ID, &value))
                << "the failed initEGL left its context alive";
        }
        for (EGLSurface surface : g_madeSurfaces) {
            EXPECT_FALSE(eglQuerySurface(display, surface, EGL_WIDTH, &value))
                << "the failed initEGL left its surface alive";
        }

        // The failed object holds no claim on the display: the keeper, the
        // last real user, terminates it.
        keeper.reset();
        EXPECT_EQ(eglQueryString(display, EGL_VENDOR), nullptr)
            << "the display outlived its last user: the failed object kept a claim";
        EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);

        // Nothing of the failure sticks: the next attempt works.
        EXPECT_TRUE(failing->createGPUEnvironment(false));
        std::vector<uint8_t> out;
        EXPECT_EQ(cropBackgroundOnly(*failing, out), 0);
    }
}

TEST(Environment, TheDestructorLeavesItsThreadWithoutAContext) {
    // A second object keeps the display alive, so the first one's destructor
    // does not terminate it: only letting go of the thread's context ends
    // that context here.
    ImageRetriever other;
    ASSERT_TRUE(other.createGPUEnvironment(false));
    auto first = std::make_unique<ImageRetriever>();
    ASSERT_TRUE(first->createGPUEnvironment(false));
    std::vector<uint8_t> out;
    ASSERT_EQ(cropBackgroundOnly(*first, out), 0);
    first.reset();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT)
        << "the destroyed object's context is still current on its thread";

    // And an object initialising the display on another thread while one is
    // destroyed here is safe: both go on working.
    auto doomed = std::make_unique<ImageRetriever>();
    ASSERT_TRUE(doomed->createGPUEnvironment(false));
    std::atomic<bool> otherOk{false};
    std::thread starter([&] {
        ImageRetriever late;
        std::vector<uint8_t> lateOut;
        otherOk = late.createGPUEnvironment(false) && cropBackgroundOnly(late, lateOut) == 0;
    });
    doomed.reset();
    starter.join();
    EXPECT_TRUE(otherOk) << "an object made on another thread during a destructor failed";
    EXPECT_EQ(cropBackgroundOnly(other, out), 0);
}

}  // namespace
