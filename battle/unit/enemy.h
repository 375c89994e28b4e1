#pragma once
// The enemy unit: its changing state (levels, life, conditions, carried
// items, the stock that take effects draw from, its form) in one record,
// kept decoded for the rules and encoded under the saved key "npc".
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "battle/unit/npc.h"
#include "data/item_slot.h"
#include "data/levels.h"

namespace varune {
class packed_value_t;
}
namespace varune::data {
struct growth_rule_t;
}

namespace varune::battle::unit {

struct enemy_state_t {
  info::level_state_t levels{1, 1, 0};
  std::int32_t origin_level = 0;
  double life = 1.7976931348623157e308;
  condition_map_t conditions;
  std::deque<data::item_t> carried_items;
  std::int32_t stock = 0;
  bool stock_set = false;
  std::int32_t form_id = 0;

  // A fresh default state: level 1 under the enemy level cap.
  static enemy_state_t make_default();
  // One item of an id as a drop or an old saved layout adds it (nothing
  // without an information row).
  void add_item_id(std::int32_t id);
  // One item from its saved value.
  void add_item_value(const packed_value_t& value);
};

// The saved form: [condition map (3 values), level, highest level, life, 0,
// form id, items, origin level, stock].
std::vector<std::uint8_t> encode_enemy_state(const enemy_state_t& state);
// Reads a saved value into `state` (a non-array leaves it as it is), then
// clamps the experience to the level's band and raises the highest level.
void decode_enemy_state(enemy_state_t& state, const packed_value_t& value);

// The drop roll's item: by weight over configuration pairs (flag false:
// weights 121, 123, ..., 135 with ids 122, ..., 136; true: weights 139 to
// 145 with ids 140 to 146); 0 when nothing is drawn.
std::int32_t pick_drop_item_id(bool flag, Xorshift::xorshift_t<64>& source);

class enemy_unit_t : public npc_unit_t {
 public:
  explicit enemy_unit_t(const object_init_t& init);
  ~enemy_unit_t() override;

  void save(value_writer_base_t& writer) const override;
  bool is_present() const override;
  void stir_seeds() override;

  std::int32_t level() const override;
  std::int32_t shown_level() const override;
  std::int32_t best_level() const override;
  std::int32_t level_cap() const override { return 32767; }
  info::level_result_t set_level(std::int32_t n) override;
  info::level_result_t add_exp(std::int32_t) override { return {}; }
  void settle_exp(std::int32_t) override {}
  double life() const override;
  double max_life() const override;
  double base_max_life() const override;
  bool set_life_capped(double x, bool cap_flag, double cap) override;
  bool set_life(double x, bool cap_flag) override;
  bool in_pinch() const override;
  count_limit_t count_limit() const override;
  void equipment_bonus_for(stats_t& out, const stats_t&) const override { out = {0.0, 0.0, 0.0, 0.0}; }
  void add_equipment_bonus(stats_t&, const stats_t&) const override {}
  bool set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) override;
  bool static_condition() const override;
  const passive_source_t* passive_source() const override;
  condition_map_t* conditions_for_write() override;
  const condition_map_t* conditions() const override;
  void release_records() override;
  std::int32_t hiding_decision(std::int32_t force) override;

  // The decoded state (decoded on first use); the mutable form marks the
  // saved bytes stale.
  const enemy_state_t& state() const;
  enemy_state_t& state_for_change();

  void push_item_front(const data::item_t& item);
  bool any_item(const std::function<bool(const data::item_t&)>& predicate) const;
  bool any_item_for_change(const std::function<bool(data::item_t&)>& predicate);
  data::item_t take_item_if(const std::function<bool(const data::item_t&)>& predicate);
  std::deque<data::item_t> take_items();

  // The stock (kind-62 effects pass their growth rule; null for others).
  std::int32_t stock_amount(const data::growth_rule_t* kind62) const;
  std::int32_t add_stock(std::int32_t amount);
  std::int32_t take_stock(const data::growth_rule_t* kind62, std::int32_t wanted);

  // The shown identity (a disguise's name, kind and row) and the mutant
  // flag, which is the type word's pair of mutant kinds.
  struct identity_t {
    basic_string_t<char> text;
    std::int32_t kind = 0;
    const info::unitinf_t* row = nullptr;
  };
  void set_identity(const identity_t& identity, bool is_mutant);
  bool mutant() const { return type_word().is_mutant(); }
  identity_t shown_identity;

  mutable enemy_state_t state_record;
  mutable std::int32_t state_decoded = 0;
  mutable std::vector<std::uint8_t> state_bytes;
  mutable std::int32_t bytes_current = 0;
  mutable std::shared_ptr<passive_source_t> passive_cache;
  mutable std::int32_t view_cache = 0;

 private:
  void roll_drop();
};

// The unit maximum life of the unit base (the first stat).
double unit_base_max_life(const unit_t& unit);

}  // namespace varune::battle::unit
