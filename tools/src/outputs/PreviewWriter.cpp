/*
 * Builds a side-by-side picture of frame 0, input beside output, and writes it as PNG whatever the
 * format of the run's other outputs; later frames are ignored.
 */
#include "outputs/PreviewWriter.h"

#include "ColorConvert.h"
#include "outputs/PictureEncode.h"
#include "outputs/Preview.h"

namespace vizcrop_tool {

PreviewWriter::PreviewWriter(std::unique_ptr<OutputTarget> target, const FrameReader& reader,
                             Size output, Size most)
    : m_target(std::move(target)), m_reader(reader), m_output(output), m_most(most) {}

void PreviewWriter::write(const CroppedFrame& frame) {
    if (frame.index != 0) return;
    const RgbImage preview =
        makePreview(m_reader.picture(frame.input), toRgb(frame.output, m_output), frame.rects,
                    m_most);
    // The size really made, which can be smaller than m_most, is kept for the message in finish().
    m_written = preview.size();
    m_target->write(encodePng(preview));
}

std::string PreviewWriter::finish(int frames) {
    m_target->commit();
    return "wrote " + m_target->path() + " (" + toString(m_written) +
           ", input and output side by side" + (frames > 1 ? ", first frame)" : ")");
}

}  // namespace vizcrop_tool
