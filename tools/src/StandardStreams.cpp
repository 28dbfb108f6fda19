#include "StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vizcrop_tool {
namespace {

bool g_closed[3] = {false, false, false};

}  // namespace

void holdStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number: this one, as the lower ones
        // are held already.
        const int held = open("/dev/null", O_RDWR);
        if (held != fd) _exit(1);
        g_closed[fd] = true;
    }
}

bool standardStreamWasClosed(int fd) { return fd >= 0 && fd < 3 && g_closed[fd]; }

}  // namespace vizcrop_tool
