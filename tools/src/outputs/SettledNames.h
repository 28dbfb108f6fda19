// Every name every photo of a run writes, settled before any photo is read:
// each output filled in for each photo, the preview and the list of photos
// without a face, all distinct (as files, links followed) and none an input
// of the run. The files of each face ({face}) are known only once the faces
// are found: a name any face could take is checked against the others here
// already, and the names of the faces found are claimed, and checked again,
// before any of them is written.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "in/BatchInputs.h"
#include "outputs/Originals.h"
#include "outputs/OutputPlan.h"

namespace vizcrop_tool {

class SettledNames {
public:
    // Throws a usage ToolError, naming both, for two outputs of one name, an
    // output that is an input, or a name that leaves its folder. The
    // arguments must outlive this.
    SettledNames(const OutputPlan& plan, const std::vector<BatchPhoto>& photos,
                 const Originals& originals);

    // The outputs of photo `index` that show every face (all but the {face}
    // ones), and its preview.
    const OutputSet& photo(size_t index) const { return m_sets[index]; }
    // The place of `photo`, an element of the photos given, among them.
    size_t indexOf(const BatchPhoto& photo) const;
    // The files of each of the first `faces` faces of photo `index`, face 1
    // first, claimed for it. Throws a file ToolError (and claims none) when
    // one is another photo's name, another face's, or an input. Safe to call
    // from several threads.
    std::vector<OutputSet> claimFaces(size_t index, int faces);

private:
    // How a message names the owner of a name: a photo, or the no-face list.
    std::string owner(size_t index) const;

    const OutputPlan& m_plan;
    const std::vector<BatchPhoto>& m_photos;
    const Originals& m_originals;
    std::vector<OutputSet> m_sets;
    std::mutex m_mutex;
    std::map<std::string, size_t> m_owners;  // each name, links resolved, to its photo
};

}  // namespace vizcrop_tool
