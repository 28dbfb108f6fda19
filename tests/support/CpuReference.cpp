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

float clamp255(float v) {
    return std::min(255.0f, std::max(0.0f, v));
}

float to8(float v) {
    return std::round(clamp255(v));
}

// GL ES promises at least 4 subpixel bits, so a vertex may be moved by up to
// half a step when it is snapped; a pixel centre that close to an edge may
// fall on either side of it, and one exactly on it goes to either side.
constexpr float kEdgeSlack = 1.0f / 32 + 1e-4f;

enum class Coverage { kOutside, kEdge, kInside };

// Where a pixel centre at `centre` lies along one axis of [start, start + size).
Coverage coverage(float centre, float start, float size) {
    const float end = start + size;
    if (centre < start - kEdgeSlack || centre > end + kEdgeSlack) return Coverage::kOutside;
    if (centre > start + kEdgeSlack && centre < end - kEdgeSlack) return Coverage::kInside;
    return Coverage::kEdge;
}

enum class Placement { kInside, kBorder, kOutside };

// A source rectangle turned by `degrees` about its centre: a point of the
// upright rectangle moves to where the turned one has it, (u c + v s,
// v c - u s) from the centre with rows counted downwards.
struct Turn {
    Turn(float degrees, const ROIDATA& s, const ROIDATA& d) {
        const double reduced = std::fmod(static_cast<double>(degrees), 360.0);
        turned = reduced != 0.0;
        const double radians = reduced * 3.14159265358979323846 / 180.0;
        c = std::cos(radians), sn = std::sin(radians);
        centreX = s.x + 0.5 * s.width, centreY = s.y + 0.5 * s.height;
        // Vertices snapped to GL's subpixel grid move the interpolated
        // texture coordinate by up to the slack times the scale; float
        // interpolation adds a little.
        slack = 2 * kEdgeSlack * std::max(s.width / d.width, s.height / d.height) + 1e-3f;
    }
    void apply(float* u, float* v) const {
        const double du = *u - centreX, dv = *v - centreY;
        *u = static_cast<float>(centreX + du * c + dv * sn);
        *v = static_cast<float>(centreY + dv * c - du * sn);
    }
    // Where the point lies against an image of width x height pixels.
    Placement place(float u, float v, float width, float height) const {
        if (u < -slack || v < -slack || u > width + slack || v > height + slack) return Placement::kOutside;
        if (u > slack && v > slack && u < width - slack && v < height - slack) return Placement::kInside;
        return Placement::kBorder;
    }
    bool turned;
    double c, sn, centreX, centreY;
    float slack;
};

uint8_t lumaOf(const Rgb& p) {
    return static_cast<uint8_t>(to8(16 + (65.481f * p.r + 128.553f * p.g + 24.966f * p.b) / 255));
}

}  // namespace

ReferenceImage referenceCrop(const CropJob& job, const uint8_t* nv21) {
    // Source texels as the GPU samples them.
    const int tw = job.widenedSource ? widen32(job.srcWidth) : job.srcWidth;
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
    const int fw = widen32(job.dstWidth);
    const int fh = job.dstHeight;
    const Rgb background{static_cast<float>((job.background >> 16) & 0xFF),
                         static_cast<float>((job.background >> 8) & 0xFF),
                         static_cast<float>(job.background & 0xFF)};
    // Each pixel's colour with every edge pixel given to its rectangle, and
    // for the few pixels GL may colour otherwise, their other outcomes.
    std::vector<Rgb> target(static_cast<size_t>(fw) * fh, background);
    std::unordered_map<size_t, std::vector<Rgb>> otherOutcomes;
    auto texel = [&](int x, int y) {
        x = std::min(std::max(x, 0), tw - 1);
        y = std::min(std::max(y, 0), th - 1);
        return texels[static_cast<size_t>(y) * tw + x];
    };
    for (const RectPair& pair : job.rects) {
        const ROIDATA& s = pair.src;
        const ROIDATA& d = pair.dst;
        // An angle that is not finite draws nothing.
        if (!std::isfinite(pair.angle)) continue;
        const Turn turn(pair.angle, s, d);
        for (int py = 0; py < fh; ++py) {
            const float cy = py + 0.5f;
            const Coverage rows = coverage(cy, d.y, d.height);
            if (rows == Coverage::kOutside) continue;
            for (int px = 0; px < fw; ++px) {
                const float cx = px + 0.5f;
                const Coverage columns = coverage(cx, d.x, d.width);
                if (columns == Coverage::kOutside) continue;
                // The sample point in source pixels, then in texel centres.
                float u = s.x + (cx - d.x) / d.width * s.width;
                float v = s.y + (cy - d.y) / d.height * s.height;
                Placement placement = Placement::kInside;
                if (turn.turned) {
                    turn.apply(&u, &v);
                    placement = turn.place(u, v, static_cast<float>(w), static_cast<float>(th));
                    // The turned pass keeps its samples half a texel inside
                    // the image, so no texel past its edges is blended in
                    // (the widened copy's columns, an odd height's last
                    // chroma row beyond the image's bytes).
                    u = std::min(std::max(u, 0.5f), static_cast<float>(w) - 0.5f);
                    v = std::min(std::max(v, 0.5f), static_cast<float>(th) - 0.5f);
                }
                u -= 0.5f;
                v -= 0.5f;
                const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
                const float fx = u - x0, fy = v - y0;
                const Rgb a = texel(x0, y0), b = texel(x0 + 1, y0);
                const Rgb c = texel(x0, y0 + 1), e = texel(x0 + 1, y0 + 1);
                auto mix = [&](float p, float q, float r, float t) {
                    return to8((p * (1 - fx) + q * fx) * (1 - fy) + (r * (1 - fx) + t * fx) * fy);
                };
                const Rgb sample{mix(a.r, b.r, c.r, e.r), mix(a.g, b.g, c.g, e.g), mix(a.b, b.b, c.b, e.b)};
                const size_t index = static_cast<size_t>(py) * fw + px;
                if (rows == Coverage::kInside && columns == Coverage::kInside) {
                    otherOutcomes.erase(index);
                } else {
                    otherOutcomes[index].push_back(target[index]);
                }
                // Past the image a turned rectangle shows the background;
                // on its border either may be drawn.
                if (placement == Placement::kBorder) otherOutcomes[index].push_back(background);
                target[index] = placement == Placement::kOutside ? background : sample;
            }
        }
    }

    // Back to YUV, keeping the caller's width.
    const int ow = job.dstWidth, oh = job.dstHeight;
    ReferenceImage out;
    out.bytes.assign(static_cast<size_t>(ow) * oh * 3 / 2, 0);
    auto store = [&](size_t index, const std::vector<uint8_t>& values) {
        out.bytes[index] = values.front();
        for (size_t i = 1; i < values.size(); ++i) {
            if (values[i] != values.front()) out.others[index].push_back(values[i]);
        }
    };
    auto outcomes = [&](size_t index) {
        std::vector<Rgb> all{target[index]};
        const auto others = otherOutcomes.find(index);
        if (others == otherOutcomes.end()) return all;
        for (const Rgb& p : others->second) {
            const bool known = std::any_of(all.begin(), all.end(), [&](const Rgb& q) {
                return q.r == p.r && q.g == p.g && q.b == p.b;
            });
            if (!known) all.push_back(p);
        }
        return all;
    };
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            const size_t index = static_cast<size_t>(y) * fw + x;
            if (otherOutcomes.count(index) == 0) {
                out.bytes[static_cast<size_t>(y) * ow + x] = lumaOf(target[index]);
                continue;
            }
            std::vector<uint8_t> values;
            for (const Rgb& p : outcomes(index)) values.push_back(lumaOf(p));
            store(static_cast<size_t>(y) * ow + x, values);
        }
    }
    auto vOf = [](const Rgb& p) { return 128 + (112 * p.r - 93.786f * p.g - 18.214f * p.b) / 255; };
    auto uOf = [](const Rgb& p) { return 128 + (-37.797f * p.r - 74.203f * p.g + 112 * p.b) / 255; };
    // width x height x 1.5 bytes: an odd height ends with the first half of
    // a last chroma row, from its one luma row.
    for (int y = 0; y < oh; y += 2) {
        for (int x = 0; x < ow; x += 2) {
            const size_t c = static_cast<size_t>(ow) * oh + static_cast<size_t>(y / 2) * ow + x;
            if (c >= out.bytes.size()) break;
            const bool hasU = x + 1 < ow && c + 1 < out.bytes.size();
            bool plain = true;
            Rgb mean{0, 0, 0};
            const int rows = std::min(y + 2, fh) - y, columns = std::min(x + 2, fw) - x;
            for (int yy = y; yy < y + rows; ++yy) {
                for (int xx = x; xx < x + columns; ++xx) {
                    const size_t index = static_cast<size_t>(yy) * fw + xx;
                    plain = plain && (otherOutcomes.empty() || otherOutcomes.count(index) == 0);
                    const float n = static_cast<float>(rows * columns);
                    mean.r += target[index].r / n, mean.g += target[index].g / n, mean.b += target[index].b / n;
                }
            }
            if (plain) {
                out.bytes[c] = static_cast<uint8_t>(to8(vOf(mean)));
                if (hasU) out.bytes[c + 1] = static_cast<uint8_t>(to8(uOf(mean)));
                continue;
            }
            std::vector<std::vector<Rgb>> block;
            size_t combinations = 1;
            for (int yy = y; yy < std::min(y + 2, fh); ++yy) {
                for (int xx = x; xx < std::min(x + 2, fw); ++xx) {
                    block.push_back(outcomes(static_cast<size_t>(yy) * fw + xx));
                    combinations *= block.back().size();
                }
            }
            const float n = static_cast<float>(block.size());
            std::vector<uint8_t> vs, us;
            if (combinations <= 4096) {
                // Every combination of the pixels' outcomes, the first
                // outcomes' first.
                std::vector<size_t> pick(block.size(), 0);
                for (;;) {
                    Rgb sum{0, 0, 0};
                    for (size_t i = 0; i < block.size(); ++i) {
                        const Rgb& p = block[i][pick[i]];
                        sum.r += p.r / n, sum.g += p.g / n, sum.b += p.b / n;
                    }
                    vs.push_back(static_cast<uint8_t>(to8(vOf(sum))));
                    us.push_back(static_cast<uint8_t>(to8(uOf(sum))));
                    size_t i = 0;
                    while (i < block.size() && ++pick[i] == block[i].size()) pick[i++] = 0;
                    if (i == block.size()) break;
                }
            } else {
                // Too many to list: chroma is linear in the pixels, so its
                // range is the sum of each pixel's range.
                float vLow = 0, vHigh = 0, uLow = 0, uHigh = 0;
                for (const auto& pixel : block) {
                    float pvLow = 1e9f, pvHigh = -1e9f, puLow = 1e9f, puHigh = -1e9f;
                    for (const Rgb& p : pixel) {
                        pvLow = std::min(pvLow, vOf(p)), pvHigh = std::max(pvHigh, vOf(p));
                        puLow = std::min(puLow, uOf(p)), puHigh = std::max(puHigh, uOf(p));
                    }
                    vLow += pvLow / n, vHigh += pvHigh / n, uLow += puLow / n, uHigh += puHigh / n;
                }
                for (float v = to8(vLow); v <= to8(vHigh); ++v) vs.push_back(static_cast<uint8_t>(v));
                for (float u = to8(uLow); u <= to8(uHigh); ++u) us.push_back(static_cast<uint8_t>(u));
            }
            store(c, vs);
            if (hasU) store(c + 1, us);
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

Difference compareNV21(const ReferenceImage& expected, const uint8_t* seen, int width, int height,
                       int columns) {
    if (columns < 0 || columns > width) columns = width;
    auto error = [&](size_t i, int* nearest) {
        int best = std::abs(expected.bytes[i] - seen[i]);
        *nearest = expected.bytes[i];
        const auto others = expected.others.find(i);
        if (others == expected.others.end()) return best;
        for (uint8_t value : others->second) {
            if (std::abs(value - seen[i]) < best) {
                best = std::abs(value - seen[i]);
                *nearest = value;
            }
        }
        return best;
    };
    Difference d;
    const size_t luma = static_cast<size_t>(width) * height;
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < columns; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            int nearest = 0;
            const int e = error(i, &nearest);
            sum += e;
            if (e > d.maxLuma) {
                d.maxLuma = e;
                d.worstX = x;
                d.worstY = y;
                d.expected = nearest;
                d.seen = seen[i];
            }
        }
    }
    d.meanLuma = columns > 0 && height > 0 ? sum / (static_cast<double>(columns) * height) : 0;
    // An odd height's image ends with the first half of a last chroma row.
    const size_t chroma = static_cast<size_t>(width) * height * 3 / 2 - luma;
    sum = 0;
    size_t compared = 0;
    for (size_t i = luma; i < luma + chroma; ++i) {
        if (static_cast<int>((i - luma) % width) >= columns) continue;
        int nearest = 0;
        const int e = error(i, &nearest);
        sum += e;
        ++compared;
        d.maxChroma = std::max(d.maxChroma, e);
    }
    d.meanChroma = compared ? sum / static_cast<double>(compared) : 0;
    return d;
}

}  // namespace testing_support
