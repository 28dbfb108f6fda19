/*
 * Answers questions about a whole plan by asking its templates in turn, stopping at the first that
 * says yes.
 */
#include "outputs/OutputPlan.h"

namespace vizcrop_tool {

bool OutputPlan::eachFace() const {
    for (const OutputTemplate& output : outputs) {
        if (output.name.eachFace()) return true;
    }
    return false;
}

bool OutputPlan::anyTemplate() const {
    for (const OutputTemplate& output : outputs) {
        if (output.name.isTemplate()) return true;
    }
    return preview.isTemplate();
}

}  // namespace vizcrop_tool
