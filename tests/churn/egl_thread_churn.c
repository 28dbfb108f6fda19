/* Thread churn with EGL and GLES alone, none of libVizcrop: each cycle a new
 * thread initialises the surfaceless display, makes a context current,
 * compiles a program, draws a textured quad, lets the context go and exits;
 * the main thread then destroys the context and terminates the display, as
 * the last engine object's destructor does. Prints the growth of resident
 * memory per cycle, in KiB, after the first ten cycles:
 *
 *     egl_thread_churn [CYCLES [same]]    ("same": every cycle on the main thread)
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static EGLDisplay display;
static EGLContext context;
static EGLSurface surface;

static long residentKiB(void) {
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm && fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (statm) fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static void* cycle(void* unused) {
    static const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                              EGL_OPENGL_ES2_BIT, EGL_NONE};
    static const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    static const EGLint surfaceAttributes[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
    static const char* vertex = "attribute vec4 p; varying vec2 t; void main() { t = p.xy; gl_Position = p; }";
    static const char* fragment = "precision mediump float; varying vec2 t; uniform sampler2D s;"
                                  "void main() { gl_FragColor = texture2D(s, t); }";
    static const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
    static unsigned char texels[64 * 64 * 4];
    EGLConfig config;
    EGLint found = 0;
    GLuint shaders[2], program, texture;
    (void)unused;
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    eglInitialize(display, NULL, NULL);
    eglChooseConfig(display, configAttributes, &config, 1, &found);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    eglMakeCurrent(display, surface, surface, context);

    shaders[0] = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(shaders[0], 1, &vertex, NULL);
    shaders[1] = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shaders[1], 1, &fragment, NULL);
    program = glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        glCompileShader(shaders[i]);
        glAttachShader(program, shaders[i]);
    }
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();

    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
    return NULL;
}

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? atoi(argv[1]) : 60;
    const int sameThread = argc > 2 && strcmp(argv[2], "same") == 0;
    long first = 0;
    for (int i = 0; i < cycles; ++i) {
        pthread_t thread;
        if (sameThread) {
            cycle(NULL);
        } else if (pthread_create(&thread, NULL, cycle, NULL) != 0 || pthread_join(thread, NULL) != 0) {
            return 1;
        }
        eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        eglTerminate(display);
        if (i == 9) first = residentKiB();
    }
    if (cycles <= 10) return 1;
    printf("%.0f\n", (double)(residentKiB() - first) / (cycles - 10));
    return 0;
}
