#include "run/Batch.h"

#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "in/AddressSpace.h"
#include "in/BatchInputs.h"
#include "run/BatchReport.h"
#include "run/BatchRecord.h"
#include "outputs/ReportWriter.h"
#include "ColorConvert.h"
#include "outputs/CropOutputs.h"
#include "library/Cropper.h"
#include "rects/FaceBoxes.h"
#include "rects/FaceDetector.h"
#include "rects/FaceLandmarks.h"
#include "run/JobCount.h"
#include "in/JpegRegion.h"
#include "in/JpegScale.h"
#include "outputs/Originals.h"
#include "outputs/OutputTarget.h"
#include "outputs/SettledNames.h"
#include "in/PhotoReader.h"
#include "run/Progress.h"
#include "rects/RectSource.h"
#include "outputs/TemporaryFiles.h"
#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// Makes `folder` and every folder above it that is missing, as mkdir -p
// does, naming each one made to `made`. Throws a file ToolError for a part
// that is no folder or cannot be made. Two workers may make one at once.
template <typename Made>
void makeFolders(const std::string& folder, const Made& made) {
    for (size_t at = 0; at <= folder.size();) {
        const size_t end = std::min(folder.find('/', at), folder.size());
        const std::string path = folder.substr(0, end);
        at = end + 1;
        if (path.empty()) continue;  // the root
        if (mkdir(path.c_str(), 0777) == 0) {
            made(path);
            continue;
        }
        const int failure = errno;
        struct stat status {};
        if (failure == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            continue;
        }
        throw FileError("cannot make the output folder '" + path + "': " +
                        (failure == EEXIST ? std::string("a file of that name is in the way")
                                           : std::string(std::strerror(failure))));
    }
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One set of rectangles cropped into the outputs that show it.
struct CropSet {
    std::vector<RectPair> rects;
    std::vector<std::unique_ptr<FrameWriter>> writers;
};

// dlib's face model and the landmark model, read on a thread of their own
// while the workers set up their GPUs (a fifth of a second for the face
// model, most of a second for the landmarks); each worker copies them.
class BatchModels {
public:
    struct Loaded {
        std::unique_ptr<FaceDetector> detector;
        std::unique_ptr<FaceLandmarks> landmarks;
    };

    explicit BatchModels(const CropOptions& options)
        : m_loading(std::async(std::launch::async, [&options] {
              auto loaded = std::make_shared<Loaded>();
              if (options.faces) loaded->detector = std::make_unique<FaceDetector>();
              if (loaded->detector && options.faceThreshold) {
                  loaded->detector->setThreshold(*options.faceThreshold);
              }
              if (options.align) {
                  loaded->landmarks = std::make_unique<FaceLandmarks>(landmarkModel(options));
              }
              return std::shared_ptr<const Loaded>(std::move(loaded));
          }).share()) {}
    // The reading ends before the options it reads go.
    ~BatchModels() {
        if (m_loading.valid()) m_loading.wait();
    }
    BatchModels(const BatchModels&) = delete;
    BatchModels& operator=(const BatchModels&) = delete;

    // Waits for the models. A model that cannot be read throws the
    // reading's error, to every worker that asks.
    const Loaded& get() const { return *m_loading.get(); }

private:
    std::shared_future<std::shared_ptr<const Loaded>> m_loading;
};

class BatchWorker {
public:
    // The GPU is set up while `models` may still be loading; the worker
    // then waits for them and takes copies of its own.
    BatchWorker(const CropOptions& options, SettledNames& names, const BatchModels& models,
                BatchReport& report, std::FILE* rectStream)
        : m_options(options), m_names(names), m_report(report), m_rectStream(rectStream) {
        CropSettings settings;
        settings.input = {2, 2};  // set for each photo
        settings.output = options.outputSize;
        settings.background = options.background;
        settings.source = options.source;
        settings.direct = options.direct;
        m_cropper = std::make_unique<Cropper>(settings);
        const BatchModels::Loaded& loaded = models.get();
        if (loaded.detector) m_detector = std::make_unique<FaceDetector>(*loaded.detector);
        if (loaded.landmarks) m_landmarks = std::make_unique<FaceLandmarks>(*loaded.landmarks);
    }

    // --report: each photo's line goes to `records`.
    void recordTo(ReportWriter* records) { m_records = records; }

    void process(const BatchPhoto& photo) {
        PhotoRecord record;
        record.path = photo.path;
        record.number = photo.number;
        m_record = &record;
        m_outputs.clear();
        try {
            const int faces = m_options.skipExisting && written(photo) ? kSkipped : crop(photo);
            if (faces == kSkipped) {
                m_report.skipped();
                record.status = "skipped";
                record.reason = "its outputs were written before (--skip-existing)";
            } else if (faces < 0) {
                m_report.noFace(photo.number, photo.path);
                record.status = "no face";
            } else {
                m_report.done(faces);
                record.status = m_options.dryRun ? "dry run" : "written";
                record.outputs = m_outputs;
            }
        } catch (const ToolError& error) {
            m_report.failed(photo.path, error.what());
            failedRecord(record, error.what());
        } catch (const std::bad_alloc&) {
            m_report.failed(photo.path, "not enough memory for a photo of this size");
            failedRecord(record, "not enough memory for a photo of this size");
        } catch (const std::exception& error) {
            m_report.failed(photo.path, error.what());
            failedRecord(record, error.what());
        }
        m_record = nullptr;
        if (m_records) m_records->line(toJson(record));
    }

private:
    // What process() notes of a photo --skip-existing skips.
    static constexpr int kSkipped = -2;

    // Whether every output of `photo` is there already. The files of the
    // faces ({face}) are put in place last face first, then the photo's
    // others, so face 1's and the others' being there means all are.
    bool written(const BatchPhoto& photo) const {
        const OutputSet& set = m_names.photo(m_names.indexOf(photo));
        for (const OutputFile& file : set.files) {
            if (!exists(file.path)) return false;
        }
        if (!set.preview.empty() && !exists(set.preview)) return false;
        for (const OutputTemplate& output : m_options.out.outputs) {
            if (output.name.eachFace() && !exists(output.name.fill(photo.name, photo.number, 1))) {
                return false;
            }
        }
        return true;
    }

    static void failedRecord(PhotoRecord& record, const std::string& reason) {
        record.status = "failed";
        record.reason = reason;
        record.faces.clear();
    }

    // The photo's size as shown and its orientation, for the record; a JPEG
    // decoded smaller or in part has its size read from its header.
    void recordPicture(const BatchPhoto& photo, Size picture, bool notWhole) {
        if (!m_records) return;
        m_record->size = picture;
        m_record->orientation = photoOrientation(photo.path, notWhole ? &m_record->size : nullptr);
    }

    // The photo decoded at `eighths` (a JPEG's; any other whole), its one
    // frame in m_frame; with `needs` (what the crop reads, in the picture
    // decoded at `eighths`) a JPEG may be decoded only in that part, which
    // `*part` then tells.
    std::unique_ptr<FrameReader> decode(const BatchPhoto& photo, int eighths,
                                        const ROIDATA* needs = nullptr,
                                        std::optional<PhotoOrigin>* part = nullptr) {
        std::unique_ptr<FrameReader> reader =
            openFrameReader({photo.path, std::nullopt, m_options.background, eighths}, needs);
        const auto* photoReader = dynamic_cast<const PhotoReader*>(reader.get());
        if (!photoReader) {
            throw FileError("not a photo: a batch takes PNG and JPEG files only");
        }
        if (part) *part = photoReader->partOrigin();
        reader->next(&m_frame);
        return reader;
    }

    // The faces written, or -1 for a photo without a face (nothing written).
    //
    // Rectangles, faces and landmarks are worked out in the whole photo's
    // pixels, whatever size a JPEG is decoded at: they are what is printed
    // and reported, and a --print-rects file given back with --rects is
    // decoded and cropped as the faces were. A JPEG is searched on a decode
    // a little smaller than the search's copy (jpegSearchEighths), and
    // cropped from the decode its rectangles alone choose (jpegDecodeEighths),
    // the same one when they agree, as they do for faces shrunk to a third
    // or less.
    int crop(const BatchPhoto& photo) {
        LayoutSettings layout;
        layout.output = m_options.outputSize;
        layout.grid = m_options.gridLayout;
        layout.keepAspect = m_options.keepAspect;
        const size_t index = m_names.indexOf(photo);
        const OutputSet& photoOutputs = m_names.photo(index);
        const std::optional<Size> jpeg = jpegPictureSize(photo.path);
        std::unique_ptr<FrameReader> reader;
        int eighths = 8;
        // Each set's rectangles in the whole photo: the photo's outputs'
        // first, then each face's own.
        std::vector<std::vector<RectPair>> rects;
        std::vector<OutputSet> faceOutputs;
        int faceCount = 0;
        if (m_detector) {
            if (jpeg) {
                eighths = jpegSearchEighths(*jpeg,
                                            detectionSize(*jpeg, kPhotoDetectSide, m_options.minFace));
            }
            reader = decode(photo, eighths);
            layout.input = eighths < 8 ? *jpeg : reader->pictureSize();
            recordPicture(photo, layout.input, eighths < 8);
            const Size size = reader->frameSize();
            // The smallest face is in the whole photo's pixels, whatever the
            // decode's size.
            std::vector<ScoredFace> scored = m_detector->findScored(
                m_frame.data(), size, detectionSize(layout.input, kPhotoDetectSide, m_options.minFace));
            if (scored.empty()) return -1;
            std::vector<FaceShape> shapes;
            for (const ScoredFace& face : scored) {
                if (m_landmarks) shapes.push_back(m_landmarks->find(m_frame.data(), size, face.box));
            }
            const double enlarged = 8.0 / eighths;
            std::vector<ROIDATA> faces;
            for (ScoredFace& face : scored) {
                face.box = enlargedBox(face.box, enlarged);
                faces.push_back(face.box);
            }
            for (FaceShape& shape : shapes) {
                for (FacePoint& point : shape.points) point = {point.x * enlarged, point.y * enlarged};
            }
            recordFaces(scored, shapes);
            // The crops of these faces (all, or one for its own files).
            const auto cropsOf = [&](size_t first, size_t count) {
                if (m_landmarks) {
                    return alignedFaceCrops({shapes.begin() + first, shapes.begin() + first + count},
                                            m_options.faceBoxes, layout.output);
                }
                return faceCrops({faces.begin() + first, faces.begin() + first + count},
                                 m_options.faceBoxes, layout.input, layout.output);
            };
            rects.push_back(cropsOf(0, faces.size()));
            // With --largest the grid holds that one face alone.
            faceCount = static_cast<int>(rects[0].size());
            // The faces' names are claimed before any output is opened.
            if (m_options.out.eachFace()) faceOutputs = m_names.claimFaces(index, faceCount);
            for (int face = 1; face <= static_cast<int>(faceOutputs.size()); ++face) {
                rects.push_back(faceCount == 1 ? rects[0] : cropsOf(face - 1, 1));
            }
        } else {
            const std::vector<RectArgument> arguments = rectanglesOf(photo);
            rects.push_back(layOut(arguments, layout));
            // Each rectangle is a face of its own for {face}: alone in the
            // output, laid out as one.
            if (m_options.out.eachFace()) {
                for (const RectArgument& argument : arguments) {
                    rects.push_back(layOut({argument}, layout));
                }
            }
        }
        // A JPEG is cropped from the decode that shrinks every rectangle
        // written, the fewest eighths that still do; in a dry run (nothing
        // written) a search's decode is kept.
        if (jpeg && !(reader && m_options.dryRun)) {
            const bool photoWritten = !photoOutputs.files.empty() || !photoOutputs.preview.empty();
            std::vector<RectPair> written;
            for (size_t set = photoWritten ? 0 : 1; set < rects.size(); ++set) {
                written.insert(written.end(), rects[set].begin(), rects[set].end());
            }
            // (Aligned faces near the top reach past it, as crops may.)
            const int cropEighths = jpegDecodeEighths(*jpeg, written, true);
            if (reader && cropEighths != eighths) reader.reset();  // its buffers go first
            eighths = cropEighths;
        }
        // A fixed crop of a JPEG is decoded only in the part its sources
        // read, unless the preview shows the whole photo. Turned sources
        // are drawn from the whole decode: their corners land a rounding
        // apart in a smaller texture, and printed face boxes given back
        // with --rects must crop the bytes the faces did.
        // Each set's rectangles in the decode's pixels.
        std::vector<std::vector<RectPair>> decoded;
        for (const std::vector<RectPair>& set : rects) {
            decoded.push_back(eighths < 8 ? scaledPairs(set, eighths) : set);
        }
        std::optional<PhotoOrigin> part;
        if (!reader) {
            std::optional<ROIDATA> needs;
            bool upright = true;
            std::vector<RectPair> all;
            for (const std::vector<RectPair>& set : decoded) {
                for (const RectPair& pair : set) upright = upright && pair.angle == 0;
                all.insert(all.end(), set.begin(), set.end());
            }
            if (!m_detector && jpeg && upright && m_options.out.preview.empty()) {
                needs = sourceBounds(all);
            }
            reader = decode(photo, eighths, needs ? &*needs : nullptr, &part);
            if (!m_detector) {
                layout.input = eighths < 8 || part ? *jpeg : reader->pictureSize();
                recordPicture(photo, layout.input, eighths < 8 || part);
            }
        }
        if (!m_detector) {
            checkRects(rects[0], layout, 0);
            if (m_options.out.eachFace()) {
                faceOutputs = m_names.claimFaces(index, static_cast<int>(rects.size()) - 1);
            }
        }
        if (m_options.printRects) {
            // With {face} the boxes the face files are cut from, one each;
            // the grid's otherwise.
            std::vector<RectPair> printed;
            if (m_options.out.eachFace() && rects.size() > 1) {
                for (size_t i = 1; i < rects.size(); ++i) printed.push_back(rects[i].at(0));
            } else {
                printed = rects[0];
            }
            m_report.printRects(photo.path, printed, m_options.align, m_rectStream);
        }
        std::vector<CropSet> sets;
        for (size_t set = 0; set < rects.size(); ++set) {
            const OutputSet& outputs = set == 0 ? photoOutputs : faceOutputs[set - 1];
            // The sources in the part decoded.
            if (part) {
                for (RectPair& pair : decoded[set]) {
                    pair.source.x -= static_cast<float>(part->x);
                    pair.source.y -= static_cast<float>(part->y);
                }
            }
            sets.push_back({std::move(decoded[set]), open(outputs, *reader)});
        }

        m_cropper->setInputSize(reader->frameSize());
        m_output.resize(nv21Bytes(m_options.outputSize));
        for (CropSet& set : sets) {
            if (set.writers.empty()) continue;
            const uint8_t* result = m_cropper->crop(m_frame.data(), set.rects);
            std::copy(result, result + m_output.size(), m_output.begin());
            for (const auto& writer : set.writers) {
                writer->write({0, m_frame, set.rects, m_output.data()});
            }
        }
        // The faces' files last face first, the photo's others last: see
        // written().
        for (auto set = sets.rbegin(); set != sets.rend(); ++set) {
            for (const auto& writer : set->writers) {
                const std::string line = writer->finish(1);
                if (m_options.verbose) m_report.note("vizcrop: " + photo.path + ": " + line);
            }
        }
        return faceCount;
    }

    // A box of a decode in the whole photo's pixels.
    static ROIDATA enlargedBox(const ROIDATA& box, double enlarged) {
        const auto times = [&](float value) { return static_cast<float>(value * enlarged); };
        return {times(box.x), times(box.y), times(box.width), times(box.height)};
    }
    // The rectangles a photo takes without --faces: its section of the
    // --rects file, or those for every photo.
    std::vector<RectArgument> rectanglesOf(const BatchPhoto& photo) const {
        const auto own = m_options.photoRects.find(photo.path);
        if (own != m_options.photoRects.end()) {
            if (own->second.empty()) {
                throw FileError("its section of the --rects file holds no rectangles");
            }
            return own->second;
        }
        const auto common = m_options.rects.find(0);
        if (common == m_options.rects.end() || common->second.empty()) {
            throw FileError("no rectangles for it: the --rects file has no [" + photo.path +
                            "] section and no rectangles outside its sections");
        }
        return common->second;
    }

    void recordFaces(const std::vector<ScoredFace>& scored, const std::vector<FaceShape>& shapes) {
        if (!m_records) return;
        for (size_t i = 0; i < scored.size(); ++i) {
            FaceRecord face;
            face.box = scored[i].box;
            face.score = scored[i].score;
            if (i < shapes.size()) {
                face.angle = shapes[i].angle;
                face.landmarks = shapes[i].points;
            }
            m_record->faces.push_back(std::move(face));
        }
    }

    // The outputs' names, kept for the record; in a dry run nothing is
    // opened.
    std::vector<std::unique_ptr<FrameWriter>> open(const OutputSet& outputs,
                                                   const FrameReader& reader) {
        for (const OutputFile& file : outputs.files) m_outputs.push_back(file.path);
        if (!outputs.preview.empty()) m_outputs.push_back(outputs.preview);
        if (m_options.dryRun) return {};
        // A folder a template fills in for each photo ({name}/face.png).
        if (!m_options.noMkdir) {
            std::vector<std::string> paths;
            for (const OutputFile& file : outputs.files) paths.push_back(file.path);
            if (!outputs.preview.empty()) paths.push_back(outputs.preview);
            for (const std::string& path : paths) {
                const std::string folder = folderOf(path);
                if (!isFolder(folder)) {
                    makeFolders(folder, [&](const std::string& made) { m_report.madeFolder(made); });
                }
            }
        }
        return openCropOutputs(outputs, m_options.out.settings, reader);
    }

    const CropOptions& m_options;
    SettledNames& m_names;
    BatchReport& m_report;
    std::FILE* m_rectStream;
    std::unique_ptr<Cropper> m_cropper;
    std::unique_ptr<FaceDetector> m_detector;
    std::unique_ptr<FaceLandmarks> m_landmarks;  // with --align
    ReportWriter* m_records = nullptr;           // --report
    PhotoRecord* m_record = nullptr;             // the photo's, while it is processed
    std::vector<std::string> m_outputs;          // the photo's outputs
    // Kept from photo to photo, so a batch does not map and fault in the
    // same buffers again for each.
    std::vector<uint8_t> m_frame;   // the photo's NV21 frame
    std::vector<uint8_t> m_output;  // a crop's NV21 output
};

// The places of the photos this run takes: all, or its shard's.
std::vector<size_t> shardOf(const std::vector<BatchPhoto>& photos, const CropOptions& options) {
    std::vector<size_t> mine;
    for (size_t i = 0; i < photos.size(); ++i) {
        if (inShard(photos[i].path, {options.shardIndex, options.shardCount})) mine.push_back(i);
    }
    return mine;
}

// The report, checked like any output against the inputs and the other
// outputs before anything is made.
void checkRecords(const CropOptions& options, const std::vector<BatchPhoto>& photos,
                  const SettledNames& names, const Originals& originals) {
    if (options.report.empty() || options.report == "-") return;
    originals.refuse(options.report);
    std::vector<OutputSet> sets;
    for (size_t i = 0; i < photos.size(); ++i) sets.push_back(names.photo(i));
    refuseReportClash(options.report, options.out, photos, sets);
}

}  // namespace

namespace {

// A batch decodes, converts and frees buffers of the same few sizes, many
// megabytes each, photo after photo. glibc hands a block that big back to
// the kernel when it is freed, and the next photo's is page-faulted in
// again: in a process of many worker threads each of those unmaps stops
// every core the process runs on. Kept by the allocator instead, a worker's
// next photo reuses its last one's memory; the peak is the same.
void keepFreedPhotoBuffers() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace

int runBatch(const CropOptions& options) {
    const std::vector<BatchPhoto> photos =
        listBatchPhotos(options.inputs, {options.recursive, options.followLinks});
    // Every name of every photo is settled, told apart from every other and
    // from every file the batch reads, before any photo is read.
    std::vector<std::string> read = options.readFiles;
    for (const BatchPhoto& photo : photos) read.push_back(photo.path);
    const Originals originals(read);
    SettledNames names(options.out, photos, originals);
    if (options.printRects) {
        for (const BatchPhoto& photo : photos) {
            if (photo.path.find('\n') != std::string::npos) {
                throw UsageError("--print-rects: the photo '" + photo.path +
                                 "' has a line break in its name, which a rectangles file "
                                 "cannot hold; rename it");
            }
        }
    }
    keepFreedPhotoBuffers();
    // A signal stops the batch between photos: those done stay, and the
    // list and the summary tell what was done.
    holdSignals();
    // Every shard settles the names of all, so each refuses the same clashes;
    // it takes its own part of the photos.
    const std::vector<size_t> mine = shardOf(photos, options);
    const int count = static_cast<int>(mine.size());
    const int workers = std::max(1, std::min(count, options.jobs ? options.jobs : defaultBatchJobs()));
    // Before any thread: the environment is read by Mesa once it starts.
    budgetBatchRasteriser(workers);
    BatchReport report(count, options.faces, stdoutIsTerminal());
    // The folders every name lies in are made (or, with --no-mkdir, known
    // to be there) before any photo is read, once the names are known not to
    // clash; a dry run makes only the report's.
    checkRecords(options, photos, names, originals);
    std::vector<std::string> folders;
    if (!options.dryRun) {
        for (const OutputTemplate& output : options.out.outputs) {
            folders.push_back(output.name.fixedFolder());
        }
        if (!options.out.preview.empty()) folders.push_back(options.out.preview.fixedFolder());
        if (!options.out.noFaceList.empty()) folders.push_back(folderOf(options.out.noFaceList));
    }
    if (!options.report.empty() && options.report != "-") folders.push_back(folderOf(options.report));
    for (const std::string& folder : folders) {
        if (isFolder(folder)) continue;
        if (options.noMkdir) {
            throw FileError("the output folder '" + folder +
                            "' does not exist; make it, or leave out --no-mkdir and vizcrop "
                            "makes it");
        }
        makeFolders(folder, [&](const std::string& made) { report.madeFolder(made); });
    }
    // A section for no photo of the batch is most likely a misspelt one.
    for (const auto& [path, rects] : options.photoRects) {
        bool found = false;
        for (const BatchPhoto& photo : photos) found = found || photo.path == path;
        if (!found) {
            report.note("vizcrop: warning: the --rects file's section [" + path +
                        "] names no photo of this batch");
        }
    }
    // The report and the list are opened, and so known to be writable,
    // before any photo. A batch resumed with --skip-existing writes the list
    // again, whole.
    std::unique_ptr<ReportWriter> records;
    if (!options.report.empty()) {
        records = std::make_unique<ReportWriter>(options.report, options.out.settings.force);
    }
    std::unique_ptr<OutputTarget> noFaceList;
    if (!options.out.noFaceList.empty()) {
        noFaceList = std::make_unique<OutputTarget>(
            options.out.noFaceList, options.out.settings.force || options.skipExisting);
    }
    // The rectangles take standard output, and the tool's own lines go to
    // standard error, as in a single crop.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> rectStream(nullptr, std::fclose);
    if (options.printRects) {
        rectStream.reset(fdopen(takeStandardOutputForFrames(), "w"));
        if (!rectStream) throw FileError("cannot print the rectangles on standard output");
    }
    // The summary and the list, once: at the end, or when a held signal
    // ends the batch.
    std::mutex ending;
    bool told = false;
    const auto tellAndList = [&](int signal) -> int {
        if (told) return kExitOk;
        told = true;
        // A shard may hold no photo of the list: it has nothing to tell.
        const int code = count == 0 && signal == 0 ? kExitOk : report.finish(signal);
        if (records) records->commit();
        if (noFaceList) {
            std::string text;
            for (const std::string& photo : report.photosWithoutFace()) text += photo + "\n";
            noFaceList->write(text);
            noFaceList->commit();
        }
        return code;
    };
    // A held signal ends the batch from this thread, without waiting for
    // the photos under way (one may wait for a FIFO's reader): the photos
    // done are told and listed, the temporary files of the rest removed.
    std::thread watcher([&] {
        const int signal = waitForHeldSignal();
        if (signal == 0) return;
        std::lock_guard<std::mutex> lock(ending);
        try {
            tellAndList(signal);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vizcrop: error: %s\n", error.what());
        }
        endBySignal(signal);
    });
    struct Watching {
        std::thread& thread;
        ~Watching() {
            stopWaitingForSignals();
            thread.join();
        }
    } watching{watcher};
    const BatchModels models(options);

    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false;
    std::exception_ptr fatal;
    // Under a limit on the address space (ulimit -v) too small to take every
    // worker for sure, each worker is set up (its library object and GPU
    // context) before the next is started, and none takes a photo before all
    // are: so what each took of the address space is known, and --jobs is
    // cut down while there is still room, rather than a set-up or a shader
    // compile failing for want of it (Mesa and LLVM end the process then).
    // With room for all, the workers set up side by side and each takes
    // photos as soon as it is ready. Either way a worker that cannot be
    // started or set up is reported, and the batch goes on with those that
    // were.
    const auto cropPhotos = [&](BatchWorker& worker) {
        try {
            for (int i = next++; i < count; i = next++) {
                if (pendingSignal()) return;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (fatal) return;
                }
                worker.process(photos[mine[i]]);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!fatal) fatal = std::current_exception();
        }
    };
    struct Start {
        bool sideBySide = false;
        bool done = false;
        std::exception_ptr error;
    };
    const auto work = [&](Start* start) {
        std::unique_ptr<BatchWorker> worker;
        std::exception_ptr error;
        try {
            worker = std::make_unique<BatchWorker>(options, names, models, report, rectStream.get());
            worker->recordTo(records.get());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            start->done = true;
            start->error = error;
            changed.notify_all();
            if (!worker) return;
            changed.wait(lock, [&] { return go || start->sideBySide; });
        }
        cropPhotos(*worker);
    };
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Start>> starts;
    std::string stopped;
    // Why a worker could not be set up, for the warning.
    const auto setUpFailure = [](const std::exception_ptr& error) -> std::string {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            return std::string("another worker could not be set up: ") + failure.what();
        } catch (...) {
            return "another worker could not be set up";
        }
    };
    const uint64_t room = addressSpaceLeft();
    const bool sideBySide = room == std::numeric_limits<uint64_t>::max() ||
                            room / static_cast<uint64_t>(workers) >
                                gpuSetUpBytes() + kFurtherWorkerBytes + kBatchPhotoRoom;
    // The workers started and still to be set up are told to stop, and
    // joined, before an error of this thread's leaves the batch.
    struct Joining {
        Joining(std::vector<std::thread>& started, std::mutex& lock, std::exception_ptr& error)
            : threads(started), mutex(lock), fatal(error) {}
        Joining(const Joining&) = delete;
        std::vector<std::thread>& threads;
        std::mutex& mutex;
        std::exception_ptr& fatal;
        ~Joining() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!fatal) fatal = std::make_exception_ptr(ToolError(kExitCropFailed, "the batch stopped"));
            }
            for (std::thread& thread : threads) {
                if (thread.joinable()) thread.join();
            }
        }
    };
    std::optional<Joining> joining;
    if (sideBySide) {
        for (int i = 1; i < workers; ++i) {
            starts.push_back(std::make_unique<Start>());
            starts.back()->sideBySide = true;
            try {
                threads.emplace_back(work, starts.back().get());
            } catch (const std::system_error& error) {
                starts.pop_back();
                stopped = std::string("another thread could not be started: ") + error.what();
                break;
            }
        }
        joining.emplace(threads, mutex, fatal);
    }
    // The first worker is this thread's: a GPU that cannot be set up at all
    // ends the batch.
    BatchWorker first(options, names, models, report, rectStream.get());
    first.recordTo(records.get());
    int started = 1;
    while (!sideBySide && started < workers && !pendingSignal()) {
        const uint64_t left = addressSpaceLeft();
        if (left < kFurtherWorkerBytes + kBatchPhotoRoom) {
            stopped = "the address space left (" + std::to_string(left >> 20) +
                      " MB, ulimit -v) holds no more";
            break;
        }
        starts.push_back(std::make_unique<Start>());
        Start* start = starts.back().get();
        try {
            threads.emplace_back(work, start);
        } catch (const std::system_error& error) {
            stopped = std::string("another thread could not be started: ") + error.what();
            break;
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return start->done; });
        if (start->error) {
            stopped = setUpFailure(start->error);
            break;
        }
        ++started;
    }
    if (!sideBySide && started < workers) {
        report.note("vizcrop: warning: " + std::to_string(workers) + " workers cut down to " +
                    std::to_string(started) + ": " + stopped);
    }
    gpuIsSetUp();
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
        changed.notify_all();
    }
    cropPhotos(first);
    if (joining) {
        // Side by side, the workers that could not be set up are known once
        // all have tried.
        std::unique_lock<std::mutex> lock(mutex);
        for (const auto& start : starts) {
            changed.wait(lock, [&] { return start->done; });
            if (start->error && stopped.empty()) stopped = setUpFailure(start->error);
            if (!start->error) ++started;
        }
        lock.unlock();
        if (started < workers) {
            report.note("vizcrop: warning: " + std::to_string(workers) + " workers cut down to " +
                        std::to_string(started) + ": " + stopped);
        }
    }
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    // The watcher may be ending the process by a signal meanwhile.
    std::lock_guard<std::mutex> lock(ending);
    const int signal = pendingSignal();
    if (signal) {
        tellAndList(signal);
        endBySignal(signal);
    }
    if (fatal) std::rethrow_exception(fatal);
    const int code = tellAndList(0);
    if (rectStream && std::fclose(rectStream.release()) != 0) {
        throw FileError("cannot print the rectangles on standard output");
    }
    return code;
}

}  // namespace vizcrop_tool
