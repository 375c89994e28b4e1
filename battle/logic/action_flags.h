#pragma once
// The two flags that raise one use of an action: flag 0 from passive 132,
// flag 1 by chance from passive 26 (configuration 31, drawn from the
// dungeon record's 64-bit engine).
#include <cstdint>

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

struct action_flags_t {
  bool flag0 = false;
  bool flag1 = false;
  // The packed form of the turn-step port: flag 0 in the low byte, flag 1
  // in the second.
  std::uint32_t packed() const { return (flag0 ? 1u : 0u) | (flag1 ? 0x100u : 0u); }
};

// For the player's unit only a use of a skill row (no source trap) whose
// row has byte-84 bit 0x80 or byte-80 bit 0x40 is rolled; every other use
// of the player gives (false, false).
action_flags_t roll_action_flags(const unit::unit_t& unit, const info::skillinf_t* row, std::int32_t trap_id = 0);

}  // namespace varune::battle::logic
