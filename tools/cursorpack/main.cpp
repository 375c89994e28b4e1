// cursorpack: cursor-set descriptions → "mainCursor.dat" (see
// tools/common/cursorpack.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/cursorpack.h"

// Hands the arguments after the program name to cursorpack::Run and prints its message, to stdout
// on success and stderr otherwise.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = cursorpack::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
