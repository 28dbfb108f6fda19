// The doFaceCrop result codes in words.
#pragma once

#include <string>

namespace vizcrop_tool {

// The VIZCROP_ name of a doFaceCrop result code and what it means.
std::string describeResult(int code);

}  // namespace vizcrop_tool
