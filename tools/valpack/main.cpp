// valpack: JSON-like text → a packed value document (see tools/common/valpack.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/valpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = valpack::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
