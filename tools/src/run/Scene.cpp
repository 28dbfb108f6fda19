/*
 * Paints a synthetic picture and records the box of each face painted on it. The background goes
 * down first, then each figure over it, with its parts layered back to front, so the order of the
 * drawing calls decides what stays visible. Its variation comes from a hash of coordinates, with
 * no seed or stored state, so each run gives the same pixels.
 */
#include "run/Scene.h"

#include <algorithm>
#include <cstdint>

#include "Draw.h"

namespace vizcrop_tool {
namespace {

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// A repeatable pseudo-random number in [0, 256) for a pixel.
int grain(int x, int y) {
    // Unsigned on purpose: these products overflow, which wraps for uint32_t but would be
    // undefined for int.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<int>((h ^ (h >> 16)) & 0xFF);
}

// A diagonal gradient with a soft checkerboard and fine grain, busy enough
// that a misplaced or smeared crop shows.
void drawBackground(RgbImage* image) {
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            // Runs from 0 at the top left to 254 at the bottom right of a 960x540 image; the noise
            // below spans -8 to 7.
            const int t = (x + y) * 255 / (image->width + image->height);
            const int check = ((x / 40 + y / 40) % 2) ? 14 : -14;
            const int noise = grain(x, y) / 16 - 8;
            image->set(
                x, y,
                {clampByte(40 + t / 3 + check + noise), clampByte(90 + t / 4 + check + noise),
                 clampByte(150 - t / 4 + check + noise)});
        }
    }
    // Pale discs scattered over it.
    for (int i = 0; i < 40; ++i) {
        // The second argument picks a separate value for each property of disc i: centre, radius
        // (6 to just under 22) and shade (150 to 213).
        const double cx = grain(i, 1) * image->width / 256.0;
        const double cy = grain(i, 2) * image->height / 256.0;
        const double r = 6 + grain(i, 3) / 16.0;
        const int shade = 150 + grain(i, 4) / 4;
        fillEllipse(image, cx, cy, r, r,
                    {clampByte(shade), clampByte(shade - 10), clampByte(shade - 40)});
    }
}

// One face filling the box.
void drawFace(RgbImage* image, const ROIDATA& box, Rgb skin, Rgb hair, Rgb tab) {
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    const double cx = x + w / 2;
    const Rgb white{245, 245, 240}, dark{30, 30, 40}, lips{190, 40, 50};
    const Rgb shadow{clampByte(skin.r - 40), clampByte(skin.g - 40), clampByte(skin.b - 40)};

    // Hair comes before skin: it starts at 6% of the height and the skin at 15%, so a cap of hair
    // stays above the forehead.
    fillEllipse(image, cx, y + h * 0.36, w * 0.43, h * 0.30, hair);
    fillEllipse(image, cx, y + h * 0.55, w * 0.38, h * 0.40, skin);
    for (double side : {-1.0, 1.0}) {
        const double ex = cx + side * w * 0.15, ey = y + h * 0.48;
        fillEllipse(image, ex, ey - h * 0.07, w * 0.09, h * 0.015, hair);  // brow
        fillEllipse(image, ex, ey, w * 0.085, h * 0.045, white);
        fillEllipse(image, ex + w * 0.02, ey, w * 0.035, w * 0.035, dark);  // looks right
    }
    fillEllipse(image, cx, y + h * 0.60, w * 0.04, h * 0.05, shadow);  // nose
    fillEllipse(image, cx, y + h * 0.74, w * 0.16, h * 0.06, lips);    // smile
    // Skin painted over the upper part of the lips leaves a crescent, at the centre from about 76%
    // to 80% of the height.
    fillEllipse(image, cx, y + h * 0.715, w * 0.17, h * 0.045, skin);

    // Sized by the shorter side, about 27 pixels for a 112x130 box, and drawn last so that no
    // other part covers it.
    const double side = std::min(w, h) * 0.24;
    fillTriangle(image, {x, y}, {x + side, y}, {x, y + side}, tab);
}

}  // namespace

Scene drawScene() {
    Scene scene;
    scene.image = RgbImage(kSceneWidth, kSceneHeight);
    drawBackground(&scene.image);

    struct Figure {
        ROIDATA box;
        Rgb skin, hair;
    };
    // The first face sits where the README's example rectangle looks:
    // 170,60,112,130.
    const Figure figures[] = {
        {{170, 60, 112, 130}, {236, 188, 150}, {70, 40, 20}},
        {{470, 40, 240, 300}, {250, 210, 180}, {200, 150, 60}},
        {{310, 262, 96, 120}, {198, 134, 90}, {20, 20, 20}},
        {{770, 250, 128, 160}, {141, 85, 54}, {40, 30, 30}},
        {{50, 300, 136, 170}, {224, 172, 105}, {120, 60, 30}},
    };
    const Rgb tab{255, 200, 0};
    // Boxes are stored in drawing order, so faces[i] belongs to figures[i]. They lie inside the
    // scene and do not overlap, so no figure paints over another.
    for (const Figure& figure : figures) {
        drawFace(&scene.image, figure.box, figure.skin, figure.hair, tab);
        scene.faces.push_back(figure.box);
    }
    return scene;
}

}  // namespace vizcrop_tool
