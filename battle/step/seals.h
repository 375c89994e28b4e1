#pragma once
// Seals from passives: while a requirement holds, a passive seals a key (a
// skill id, or the key of a follow-up trigger). The seal collection walks
// the unit's seal passives into two sets, and the two filters drop the
// entries whose key is sealed, keeping the order of the rest.
#include <cstdint>
#include <set>
#include <vector>

namespace varune::info {
struct passiveinf_t;
struct skillinf_t;
}  // namespace varune::info
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

struct seal_keys_t {
  std::set<std::int32_t> sealed;
  std::set<std::int32_t> controller;
};

// Kind 87 always; kinds 117, 162, 165 and (NPCs only) 122 when the unit's
// foe flags have 0x02. A kind-122 chance is rolled once per key on the
// controller's stream 0 and remembered in its seal rolls.
seal_keys_t collect_seal_keys(unit::unit_t& unit);

// True when sign is 0 or the unit is not an NPC; else the controller's
// key byte is set and the answer is whether the key is among its kept keys
// (sign > 0) or not (sign < 0).
bool controller_seal_allows(std::int32_t key, unit::unit_t& unit, std::int32_t sign);

// The passive triggers (kinds 87, 116, 130: ivalue[1]; 140, 141:
// ivalue[0]; anything else and null: key 0).
std::int32_t trigger_key(const info::passiveinf_t* row);
void filter_passive_triggers(unit::unit_t& unit, std::vector<const info::passiveinf_t*>& list);

// The AI's skill candidates: the row (its id is the key; null: 0), a value
// and a byte.
struct skill_candidate_t {
  const info::skillinf_t* row = nullptr;
  std::int32_t value = 0;
  std::uint8_t flag = 0;
};
void filter_skill_candidates(unit::unit_t& unit, std::vector<skill_candidate_t>& list);

}  // namespace varune::battle::step
