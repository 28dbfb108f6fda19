// Plain shapes on an RgbImage, for the demo scene and the preview. Filled
// shapes are smoothed at their edges (4 x 4 samples a pixel); everything is
// clipped to the image.
#pragma once

#include "Image.h"

namespace vizcrop_tool {

void fillRect(RgbImage* image, int x, int y, int width, int height, Rgb color);

// A frame `thickness` pixels wide just inside the rectangle's edges.
void strokeRect(RgbImage* image, const ROIDATA& rect, int thickness, Rgb color);

void fillEllipse(RgbImage* image, double cx, double cy, double rx, double ry, Rgb color);

struct Point {
    double x, y;
};
void fillTriangle(RgbImage* image, Point a, Point b, Point c, Rgb color);

// Copies `source` into `target` with its top-left corner at (x, y).
void blit(RgbImage* target, const RgbImage& source, int x, int y);

}  // namespace vizcrop_tool
