// Images pinned by transfers (see Pins.h).
#include "Pins.h"

#include <mutex>
#include <vector>

#include "BufferRegistry.h"
#include "GlState.h"
#include "LetGoBackings.h"

namespace android {
namespace host {
namespace internal {
namespace {

// Images in use by a transfer, and whether they were destroyed meanwhile.
struct Pin {
    EGLImageKHR image;
    int uses;
    bool destroyed;
    EGLDisplay display;  // where the deferred destroy goes
};
// Guarded by g_registryLock; never destroyed, like the registry.
std::vector<Pin>& pins() {
    static auto* all = new std::vector<Pin>();
    return *all;
}

Pin* findPin(EGLImageKHR image) {
    for (Pin& pin : pins()) {
        if (pin.image == image) return &pin;
    }
    return nullptr;
}

}  // namespace

void pinImage(EGLImageKHR image) {
    if (Pin* pin = findPin(image)) {
        ++pin->uses;
    } else {
        pins().push_back(Pin{image, 1, false, EGL_NO_DISPLAY});
    }
}

void unpinImages(const EGLImageKHR* images, size_t count) {
    std::vector<Pin> last;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto& all = pins();
        for (size_t i = 0; i < count; ++i) {
            Pin* pin = findPin(images[i]);
            if (!pin || --pin->uses > 0) continue;
            if (pin->destroyed) last.push_back(*pin);
            all.erase(all.begin() + (pin - all.data()));
        }
    }
    for (const Pin& pin : last) {
        extensions().destroyImage(pin.display, pin.image);
        imageDestroyed(pin.image);
    }
}

bool deferDestroy(EGLImageKHR image, EGLDisplay display) {
    Pin* pin = findPin(image);
    if (!pin) return false;
    pin->destroyed = true;
    pin->display = display;
    return true;
}

}  // namespace internal
}  // namespace host
}  // namespace android
