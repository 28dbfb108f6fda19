// doFaceCrop: argument checks, then upload, meshes, render pass and readback.
#include <cstdint>
#include <memory>
#include <new>

#include "ContextRelease.h"
#include "EngineShared.h"
#include "ImageRetriever.h"
#include "PictureEdge.h"
#include "PlatformBridge.h"

namespace {

// Frees the meshes of one call however the call ends. Room for `capacity`
// meshes; without memory for it, ok() is false.
class MeshList {
public:
    explicit MeshList(int capacity)
        : m_meshes(new (std::nothrow) MESHDATA*[capacity]()) {}
    ~MeshList() {
        if (!m_meshes) return;
        for (int i = 0; i < m_count; ++i) {
            delete m_meshes[i];
            m_meshes[i] = nullptr;
        }
        delete[] m_meshes;
    }
    MeshList(const MeshList&) = delete;
    MeshList& operator=(const MeshList&) = delete;

    bool ok() const { return m_meshes != nullptr; }
    MESHDATA** data() { return m_meshes; }
    int count() const { return m_count; }
    // Where the next meshes go; added() counts them in (never past the
    // capacity the caller asked for).
    MESHDATA** end() { return m_meshes + m_count; }
    void added(int meshes) { m_count += meshes; }

private:
    int m_count = 0;
    MESHDATA** m_meshes;
};

}  // namespace

// A size the pipeline can hold: at least 1 x 1, within the GPU's texture
// limit once widened, and with every byte count (RGBA of the widened width is
// the largest) countable in 32 bits.
bool ImageRetriever::resolutionValid(RESOLUTIONDATA res) const {
    if (res.width < 1 || res.height < 1) return false;
    const int64_t width = vizcrop::widenTo32(res.width);
    if (width > m_nMaxTextureSize || res.height > m_nMaxTextureSize) return false;
    return width * res.height * 4 <= INT32_MAX;
}

int ImageRetriever::beginCrop(const void* src, unsigned char* dst, int count, ROIDATA* srcROIs,
                              ROIDATA* dstROIs, RESOLUTIONDATA srcRes, RESOLUTIONDATA dstRes) {
    if (!src || !dst) return VIZCROP_ERROR_NULL_IMAGE;
    if (count < 1 || !srcROIs || !dstROIs) return VIZCROP_ERROR_NO_RECTS;
    if (inForkedChild()) {
        // The driver's threads stayed with the parent: any GPU work here
        // would wait for them for ever.
        IR_LOGE("[%s] the EGL context belongs to process %d, not to this forked child",
                "doFaceCrop", static_cast<int>(m_nOwnerPid));
        return VIZCROP_ERROR_CONTEXT;
    }
    if (!m_bEGLReady || !eglMakeCurrent(m_hDisplay, m_hSurface, m_hSurface, m_hContext)) {
        IR_LOGE("[%s] eglMakeCurrent fail", "doFaceCrop");
        return VIZCROP_ERROR_CONTEXT;
    }
    vizcrop::armThreadRelease();
    // Without a linked program the pass would draw the background alone.
    if (m_hProgram == vizcrop::kNoName) {
        IR_LOGE("[%s] no shader program: createGPUEnvironment has not succeeded", "doFaceCrop");
        return VIZCROP_ERROR_CONTEXT;
    }
    if (!resolutionValid(srcRes) || !resolutionValid(dstRes)) {
        IR_LOGE("[%s] invalid resolution: source %d x %d, destination %d x %d (1 to %d each)",
                "doFaceCrop", srcRes.width, srcRes.height, dstRes.width, dstRes.height,
                m_nMaxTextureSize);
        return VIZCROP_ERROR_BAD_SIZE;
    }
    m_pFailedStep = nullptr;
    glUseProgram(m_hProgram);
    return VIZCROP_OK;
}

int ImageRetriever::finishCrop(RESOLUTIONDATA meshSrc, RESOLUTIONDATA picture,
                               RESOLUTIONDATA localDst, RESOLUTIONDATA dstRes, unsigned char* dst,
                               int dstFd, int count, ROIDATA* srcROIs, ROIDATA* dstROIs) {
    createFBOBuffer(localDst.width, localDst.height);
    {
        // Meshes the memory runs out for would be missing faces in an image
        // reported as done: then nothing is drawn and the crop gives 4. A
        // face quad over a buffer larger than its picture may become up to
        // four (see PictureEdge.h).
        const vizcrop::PictureLimit limit = vizcrop::pictureLimit(meshSrc, picture);
        const bool padded = meshSrc.width != picture.width || meshSrc.height != picture.height;
        const int64_t capacity =
            padded ? static_cast<int64_t>(count) * vizcrop::kMaxQuadsPerMesh : count;
        MeshList meshes(capacity <= INT32_MAX ? static_cast<int>(capacity) : 0);
        MeshCreator creator;
        bool complete = capacity <= INT32_MAX && meshes.ok();
        for (int i = 0; complete && i < count; ++i) {
            MESHDATA* mesh = creator.createRectangleMesh(meshSrc, srcROIs[i], localDst, dstROIs[i]);
            if (!mesh) {
                complete = false;
            } else if (!padded) {
                *meshes.end() = mesh;
                meshes.added(1);
            } else {
                const int made = vizcrop::holdWithinPicture(mesh, limit, meshes.end());
                meshes.added(made);
                complete = made > 0;
            }
        }
        if (complete) {
            render(meshes.count(), meshes.data());
        } else {
            IR_LOGE("[%s] no memory for the meshes of %d rectangles", "doFaceCrop", count);
            markOutputFailed("createRectangleMesh");
        }
    }

    // A crop that has already failed reads nothing back: the caller's memory
    // is left as it was rather than filled with a wrong or an earlier image.
    if (!m_pFailedStep) {
        android::sp<android::GraphicBuffer> target = m_spFBOBuffer;
        RGBA2YUV(target, dstRes.width, dstRes.height, dst, dstFd);
    }

    return cropResult();
}

int ImageRetriever::doFaceCrop(RESOLUTIONDATA srcRes, unsigned char* src, RESOLUTIONDATA dstRes,
                               unsigned char* dst, int dstFd, int count, ROIDATA* srcROIs,
                               ROIDATA* dstROIs) {
    const int checked = beginCrop(src, dst, count, srcROIs, dstROIs, srcRes, dstRes);
    if (checked != VIZCROP_OK) return checked;

    // The source and the target are widened to multiples of 32; the meshes
    // are computed against the widened sizes so rectangles keep their pixels.
    RESOLUTIONDATA localSrc = srcRes;
    RESOLUTIONDATA localDst = dstRes;
    std::unique_ptr<unsigned char[]> widened(_checkTexture(&localSrc, src));
    // No widened copy: nothing has been touched yet.
    if (m_pFailedStep) return cropResult();
    _checkFBO(&localDst);
    createFaceBuffer(localSrc.width, localSrc.height, widened ? widened.get() : src);
    widened.reset();
    return finishCrop(localSrc, localSrc, localDst, dstRes, dst, dstFd, count, srcROIs, dstROIs);
}

int ImageRetriever::doFaceCrop(RESOLUTIONDATA srcRes, android::sp<android::GraphicBuffer>* src,
                               RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd, int count,
                               ROIDATA* srcROIs, ROIDATA* dstROIs) {
    // A buffer whose allocation failed has no handle: it holds no image,
    // like a missing one.
    const bool haveSource = src && *src != nullptr && (*src)->handle;
    const int checked =
        beginCrop(haveSource ? src : nullptr, dst, count, srcROIs, dstROIs, srcRes, dstRes);
    if (checked != VIZCROP_OK) return checked;

    // srcRes names the picture at the top left of the buffer, which may be
    // larger (a decoder's 1920 x 1088 for 1080p); the texture coordinates
    // are computed against the buffer's own size, so exactly the picture is
    // sampled. A smaller buffer would be sampled past its end.
    android::sp<android::GraphicBuffer> source = *src;
    const RESOLUTIONDATA bufferRes{static_cast<int32_t>(source->getWidth()),
                                   static_cast<int32_t>(source->getHeight())};
    if (source->getWidth() < static_cast<uint32_t>(srcRes.width) ||
        source->getHeight() < static_cast<uint32_t>(srcRes.height)) {
        IR_LOGE("[%s] the source buffer is %u x %u, smaller than srcRes %d x %d", "doFaceCrop",
                source->getWidth(), source->getHeight(), srcRes.width, srcRes.height);
        return VIZCROP_ERROR_BAD_SIZE;
    }
    if (!resolutionValid(bufferRes)) {
        IR_LOGE("[%s] the source buffer is %u x %u: larger than the GPU takes (%d a side)",
                "doFaceCrop", source->getWidth(), source->getHeight(), m_nMaxTextureSize);
        return VIZCROP_ERROR_BAD_SIZE;
    }

    RESOLUTIONDATA localDst = dstRes;
    _checkFBO(&localDst);
    createFaceBuffer(source);
    return finishCrop(bufferRes, srcRes, localDst, dstRes, dst, dstFd, count, srcROIs, dstROIs);
}
