// How each step of the crop pipeline has its buffer made and logged.
#pragma once

#include <cstdint>

#include "ImageRetriever.h"

// How one of the pipeline's buffers is made and logged by ensureBuffer.
struct ImageRetriever::BufferShape {
    const char* step;        // the reporting method, first argument of every line
    uint32_t width, height;  // of a new buffer
    int32_t format;          // of a new buffer; 0 for a caller's buffer (never allocated)
    int allocatePriority;    // the line logged before allocating
    const char* allocateLine;
    int imageFailurePriority;  // "[%s] eglCreateImageKHR() failed. err=0x%4x"
    const char* textureLine;   // logged with the new texture name
};
