// rigview: renders a Rig2D model folder frame by frame (see
// tools/common/rigview.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/rigview.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = rigview::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
