// The scenarios the benchmark times: sizes, face counts and the form the
// source and output take, and what the engine may spend on each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Workload.h"

namespace bench {

enum class Form { kBytes, kCallerBuffer, kBytesDirect };

struct Scenario {
    std::string name;
    int srcWidth, srcHeight, dstWidth, dstHeight, faces;
    Form form;
    const char* group;  // "" or the growth curve it belongs to
    // Through doTurnedFaceCrop, every face at `angle` degrees, instead of
    // doFaceCrop. The peer stays the upright job: libyuv scales, it does not
    // turn.
    bool turned = false;
    float angle = 0;
    // A caller's buffer whose bytes change before every call (two frames in
    // turn, written outside the timed part), as a stream's do: the host
    // converts it on every call instead of finding it unchanged. The peer
    // is handed the same two frames in turn.
    bool changing = false;
    // -1: the engine's reduction setting left as it is; 0 or 1: set off or
    // on. With it on, the peer reduces with libyuv's box filter.
    int reductionFilter = -1;
    PeerFilter peerFilter() const {
        return reductionFilter == 1 ? PeerFilter::kBox : PeerFilter::kBilinear;
    }
};

std::vector<Scenario> scenarios();


// Whether the output goes through the engine's own YUV buffer.
bool indirect(const Scenario& s);

// Bytes the engine itself must copy per call: the source once in the byte
// form, the output once on the indirect path.
size_t engineCopyBytes(const Scenario& s, const Job& job);

// What the engine may allocate per call: the meshes, their array, the mesh
// creator, the widened copy of a source whose width is not a multiple of 32
// (byte form only), the converter wrapper, and with turned faces the meshes'
// flags.
int allowedEngineAllocations(const Scenario& s);

}  // namespace bench
