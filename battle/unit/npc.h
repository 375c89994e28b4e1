#pragma once
// The computer-controlled units (enemies and valets): the hiding state of
// NPCs that hold passive 91, the shared complete-resistance cache of a
// family of unit ids, and the program-wide list of NPCs that may hide.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "battle/ports/order_list.h"
#include "battle/unit/unit.h"

namespace varune::battle::act {
class action_t;
}
namespace varune::battle::logic {
class warping_t;
}

namespace varune::battle::unit {

// The keys of the passives of one unit id whose columns reach 1.0: set j of
// a triple holds the keys whose column j does (kind 3, then kind 5).
struct complete_resist_t {
  std::array<std::set<std::int32_t>, 3> kind3;
  std::array<std::set<std::int32_t>, 3> kind5;
};

class npc_unit_t;

class complete_resist_passives_t {
 public:
  explicit complete_resist_passives_t(std::int32_t family_key) : key(family_key) {}
  // The entry of a unit id of this family, built once (null: nothing fully
  // resisted, or an id outside 110..199 and 310..399 or of another family).
  const complete_resist_t* find(std::int32_t id) const;

  std::int32_t key;
  struct slot_t {
    bool engaged = false;
    std::unique_ptr<complete_resist_t> entry;
  };
  mutable std::array<slot_t, 20> slots;
};

// The family key of a unit id: (id mod 100) / 10 for ids 110..199 and
// 310..399, else -1.
std::int32_t complete_resist_key(std::int32_t id);
// Rows read by every find() that engaged a slot (tests count them).
std::uint64_t complete_resist_rows_read();

class npc_unit_t : public unit_t {
 public:
  explicit npc_unit_t(const object_init_t& init);
  ~npc_unit_t() override;

  bool is_present() const override;
  // A copy of the controller's entrances (the cells a struck NPC's route
  // holds).
  std::vector<std::int32_t> planned_route() const override;
  bool is_away() const override;

  // 0 nothing, 1 hide, 2 show.
  virtual std::int32_t hiding_decision(std::int32_t force) = 0;
  virtual double hide_level() const { return 0.0; }

  // Puts the unit into hiding_npcs once (only when it may hide).
  void enlist_hider();
  // Asks the hiding decision and appends the hide or show orders (`cause`:
  // the unit they run under, null for this one). The hiding members of the
  // NPC kinds are defined in step/hiding.cpp, with the hiding rules.
  void update_hiding(act::order_list_t& orders, std::int32_t force, const unit_t* cause);
  // The same as parts of the action being built (always forced).
  void update_hiding_sub(act::action_t& order);
  // The held-back turn end of an NPC is its hiding decision, asked again
  // with `mode` as the force.
  void pending_turn_end_orders(std::vector<std::shared_ptr<act::order_t>>& orders, std::int32_t mode) override;
  // The family cache of the current row's id, or null.
  const complete_resist_passives_t* complete_resist_passives();

  std::shared_ptr<const complete_resist_passives_t> resist_cache;
  std::int32_t resist_key = 0;
  const complete_resist_passives_t* resist_view = nullptr;
  double applied_hide_level = 0.0;
  bool hiding_recheck = false;
  std::int32_t hider_enlisted = 0;  // -1: to be listed; 1: listed or never needed
  bool can_hide = false;
  std::shared_ptr<std::int32_t> hide_token;
  // The warp searches made for this NPC's decisions (expired ones are
  // dropped from the end when a new one is listed).
  std::vector<std::weak_ptr<logic::warping_t>> warp_searches;

 protected:
  // The derived constructors' last step: passive 91 decides hiding.
  void finish_npc_construction();
  // The enemy and valet bodies: the passive source built once from the
  // current row and the skill list (with the flag entry for type bit 0x400
  // or bits 0x0C; a companion's with its youkon rows too), and the count
  // limit (passive 29: unlimited; else configuration 89, default 2, read
  // once into `view_cache`).
  const passive_source_t* cached_passive_source(std::shared_ptr<passive_source_t>& cache, bool companion) const;
  count_limit_t cached_count_limit(std::int32_t& view_cache) const;
};

// The NPCs that may hide (weak; expired entries are pruned by its walkers).
std::list<std::weak_ptr<npc_unit_t>>& hiding_npcs();

}  // namespace varune::battle::unit
