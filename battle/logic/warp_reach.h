#pragma once
// The warp reach record of one NPC decision: which skills the NPC may
// weigh, whether the target lies within warp reach, and the warp search it
// hands out, made once and shared while anyone holds it.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/evasion_steps.h"
#include "battle/unit/unit.h"

namespace varune::data {
struct dung2_t;
}
namespace varune::info {
struct skillinf_t;
}

namespace varune::battle::logic {

class warpable_t {
 public:
  warpable_t();

  // The NPC when the record's NPC is alive and is `unit`, else null.
  unit::unit_t* npc_is(const unit::unit_t& unit) const;
  // Every skill with the any-skill flag; else a row with the warp-usable
  // flag (byte 84 bit 0x20) and without the warp-barred one (byte 81 bit
  // 0x02).
  bool skill_allowed(const unit::unit_t& npc, const info::skillinf_t& row) const;
  // While active: drops the choices without a skill, without a row or
  // whose row is not allowed; the rest keep their order.
  void filter_skills(const unit::unit_t& npc, std::vector<unit::skill_choice_t>& list) const;
  // The target is within reach of the NPC: a warp permitted for it, a
  // distance no larger than the living valets and no barring condition.
  bool within_reach(const unit::unit_t& npc) const;
  // The shared search while active: the one still held, else a new one
  // (also listed with the NPC).
  std::shared_ptr<warping_t> warping();

  placement_t first;   // the source
  placement_t second;  // the destination
  data::dung2_t* record = nullptr;
  std::weak_ptr<unit::unit_t> target;
  std::weak_ptr<unit::unit_t> npc;
  std::weak_ptr<warping_t> cached;
  bool any_skill = true;
  bool active = false;
};

// A record from A to B: the source is the cell and value kept in the second
// dungeon record for A's unit kind, or A's own position and facing.
warpable_t make_warpable_from_units(const std::shared_ptr<unit::unit_t>& a, const std::shared_ptr<unit::unit_t>& b);
// The same with the source the second dungeon record's own cell and value.
warpable_t make_warpable_from_record(const std::shared_ptr<unit::unit_t>& handle,
                                     const std::shared_ptr<unit::unit_t>& b);

}  // namespace varune::battle::logic
