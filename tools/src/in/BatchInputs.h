// The photos of a batch: every --in in order, a folder standing for the
// PNG, JPEG, WebP and TIFF files in it (by name; its subfolders too with
// --recursive, each where its name sorts). Hidden entries and
// "._" sidecars are not photos; a subfolder, a link that loops or leads
// nowhere and an entry that cannot be read are named on standard error and
// left out, and the batch goes on with the rest.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vizcrop_tool {

struct BatchPhoto {
    std::string path;
    // The path from the input folder without the extension ("sub/a" for
    // sub/a.jpg): {dir}/{name}; the file name alone for a photo given as a
    // file.
    std::string name;
    int number = 0;    // from 1, for {n}
};

// Throws a file ToolError for a folder that cannot be read or holds no
// photo. A file that is missing or no photo stays listed: it fails alone,
// when its turn comes.
// How folders are walked: --recursive, --follow-links (links to folders,
// which are otherwise named on standard error and left out).
struct FolderWalk {
    bool recursive = false;
    bool followLinks = false;
};

std::vector<BatchPhoto> listBatchPhotos(const std::vector<std::string>& inputs,
                                        const FolderWalk& walk = FolderWalk{});

}  // namespace vizcrop_tool
