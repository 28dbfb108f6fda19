// The claims of every ImageRetriever of the process on the default display.
#include "DisplayCount.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vizcrop {
namespace {

std::mutex g_displayLock;
int g_displayClaims = 0;
// The process in which the display is initialised now, 0 while it is not.
// Copied into a forked child as it stands at the fork; read without the lock,
// which a thread of the parent may have held at that moment.
std::atomic<pid_t> g_displayOwner{0};

}  // namespace

bool initializeDisplay(EGLDisplay display, bool claim) {
    std::lock_guard<std::mutex> lock(g_displayLock);
    if (!eglInitialize(display, nullptr, nullptr)) return false;
    if (claim) ++g_displayClaims;
    g_displayOwner = getpid();
    return true;
}

void releaseDisplay(EGLDisplay display, bool terminate) {
    std::lock_guard<std::mutex> lock(g_displayLock);
    if (g_displayClaims > 0 && --g_displayClaims == 0 && terminate) {
        eglTerminate(display);
        g_displayOwner = 0;
    }
}

pid_t displayInheritedFrom() {
    const pid_t owner = g_displayOwner.load();
    return owner != 0 && owner != getpid() ? owner : 0;
}

}  // namespace vizcrop
