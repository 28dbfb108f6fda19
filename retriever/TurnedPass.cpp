// The turned pass of doTurnedFaceCrop: the second program of the render
// pass, which samples a turned source rectangle (MeshCreator's turned mesh)
// and shows the background where it leaves the image, and averages the
// reductions of the reduction filter; its settings for one crop.
#include <cstring>

#include "EngineShared.h"
#include "ImageRetriever.h"
#include "PlatformBridge.h"
#include "TurnedPass.h"

bool ImageRetriever::createTurnedProgram() {
    if (m_hTurnedProgram != vizcrop::kNoName) return true;
    GLuint vertexShader = 0, fragmentShader = 0;
    m_hTurnedProgram = linkProgram(__func__, vizcrop::kTurnedVertexShader,
                                   vizcrop::kTurnedFragmentShader, &vertexShader, &fragmentShader);
    if (m_hTurnedProgram == vizcrop::kNoName) return false;
    m_nTurnedTextureUniform = glGetUniformLocation(m_hTurnedProgram, "g_sFaceTexture");
    m_nTurnedEndUniform = glGetUniformLocation(m_hTurnedProgram, "g_vSourceEnd");
    m_nTurnedHalfTexelUniform = glGetUniformLocation(m_hTurnedProgram, "g_vHalfTexel");
    m_nTurnedBackgroundUniform = glGetUniformLocation(m_hTurnedProgram, "g_vBackground");
    IR_LOGI("[%s] success, %d, %d, %d\n", __func__, m_hTurnedProgram, vertexShader,
            fragmentShader);
    return true;
}

bool vizcrop::builtFromEngineTexts(GLuint program) {
    GLsizei count = 0;
    GLuint shaders[2] = {};
    glGetAttachedShaders(program, 2, &count, shaders);
    if (count != 2) return false;
    for (GLuint shader : shaders) {
        GLint type = 0, length = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &type);
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        const char* own = type == GL_VERTEX_SHADER ? kTurnedVertexShader : kFaceFragmentShader;
        // The length counts the text's terminating null.
        if (length != static_cast<GLint>(std::strlen(own)) + 1) return false;
        char text[1024] = {};
        if (length > static_cast<GLint>(sizeof text)) return false;
        glGetShaderSource(shader, sizeof text, nullptr, text);
        if (std::strcmp(text, own) != 0) return false;
    }
    return true;
}

void ImageRetriever::setReductionFilter(bool on) {
    m_bReductionFilter = on;
    IR_LOGD("[%s] %s", __func__, on ? "on" : "off");
}

bool ImageRetriever::reductionFilter() const { return m_bReductionFilter; }

void ImageRetriever::prepareTurnedPass(RESOLUTIONDATA srcRes, RESOLUTIONDATA meshSrc) {
    glUseProgram(m_hTurnedProgram);
    // The meshes' texture coordinates are fractions of meshSrc; the image
    // ends at srcRes (before a widened source's filled columns or a
    // decoder's padding rows and columns), and half a texel is half of one
    // of meshSrc's pixels.
    glUniform2f(m_nTurnedEndUniform,
                static_cast<float>(srcRes.width) / static_cast<float>(meshSrc.width),
                static_cast<float>(srcRes.height) / static_cast<float>(meshSrc.height));
    glUniform2f(m_nTurnedHalfTexelUniform, 0.5f / static_cast<float>(meshSrc.width),
                0.5f / static_cast<float>(meshSrc.height));
    // The background as the clear gives it. The blend scales a fragment by
    // its alpha, so the colour goes opaque: the YUV output has no alpha, and
    // a translucent background's colour still shows as it is.
    glUniform4f(m_nTurnedBackgroundUniform, m_fBackgroundColor[0], m_fBackgroundColor[1],
                m_fBackgroundColor[2], 1.0f);
    glUniform1i(m_nTurnedTextureUniform, 0);
    glUseProgram(m_hProgram);
}
