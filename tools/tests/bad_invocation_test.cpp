// Command lines that cannot work: each gets a message a user can act on, its
// exit code, and leaves every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ToolTesting.h"

using namespace tool_testing;

namespace {

// Runs vizcrop with command lines that must fail and checks how each one fails. A table pairs each
// argument list with an exit code and a piece of the expected error text, and one parameterised
// test body serves the whole table. For each row the body makes a new temporary folder, fills it
// with the same good and damaged inputs, notes its entries, runs the tool there, and then checks
// the exit code, standard error and the folder. The rows name these inputs by relative path, so an
// input must exist in the folder before a row can use it. A separate test covers the help text,
// which must succeed.
struct Case {
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // The arguments after the program's name; an empty list is the run with no command at all.
    std::vector<std::string> args;
    // In the table, 2 stands for a command line or rectangle text that is refused, 1 for a file,
    // folder or stream that cannot be opened, used or written, and 4 for a run that found no face.
    int exitCode;
    const char* message;  // part of standard error
};

// A valid rectangle: its source fits the 64x48 in.png and its destination fills the default 64x48
// output. Rows that test something else use it so that the rectangle is not what fails. It must
// stay above the table, because globals in one file are initialised in order and the table copies
// it.
const std::string kPair = "0,0,32,32:0,0,64,48";

// The folder every case runs in; none of them may add, remove or change a file.
void prepare(const TempFolder& folder) {
    // One flat grey value, so the rows with --faces have nothing to find in it.
    writePng(folder.file("in.png"), Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, 90)});
    // The full eight-byte PNG signature followed by three bytes that form no chunk: the file is
    // recognised as PNG and fails on reading, unlike text.png, which is refused as neither PNG nor
    // JPEG.
    writeBytes(folder.file("corrupt.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3});
    // A 32x32 frame in 4:2:0 takes 32 * 32 * 3 / 2 = 1536 bytes, so 1000 bytes cannot be a whole
    // number of frames.
    writeBytes(folder.file("short.yuv"), std::vector<uint8_t>(1000, 16));
    // Not a real picture: the text only serves to show, after the run, that an existing output was
    // left alone.
    writeText(folder.file("taken.png"), "keep");
    writeText(folder.file("rects.txt"), "0,0,8,8:0,0,8,8\n1,2\n");
    // Five numbers before the colon make the first one a frame number, here -1.
    writeText(folder.file("frames.txt"), "-1,0,0,8,8:0,0,8,8\n");
    // 64 * 48 * 3 / 2 = 4608 bytes a frame, times two: 9216 bytes. The standard output row expects
    // "2 frames", so a change of length here must be made there too.
    writeBytes(folder.file("flat.yuv"), std::vector<uint8_t>(64 * 48 * 3 / 2 * 2, 128));
    // Left empty on purpose: the batch row expects to be told that it holds no photo.
    mkdir(folder.file("folder").c_str(), 0755);
    writeText(folder.file("text.png"), "not a picture\n");
    // Valid in itself, so that naming it twice can fail only for the repetition.
    writeText(folder.file("good.txt"), kPair + "\n");
    // A JPEG of noise (so most of it is picture data), cut off half way and
    // garbled in its second half.
    Picture noise{64, 48, {}};
    // Gives a fixed sequence, the same in each run: 0, 138, 25, 163 and so on. The remainder is at
    // most 250 and fits a byte, and the largest product, 9215 * 7919, is about 73 million and fits
    // an int.
    for (int i = 0; i < 64 * 48 * 3; ++i) noise.rgb.push_back(static_cast<uint8_t>(i * 7919 % 251));
    writeJpeg(folder.file("whole.jpg"), noise, 90);
    const std::vector<uint8_t> jpeg = readBytes(folder.file("whole.jpg"));
    // The first half keeps the start of the file, so it is still recognised as a JPEG and fails
    // for the missing rest.
    writeBytes(folder.file("cut.jpg"), std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    std::vector<uint8_t> garbled = jpeg;
    // In JPEG picture data 0xFF introduces a marker, so setting every seventh byte to it breaks
    // the decoding. The start is kept so that the file is still taken for a JPEG, and the last two
    // bytes, the end marker, are kept so that it is corrupt rather than cut short.
    for (size_t i = garbled.size() / 2; i < garbled.size() - 2; i += 7) garbled[i] = 0xFF;
    writeBytes(folder.file("garbled.jpg"), garbled);
    // The header alone has to cause the refusal: no picture data follows FRAME.
    writeText(folder.file("c422.y4m"), "YUV4MPEG2 W64 H48 F25:1 C422\nFRAME\n");
    writeText(folder.file("top-first.y4m"), "YUV4MPEG2 W64 H48 F25:1 It\nFRAME\n");
    // strtod stops at a NUL byte as at the end of the text.
    writeBytes(folder.file("nul.txt"), {'0', ',', '0', ',', '8', 0, '9', ',', '8', ':', '0', ',',
                                        '0', ',', '8', ',', '8', '\n'});
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A crop of `in` into out.png of `size`, with more flags after.
std::vector<std::string> crop(const std::string& in, std::vector<std::string> flags,
                              const std::string& size = "64x48") {
    // The fixed options come first and the row's flags after them, so a flag that repeats one is
    // the second occurrence: "--out-size 32x32" tests the repetition, and "--in -" makes a batch
    // of two inputs.
    std::vector<std::string> args{"crop", "--in", in, "--out", "out.png", "--out-size", size};
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
}

// Lets a row give its flags alone, for in.png at the default size; an empty list leaves a command
// without rectangles.
std::vector<std::string> crop(std::vector<std::string> flags) {
    return crop("in.png", std::move(flags));
}

// Each row should be wrong in one way only, or another error may be reported first. Rows with
// --faces outside the #if must give their own message even in a build without the detector, so
// those checks have to come before the refusal for the missing detector. The outside-rectangle
// rows sit exactly on the border: a source at x = 64 starts just past columns 0 to 63, and a
// destination from -8 with width 8 ends at 0, so neither shares a pixel with its picture.
const Case kCases[] = {
    {"no_command", {}, 2, "no command"},
    {"unknown_command", {"shrink"}, 2, "unknown command 'shrink'"},
    {"unknown_option", crop({"--rect", kPair, "--colour", "red"}), 2, "unknown option --colour"},
    {"stray_argument", crop({"--rect", kPair, "extra"}), 2, "unexpected argument 'extra'"},
    {"value_missing", crop({"--rect"}), 2, "--rect needs a value"},
    {"no_input",
     {"crop", "--out", "out.png", "--out-size", "64x48", "--rect", kPair},
     2,
     "--in FILE is required"},
    {"no_output",
     {"crop", "--in", "in.png", "--out-size", "64x48", "--rect", kPair},
     2,
     "nothing to write"},
    {"no_out_size",
     {"crop", "--in", "in.png", "--out", "out.png", "--rect", kPair},
     2,
     "--out-size WxH is required"},
    {"no_rects", crop({}), 2, "no rectangles"},
    {"missing_file", crop("nope.png", {"--rect", kPair}), 1,
     "cannot open 'nope.png': No such file or directory"},
    {"folder_without_name_template", crop("folder", {"--rect", kPair}), 2,
     "'out.png' would be written for every photo; put {name}"},
    {"corrupt_png", crop("corrupt.png", {"--rect", kPair}), 1,
     "'corrupt.png' is not a readable PNG"},
    {"raw_without_size", crop("short.yuv", {"--rect", kPair}), 2,
     "give its frame size with --in-size"},
    {"raw_size_mismatch", crop("short.yuv", {"--in-size", "32x32", "--rect", kPair}), 1,
     "holds 1000 bytes, which is not a whole number of 32x32 frames (1536 bytes each"},
    {"raw_odd_size", crop("short.yuv", {"--in-size", "25x40", "--rect", kPair}), 2,
     "need an even width and height"},
    {"size_for_photo", crop({"--in-size", "64x48", "--rect", kPair}), 2,
     "--in-size is for raw YUV input only"},
    {"rect_three_numbers", crop({"--rect", "1,2,3:0,0,4,4"}), 2,
     "cannot read rectangle '1,2,3:0,0,4,4' (source: expected four numbers"},
    {"rect_not_a_number", crop({"--rect", "0,0,8,8:0,0,ten,8"}), 2,
     "(destination: 'ten' is not a number)"},
    {"rect_empty", crop({"--rect", "0,0,0,8:0,0,8,8"}), 2, "width and height must be above 0"},
    {"rect_without_destination", crop({"--rect", "0,0,8,8"}), 2, "has no destination"},
    {"grid_with_pairs", crop({"--layout", "grid", "--rect", kPair}), 2,
     "with --layout grid give source rectangles only"},
    {"keep_aspect_without_grid", crop({"--keep-aspect", "--rect", kPair}), 2,
     "--keep-aspect works with --layout grid or --faces only"},
    {"frame_number_below_0", crop({"--rects", "frames.txt"}), 2,
     "frames.txt:1: cannot read frame number '-1'"},
    {"faces_with_rect", crop({"--faces", "--rect", kPair}), 2,
     "--faces finds the rectangles itself"},
    {"detect_every_without_faces", crop({"--rect", kPair, "--detect-every", "3"}), 2,
     "--detect-every works with --faces only"},
    {"face_margin_without_faces", crop({"--rect", kPair, "--face-margin", "0.5"}), 2,
     "--face-margin works with --faces only"},
    {"largest_without_faces", crop({"--rect", kPair, "--largest"}), 2,
     "--largest works with --faces only"},
    {"face_margin_negative", crop({"--faces", "--face-margin", "-1"}), 2,
     "cannot read --face-margin '-1': expected a fraction of the face's size from 0 to 4"},
    {"min_face_below_detector", crop({"--faces", "--min-face", "20"}), 2,
     "--min-face 20: the detector finds faces down to 40 pixels"},
    {"batch_one_name_for_two",
     {"crop", "--in", "in.png", "--in", "./in.png", "--out", "{name}.png", "--out-size", "64x48",
      "--rect", kPair},
     2,
     "'in.png' would be written for both 'in.png' and './in.png'; use {n}"},
    {"batch_from_standard_input", crop({"--in", "-", "--rect", kPair}), 2,
     "standard input is read alone, not in a batch"},
    {"batch_empty_folder",
     {"crop", "--in", "folder", "--out", "{name}.png", "--out-size", "64x48", "--rect", kPair},
     1,
     "the folder 'folder' holds no photo"},
    {"no_face_list_without_batch", crop({"--faces", "--no-face-list", "list.txt"}), 2,
     "--no-face-list is for a batch of photos"},
    {"jobs_zero", crop({"--rect", kPair, "--jobs", "0"}), 2,
     "cannot read --jobs '0': expected a whole number from 1"},
#if VIZCROP_TOOL_HAS_FACES
    // A flat grey picture and a flat stream: no face, its own exit code.
    {"no_face_in_photo", crop({"--faces"}), 4, "no face found in 'in.png'; nothing written"},
    {"no_face_in_stream", crop("flat.yuv", {"--in-size", "64x48", "--faces", "--jobs", "2"}), 4,
     "no face found in 'flat.yuv' (in any of its frames); nothing written"},
    // Frames that went out before the end are named as written.
    {"no_face_in_stream_to_standard_output",
     {"crop", "--in", "flat.yuv", "--in-size", "64x48", "--faces", "--out", "-", "--out-size",
      "64x48"},
     4,
     "no face found in 'flat.yuv' (in any of its frames); the background alone went to "
     "standard output (2 frames); nothing else was written"},
#else
    {"faces_not_built_in", crop({"--faces"}), 2, "built without face detection"},
#endif
    {"bad_rect_file_line", crop({"--rects", "rects.txt"}), 2,
     "rects.txt:2: cannot read rectangle '1,2'"},
    {"missing_rect_file", crop({"--rects", "none.txt"}), 1,
     "cannot open rectangle file 'none.txt'"},
    {"bad_out_size", crop("in.png", {"--rect", kPair}, "640x"), 2, "cannot read --out-size '640x'"},
    {"odd_out_size", crop("in.png", {"--rect", kPair}, "63x48"), 2,
     "width and height must be even"},
    {"bad_colour", crop({"--rect", kPair, "--background", "red"}), 2,
     "cannot read --background 'red': expected 0xAARRGGBB"},
    {"bad_source", crop({"--rect", kPair, "--source", "gpu"}), 2, "use bytes or buffer"},
    {"output_exists",
     {"crop", "--in", "in.png", "--out", "taken.png", "--out-size", "64x48", "--rect", kPair},
     1,
     "'taken.png' already exists; add --force"},
    {"output_twice", crop({"--rect", kPair, "--preview", "out.png"}), 2,
     "'out.png' is given for two outputs"},
    {"output_folder_missing",
     {"crop", "--in", "in.png", "--out", "no/out.png", "--out-size", "64x48", "--rect", kPair},
     1,
     "folder 'no' does not exist"},
    {"flag_twice", crop({"--rect", kPair, "--out-size", "32x32"}), 2,
     "--out-size is given twice"},
    {"rects_file_twice", crop({"--rects", "good.txt", "--rects", "good.txt"}), 2,
     "--rects is given twice"},
    {"source_wholly_outside", crop({"--rect", "64,0,8,8:0,0,8,8"}), 2,
     "rectangle 1: source 64,0,8,8 lies wholly outside the 64x48 input"},
    {"destination_wholly_outside", crop({"--rect", "0,0,8,8:-8,0,8,8"}), 2,
     "rectangle 1: destination -8,0,8,8 lies wholly outside the 64x48 output"},
    {"text_named_png", crop("text.png", {"--rect", kPair}), 1,
     "'text.png' is not a PNG or a JPEG"},
    {"truncated_jpeg", crop("cut.jpg", {"--rect", kPair}), 1,
     "'cut.jpg' is not a readable JPEG (truncated or corrupt)"},
    {"corrupt_jpeg", crop("garbled.jpg", {"--rect", kPair}), 1,
     "'garbled.jpg' is not a readable JPEG"},
    {"y4m_not_420", crop("c422.y4m", {"--rect", kPair}), 1,
     "is Y4M with colour space C422; vizcrop reads 8-bit 4:2:0 only"},
    {"raw_stdin_without_size", crop("-", {"--rect", kPair}), 1, "standard input is empty"},
    {"unknown_extension",
     {"crop", "--in", "in.png", "--out", "out.bmp", "--out-size", "64x48", "--rect", kPair},
     2,
     "cannot tell the format of --out 'out.bmp' from its name"},
    {"bad_out_format", crop({"--rect", kPair, "--out-format", "mp4"}), 2,
     "unknown --out-format 'mp4'; use raw or y4m"},
    {"quality_without_jpeg", crop({"--rect", kPair, "--quality", "80"}), 2,
     "--quality is for JPEG outputs"},
    {"bad_quality",
     {"crop", "--in", "in.png", "--out", "out.jpg", "--out-size", "64x48", "--rect", kPair,
      "--quality", "101"},
     2,
     "cannot read --quality '101'"},
    {"preview_not_png", crop({"--rect", kPair, "--preview", "p.jpg"}), 2,
     "the preview is a PNG; name it .png"},
    {"preview_folder_missing", crop({"--rect", kPair, "--preview", "no/p.png"}), 1,
     "cannot write 'no/p.png': folder 'no' does not exist"},
    {"preview_under_a_file", crop({"--rect", kPair, "--preview", "in.png/p.png"}), 1,
     "cannot write 'in.png/p.png'"},
    {"out_size_beyond_gpu", crop("in.png", {"--rect", kPair}, "16386x2"), 2,
     "--out-size 16386x2: width and height must be from 1 to 16384 (the largest side the GPU "
     "takes)"},
    {"rect_beyond_a_float", crop({"--rect", "0,0,1e39,32:0,0,32,32"}), 2,
     "(source: '1e39' is out of range: rectangle numbers lie from -32768 to 32768)"},
    {"nul_in_a_rect_file_number", crop({"--rects", "nul.txt"}), 2,
     "nul.txt:1: cannot read rectangle"},
    {"y4m_interlaced", crop("top-first.y4m", {"--rect", kPair}), 1,
     "'top-first.y4m' is interlaced, top field first (It); vizcrop crops progressive frames "
     "only: deinterlace it first, e.g. with ffmpeg -vf yadif"},
};

// Adds nothing to the base class, which supplies GetParam(); the folder is made in the test body,
// so no row sees what another left behind.
class BadInvocation : public testing::TestWithParam<Case> {};

TEST_P(BadInvocation, ExplainsAndWritesNothing) {
    const Case& c = GetParam();
    TempFolder folder;
    prepare(folder);
    // Taken after the inputs are written and before the run, so that a later difference can come
    // only from the tool.
    const std::vector<std::string> before = folder.entries();

    const ToolRun run = runTool(c.args, folder.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Warnings and the library's own log may come first; the error is the
    // last line, and the only one.
    const size_t error = run.err.find("vizcrop: error: ");
    // Stops the test here if the prefix is missing, since the next checks use the position as an
    // index.
    ASSERT_NE(error, std::string::npos) << run.err;
    // The prefix must start a line: either it opens the output or a newline stands just before it.
    EXPECT_TRUE(error == 0 || run.err[error - 1] == '\n') << run.err;
    // The first newline after the prefix must be the last character, so the message is one line,
    // ends in a newline and has nothing after it. For "warning\nvizcrop: error: x\n" the prefix is
    // at 8, the size is 26 and the newline is at 25. With no newline, find gives npos and the
    // check fails.
    EXPECT_EQ(run.err.find('\n', error), run.err.size() - 1) << run.err;
    // Searches from the prefix onwards, so the same words in an earlier warning do not count.
    EXPECT_NE(run.err.find(c.message, error), std::string::npos) << run.err;
    EXPECT_EQ(folder.entries(), before) << "files were added or removed";
    // The list of entries would not show a file overwritten in place, so the content is compared
    // too, which matters most for the row that names taken.png as its output.
    EXPECT_EQ(readText(folder.file("taken.png")), "keep");
}

INSTANTIATE_TEST_SUITE_P(Table, BadInvocation, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             // Makes the row's name the suffix in place of an index, so that one
                             // row can be picked with a test filter and keeps its name when rows
                             // are added above it.
                             return std::string(param.param.name);
                         });

// Asking for help is a success: exit code 0, with the text on standard output rather than standard
// error.
TEST(Help, ListsCommandsOptionsAndExitCodes) {
    TempFolder folder;
    const ToolRun run = runTool({"--help"}, folder.path());
    EXPECT_EQ(run.exitCode, 0);
    for (const char* text : {"vizcrop crop", "vizcrop demo", "--in-size", "--layout grid",
                             "--source bytes|buffer", "--direct", "--force", "Exit codes"}) {
        // EXPECT rather than ASSERT, so one run reports all the phrases the help lacks, each by
        // its text.
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
