// Transfers between a host buffer's memory and its images: uploads, the
// refresh after a CPU write, and read-backs of what the GPU rendered.
#include "Transfers.h"

#include <vizcrop_host/HostPlatform.h>
#include <libyuv/convert_argb.h>

#include <memory>
#include <new>
#include <vector>

#include "GlState.h"
#include "BufferRegistry.h"
#include "Pins.h"
#include "Statistics.h"

namespace android {
namespace host {
namespace internal {

bool fillBoundTexture(const HostHandle& h) {
    Timer timer(g_uploadNanoseconds);
    const auto* memory = reinterpret_cast<const uint8_t*>(h.address);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (h.format == HAL_PIXEL_FORMAT_RGBA_8888) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, h.stride);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        memory);
    } else {
        // Converted in stripes on the stand-ins' threads, then uploaded at once
        // (uploading each stripe as it is done was measured no faster: the
        // upload alone is bound by memory bandwidth).
        // The scratch is kept for the thread's next conversions. Its size is
        // the buffer's: without memory for it the fill fails, as a device's
        // would, instead of ending the process.
        thread_local std::unique_ptr<uint8_t[]> rgba;
        thread_local size_t capacity = 0;
        const size_t needed = static_cast<size_t>(h.width) * h.height * 4;
        if (capacity < needed) {
            rgba.reset();
            capacity = 0;
            rgba.reset(new (std::nothrow) uint8_t[needed]);
            if (!rgba) return false;
            capacity = needed;
        }
        const size_t stride = static_cast<size_t>(h.stride);
        const uint8_t* chroma = memory + stride * h.height;
        uint8_t* pixels = rgba.get();
        host::forEachStripe(h.height, 2, host::minStripeRows(h.width), [&](int first, int end) {
            libyuv::NV21ToABGR(memory + stride * first, h.stride, chroma + stride * (first / 2),
                               h.stride, pixels + static_cast<size_t>(first) * h.width * 4,
                               h.width * 4, h.width, end - first);
        });
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels);
        g_conversions.fetch_add(1);
    }
    g_uploads.fetch_add(1);
    g_uploadedBytes.fetch_add(static_cast<uint64_t>(h.size));
    return true;
}

bool fillBacking(const HostHandle& h, const Backing& backing) {
    if (h.format != HAL_PIXEL_FORMAT_YCrCb_420_SP) {
        g_skippedUploads.fetch_add(1);
        return true;
    }
    Timer timer(g_uploadNanoseconds);
    // Draws still sampling the previous frame run first.
    glFinish();
    const auto* memory = reinterpret_cast<const uint8_t*>(h.address);
    const size_t stride = static_cast<size_t>(h.stride);
    const uint8_t* chroma = memory + stride * h.height;
    uint8_t* texels = backing.texels;
    const int pitch = static_cast<int>(backing.pitch);
    host::forEachStripe(h.height, 2, host::minStripeRows(h.width), [&](int first, int end) {
        libyuv::NV21ToABGR(memory + stride * first, h.stride, chroma + stride * (first / 2),
                           h.stride, texels + static_cast<size_t>(first) * pitch, pitch, h.width,
                           end - first);
    });
    g_conversions.fetch_add(1);
    g_uploads.fetch_add(1);
    g_uploadedBytes.fetch_add(static_cast<uint64_t>(h.size));
    return true;
}

bool fillHome(const HostHandle& h, const Home& home, const Backing& backing) {
    return home.overMemory ? fillBacking(h, backing) : fillBoundTexture(h);
}

bool fillImage(const HostHandle& h, EGLImageKHR image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    const bool filled = fillBoundTexture(h);
    glDeleteTextures(1, &texture);
    return filled;
}

bool refreshImages(const HostHandle* hh) {
    // The images to bring up to date, grouped by the home they share: one
    // fill reaches every image of a home. Usually there is one. Images that
    // may be drawn from elsewhere now (Image::elsewhere) are left alone:
    // their homes, no longer at the memory's generation, are filled in their
    // own context when it next makes an image of the buffer.
    constexpr size_t kInline = 8;
    struct Target {
        EGLImageKHR image;
        Home home;
    } inlineTargets[kInline];
    std::vector<Target> moreTargets;
    size_t count = 0;
    uint64_t generation = 0;
    Backing backing;
    bool fillTheBacking = false;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it == registry().end()) return true;
        Entry& entry = it->second;
        generation = ++entry.generation;
        if (entry.images.empty() || !haveContext()) return true;
        backing = entry.backing;
        for (const Image& image : entry.images) {
            if (image.elsewhere()) continue;
            if (image.overMemory) {
                fillTheBacking = true;
                continue;
            }
            // Held until filled, whoever destroys it meanwhile.
            pinImage(image.image);
            const Home* home = findHome(entry.homes, image.home);
            Target target{image.image, home ? *home : Home{}};
            if (count < kInline) {
                inlineTargets[count] = target;
            } else {
                moreTargets.push_back(target);
            }
            ++count;
        }
        fillTheBacking = fillTheBacking && backing.made() && !shownElsewhere(entry, true);
    }
    bool allFilled = true;
    if (fillTheBacking) {
        allFilled = fillBacking(*hh, backing);
        if (allFilled) {
            std::lock_guard<std::mutex> lock(g_registryLock);
            auto it = registry().find(hh->fd);
            if (it != registry().end()) it->second.backingGeneration = generation;
        }
    }
    if (count == 0) return allFilled;
    auto target = [&](size_t i) -> Target& {
        return i < kInline ? inlineTargets[i] : moreTargets[i - kInline];
    };

    collectOrphans();
    GlStateGuard guard;
    uint64_t filled[kInline];
    size_t filledCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const Target& t = target(i);
        bool done = false;
        for (size_t j = 0; j < i && !done; ++j) {
            done = t.home.serial != 0 && target(j).home.serial == t.home.serial;
        }
        if (done) continue;
        bool ok = false;
        if (t.home.serial != 0 && usable(t.home)) {
            glBindTexture(GL_TEXTURE_2D, t.home.texture);
            ok = fillBoundTexture(*hh);
        } else {
            ok = fillImage(*hh, t.image);
        }
        allFilled = allFilled && ok;
        if (ok && t.home.serial != 0 && filledCount < kInline) filled[filledCount++] = t.home.serial;
    }

    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(hh->fd);
        if (it != registry().end()) {
            for (size_t i = 0; i < filledCount; ++i) {
                if (Home* home = findHome(it->second.homes, filled[i])) home->generation = generation;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const EGLImageKHR image = target(i).image;
        unpinImages(&image, 1);
    }
    return allFilled;
}

}  // namespace internal

using namespace internal;

bool readBackImage(int fd) {
    StandInScope scope;
    HostHandle hh{};
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    Home home{};
    bool backed = false;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = registry().find(fd);
        if (it == registry().end() || it->second.images.empty()) return false;
        hh = *hostHandle(it->second.buffer);
        backed = it->second.backing.made();
        image = it->second.images.back().image;
        pinImage(image);
        if (const Home* found = findHome(it->second.homes, it->second.images.back().home)) home = *found;
    }
    // Held until read, whoever destroys it meanwhile.
    struct Unpin {
        EGLImageKHR image;
        ~Unpin() { unpinImages(&image, 1); }
    } unpin{image};
    if (hh.format != HAL_PIXEL_FORMAT_RGBA_8888 || !haveContext()) return false;

    Timer timer(g_readBackNanoseconds);
    if (backed) {
        // The image's texels are the memory: only the drawing has to finish.
        glFinish();
        g_readBacks.fetch_add(1);
        return true;
    }
    collectOrphans();
    GlStateGuard guard;
    GLuint texture = 0, framebuffer = 0;
    const bool temporary = home.serial == 0 || !usable(home);
    if (temporary) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        extensions().imageTargetTexture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image));
    } else {
        texture = home.texture;
    }
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, hh.stride);
        glReadPixels(0, 0, hh.width, hh.height, GL_RGBA, GL_UNSIGNED_BYTE,
                     reinterpret_cast<void*>(hh.address));
        g_readBacks.fetch_add(1);
        g_readBackBytes.fetch_add(static_cast<uint64_t>(hh.width) * hh.height * 4);
    }
    glDeleteFramebuffers(1, &framebuffer);
    if (temporary) glDeleteTextures(1, &texture);
    return complete;
}

}  // namespace host
}  // namespace android
