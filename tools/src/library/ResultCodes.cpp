/*
 * Maps each result code to a fixed text with its name, number and meaning, which Cropper puts into
 * the error it throws.
 */
#include "library/ResultCodes.h"

#include <ImageRetriever.h>

namespace vizcrop_tool {

std::string describeResult(int code) {
    switch (code) {
        case VIZCROP_OK:
            return "VIZCROP_OK (0): done";
        case VIZCROP_ERROR_NULL_IMAGE:
            return "VIZCROP_ERROR_NULL_IMAGE (1): the source or the output image is missing";
        case VIZCROP_ERROR_NO_RECTS:
            return "VIZCROP_ERROR_NO_RECTS (2): no rectangles were given";
        case VIZCROP_ERROR_CONTEXT:
            return "VIZCROP_ERROR_CONTEXT (3): the GPU context is not ready or cannot be "
                   "made current";
        case VIZCROP_ERROR_NO_OUTPUT:
            return "VIZCROP_ERROR_NO_OUTPUT (4): the GPU could not produce the output (a GPU "
                   "image, the render target or the colour converter failed)";
        case VIZCROP_ERROR_BAD_SIZE:
            // The rounded width is what counts: an output 1000 wide is measured as 1024, so a
            // width just under the limit can still fail.
            return "VIZCROP_ERROR_BAD_SIZE (5): the input or output size is larger than the "
                   "GPU can handle (the output width counted rounded up to a multiple of 32)";
        default:
            // A code without a case here still reaches the user as its number.
            return "unknown result code " + std::to_string(code);
    }
}

}  // namespace vizcrop_tool
