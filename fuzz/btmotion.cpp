// Fuzz target of the motion table ("btMotion"): any bytes give a table whose
// parts are filed under timing keys of the five timing bits, never in an
// empty list, with the motion's flags raised exactly by its parts; the
// prepass over every motion stays defined.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/act/motion_table.h"
#include "platform/log.h"
#include "tools/common/valpack.h"

// Loads the input as a motion table and walks its motions, six part groups each, down to the
// single parts. On the way it gathers which parts need a prepass, then compares that with the
// motion's own flag and runs the prepass. A broken rule aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::battle::act;
  LogEnabled = 0;
  motion_table_t table;
  load_motion_table(table, data, data + size);
  for (auto& [key, motion] : table) {
    bool prepass = false;
    for (const part_group_t* group : {&motion.parts, &motion.parts_multi, &motion.parts_special, &motion.parts_plain,
                                      &motion.parts_moved, &motion.parts_stayed}) {
      for (const auto& [timing_key, offsets] : *group) {
        // A key needs at least one timing bit and may have no bit outside the mask.
        if (timing_key == 0 || (timing_key & ~static_cast<std::int32_t>(kTimingBits)) != 0) std::abort();
        for (const auto& [offset, parts] : offsets) {
          // An offset exists just to hold parts, so an empty list means a part was dropped after
          // its slot was made.
          if (parts.empty()) std::abort();
          for (const part_ptr& part : parts) {
            if (!part) std::abort();
            prepass = prepass || part->needs_prepass();
          }
        }
      }
    }
    // Checked both ways: a flag raised without such a part fails just as a missing one does.
    if (prepass != motion.has_prepass) std::abort();
    if ((motion.end_flags & ~kRowFlagMask) != 0) std::abort();
    // Fresh records for each motion, so no result carries over to the next.
    action_t action;
    timing_record_t timing;
    motion.prepare(nullptr, &action, &timing);
    if (timing.point3 < 0.0) std::abort();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  // Besides normal rows these hold nulls, empty rows, strings for numbers and huge values such as
  // 1e308.
  const char* texts[] = {
      R"({"1": {"0": ["attack", [0x1, 0.5, 0.25, 0.1, 0.2, 0.25, 2, -0.45], [0x200, 0.1], [0x600001, 1.0],
                      [0x400, 0.5], [0x10080], [0x30001], [0x80001], [0x100001], [0x4000001, 1.5]],
               "7": [3, null, [0x1c00, 0.2], [0x1]]},
          "012": {"0": [2, [0x1, 0.1], ["1", "0.5", "x"], [0x1, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20]]},
          "abc": {"x": ["zero", [0x80], [6], [30]]}, "9": 7})",
      R"([1, 2, 3])",
      R"({"5": {"0": [], "1": 7, "2": [null], "3": [[], [0x900, "0.25"], [0x1, {}, [], true]]}})",
      R"({"8": {"0": ["parts", [2, 1, 2147483647], [3, "se", 0.5, true], [4, 52], [0x40005, 12, 0x220000F3, true],
                      [9, 0.3], [12, 2], [14, 7, 1e20, 2.0, true], [15, 3, 2], [16, 0.1, true, true], [17, 41],
                      [0x600012, 0.5, 1, 0.1, 0.1], [19], [20, 1, 0.1, 0.1, 0.1, "nan"], [0x4000015, 2, 1, -0.25, 9],
                      [22], [23, 1], [24, 0.2, 1], [25], [26, 7, 0.5], [0x1000, 1.5], [27, 1e308], [28, 0.5],
                      [29, 1, 0, 0.5, 2]]}})",
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const char* text : texts) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    // A text that fails to encode is left out without a message. Each text is packed with two
    // option sets, so four texts give up to eight seeds.
    if (valpack::Encode(text, valpack::Options{}, &bytes, &message)) seeds.push_back(std::move(bytes));
    std::vector<std::uint8_t> shared;
    if (valpack::Encode(text, valpack::Options{true, false}, &shared, &message)) seeds.push_back(std::move(shared));
  }
  return seeds;
}
