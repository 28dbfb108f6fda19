#include "CpuReference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace testing_support {
namespace {

struct Rgb {
    float r, g, b;
};

int widen(int width) {
    return (width % 32) ? (width / 32 + 1) * 32 : width;
}

float clamp255(float v) {
    return std::min(255.0f, std::max(0.0f, v));
}

float to8(float v) {
    return std::round(clamp255(v));
}

}  // namespace

std::vector<uint8_t> referenceCrop(const CropJob& job, const uint8_t* nv21) {
    // Source texels as the GPU samples them.
    const int tw = job.widenedSource ? widen(job.srcWidth) : job.srcWidth;
    const int th = job.srcHeight;
    const int w = job.srcWidth;
    // The image as the GPU reads it, rows at `pitch` bytes. The byte form's
    // widened copy repeats each row's last luma byte or last V, U pair to its
    // end, so sampling past the right edge sees the edge; a caller's buffer
    // (tests fill its padding with 0xFF) is a texture of the image's width,
    // whose clamp-to-edge does the same, but for an odd width's last U.
    const int pitch = job.widenedSource ? tw : (w + 1) / 2 * 2;
    const int wholeRows = th + th / 2;
    std::vector<uint8_t> image(static_cast<size_t>(pitch) * (th + (th + 1) / 2), 0xFF);
    for (int row = 0; row < wholeRows; ++row) {
        std::copy(nv21 + static_cast<size_t>(row) * w, nv21 + static_cast<size_t>(row) * w + w,
                  image.begin() + static_cast<ptrdiff_t>(row) * pitch);
    }
    if (job.widenedSource) {
        auto extend = [](uint8_t* row, int from, int to, int period) {
            period = std::min(period, from);
            for (int x = from; x < to && period > 0; ++x) row[x] = row[x - period];
        };
        for (int row = 0; row < wholeRows; ++row) {
            extend(image.data() + static_cast<size_t>(row) * pitch, w, pitch, row < th ? 1 : 2);
        }
        // An odd height's last chroma row: the bytes the image has for it
        // (width x height x 1.5 of them in all), then the row above it.
        if (th % 2) {
            uint8_t* last = image.data() + static_cast<size_t>(wholeRows) * pitch;
            const int provided = static_cast<int>(static_cast<size_t>(static_cast<double>(w) * th * 1.5) -
                                                  static_cast<size_t>(wholeRows) * w);
            std::copy(nv21 + static_cast<size_t>(wholeRows) * w,
                      nv21 + static_cast<size_t>(wholeRows) * w + provided, last);
            if (th > 1) {
                std::copy(last - pitch + provided, last, last + provided);
            } else if (provided > 0) {
                extend(last, provided, pitch, 2);
            } else {
                std::fill(last, last + pitch, 0x80);
            }
        }
    }
    std::vector<Rgb> texels(static_cast<size_t>(tw) * th);
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            const float Y = image[static_cast<size_t>(y) * pitch + x];
            const size_t c = static_cast<size_t>(pitch) * th + static_cast<size_t>(y / 2) * pitch + (x / 2) * 2;
            const float V = image[c], U = image[c + 1];
            const float yy = 1.164f * (Y - 16);
            texels[static_cast<size_t>(y) * tw + x] = {to8(yy + 1.596f * (V - 128)),
                                                      to8(yy - 0.813f * (V - 128) - 0.391f * (U - 128)),
                                                      to8(yy + 2.018f * (U - 128))};
        }
    }

    // The render target, widened like the engine's.
    const int fw = widen(job.dstWidth);
    const int fh = job.dstHeight;
    const Rgb background{static_cast<float>((job.background >> 16) & 0xFF),
                         static_cast<float>((job.background >> 8) & 0xFF),
                         static_cast<float>(job.background & 0xFF)};
    std::vector<Rgb> target(static_cast<size_t>(fw) * fh, background);
    auto texel = [&](int x, int y) {
        x = std::min(std::max(x, 0), tw - 1);
        y = std::min(std::max(y, 0), th - 1);
        return texels[static_cast<size_t>(y) * tw + x];
    };
    for (const RectPair& pair : job.rects) {
        const ROIDATA& s = pair.src;
        const ROIDATA& d = pair.dst;
        for (int py = 0; py < fh; ++py) {
            const float cy = py + 0.5f;
            if (cy < d.y || cy >= d.y + d.height) continue;
            const float v = s.y + (cy - d.y) / d.height * s.height - 0.5f;
            for (int px = 0; px < fw; ++px) {
                const float cx = px + 0.5f;
                if (cx < d.x || cx >= d.x + d.width) continue;
                const float u = s.x + (cx - d.x) / d.width * s.width - 0.5f;
                const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
                const float fx = u - x0, fy = v - y0;
                const Rgb a = texel(x0, y0), b = texel(x0 + 1, y0);
                const Rgb c = texel(x0, y0 + 1), e = texel(x0 + 1, y0 + 1);
                auto mix = [&](float p, float q, float r, float t) {
                    return to8((p * (1 - fx) + q * fx) * (1 - fy) + (r * (1 - fx) + t * fx) * fy);
                };
                target[static_cast<size_t>(py) * fw + px] = {mix(a.r, b.r, c.r, e.r),
                                                             mix(a.g, b.g, c.g, e.g),
                                                             mix(a.b, b.b, c.b, e.b)};
            }
        }
    }

    // Back to YUV, keeping the caller's width.
    const int ow = job.dstWidth, oh = job.dstHeight;
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 3 / 2, 0);
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            const Rgb p = target[static_cast<size_t>(y) * fw + x];
            out[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>(
                to8(16 + (65.481f * p.r + 128.553f * p.g + 24.966f * p.b) / 255));
        }
    }
    // width x height x 1.5 bytes: an odd height ends with the first half of
    // a last chroma row, from its one luma row.
    for (int y = 0; y < oh; y += 2) {
        for (int x = 0; x < ow; x += 2) {
            const size_t c = static_cast<size_t>(ow) * oh + static_cast<size_t>(y / 2) * ow + x;
            if (c >= out.size()) break;
            Rgb sum{0, 0, 0};
            int n = 0;
            for (int yy = y; yy < std::min(y + 2, fh); ++yy) {
                for (int xx = x; xx < std::min(x + 2, fw); ++xx) {
                    const Rgb p = target[static_cast<size_t>(yy) * fw + xx];
                    sum.r += p.r, sum.g += p.g, sum.b += p.b;
                    ++n;
                }
            }
            sum.r /= n, sum.g /= n, sum.b /= n;
            out[c] = static_cast<uint8_t>(to8(128 + (112 * sum.r - 93.786f * sum.g - 18.214f * sum.b) / 255));
            if (x + 1 < ow && c + 1 < out.size()) {
                out[c + 1] = static_cast<uint8_t>(
                    to8(128 + (-37.797f * sum.r - 74.203f * sum.g + 112 * sum.b) / 255));
            }
        }
    }
    return out;
}

std::vector<uint8_t> makeTestImage(int width, int height, int seed) {
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 3 / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float value = 40 + 150.0f * x / std::max(1, width - 1) + 40 * std::sin((y + seed) * 0.05f);
            if (((x / 24) + (y / 18) + seed) % 5 == 0) value = 230;  // hard-edged blocks
            if (x < width / 8 && y < height / 8) value = 20;         // the top-left mark
            image[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(clamp255(value));
        }
    }
    uint8_t* vu = image.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x + 1 < width; x += 2) {
            vu[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(90 + (y * 120) / std::max(1, height / 2));
            vu[static_cast<size_t>(y) * width + x + 1] = static_cast<uint8_t>(170 - (x * 80) / std::max(1, width));
        }
        if (width % 2) vu[static_cast<size_t>(y) * width + width - 1] = 128;
    }
    return image;
}

std::string Difference::describe() const {
    std::ostringstream text;
    text << "max luma error " << maxLuma << " at (" << worstX << ", " << worstY << "): expected "
         << expected << ", seen " << seen << "; max chroma error " << maxChroma
         << "; mean luma " << meanLuma << ", mean chroma " << meanChroma;
    return text.str();
}

Difference compareNV21(const uint8_t* expected, const uint8_t* seen, int width, int height) {
    Difference d;
    const size_t luma = static_cast<size_t>(width) * height;
    double sum = 0;
    for (size_t i = 0; i < luma; ++i) {
        const int e = std::abs(expected[i] - seen[i]);
        sum += e;
        if (e > d.maxLuma) {
            d.maxLuma = e;
            d.worstX = static_cast<int>(i % width);
            d.worstY = static_cast<int>(i / width);
            d.expected = expected[i];
            d.seen = seen[i];
        }
    }
    d.meanLuma = sum / static_cast<double>(luma);
    const size_t chroma = static_cast<size_t>(width) * height * 3 / 2 - luma;
    sum = 0;
    for (size_t i = luma; i < luma + chroma; ++i) {
        const int e = std::abs(expected[i] - seen[i]);
        sum += e;
        d.maxChroma = std::max(d.maxChroma, e);
    }
    d.meanChroma = chroma ? sum / static_cast<double>(chroma) : 0;
    return d;
}

}  // namespace testing_support
