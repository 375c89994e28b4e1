/*
 * Builds the record that links an NPC with a warp target, then answers from it which skills the
 * NPC may weigh and whether the target is near enough. The two make functions set source,
 * destination and units and make the record active; a default-built one filters no skills and
 * hands out no search. Units and search are held weakly, so the methods that need them lock them
 * anew and allow for their being gone.
 */
#include "battle/logic/warp_reach.h"

#include <algorithm>

#include "battle/unit/controllers.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/npc.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

namespace detail_warp_reach {

constexpr std::int32_t kBarring[] = {0x24000003, 0x24000006, 0x24000007};

// The count serves within_reach as the greatest distance: three living valets reach three cells. A
// life of 0.5 does not count. Without a system the count is 0, which leaves only a target at
// distance 0.
std::int32_t living_valets(unit::unit_t& npc) {
  if (!npc.system) return 0;
  std::int32_t n = 0;
  step::for_each_valet(*npc.system, [&n](const step::valet_ptr_t& v) { n += v->life() >= 1.0 ? 1 : 0; });
  return n;
}

std::int32_t kind_of(const unit::unit_t& u) { return u.current_row ? u.current_row->id() : 0; }

placement_t placement_of(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0, u.dir}; }

placement_t placement_at(std::uint32_t cell, std::int32_t value) {
  const stratum::int_point_t p = stratum::from_grid_no(static_cast<stratum::grid_no>(cell));
  return {p.x, p.y, value};
}

// The destination is where `b` stands now and does not follow it later; without `b` it keeps its
// default. Clearing any_skill makes skill_allowed go by the row's flags.
warpable_t made(const placement_t& source, const std::shared_ptr<unit::unit_t>& a,
                const std::shared_ptr<unit::unit_t>& b) {
  warpable_t w;
  w.first = source;
  if (b) w.second = placement_of(*b);
  w.target = a;
  w.npc = b;
  w.any_skill = false;
  w.active = true;
  return w;
}

}  // namespace detail_warp_reach

namespace dwr = detail_warp_reach;

warpable_t::warpable_t() : record(&data::dung2_store()) {}

unit::unit_t* warpable_t::npc_is(const unit::unit_t& unit) const {
  const std::shared_ptr<unit::unit_t> n = npc.lock();
  return n.get() == &unit ? n.get() : nullptr;
}

bool warpable_t::skill_allowed(const unit::unit_t&, const info::skillinf_t& row) const {
  if (any_skill) return true;
  return row.has(info::fields::skill::reach_far) && !row.has(info::fields::skill::no_warp);
}

void warpable_t::filter_skills(const unit::unit_t& unit, std::vector<unit::skill_choice_t>& list) const {
  if (!active) return;
  const auto refused = [&](const unit::skill_choice_t& choice) {
    const std::int32_t id = choice.entry ? choice.entry->skill_id() : 0;
    if (id == 0) return true;
    const info::skillinf_t* row = info::skill_table().find(id);
    return !row || !skill_allowed(unit, *row);
  };
  list.erase(std::remove_if(list.begin(), list.end(), refused), list.end());
}

bool warpable_t::within_reach(const unit::unit_t& unit) const {
  unit::unit_t* n = npc_is(unit);
  const std::shared_ptr<unit::unit_t> t = target.lock();
  if (!n || !t || !record) return false;
  const ai_t& ai = npc_controller(*n);
  // Equality with the value kept in the NPC's controller refuses the warp. A target with the
  // friend_player bit also needs the record's flag, any other target a row for its kind.
  if ((t->type & unit::friend_player) != 0) {
    if (!record->flag || record->fourth == ai.seen_calls_a) return false;
  } else {
    if (record->rows.count(dwr::kind_of(*t)) == 0 || record->fifth == ai.seen_calls_b) return false;
  }
  // The longer axis decides: from (7, 5) to (10, 4) the differences are 3 and -1, so the distance
  // is 3 and three living valets are needed. The 64-bit differences cannot overflow, even at
  // extreme coordinates.
  const std::int64_t dx = std::int64_t{t->has_area_t::area.x0} - n->has_area_t::area.x0;
  const std::int64_t dy = std::int64_t{t->has_area_t::area.y0} - n->has_area_t::area.y0;
  if (std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) > dwr::living_valets(*n)) return false;
  return std::none_of(std::begin(dwr::kBarring), std::end(dwr::kBarring),
                      [n](std::int32_t id) { return n->find_int_record(id); });
}

std::shared_ptr<warping_t> warpable_t::warping() {
  if (!active) return {};
  if (std::shared_ptr<warping_t> held = cached.lock()) return held;
  // The search record is the target; the placed unit is the NPC.
  auto search = std::make_shared<warping_t>(first, second, std::weak_ptr<void>(target), npc.lock());
  cached = search;
  if (const std::shared_ptr<unit::unit_t> n = npc.lock()) {
    if (auto* holder = dynamic_cast<unit::npc_unit_t*>(n.get())) {
      // Only expired entries at the end are dropped; one in the middle stays until those behind it
      // have gone.
      auto& list = holder->warp_searches;
      while (!list.empty() && list.back().expired()) list.pop_back();
      list.push_back(search);
    }
  }
  return search;
}

warpable_t make_warpable_from_units(const std::shared_ptr<unit::unit_t>& a, const std::shared_ptr<unit::unit_t>& b) {
  placement_t source;
  if (a) {
    const data::dung2_t& d = data::dung2_store();
    const auto it = d.companion_footprints().find(dwr::kind_of(*a));
    source = it != d.companion_footprints().end() ? dwr::placement_at(it->second.first, it->second.second)
                                                  : dwr::placement_of(*a);
  }
  return dwr::made(source, a, b);
}

warpable_t make_warpable_from_record(const std::shared_ptr<unit::unit_t>& handle,
                                     const std::shared_ptr<unit::unit_t>& b) {
  const data::dung2_t& d = data::dung2_store();
  return dwr::made(dwr::placement_at(d.footprint_cell(), d.footprint_dir()), handle, b);
}

}  // namespace varune::battle::logic
