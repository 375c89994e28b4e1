// Fuzz target of the staff roll files: any bytes are read as a roll (no
// device: no fonts, no pictures); a roll that loads has no NaN time, so it
// ends when its end record says or when skipped.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/log.h"
#include "sysmenu/staff_roll.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  varune::sysmenu::set_staff_music_clock([] { return 1000u; });
  varune::sysmenu::staff_roll_t roll;
  if (roll.read(data, size)) {
    if (std::isnan(roll.end_time)) __builtin_trap();
    for (const auto& line : roll.lines_pending)
      if (std::isnan(line.start) || std::isnan(line.end) || line.font < 0 || line.font > 4) __builtin_trap();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  auto record = [](std::vector<std::uint8_t>& out, std::int32_t command, std::int32_t value, char align,
                   const char* text) {
    std::vector<std::uint8_t> r(varune::sysmenu::kStaffRecordSize, 0);
    std::memcpy(r.data(), &command, 4);
    std::memcpy(r.data() + 4, &value, 4);
    r[8] = static_cast<std::uint8_t>(align);
    std::memcpy(r.data() + 9, text, std::strlen(text));
    out.insert(out.end(), r.begin(), r.end());
  };
  std::vector<std::vector<std::uint8_t>> seeds(3);
  record(seeds[0], 0, 3000, 0, "");
  record(seeds[0], 1, 60000, 0, "");
  record(seeds[0], 10, 0, 'C', "Director");
  record(seeds[0], 100, 40, 0, "");
  record(seeds[0], 23, 1000, 0, "pic");
  record(seeds[0], 26, 500, 0, "pic");
  record(seeds[0], 101, 20, 0, "");
  // No height at all, then a second end.
  record(seeds[1], 1, 1000, 0, "");
  record(seeds[1], 101, 0, 0, "");
  record(seeds[1], 101, 5, 0, "");
  seeds[2].assign(300, 0);
  return seeds;
}
