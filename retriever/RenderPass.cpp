// The RGBA render target (a graphic buffer the colour converter can read) and
// the pass that draws every face quad into it.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <climits>

#include "BufferShape.h"
#include "EngineShared.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"
#include "TurnedPass.h"

using vizcrop::kNoName;

void ImageRetriever::_checkFBO(RESOLUTIONDATA* res) {
    // Within 31 of INT_MAX no multiple of 32 above the width is an int; such
    // a width (refused by doFaceCrop anyway) is left as it is.
    if ((res->width & 0x1F) && res->width <= INT_MAX - 31) {
        res->width = static_cast<int>(vizcrop::widenTo32(res->width));
        IR_LOGD("[%s] Reset new width of FBO = %d", __func__, res->width);
    } else {
        IR_LOGD("[%s] FBO is available", __func__);
    }
}

void ImageRetriever::releaseRenderTarget() {
    // The texture goes too: it would keep the old image's storage alive and
    // let a failed new image go unnoticed.
    releaseBuffer(m_spFBOBuffer, &m_pFBOAddr, &m_hFBOImage, &m_hFBOTexture, true);
}

void ImageRetriever::createFBOBuffer(int width, int height) {
    IR_LOGD("[%s] W & H = %d, %d\n", __func__, width, height);
    m_nPassWidth = width;
    m_nPassHeight = height;

    // A smaller output draws into the corner of the target it has; a larger
    // one needs a larger target.
    if (m_spFBOBuffer != nullptr && (m_spFBOBuffer->getWidth() < static_cast<uint32_t>(width) ||
                                     m_spFBOBuffer->getHeight() < static_cast<uint32_t>(height))) {
        releaseRenderTarget();
    }
    // A target whose allocation failed is dropped by ensureBuffer, so the
    // next crop allocates again; this one goes on into an incomplete
    // framebuffer, which the check below reports.
    const BufferShape shape{__func__, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          HAL_PIXEL_FORMAT_RGBA_8888, ANDROID_LOG_INFO, "[%s]",
                          ANDROID_LOG_INFO, "[%s] m_hFBOTexture = %d\n"};
    if (ensureBuffer(shape, m_spFBOBuffer, &m_pFBOAddr, &m_hFBOImage, &m_hFBOTexture)) {
        glBindTexture(GL_TEXTURE_2D, m_hFBOTexture);
        if (m_hFBOImage != EGL_NO_IMAGE_KHR) {
            vizcrop::platform::attachImage(GL_TEXTURE_2D, m_hFBOImage);
        }
    }

    if (m_hFBO == kNoName) {
        glGenFramebuffers(1, &m_hFBO);
        IR_LOGD("[%s] eglGenFramebuffers() success. %d\n", __func__, m_hFBO);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_hFBO);
    // With no target (m_hFBOTexture is no name) this detaches whatever was
    // attached, and the framebuffer is reported incomplete.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           m_hFBOTexture == kNoName ? 0 : m_hFBOTexture, 0);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        IR_LOGE("[%s] SetColorAttachment() ERROR, FBO not complete, status %u\n", __func__, status);
        markOutputFailed(__func__);
    }
}

void ImageRetriever::render(int count, MESHDATA** ppMesh) {
    renderPass(count, ppMesh, nullptr);
}

void ImageRetriever::renderPass(int count, MESHDATA** ppMesh, const MeshDraw* draws) {
    // Until the caller sets a viewport, the pass covers the target it
    // renders into, so rectangles land at their pixel positions; a viewport
    // of 0 x 0 would draw nothing and pass the background off as a result.
    if (m_bViewportSet) {
        glViewport(0, 0, m_nViewportWidth, m_nViewportHeight);
    } else {
        glViewport(0, 0, m_nPassWidth, m_nPassHeight);
    }
    glClearColor(m_fBackgroundColor[0], m_fBackgroundColor[1], m_fBackgroundColor[2],
                 m_fBackgroundColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Each fragment replaces what is under it, scaled by its own alpha.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ZERO);

    glUseProgram(m_hProgram);
    GLuint program = m_hProgram;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, m_hOriTexture);

    // What the turned program takes for each of its meshes.
    GLint showBackground = -1, taps = -1, tapAcross = -1, tapDown = -1;
    if (draws && m_hTurnedProgram != kNoName) {
        showBackground = glGetUniformLocation(m_hTurnedProgram, "g_bShowBackground");
        taps = glGetUniformLocation(m_hTurnedProgram, "g_vTaps");
        tapAcross = glGetUniformLocation(m_hTurnedProgram, "g_vTapAcross");
        tapDown = glGetUniformLocation(m_hTurnedProgram, "g_vTapDown");
    }

    for (int i = 0; i < count; ++i) {
        const MESHDATA* mesh = ppMesh[i];
        if (!mesh) {
            IR_LOGE("[%s] ppMesh[%d]=NULL", "render", i);
            continue;
        }
        // Each mesh by the program its draw names, in array order either way.
        const bool turned = draws && draws[i].turnedProgram;
        const GLuint wanted = turned ? m_hTurnedProgram : m_hProgram;
        if (wanted != program) {
            glUseProgram(wanted);
            program = wanted;
        }
        if (turned) {
            const vizcrop::TapGrid& grid = draws[i].taps;
            glUniform1i(showBackground, draws[i].background ? 1 : 0);
            glUniform2i(taps, grid.across, grid.down);
            glUniform2f(tapAcross, grid.stepAcross[0], grid.stepAcross[1]);
            glUniform2f(tapDown, grid.stepDown[0], grid.stepDown[1]);
        }
        glVertexAttribPointer(m_nVertexAttrib, 4, GL_FLOAT, GL_FALSE, 0, mesh->vertices);
        glEnableVertexAttribArray(m_nVertexAttrib);
        glVertexAttribPointer(m_nTexcoordAttrib, 2, GL_FLOAT, GL_FALSE, 0, mesh->texcoords);
        glEnableVertexAttribArray(m_nTexcoordAttrib);
        glUniform1i(turned ? m_nTurnedTextureUniform : m_nTextureUniform, 0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(m_nVertexAttrib);
        glDisableVertexAttribArray(m_nTexcoordAttrib);
    }

    glFinish();
    IR_LOGD("[%s] success", "render");
}
