// doFaceCrop and doTurnedFaceCrop: argument checks, then upload, meshes,
// render pass and readback, one path for both (the turned pass beside it).
#include <cstdint>
#include <memory>
#include <new>

#include "ContextRelease.h"
#include "CropRequest.h"
#include "EngineShared.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"

namespace {

// Frees the meshes of one call however the call ends. The array's length is
// the caller's count; with `flagged`, a flag a mesh says whether it is drawn
// by the turned pass. Without memory for them, ok() is false.
class MeshList {
public:
    MeshList(int count, bool flagged)
        : m_count(count),
          m_meshes(new (std::nothrow) MESHDATA*[count]()),
          m_turned(flagged ? new (std::nothrow) bool[count]() : nullptr),
          m_flagged(flagged) {}
    ~MeshList() {
        delete[] m_turned;
        if (!m_meshes) return;
        for (int i = 0; i < m_count; ++i) {
            delete m_meshes[i];
            m_meshes[i] = nullptr;
        }
        delete[] m_meshes;
    }
    MeshList(const MeshList&) = delete;
    MeshList& operator=(const MeshList&) = delete;

    bool ok() const { return m_meshes != nullptr && (m_turned != nullptr || !m_flagged); }
    MESHDATA** data() { return m_meshes; }
    // Null unless flagged.
    bool* turned() { return m_turned; }

private:
    int m_count;
    MESHDATA** m_meshes;
    bool* m_turned;
    bool m_flagged;
};

}  // namespace

void ImageRetriever::markOutputFailed(const char* step) {
    if (!m_pFailedStep) m_pFailedStep = step;
}

// A size the pipeline can hold: at least 1 x 1, within the GPU's texture
// limit once widened, and with every byte count (RGBA of the widened width is
// the largest) countable in 32 bits.
bool ImageRetriever::resolutionValid(RESOLUTIONDATA res) const {
    if (res.width < 1 || res.height < 1) return false;
    const int64_t width = vizcrop::widenTo32(res.width);
    if (width > m_nMaxTextureSize || res.height > m_nMaxTextureSize) return false;
    return width * res.height * 4 <= INT32_MAX;
}

int ImageRetriever::beginCrop(const CropRequest& request, const void* src) {
    if (!src || !request.dst) return VIZCROP_ERROR_NULL_IMAGE;
    if (request.count < 1 || !request.srcROIs || !request.dstROIs) return VIZCROP_ERROR_NO_RECTS;
    if (inForkedChild()) {
        // The driver's threads stayed with the parent: any GPU work here
        // would wait for them for ever.
        IR_LOGE("[%s] the EGL context belongs to process %d, not to this forked child",
                request.step, static_cast<int>(m_nOwnerPid));
        return VIZCROP_ERROR_CONTEXT;
    }
    if (!m_bEGLReady || !eglMakeCurrent(m_hDisplay, m_hSurface, m_hSurface, m_hContext)) {
        IR_LOGE("[%s] eglMakeCurrent fail", request.step);
        return VIZCROP_ERROR_CONTEXT;
    }
    vizcrop::armThreadRelease();
    // Without a linked program the pass would draw the background alone.
    if (m_hProgram == vizcrop::kNoName) {
        IR_LOGE("[%s] no shader program: createGPUEnvironment has not succeeded", request.step);
        return VIZCROP_ERROR_CONTEXT;
    }
    if (!resolutionValid(request.srcRes) || !resolutionValid(request.dstRes)) {
        IR_LOGE("[%s] invalid resolution: source %d x %d, destination %d x %d (1 to %d each)",
                request.step, request.srcRes.width, request.srcRes.height, request.dstRes.width,
                request.dstRes.height, m_nMaxTextureSize);
        return VIZCROP_ERROR_BAD_SIZE;
    }
    if (request.anyTurned() && !createTurnedProgram()) return VIZCROP_ERROR_CONTEXT;
    m_pFailedStep = nullptr;
    glUseProgram(m_hProgram);
    return VIZCROP_OK;
}

int ImageRetriever::finishCrop(const CropRequest& request, RESOLUTIONDATA meshSrc,
                               RESOLUTIONDATA localDst) {
    createFBOBuffer(localDst.width, localDst.height);
    {
        // Meshes the memory runs out for would be missing faces in an image
        // reported as done: then nothing is drawn and the crop gives 4.
        const int count = request.count;
        const bool anyTurned = request.anyTurned();
        MeshList meshes(count, anyTurned);
        MeshCreator creator;
        bool complete = meshes.ok();
        for (int i = 0; complete && i < count; ++i) {
            const bool turned = request.turned(i);
            meshes.data()[i] =
                turned ? creator.createTurnedRectangleMesh(meshSrc, request.srcROIs[i],
                                                           request.srcAngles[i], localDst,
                                                           request.dstROIs[i])
                       : creator.createRectangleMesh(meshSrc, request.srcROIs[i], localDst,
                                                     request.dstROIs[i]);
            if (anyTurned) meshes.turned()[i] = turned;
            complete = meshes.data()[i] != nullptr;
        }
        if (complete) {
            if (anyTurned) prepareTurnedPass(request.srcRes, meshSrc);
            renderPass(count, meshes.data(), meshes.turned());
        } else {
            IR_LOGE("[%s] no memory for the meshes of %d rectangles", request.step, count);
            markOutputFailed("createRectangleMesh");
        }
    }

    // A crop that has already failed reads nothing back: the caller's memory
    // is left as it was rather than filled with a wrong or an earlier image.
    if (!m_pFailedStep) {
        android::sp<android::GraphicBuffer> target = m_spFBOBuffer;
        RGBA2YUV(target, request.dstRes.width, request.dstRes.height, request.dst, request.dstFd);
    }

    return cropResult(request.step);
}

int ImageRetriever::cropResult(const char* step) const {
    if (m_pFailedStep) {
        IR_LOGE("[%s] the output could not be produced: %s failed", step, m_pFailedStep);
        return VIZCROP_ERROR_NO_OUTPUT;
    }
    IR_LOGD("[%s] success", step);
    return VIZCROP_OK;
}

int ImageRetriever::cropBytes(const CropRequest& request, const unsigned char* src) {
    const int checked = beginCrop(request, src);
    if (checked != VIZCROP_OK) return checked;

    // The source and the target are widened to multiples of 32; the meshes
    // are computed against the widened sizes so rectangles keep their pixels.
    // The source is only read, through steps that take it as they are
    // exported.
    unsigned char* bytes = const_cast<unsigned char*>(src);
    RESOLUTIONDATA localSrc = request.srcRes;
    RESOLUTIONDATA localDst = request.dstRes;
    std::unique_ptr<unsigned char[]> widened(_checkTexture(&localSrc, bytes));
    // No widened copy: nothing has been touched yet.
    if (m_pFailedStep) return cropResult(request.step);
    _checkFBO(&localDst);
    createFaceBuffer(localSrc.width, localSrc.height, widened ? widened.get() : bytes);
    widened.reset();
    return finishCrop(request, localSrc, localDst);
}

int ImageRetriever::cropBuffer(const CropRequest& request,
                               const android::sp<android::GraphicBuffer>* src) {
    const bool haveSource = src && *src != nullptr;
    const int checked = beginCrop(request, haveSource ? src : nullptr);
    if (checked != VIZCROP_OK) return checked;

    // The texture coordinates are computed against srcRes: a buffer of
    // another size would be sampled as if it were that size.
    const RESOLUTIONDATA srcRes = request.srcRes;
    android::sp<android::GraphicBuffer> source = *src;
    if (source->getWidth() != static_cast<uint32_t>(srcRes.width) ||
        source->getHeight() != static_cast<uint32_t>(srcRes.height)) {
        IR_LOGE("[%s] the source buffer is %u x %u but srcRes says %d x %d", request.step,
                source->getWidth(), source->getHeight(), srcRes.width, srcRes.height);
        return VIZCROP_ERROR_BAD_SIZE;
    }

    RESOLUTIONDATA localDst = request.dstRes;
    _checkFBO(&localDst);
    createFaceBuffer(source);
    return finishCrop(request, srcRes, localDst);
}

int ImageRetriever::doFaceCrop(RESOLUTIONDATA srcRes, unsigned char* src, RESOLUTIONDATA dstRes,
                               unsigned char* dst, int dstFd, int count, ROIDATA* srcROIs,
                               ROIDATA* dstROIs) {
    return cropBytes({"doFaceCrop", srcRes, dstRes, dst, dstFd, count, srcROIs, nullptr, dstROIs},
                     src);
}

int ImageRetriever::doFaceCrop(RESOLUTIONDATA srcRes, android::sp<android::GraphicBuffer>* src,
                               RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd, int count,
                               ROIDATA* srcROIs, ROIDATA* dstROIs) {
    return cropBuffer({"doFaceCrop", srcRes, dstRes, dst, dstFd, count, srcROIs, nullptr, dstROIs},
                      src);
}

int ImageRetriever::doTurnedFaceCrop(RESOLUTIONDATA srcRes, const unsigned char* src,
                                     RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd,
                                     int count, const ROIDATA* srcROIs, const float* srcAngles,
                                     const ROIDATA* dstROIs) {
    return cropBytes(
        {"doTurnedFaceCrop", srcRes, dstRes, dst, dstFd, count, srcROIs, srcAngles, dstROIs}, src);
}

int ImageRetriever::doTurnedFaceCrop(RESOLUTIONDATA srcRes,
                                     const android::sp<android::GraphicBuffer>* src,
                                     RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd,
                                     int count, const ROIDATA* srcROIs, const float* srcAngles,
                                     const ROIDATA* dstROIs) {
    return cropBuffer(
        {"doTurnedFaceCrop", srcRes, dstRes, dst, dstFd, count, srcROIs, srcAngles, dstROIs}, src);
}
