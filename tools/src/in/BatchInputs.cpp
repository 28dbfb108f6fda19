#include "in/BatchInputs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

namespace fs = std::filesystem;

bool photoExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

void skipping(const fs::path& path, const std::string& why) {
    std::fprintf(stderr, "vizcrop: warning: skipping '%s': %s\n", path.string().c_str(),
                 why.c_str());
}

// The photos of a folder, sorted by name. An entry that cannot be a photo of
// the batch is left out, and named on standard error when it may have been
// meant as one: a link that loops or leads nowhere, an entry that cannot be
// looked at or read, a subfolder, a photo's name on something that is no
// regular file. Hidden entries (a leading dot, macOS's "._" sidecars among
// them) and files of other extensions are left out without a word.
std::vector<std::string> photosIn(const std::string& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().front() != '.') entries.push_back(it->path());
    }
    if (error) throw FileError("cannot list the folder '" + folder + "': " + error.message());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> photos;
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
            skipping(path, "a folder (a batch does not look into subfolders)");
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
        photos.push_back(path.string());
    }
    if (photos.empty()) {
        throw FileError("the folder '" + folder + "' holds no photo (.jpg, .jpeg or .png)");
    }
    return photos;
}

}  // namespace

std::vector<BatchPhoto> listBatchPhotos(const std::vector<std::string>& inputs) {
    std::vector<std::string> paths;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (fs::is_directory(input, error)) {
            const std::vector<std::string> found = photosIn(input);
            paths.insert(paths.end(), found.begin(), found.end());
        } else {
            paths.push_back(input);
        }
    }
    std::vector<BatchPhoto> photos;
    for (const std::string& path : paths) {
        photos.push_back({path, fs::path(path).stem().string(), static_cast<int>(photos.size()) + 1});
    }
    return photos;
}

}  // namespace vizcrop_tool
