// motion_trace: plays a motion of the "btMotion" table of a program folder
// (data\btMotion.dat beside the program, not in an archive) for a fixed
// two-target action and prints the commands with their start times.
//
//   motion_trace [--set N] [--frames N] [--hit] PROGRAM_FOLDER MOTION_ID
//
// --hit adds a third target hit twice and has the user approach it.
//
// Exit status 0 when the motion was found, 1 when not, 2 for bad arguments.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/motion_trace/motion_trace.h"

int main(int argc, char** argv) {
  motiontrace::options_t options;
  std::string folder;
  std::string id;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hit") {
      options.hit = true;
    } else if ((arg == "--set" || arg == "--frames") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (arg == "--set") options.motion_set = value;
      else options.frames = value < 0 ? 0 : value;
    } else if (folder.empty()) {
      folder = arg;
    } else if (id.empty()) {
      id = arg;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty() || id.empty()) {
    std::cerr << "usage: motion_trace [--set N] [--frames N] [--hit] PROGRAM_FOLDER MOTION_ID\n";
    return 2;
  }
  setenv("VARUNE_PROGRAM_DIR", std::filesystem::absolute(folder).string().c_str(), 1);
  options.motion_id = std::atoi(id.c_str());
  std::string out;
  if (!motiontrace::trace_motion(options, out)) {
    std::cerr << "motion_trace: no motion " << options.motion_id << " (set " << options.motion_set << ") in "
              << folder << "\n";
    return 1;
  }
  std::cout << out;
  return 0;
}
