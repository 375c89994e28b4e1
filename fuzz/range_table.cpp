// Fuzz target of the range table ("btRange"): any bytes give a table whose
// entries can be shaped for every direction and list, expanded around a
// unit-less area anywhere (parked, lifted, at the edges of int32) and looked
// up for every width, without a crash or undefined arithmetic.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "battle/logic/range_table.h"
#include "platform/log.h"
#include "tools/common/valpack.h"

// Loads a table and puts each entry through the steps in the order of their data: offsets are
// shaped for a list and direction, expanded into cells around an area, and the entry's action id
// is then looked up by width. Limits on entries and points keep one input short. The aborts state
// what callers may rely on, such as a set offsets pointer and keys that match their entries.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::battle::logic;
  LogEnabled = 0;
  range_table_t table;
  load_range_table(table, data, data + size);
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  // The areas at the ends of the range are built inward, as lo + 1 and hi - 1, so that these
  // constants do not overflow themselves; any overflow then comes from the expansion.
  const varune::stratum::cell_rect_t areas[] = {{1, 1, 2, 2}, {-100, -100, -99, -99}, {lo, lo, lo + 1, lo + 1},
                                                {hi - 1, hi - 1, hi, hi}, {3, 3, 6, 6}};
  std::size_t budget = 300;  // entries shaped per input
  for (const auto& [key, entry] : table) {
    if (entry.action_id != key.first || entry.width != key.second) std::abort();
    if (!entry.offsets) std::abort();
    // The test reads the old value: entries 1 to 300 see 300 down to 1 and are shaped, while entry
    // 301 sees 0 and stops the loop after its two checks above.
    if (budget-- == 0) break;
    for (std::int32_t list = 0; list < 2; ++list) {
      for (std::int32_t d = -1; d <= 9; ++d) {
        point_list_t out;
        range_offsets(entry, out, list, d);
        // A directional entry must give no points for direction 8; an entry without directions
        // may.
        if (entry.directional() && d == 8 && !out.empty()) std::abort();
        if (out.size() > 512) continue;  // shaped, not expanded: keeps a run short
        for (const auto& area : areas) {
          const point_list_t cells = expand_range(out, &entry, nullptr, nullptr, area, false, 1);
          // Expansion may add at most one cell to the shaped points, so 4 offsets give 5 cells or
          // fewer.
          if (cells.size() > out.size() + 1) std::abort();
        }
      }
      const point_list_t& all = all_direction_offsets(entry, list);
      if (all.empty()) std::abort();
    }
    range_record_t record;
    record.action_id = entry.action_id;
    // The entry's own width is among the probes, so a key with a width of 0 or below must not be
    // found by lookup either.
    for (const std::int32_t w : {0, 1, entry.width, hi}) {
      const range_entry_t* found = find_range_entry_in(table, record, w, 3);
      if (w <= 0 && found) std::abort();
    }
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::string chain = "{\"1\": {\"1\": [0x1900, [0, 1, 1, 1, -2147483648, 2147483647]]}";
  // Each id refers to the one before it: 2 names 1 with option 2, and 199 names 198 with option 3.
  // Resolving the last one can therefore take a walk of 198 links.
  for (int i = 2; i < 200; ++i)
    chain += ", \"" + std::to_string(i) + "\": {\"1\": {\"id\": " + std::to_string(i - 1) + ", \"option\": " +
             std::to_string(i % 4) + "}}";
  chain += "}";
  std::string huge = "{\"7\": {\"2\": [0x20000, [";
  // The numbers cycle from -3 to 3, and the closing 0 makes 3001 of them, an odd count that leaves
  // one without a partner.
  for (int i = 0; i < 3000; ++i) huge += std::to_string(i % 7 - 3) + ", ";
  huge += "0], [1, 1, null, 2]]}}";
  const std::string texts[] = {
      chain,
      huge,
      R"({"100": {"1": [0, [0, -1], [1, -1]], "2": {"id": 100, "volume": 1, "option": 3}},
          "5": {"1": {"id": 6}}, "6": {"1": {"id": 5}}, "9": {"0": [1, [0, 0]], "-3": [2]},
          "10": {"1": [0x11000, [0, 0], [1, 1], [2, 2], 7]}, "x": 4, "11": {"3": [], "4": [null, "a"]}})",
      R"([1, 2, 3])",
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  // Ids 5 and 6 in the third text name each other, so following references has to end on a cycle
  // as well.
  for (const std::string& text : texts) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    if (valpack::Encode(text, valpack::Options{}, &bytes, &message)) seeds.push_back(std::move(bytes));
  }
  return seeds;
}
