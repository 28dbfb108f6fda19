// Pixel formats of graphic buffers, with Android's names and values.
#pragma once

enum {
    HAL_PIXEL_FORMAT_RGBA_8888 = 1,
    HAL_PIXEL_FORMAT_YCrCb_420_SP = 0x11,
};
