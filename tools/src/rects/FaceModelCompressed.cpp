// A cross build cannot run the model's decompression while it builds: the
// tool reads dlib's compressed copy when it starts.
#include "rects/FaceModel.h"

namespace vizcrop_tool {

FaceModelBytes builtInFaceModel() { return {}; }

}  // namespace vizcrop_tool
