// ImageRetriever's lifetime and settings. The GPU environment, the source
// upload, the render pass, the readback and the crop itself live in the
// files beside this one.
#include "ImageRetriever.h"

#include <unistd.h>

#include "ContextRelease.h"
#include "DisplayCount.h"
#include "EngineShared.h"
#include "PlatformBridge.h"

using vizcrop::kNoName;

ImageRetriever::ImageRetriever()
    : m_fYUVScale(1.5f),
      m_nViewportWidth(0),
      m_nViewportHeight(0),
      m_fBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f},
      m_hDisplay(EGL_NO_DISPLAY),
      m_hConfig(nullptr),
      m_hSurface(EGL_NO_SURFACE),
      m_hContext(EGL_NO_CONTEXT),
      m_bEGLReady(false),
      m_hProgram(kNoName),
      m_nVertexAttrib(0),
      m_nTexcoordAttrib(1),
      m_nTextureUniform(-1),
      m_pOriAddr(nullptr),
      m_hOriImage(EGL_NO_IMAGE_KHR),
      m_hOriTexture(kNoName),
      m_pFBOAddr(nullptr),
      m_hFBOImage(EGL_NO_IMAGE_KHR),
      m_hFBOTexture(kNoName),
      m_hFBO(kNoName),
      m_pYUVAddr(nullptr),
      m_hCallerImage(EGL_NO_IMAGE_KHR),
      m_hFaceTexture(kNoName),
      m_bDisplayCounted(false),
      m_bViewportSet(false),
      m_nPassWidth(0),
      m_nPassHeight(0),
      m_nMaxTextureSize(0),
      m_pFailedStep(nullptr),
      m_nOwnerPid(0),
      m_hTurnedProgram(kNoName),
      m_nTurnedTextureUniform(-1),
      m_nTurnedEndUniform(-1),
      m_nTurnedHalfTexelUniform(-1),
      m_nTurnedBackgroundUniform(-1) {}

bool ImageRetriever::inForkedChild() const {
    return m_nOwnerPid != 0 && m_nOwnerPid != getpid();
}

ImageRetriever::~ImageRetriever() {
    if (inForkedChild()) {
        // Every EGL and GL object named here is the parent's, and the
        // driver's threads that would serve a call stayed with the parent:
        // the names are forgotten, only the child's buffer references go.
        IR_LOGI("[%s] in a forked child: the parent's EGL objects are left alone", __func__);
        m_hOriImage = m_hFBOImage = m_hCallerImage = EGL_NO_IMAGE_KHR;
        releaseContextNames(false);
        android::sp<android::GraphicBuffer>* buffers[] = {&m_spOriBuffer, &m_spFBOBuffer,
                                                          &m_spYUVBuffer};
        for (android::sp<android::GraphicBuffer>* buffer : buffers) buffer->clear();
        m_pOriAddr = m_pFBOAddr = m_pYUVAddr = nullptr;
        m_bDisplayCounted = false;
        IR_LOGI("[%s] success.", __func__);
        return;
    }

    bool current = false;
    if (m_bEGLReady) {
        current = eglMakeCurrent(m_hDisplay, m_hSurface, m_hSurface, m_hContext) == EGL_TRUE;
    }
    // Who holds the context, for the log below, while it is still known.
    const vizcrop::ContextOwner owner =
        current ? vizcrop::ContextOwner{} : vizcrop::contextOwner(m_hContext);
    // The context is going either way: no thread's exit may release it now.
    if (m_hContext != EGL_NO_CONTEXT) vizcrop::forgetContext(m_hContext);

    // GL names are deleted only with this object's context current (see
    // releaseBuffer); images and buffers go either way.
    releaseBuffer(m_spOriBuffer, &m_pOriAddr, &m_hOriImage, &m_hOriTexture, current);
    releaseBuffer(m_spFBOBuffer, &m_pFBOAddr, &m_hFBOImage, &m_hFBOTexture, current);
    android::sp<android::GraphicBuffer> callerBuffer;  // the caller's, never held
    releaseBuffer(callerBuffer, nullptr, &m_hCallerImage, &m_hFaceTexture, current);
    releaseBuffer(m_spYUVBuffer, &m_pYUVAddr, nullptr, nullptr, current);
    releaseContextNames(current);

    if (current) {
        eglDestroySurface(m_hDisplay, m_hSurface);
        eglDestroyContext(m_hDisplay, m_hContext);
        // The thread lets go of the context before the display is
        // terminated: a display terminated while a context is still current
        // is torn down only by eglReleaseThread, which would then happen
        // outside the display's lock, under another object's initialisation
        // of the same display on another thread.
        eglReleaseThread();
        // The display is shared by every object of the process: only the
        // last one to let go of it terminates it.
        if (m_bDisplayCounted) vizcrop::releaseDisplay(m_hDisplay, true);
        m_bDisplayCounted = false;
    } else {
        // The EGL objects are left alone; only this object's claim on the
        // display goes, so the last other user can still terminate it.
        if (m_bDisplayCounted) vizcrop::releaseDisplay(m_hDisplay, false);
        m_bDisplayCounted = false;
        IR_LOGE("[%s] eglMakeCurrent fail", __func__);
        vizcrop::logContextOwner(__func__, owner);
    }
    IR_LOGI("[%s] success.", __func__);
}

void ImageRetriever::setViewport(int width, int height) {
    m_nViewportWidth = width;
    m_nViewportHeight = height;
    m_bViewportSet = true;
    IR_LOGD("[%s] success", __func__);
}

void ImageRetriever::releaseContextNames(bool contextCurrent) {
    for (GLuint* texture : {&m_hOriTexture, &m_hFBOTexture, &m_hFaceTexture}) {
        vizcrop::deleteTexture(texture, contextCurrent);
    }
    if (contextCurrent && m_hFBO != kNoName && glIsFramebuffer(m_hFBO)) {
        glDeleteFramebuffers(1, &m_hFBO);
    }
    m_hFBO = kNoName;
    for (GLuint* program : {&m_hProgram, &m_hTurnedProgram}) {
        if (contextCurrent && *program != kNoName && glIsProgram(*program)) {
            glDeleteProgram(*program);
        }
        *program = kNoName;
    }
}

void ImageRetriever::getViewport(int* width, int* height) {
    *width = m_nViewportWidth;
    *height = m_nViewportHeight;
    IR_LOGD("[%s] success %d, %d", __func__, *width, *height);
}

void ImageRetriever::setBackgroundColor(int color) {
    const auto bits = static_cast<uint32_t>(color);
    m_fBackgroundColor[0] = static_cast<float>((bits >> 16) & 0xFF) / 255.0f;
    m_fBackgroundColor[1] = static_cast<float>((bits >> 8) & 0xFF) / 255.0f;
    m_fBackgroundColor[2] = static_cast<float>(bits & 0xFF) / 255.0f;
    m_fBackgroundColor[3] = static_cast<float>(bits >> 24) / 255.0f;
}

// A crop's outcome: the first step whose failure leaves no valid output is
// the one named to the caller's log.
void ImageRetriever::markOutputFailed(const char* step) {
    if (!m_pFailedStep) m_pFailedStep = step;
}

int ImageRetriever::cropResult(const char* step) const {
    if (m_pFailedStep) {
        IR_LOGE("[%s] the output could not be produced: %s failed", step, m_pFailedStep);
        return VIZCROP_ERROR_NO_OUTPUT;
    }
    IR_LOGD("[%s] success", step);
    return VIZCROP_OK;
}

void ImageRetriever::Profile(timeval* /*time*/, bool /*start*/, char* /*label*/) {}
