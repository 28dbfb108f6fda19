/*
 * Builds the help texts of the tool from a few shared blocks of text. The blocks are plain
 * constants, and three functions join them in different selections, so a sentence about sizes,
 * batches or exit codes is written once and appears wherever it applies. Each block ends with a
 * newline and the functions add the blank lines between blocks, which keeps the spacing even in
 * each help. Nothing here is computed from the parser: limits and defaults are typed as text and
 * have to be changed together with the code that enforces them.
 */
#include "options/Help.h"

namespace vizcrop_tool {
namespace {

// The neighbouring literals are joined into one string when compiled, so each needs its own "\n"
// or two lines would run together. The heading "Usage:" is left to the functions, because mainHelp
// puts the demo's line directly after this block while cropHelp follows it with a blank line. The
// braces in {name} are ordinary characters here: nothing fills them in, and the user sees them as
// they must be typed.
constexpr char kCropUsage[] =
    "  vizcrop crop --in FILE --out-size WxH (--rect ... | --rects FILE | --faces)\n"
    "               [--out FILE] [--preview FILE.png] [--jobs N]\n"
    "  vizcrop crop --in FOLDER|FILE [--in ...] --out-size WxH (--rect ... | --faces)\n"
    "               --out 'DIR/{name}.png' [--no-face-list FILE]\n"
    "               [--recursive] [--in-list FILE [--null]] [--shard K/N]\n"
    "               [--report FILE] [--dry-run]\n";

// Descriptions start after 22 characters. "--no-face-list FILE" takes 2 + 19 = 21 and just leaves
// a space, while "--range full|limited" takes 2 + 20 = 22, so its description moves to the next
// line. The limits repeat the parser's: 40 for --min-face is kLeastMinFace, 10 for
// --face-threshold is kMostFaceThreshold, and 0 to N-1 for --shard is the test in parseShard.
// Changing one of those constants does not change this text, so both need the edit.
constexpr char kCropOptions[] =
    "  --in FILE           the input, recognised by its first bytes: a PNG or JPEG\n"
    "                      photo (turned upright by its EXIF orientation), a Y4M\n"
    "                      stream, or raw YUV 4:2:0 semi-planar frames (V before U,\n"
    "                      \"NV21\"); - reads Y4M or raw frames from standard input.\n"
    "                      A folder, or --in repeated, makes a batch of photos\n"
    "  --in-size WxH       the frame size of a raw input (even width and height, at\n"
    "                      most 16384 a side)\n"
    "  --range full|limited\n"
    "                      the levels of a raw input: limited (16-235, the default)\n"
    "                      or full (0-255), brought into limited range as read\n"
    "  --out FILE          an output, its format by its name: .png, .jpg or .jpeg (a\n"
    "                      picture of the first frame); .yuv or .nv21 (raw YUV 4:2:0,\n"
    "                      V before U, every frame); .y4m (Y4M, every frame). - writes\n"
    "                      frames to standard output (messages go to standard error).\n"
    "                      Repeat for more outputs\n"
    "  --out-format raw|y4m\n"
    "                      the format of --out - (default raw) and of outputs whose\n"
    "                      names have none of the extensions above\n"
    "  --quality N         JPEG quality, 1 to 100 (90)\n"
    "  --out-size WxH      the output size (required; even width and height, at most\n"
    "                      16384 a side)\n"
    "  --rect SX,SY,SW,SH[@DEG]:DX,DY,DW,DH\n"
    "                      draw this input rectangle into this output rectangle (pixels,\n"
    "                      decimals allowed, -32768 to 32768); repeat for more, later\n"
    "                      ones over earlier. @DEG turns the input rectangle by DEG\n"
    "                      degrees (-360 to 360) about its centre, counter-clockwise as\n"
    "                      the picture is shown, and draws it upright; past the input's\n"
    "                      edge it shows the background\n"
    "  --rects FILE        rectangles from a text file, one a line ('#' starts a comment\n"
    "                      to the end of the line, after a rectangle too):\n"
    "                      SX,SY,SW,SH[@DEG][:DX,DY,DW,DH] for every frame, or\n"
    "                      FRAME,SX,SY,SW,SH[@DEG][:DX,DY,DW,DH] from that frame on (counted\n"
    "                      from 0); all lines of one frame make its set, and a frame\n"
    "                      without lines keeps the previous frame's. Frames before the\n"
    "                      first set show the background alone\n"
    "  --faces             find the faces in the input (dlib's frontal face detector) and\n"
    "                      use them as the source rectangles, laid out as --layout grid\n"
    "                      lays them out; exit code 4 when no frame has a face\n"
    "  --face-margin F     with --faces: grow each face's box by F of its size on every\n"
    "                      side (default 0.6, which keeps chin and hair); each box then\n"
    "                      takes its cell's shape, so faces are never stretched, and is\n"
    "                      moved inside the picture (shrunk if larger than it)\n"
    "  --largest           with --faces: only the largest face (on a stream, the\n"
    "                      largest track)\n"
    "  --align             with --faces: find 68 landmarks on each face (dlib's shape\n"
    "                      predictor) and turn it so its eyes are level; --face-margin\n"
    "                      then grows the box around the landmarks, which is not moved\n"
    "                      inside the picture (the background shows past its edge)\n"
    "  --landmarks FILE    with --align: the shape predictor model (default\n"
    "                      /usr/share/dlib/shape_predictor_68_face_landmarks.dat, from\n"
    "                      Debian's libdlib-data; exit code 2 when it is missing)\n"
    "  --min-face PX       with --faces: find faces down to PX pixels (40 or more) by\n"
    "                      searching a copy scaled for them; without it a photo or a\n"
    "                      stream's frame is searched at most 2048 pixels a side\n"
    "  --detect-every N    with --faces on a stream: detect on every Nth frame (default\n"
    "                      5); faces are tracked: one appears at its second detection in\n"
    "                      a row (the first detection's at once), keeps its cell, is\n"
    "                      smoothed, and ends at its third miss in a row\n"
    "  --print-rects       print every frame's source rectangles, one a line:\n"
    "                      FRAME,X,Y,WIDTH,HEIGHT[@DEG] (a --rects file; with --faces the\n"
    "                      boxes as cropped, with --align each with its angle), on\n"
    "                      standard output\n"
    "                      (the tool's own messages then go to standard error), or on\n"
    "                      standard error when the frames go to standard output\n"
    "  --layout grid       lay the output out as a grid, one cell a rectangle; the\n"
    "                      rectangles are then source rectangles only: SX,SY,SW,SH\n"
    "  --keep-aspect       with --layout grid: fit each rectangle into its cell\n"
    "                      undistorted (faces from --faces are never stretched)\n"
    "  --background 0xAARRGGBB\n"
    "                      colour of every output pixel no rectangle covers (0xFF000000)\n"
    "  --preview FILE.png  the input with the source rectangles outlined, beside the\n"
    "                      output with the destinations outlined in the same colours\n"
    "                      (of the first frame), scaled down to fit --preview-size\n"
    "  --preview-size WxH  the most the preview may take (default 1920x1080)\n"
    "  --no-face-list FILE in a batch with --faces: write the photos without a face\n"
    "                      to FILE, one a line (they are named on standard error too)\n"
    "  --source bytes|buffer\n"
    "                      hand the library the input as bytes (default) or in a graphic\n"
    "                      buffer that the GPU samples where it is\n"
    "  --direct            give the library output memory with a file descriptor, so it\n"
    "                      can write the result straight into it (output width a\n"
    "                      multiple of 32)\n"
    "  --jobs N            crop N frames (and detect faces in N) at a time, each worker\n"
    "                      with its own GPU context (default: one a processor core, at\n"
    "                      most 4; in a batch, N photos at a time, default one a core,\n"
    "                      at most 8);\n"
    "                      the output is the same for any N\n"
    "  --recursive         a folder's subfolders too ({dir} in a template: the photo's\n"
    "                      folder under the --in folder); links to folders are left out\n"
    "  --follow-links      with --recursive: walk links to folders too (each folder once)\n"
    "  --in-list FILE      the photos (or folders) named in FILE, one a line; - reads\n"
    "                      the list from standard input\n"
    "  --null              with --in-list: the names end with a NUL byte, as find -print0\n"
    "                      writes them (for names that hold a newline)\n"
    "  --shard K/N         take part K (0 to N-1) of the batch's photos, split by a hash\n"
    "                      of each photo's path: N runs, on any machines, with the same\n"
    "                      inputs take every photo exactly once. auto: K and N from a\n"
    "                      Slurm job array (SLURM_ARRAY_TASK_ID less SLURM_ARRAY_TASK_MIN,\n"
    "                      SLURM_ARRAY_TASK_COUNT); auto/N: K from JOB_COMPLETION_INDEX (a\n"
    "                      Kubernetes Indexed Job) or Slurm's task\n"
    "  --report FILE       write a JSON object a photo to FILE (- for standard output):\n"
    "                      path, n, width, height, orientation, status (written, dry run,\n"
    "                      no face, skipped, failed, with a reason), faces (box, angle,\n"
    "                      score, and with --align the 68 landmarks) and outputs; the\n"
    "                      reports of a batch's shards concatenate into one\n"
    "  --dry-run           read the photos, find the faces and report them (--report,\n"
    "                      --print-rects), but write no image; --out may be left out\n"
    "  --face-threshold T  with --faces on photos: keep the windows dlib scores above T\n"
    "                      (-10 to 10, default 0). Raising it (0.3 to 1) drops weak\n"
    "                      detections, such as patterns on clothes or turned faces that\n"
    "                      --largest could pick; lowering it finds fainter faces and more\n"
    "                      false ones. The score of each face is in the --report\n"
    "  --force             replace regular files that exist (FIFOs, character devices\n"
    "                      and standard output are written into without it)\n"
    "  --verbose           print the rectangles used and the library's debug log\n";

// Uses the same 22-character column as kCropOptions, since mainHelp prints both blocks in one text
// and they should line up: "--out-dir DIR" takes 2 + 13 = 15 characters and is followed by 7
// spaces. Both mainHelp and demoHelp print this block, so a change to an option of the demo shows
// in both.
constexpr char kDemoOptions[] =
    "  --out-dir DIR       where to write (default ./vizcrop-demo; made if missing)\n"
    "  --force             write over pictures of an earlier demo\n"
    "  --verbose           print the library's debug log\n";

// The rule about even sizes is the one parseCropOptions enforces for --out-size: a width of 641
// would leave a last column that fills only half of its 2x2 blocks. The numbers for the signals
// follow the shell's habit of adding 128 to the signal number, in the order the signals are named:
// SIGINT is 2 and gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129 and SIGPIPE 13 gives 141. A
// signal added to the first list needs its number in the second.
constexpr char kSizes[] =
    "Sizes: a raw input and the output need an even width and height (YUV 4:2:0 keeps one\n"
    "colour sample for each 2x2 block); a photo of an odd size is padded by repeating its\n"
    "last row or column. No side may exceed 16384 pixels (the GPU's limit); a header\n"
    "that claims more than its file holds is refused before anything of that size is\n"
    "allocated. Interlaced Y4M is refused (deinterlace it first, e.g. ffmpeg -vf\n"
    "yadif). A stream cut in the middle of a frame keeps every whole frame before it.\n"
    "\n"
    "Outputs: a regular file is written under a temporary name beside it and renamed\n"
    "into place when complete, keeping the mode of a file it replaces; a symbolic\n"
    "link is followed (its target replaced, the link kept). Every output is opened\n"
    "before the first frame. On SIGINT, SIGTERM, SIGHUP or SIGPIPE the temporary\n"
    "files are removed and the tool ends by that signal (a shell shows 130, 143, 129\n"
    "or 141). A standard stream closed at the start is held on /dev/null, so no\n"
    "output takes its place; frames are not read from or written to it.\n";

constexpr char kBatches[] =
    "Batches: --out and --preview names are templates: {name} is the photo's file\n"
    "name without its extension, {n} its number (from 1, in the order of --in, a\n"
    "folder's photos by name), {face} the number of a face, one file a face, {dir}\n"
    "the photo's folder under its --in folder (--recursive; \"{dir}/\" is left out at\n"
    "the top). A photo\n"
    "that fails, or has no face, is reported on standard error and the rest go on; a\n"
    "progress bar shows on a terminal and a summary ends the run. Output folders are\n"
    "made as needed.\n";

// All three help functions print this block, as scripts depend on the numbers; give a new outcome
// a new number instead of changing the meaning of an old one. Codes 4 and 6 differ in extent: 4
// means that no face was found anywhere, 6 that some photos of a batch had none while the others
// were written. The list of flags that may repeat mirrors kRepeatable in CropOptions.cpp, so a
// flag added to that set must be added to this sentence too.
constexpr char kExitCodes[] =
    "Exit codes: 0 done; 1 a file is missing, unreadable, truncated or corrupt, of the\n"
    "wrong size, cannot be written or would be written over, or memory ran out; 2 the\n"
    "command line is wrong (a flag given twice, where only --in, --out and --rect\n"
    "repeat; a rectangle wholly outside the input or the output); 3 the GPU could not\n"
    "be set up or doFaceCrop returned an error (named in the message,\n"
    "VIZCROP_ERROR_BAD_SIZE for sizes beyond the GPU); 4 --faces found no face in any\n"
    "frame or photo (no file is put in place); 5 a stream ended in the middle of a\n"
    "frame (every whole frame before it is written); in a batch, 6 some photos had no\n"
    "face (the others were written), 7 some photos failed (the others were done).\n";

}  // namespace

// The first literal is wrapped in std::string because C++ cannot add two character arrays with +;
// from there each + works from left to right on a string. The demo's usage line follows kCropUsage
// without a blank line, so that the commands read as one list. In the examples "\\\n" prints a
// backslash and a line break, which lets a user paste a command of several lines into a shell. The
// examples should keep to the parser's rules: even output sizes, and rectangles without a
// destination only beside --layout grid.
std::string mainHelp() {
    return std::string(
               "vizcrop: crop rectangles out of an image and scale them into an output image\n"
               "on the GPU, with libVizcrop.\n"
               "\n"
               "Usage:\n") +
           kCropUsage +
           "  vizcrop demo [--out-dir DIR]\n"
           "  vizcrop --help | --version\n"
           "\n"
           "vizcrop crop options:\n" +
           kCropOptions +
           "\n"
           "vizcrop demo: draws a test scene of faces, crops them into a 640x480 grid and\n"
           "writes input.png, output.png and preview.png.\n" +
           kDemoOptions +
           "\n"
           "Examples:\n"
           "  vizcrop demo\n"
           "  vizcrop crop --in photo.jpg --out faces.png --out-size 640x480 \\\n"
           "      --rect 170,60,112,130:0,0,320,240\n"
           "  vizcrop crop --in camera.yuv --in-size 1280x720 --out faces.yuv \\\n"
           "      --out-size 640x480 --layout grid --keep-aspect --preview check.png \\\n"
           "      --rect 100,80,200,240 --rect 700,120,180,220\n"
           "  vizcrop crop --in photo.jpg --faces --out faces.png --out-size 640x480\n"
           "  vizcrop crop --in photo.jpg --faces --align --out face.png --out-size 200x240\n"
           "  vizcrop crop --in holiday/ --faces --out 'faces/{name}-{face}.jpg' \\\n"
           "      --out-size 480x640 --no-face-list none.txt\n"
           "  vizcrop crop --in camera.yuv --in-size 1280x720 --faces --print-rects \\\n"
           "      --out faces.yuv --out-size 640x480 > rects.txt\n"
           "  ffmpeg -i clip.mp4 -pix_fmt yuv420p -f yuv4mpegpipe - |\n"
           "      vizcrop crop --in - --out - --out-format y4m --out-size 640x480 \\\n"
           "      --layout grid --rect 100,80,200,240 | ffplay -\n"
           "\n" +
           kSizes + "\n" + kBatches + "\n" + kExitCodes;
}

// Joins the same usage, options, sizes, batches and exit codes as mainHelp, in the same order, but
// leaves out the demo and the examples. The literals after kCropUsage stand side by side without a
// +, so the compiler makes them one string before it is added; a + is needed only next to a named
// block. An edit to one of the shared blocks therefore reaches both texts, while the paragraph
// about frames and progress exists only here.
std::string cropHelp() {
    return std::string("Usage:\n") + kCropUsage +
           "\n"
           "Crops every frame of the input into one output stream. A raw input of many\n"
           "frames shows a progress bar on a terminal; every run ends with the frames\n"
           "processed and frames per second.\n"
           "\n" +
           kCropOptions + "\n" + kSizes + "\n" + kBatches + "\n" + kExitCodes;
}

// Leaves out kSizes and kBatches, which are about input files and name templates, while the demo
// draws its own scene and takes no input. The usage line is typed out here and again, in a shorter
// form, in mainHelp, so a new option of the demo means an edit to kDemoOptions and a look at both
// lines. The sizes 960x540 and 640x480 and the three file names are plain text as well, and must
// follow the demo's code if that changes.
std::string demoHelp() {
    return std::string(
               "Usage:\n"
               "  vizcrop demo [--out-dir DIR] [--force]\n"
               "\n"
               "Draws a 960x540 scene of five faces of different sizes (each with a yellow\n"
               "tab in its top-left corner, so a flipped or mirrored crop shows), crops them\n"
               "on the GPU into a 640x480 grid and writes DIR/input.png, DIR/output.png and\n"
               "DIR/preview.png.\n"
               "\n") +
           kDemoOptions + "\n" + kExitCodes;
}

}  // namespace vizcrop_tool
