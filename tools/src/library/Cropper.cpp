/*
 * Keeps one ImageRetriever and its GPU context alive and runs each crop through it. The
 * constructor creates the context before it sets the viewport, the background and the filter, then
 * makes the source and the output memory. crop() fills the source buffer if there is one, splits
 * the rectangles into parallel arrays and picks one of four library calls. Its result lies in
 * m_output, which the next crop reuses. Calls on the retriever run under a LibraryChatterGuard,
 * which holds back what they print.
 */
#include "library/Cropper.h"

#include <ImageRetriever.h>

#include <string>

#include "ColorConvert.h"
#include "library/LibraryChatter.h"
#include "library/ResultCodes.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Rounds up to a multiple of 32: 1080 becomes 1111 / 32 * 32 = 1088, and 1088 stays as it is. Only
// the viewport gets this width; crop() passes the true output width.
int widenTo32(int width) { return (width + 31) / 32 * 32; }

}  // namespace

Cropper::Cropper(const CropSettings& settings) : m_settings(settings) {
    LibraryChatterGuard quiet;
    try {
        m_retriever = std::make_unique<ImageRetriever>();
        if (!m_retriever->createGPUEnvironment(false)) {
            throw ToolError(kExitCropFailed,
                            "cannot set up the GPU (EGL with OpenGL ES 2); is Mesa installed "
                            "(libegl-mesa0, libgl1-mesa-dri)?");
        }
        m_retriever->setViewport(widenTo32(settings.output.width), settings.output.height);
        m_retriever->setBackgroundColor(static_cast<int>(settings.background));
        // A face or rectangle shrunk more than twice over is averaged over
        // what each output pixel covers, so fine detail does not alias.
        m_retriever->setReductionFilter(true);
        m_source = std::make_unique<CropSource>(settings.input, settings.source);
        m_output = std::make_unique<CropMemory>(nv21Bytes(settings.output), settings.direct);
    } catch (...) {
        // The destructor does not run for a constructor that throws. Releasing here also keeps the
        // teardown order and happens while the guard still holds back printed lines; the members'
        // own destruction would come after it.
        release();
        throw;
    }
}

Cropper::~Cropper() {
    LibraryChatterGuard quiet;
    release();
}

void Cropper::release() {
    // The source buffer and the output memory go before the retriever that
    // may still refer to them.
    m_source.reset();
    m_output.reset();
    m_retriever.reset();
}

void Cropper::setInputSize(Size input) {
    // An unchanged size keeps the present source, so a run of equal photos allocates nothing new.
    if (input == m_settings.input) return;
    // The old source goes first, so that two graphic buffers are not held at once.
    m_source.reset();
    m_source = std::make_unique<CropSource>(input, m_settings.source);
    m_settings.input = input;
}

const uint8_t* Cropper::crop(const uint8_t* frame, const std::vector<RectPair>& rects) {
    // Bytes go to doFaceCrop as they are (it only reads them); a graphic
    // buffer is filled first.
    if (m_source->isBuffer()) m_source->fill(frame);
    std::vector<ROIDATA> sources, destinations;
    std::vector<float> angles;
    bool turned = false;
    // Index i means the same rectangle in all three arrays. A single non-zero angle sends the
    // whole set to the turned call, where the upright ones pass an angle of 0.
    for (const RectPair& pair : rects) {
        sources.push_back(pair.source);
        destinations.push_back(pair.destination);
        angles.push_back(pair.angle);
        turned |= pair.angle != 0;
    }
    const RESOLUTIONDATA inputSize{m_settings.input.width, m_settings.input.height};
    const RESOLUTIONDATA outputSize{m_settings.output.width, m_settings.output.height};
    const int count = static_cast<int>(rects.size());
    LibraryChatterGuard quiet;
    // Upright rectangles take doFaceCrop, so that a crop without a turn
    // never builds the library's turned program.
    const char* call = turned ? "doTurnedFaceCrop" : "doFaceCrop";
    // The source form picks the overload, buffer or bytes. The descriptor is -1 unless the output
    // was made for direct writing.
    const int result =
        turned ? (m_source->isBuffer()
                      ? m_retriever->doTurnedFaceCrop(inputSize, m_source->buffer(), outputSize,
                                                      m_output->data(), m_output->fd(), count,
                                                      sources.data(), angles.data(),
                                                      destinations.data())
                      : m_retriever->doTurnedFaceCrop(inputSize, frame, outputSize,
                                                      m_output->data(), m_output->fd(), count,
                                                      sources.data(), angles.data(),
                                                      destinations.data()))
        : m_source->isBuffer()
            ? m_retriever->doFaceCrop(inputSize, m_source->buffer(), outputSize, m_output->data(),
                                      m_output->fd(), count, sources.data(), destinations.data())
            : m_retriever->doFaceCrop(inputSize, const_cast<uint8_t*>(frame), outputSize,
                                      m_output->data(),
                                      m_output->fd(), count, sources.data(), destinations.data());
    if (result != VIZCROP_OK) {
        throw ToolError(kExitCropFailed, std::string(call) + " failed with " +
                                             describeResult(result) +
                                             " (input " + toString(m_settings.input) +
                                             ", output " + toString(m_settings.output) + ")");
    }
    return m_output->data();
}

}  // namespace vizcrop_tool
