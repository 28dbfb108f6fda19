/*
 * Encodes frame 0 of a run as one picture and hands the bytes to an output target. The settings
 * gathered from the command and the reader pass through the constructor, which adapts their EXIF
 * block, and write() then uses them for every encoder. Later frames are dropped, so finish() takes
 * the frame count only to word its message. The target is committed in finish(), after the single
 * write.
 */
#include "outputs/PictureWriter.h"

#include "ColorConvert.h"
#include "outputs/PictureEncode.h"

namespace vizcrop_tool {

PictureSettings pictureSettings(const WriteSettings& writing, const FrameReader& reader) {
    PictureSettings settings;
    settings.quality = writing.quality;
    settings.chroma = writing.chroma;
    // With strip set the metadata stays default-constructed, and the encoders receive that instead
    // of the photo's own.
    if (!writing.strip) settings.metadata = reader.metadata();
    return settings;
}

PictureWriter::PictureWriter(std::unique_ptr<OutputTarget> target, OutputFormat format, Size size,
                             PictureSettings settings)
    : m_target(std::move(target)), m_format(format), m_size(size), m_settings(std::move(settings)) {
    // The EXIF block is made to fit the picture once, before any frame.
    m_settings.metadata.exif = exifForPicture(m_settings.metadata.exif, m_size);
}

void PictureWriter::write(const CroppedFrame& frame) {
    if (frame.index != 0) return;
    const RgbImage picture = toRgb(frame.output, m_size);
    const PhotoMetadata& metadata = m_settings.metadata;
    switch (m_format) {
        case OutputFormat::kJpeg:
            m_target->write(encodeJpeg(picture, m_settings.quality, m_settings.chroma, metadata));
            break;
        case OutputFormat::kWebp:
            m_target->write(encodeWebp(picture, m_settings.quality, metadata));
            break;
        // PNG is the fallback for every other format; it takes neither quality nor chroma, so
        // finish() reports neither.
        default:
            m_target->write(encodePng(picture, metadata));
            break;
    }
}

std::string PictureWriter::delivered(int frames) const {
    if (!m_target->isDirect() || frames == 0) return "";
    return m_target->describe() + " (the first frame, as a picture)";
}

std::string PictureWriter::finish(int frames) {
    m_target->commit();
    std::string quality;
    if (m_format == OutputFormat::kJpeg) {
        quality = ", quality " + std::to_string(m_settings.quality) +
                  (m_settings.chroma == JpegChroma::k444 ? ", 4:4:4" : ", 4:2:0");
    } else if (m_format == OutputFormat::kWebp) {
        // For WebP a quality of 100 or more is reported as lossless: 90 gives ", quality 90", 100
        // gives ", lossless".
        quality = m_settings.quality >= 100 ? ", lossless"
                                            : ", quality " + std::to_string(m_settings.quality);
    }
    return "wrote " + m_target->path() + " (" + toString(m_size) + " " + describe(m_format) +
           quality + (frames > 1 ? ", first frame)" : ")");
}

}  // namespace vizcrop_tool
