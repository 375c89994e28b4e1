#pragma once
// The unit base: every object that acts (the player's unit, enemies,
// valets). One ordered list of virtual operations serves every unit kind;
// the operations left pure are the kinds'. The passive and condition queries
// and the controller getter are members too.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "battle/unit/object.h"
#include "battle/unit/type_word.h"
#include "data/levels.h"
#include "data/passive_sets.h"

namespace varune::info {
struct passiveinf_t;
struct conditioninf_t;
struct skillinf_t;
struct captureinf_t;
struct skill_entry_t;
}  // namespace varune::info

namespace varune::battle::logic {
struct advance_conditions_result_t;
}

namespace varune::battle::act {
class order_t;
}
namespace varune::sound {
struct voice_t;
}

namespace varune::battle::unit {

// Area: size, the half-open area and read-only views of its origin.
class has_area_t {
 public:
  explicit has_area_t(std::int32_t size_cells, std::int32_t x, std::int32_t z)
      : size(size_cells), area{x, z, x + size_cells, z + size_cells}, x0(&area.x0), y0(&area.y0) {}
  has_area_t(const has_area_t&) = delete;
  has_area_t& operator=(const has_area_t&) = delete;

  std::int32_t size;
  area_t area;
  const std::int32_t* x0;
  const std::int32_t* y0;
};

// Facing 0..7, 0 = up, clockwise.
class has_dir_t {
 public:
  explicit has_dir_t(std::int32_t d) : dir(d) {}
  std::int32_t dir;
};

// The unit's own random seeds.
class has_seeds_t {
 public:
  has_seeds_t(std::uint32_t low, std::uint32_t high) : seeds_in_use(&seeds) { seeds.set_words(low, high); }
  has_seeds_t(const has_seeds_t&) = delete;
  has_seeds_t& operator=(const has_seeds_t&) = delete;
  virtual ~has_seeds_t() = default;
  // The mixin's own form advances the seeds by (n + t / 55) mod 13 steps.
  virtual void stir_seeds();

  Xorshift::xorshift_t<64> seeds;
  Xorshift::xorshift_t<64>* seeds_in_use;
};

// One entry of a unit's condition map, after its key (the passive kind):
// the condition id (owner of the passive row), the row's second word, the
// passive row, the condition's row (the source) and the remaining duration.
using condition_entry_t = data::passive_value_t;
// Passive kind -> entries (the player's lives in the status record).
using condition_map_t = data::passive_values_t;
// Passive kind -> rows with their counts (a unit's passive source; the
// player's is the program-wide rule cache, data::player_passive_set).
using passive_source_t = data::passive_set_t;
using passive_set_t = std::set<const info::passiveinf_t*>;

// The result of the condition editors: changed flag and the condition ids
// held before.
struct condition_change_t {
  bool changed = false;
  std::vector<condition_id> before;
};
struct condition_copy_t {
  std::vector<condition_id> copied;
  std::vector<condition_id> before;
  bool changed = false;
};

// A skill entry as a unit holds it (the extra skill entry among them): the
// 12-byte entry of a master row (skill id, lowest level, level bound, value).
using unit_skill_entry_t = info::skill_entry_t;
// One choice of a skill list: (entry, value, flag).
using skill_choice_t = info::skill_entry_ref_t;
struct unit_skill_list_t {
  std::vector<skill_choice_t> choices;
  std::int32_t reach = 0;
};
struct skill_list_cache_t {
  unit_skill_entry_t entry{};
  std::int32_t key = 0;
  std::unique_ptr<unit_skill_list_t> list;
};

struct basic_skill_record_t {
  std::int32_t skill_id = 0;
  const info::skillinf_t* row = nullptr;
  std::int32_t action_id = 0x22000001;
};
struct basic_action_record_t {
  std::uint8_t flag = 0;
  std::int32_t action_id = 0;
  passive_set_t passives;  // kind 86
  std::uint8_t byte = 0;
  std::uint8_t second_flag = 0;
};
struct basic_action_spec_t {
  std::int32_t action_id = 0;
  passive_set_t passives;
  std::uint8_t byte = 0;
};

// A 32-bit count and whether it is unlimited.
struct count_limit_t {
  std::int32_t count = 0;
  bool unlimited = false;
};

using stats_t = std::array<double, 4>;  // max life first

// The position override stack: a record's second and third words are x, z.
struct position_record_t {
  std::int32_t words[3] = {0, 0, 0};
};

// The class of a unit, set by the kinds' constructors: it chooses the
// controller (ai_t for the NPC kinds, pc_t for the player's unit).
enum class unit_class_t : std::uint8_t { other, player, npc, enemy, valet };
// The NPC kinds: plain NPCs, enemies and valets.
constexpr bool is_npc_class(unit_class_t c) {
  return c == unit_class_t::npc || c == unit_class_t::enemy || c == unit_class_t::valet;
}

class unit_t : public object_t, public has_area_t, public has_dir_t, public has_seeds_t {
 public:
  explicit unit_t(const object_init_t& init);
  ~unit_t() override;

  // The saved form: unit, race, x, z, dir, seeds, type, pc, ai, general
  // (with the life meter as a second item when it is not 0), hug2 (the
  // kinds append theirs).
  void save(value_writer_base_t& writer) const override;
  // The unit's own form of the mixin's stir: nothing.
  void stir_seeds() override;

  // --- object_t (unit forms) ---
  void relink(const id_map_t& ids) override;
  std::vector<object_entry_t> entries(std::int32_t kind) const override;
  bool entry_allowed(std::int32_t kind) const override;
  const area_t* area() const override { return &(has_area_t::area); }

  // --- the unit's virtual operations, in table order ---
  virtual std::int32_t level() const = 0;
  virtual std::int32_t shown_level() const = 0;
  virtual std::int32_t best_level() const = 0;
  virtual std::int32_t level_cap() const = 0;
  virtual info::level_result_t set_level(std::int32_t n) = 0;
  virtual info::level_result_t add_exp(std::int32_t n) = 0;
  virtual void settle_exp(std::int32_t mode) = 0;
  virtual std::int32_t base_weapon_id() const;
  virtual std::int32_t weapon_id() const;
  virtual double life_capped(double x) const;
  virtual double effective_life() const;
  virtual double life() const = 0;
  virtual double max_life() const;
  virtual double base_max_life() const;
  // Both answer whether the unit's life changed.
  virtual bool set_life_capped(double x, bool cap_flag, double cap) = 0;
  virtual bool set_life(double x, bool cap_flag) = 0;
  virtual bool in_pinch() const;
  virtual void basic_action_into(basic_action_record_t& out, std::int32_t& value) const;
  virtual basic_action_record_t basic_action() const;
  virtual bool action_overridden() const;
  virtual count_limit_t count_limit() const = 0;
  virtual std::shared_ptr<logic::advance_conditions_result_t> advance_conditions();
  virtual void passive_stat_bonus(stats_t& out, const stats_t& base) const;
  virtual void equipment_bonus(stats_t& out) const;
  virtual void equipment_bonus_for(stats_t& out, const stats_t& base) const = 0;
  virtual void add_equipment_bonus(stats_t& stats, const stats_t& base) const = 0;
  virtual std::vector<std::int32_t> planned_route() const;
  virtual bool set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b);
  virtual bool is_static() const;
  virtual bool has_static_condition() const;
  virtual bool is_static_alt() const;
  virtual bool is_static_solid() const;
  virtual bool is_away() const;
  virtual bool static_condition() const;
  virtual std::int32_t controller_mark();
  virtual const passive_source_t* passive_source() const = 0;
  virtual condition_map_t* conditions_for_write() = 0;
  virtual void extra_conditions(std::vector<condition_id>& list) const;
  virtual const condition_map_t* conditions() const = 0;
  virtual void release_records();
  virtual std::int32_t reference_level() const;
  virtual std::int32_t mapped_id() const;
  // The turn-end orders an NPC holds back while the player is not in
  // control (mode 0: the deferred display); nothing for other units.
  virtual void pending_turn_end_orders(std::vector<std::shared_ptr<act::order_t>>& orders, std::int32_t mode);
  // Appends the unit's voice line for a situation, {row id, 0, situation}:
  // only while the unit may speak it (alive, but for the falls 16 and 17;
  // not silenced by condition 0x24000005, but for 22), its row speaks (flag
  // byte 70 bit 0x20) and it accepts the situation. The flag is not read.
  virtual void append_voice_entries(std::vector<sound::voice_t>& voices, std::int32_t situation, std::int32_t flag);
  // Whether the voice table holds a line of the kind for the unit's row
  // (line 0, the one every situation asks for).
  virtual bool accepts_voice(std::int32_t code);
  // Drops the derived records and reads the stats again: true when the
  // shown values (the four stats) changed.
  virtual bool recompute_status();
  // True when the unit stays out of the floor-start reveal: it is away.
  virtual bool hidden_query() const;
  // The dying flag.
  bool is_dying() const { return dying; }

  // --- non-virtual members ---
  void stats(stats_t& out) const;
  void base_stats(stats_t& out) const;
  type_word_t type_word() const { return {type}; }

  // Passive and condition queries.
  bool has_passive(std::int32_t kind) const;
  void passives_of_kind(passive_set_t& out, std::int32_t kind) const;
  bool has_passive_if(std::int32_t kind, const std::function<bool(const info::passiveinf_t&)>& predicate) const;
  data::append_conditions_t* append_conditions() const;
  bool find_int_record(condition_id id) const;
  std::vector<condition_id> condition_ids() const;
  std::vector<condition_id> extra_condition_ids() const;
  condition_change_t remove_condition(condition_id id);
  condition_change_t add_condition(const info::conditioninf_t& row, double duration);
  condition_change_t add_condition(const info::conditioninf_t& row, std::int32_t duration);
  condition_copy_t copy_conditions_from(const unit_t& source, bool same, bool other);
  condition_change_t clear_conditions();
  condition_change_t clear_transient_conditions();
  condition_change_t cure_conditions();
  condition_change_t step_counted_condition();
  std::pair<float, float> passive_factor_pair() const;
  struct passive_rate_t {
    std::int32_t id = 0;
    float first = 0.0f;
    float second = 0.0f;
  };
  std::vector<passive_rate_t> passive_rate_list() const;
  // The two lists the unit's condition marks show: extra_condition_ids and
  // the ids of passive_rate_list.
  std::pair<std::vector<condition_id>, std::vector<condition_id>> condition_mark_lists() const;
  std::int32_t compare_passives_27_28() const;
  std::int32_t compare_passives_28_27() const;
  const basic_skill_record_t& basic_skill_record() const;
  basic_action_spec_t basic_action_spec() const;
  // The unit's skills and their reach (defined in logic/targets.cpp, with
  // the range rules the reach needs).
  const unit_skill_list_t& skill_list() const;
  void set_extra_skill(std::int32_t skill_id, std::vector<skill_choice_t>& choices) const;

  // The unit's controller: the NPC's ai_t, the player's pc_t, else a log_t
  // made on first use.
  logic::log_t& controller();

  // --- fields after the bases ---
  std::uint32_t type;
  std::shared_ptr<logic::log_t> log_controller;
  std::shared_ptr<logic::ai_t> ai_controller;
  std::shared_ptr<logic::pc_t> pc_controller;
  std::shared_ptr<hug_t> hug;
  std::weak_ptr<hug_t> hug_partner;
  std::vector<std::weak_ptr<position_record_t>> position_overrides;
  std::int32_t general;
  // Skill-list caches: one for a call made while another runs, the nesting
  // counter, one for an outermost call.
  mutable skill_list_cache_t inner_skill_list;
  mutable std::int32_t skill_list_depth = 0;
  mutable skill_list_cache_t outer_skill_list;
  mutable std::int32_t basic_skill_key = 0;
  mutable std::unique_ptr<basic_skill_record_t> basic_skill;
  mutable std::shared_ptr<data::append_conditions_t> append_conditions_record;
  std::uint8_t form_flag = 0;
  // Base-stat cache keyed on the type word and the level.
  mutable std::uint32_t stats_type = 0;
  mutable std::int32_t stats_level = 0;
  mutable stats_t stats_cache = {0.0, 0.0, 0.0, 0.0};
  mutable std::unique_ptr<unit_skill_entry_t> extra_skill;
  unit_class_t unit_class = unit_class_t::other;
  bool dying = false;
  // Regeneration and drain below one life point, in meter units
  // (configuration 108 per life point); whole points are taken out at the
  // step start and end.
  std::int32_t life_meter = 0;
  // Nonzero while the player has told the companions not to attack (the
  // skill choice of a companion then drops attack skills); not saved.
  std::int32_t no_attack_order = 0;
};

// Filling the construction record of a unit (the battle system calls them).
// From parameters: the id from the running serial (advanced by one), seeds
// from the battle's four seed words; with `inherit`, its log and ai
// controllers, attachment, general value and hug link carry over.
object_init_t unit_init_from_parameters(system_t* system, std::int32_t& serial, const std::uint32_t (&words)[4],
                                        const info::unitinf_t* row, std::int32_t x, std::int32_t z,
                                        std::int32_t dir, std::uint32_t type, const unit_t* inherit);
// From a saved map: a fresh id; keys that are missing or of the wrong kind
// give the defaults (x, z 0; dir 4; seeds 0x0139408D00000000; general 0).
object_init_t unit_init_from_saved(system_t* system, std::int32_t& serial, const packed_value_t& map,
                                   const info::unitinf_t* row, std::uint32_t type);
// The same with the battle's object counter (stratum_token) and seed words.
object_init_t unit_init_from_parameters(system_t& system, const info::unitinf_t* row, std::int32_t x,
                                        std::int32_t z, std::int32_t dir, std::uint32_t type,
                                        const unit_t* inherit);
object_init_t unit_init_from_saved(system_t& system, const packed_value_t& map, const info::unitinf_t* row,
                                   std::uint32_t type);

// The program-wide records of the units (the permanent empty and the last
// shared append-conditions record, the logged bad stat rows); tests only.
void reset_unit_program_state();
// Forgets the last shared append-conditions record: the next unit that
// asks builds a new one.
void drop_shared_append_conditions();

// The capture chance (free function).
struct capture_rates_t {
  std::int32_t attempts = 0;
  float first = 0.0f;
  float last = 0.0f;
  float full_factor = 0.0f;
  float pinch_factor = 0.0f;
};
double capture_chance(const info::captureinf_t& row, const capture_rates_t& rates, std::int32_t count, double life,
                      double max_life);

// The life a capped write of x stores over the current life: with the flag,
// a value above the cap stores the cap, or the current life when that is
// already above it (a maximum that fell is neither raised past nor cut to).
double capped_life(double current, double x, bool cap_flag, double cap);

}  // namespace varune::battle::unit
