// Many crops in a row per scenario: resident memory and heap allocations
// per call once the first calls have settled.
#pragma once

#include "Report.h"

namespace bench {

void soak(Printer& out, long calls);

}  // namespace bench
