#pragma once
// The growth of the resident set's high-water mark over a step of a test,
// to show that hostile data costs no memory in proportion to what it states.
#include <fstream>
#include <string>

namespace testsupport {

class PeakMemory {
 public:
  // Sets the mark to what is resident now. False where the system does not
  // let it be reset (the caller then skips).
  bool Reset() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    base_ = HighWater();
    return clear.good() && base_ >= 0;
  }
  long long GrowthBytes() const { return HighWater() - base_; }

 private:
  static long long HighWater() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
  }

  long long base_ = 0;
};

}  // namespace testsupport
