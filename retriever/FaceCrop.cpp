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
#include "TurnedPass.h"
#include "vizcrop_mesh/PictureEdge.h"
#include "vizcrop_mesh/SampleBounds.h"
#include "vizcrop_mesh/TapGrid.h"

namespace {

// Frees the meshes of one call however the call ends. Room for `capacity`
// meshes; with `described`, a MeshDraw for each says how the pass draws it.
// Without memory for them, ok() is false.
template <typename MeshDraw>
class MeshList {
public:
    MeshList(int capacity, bool described)
        : m_meshes(new (std::nothrow) MESHDATA*[capacity]()),
          m_draws(described ? new (std::nothrow) MeshDraw[capacity]() : nullptr),
          m_described(described) {}
    ~MeshList() {
        delete[] m_draws;
        if (!m_meshes) return;
        for (int i = 0; i < m_count; ++i) {
            delete m_meshes[i];
            m_meshes[i] = nullptr;
        }
        delete[] m_meshes;
    }
    MeshList(const MeshList&) = delete;
    MeshList& operator=(const MeshList&) = delete;

    bool ok() const { return m_meshes != nullptr && (m_draws != nullptr || !m_described); }
    MESHDATA** data() { return m_meshes; }
    int count() const { return m_count; }
    // Where the next meshes go; added() counts them in (never past the
    // capacity the caller asked for), each drawn as `draw` says.
    MESHDATA** end() { return m_meshes + m_count; }
    void added(int meshes, const MeshDraw& draw) {
        for (int i = 0; m_draws && i < meshes; ++i) m_draws[m_count + i] = draw;
        m_count += meshes;
    }
    // Null unless described.
    const MeshDraw* draws() const { return m_draws; }

private:
    int m_count = 0;
    MESHDATA** m_meshes;
    MeshDraw* m_draws;
    bool m_described;
};

constexpr vizcrop::TapGrid kOneTap{false, 1, 1, {0.0f, 0.0f}, {0.0f, 0.0f}};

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
        if (m_bEGLReady) vizcrop::logContextOwner(request.step, vizcrop::contextOwner(m_hContext));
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
    if ((request.anyTurned() || m_bReductionFilter) && !createTurnedProgram()) {
        return VIZCROP_ERROR_CONTEXT;
    }
    m_pFailedStep = nullptr;
    glUseProgram(m_hProgram);
    return VIZCROP_OK;
}

int ImageRetriever::finishCrop(const CropRequest& request, RESOLUTIONDATA meshSrc,
                               RESOLUTIONDATA picture, RESOLUTIONDATA localDst) {
    createFBOBuffer(localDst.width, localDst.height);
    {
        // Meshes the memory runs out for would be missing faces in an image
        // reported as done: then nothing is drawn and the crop gives 4. An
        // upright face quad over a buffer larger than its picture may become
        // up to four (see vizcrop_mesh/PictureEdge.h); a turned one, or a
        // filtered reduction, stays one, the turned program keeping its
        // samples within the picture.
        const int count = request.count;
        const bool anyTurned = request.anyTurned();
        const bool described = anyTurned || m_bReductionFilter;
        const vizcrop::PictureLimit limit = vizcrop::pictureLimit(meshSrc, picture);
        const bool padded = meshSrc.width != picture.width || meshSrc.height != picture.height;
        const int64_t capacity =
            padded ? static_cast<int64_t>(count) * vizcrop::kMaxQuadsPerMesh : count;
        MeshList<MeshDraw> meshes(capacity <= INT32_MAX ? static_cast<int>(capacity) : 0, described);
        MeshCreator creator;
        const int viewportWidth = m_bViewportSet ? m_nViewportWidth : m_nPassWidth;
        const int viewportHeight = m_bViewportSet ? m_nViewportHeight : m_nPassHeight;
        // Whether the face program may stand in for the turned one (asked
        // of the program once, when a turned rectangle first could use it).
        int ownTexts = -1;
        bool complete = capacity <= INT32_MAX && meshes.ok();
        for (int i = 0; complete && i < count; ++i) {
            const bool turned = request.turned(i);
            MESHDATA* mesh =
                turned ? creator.createTurnedRectangleMesh(meshSrc, request.srcROIs[i],
                                                           request.srcAngles[i], localDst,
                                                           request.dstROIs[i])
                       : creator.createRectangleMesh(meshSrc, request.srcROIs[i], localDst,
                                                     request.dstROIs[i]);
            if (!mesh) {
                complete = false;
                continue;
            }
            const vizcrop::TapGrid taps =
                m_bReductionFilter
                    ? vizcrop::tapGrid(*mesh, meshSrc, viewportWidth, viewportHeight)
                    : kOneTap;
            if (turned || taps.reduced) {
                // Every turned rectangle is drawn as the turned program
                // draws it. The face program gives the same bytes, more
                // cheaply, for one that keeps within the image and is not
                // filtered, when it was built from the engine's own texts;
                // a caller's texts draw no turned rectangle.
                bool turnedProgram = true;
                if (turned && !taps.reduced &&
                    vizcrop::samplesWithinImage(*mesh, request.srcRes, meshSrc)) {
                    if (ownTexts < 0) ownTexts = vizcrop::builtFromEngineTexts(m_hProgram) ? 1 : 0;
                    turnedProgram = ownTexts == 0;
                }
                *meshes.end() = mesh;
                meshes.added(1, MeshDraw{turnedProgram, turned, taps});
            } else if (!padded) {
                *meshes.end() = mesh;
                meshes.added(1, MeshDraw{false, false, kOneTap});
            } else {
                const int made = vizcrop::holdWithinPicture(mesh, limit, meshes.end());
                meshes.added(made, MeshDraw{false, false, kOneTap});
                complete = made > 0;
            }
        }
        if (complete) {
            if (described) prepareTurnedPass(request.srcRes, meshSrc);
            renderPass(meshes.count(), meshes.data(), meshes.draws());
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
    // The widened copy's filled columns repeat each row's end: to the
    // meshes it is the picture.
    return finishCrop(request, localSrc, localSrc, localDst);
}

int ImageRetriever::cropBuffer(const CropRequest& request,
                               const android::sp<android::GraphicBuffer>* src) {
    // A buffer whose allocation failed has no handle: it holds no image,
    // like a missing one.
    const bool haveSource = src && *src != nullptr && (*src)->handle;
    const int checked = beginCrop(request, haveSource ? src : nullptr);
    if (checked != VIZCROP_OK) return checked;

    // srcRes names the picture at the top left of the buffer, which may be
    // larger (a decoder's 1920 x 1088 for 1080p); the texture coordinates
    // are computed against the buffer's own size, so exactly the picture is
    // sampled. A smaller buffer would be sampled past its end.
    const RESOLUTIONDATA srcRes = request.srcRes;
    android::sp<android::GraphicBuffer> source = *src;
    const RESOLUTIONDATA bufferRes{static_cast<int32_t>(source->getWidth()),
                                   static_cast<int32_t>(source->getHeight())};
    if (source->getWidth() < static_cast<uint32_t>(srcRes.width) ||
        source->getHeight() < static_cast<uint32_t>(srcRes.height)) {
        IR_LOGE("[%s] the source buffer is %u x %u, smaller than srcRes %d x %d", request.step,
                source->getWidth(), source->getHeight(), srcRes.width, srcRes.height);
        return VIZCROP_ERROR_BAD_SIZE;
    }
    if (!resolutionValid(bufferRes)) {
        IR_LOGE("[%s] the source buffer is %u x %u: larger than the GPU takes (%d a side)",
                request.step, source->getWidth(), source->getHeight(), m_nMaxTextureSize);
        return VIZCROP_ERROR_BAD_SIZE;
    }

    RESOLUTIONDATA localDst = request.dstRes;
    _checkFBO(&localDst);
    createFaceBuffer(source);
    return finishCrop(request, bufferRes, srcRes, localDst);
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
