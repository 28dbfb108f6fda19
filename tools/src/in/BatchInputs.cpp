#include "in/BatchInputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

bool photoExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* photo : {".jpg", ".jpeg", ".png", ".webp", ".tif", ".tiff"}) {
        if (extension == photo) return true;
    }
    return false;
}

void skipping(const fs::path& path, const std::string& why) {
    std::fprintf(stderr, "vizcrop: warning: skipping '%s': %s\n", path.string().c_str(),
                 why.c_str());
}

struct Found {
    std::string path;
    std::string relative;  // from the input folder, without the extension
};

using FolderIds = std::set<std::pair<dev_t, ino_t>>;

// The photos of a folder, sorted by name, added to `photos`. An entry that cannot be a photo of
// the batch is left out, and named on standard error when it may have been
// meant as one: a link that loops or leads nowhere, an entry that cannot be
// looked at or read, a subfolder, a photo's name on something that is no
// regular file. Hidden entries (a leading dot, macOS's "._" sidecars among
// them) and files of other extensions are left out without a word.
//
// With `walk.recursive` a subfolder is walked the same way (a link to one
// only with `walk.followLinks`, each folder once, so a link back up does not
// loop); each photo comes with its path from the input folder, for {dir}
// (`relative` is the folder's own, ending in '/').
void walkFolder(const std::string& folder, const std::string& relative, const FolderWalk& walk,
                FolderIds& seen, std::vector<Found>& photos) {
    struct stat folderStatus {};
    if (stat(folder.c_str(), &folderStatus) == 0 &&
        !seen.emplace(folderStatus.st_dev, folderStatus.st_ino).second) {
        skipping(folder, "a folder already walked (a link leads back to it)");
        return;
    }
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().front() != '.') entries.push_back(it->path());
    }
    if (error) throw FileError("cannot list the folder '" + folder + "': " + error.message());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
        // Links followed: a loop or a link to nothing fails here, and says so.
        std::error_code statusError;
        const fs::file_status status = fs::status(path, statusError);
        if (status.type() == fs::file_type::not_found) {
            skipping(path, fs::is_symlink(fs::symlink_status(path, statusError))
                               ? "a symbolic link to nothing"
                               : "gone while the folder was read");
            continue;
        }
        if (statusError) {
            skipping(path, statusError.message());
            continue;
        }
        if (status.type() == fs::file_type::directory) {
            if (!walk.recursive) {
                skipping(path, "a folder (a batch does not look into subfolders without "
                               "--recursive)");
            } else if (!walk.followLinks && fs::is_symlink(fs::symlink_status(path, statusError))) {
                skipping(path, "a link to a folder (--follow-links follows it)");
            } else {
                walkFolder(path.string(), relative + path.filename().string() + "/", walk, seen,
                           photos);
            }
            continue;
        }
        if (!photoExtension(path)) continue;
        if (status.type() != fs::file_type::regular) {
            skipping(path, "not a regular file");
            continue;
        }
        if (access(path.c_str(), R_OK) != 0) {
            skipping(path, "cannot be read");
            continue;
        }
        photos.push_back({path.string(), relative + path.stem().string()});
    }
}

}  // namespace

std::vector<BatchPhoto> listBatchPhotos(const std::vector<std::string>& inputs,
                                        const FolderWalk& walk) {
    std::vector<Found> found;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (fs::is_directory(input, error)) {
            const size_t before = found.size();
            FolderIds seen;
            walkFolder(input, "", walk, seen, found);
            if (found.size() == before) {
                throw FileError("the folder '" + input + "' holds no photo (.jpg, .jpeg, .png, .webp, .tif or .tiff)" +
                                (walk.recursive ? " in it or its subfolders" : ""));
            }
        } else {
            found.push_back({input, fs::path(input).stem().string()});
        }
    }
    std::vector<BatchPhoto> photos;
    for (const Found& photo : found) {
        photos.push_back({photo.path, photo.relative, static_cast<int>(photos.size()) + 1});
    }
    return photos;
}

}  // namespace vizcrop_tool
