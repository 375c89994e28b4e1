// rigtrace: prints a model's parameters frame by frame (see tools/common/rigtrace.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/rigtrace.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  const int status = rigtrace::Run(args, &out);
  std::fputs(out.c_str(), status == 0 ? stdout : stderr);
  return status;
}
