// The demo's test scene: face-like figures of different sizes on a textured
// background. Each face has hair on top and a coloured tab in its top-left
// corner, so a crop that comes out flipped or mirrored is plain to see.
#pragma once

#include <vector>

#include "Image.h"

namespace vizcrop_tool {

struct Scene {
    RgbImage image;
    std::vector<ROIDATA> faces;  // the box of each face, tab included
};

constexpr int kSceneWidth = 960;
constexpr int kSceneHeight = 540;

Scene drawScene();

}  // namespace vizcrop_tool
