// fldpack: row descriptions → a table file (see tools/common/fldpack.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/fldpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = fldpack::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
