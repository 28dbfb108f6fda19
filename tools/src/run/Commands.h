// The commands of the tool. Each takes the arguments after its name, returns
// the exit code and throws a ToolError for anything the user must fix.
#pragma once

#include <string>
#include <vector>

namespace vizcrop_tool {

int runCrop(const std::vector<std::string>& args);
int runDemo(const std::vector<std::string>& args);

}  // namespace vizcrop_tool
