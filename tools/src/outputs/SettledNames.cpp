/*
 * Keeps one map from resolved path to owning photo, and refuses any output name that would land on
 * another output or on an input. The constructor first enters the names that don't depend on a
 * face, then checks whether a per-face template could ever produce one of them or an input. Once a
 * photo's faces are counted, claimFaces() fills in the real names, checks them against the same
 * map and adds them. The map and the photo list are shared by the threads that claim, so
 * claimFaces() works under the mutex.
 */
#include "outputs/SettledNames.h"

#include <set>
#include <stdexcept>

#include "ToolError.h"

namespace vizcrop_tool {
namespace {

// The list of photos without a face, as an owner of its name.
constexpr size_t kNoFaceList = static_cast<size_t>(-1);

// A template as a whole path with the links of its fixed folder resolved,
// so it matches names made with resolvedPath().
NameTemplate resolvedTemplate(const std::string& pattern) {
    const size_t placeholder = pattern.find('{');
    // The last slash before the first placeholder ends the fixed folder: "out/{n}/{face}.jpg"
    // splits into "out/" to resolve and "/{n}/{face}.jpg" to keep. Without a placeholder the
    // search starts from the end of the pattern.
    const size_t slash = pattern.rfind('/', placeholder);
    if (slash == std::string::npos) return NameTemplate(resolvedPath(".") + "/" + pattern);
    return NameTemplate(resolvedPath(pattern.substr(0, slash + 1)) + pattern.substr(slash));
}

}  // namespace

std::string SettledNames::owner(size_t index) const {
    // kNoFaceList is no index into m_photos, so it has to be tested before the lookup.
    return index == kNoFaceList ? "--no-face-list" : "'" + m_photos[index].path + "'";
}

SettledNames::SettledNames(const OutputPlan& plan, const std::vector<BatchPhoto>& photos,
                           const Originals& originals)
    : m_plan(plan), m_photos(photos), m_originals(originals), m_sets(photos.size()) {
    // Every name that does not depend on a face, with its owner.
    const auto take = [&](const std::string& path, size_t index) {
        if (path == "-") return;
        // emplace() leaves an existing entry alone, so when the name isn't fresh `at` points to
        // its first owner.
        const auto [at, fresh] = m_owners.emplace(resolvedPath(path), index);
        if (fresh) return;
        if (at->second == index) throw UsageError("'" + path + "' is given for two outputs");
        // The same photo given twice writes the same files twice.
        if (at->second != kNoFaceList && index != kNoFaceList &&
            m_photos[at->second].path == m_photos[index].path) {
            return;
        }
        throw UsageError("'" + path + "' would be written for both " + owner(at->second) +
                         " and " + owner(index) + "; use {n} in the name");
    };
    for (size_t i = 0; i < photos.size(); ++i) {
        const BatchPhoto& photo = photos[i];
        for (const OutputTemplate& output : plan.outputs) {
            if (output.name.eachFace()) {
                output.name.fill(photo.name, photo.number, 0);  // refuses a name that leaves
                continue;
            }
            const std::string path = output.name.fill(photo.name, photo.number, 0);
            take(path, i);
            m_sets[i].files.push_back({path, output.format});
        }
        if (!plan.preview.empty()) {
            m_sets[i].preview = plan.preview.fill(photo.name, photo.number, 0);
            take(m_sets[i].preview, i);
        }
    }
    if (!plan.noFaceList.empty()) take(plan.noFaceList, kNoFaceList);
    // Inputs are checked only after all fixed names are entered, so a clash between two outputs is
    // reported first.
    for (const OutputSet& set : m_sets) {
        for (const OutputFile& file : set.files) m_originals.refuse(file.path);
        if (!set.preview.empty()) m_originals.refuse(set.preview);
    }
    if (!plan.noFaceList.empty()) m_originals.refuse(plan.noFaceList);

    // A name some face of a photo could take, taken by another output or an
    // input already.
    const std::vector<std::string> inputs = originals.wholePaths();
    for (const OutputTemplate& output : plan.outputs) {
        if (!output.name.eachFace()) continue;
        const NameTemplate whole = resolvedTemplate(output.name.pattern());
        // The map is sorted, so the names that begin with the fixed part of the template lie side
        // by side. With the head "/p/out/" the walk below visits "/p/out/a.jpg" and stops at
        // "/p/outer/b.jpg". Owners aren't compared: a photo's own fixed output clashes with its
        // faces as well.
        const std::string head = whole.pattern().substr(0, whole.pattern().find('{'));
        for (const BatchPhoto& photo : photos) {
            for (const std::string& input : inputs) {
                if (whole.namesSomeFace(input, photo.name, photo.number)) {
                    throw UsageError("'" + output.name.pattern() + "' names a face of '" +
                                     photo.path + "' as the input '" + input +
                                     "'; vizcrop never writes over a file it reads");
                }
            }
            for (auto at = m_owners.lower_bound(head);
                 at != m_owners.end() && at->first.compare(0, head.size(), head) == 0; ++at) {
                if (whole.namesSomeFace(at->first, photo.name, photo.number)) {
                    throw UsageError("'" + at->first + "' of " + owner(at->second) +
                                     " would be written again for a face of '" + photo.path +
                                     "' by '" + output.name.pattern() + "'");
                }
            }
        }
    }
}

size_t SettledNames::indexOf(const BatchPhoto& photo) const {
    // The index comes from the address, so `photo` must refer to an element of m_photos itself; a
    // copy with equal contents won't do.
    const size_t index = static_cast<size_t>(&photo - m_photos.data());
    if (index >= m_photos.size()) throw std::logic_error("a photo not of this batch");
    return index;
}

std::vector<OutputSet> SettledNames::claimFaces(size_t index, int faces) {
    const BatchPhoto& photo = m_photos[index];
    std::vector<OutputSet> sets(faces);
    std::vector<std::string> keys;
    std::set<std::string> own;
    // Held from the first check to the last claim; otherwise two threads could both find a name
    // free and both take it.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int face = 1; face <= faces; ++face) {
        for (const OutputTemplate& output : m_plan.outputs) {
            if (!output.name.eachFace()) continue;
            const std::string path = output.name.fill(photo.name, photo.number, face);
            if (const std::string* input = m_originals.match(path)) {
                throw FileError("'" + path + "' (face " + std::to_string(face) +
                                ") is the input '" + *input + "'; nothing of it written");
            }
            const std::string key = resolvedPath(path);
            const auto at = m_owners.find(key);
            // An entry under the same photo path is no clash, so a photo listed twice may claim
            // its names twice. Two faces or outputs of this call that share a name are caught by
            // `own` instead.
            const bool another = at != m_owners.end() &&
                                 (at->second == kNoFaceList ||
                                  m_photos[at->second].path != photo.path);
            if (!own.insert(key).second || another) {
                throw FileError("'" + path + "' (face " + std::to_string(face) +
                                ") is also the name of another output" +
                                (another ? " of " + owner(at->second) : std::string()) +
                                "; nothing of it written");
            }
            keys.push_back(key);
            sets[face - 1].files.push_back({path, output.format});
        }
    }
    // Names are entered only once all faces have passed, so a throw above leaves the map as it
    // was.
    for (const std::string& key : keys) m_owners.emplace(key, index);
    return sets;
}

}  // namespace vizcrop_tool
