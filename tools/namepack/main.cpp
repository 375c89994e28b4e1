// namepack: a text list → the speaker-name table (see tools/common/namepack.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/namepack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = namepack::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
