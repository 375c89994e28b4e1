// rigmodel: looks into Rig2D model files (see tools/common/rigmodel.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/rigmodel.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  int status = rigmodel::Run(args, &out);
  std::fputs(out.c_str(), status == 0 ? stdout : stderr);
  return status;
}
