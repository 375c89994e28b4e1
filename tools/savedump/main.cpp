// savedump: prints, re-saves and writes save files (see
// tools/common/savedump.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/savedump.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int status = savedump::Run(args, &out, &err);
  std::fputs(err.c_str(), stderr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}
