// The library seen from the tool: one ImageRetriever set up for a fixed
// input size, output size and background, cropping frame after frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"

class ImageRetriever;

namespace vizcrop_tool {

// How the source reaches doFaceCrop: as bytes the library copies to the GPU,
// or in a graphic buffer the tool fills and the GPU samples where it is.
enum class SourceForm { kBytes, kBuffer };

struct CropSettings {
    Size input;
    Size output;
    uint32_t background = 0xFF000000u;  // 0xAARRGGBB
    SourceForm source = SourceForm::kBytes;
    // Hand doFaceCrop output memory with a file descriptor (a memfd), so the
    // library may write the result straight into it.
    bool direct = false;
};

// The library logs to standard error. Unless VIZCROP_LOG_PRIORITY says
// otherwise, the tool shows its warnings and errors only, or with `verbose`
// its debug lines too.
void setLibraryLogging(bool verbose);

// The VIZCROP_ name of a doFaceCrop result code and what it means.
std::string describeResult(int code);

class Cropper {
public:
    // Sets up the GPU environment; throws a ToolError when it cannot.
    explicit Cropper(const CropSettings& settings);
    ~Cropper();
    Cropper(const Cropper&) = delete;
    Cropper& operator=(const Cropper&) = delete;

    // Crops one NV21 frame of the input size; the result (an NV21 frame of the
    // output size) stays valid until the next call. Throws a ToolError that
    // names the result code when doFaceCrop fails.
    const uint8_t* crop(const uint8_t* frame, const std::vector<RectPair>& rects);

private:
    class Source;
    class Output;

    void release();

    CropSettings m_settings;
    std::unique_ptr<ImageRetriever> m_retriever;
    std::unique_ptr<Source> m_source;
    std::unique_ptr<Output> m_output;
    int m_maxTextureSize = 0;
};

}  // namespace vizcrop_tool
