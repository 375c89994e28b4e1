// sprpack: row descriptions → a sprite file (see tools/common/sprpack.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/sprpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = sprpack::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
