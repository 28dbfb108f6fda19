// The benchmark's scenarios (see Scenarios.h).
#include "Scenarios.h"

#include <cstdio>
#include <utility>

#include "ReductionFilter.h"

namespace bench {

std::vector<Scenario> scenarios() {
    std::vector<Scenario> list = {
        {"S1 bytes 1080p->640x480 4 faces", 1920, 1080, 640, 480, 4, Form::kBytes, ""},
        {"S2 buffer 1080p->640x480 4 faces, new frame a call", 1920, 1080, 640, 480, 4,
         Form::kCallerBuffer, ""},
        {"S3 direct 720p->720p 16 faces", 1280, 720, 1280, 720, 16, Form::kBytesDirect, ""},
        {"S4 bytes 480p->112x112 1 face", 640, 480, 112, 112, 1, Form::kBytes, ""},
    };
    list[1].changing = true;
    // S1 with turned faces beside the upright one: angle 0 through the
    // turned call (the upright program), then turned ones (the second).
    for (float angle : {0.0f, 12.5f, 45.0f, 90.0f}) {
        char name[64];
        std::snprintf(name, sizeof(name), "S1 turned %g degrees", angle);
        list.push_back({name, 1920, 1080, 640, 480, 4, Form::kBytes, "", true, angle});
    }
    for (int faces : {1, 4, 16, 64}) {
        list.push_back({"S1 faces " + std::to_string(faces), 1920, 1080, 640, 480, faces,
                        Form::kBytes, "faces"});
    }
    for (auto size : {std::pair<int, int>{320, 240}, {640, 480}, {1280, 960}, {1920, 1440}}) {
        list.push_back(
            {"S1 output " + std::to_string(size.first) + "x" + std::to_string(size.second), 1920,
             1080, size.first, size.second, 4, Form::kBytes, "output"});
    }
    // Reductions of more than 2x from a camera's frames (a caller's buffer,
    // a new frame every call): a 4K frame to one recognition chip, and a
    // 1080p frame to four chips in a 224x224 grid, with the engine's filtered
    // reduction off and, where the engine has it, on.
    for (int on = 0; on <= (kHaveReductionFilter ? 1 : 0); ++on) {
        const char* state = on ? "on" : "off";
        Scenario chip{std::string("F1 buffer 4K->112x112 chip, filter ") + state, 3840, 2160,
                      112, 112, 1, Form::kCallerBuffer, "filter"};
        Scenario chips{std::string("F2 buffer 1080p->224x224 4 chips, filter ") + state, 1920,
                       1080, 224, 224, 4, Form::kCallerBuffer, "filter"};
        for (Scenario* s : {&chip, &chips}) {
            s->changing = true;
            s->reductionFilter = on;
            list.push_back(*s);
        }
    }
    return list;
}

bool indirect(const Scenario& s) {
    // The direct path needs a destination fd and an output width the render
    // target's stride already has.
    return s.form != Form::kBytesDirect || s.dstWidth % 32 != 0;
}

size_t engineCopyBytes(const Scenario& s, const Job& job) {
    size_t bytes = 0;
    if (s.form != Form::kCallerBuffer) bytes += job.srcBytes();
    if (indirect(s)) bytes += job.dstBytes();
    return bytes;
}

int allowedEngineAllocations(const Scenario& s) {
    const bool widened = s.form != Form::kCallerBuffer && s.srcWidth % 32 != 0;
    // A crop with turned faces adds one: a flag a mesh for the render pass.
    return s.faces + 1 + 1 + (widened ? 1 : 0) + 1 + (s.turned && s.angle != 0 ? 1 : 0);
}

}  // namespace bench
