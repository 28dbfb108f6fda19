#include "in/BatchInputs.h"

#include <algorithm>
#include <cctype>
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

std::vector<std::string> photosIn(const std::string& folder) {
    std::vector<std::string> photos;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (photoExtension(it->path()) && it->is_regular_file()) {
            photos.push_back(it->path().string());
        }
    }
    if (error) throw FileError("cannot list the folder '" + folder + "': " + error.message());
    if (photos.empty()) {
        throw FileError("the folder '" + folder + "' holds no photo (.jpg, .jpeg or .png)");
    }
    std::sort(photos.begin(), photos.end());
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
