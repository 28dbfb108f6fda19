// Fuzzes what runs without the GPU: doFaceCrop's argument checks, the width
// arithmetic of the upload and the render target, MeshCreator (turned meshes
// too), the two row copies, and the converter wrapper's state machine (over
// the host converter stand-in). Each input is a short program of such operations; every result
// is checked against what the operation must give.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "ImageRetriever.h"
#include "MeshCreator.h"
#include "omx_c2d_conv.h"

using vizcrop_fuzz::Guarded;

namespace {

// The object never gets an environment: every call that passes the argument
// checks stops at 3 without touching the GPU.
ImageRetriever* retriever() {
    static ImageRetriever* object = new ImageRetriever();
    return object;
}

int64_t widened(int64_t width) {
    return (width & 31) ? (width / 32) * 32 + 32 : width;
}

void argumentChecks(FuzzedDataProvider& in) {
    uint8_t byte = 0, image[64] = {};
    ROIDATA rois[4] = {};
    const bool src = in.ConsumeBool(), dst = in.ConsumeBool();
    const bool srcRois = in.ConsumeBool(), dstRois = in.ConsumeBool();
    const int count = in.ConsumeIntegral<int>();
    const RESOLUTIONDATA srcRes{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
    const RESOLUTIONDATA dstRes{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
    const int expected = (!src || !dst) ? 1 : (count < 1 || !srcRois || !dstRois) ? 2 : 3;
    ROIDATA* s = srcRois ? rois : nullptr;
    ROIDATA* d = dstRois ? rois : nullptr;
    int result;
    if (in.ConsumeBool()) {
        result = retriever()->doFaceCrop(srcRes, src ? image : nullptr, dstRes, dst ? &byte : nullptr, -1,
                                         count, s, d);
    } else {
        // A reference that holds no buffer is no source at all.
        const bool empty = in.ConsumeBool();
        android::sp<android::GraphicBuffer> buffer;
        if (!empty) {
            buffer = new android::GraphicBuffer(8, 8, HAL_PIXEL_FORMAT_YCrCb_420_SP,
                                                GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
        }
        result = retriever()->doFaceCrop(srcRes, src ? &buffer : nullptr, dstRes, dst ? &byte : nullptr, -1,
                                         count, s, d);
        if (empty && src) FUZZ_CHECK(result == 1, "an empty reference gave %d", result);
        if (empty) return;
    }
    FUZZ_CHECK(result == expected, "doFaceCrop gave %d, expected %d", result, expected);
}

void targetWidth(FuzzedDataProvider& in) {
    const int width = in.ConsumeIntegral<int>();
    RESOLUTIONDATA res{width, in.ConsumeIntegral<int>()};
    const int height = res.height;
    retriever()->_checkFBO(&res);
    FUZZ_CHECK(res.height == height, "the height changed");
    if (width >= 1 && width <= INT_MAX - 31) {
        FUZZ_CHECK(res.width == widened(width), "%d widened to %d", width, res.width);
    } else if (width > INT_MAX - 31 && (width & 31)) {
        // No multiple of 32 above it fits in an int: left as it is.
        FUZZ_CHECK(res.width == width, "%d became %d", width, res.width);
    }
}

void sourceWidening(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        // No multiple of 32 above these is an int: nothing to widen into.
        const int huge = INT_MAX - in.ConsumeIntegralInRange(0, 31);
        RESOLUTIONDATA res{huge, 1};
        std::unique_ptr<unsigned char[]> copy(retriever()->_checkTexture(&res, nullptr));
        FUZZ_CHECK(!copy && res.width == huge, "width %d", huge);
        return;
    }
    const int width = in.ConsumeIntegralInRange(1, 300);
    const int height = in.ConsumeIntegralInRange(1, 40);
    const bool withSource = in.ConsumeBool();
    Guarded source(vizcrop_fuzz::yuvBytes(width, height));
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(source.size());
    std::memset(source.data(), 0x11, source.size());
    if (!bytes.empty()) std::memcpy(source.data(), bytes.data(), bytes.size());

    RESOLUTIONDATA res{width, height};
    std::unique_ptr<unsigned char[]> copy(retriever()->_checkTexture(&res, withSource ? source.data() : nullptr));
    FUZZ_CHECK(res.height == height, "the height changed");
    if ((width & 31) == 0) {
        FUZZ_CHECK(!copy && res.width == width, "width %d needs no copy", width);
        return;
    }
    FUZZ_CHECK(copy && res.width == widened(width), "width %d gave %d", width, res.width);
    const int rows = static_cast<int>(height * 1.5);
    for (int row = 0; row < rows; ++row) {
        for (int x = 0; x < res.width; ++x) {
            const uint8_t seen = copy[static_cast<size_t>(row) * res.width + x];
            // Past the width a row repeats its last luma byte or V, U pair.
            const int period = std::min(row < height ? 1 : 2, width);
            const uint8_t expected =
                !withSource ? 0xFF
                : x < width ? source.data()[static_cast<size_t>(row) * width + x]
                            : copy[static_cast<size_t>(row) * res.width + width - period +
                                   (x - width) % period];
            FUZZ_CHECK(seen == expected, "row %d column %d of width %d", row, x, width);
        }
    }
}

// Both row copies: `rows` rows of `width` units from a pitch-`srcStride`
// image into a pitch-`dstStride` one, nothing else read or written.
void rowCopy(FuzzedDataProvider& in, bool rgba) {
    const int unit = rgba ? 4 : 1;
    const int width = in.ConsumeIntegralInRange(0, 160);
    const int srcStride = width + in.ConsumeIntegralInRange(0, 48);
    const int dstStride = width + in.ConsumeIntegralInRange(0, 48);
    const int height = in.ConsumeIntegralInRange(-3, 40);
    const int rows = rgba ? height : static_cast<int>(height * 1.5);
    auto span = [&](int stride) {
        return rows > 0 ? (static_cast<size_t>(rows - 1) * stride + width) * unit : 0;
    };
    Guarded src(span(srcStride)), dst(span(dstStride));
    for (size_t i = 0; i < src.size(); ++i) src.data()[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memset(dst.data(), 0xEE, dst.size());
    if (rgba) {
        retriever()->_alignRGBABuffer(dstStride, dst.data(), srcStride, src.data(), width, height);
    } else {
        retriever()->_alignYUVBuffer(dstStride, dst.data(), srcStride, src.data(), width, height);
    }
    FUZZ_CHECK(dst.canaryIntact(), "written before the destination");
    for (size_t i = 0; i < dst.size(); ++i) {
        const size_t row = i / (static_cast<size_t>(dstStride) * unit);
        const size_t column = i % (static_cast<size_t>(dstStride) * unit);
        const uint8_t expected = column < static_cast<size_t>(width) * unit
                                     ? src.data()[row * srcStride * unit + column]
                                     : 0xEE;
        FUZZ_CHECK(dst.data()[i] == expected, "byte %zu of a %s copy", i, rgba ? "RGBA" : "YUV");
    }
}

float anyFloat(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange(-4096.0f, 4096.0f);
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool near(float seen, double expected) {
    return std::fabs(seen - expected) <= 1e-4 * (1.0 + std::fabs(expected));
}

void mesh(FuzzedDataProvider& in) {
    const RESOLUTIONDATA srcRes{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
    const RESOLUTIONDATA dstRes{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
    const ROIDATA s{anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in)};
    const ROIDATA d{anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in)};
    MeshCreator creator;
    std::unique_ptr<MESHDATA> quad(creator.createRectangleMesh(srcRes, s, dstRes, d));
    FUZZ_CHECK(quad != nullptr, "no mesh");
    const float* v = quad->vertices;
    const float* t = quad->texcoords;
    // Strip order, whatever the values: corners share their edges.
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (int corner = 0; corner < 4; ++corner) {
        FUZZ_CHECK(v[corner * 4 + 2] == 0.0f && v[corner * 4 + 3] == 1.0f, "z and w of corner %d", corner);
    }
    FUZZ_CHECK(same(v[0], v[8]) && same(v[4], v[12]) && same(v[1], v[5]) && same(v[9], v[13]), "positions");
    FUZZ_CHECK(same(t[0], t[4]) && same(t[2], t[6]) && same(t[1], t[3]) && same(t[5], t[7]), "texcoords");

    // The same pair turned: the positions stay (NaN throughout for an angle
    // that is not finite), and a whole number of turns is the upright mesh.
    const float angle = in.ConsumeBool() ? anyFloat(in) : 90.0f * in.ConsumeIntegralInRange(-8, 8);
    std::unique_ptr<MESHDATA> turned(creator.createTurnedRectangleMesh(srcRes, s, angle, dstRes, d));
    FUZZ_CHECK(turned != nullptr, "no turned mesh");
    for (int i = 0; i < 16; ++i) {
        FUZZ_CHECK(std::isfinite(angle) ? same(turned->vertices[i], v[i]) : std::isnan(turned->vertices[i]),
                   "turned position %d at %g degrees", i, angle);
    }
    if (std::fmod(angle, 360.0f) == 0.0f) {
        FUZZ_CHECK(std::memcmp(turned.get(), quad.get(), sizeof(MESHDATA)) == 0, "%g degrees is not upright",
                   angle);
    }

    // Ordinary rectangles land where they are asked to.
    auto ordinary = [](const ROIDATA& r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && r.width >= 1 && r.height >= 1 &&
               std::fabs(r.x) < 4096 && std::fabs(r.y) < 4096 && r.width < 4096 && r.height < 4096;
    };
    const bool sizes = srcRes.width > 0 && srcRes.height > 0 && dstRes.width > 0 && dstRes.height > 0 &&
                       srcRes.width < 65536 && srcRes.height < 65536 && dstRes.width < 65536 &&
                       dstRes.height < 65536;
    if (!sizes || !ordinary(s) || !ordinary(d)) return;
    FUZZ_CHECK(near(v[0], 2.0 * d.x / dstRes.width - 1) && near(v[1], 2.0 * d.y / dstRes.height - 1), "near corner");
    FUZZ_CHECK(near(v[12], 2.0 * (d.x + d.width) / dstRes.width - 1) &&
                   near(v[13], 2.0 * (d.y + d.height) / dstRes.height - 1),
               "far corner");
    FUZZ_CHECK(near(t[0], double(s.x) / srcRes.width) && near(t[1], double(s.y) / srcRes.height) &&
                   near(t[6], (double(s.x) + s.width) / srcRes.width) &&
                   near(t[7], (double(s.y) + s.height) / srcRes.height),
               "texture corners");

    // A turned rectangle keeps its centre and its sides, in source pixels.
    if (!std::isfinite(angle)) return;
    const float* r = turned->texcoords;
    auto px = [&](int i) { return double(r[2 * i]) * srcRes.width; };
    auto py = [&](int i) { return double(r[2 * i + 1]) * srcRes.height; };
    auto close = [](double seen, double expected) { return std::fabs(seen - expected) <= 1e-2; };
    FUZZ_CHECK(close((px(0) + px(3)) / 2, s.x + s.width / 2.0) && close((py(0) + py(3)) / 2, s.y + s.height / 2.0) &&
                   close((px(1) + px(2)) / 2, s.x + s.width / 2.0),
               "turned centre at %g degrees", angle);
    FUZZ_CHECK(close(std::hypot(px(1) - px(0), py(1) - py(0)), s.width) &&
                   close(std::hypot(px(2) - px(0), py(2) - py(0)), s.height),
               "turned sides at %g degrees", angle);
}

// Converter objects that exist now, as the converter stand-in counts them.
long liveConverters() {
    using Hook = long (*)(const char*);
    static const Hook hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_calls"));
    return hook ? hook("live") : 0;
}

// Converters write rows at the width (made even) from here on, whatever the
// allocator's YCrCb rule, which they would follow otherwise: the model below
// sizes the destination that way.
void rowsAtTheWidth() {
    using Hook = int (*)(int);
    static const bool set = [] {
        auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "vizcrop_c2d_set_pitch_alignment"));
        if (hook) hook(1);
        return hook != nullptr;
    }();
    FUZZ_CHECK(set, "the converter library has no pitch hook");
}

// The wrapper against a model of its states: library open or not, converter
// open or not, and the size and format it was opened with. However the
// sequence ends, the wrapper leaves no converter behind.
void converter(FuzzedDataProvider& in) {
    struct NoneLeft {
        ~NoneLeft() { FUZZ_CHECK(liveConverters() == 0, "%ld converters left", liveConverters()); }
    } noneLeft;
    rowsAtTheWidth();
    omx_c2d_conv wrapper;
    bool library = false, open = false;
    int width = 0, height = 0, srcFormat = 7;
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
            case 0: {  // init
                const bool result = wrapper.init();
                FUZZ_CHECK(result == !library, "init gave %d with the library %s", result, library ? "open" : "closed");
                // A refused init closes the library and the converter with it.
                if (!result) open = false;
                library = result;
                break;
            }
            case 1: {  // open
                const bool small = in.ConsumeBool();
                const unsigned h = small ? in.ConsumeIntegralInRange(0, 48) : in.ConsumeIntegral<unsigned>();
                const unsigned w = small ? in.ConsumeIntegralInRange(0, 48) : in.ConsumeIntegral<unsigned>();
                const int from = in.ConsumeBool() ? 6 : in.ConsumeIntegralInRange(0, 12);
                const int to = in.ConsumeBool() ? 9 : in.ConsumeIntegralInRange(0, 12);
                const bool result = wrapper.open(h, w, static_cast<android::COLORFORMAT>(from),
                                                 static_cast<android::COLORFORMAT>(to));
                // The stand-in converts 6 to 9 of 1 to 16384 pixels a side.
                const bool acceptable = from == 6 && to == 9 && w >= 1 && h >= 1 && w <= 16384 && h <= 16384;
                FUZZ_CHECK(result == (library && !open && acceptable), "open gave %d", result);
                if (result) {
                    open = true;
                    width = static_cast<int>(w);
                    height = static_cast<int>(h);
                    srcFormat = from;
                }
                break;
            }
            case 2: {  // convert
                const bool nulls = in.ConsumeBool();
                if (open && (width > 64 || height > 64)) break;  // keep the buffers small
                const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
                // The converter's own layout: rows at the width made even.
                const size_t pitch = w + w % 2;
                Guarded src(w * h * 4, true), dst(pitch * (h + (h + 1) / 2), true);
                uint8_t* s = (nulls && in.ConsumeBool()) ? nullptr : src.data();
                uint8_t* d = (nulls && in.ConsumeBool()) ? nullptr : dst.data();
                const bool result = wrapper.convert(src.fd(), s, s, dst.fd(), d, d);
                FUZZ_CHECK(result == (open && s && d), "convert gave %d", result);
                FUZZ_CHECK(dst.canaryIntact(), "written before the destination");
                break;
            }
            case 3:  // close
                wrapper.close();
                if (library) open = false;
                break;
            case 4:  // destroy
                wrapper.destroy();
                library = open = false;
                break;
            case 5: {
                const int format = wrapper.get_src_format();
                FUZZ_CHECK(format == (srcFormat == 7 ? 0x102 : srcFormat == 6 ? 1 : -1), "format %d", format);
                break;
            }
            case 6: {
                const int port = in.ConsumeIntegralInRange(-2, 3);
                unsigned size = 12345;
                const bool result = wrapper.get_buffer_size(port, size);
                FUZZ_CHECK(result == (open && (port == 0 || port == 1)), "get_buffer_size gave %d", result);
                if (!open) FUZZ_CHECK(size == 12345, "size written without a converter");
                if (result) {
                    const unsigned pitch = unsigned(width) + unsigned(width) % 2;
                    const unsigned expected = port == 0 ? unsigned(width) * height * 4
                                                        : pitch * (height + (height + 1) / 2);
                    FUZZ_CHECK(size == expected, "size %u, expected %u", size, expected);
                }
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vizcrop_fuzz::OverrunCheck overruns;
    FuzzedDataProvider in(data, size);
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
            case 0: argumentChecks(in); break;
            case 1: targetWidth(in); break;
            case 2: sourceWidening(in); break;
            case 3: rowCopy(in, false); break;
            case 4: rowCopy(in, true); break;
            case 5: mesh(in); break;
            case 6: converter(in); break;
        }
    }
    return 0;
}
