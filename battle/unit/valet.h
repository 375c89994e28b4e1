#pragma once
// Valets (the companions) and the unit chain. A valet keeps almost nothing
// itself: its life and conditions live in the status record, its levels in
// its "dvalet" entry, so what happens on the floor outlives the unit. The
// chain is the leader (the active player) and the valets behind it.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/unit/npc.h"
#include "data/game_record.h"

namespace varune::battle::unit {

// The unbroken line of neighbours around a unit and its index in it (-1
// when it is not in the line).
struct chain_view_t {
  std::vector<std::shared_ptr<unit_t>> units;
  std::int32_t index = -1;
};

class has_unit_chain_t {
 public:
  virtual ~has_unit_chain_t() = default;
  virtual void unit_ahead(std::shared_ptr<unit_t>& out, bool leader_alive_only, bool member_alive_only) = 0;
  virtual void unit_behind(std::shared_ptr<unit_t>& out, bool alive_only) = 0;
  virtual void chain(chain_view_t& out) = 0;
};

// The chain around `unit` (the player or a valet) on its battle.
chain_view_t build_unit_chain(const unit_t& unit);

// Counts constructions, destructions and alive/dead changes of valets.
std::int32_t& valet_revision();

class valet_unit_t : public npc_unit_t, public has_unit_chain_t {
 public:
  explicit valet_unit_t(const object_init_t& init);
  ~valet_unit_t() override;

  void save(value_writer_base_t& writer) const override;
  void attach_actor() override;

  std::int32_t level() const override;
  std::int32_t shown_level() const override;
  std::int32_t best_level() const override;
  std::int32_t reference_level() const override;
  std::int32_t level_cap() const override;
  info::level_result_t set_level(std::int32_t n) override;
  info::level_result_t add_exp(std::int32_t n) override;
  void settle_exp(std::int32_t mode) override;
  double life() const override;
  bool set_life_capped(double x, bool cap_flag, double cap) override;
  bool set_life(double x, bool cap_flag) override;
  count_limit_t count_limit() const override;
  void equipment_bonus_for(stats_t& out, const stats_t&) const override { out = {0.0, 0.0, 0.0, 0.0}; }
  void add_equipment_bonus(stats_t&, const stats_t&) const override {}
  bool set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) override;
  // The stats, and the form and shrink the conditions give (as when the
  // unit was made); true when something shown changed.
  bool recompute_status() override;
  const passive_source_t* passive_source() const override;
  condition_map_t* conditions_for_write() override;
  const condition_map_t* conditions() const override;
  void release_records() override;
  std::int32_t mapped_id() const override;
  std::int32_t hiding_decision(std::int32_t force) override;
  double hide_level() const override;

  void unit_ahead(std::shared_ptr<unit_t>& out, bool leader_alive_only, bool member_alive_only) override;
  void unit_behind(std::shared_ptr<unit_t>& out, bool alive_only) override;
  void chain(chain_view_t& out) override;

  // Leaves the floor: drops the "avalet" mark of a dead valet and refills
  // its stored life for its next summon.
  void retire();
  // The level triple of its "dvalet" entry, or (1, 1, 0).
  info::level_state_t dvalet_levels() const;
  // Stores a life value in its status record (0.0 as the smallest normal
  // double; with the keep-alive switch never below 1.0).
  void store_life(double value);
  // The fourth value of the status record's root.
  void set_status_tag(std::int32_t value);

  std::int32_t valet_id = 0;
  std::int32_t summon_skill = 0;
  std::int32_t chain_order = 0;
  bool recalled = false;  // the state dump's "devil flag" (".devil")
  bool swap_flag = false;
  bool avalet_marked = false;
  bool retired_dead = false;
  mutable std::shared_ptr<passive_source_t> passive_cache;
  mutable std::int32_t view_cache = 0;
  std::weak_ptr<unit_t> watcher;
};

}  // namespace varune::battle::unit
