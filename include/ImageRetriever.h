// ImageRetriever: cuts rectangles out of a YUV 4:2:0 semi-planar image (luma
// rows, then interleaved V/U rows) and draws each one, scaled bilinearly on
// the GPU, into a rectangle of an output image over a background colour.
//
// Typical use, all on one thread:
//
//   ImageRetriever retriever;
//   retriever.createGPUEnvironment(false);
//   retriever.setViewport(widened output width, output height);
//   retriever.setBackgroundColor(0xFF000000);
//   retriever.doFaceCrop(srcRes, srcBytes, dstRes, dst, -1, n, srcROIs, dstROIs);
//
// where the widened output width is the output width rounded up to a
// multiple of 32. The object owns its EGL context, shader program,
// framebuffer and graphic buffers; they are made on first use, reused by later
// crops and released by the destructor. The caller keeps ownership of every
// image and rectangle array it passes; the library touches them only during
// the call.
//
// Threads: one object is used by one thread at a time. Its context stays
// current on the thread that last used it, so while that thread lives, calls
// from another thread get 3 (and a destructor there leaves the EGL objects
// alone). When that thread exits, it lets the context go (a hook armed once
// per thread that makes an engine context current; nothing is added to each
// call but a thread-local check), so the next call from any thread works and
// the destructor releases everything: a pool that retires its threads keeps
// its objects.
//
// fork: a child inherits the object but not the driver's threads. In the
// child, doFaceCrop returns 3, createGPUEnvironment returns false, and the
// destructor makes no EGL or GL call (every such object is the parent's); it
// only drops the child's references to the graphic buffers. A new object made
// in a child forked while the parent's display was initialised (any object
// alive there, or one whose destructor could not terminate it) is refused the
// same way: createGPUEnvironment logs at ERROR "[initEGL] the EGL display was
// initialised by process <pid> before it forked this one; ..." and returns
// false, and its crops return 3. Where the parent's last object had
// terminated the display before the fork, or none was ever made, the child
// makes its own and crops.
//
// Sampling: each output pixel is sampled at its centre, bilinearly, from the
// source around the matching point; rectangles map source pixel edges onto
// output pixel edges. A source rectangle that reaches past the image's edge
// shows the edge pixels stretched (clamped to the edge), never the bytes of a
// buffer's padding. A destination rectangle that reaches past the output is
// clipped.
//
// Colour, as measured with the host stand-ins (a device's GPU and colour
// converter apply the platform's own matrix and range): BT.601 limited range
// both ways. A background of 0xFF202020 comes out as Y 44 with V and U 128;
// black as Y 16, white as Y 235, red 0xFFFF0000 as Y 82, V 239, U 90.
//
// Chroma, as the host stand-ins do it (a device's GPU samples the source's
// chroma by its own rule, often bilinearly): in, each V, U pair of the
// source is the colour of its whole 2x2 block of luma pixels (nearest, no
// interpolation between pairs), and the picture is then sampled bilinearly
// in RGB as above; out, each V, U pair of the output is that of the average
// RGB colour of its 2x2 block (of the 2x1 or 1x1 remainder at an odd right
// or bottom edge).
//
// Source graphic buffers (the buffer forms): a YCrCb buffer, format
// HAL_PIXEL_FORMAT_YCrCb_420_SP (0x11, V before U), holds getHeight() luma
// rows of getStride() bytes, then (getHeight() + 1) / 2 chroma rows at the
// same stride starting at byte stride x getHeight(): the buffer's height,
// not srcRes.height, so a decoder's 1920 x 1088 buffer of a 1080p picture
// has its chroma after all 1088 rows. An RGBA 8888 buffer
// (HAL_PIXEL_FORMAT_RGBA_8888) is accepted too and sampled as it is, each
// pixel its own colour (no 2x2 chroma blocks on the way in): the GPU reads
// it as it reads any image, and the output is the same YUV as for any
// source.
//
// A call from a thread other than the one this object's context is current
// on gets 3 and logs "[doFaceCrop] eglMakeCurrent fail" (the destructor:
// "[~ImageRetriever] ..."), then "[doFaceCrop] the context is current on
// thread <tid> (<name>), which still holds it: call from that thread, or
// once it has ended", naming that thread by its system id and name.
//
// Standard output: the colour converter wrapper (omx_c2d_conv), not this
// class, prints status lines there with printf, each starting with a newline
// and a blank and with no newline at its end. Every crop that reaches its
// conversion prints "\n Color convert status 0" (a negative status when the
// conversion failed), then "\n Destroy C2D instance" twice. When the output
// fd makes the crop a candidate for the direct path, "\n Status of getbuffer
// is 0" comes first; where the converter's rows turn out wider than the
// output, that cycle ends there (its two "Destroy" lines) and a cycle
// through the engine's YUV buffer follows. A converter library that cannot be
// loaded prints "\n omx_c2d_conv::init status error.", a converter that
// cannot be made "\n mConvertOpen failed". A host program that writes its
// own data on standard output keeps these lines off it: it writes its data
// through a duplicate of fd 1 taken first, points fd 1 at standard error or
// /dev/null (dup2) for as long as it crops, and calls fflush(stdout) before
// pointing fd 1 back.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <ui/GraphicBuffer.h>

#include "MeshCreator.h"
#include "VizcropTypes.h"
#include "omx_c2d_conv.h"

// The shader texts of the face pass. Point them at other texts before
// createShaderProgram to build those instead. They draw the upright
// rectangles only: a turned rectangle (doTurnedFaceCrop, an angle that is no
// whole number of turns) is always drawn by the engine's own texts, wherever
// it lies, so replaced texts leave every turned rectangle of every call as
// the engine draws it. So are the reductions the reduction filter averages
// (setReductionFilter), upright ones included.
extern VIZCROP_EXPORT const char* g_image_retrieve_v_shader;
extern VIZCROP_EXPORT const char* g_image_retrieve_f_shader;

// Result codes of doFaceCrop, in the order they are checked.
enum {
    VIZCROP_OK = 0,                 // the output buffer holds the result
    VIZCROP_ERROR_NULL_IMAGE = 1,   // src or dst is null, or the source buffer
                                    // is empty or has no memory (its
                                    // allocation failed: no handle)
    VIZCROP_ERROR_NO_RECTS = 2,     // count < 1, or srcROIs or dstROIs is null
    VIZCROP_ERROR_CONTEXT = 3,      // the environment is not ready (its shader
                                    // program included) or its context cannot
                                    // be made current on this thread
    VIZCROP_ERROR_NO_OUTPUT = 4,    // the output could not be produced (a GPU
                                    // image, the render target or the colour
                                    // converter failed, the platform refused
                                    // to lock the source buffer, memory ran
                                    // out, or the output fd is smaller than
                                    // the output); dst holds no result. A
                                    // converter that would write other than
                                    // the engine's YUV buffer holds is
                                    // refused before it writes, and the
                                    // render target and that buffer go, so
                                    // the next crop makes both at its size
    VIZCROP_ERROR_BAD_SIZE = 5,     // a resolution below 1, above the GPU's
                                    // maximum texture size, or too large to count
                                    // its bytes in 32 bits, or a source buffer
                                    // smaller than srcRes; nothing was touched
};

class VIZCROP_EXPORT ImageRetriever {
public:
    ImageRetriever();
    ~ImageRetriever();

    ImageRetriever(const ImageRetriever&) = delete;
    ImageRetriever& operator=(const ImageRetriever&) = delete;

    // ---- settings ----------------------------------------------------------

    // GL viewport of the render pass: the widened output width by the output
    // height keeps destination rectangles at their pixel positions. Until
    // setViewport is first called, each crop's pass uses exactly that size
    // (its widened output width by its output height), and getViewport
    // reports 0, 0; once set, the given viewport holds for every later crop.
    void setViewport(int width, int height);
    void getViewport(int* width, int* height);
    // 0xAARRGGBB; every output pixel no rectangle covers gets this colour.
    void setBackgroundColor(int color);
    // Kept for callers that time their calls; does nothing.
    void Profile(timeval* time, bool start, char* label);
    // Off until turned on. On, every rectangle that an output pixel would
    // cover more than two source pixels of, across or down (a reduction by
    // more than 2x in either direction, upright or turned, in both source
    // forms), is drawn by the engine's own program, which gives each output
    // pixel the average of the source over the pixel's footprint: a grid of
    // bilinear taps spread over it, at most 1.5 source pixels apart (up to 96
    // source pixels a side; beyond, the 64 taps a side spread further).
    // Fine detail then averages out instead of aliasing, at the cost of
    // about one tap per two source pixels covered. A turned rectangle's
    // footprint that reaches outside the image takes the background colour
    // for that part; an upright one's, the image's edge. Rectangles reduced
    // by 2x or less, and every rectangle while it is off (again), are drawn
    // exactly as without it. Takes effect from the next crop; the first crop
    // with it on builds the engine's second program (see doTurnedFaceCrop).
    void setReductionFilter(bool on);
    bool reductionFilter() const;

    // ---- GPU environment ---------------------------------------------------

    // Makes the EGL context (current on this thread) and the shader program
    // once; later calls return true at once. reset = true releases the old
    // context with what it owns (program, textures, framebuffer, surface) and
    // makes both again; the graphic buffers and their EGL images are kept,
    // and the next crop makes its textures and framebuffer in the new
    // context. When the old context cannot be made current on this thread
    // (another thread holds it), it is left alone and only forgotten.
    // initEGL logs the EGL call that failed with its error name and releases
    // what it had made; a failure leaves no context behind. A shader that
    // does not compile or a program that does not link leaves no program:
    // the call returns false, crops get 3, and the next call builds again.
    bool createGPUEnvironment(bool reset);
    bool initEGL();
    bool createShaderProgram();

    // ---- face crop ---------------------------------------------------------

    // Draws srcROIs[i] of the source into dstROIs[i] of a dstRes output for i
    // in [0, count), later rectangles over earlier ones, and writes
    // dstRes.width x dstRes.height x 1.5 bytes of YUV 4:2:0 semi-planar to dst.
    // src holds srcRes.width x srcRes.height x 1.5 bytes of the same layout.
    // The rectangle arrays are only read, during the call.
    // dstFd is the file descriptor of the memory at dst, or -1 (every negative
    // value means none); with it, an output width that is a multiple of 32, an
    // even output height and a converter that writes rows at that width, the
    // result is written straight into that memory. An odd output height never
    // takes that path: its last chroma row is half a row. Where the fd tells
    // its size (a regular file or memfd, or any fd that reports one) and that
    // is less than the output, nothing is written and the result is 4.
    // Returns one of the VIZCROP_ codes above.
    int doFaceCrop(RESOLUTIONDATA srcRes, unsigned char* src, RESOLUTIONDATA dstRes,
                   unsigned char* dst, int dstFd, int count, ROIDATA* srcROIs, ROIDATA* dstROIs);
    // The same with the source in a caller's graphic buffer, sampled by the
    // GPU where it is. srcRes is the picture at the buffer's top left, and the
    // buffer may be larger (a video decoder's 1920 x 1088 for 1080p): only the
    // picture is sampled, whatever the padding holds. A buffer smaller than
    // srcRes in either direction is refused with 5 before anything is drawn;
    // one without memory gets 1.
    int doFaceCrop(RESOLUTIONDATA srcRes, android::sp<android::GraphicBuffer>* src,
                   RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd, int count,
                   ROIDATA* srcROIs, ROIDATA* dstROIs);

    // ---- turned face crop ----------------------------------------------------

    // doFaceCrop with each source rectangle turned: srcAngles[i] is the
    // angle, in degrees, by which srcROIs[i] is turned about its centre;
    // positive is counter-clockwise as the picture is shown (rows top to
    // bottom), the way a face tilted to that side is. Each is drawn upright
    // into dstROIs[i]: the corner that was its top-left before the turn lands
    // at dstROIs[i]'s top-left, so a face turned by its own tilt comes out
    // with its eyes level.
    // Where a turned rectangle reaches outside the image, that part of its
    // destination shows the background colour, as face pipelines fill it,
    // rather than the image's edge repeated. A rectangle whose angle is a
    // whole number of turns (0, 360, -720, ...) is drawn exactly as doFaceCrop
    // draws it, edge included: angles of 0, or a null srcAngles, give
    // doFaceCrop's bytes. An angle that is not finite draws nothing of its
    // rectangle (what is under it stays).
    // Everything else is doFaceCrop's: the sizes, dstFd and the direct path,
    // the result codes and their order, the log lines (with
    // "doTurnedFaceCrop" as their first argument). The arrays are only read.
    // The first crop with a turned rectangle builds a second program in this
    // object's context (3 when it cannot); the exported shader texts do not
    // build it, and replaced ones draw no turned rectangle, inside the image
    // or reaching out of it: every turned rectangle is drawn as with the
    // engine's own texts (see g_image_retrieve_f_shader).
    int doTurnedFaceCrop(RESOLUTIONDATA srcRes, const unsigned char* src, RESOLUTIONDATA dstRes,
                         unsigned char* dst, int dstFd, int count, const ROIDATA* srcROIs,
                         const float* srcAngles, const ROIDATA* dstROIs);
    // The same with the source in a caller's graphic buffer, as doFaceCrop's
    // buffer form takes it.
    int doTurnedFaceCrop(RESOLUTIONDATA srcRes, const android::sp<android::GraphicBuffer>* src,
                         RESOLUTIONDATA dstRes, unsigned char* dst, int dstFd, int count,
                         const ROIDATA* srcROIs, const float* srcAngles, const ROIDATA* dstROIs);

    // ---- pipeline steps (exported for callers that drive them directly) ----

    // A copy of the image widened to a multiple of 32, res->width rewritten;
    // null when the width already is one. Each row's end repeats its last
    // luma byte or its last V, U pair, so that sampling past the image's right
    // edge sees the edge (with a null src the copy is 0xFF throughout). An
    // odd height's last, partial chroma row keeps the bytes the image has for
    // it and takes the rest from the chroma row above. Null too, with the
    // width left as it was, when there is no memory for the copy (the crop
    // then gives 4). Release the copy with delete[].
    unsigned char* _checkTexture(RESOLUTIONDATA* res, unsigned char* src);
    // Copies a YUV image of width x height into the source buffer and binds it
    // as the external source texture. With an odd height, the buffer's last
    // chroma row gets the bytes the image has for it and the rest from the
    // row above.
    void createFaceBuffer(int width, int height, unsigned char* src);
    // Binds the caller's graphic buffer as the external source texture.
    void createFaceBuffer(android::sp<android::GraphicBuffer> buffer);
    // Copies height x 1.5 rows of width bytes between two row pitches.
    void _alignYUVBuffer(int dstStride, unsigned char* dst, int srcStride, unsigned char* src,
                         int width, int height);
    // Uploads an RGBA image into a 2D texture of its own.
    void createFaceTexture(int width, int height, unsigned char* rgba);
    GLuint _createTexture(int unused);

    // Widens res->width to a multiple of 32.
    void _checkFBO(RESOLUTIONDATA* res);
    // Makes the RGBA render target on first use and binds it.
    void createFBOBuffer(int width, int height);
    // Clears the target to the background colour and draws the meshes in order.
    void render(int count, MESHDATA** ppMesh);

    // Converts the render target to yuvW x yuvH YUV 4:2:0 bytes at dst:
    // straight into dst when dstFd names its memory and the target's stride is
    // yuvW, otherwise through the engine's YUV buffer and a row copy.
    void RGBA2YUV(android::sp<android::GraphicBuffer> fbo, int yuvW, int yuvH, unsigned char* dst,
                  int dstFd);
    void RGBA2YUV(android::sp<android::GraphicBuffer> fbo, int yuvW, int yuvH, unsigned char* dst);
    // Copies rows of width RGBA pixels between two row pitches (in pixels).
    void _alignRGBABuffer(int dstStride, unsigned char* dst, int srcStride, unsigned char* src,
                          int width, int rows);

private:
    float m_fYUVScale;
    int m_nViewportWidth;
    int m_nViewportHeight;
    float m_fBackgroundColor[4];

    EGLDisplay m_hDisplay;
    EGLConfig m_hConfig;
    EGLSurface m_hSurface;
    EGLContext m_hContext;
    bool m_bEGLReady;

    GLuint m_hProgram;
    GLuint m_nVertexAttrib;
    GLuint m_nTexcoordAttrib;
    GLint m_nTextureUniform;

    android::sp<android::GraphicBuffer> m_spOriBuffer;
    unsigned char* m_pOriAddr;
    EGLImageKHR m_hOriImage;
    GLuint m_hOriTexture;

    android::sp<android::GraphicBuffer> m_spFBOBuffer;
    unsigned char* m_pFBOAddr;
    EGLImageKHR m_hFBOImage;
    GLuint m_hFBOTexture;
    GLuint m_hFBO;

    android::sp<android::GraphicBuffer> m_spYUVBuffer;
    unsigned char* m_pYUVAddr;

    // Image of the caller's graphic buffer in the buffer form, kept apart
    // from the byte form's m_hOriImage so that neither replaces the other.
    EGLImageKHR m_hCallerImage;
    // 2D texture of createFaceTexture, apart from the external m_hOriTexture.
    GLuint m_hFaceTexture;
    // Whether this object holds a reference on the default display.
    bool m_bDisplayCounted;
    // Whether setViewport has been called; until then each render pass uses
    // the size of its render target (m_nPassWidth x m_nPassHeight).
    bool m_bViewportSet;
    int m_nPassWidth;
    int m_nPassHeight;
    GLint m_nMaxTextureSize;
    // The first pipeline step of this crop whose failure leaves no valid
    // output, or null.
    const char* m_pFailedStep;
    // The process that made the EGL environment (0 before). A forked child
    // inherits the members but not the driver's threads: there the object
    // touches no EGL or GL object, all of them being the parent's.
    pid_t m_nOwnerPid;

    // The second program of the render pass, for turned source rectangles
    // (doTurnedFaceCrop): made by the first crop that needs it, released
    // with the context's other names.
    GLuint m_hTurnedProgram;
    GLint m_nTurnedTextureUniform;
    GLint m_nTurnedEndUniform;
    GLint m_nTurnedHalfTexelUniform;
    GLint m_nTurnedBackgroundUniform;
    // setReductionFilter's setting. The turned program draws the filtered
    // reductions too, with the tap grid of each rectangle.
    bool m_bReductionFilter = false;

    // One crop as its caller asked for it: both forms of doFaceCrop and of
    // doTurnedFaceCrop run the same path with it (angles null for doFaceCrop).
    struct CropRequest;
    int cropBytes(const CropRequest& request, const unsigned char* src);
    int cropBuffer(const CropRequest& request, const android::sp<android::GraphicBuffer>* src);
    bool resolutionValid(RESOLUTIONDATA res) const;
    int beginCrop(const CropRequest& request, const void* src);
    // Meshes against meshSrc (the widened source, or the caller's buffer),
    // sampling only `picture` at its top left; then the pass and readback.
    int finishCrop(const CropRequest& request, RESOLUTIONDATA meshSrc, RESOLUTIONDATA picture,
                   RESOLUTIONDATA localDst);
    // Builds the turned program once, in this object's context; false
    // (logged) when it does not compile or link.
    bool createTurnedProgram();
    // Readies the turned program for a pass over a source sampled as meshSrc
    // whose image is srcRes: where the image ends, half a texel, and the
    // background.
    void prepareTurnedPass(RESOLUTIONDATA srcRes, RESOLUTIONDATA meshSrc);
    // How the render pass draws one mesh: its program and taps.
    struct MeshDraw;
    // render, each mesh drawn as `draws` says (null: all by the face program).
    void renderPass(int count, MESHDATA** ppMesh, const MeshDraw* draws);
    // Compiles and links a face program from two texts with the engine's
    // attribute locations (failures logged under `step`); the shaders are
    // deleted and their names given back for the log. kNoName on failure.
    GLuint linkProgram(const char* step, const char* vertexText, const char* fragmentText,
                       GLuint* vertexShader, GLuint* fragmentShader);
    // An EGL image of the buffer, logged; a failure (at failurePriority)
    // also marks the crop's output as not produced.
    EGLImageKHR makeImage(const android::sp<android::GraphicBuffer>& buffer, const char* step,
                          int failurePriority);
    void releaseSourceBuffer();
    void releaseRenderTarget();
    void markOutputFailed(const char* step);
    // The crop's result once its steps have run: 4 (logged under `step`)
    // when one failed.
    int cropResult(const char* step) const;
    bool inForkedChild() const;

    // The size, format and log lines with which ensureBuffer makes one of
    // the pipeline's buffers.
    struct BufferShape;
    // Makes whatever is missing of a buffer (allocated when empty, unless the
    // shape has no format: a caller's buffer), its EGL image (when `image` is
    // given) and its texture (when `texture` is given). False when the buffer
    // has no memory: the crop is marked as failed and the rest is released.
    bool ensureBuffer(const BufferShape& shape, android::sp<android::GraphicBuffer>& buffer,
                      unsigned char** address, EGLImageKHR* image, GLuint* texture);
    // Releases the texture (GL names only with this object's context
    // current), the EGL image and the buffer; any of them may be absent.
    void releaseBuffer(android::sp<android::GraphicBuffer>& buffer, unsigned char** address,
                       EGLImageKHR* image, GLuint* texture, bool contextCurrent);
    // Deletes the GL names this object's context owns (textures,
    // framebuffer, program) when `contextCurrent`, and forgets them always.
    void releaseContextNames(bool contextCurrent);
    // Destroys the surface and context (after this thread lets go of the
    // context): what a failed initEGL made, or what a reset replaces.
    void releaseEGL();
};
