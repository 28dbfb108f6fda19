// Textures over driver memory: where the driver takes the memory, its row
// pitch at awkward widths is what the probe reports, GPU writes land in the
// memory at that pitch, and CPU writes are sampled by the next draw; memory
// the driver would not make itself is refused without a GL error left
// behind; and where the driver offers no memory objects nothing is imported.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include <vizcrop_host/MemoryObject.h>

using namespace android::host;

namespace {

// Draws `texture` (nearest sampling) over a w x h framebuffer of the test's
// own and reads it back: what a draw samples from the texture.
std::vector<uint8_t> sampled(GLuint texture, int w, int h) {
    static const char* kVertex =
        "attribute vec2 p; varying vec2 uv;"
        "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
    static const char* kFragment =
        "precision mediump float; varying vec2 uv; uniform sampler2D s;"
        "void main() { gl_FragColor = texture2D(s, uv); }";
    auto shader = [](GLenum kind, const char* source) {
        GLuint made = glCreateShader(kind);
        glShaderSource(made, 1, &source, nullptr);
        glCompileShader(made);
        return made;
    };
    const GLuint vertex = shader(GL_VERTEX_SHADER, kVertex);
    const GLuint fragment = shader(GL_FRAGMENT_SHADER, kFragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);

    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glViewport(0, 0, w, h);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    glDisableVertexAttribArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return pixels;
}

uint8_t pattern(int x, int y, int channel, int round) {
    return static_cast<uint8_t>(x * 7 + y * 31 + channel * 64 + round * 101);
}

class MemoryObject : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gl.ok()); }
    void TearDown() override { EXPECT_TRUE(testing_support::noGlErrorsPending()); }

    testing_support::GlContext m_gl;
};

// Widths off every power of two the driver might align to, heights off 4.
TEST_F(MemoryObject, PitchLayoutAndCpuWritesAtAwkwardSizes) {
    if (!memoryObjectsOffered()) GTEST_SKIP() << "this driver offers no memory objects";
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {17, 3}, {31, 5}, {33, 2}, {63, 7}, {65, 4}, {100, 9}, {640, 480},
                 {1921, 3}};
    for (const auto& size : sizes) {
        const int w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const size_t pitch = memoryRowPitch(w);
        ASSERT_GE(pitch, static_cast<size_t>(w) * 4) << "the probe found no usable row pitch";
        EXPECT_EQ(pitch % 4, 0u);

        DriverMemory memory;
        ASSERT_TRUE(allocateDriverMemory(pitch * memoryRows(h), &memory));
        GLuint object = 0;
        const GLuint texture = textureOverMemory(memory, w, h, &object);
        ASSERT_NE(texture, 0u) << "the driver refused memory of " << memory.bytes << " bytes";

        // GPU to memory: the whole texture one colour, its last pixel another.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(w - 1, h - 1, 1, 1);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* at = memory.data + pitch * y + static_cast<size_t>(x) * 4;
                const bool last = x == w - 1 && y == h - 1;
                const uint8_t expected[4] = {static_cast<uint8_t>(last ? 255 : 0),
                                             static_cast<uint8_t>(last ? 0 : 255),
                                             static_cast<uint8_t>(last ? 255 : 0), 255};
                ASSERT_EQ(std::memcmp(at, expected, 4), 0)
                    << "pixel (" << x << ", " << y << ") in memory is " << int(at[0]) << ","
                    << int(at[1]) << "," << int(at[2]) << "," << int(at[3]);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);

        // CPU to GPU, twice: a draw that starts after the write samples it,
        // with no upload and nothing cached from the previous round.
        for (int round = 0; round < 2; ++round) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        memory.data[pitch * y + static_cast<size_t>(x) * 4 + c] =
                            pattern(x, y, c, round);
                    }
                }
            }
            const std::vector<uint8_t> seen = sampled(texture, w, h);
            for (size_t i = 0; i < seen.size(); ++i) {
                const int x = static_cast<int>(i / 4 % w), y = static_cast<int>(i / 4 / w);
                ASSERT_EQ(seen[i], pattern(x, y, static_cast<int>(i % 4), round))
                    << "round " << round << ": pixel (" << x << ", " << y << ") channel "
                    << i % 4 << " was not sampled as written";
            }
        }
        deleteTextureOverMemory(texture, object);
        freeDriverMemory(&memory);
    }
}

// The driver checks what it would have written itself: another identity, or
// fewer rows than it lays out, and the memory is refused.
TEST_F(MemoryObject, MemoryTheDriverWouldNotMakeIsRefused) {
    if (!memoryObjectsOffered()) GTEST_SKIP() << "this driver offers no memory objects";
    const size_t pitch = memoryRowPitch(64);
    ASSERT_GE(pitch, 256u);

    DriverMemory foreign;
    ASSERT_TRUE(allocateDriverMemory(pitch * 8, &foreign));
    static_cast<uint8_t*>(foreign.mapping)[2 * sizeof(size_t)] ^= 0xFF;  // the identity
    GLuint object = 1;
    EXPECT_EQ(textureOverMemory(foreign, 64, 8, &object), 0u);
    EXPECT_EQ(object, 0u);
    freeDriverMemory(&foreign);

    DriverMemory short_;
    ASSERT_TRUE(allocateDriverMemory(pitch * 5, &short_));
    EXPECT_EQ(textureOverMemory(short_, 64, 5, &object), 0u)
        << "five rows of memory were taken for a texture the driver lays out over eight";
    freeDriverMemory(&short_);
}

// A driver without memory objects (softpipe) gets no import and no probe.
TEST_F(MemoryObject, NothingIsImportedWhereMemoryObjectsAreMissing) {
    if (memoryObjectsOffered()) GTEST_SKIP() << "this driver offers memory objects";
    EXPECT_EQ(memoryRowPitch(64), 0u);
    DriverMemory memory;
    ASSERT_TRUE(allocateDriverMemory(4096, &memory));
    GLuint object = 1;
    EXPECT_EQ(textureOverMemory(memory, 16, 16, &object), 0u);
    EXPECT_EQ(object, 0u);
    freeDriverMemory(&memory);
}

}  // namespace
