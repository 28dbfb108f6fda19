/*
 * Writes a single picture from a run of frames. write() converts and encodes frame 0 into the
 * target, and finish() commits the target and reports it.
 */
#include "out/PictureWriter.h"

#include "ColorConvert.h"
#include "out/PictureEncode.h"

namespace vizcrop_tool {

PictureWriter::PictureWriter(std::unique_ptr<OutputTarget> target, OutputFormat format, Size size,
                             int quality)
    : m_target(std::move(target)), m_format(format), m_size(size), m_quality(quality) {}

void PictureWriter::write(const CroppedFrame& frame) {
    // Later frames return before the conversion, so a long clip costs one encoding.
    if (frame.index != 0) return;
    const RgbImage picture = toRgb(frame.output, m_size);
    m_target->write(m_format == OutputFormat::kJpeg ? encodeJpeg(picture, m_quality)
                                                    : encodePng(picture));
}

std::string PictureWriter::delivered(int frames) const {
    if (!m_target->isDirect() || frames == 0) return "";
    return m_target->describe() + " (the first frame, as a picture)";
}

std::string PictureWriter::finish(int frames) {
    // The commit comes first: if it throws, no line claims that the file was written.
    m_target->commit();
    return "wrote " + m_target->path() + " (" + toString(m_size) + " " + describe(m_format) +
           (frames > 1 ? ", first frame)" : ")");
}

}  // namespace vizcrop_tool
