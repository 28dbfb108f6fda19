/*
 * Runs the crop library on one NV21 frame at a time. A Cropper sets up the library's GPU
 * environment once, together with one source and one output memory, and reuses all three for each
 * frame. crop() copies the frame into the source, hands the library the rectangles, and returns a
 * pointer into the output memory. Library failures become a ToolError that names the result code
 * and the sizes.
 */
#include "Cropper.h"

#include <ImageRetriever.h>
#include <android/log.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ColorConvert.h"
#include "LibraryChatter.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Rounds up to a multiple of 32 by integer division: 1080 gives 1111 / 32 = 34 and so 1088, and
// 1088 stays 1088. The width must not be negative.
int widenTo32(int width) { return (width + 31) / 32 * 32; }

}  // namespace

// A non-empty VIZCROP_LOG_PRIORITY wins over the flag: the minimum priority is then left alone,
// though the chatter is still routed by verbose.
void setLibraryLogging(bool verbose) {
    routeLibraryChatter(verbose);
    const char* chosen = std::getenv("VIZCROP_LOG_PRIORITY");
    if (chosen && *chosen) return;
    __android_log_set_minimum_priority(verbose ? ANDROID_LOG_DEBUG : ANDROID_LOG_WARN);
}

// Gives the text that crop() puts in its error. A code without a case still yields its number.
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
            return "VIZCROP_ERROR_BAD_SIZE (5): the input or output size is larger than the "
                   "GPU can handle";
        default:
            return "unknown result code " + std::to_string(code);
    }
}

// The input frame as doFaceCrop takes it.
class Cropper::Source {
public:
    // Fills exactly one of the two members, and isBuffer() tells the forms apart by whether
    // m_buffer is set.
    Source(Size size, SourceForm form) : m_size(size) {
        if (form == SourceForm::kBytes) {
            m_bytes.resize(nv21Bytes(size));
            return;
        }
        m_buffer = new android::GraphicBuffer(
            static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height),
            HAL_PIXEL_FORMAT_YCrCb_420_SP, GRALLOC_USAGE_HW_TEXTURE | GRALLOC_USAGE_SW_WRITE_OFTEN);
        // The object exists even when its memory could not be allocated, so the pointer says
        // nothing; initCheck does.
        if (m_buffer->initCheck() != android::OK) {
            throw ToolError(kExitCropFailed, "cannot allocate a " + toString(size) +
                                                 " graphic buffer for the source");
        }
    }

    bool isBuffer() const { return m_buffer != nullptr; }
    unsigned char* bytes() { return m_bytes.data(); }
    // Points at the member itself, so it is good only while this Source lives, and it holds a null
    // buffer in the bytes form.
    android::sp<android::GraphicBuffer>* buffer() { return &m_buffer; }

    // Copies a packed frame in, row by row at the buffer's stride.
    void fill(const uint8_t* frame) {
        if (!isBuffer()) {
            std::memcpy(m_bytes.data(), frame, m_bytes.size());
            return;
        }
        void* address = nullptr;
        if (m_buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &address) != android::OK || !address) {
            throw ToolError(kExitCropFailed, "cannot lock the source graphic buffer");
        }
        // The stride counts pixels, which are single bytes in the luma plane, and may exceed the
        // width. One copy of the whole frame would then slant the picture.
        const size_t stride = m_buffer->getStride();
        const size_t width = static_cast<size_t>(m_size.width);
        // Chroma rows are as wide as luma rows, so one loop does both: 640x480 has 480 + 240 = 720
        // rows. With a stride of 704, the first chroma row goes from byte 307200 of the frame to
        // byte 337920 of the buffer.
        const int rows = m_size.height + m_size.height / 2;
        for (int row = 0; row < rows; ++row) {
            std::memcpy(static_cast<uint8_t*>(address) + row * stride, frame + row * width, width);
        }
        m_buffer->unlock();
    }

private:
    Size m_size;
    std::vector<uint8_t> m_bytes;
    android::sp<android::GraphicBuffer> m_buffer;
};

// Memory for one output frame: plain memory, or a memfd mapping whose file
// descriptor lets the library write into it directly.
class Cropper::Output {
public:
    // Plain memory leaves m_fd at -1, which is what the library is then given as the descriptor.
    Output(size_t size, bool direct) : m_size(size) {
        if (!direct) {
            m_heap.reset(new uint8_t[size]);
            m_data = m_heap.get();
            return;
        }
        m_fd = memfd_create("vizcrop-output", MFD_CLOEXEC);
        // A new memfd is empty; without ftruncate, touching the mapping would raise SIGBUS.
        if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
            throw ToolError(
                kExitCropFailed,
                std::string("cannot make output memory for --direct: ") + std::strerror(errno));
        }
        // MAP_SHARED makes what is written through the descriptor visible in m_data; a private
        // mapping would not guarantee that.
        void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (mapping == MAP_FAILED) {
            throw ToolError(
                kExitCropFailed,
                std::string("cannot map output memory for --direct: ") + std::strerror(errno));
        }
        m_data = static_cast<uint8_t*>(mapping);
    }
    ~Output() {
        // The descriptor tells the two kinds apart: heap memory belongs to m_heap and must not
        // reach munmap.
        if (m_fd >= 0) {
            if (m_data) munmap(m_data, m_size);
            close(m_fd);
        }
    }

    uint8_t* data() { return m_data; }
    int fd() const { return m_fd; }

private:
    size_t m_size;
    int m_fd = -1;
    std::unique_ptr<uint8_t[]> m_heap;
    uint8_t* m_data = nullptr;
};

// The steps depend on each other: the GL query needs the context that createGPUEnvironment sets
// up. The guard stands outside the try, so it also covers the release in the handler.
Cropper::Cropper(const CropSettings& settings) : m_settings(settings) {
    LibraryChatterGuard quiet;
    try {
        m_retriever = std::make_unique<ImageRetriever>();
        if (!m_retriever->createGPUEnvironment(false)) {
            throw ToolError(kExitCropFailed,
                            "cannot set up the GPU (EGL with OpenGL ES 2); is Mesa installed "
                            "(libegl-mesa0, libgl1-mesa-dri)?");
        }
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
        // The viewport takes the rounded width, 1088 for an output of 1080, while crop() passes
        // the library the output size as it is.
        m_retriever->setViewport(widenTo32(settings.output.width), settings.output.height);
        m_retriever->setBackgroundColor(static_cast<int>(settings.background));
        m_source = std::make_unique<Source>(settings.input, settings.source);
        m_output = std::make_unique<Output>(nv21Bytes(settings.output), settings.direct);
    } catch (...) {
        // A constructor that throws does not get its destructor run, so the release order has to
        // be kept here by hand.
        release();
        throw;
    }
}

Cropper::~Cropper() {
    LibraryChatterGuard quiet;
    release();
}

// Works on a half-built Cropper too, since resetting an empty pointer does nothing.
void Cropper::release() {
    // The source buffer and the output memory go before the retriever that
    // may still refer to them.
    m_source.reset();
    m_output.reset();
    m_retriever.reset();
}

// The returned pointer leads into m_output: it is good until the next crop() overwrites it or the
// Cropper goes, and the caller copies what it wants to keep. An empty list is not caught here;
// CropWorker handles that case before calling.
const uint8_t* Cropper::crop(const uint8_t* frame, const std::vector<RectPair>& rects) {
    m_source->fill(frame);
    // The library takes two parallel arrays, so entry i of one must belong to entry i of the
    // other; filling both in one loop keeps them paired.
    std::vector<ROIDATA> sources, destinations;
    for (const RectPair& pair : rects) {
        sources.push_back(pair.source);
        destinations.push_back(pair.destination);
    }
    const RESOLUTIONDATA inputSize{m_settings.input.width, m_settings.input.height};
    const RESOLUTIONDATA outputSize{m_settings.output.width, m_settings.output.height};
    const int count = static_cast<int>(rects.size());
    LibraryChatterGuard quiet;
    // The calls differ only in the source argument, which selects the overload for raw bytes or
    // for a graphic buffer.
    const int result =
        m_source->isBuffer()
            ? m_retriever->doFaceCrop(inputSize, m_source->buffer(), outputSize, m_output->data(),
                                      m_output->fd(), count, sources.data(), destinations.data())
            : m_retriever->doFaceCrop(inputSize, m_source->bytes(), outputSize, m_output->data(),
                                      m_output->fd(), count, sources.data(), destinations.data());
    if (result != VIZCROP_OK) {
        // Opens a parenthesis that the throw below closes, so anything added in between lands
        // inside it.
        std::string detail =
            " (input " + toString(m_settings.input) + ", output " + toString(m_settings.output);
        // The rounding is spelled out because a width just under a limit can still fail: 4090
        // counts as 4096.
        if (result == VIZCROP_ERROR_BAD_SIZE) {
            detail += "; this GPU takes up to " + std::to_string(m_maxTextureSize) +
                      " pixels a side, the width counted rounded up to a multiple of 32";
        }
        throw ToolError(kExitCropFailed,
                        "doFaceCrop failed with " + describeResult(result) + detail + ")");
    }
    return m_output->data();
}

}  // namespace vizcrop_tool
