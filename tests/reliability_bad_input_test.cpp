// doFaceCrop and doTurnedFaceCrop against bad input on the real pipeline,
// one table row a case, run through both calls. The turned call turns every
// rectangle but the good one, so its own pass meets the bad values too, and
// has rows of its own for bad angles.
//
// The byte source lives in memory that ends at a page boundary followed by an
// inaccessible page, and the output is the same kind of memory (from a memfd
// when the row passes a file descriptor, GuardedMemory.h) with canaries around it, so
// an over-read of the source or a write past either end of the output shows at
// once. Rows that must not touch an image get one that is nothing but the
// inaccessible page.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CpuReference.h"
#include "CropCheck.h"
#include "CropFixture.h"
#include "CropSupport.h"
#include "ImageRetriever.h"
#include "TestSupport.h"
#include <vizcrop_host/HostPlatform.h>

using namespace testing_support;

namespace {

constexpr uint8_t kUntouched = 0x5A;

size_t yuvBytes(int width, int height) {
    return static_cast<size_t>(static_cast<double>(width) * height * 1.5);
}

enum class Source { kBytes, kBuffer, kEmptyReference, kNullReference, kBufferWithoutMemory, kEmptyBuffer };

// What the output must hold when the crop succeeds.
enum class Expect {
    kAll,        // the reference of every rectangle
    kGoodOnly,   // the reference without the bad rectangle: it draws nothing
    kLeftHalf,   // the good rectangle's left half; the bad one's pixels are undefined
};

constexpr RESOLUTIONDATA kSrc{64, 48}, kDst{64, 48};
// The angle of each rectangle but the good one in the turned call.
constexpr float kTurn = 30;

struct Row {
    std::string what;
    RESOLUTIONDATA src = kSrc, dst = kDst;
    std::vector<RectPair> rects;  // the bad rectangle first, the good one last
    int expected = 0;
    Expect expect = Expect::kAll;
    Source source = Source::kBytes;
    bool nullSrc = false, nullDst = false, nullSrcRois = false, nullDstRois = false;
    std::optional<int> count;  // none: the number of rectangles
    // The turned call only: the angle of the rectangles but the good one,
    // and whether the angles are left out altogether (null).
    float turn = kTurn;
    bool nullAngles = false;
    bool turnedOnly = false;
};

// Covers the whole left half of the output, drawn after the bad rectangle.
const RectPair kGood{{0, 0, 64, 48}, {0, 0, 32, 48}};
// Where the bad rectangle of a row would sit if it were good.
const RectPair kNominal{{8, 8, 24, 24}, {40, 8, 16, 16}};

Row plain(std::string what, RESOLUTIONDATA src, RESOLUTIONDATA dst, int expected) {
    Row row;
    row.what = std::move(what);
    row.src = src;
    row.dst = dst;
    row.expected = expected;
    row.rects = {{{0, 0, static_cast<float>(std::max(src.width, 1)), static_cast<float>(std::max(src.height, 1))},
                  {0, 0, static_cast<float>(std::max(dst.width, 1)), static_cast<float>(std::max(dst.height, 1))}}};
    return row;
}

Row withRect(std::string what, RectPair bad, Expect expect) {
    Row row;
    row.what = std::move(what);
    row.rects = {bad, kGood};
    row.expected = 0;
    row.expect = expect;
    return row;
}

// A good rectangle at a bad angle, for the turned call.
Row withAngle(std::string what, float angle, Expect expect) {
    Row row = withRect(std::move(what), kNominal, expect);
    row.turn = angle;
    row.turnedOnly = true;
    return row;
}

std::vector<Row> makeRows(GLint maxSize) {
    std::vector<Row> rows;
    auto add = [&](Row row) { rows.push_back(std::move(row)); };
    auto pointerRow = [&](std::string what, int expected, auto&& edit) {
        Row row = plain(std::move(what), kSrc, kDst, expected);
        edit(row);
        add(row);
    };

    // Pointers and counts.
    pointerRow("null source", 1, [](Row& r) { r.nullSrc = true; });
    pointerRow("null output", 1, [](Row& r) { r.nullDst = true; });
    pointerRow("null source and output", 1, [](Row& r) { r.nullSrc = r.nullDst = true; });
    pointerRow("null source, count 0", 1, [](Row& r) { r.nullSrc = true, r.count = 0; });
    pointerRow("null source rectangles", 2, [](Row& r) { r.nullSrcRois = true; });
    pointerRow("null output rectangles", 2, [](Row& r) { r.nullDstRois = true; });
    pointerRow("null rectangles, count 3", 2, [](Row& r) { r.nullSrcRois = r.nullDstRois = true, r.count = 3; });
    pointerRow("count 0", 2, [](Row& r) { r.count = 0; });
    pointerRow("count -1", 2, [](Row& r) { r.count = -1; });
    pointerRow("count INT_MIN", 2, [](Row& r) { r.count = INT_MIN; });
    pointerRow("empty buffer reference", 1, [](Row& r) { r.source = Source::kEmptyReference; });
    pointerRow("null buffer reference pointer", 1, [](Row& r) { r.source = Source::kNullReference; });
    pointerRow("buffer whose allocation failed", 1, [](Row& r) { r.source = Source::kBufferWithoutMemory; });
    pointerRow("buffer of 0 x 0 (no memory) for a 64 x 48 srcRes", 1, [](Row& r) { r.source = Source::kEmptyBuffer; });

    // Sizes.
    const int huge[] = {0, -1, -64, INT_MIN, maxSize + 1, INT_MAX, INT_MAX - 30 /* widening overflows */};
    for (int bad : huge) {
        for (bool width : {true, false}) {
            RESOLUTIONDATA res = kSrc;
            (width ? res.width : res.height) = bad;
            const std::string name = std::string(width ? "width " : "height ") + std::to_string(bad);
            add(plain("source " + name, res, kDst, 5));
            add(plain("output " + name, kSrc, res, 5));
        }
    }
    if (maxSize % 32 != 0) {
        // A width within the limit that the widening takes past it.
        add(plain("source width widened past the limit", {maxSize, 2}, kDst, 5));
        add(plain("output width widened past the limit", kSrc, {maxSize, 2}, 5));
    }
    // Byte counts that overflow 32-bit arithmetic: w x h, w x h x 1.5 and
    // the RGBA w x h x 4.
    for (RESOLUTIONDATA res : {RESOLUTIONDATA{46341, 46341}, RESOLUTIONDATA{65536, 65536},
                               RESOLUTIONDATA{65536, 32768}, RESOLUTIONDATA{INT_MAX, INT_MAX},
                               RESOLUTIONDATA{1 << 20, 1 << 11}}) {
        const std::string name = std::to_string(res.width) + " x " + std::to_string(res.height);
        add(plain("source " + name, res, kDst, 5));
        add(plain("output " + name, kSrc, res, 5));
    }
    add(plain("1 x 1 source", {1, 1}, kDst, 0));
    add(plain("1 x 1 output", kSrc, {1, 1}, 0));
    add(plain("1 x 1 both", {1, 1}, {1, 1}, 0));
    add(plain("odd source 33 x 17", {33, 17}, kDst, 0));
    add(plain("odd output 31 x 15", kSrc, {31, 15}, 0));
    add(plain("odd both 97 x 31 to 45 x 23", {97, 31}, {45, 23}, 0));
    add(plain("1-pixel-high strips 96 x 1 to 33 x 1", {96, 1}, {33, 1}, 0));

    // Rectangles with values no rectangle can have: in each field of either
    // rectangle in turn.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    const char* fields[] = {"x", "y", "width", "height"};
    for (float special : specials) {
        for (int side = 0; side < 2; ++side) {
            for (int field = 0; field < 4; ++field) {
                RectPair bad = kNominal;
                ROIDATA& roi = side == 0 ? bad.src : bad.dst;
                float* const members[] = {&roi.x, &roi.y, &roi.width, &roi.height};
                *members[field] = special;
                std::ostringstream name;
                name << (side == 0 ? "source " : "output ") << fields[field] << " " << special;
                add(withRect(name.str(), bad, Expect::kLeftHalf));
            }
        }
    }
    // Degenerate sizes. A zero-sized source makes the far edge NaN, a zero-
    // sized output covers no pixel centre: neither draws anything.
    add(withRect("source width 0", {{8, 8, 0, 24}, kNominal.dst}, Expect::kGoodOnly));
    add(withRect("source height 0", {{8, 8, 24, 0}, kNominal.dst}, Expect::kGoodOnly));
    add(withRect("output width 0", {kNominal.src, {40, 8, 0, 16}}, Expect::kGoodOnly));
    add(withRect("output height 0", {kNominal.src, {40, 8, 16, 0}}, Expect::kGoodOnly));
    add(withRect("source and output 0 x 0", {{8, 8, 0, 0}, {40, 8, 0, 0}}, Expect::kGoodOnly));
    add(withRect("negative source width", {{32, 8, -24, 24}, kNominal.dst}, Expect::kLeftHalf));
    add(withRect("negative output size", {kNominal.src, {56, 24, -16, -16}}, Expect::kLeftHalf));
    add(withRect("denormal source size", {{8, 8, 1e-40f, 1e-40f}, kNominal.dst}, Expect::kLeftHalf));

    // Rectangles partly or wholly outside the images: clamped sampling and
    // clipped drawing, as the reference does them.
    add(withRect("source partly outside, top left", {{-16, -16, 40, 40}, kNominal.dst}, Expect::kAll));
    add(withRect("source partly outside, bottom right", {{48, 32, 32, 32}, kNominal.dst}, Expect::kAll));
    add(withRect("source wholly outside", {{200, 300, 16, 16}, kNominal.dst}, Expect::kAll));
    add(withRect("source wholly outside, negative", {{-100, -90, 10, 10}, kNominal.dst}, Expect::kAll));
    add(withRect("output partly outside, bottom right", {kNominal.src, {56, 40, 32, 32}}, Expect::kAll));
    add(withRect("output partly outside, top left", {kNominal.src, {-8, -8, 24, 24}}, Expect::kAll));
    add(withRect("output wholly outside", {kNominal.src, {100, 100, 8, 8}}, Expect::kAll));
    add(withRect("output wholly outside, negative", {kNominal.src, {-50, -50, 8, 8}}, Expect::kAll));
    add(withRect("output just past the right edge", {kNominal.src, {64, 0, 8, 8}}, Expect::kAll));

    // Angles no turn has: not finite draws nothing; the largest floats are
    // some turn, whose pixels are the bad rectangle's own.
    add(withAngle("angle NaN", std::numeric_limits<float>::quiet_NaN(), Expect::kGoodOnly));
    add(withAngle("angle infinity", std::numeric_limits<float>::infinity(), Expect::kGoodOnly));
    add(withAngle("angle -infinity", -std::numeric_limits<float>::infinity(), Expect::kGoodOnly));
    add(withAngle("angle largest float", std::numeric_limits<float>::max(), Expect::kLeftHalf));
    add(withAngle("angle lowest float", -std::numeric_limits<float>::max(), Expect::kLeftHalf));
    add(withAngle("angle denormal", 1e-40f, Expect::kAll));
    Row noAngles = withAngle("no angles (null)", 0, Expect::kAll);
    noAngles.nullAngles = true;
    add(noAngles);
    return rows;
}

struct Mode {
    const char* name;
    bool buffer;  // the caller's graphic buffer instead of bytes
    bool withFd;  // the output's file descriptor (the direct path where it applies)
};

// gtest would otherwise print the struct's bytes, padding included.
void PrintTo(const Mode& mode, std::ostream* os) {
    *os << mode.name;
}

class BadInput : public CropFixtureWithParam<std::tuple<Mode, CropCall>> {
protected:
    void SetUp() override {
        CropFixture::SetUp();
        if (HasFatalFailure()) return;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxSize);
        ASSERT_GT(m_maxSize, 64);
    }

    // The rectangles as the call draws them: in the turned call each but the
    // good one at the row's angle.
    static std::vector<RectPair> drawn(const Row& row, CropCall call) {
        std::vector<RectPair> rects = row.rects;
        if (call == CropCall::kTurned && !row.nullAngles) {
            for (RectPair& pair : rects) {
                const bool good = &pair == &rects.back() && rects.size() > 1;
                if (!good) pair.angle = row.turn;
            }
        }
        return rects;
    }

    // Runs one row; returns the result code.
    int run(const Row& row) {
        const Mode& mode = std::get<0>(GetParam());
        const CropCall call = std::get<1>(GetParam());
        const std::vector<RectPair> rects = drawn(row, call);
        const bool validSizes = row.expected != 5;
        const bool wantsOutput = row.expected == 0 || row.expected == 4;

        // Source: exact-size guarded bytes, or a caller's buffer; a row that
        // must not read it gets an inaccessible page.
        GuardedMemory noAccess(0);  // any access through it faults
        std::vector<uint8_t> image;
        std::unique_ptr<GuardedMemory> bytes;
        uint8_t* srcBytes = noAccess.data();
        if (validSizes) {
            image = makeTestImage(row.src.width, row.src.height, row.src.width + row.src.height);
            // An odd height's last chroma row is only half there; what is
            // there is 0xFF, as the reference expects of it.
            const size_t whole = static_cast<size_t>(row.src.width) * (row.src.height + row.src.height / 2);
            std::fill(image.begin() + static_cast<ptrdiff_t>(whole), image.end(), 0xFF);
            bytes = std::make_unique<GuardedMemory>(yuvBytes(row.src.width, row.src.height));
            std::memcpy(bytes->data(), image.data(), bytes->size());
            srcBytes = bytes->data();
        }
        android::sp<android::GraphicBuffer> buffer;
        if (row.source == Source::kBuffer || (mode.buffer && row.source == Source::kBytes)) {
            buffer = validSizes ? makeCallerBuffer(image, row.src.width, row.src.height)
                                : makeCallerBuffer(makeTestImage(64, 48), 64, 48);
        } else if (row.source == Source::kBufferWithoutMemory) {
            android::host::failNextAllocations(HAL_PIXEL_FORMAT_YCrCb_420_SP, 1);
            buffer = new android::GraphicBuffer(static_cast<uint32_t>(row.src.width),
                                                static_cast<uint32_t>(row.src.height),
                                                HAL_PIXEL_FORMAT_YCrCb_420_SP,
                                                GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
        } else if (row.source == Source::kEmptyBuffer) {
            buffer = new android::GraphicBuffer(0, 0, HAL_PIXEL_FORMAT_YCrCb_420_SP,
                                                GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
        }
        const bool bufferForm = row.source != Source::kBytes || mode.buffer;

        std::unique_ptr<GuardedMemory> out;
        uint8_t* dst = noAccess.data();
        int dstFd = -1;
        if (wantsOutput) {
            out = std::make_unique<GuardedMemory>(yuvBytes(row.dst.width, row.dst.height), mode.withFd);
            out->fill(kUntouched);
            dst = out->data();
            dstFd = out->fd();
        }

        std::vector<ROIDATA> srcRois, dstRois;
        std::vector<float> angles;
        for (const RectPair& pair : rects) {
            srcRois.push_back(pair.src);
            dstRois.push_back(pair.dst);
            angles.push_back(pair.angle);
        }
        const float* anglePtr = row.nullAngles ? nullptr : angles.data();
        const int count = row.count ? *row.count : static_cast<int>(row.rects.size());
        ROIDATA* srcRoiPtr = row.nullSrcRois ? nullptr : srcRois.data();
        ROIDATA* dstRoiPtr = row.nullDstRois ? nullptr : dstRois.data();
        if (row.nullSrc) srcBytes = nullptr;
        if (row.nullDst) dst = nullptr;

        m_retriever.setBackgroundColor(static_cast<int>(0xFF204060u));
        int result;
        if (bufferForm) {
            android::sp<android::GraphicBuffer>* ref = &buffer;
            if (row.source == Source::kNullReference || row.nullSrc) ref = nullptr;
            result = callCrop(m_retriever, call, row.src, ref, row.dst, dst, dstFd, count, srcRoiPtr,
                              anglePtr, dstRoiPtr);
        } else {
            result = callCrop(m_retriever, call, row.src, srcBytes, row.dst, dst, dstFd, count, srcRoiPtr,
                              anglePtr, dstRoiPtr);
        }

        if (out) {
            EXPECT_TRUE(out->canaryIntact()) << row.what << ": bytes before the output were written";
            if (result != 0) {
                EXPECT_TRUE(out->holdsOnly(kUntouched)) << row.what << ": a failed crop wrote output";
            }
        }
        if (result == 0 && out) checkOutput(row, rects, image, out->data(), bufferForm);
        return result;
    }

    void checkOutput(const Row& row, const std::vector<RectPair>& rects, const std::vector<uint8_t>& image,
                     const uint8_t* seen, bool bufferForm) {
        CropJob job{row.src.width, row.src.height, row.dst.width, row.dst.height, 0xFF204060u, rects,
                    !bufferForm};
        if (row.expect != Expect::kAll) job.rects = {rects.back()};
        const ReferenceImage expected = referenceCrop(job, image.data());
        const size_t size = yuvBytes(row.dst.width, row.dst.height);
        std::vector<uint8_t> output(seen, seen + size);
        Difference d;
        if (row.expect == Expect::kLeftHalf) {
            const int columns = static_cast<int>(kGood.dst.width);
            d = compareNV21(expected, output.data(), row.dst.width, row.dst.height, columns);
        } else {
            d = compareNV21(expected, output.data(), row.dst.width, row.dst.height);
        }
        EXPECT_TRUE(withinTolerance(d)) << row.what;
    }

    GLint m_maxSize = 0;
};

TEST_P(BadInput, EveryRowGetsItsCodeAndNoStrayAccess) {
    const std::vector<Row> rows = makeRows(m_maxSize);
    const CropCall call = std::get<1>(GetParam());
    int tried = 0;
    std::map<int, int> byResult;
    for (const Row& row : rows) {
        if (row.turnedOnly && call != CropCall::kTurned) continue;
        const int result = run(row);
        EXPECT_EQ(result, row.expected) << row.what;
        ++tried;
        ++byResult[result];
    }
    // Bad input leaves nothing behind: a good crop afterwards is correct.
    EXPECT_EQ(run(withRect("good crop after the table", kNominal, Expect::kAll)), 0);
    drainGlErrors();

    std::cout << "\n[ bad input ] " << std::get<0>(GetParam()).name << ", " << callName(call) << ": " << tried
              << " cases;";
    for (auto [code, n] : byResult) std::cout << " result " << code << " x " << n;
    std::cout << "\n";
}

// A source whose byte count single precision cannot hold exactly: 16352 x
// 10947 x 1.5 is 268,508,016 bytes, which a float rounds to 268,508,032.
// Exactly the caller's bytes are read, no more.
TEST(BadInputLarge, ByteCountBeyondSinglePrecisionIsReadExactly) {
    constexpr int kW = 16352, kH = 10947;
    ImageRetriever retriever;
    ASSERT_TRUE(retriever.createGPUEnvironment(false));
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize < kW) GTEST_SKIP() << "the GPU's textures stop at " << maxSize;

    GuardedMemory source(yuvBytes(kW, kH));
    std::memset(source.data(), 0x80, source.size());
    GuardedMemory out(yuvBytes(64, 48));
    out.fill(kUntouched);
    ROIDATA srcRoi{0, 0, kW, kH}, dstRoi{0, 0, 64, 48};
    retriever.setViewport(64, 48);
    EXPECT_EQ(retriever.doFaceCrop({kW, kH}, source.data(), {64, 48}, out.data(), -1, 1, &srcRoi, &dstRoi), 0);
    EXPECT_TRUE(out.canaryIntact());
    // A mid-grey source gives a mid-grey output.
    EXPECT_NEAR(out.data()[0], 0x80, 3);
}

INSTANTIATE_TEST_SUITE_P(Forms, BadInput,
                         testing::Combine(testing::Values(Mode{"bytes", false, false},
                                                          Mode{"bytes_with_fd", false, true},
                                                          Mode{"buffer", true, false}),
                                          testing::Values(CropCall::kUpright, CropCall::kTurned)),
                         [](const testing::TestParamInfo<std::tuple<Mode, CropCall>>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    callName(std::get<1>(param.param));
                         });

}  // namespace
