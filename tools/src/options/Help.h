// The texts of `vizcrop --help` and of each command's --help.
#pragma once

#include <string>

namespace vizcrop_tool {

std::string mainHelp();
std::string cropHelp();
std::string demoHelp();

}  // namespace vizcrop_tool
