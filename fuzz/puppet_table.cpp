// Fuzz target of the puppet info table ("btPuppet"): any bytes give a table
// (empty when they cannot be read) whose anchors are all indices >= 0 and
// whose parts never carry the end bit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "puppet/table.h"
#include "tools/common/valpack.h"

// Loads the bytes into a new table, then walks groups, entries and motions and aborts on the first
// one that breaks a rule the loader must keep. A rejected input needs no branch of its own, since
// an empty table passes the walk at once. The seeds are JSON texts packed into the binary form
// that the loader reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::puppet;
  LogEnabled = 0;
  shared_t table;
  load_puppet_table(table, data, data + size);
  for (auto& [kind, group] : table.groups) {
    for (auto& [name, entry] : group) {
      for (std::int32_t i : entry.shadow_anchors)
        if (i < 0) std::abort();
      for (const std::string& l : entry.locater_names)
        if (l.empty()) std::abort();
      for (auto& [motion_name, motion] : entry.motions) {
        // A motion without a source would make the checks below read through null, so this one
        // comes first.
        if (!motion || !motion->source) std::abort();
        // Having no parts is shown by a null pointer; a list that exists must hold at least one
        // part.
        if (motion->source->parts) {
          if (motion->source->parts->empty()) std::abort();
          for (const anime_part_t& p : *motion->source->parts)
            if (p.mask & anime_part_t::kEnd) std::abort();
        }
        // The comparison t != t is true only for NaN, which would break the ordering of events by
        // time.
        for (auto& [t, event] : motion->events)
          if (t != t || !event) std::abort();
      }
    }
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  const char* texts[] = {
      R"({"a": {"hero": {".l": ["head", "foot"], ".s": [1, -2, [], 0],
           "walk": {"_A": [[9, 1.5, "walk"], [11, 0.2, 2, "run"], [15, 0.1, 3, 0.5, "jump"], [8]],
                    "_L": 0.5, "_H": 0.2, "_D": 0.3, "_P": 1.5, "_V": "stand",
                    "_E": [[0, 0.1, "se001", 0.5], [1, 0.2, 3, 1.0], [2, 0.3, 1, 2.0, true], [2], [5, 0.1]]},
           "list": [[8, "idle"]]}},
         "A": {"": {"basic": [[8, "x"]]}}, "m": {"rock": {"spin": {"_L": -0.5}}}})",
      R"([1, 2, 3])",
      R"({"s": {"x": {".l": "one", ".s": 0, ".q": 1, "": [[8]]}}, "zz": {}})",
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const char* text : texts) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    if (valpack::Encode(text, valpack::Options{}, &bytes, &message)) seeds.push_back(std::move(bytes));
    std::vector<std::uint8_t> shared;
    // Each text is packed a second time with other options, so the loader meets both encodings. A
    // text that fails to encode is left out.
    if (valpack::Encode(text, valpack::Options{true, false}, &shared, &message)) seeds.push_back(std::move(shared));
  }
  return seeds;
}
