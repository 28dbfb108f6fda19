/*
 * Sends each frame of a run to one target, either as the NV21 bytes it came in or as Y4M after
 * conversion to planar form. refuseTerminal() is a separate check on a target, which it probes
 * through a descriptor of its own. In write(), frame 0 also sets up the Y4M stream, so frames must
 * arrive in order from 0. finish() commits the target.
 */
#include "outputs/StreamWriter.h"

#include <fcntl.h>
#include <libyuv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ColorConvert.h"
#include "ToolError.h"

namespace vizcrop_tool {

void refuseTerminal(const OutputTarget& target) {
    int fd = -1;
    if (target.isStandardOutput()) {
        fd = takeStandardOutputForFrames();
    } else {
        // Written into directly, a character device may be a terminal;
        // opened without becoming this process's controlling one.
        struct stat status {};
        if (!target.isDirect() || stat(target.path().c_str(), &status) != 0 ||
            !S_ISCHR(status.st_mode)) {
            return;
        }
        // O_NONBLOCK keeps the open from waiting on the device; one that can't be opened is not
        // refused here.
        fd = open(target.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
    }
    const bool terminal = isatty(fd) == 1;
    // Closed before the throw, so the descriptor is released on both outcomes.
    close(fd);
    if (terminal) {
        throw UsageError(target.describe() +
                         " is a terminal; vizcrop writes no frames there: redirect it to a file "
                         "(> out.y4m) or a pipe (| ffplay -), or name a file with --out FILE");
    }
}

StreamWriter::StreamWriter(std::unique_ptr<OutputTarget> target, OutputFormat format, Size size,
                           std::string frameRate, bool tagRange)
    : m_target(std::move(target)),
      m_format(format),
      m_size(size),
      m_frameRate(std::move(frameRate)),
      m_tagRange(tagRange) {}

void StreamWriter::write(const CroppedFrame& frame) {
    const size_t bytes = nv21Bytes(m_size);
    if (m_format == OutputFormat::kRaw) {
        m_target->write(frame.output, bytes);
        return;
    }
    const int w = m_size.width, h = m_size.height;
    // The header goes out once, and m_planar gets its size here for all later frames, which reuse
    // it.
    if (frame.index == 0) {
        // "A1:1" square pixels; "Ip" progressive; C420jpeg is the 4:2:0 that
        // JPEG and libyuv's BT.601 conversions use (chroma centred).
        m_target->write("YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" +
                        m_frameRate + " Ip A1:1 C420jpeg" +
                        (m_tagRange ? " XCOLORRANGE=LIMITED" : "") + "\n");
        m_planar.resize(bytes);
    }
    uint8_t* y = m_planar.data();
    // The planes lie back to back: at 640x480, U starts at byte 307200 and V 320 * 240 = 76800
    // bytes later, at 384000.
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    libyuv::NV21ToI420(frame.output, w, frame.output + static_cast<size_t>(w) * h, w, y, w, u,
                       w / 2, v, w / 2, w, h);
    m_target->write(std::string("FRAME\n"));
    m_target->write(m_planar);
}

std::string StreamWriter::delivered(int frames) const {
    // Empty when the target isn't written directly or no frame came.
    if (!m_target->isDirect() || frames == 0) return "";
    return m_target->describe() + " (" + std::to_string(frames) + " frame" +
           (frames == 1 ? "" : "s") + ")";
}

std::string StreamWriter::finish(int frames) {
    m_target->commit();
    const std::string where =
        m_target->isStandardOutput() ? "standard output" : m_target->path();
    return "wrote " + where + " (" + std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") +
           " of " + toString(m_size) + " " + describe(m_format) + ")";
}

}  // namespace vizcrop_tool
