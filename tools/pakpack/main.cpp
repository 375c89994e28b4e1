// pakpack: makes a PAK archive of a folder (see tools/common/pakpack.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/pakpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  int status = pakpack::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
