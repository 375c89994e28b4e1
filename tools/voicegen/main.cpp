// voicegen: a short original voice tone as a WAV file (see tools/common/voicegen.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/voicegen.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const int status = voicegen::Run(args, &message);
  std::fputs(message.c_str(), status == 0 ? stdout : stderr);
  return status;
}
