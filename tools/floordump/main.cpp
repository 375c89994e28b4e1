// floordump: prints the floor map built from a seed (see
// tools/common/floordump.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/floordump.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int status = floordump::Run(args, &out, &err);
  std::fputs(err.c_str(), stderr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}
