// xconv: writes the binary encoding of an X file (see tools/common/xconv.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/xconv.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = xconv::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
