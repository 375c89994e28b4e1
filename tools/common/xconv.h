#pragma once
// xconv: writes the binary encoding of an X file (usually a text one).
#include <string>
#include <vector>

namespace xconv {

// The command line: xconv [--float64] <input.x> <output.x>. Returns the exit
// status; what it reports goes to *message.
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace xconv
