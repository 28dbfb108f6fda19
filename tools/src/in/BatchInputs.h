// The photos of a batch: every --in in order, a folder standing for the
// PNG and JPEG files in it (by name, not its subfolders). Hidden entries and
// "._" sidecars are not photos; a subfolder, a link that loops or leads
// nowhere and an entry that cannot be read are named on standard error and
// left out, and the batch goes on with the rest.
#pragma once

#include <string>
#include <vector>

namespace vizcrop_tool {

struct BatchPhoto {
    std::string path;
    std::string name;  // the file name without its extension, for {name}
    int number = 0;    // from 1, for {n}
};

// Throws a file ToolError for a folder that cannot be read or holds no
// photo. A file that is missing or no photo stays listed: it fails alone,
// when its turn comes.
std::vector<BatchPhoto> listBatchPhotos(const std::vector<std::string>& inputs);

}  // namespace vizcrop_tool
