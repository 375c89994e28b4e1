#pragma once
// The named fields of the information rows the battle and the camp read:
// the unit table (whose rows come in three classes, told by the type:
// creatures, floor objects and items), skills, difficulties, floors,
// conditions, passives, images, race numbers, shops and exchanges, and
// reminiscences. Each class of row has
// one list, and a compile-time check keeps every field on bytes of its own
// and every flag on bits of its own, so one byte never carries two
// meanings. A new field joins its list; reads go through the named fields
// (`row_bytes_t::get`, `row_bytes_t::has`), never through bare offsets.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace varune::info::fields {

// The bytes a field takes: `width` bytes from `at`; a flag takes its bits
// of one byte.
struct span_t {
  std::size_t at = 0;
  std::size_t width = 0;
  std::uint8_t bits = 0;  // 0: the whole bytes
};

// A value of type T at a byte offset.
template <class T>
struct word_t {
  std::size_t at;
  constexpr operator span_t() const { return {at, sizeof(T), 0}; }
};
// The bits of one flag byte; the flag is set when any of them is.
struct flag_t {
  std::size_t at;
  std::uint8_t bits;
  constexpr operator span_t() const { return {at, 1, bits}; }
};
// A block of bytes read in parts by its users (an array, or parameters
// whose reading depends on another field).
struct block_t {
  std::size_t at;
  std::size_t width;
  constexpr operator span_t() const { return {at, width, 0}; }
};

// True when every span lies in the row and no two share a byte, except
// flags of one byte with disjoint bits.
constexpr bool spans_are_own(std::initializer_list<span_t> spans, std::size_t row_size) {
  for (const span_t* a = spans.begin(); a != spans.end(); ++a) {
    if (a->width == 0 || a->at + a->width > row_size) return false;
    for (const span_t* b = spans.begin(); b != a; ++b) {
      const bool overlap = a->at < b->at + b->width && b->at < a->at + a->width;
      if (!overlap) continue;
      const bool flags = a->bits != 0 && b->bits != 0 && a->width == 1 && b->width == 1;
      if (!flags || (a->bits & b->bits) != 0) return false;
    }
  }
  return true;
}

// ---- the unit table (76 bytes) ----

inline constexpr std::size_t kUnitRowSize = 76;

// Every class: the id, the second id (an item's category), the type (1
// companion rows; 3, 4, 5, 12 floor objects; 6 to 11 items), the file
// position.
namespace unit_common {
inline constexpr word_t<std::int32_t> id{0};
inline constexpr word_t<std::int32_t> second_id{8};
inline constexpr word_t<std::int32_t> type{12};
inline constexpr word_t<std::int32_t> file_position{64};
}  // namespace unit_common

// What creatures and floor objects alike hold: they stand on the floor.
namespace placed {
inline constexpr word_t<std::int32_t> size{16};  // cells per side
// One life point: no life gauge, deaths without a killer's rewards, and no
// skill restriction for its AI.
inline constexpr flag_t breakable{69, 0x40};
inline constexpr flag_t reacts{70, 0x20};    // takes reaction entries
inline constexpr flag_t faces_room{73, 0x01};  // a random facing when placed
}  // namespace placed

// Creatures: enemies, companions and the player's forms.
namespace creature {
using namespace unit_common;
using namespace placed;
inline constexpr word_t<std::uint32_t> equip_mask{20};  // the item classes a companion takes
// The weapon classes of its first equipment slot (bits 0-4); the lowest
// set bit picks the camp's slot icon.
inline constexpr flag_t weapon_classes{68, 0x1F};
// Passive rows of no unit (value A unset) count for it in the battle's
// weighted passive sums.
inline constexpr flag_t takes_unkeyed_passives{68, 0x80};
inline constexpr word_t<std::int32_t> race_type{28};   // what skills aimed at a type test
inline constexpr word_t<std::int8_t> min_level{33};    // a companion row's least level
inline constexpr word_t<std::int8_t> exp_halving{35};  // experience halved this many times
inline constexpr word_t<float> exp_value{36};          // experience for a defeat
inline constexpr word_t<std::int32_t> grow_id{40};
inline constexpr block_t grow_values{44, 16};          // four floats
inline constexpr word_t<std::int32_t> move_frames{60};  // frames of one step at 30 per second, 0 none
inline constexpr flag_t standing{70, 0x02};  // never moves nor acts
inline constexpr flag_t no_death_log{68, 0x40};
inline constexpr flag_t other_death_text{69, 0x02};
// One bit, two effects: a falling unit speaks, and its death presentation
// waits exactly its "DEAD" motion (without the extra half second).
inline constexpr flag_t death_voice{69, 0x20};
// Carries and drops nothing; its AI takes its skills in packs.
inline constexpr flag_t no_drop{69, 0x80};
inline constexpr flag_t death_wait_a{70, 0x04};
inline constexpr flag_t actor_flag{70, 0x08};     // passed to its actor
inline constexpr flag_t wary{70, 0x10};           // its AI keeps away
inline constexpr flag_t short_patrol{71, 0x01};
inline constexpr flag_t youriki_group{71, 0x20};  // its group gives youriki when all fell
inline constexpr flag_t plain_thief{72, 0x02};
inline constexpr flag_t no_unit_passive{72, 0x04};
inline constexpr flag_t far_sight{72, 0x08};
inline constexpr flag_t alternates_skills{72, 0x10};
inline constexpr flag_t second_phase_kind3{72, 0x20};
// Its attacks read the attack flags one bit up (the second kind of
// attack, and its inflict bit); the camp's refine list marks its third
// stat row.
inline constexpr flag_t shifted_attack{72, 0x40};
inline constexpr flag_t strong_spawn{72, 0x80};
inline constexpr flag_t has_mutant{73, 0x02};
// The inherit (swap-summon) flag: a companion kind that takes over a saved
// companion's state; it gains no force and learns no youriki skills. A
// companion record takes its kind from it when hired and when a save is
// read.
inline constexpr flag_t inherits{73, 0x04};
inline constexpr flag_t no_rare_drop{73, 0x40};
inline constexpr flag_t passes_standing{73, 0x80};
}  // namespace creature
static_assert(spans_are_own({creature::id, creature::second_id, creature::type, creature::file_position,
                             creature::size, creature::breakable, creature::standing, creature::reacts,
                             creature::faces_room, creature::equip_mask, creature::race_type, creature::min_level,
                             creature::exp_halving, creature::exp_value, creature::grow_id, creature::grow_values,
                             creature::move_frames, creature::weapon_classes, creature::takes_unkeyed_passives,
                             creature::no_death_log, creature::other_death_text,
                             creature::death_voice, creature::no_drop, creature::wary,
                             creature::short_patrol, creature::second_phase_kind3,
                             creature::death_wait_a, creature::actor_flag, creature::youriki_group,
                             creature::plain_thief, creature::no_unit_passive, creature::far_sight,
                             creature::alternates_skills, creature::shifted_attack, creature::strong_spawn,
                             creature::has_mutant, creature::inherits, creature::no_rare_drop,
                             creature::passes_standing},
                            kUnitRowSize),
              "two creature-row fields share a byte or a bit");

// Floor objects: traps, stops and other objects of types 3, 4, 5 and 12.
namespace object {
using namespace unit_common;
using namespace placed;
inline constexpr word_t<std::int32_t> sub_kind{20};  // the object's class (2 warp, 5 valued trap)
inline constexpr word_t<std::int32_t> act{24};
inline constexpr word_t<std::int32_t> effect{28};
inline constexpr word_t<std::int32_t> level{32};
inline constexpr word_t<std::int32_t> value{40};      // the trap value of sub kind 5
inline constexpr flag_t unlisted{68, 0x08};       // left out of what lies underfoot
// What a trap does when it fires (its actor is of a kind of its own when it
// reveals itself).
inline constexpr flag_t reveals{70, 0x01};
inline constexpr flag_t removed_after{70, 0x02};
inline constexpr flag_t holds{70, 0x04};
inline constexpr flag_t passed_over{70, 0x08};
inline constexpr flag_t hidden{71, 0x01};         // placed hidden
inline constexpr flag_t ignitable{71, 0x04};      // a trap the trap usage tests count
inline constexpr flag_t unique{71, 0x40};         // one per floor
}  // namespace object
static_assert(spans_are_own({object::id, object::second_id, object::type, object::file_position, object::size,
                             object::breakable, object::reacts, object::faces_room,
                             object::sub_kind, object::act, object::effect, object::level, object::value,
                             object::unlisted, object::reveals, object::removed_after, object::holds, object::passed_over, object::hidden,
                             object::ignitable, object::unique},
                            kUnitRowSize),
              "two floor-object-row fields share a byte or a bit");

// Items: types 6 to 11.
namespace item {
using namespace unit_common;
inline constexpr word_t<std::uint32_t> price{20};       // signed 21 bits
inline constexpr word_t<std::int32_t> parameter{24};    // stack limit of types 6, 10, 11; flags of type 7
inline constexpr word_t<std::int32_t> stack_init{28};
inline constexpr word_t<std::int32_t> sub_kind{32};     // the use kind; the group of a called row
inline constexpr word_t<std::uint32_t> selectors{40};
inline constexpr word_t<float> base_value{44};
inline constexpr block_t modifier_values{48, 16};  // four floats, taken by the selectors
inline constexpr flag_t always_identified{68, 0x01};
// Kept only inside a dungeon: left out of the rewards drawn without such
// items; the camp shows it without a price and hands it to no one.
inline constexpr flag_t dungeon_only{68, 0x02};
// Locked when worn; the camp's balloon says so (text 216).
inline constexpr flag_t binds_when_worn{68, 0x04};
inline constexpr flag_t two_appends{68, 0x08};
inline constexpr flag_t touches_data{68, 0x40};  // taking it refreshes the game data
inline constexpr flag_t own_skill_use{68, 0x80};  // used through a skill of its own
inline constexpr flag_t static_drop{69, 0x08};     // dropped by defeated standing objects
// Used by throwing it at a target: the camp's shortcut goes on to the
// throw tests, a companion may throw it, and its use needs a clear way
// even when its action has no target.
inline constexpr flag_t thrown_use{71, 0x04};
inline constexpr flag_t transforms{74, 0x02};       // a target of the item transform
}  // namespace item
static_assert(spans_are_own({item::id, item::second_id, item::type, item::file_position, item::price,
                             item::parameter, item::stack_init, item::sub_kind, item::selectors, item::base_value,
                             item::modifier_values,
                             item::always_identified, item::dungeon_only, item::binds_when_worn, item::two_appends, item::touches_data,
                             item::own_skill_use, item::static_drop,
                             item::thrown_use, item::transforms},
                            kUnitRowSize),
              "two item-row fields share a byte or a bit");

// ---- skills (88 bytes) ----

inline constexpr std::size_t kSkillRowSize = 88;

namespace skill {
inline constexpr word_t<std::int32_t> id{0};
inline constexpr word_t<std::int8_t> mp_cost{4};   // 127 = all
inline constexpr word_t<std::int8_t> tp_cost{5};
inline constexpr word_t<std::int16_t> dp_cost{6};  // also the key of the skill sets
inline constexpr word_t<std::int32_t> shown{8};    // the skill shown in its place
inline constexpr word_t<std::int32_t> action_id{12};
inline constexpr word_t<std::int32_t> source_kind{16};
inline constexpr word_t<std::int32_t> file_position{24};
inline constexpr word_t<std::int32_t> effect_kind{28};
// The effect's parameters, read by the effect kind's own view.
inline constexpr block_t params{32, 40};
// The target-kind flag set (flag_set_t) the row's targets must match.
inline constexpr word_t<std::uint32_t> target_set{72};
inline constexpr flag_t quiet_misses{76, 0x02};
inline constexpr flag_t forget_after_use{77, 0x01};  // the AI does not keep it as its last skill
inline constexpr flag_t phase_one_only{78, 0x01};
inline constexpr flag_t phase_two_only{78, 0x02};
inline constexpr flag_t free_use{79, 0x01};
inline constexpr flag_t acts_at_once{80, 0x01};
inline constexpr flag_t makes_relocation{80, 0x02};
// The line index rule: always the first line; the AI's skill choice reads
// it as "no party pass" (its targets are not chosen round its party).
inline constexpr flag_t first_line{80, 0x04};
// The line index rule: always the second line; the AI's skill choice reads
// it as "chains" (a chain row picks the skill that follows).
inline constexpr flag_t second_line{80, 0x08};
inline constexpr flag_t near_guard{80, 0x10};
inline constexpr flag_t no_dp_cost{80, 0x20};
inline constexpr flag_t basic_like{80, 0x40};  // counts as the basic attack
inline constexpr flag_t no_warp{81, 0x02};
inline constexpr flag_t spares_allies{81, 0x04};
// With reach_far the use leaves a footprint; the AI's skill choice reads
// it as "spares the user" (the user is left out of its own hits).
inline constexpr flag_t leaves_footprint{81, 0x08};
inline constexpr flag_t calls_companions{81, 0x10};
inline constexpr flag_t no_reaction_codes{81, 0x20};  // its damage adds no reaction codes
inline constexpr flag_t strikes_twice{81, 0x80};
inline constexpr flag_t no_dp_award{82, 0x01};
inline constexpr flag_t missed_item{82, 0x02};
// A repos skill: the camp's repos list shows it; its use preview parks
// the units without flags and marks no target units.
inline constexpr flag_t repos{82, 0x20};
inline constexpr flag_t needs_full_life{82, 0x40};
inline constexpr flag_t strikes_twice_64{82, 0x80};  // with passive 64
inline constexpr flag_t unreflected{83, 0x01};
// Passive reactions answer it; the AI's skill choice reads it as the
// self-hit roll (the user may be among the hits).
inline constexpr flag_t reacted_to{83, 0x02};
inline constexpr flag_t inspects{83, 0x04};
inline constexpr flag_t at_cells{83, 0x08};
inline constexpr flag_t reversed_targets{83, 0x10};
// The two class bytes (skill_class_t): the first byte's bits 0-3 and the
// second's bits 0-2 are class bits; the first byte's high bits give the
// reach (bits 4-5), the line (6) and the basic attack (7).
inline constexpr flag_t class_a{84, 0x01};
inline constexpr flag_t class_b{84, 0x02};
inline constexpr flag_t class_c{84, 0x04};
inline constexpr flag_t class_d{84, 0x08};
inline constexpr flag_t reach_near{84, 0x10};
inline constexpr flag_t reach_far{84, 0x20};
inline constexpr flag_t line{84, 0x40};
inline constexpr flag_t basic_attack{84, 0x80};
inline constexpr flag_t class_e{85, 0x01};
inline constexpr flag_t class_f{85, 0x02};
inline constexpr flag_t class_g{85, 0x04};
inline constexpr flag_t sealed_h{85, 0x08};
inline constexpr flag_t hit_tested{85, 0x10};
inline constexpr flag_t goes_first{85, 0x20};
inline constexpr flag_t needs_passive_40_not{85, 0x80};  // refused without passive 40
inline constexpr flag_t refused_with_40{86, 0x01};       // refused with passive 40
inline constexpr flag_t blinds_camera{86, 0x06};
inline constexpr flag_t reveals_traps{86, 0x10};
inline constexpr flag_t usage_exempt{86, 0x20};  // no AI usage test
inline constexpr flag_t pays_on_effect{86, 0x40};
inline constexpr flag_t not_when_hugged{87, 0x04};
inline constexpr flag_t doubled_when_linked{87, 0x08};  // the AI's chance doubles with a hug partner
inline constexpr flag_t keeps_empty{87, 0x10};
inline constexpr flag_t quiet_use{87, 0x80};
}  // namespace skill
static_assert(spans_are_own({skill::id, skill::mp_cost, skill::tp_cost, skill::dp_cost, skill::shown,
                             skill::action_id, skill::source_kind, skill::file_position, skill::effect_kind,
                             skill::params, skill::target_set, skill::quiet_misses, skill::forget_after_use,
                             skill::phase_one_only, skill::phase_two_only, skill::free_use, skill::acts_at_once, skill::makes_relocation,
                             skill::first_line, skill::second_line, skill::near_guard, skill::no_dp_cost, skill::basic_like, skill::no_warp, skill::spares_allies, skill::leaves_footprint,
                             skill::calls_companions, skill::no_reaction_codes, skill::strikes_twice, skill::no_dp_award, skill::missed_item,
                             skill::repos, skill::needs_full_life, skill::strikes_twice_64, skill::unreflected,
                             skill::reacted_to, skill::inspects, skill::at_cells, skill::reversed_targets,
                             skill::class_a, skill::class_b, skill::class_c, skill::class_d, skill::reach_near,
                             skill::reach_far, skill::line, skill::basic_attack, skill::class_e, skill::class_f,
                             skill::class_g, skill::sealed_h, skill::hit_tested, skill::goes_first,
                             skill::needs_passive_40_not, skill::refused_with_40, skill::blinds_camera,
                             skill::usage_exempt, skill::reveals_traps, skill::pays_on_effect, skill::not_when_hugged,
                             skill::doubled_when_linked, skill::keeps_empty,
                             skill::quiet_use},
                            kSkillRowSize),
              "two skill-row fields share a byte or a bit");
// A bit of the target-kind set (skill::target_set): the player's own unit
// (friend bit 0x01). The area kind 0x220000F9 (round every companion)
// leaves the player out of its units when it is set.
inline constexpr std::uint32_t kTargetsPlayer = 0x02;

// True when every span lies in the block and no two share a byte.
constexpr bool view_is_own(block_t block, std::initializer_list<span_t> spans) {
  for (const span_t& s : spans) {
    if (s.at < block.at || s.at + s.width > block.at + block.width) return false;
  }
  return spans_are_own(spans, block.at + block.width);
}

// Views of the effect parameters (skill::params): each effect kind reads
// the block its own way, and each view is checked on its own.
// The first two words: a skill, a text or a target the kind names.
namespace skill_params {
inline constexpr word_t<std::int32_t> first{32};
inline constexpr word_t<std::int32_t> second{36};
inline constexpr word_t<std::int32_t> third{40};
}  // namespace skill_params
static_assert(view_is_own(skill::params, {skill_params::first, skill_params::second, skill_params::third}),
              "two skill-parameter fields share a byte");

// Effect kinds 2 and 3 (restore and boost): flag bytes, the value restored
// or boosted, the value the amount is taken from (its sub kind; 27: the
// full value), and the three terms: (rate * that value + base) * scale.
namespace amount_params {
inline constexpr word_t<std::uint8_t> flags_a{32};
inline constexpr word_t<std::uint8_t> flags_b{33};
inline constexpr word_t<std::uint8_t> flags_c{34};  // 0x80: the real value
// A bit of flags_a: the camp's passive column shows the effect without
// its amounts.
inline constexpr flag_t no_amounts{32, 0x40};
inline constexpr word_t<std::int32_t> boosted{36};
inline constexpr word_t<std::int32_t> sub_kind{40};
inline constexpr word_t<float> rate{52};
inline constexpr word_t<float> base{56};
inline constexpr word_t<float> scale{60};
}  // namespace amount_params
static_assert(view_is_own(skill::params, {amount_params::flags_a, amount_params::flags_b, amount_params::flags_c,
                                          amount_params::boosted, amount_params::sub_kind, amount_params::rate,
                                          amount_params::base, amount_params::scale}),
              "two amount-parameter fields share a byte");
static_assert(amount_params::no_amounts.at == amount_params::flags_a.at, "no_amounts is a bit of flags_a");

// Effect kind 2 read as an attack: the attack flag bytes, the target type,
// the guard, miss and critical percentages (signed), the damage terms and
// the element (-2: the user's weapon's).
namespace attack_params {
inline constexpr word_t<std::uint8_t> flags_a{32};
inline constexpr word_t<std::uint8_t> flags_b{33};
inline constexpr word_t<std::uint8_t> flags_c{34};
inline constexpr word_t<std::int32_t> target_type{36};
inline constexpr word_t<std::int8_t> guard_percent{40};
inline constexpr word_t<std::int8_t> miss_percent{41};
inline constexpr word_t<std::int8_t> critical_percent{42};
inline constexpr word_t<float> scale{52};
inline constexpr word_t<float> offset{56};
inline constexpr word_t<float> power{60};
inline constexpr word_t<std::int32_t> element{68};
}  // namespace attack_params
static_assert(view_is_own(skill::params, {attack_params::flags_a, attack_params::flags_b, attack_params::flags_c,
                                          attack_params::target_type, attack_params::guard_percent,
                                          attack_params::miss_percent, attack_params::critical_percent,
                                          attack_params::scale, attack_params::offset, attack_params::power,
                                          attack_params::element}),
              "two attack-parameter fields share a byte");

// Effect kind 4 (give a condition): the condition, its durations for type
// classes 0 to 2 (int32 each; INT_MIN: from the condition table), the level
// index, the chances next to the user and farther (NaN: the near one), the
// random extra duration and the text shown before an item's condition.
namespace condition_params {
inline constexpr word_t<std::int32_t> condition{32};
inline constexpr block_t durations{36, 12};
inline constexpr word_t<std::int32_t> level{48};
inline constexpr word_t<float> near_chance{52};
inline constexpr word_t<float> far_chance{56};
inline constexpr word_t<float> extra_duration{60};
inline constexpr word_t<float> item_text{64};
}  // namespace condition_params
static_assert(view_is_own(skill::params, {condition_params::condition, condition_params::durations,
                                          condition_params::level, condition_params::near_chance,
                                          condition_params::far_chance, condition_params::extra_duration,
                                          condition_params::item_text}),
              "two condition-parameter fields share a byte");

// A throw: its range, the throw message, the two flight values.
namespace throw_params {
inline constexpr word_t<std::int32_t> range{32};
inline constexpr word_t<std::int32_t> message{36};
inline constexpr word_t<float> flight_a{52};
inline constexpr word_t<float> flight_b{56};
}  // namespace throw_params
static_assert(view_is_own(skill::params, {throw_params::range, throw_params::message, throw_params::flight_a,
                                          throw_params::flight_b}),
              "two throw-parameter fields share a byte");

// Effect kind 59, traps laid in four rings round the user: the AI's use
// (nonzero: while an ignitable trap lies hidden, or none lies; 0: once
// every one is ignited), the message (int16), the most traps of each ring
// (int8 each) and each ring's chance per cell (floats).
namespace trap_ring_params {
inline constexpr word_t<std::uint16_t> while_hidden{32};
inline constexpr word_t<std::int16_t> message{34};
inline constexpr block_t counts{36, 4};
inline constexpr block_t chances{52, 16};
}  // namespace trap_ring_params
static_assert(view_is_own(skill::params, {trap_ring_params::while_hidden, trap_ring_params::message,
                                          trap_ring_params::counts, trap_ring_params::chances}),
              "two trap-ring-parameter fields share a byte");

// Effect kind 40 (a pack of skills): four skills and their factors (NaN:
// the pack's own).
namespace pack_params {
inline constexpr block_t skills{32, 16};
inline constexpr block_t factors{52, 16};
}  // namespace pack_params
static_assert(view_is_own(skill::params, {pack_params::skills, pack_params::factors}),
              "two pack-parameter fields share a byte");

// Effect kind 13 (a call of floor monsters round the target): the count,
// whether the called units keep their plan, the room balance of the cells.
namespace call_params {
inline constexpr word_t<std::int32_t> count{32};
inline constexpr word_t<std::int32_t> keeps_plan{36};
inline constexpr word_t<float> balance{52};
}  // namespace call_params
static_assert(view_is_own(skill::params, {call_params::count, call_params::keeps_plan, call_params::balance}),
              "two call-parameter fields share a byte");

// Effect kind 41 (the e-summon): the unit (-1, -2: drawn from the skill's
// table), the level (0 or less: added to the floor's), the count, the most
// living foes its use allows (0x7FFFFFFF: no limit), the distance from the
// party the units land at, and the level factor.
namespace e_summon_params {
inline constexpr word_t<std::int32_t> unit{32};
inline constexpr word_t<std::int32_t> level{36};
inline constexpr word_t<std::int32_t> count{40};
inline constexpr word_t<std::int32_t> most_foes{44};
inline constexpr word_t<std::int32_t> distance{48};
inline constexpr word_t<float> level_factor{52};
}  // namespace e_summon_params
static_assert(view_is_own(skill::params, {e_summon_params::unit, e_summon_params::level, e_summon_params::count,
                                          e_summon_params::most_foes, e_summon_params::distance,
                                          e_summon_params::level_factor}),
              "two e-summon-parameter fields share a byte");

// Effect kind 73 (the y-summon): the count, the floor header's weight
// columns the units are drawn from, the duration and the two conditions
// given to them, and the chances of its use at a life of a third or more
// and below a third.
namespace y_summon_params {
inline constexpr word_t<std::int32_t> count{32};
inline constexpr word_t<std::int32_t> columns{36};
inline constexpr word_t<std::int32_t> duration{40};
inline constexpr word_t<std::int32_t> condition_a{44};
inline constexpr word_t<std::int32_t> condition_b{48};
inline constexpr word_t<float> chance_high{52};
inline constexpr word_t<float> chance_low{56};
}  // namespace y_summon_params
static_assert(view_is_own(skill::params, {y_summon_params::count, y_summon_params::columns, y_summon_params::duration,
                                          y_summon_params::condition_a, y_summon_params::condition_b,
                                          y_summon_params::chance_high, y_summon_params::chance_low}),
              "two y-summon-parameter fields share a byte");

// Effect kind 77 (the z-summon): the unit, the living foes it fills up to,
// the most living foes its use allows, and the chances of its use at that
// many foes and at none (a straight line between).
namespace z_summon_params {
inline constexpr word_t<std::int32_t> unit{32};
inline constexpr word_t<std::int32_t> room{36};
inline constexpr word_t<std::int32_t> most_foes{40};
inline constexpr word_t<float> chance_at_most{52};
inline constexpr word_t<float> chance_at_none{56};
}  // namespace z_summon_params
static_assert(view_is_own(skill::params, {z_summon_params::unit, z_summon_params::room, z_summon_params::most_foes,
                                          z_summon_params::chance_at_most, z_summon_params::chance_at_none}),
              "two z-summon-parameter fields share a byte");

// Effect kind 5 (refresh): the condition removed (0x7FFFFFFF: every one a
// cure removes); with either side word set, the units of the user's side
// or of the other side are refreshed all at once instead.
namespace refresh_params {
inline constexpr word_t<std::int32_t> condition{32};
inline constexpr word_t<std::int32_t> own_side{36};
inline constexpr word_t<std::int32_t> other_side{40};
}  // namespace refresh_params
static_assert(view_is_own(skill::params, {refresh_params::condition, refresh_params::own_side,
                                          refresh_params::other_side}),
              "two refresh-parameter fields share a byte");

// Effect kind 6 (condition balloons): the user's are shown too.
namespace balloon_params {
inline constexpr word_t<std::int32_t> with_user{32};
}  // namespace balloon_params
static_assert(view_is_own(skill::params, {balloon_params::with_user}), "the balloon word lies outside the parameters");

// Effect kind 47 (greed): the duration of the condition given, and the
// three conditions one is drawn from.
namespace greed_params {
inline constexpr word_t<std::int32_t> duration{32};
inline constexpr block_t conditions{36, 12};
}  // namespace greed_params
static_assert(view_is_own(skill::params, {greed_params::duration, greed_params::conditions}),
              "two greed-parameter fields share a byte");

// Effect kind 26 (lowering a value: morale, TP) and kind 58 (TP after
// damage): the value (kind 26), the amount (a float for kind 26, an int32
// for kind 58).
namespace lower_params {
inline constexpr word_t<std::int32_t> value{32};
inline constexpr word_t<float> amount{52};
}  // namespace lower_params
namespace add_tp_params {
inline constexpr word_t<std::int32_t> amount{32};
}  // namespace add_tp_params
static_assert(view_is_own(skill::params, {lower_params::value, lower_params::amount}),
              "two lowering-parameter fields share a byte");
static_assert(view_is_own(skill::params, {add_tp_params::amount}), "the TP amount lies outside the parameters");

// Effect kind 7 (warp): the message variant of a self-warp (2: text 150,
// 3: text 214; 1: a free use adds reaction code 13) and the destination
// mode (1: the floor's gate trap, 2: objects of row kind 4, else a random
// free cell).
namespace warp_params {
inline constexpr word_t<std::int32_t> variant{32};
inline constexpr word_t<std::int32_t> destination{36};
}  // namespace warp_params
static_assert(view_is_own(skill::params, {warp_params::variant, warp_params::destination}),
              "two warp-parameter fields share a byte");

// Effect kind 8 (level): the levels added to a target of type class 0, 1
// and 2.
namespace level_params {
inline constexpr word_t<std::int32_t> delta_class_0{32};
inline constexpr word_t<std::int32_t> delta_class_1{36};
inline constexpr word_t<std::int32_t> delta_class_2{40};
}  // namespace level_params
static_assert(view_is_own(skill::params, {level_params::delta_class_0, level_params::delta_class_1,
                                          level_params::delta_class_2}),
              "two level-parameter fields share a byte");

// Effect kind 9 (curse): nonzero curses the worn items (and passive 107
// wards it off), 0 lifts the curses; the chance of the one-item mode (NaN:
// every worn item of the target).
namespace curse_params {
inline constexpr word_t<std::int32_t> curses{32};
inline constexpr word_t<float> chance{52};
}  // namespace curse_params
static_assert(view_is_own(skill::params, {curse_params::curses, curse_params::chance}),
              "two curse-parameter fields share a byte");

// Effect kind 14 (refine): the amount added to the refinement value
// (signed) and the item kind (the item row's type) refined.
namespace refine_params {
inline constexpr word_t<std::int32_t> amount{32};
inline constexpr word_t<std::int32_t> item_kind{36};
}  // namespace refine_params
static_assert(view_is_own(skill::params, {refine_params::amount, refine_params::item_kind}),
              "two refine-parameter fields share a byte");

// Effect kind 15 (append): the ability appended, and the switch (0: the
// effect does nothing).
namespace append_params {
inline constexpr word_t<std::int32_t> ability{32};
inline constexpr word_t<std::int32_t> enabled{36};
}  // namespace append_params
static_assert(view_is_own(skill::params, {append_params::ability, append_params::enabled}),
              "two append-parameter fields share a byte");

// Effect kinds 16 (detector) and 67 (jamming): the detection bits switched
// on or off; the detector's duration (0x7FFFFFFF: the rest of the floor)
// and the floor's new count base (INT_MIN: unchanged).
namespace detection_params {
inline constexpr word_t<std::int32_t> bits{32};
inline constexpr word_t<std::int32_t> duration{36};
inline constexpr word_t<std::int32_t> count_base{40};
}  // namespace detection_params
static_assert(view_is_own(skill::params, {detection_params::bits, detection_params::duration,
                                          detection_params::count_base}),
              "two detection-parameter fields share a byte");

// Effect kind 18 (cremation): nonzero burns from the party only (the user
// being the player's own unit), 0 from the targets; the chance that
// anything burns, and those of burning exactly two and three items.
namespace cremation_params {
inline constexpr word_t<std::int32_t> party_only{32};
inline constexpr word_t<float> chance{52};
inline constexpr word_t<float> two_chance{56};
inline constexpr word_t<float> three_chance{60};
}  // namespace cremation_params
static_assert(view_is_own(skill::params, {cremation_params::party_only, cremation_params::chance,
                                          cremation_params::two_chance, cremation_params::three_chance}),
              "two cremation-parameter fields share a byte");

// Effect kind 19 (remove): the kinds taken off (0x02 units; 0x08, 0x10,
// 0x20 objects of row kind 4, 5 and 6 to 11) and the text logged (0 none).
namespace remove_params {
inline constexpr word_t<std::int32_t> kinds{32};
inline constexpr word_t<std::int32_t> text{36};
}  // namespace remove_params
static_assert(view_is_own(skill::params, {remove_params::kinds, remove_params::text}),
              "two remove-parameter fields share a byte");

// Effect kind 20 (dash): the cells (negative: backwards, the facing kept),
// and whether the dash is shown (a dash sub-order).
namespace dash_params {
inline constexpr word_t<std::int32_t> distance{32};
inline constexpr word_t<std::int32_t> shown{36};
}  // namespace dash_params
static_assert(view_is_own(skill::params, {dash_params::distance, dash_params::shown}),
              "two dash-parameter fields share a byte");

// Effect kind 21 (knockback): nonzero pushes along the user's facing, 0
// along the line between the area centres; the cells pushed (0 or less:
// 1); nonzero: every target turns about at the end.
namespace knockback_params {
inline constexpr word_t<std::int32_t> along_facing{32};
inline constexpr word_t<std::int32_t> cells{36};
inline constexpr word_t<std::int32_t> turns_about{40};
}  // namespace knockback_params
static_assert(view_is_own(skill::params, {knockback_params::along_facing, knockback_params::cells,
                                          knockback_params::turns_about}),
              "two knockback-parameter fields share a byte");

// Effect kind 22 (combine): nonzero merges, 0 gathers; the partner's unit
// kind, the product's unit kind, the presentation value per merge partner,
// and the AI's chance curve (x0, x1, y0, y1).
namespace combine_params {
inline constexpr word_t<std::int32_t> merges{32};
inline constexpr word_t<std::int32_t> partner{36};
inline constexpr word_t<std::int32_t> product{40};
inline constexpr word_t<std::int32_t> slot_value{44};
inline constexpr word_t<float> curve_x0{52};
inline constexpr word_t<float> curve_x1{56};
inline constexpr word_t<float> curve_y0{60};
inline constexpr word_t<float> curve_y1{64};
}  // namespace combine_params
static_assert(view_is_own(skill::params, {combine_params::merges, combine_params::partner, combine_params::product,
                                          combine_params::slot_value, combine_params::curve_x0,
                                          combine_params::curve_x1, combine_params::curve_y0,
                                          combine_params::curve_y1}),
              "two combine-parameter fields share a byte");

// Effect kind 29 (forget items): the count of identified items forgotten
// (negative: half), the upper bound of a drawn count, and the mode word
// (nonzero: the inventory itself is shuffled).
namespace forget_item_params {
inline constexpr word_t<std::int32_t> count{32};
inline constexpr word_t<std::int32_t> most{36};
inline constexpr word_t<std::int32_t> mode{40};
}  // namespace forget_item_params
static_assert(view_is_own(skill::params, {forget_item_params::count, forget_item_params::most,
                                          forget_item_params::mode}),
              "two forget-item-parameter fields share a byte");

// Effect kinds 31 (alert) and 81 (silence): the turns, the cap addend, the
// log text (0x80000000: the kind's own) and the interval-factor addend.
namespace alert_params {
inline constexpr word_t<std::int32_t> turns{32};
inline constexpr word_t<std::int32_t> spawn_cap_add{36};
inline constexpr word_t<std::int32_t> text{40};
inline constexpr word_t<float> spawn_factor_add{52};
}  // namespace alert_params
static_assert(view_is_own(skill::params, {alert_params::turns, alert_params::spawn_cap_add, alert_params::text,
                                          alert_params::spawn_factor_add}),
              "two alert-parameter fields share a byte");

// Effect kind 32 (drop items): the count (below 1: no limit), the upper
// bound of a drawn count, and the mode word (0: a target with passive 12
// turns the use into a miss).
namespace drop_items_params {
inline constexpr word_t<std::int32_t> count{32};
inline constexpr word_t<std::int32_t> most{36};
inline constexpr word_t<std::int32_t> mode{40};
}  // namespace drop_items_params
static_assert(view_is_own(skill::params, {drop_items_params::count, drop_items_params::most,
                                          drop_items_params::mode}),
              "two drop-item-parameter fields share a byte");

// Effect kind 35 (zone): the zone's unit row.
namespace zone_params {
inline constexpr word_t<std::int32_t> zone{32};
}  // namespace zone_params
static_assert(view_is_own(skill::params, {zone_params::zone}), "the zone word lies outside the parameters");

// Effect kind 36 (appraise): the success chance of the single mode (NaN:
// the whole inventory).
namespace appraise_params {
inline constexpr word_t<float> appraise_chance{52};
}  // namespace appraise_params
static_assert(view_is_own(skill::params, {appraise_params::appraise_chance}),
              "the appraise chance lies outside the parameters");

// Effect kinds 37 (steal) and 62 (take): the growth rule of the money
// taken: its kind (0 the fixed value, 1 the level times the rate), the
// fixed value and the rate.
namespace money_params {
inline constexpr word_t<std::int32_t> kind{32};
inline constexpr word_t<std::int32_t> value{36};
inline constexpr word_t<float> rate{52};
}  // namespace money_params
static_assert(view_is_own(skill::params, {money_params::kind, money_params::value, money_params::rate}),
              "two money-parameter fields share a byte");

// Effect kind 42 (absorb): the flag word (0x01 also a fallen target, 0x02
// also a miss), the value drained (0x80000000: the damage dealt), its
// factor and the addend.
namespace absorb_params {
inline constexpr word_t<std::int32_t> flags{32};
inline constexpr word_t<std::int32_t> value{36};
inline constexpr word_t<float> factor{52};
inline constexpr word_t<float> addend{56};
}  // namespace absorb_params
static_assert(view_is_own(skill::params, {absorb_params::flags, absorb_params::value, absorb_params::factor,
                                          absorb_params::addend}),
              "two absorb-parameter fields share a byte");

// Effect kind 45 (take bomb): the bomb's unit row, the least and most
// bombs, the most live static foes the AI's use allows, and the least
// distance from the thrower.
namespace bomb_params {
inline constexpr word_t<std::int32_t> bomb{32};
inline constexpr word_t<std::int32_t> least{36};
inline constexpr word_t<std::int32_t> most{40};
inline constexpr word_t<std::int32_t> most_static_foes{44};
inline constexpr word_t<std::int32_t> least_distance{48};
}  // namespace bomb_params
static_assert(view_is_own(skill::params, {bomb_params::bomb, bomb_params::least, bomb_params::most,
                                          bomb_params::most_static_foes, bomb_params::least_distance}),
              "two bomb-parameter fields share a byte");

// Effect kind 49 (swap): nonzero keeps the user's facing, 0 turns it
// toward the target; whether the move is shown (a dash sub-order).
namespace swap_params {
inline constexpr word_t<std::int32_t> keeps_facing{32};
inline constexpr word_t<std::int32_t> shown{36};
}  // namespace swap_params
static_assert(view_is_own(skill::params, {swap_params::keeps_facing, swap_params::shown}),
              "two swap-parameter fields share a byte");

// Effect kind 51 (walk): the cells walked.
namespace walk_params {
inline constexpr word_t<std::int32_t> distance{32};
}  // namespace walk_params
static_assert(view_is_own(skill::params, {walk_params::distance}), "the walk word lies outside the parameters");

// Effect kind 55 (valet repositioning): the range action of the candidate
// cells (0x220000FB: back to the saved places), and nonzero for the line,
// 0 for the pairing.
namespace repos_params {
inline constexpr word_t<std::int32_t> range{32};
inline constexpr word_t<std::int32_t> in_line{36};
}  // namespace repos_params
static_assert(view_is_own(skill::params, {repos_params::range, repos_params::in_line}),
              "two repositioning-parameter fields share a byte");

// Effect kind 56 (loss): the turns of the loss state.
namespace loss_params {
inline constexpr word_t<std::int32_t> turns{32};
}  // namespace loss_params
static_assert(view_is_own(skill::params, {loss_params::turns}), "the loss word lies outside the parameters");

// Effect kinds 63 (traps over the rooms) and 90 (traps on the action's
// area): the trap's unit row, the message (0 none); kind 63's shares of
// the rooms' floor cells given an ignited trap and a trap in its normal
// state.
namespace strewn_trap_params {
inline constexpr word_t<std::int32_t> trap{32};
inline constexpr word_t<std::int32_t> message{36};
inline constexpr word_t<float> ignited_share{52};
inline constexpr word_t<float> normal_share{56};
}  // namespace strewn_trap_params
static_assert(view_is_own(skill::params, {strewn_trap_params::trap, strewn_trap_params::message,
                                          strewn_trap_params::ignited_share, strewn_trap_params::normal_share}),
              "two strewn-trap-parameter fields share a byte");

// Effect kind 68 (drop equipment): the equipment classes dropped (bit c -
// 7 for class c), and two words that, both 0, drop the items at the
// wearer's feet (else they are strewn round).
namespace drop_equip_params {
inline constexpr word_t<std::int32_t> classes{32};
inline constexpr word_t<std::int32_t> strewn_a{36};
inline constexpr word_t<std::int32_t> strewn_b{40};
}  // namespace drop_equip_params
static_assert(view_is_own(skill::params, {drop_equip_params::classes, drop_equip_params::strewn_a,
                                          drop_equip_params::strewn_b}),
              "two drop-equipment-parameter fields share a byte");

// Effect kind 69 (message): the text logged (0 none).
namespace message_params {
inline constexpr word_t<std::int32_t> text{32};
}  // namespace message_params
static_assert(view_is_own(skill::params, {message_params::text}), "the message word lies outside the parameters");

// Effect kind 70 (unequip): the equipment classes taken off (bit c - 7 for
// class c) and the chance (NaN: always).
namespace unequip_params {
inline constexpr word_t<std::int32_t> classes{32};
inline constexpr word_t<float> chance{52};
}  // namespace unequip_params
static_assert(view_is_own(skill::params, {unequip_params::classes, unequip_params::chance}),
              "two unequip-parameter fields share a byte");

// Effect kind 72 (darkness): the darkness value.
namespace dark_params {
inline constexpr word_t<float> density{52};
}  // namespace dark_params
static_assert(view_is_own(skill::params, {dark_params::density}), "the darkness value lies outside the parameters");

// Effect kind 76 (the world stop): its turns.
namespace world_params {
inline constexpr word_t<std::int32_t> turns{32};
}  // namespace world_params
static_assert(view_is_own(skill::params, {world_params::turns}), "the world-stop word lies outside the parameters");

// Effect kind 79 (decurse): the item kind uncursed (0x80000000: every worn
// item).
namespace decurse_params {
inline constexpr word_t<std::int32_t> item_kind{32};
}  // namespace decurse_params
static_assert(view_is_own(skill::params, {decurse_params::item_kind}), "the decurse word lies outside the parameters");

// Effect kind 80 (append vital): the TP bonus added (0 and 0x80000000:
// none) and the life bonus added (NaN: none).
namespace vital_params {
inline constexpr word_t<std::int32_t> tp{32};
inline constexpr word_t<float> life{52};
}  // namespace vital_params
static_assert(view_is_own(skill::params, {vital_params::tp, vital_params::life}),
              "two vital-parameter fields share a byte");

// Effect kinds 84 (handover) and 86 (ensuite): the skill that follows, and
// the handover's order value.
namespace follow_up_params {
inline constexpr word_t<std::int32_t> next_skill{32};
inline constexpr word_t<std::int32_t> order_value{36};
}  // namespace follow_up_params
static_assert(view_is_own(skill::params, {follow_up_params::next_skill, follow_up_params::order_value}),
              "two follow-up-parameter fields share a byte");

// ---- levels (12 bytes) ----

inline constexpr std::size_t kLevelRowSize = 12;

// Row n: a defeat's experience bonus at a level difference of n (a double)
// and the experience level n needs.
namespace level_row {
inline constexpr block_t defeat_bonus{0, 8};
inline constexpr word_t<std::int32_t> experience{8};
}  // namespace level_row
static_assert(spans_are_own({level_row::defeat_bonus, level_row::experience}, kLevelRowSize),
              "two level-row fields share a byte");

// ---- difficulties (196 bytes) ----

inline constexpr std::size_t kDifficultyRowSize = 196;

namespace difficulty {
inline constexpr word_t<std::int32_t> id{0};
inline constexpr word_t<std::int32_t> least_hunger{4};  // the least hunger of a raised step
inline constexpr word_t<float> hunger_factor{8};
inline constexpr word_t<float> damage_factor{12};        // to units with no foe flags
inline constexpr word_t<float> foe_damage_factor{16};
inline constexpr word_t<float> exp_rate{20};
inline constexpr block_t exp_bands{28, 24};       // six int16 pairs (rank threshold, level)
inline constexpr block_t boss_exp_bands{52, 24};
// Six entries of a 16-bit depth and four signed offsets (one per floor
// kind column), ending at the first zero depth.
inline constexpr block_t depth_offsets{76, 36};
// Four signed offsets each (one per column) of the object, reward and
// extra table rows.
inline constexpr block_t object_offsets{112, 4};
inline constexpr block_t reward_offsets{116, 4};
inline constexpr block_t extra_offsets{120, 4};
// Four floats each (one per column): the bonus rare items expected, and
// the chances of the two rare drops.
inline constexpr block_t bonus_rare{124, 16};
inline constexpr block_t rare_drop_a{140, 16};
inline constexpr block_t rare_drop_b{156, 16};
inline constexpr word_t<float> amount_rate{188};
// The flag word: its low byte and second byte are the floor settings.
inline constexpr word_t<std::uint32_t> flags{192};
}  // namespace difficulty
static_assert(spans_are_own({difficulty::id, difficulty::least_hunger, difficulty::hunger_factor,
                             difficulty::damage_factor, difficulty::foe_damage_factor, difficulty::exp_rate,
                             difficulty::exp_bands, difficulty::boss_exp_bands, difficulty::depth_offsets,
                             difficulty::object_offsets, difficulty::reward_offsets, difficulty::extra_offsets,
                             difficulty::bonus_rare, difficulty::rare_drop_a, difficulty::rare_drop_b,
                             difficulty::amount_rate,
                             difficulty::flags},
                            kDifficultyRowSize),
              "two difficulty-row fields share a byte");
// The bits of the flag word.
inline constexpr std::uint32_t kShowAllTraps = 0x01;    // traps shown, only ignited ones act
inline constexpr std::uint32_t kSurviveAtOne = 0x04;    // party members keep one life point
inline constexpr std::uint32_t kCaptureFlag = 0x08;
inline constexpr std::uint32_t kNoHunger = 0x20;
inline constexpr std::uint32_t kNoExperience = 0x40;

// ---- floors (168 bytes) ----

// The floor table holds the floor rows and, at offsets from them, the
// enemy, object and reward rows of the same layout; each reads its own
// fields of this list.
inline constexpr std::size_t kFloorRowSize = 168;

namespace floor_row {
inline constexpr word_t<std::int32_t> id{0};
inline constexpr word_t<std::int32_t> level{4};
inline constexpr word_t<std::int32_t> stage_id{8};
inline constexpr word_t<std::uint16_t> number{12};
inline constexpr word_t<std::uint8_t> kind{14};
inline constexpr word_t<std::uint8_t> flags{15};
// A made floor's width and height (int16 each), or a fixed floor's map id.
inline constexpr block_t map{16, 4};
inline constexpr word_t<std::uint32_t> stage_name{20};  // 1 + its offset in the trailing bytes
// Thirteen signed (least, most) pairs: the initial items of each kind.
inline constexpr block_t initial_items{44, 26};
inline constexpr word_t<std::int8_t> least_stops{78};
inline constexpr word_t<std::int8_t> most_stops{79};
inline constexpr block_t first_stops{80, 2};   // int8 (least, most)
inline constexpr block_t second_stops{82, 2};
inline constexpr word_t<float> youkon_rate{84};
inline constexpr word_t<float> youkon_rate_b{88};
inline constexpr word_t<std::int8_t> youkon_count{92};    // signed
inline constexpr word_t<std::int8_t> youkon_count_b{93};  // signed
inline constexpr word_t<std::int8_t> least_traps{94};
inline constexpr word_t<std::int8_t> most_traps{95};
inline constexpr block_t weights{100, 64};  // 16 floats
inline constexpr word_t<std::uint8_t> cap_flags{164};
}  // namespace floor_row
static_assert(spans_are_own({floor_row::id, floor_row::level, floor_row::stage_id, floor_row::number, floor_row::kind, floor_row::flags,
                             floor_row::map, floor_row::stage_name, floor_row::initial_items, floor_row::least_stops, floor_row::most_stops,
                             floor_row::first_stops, floor_row::second_stops, floor_row::youkon_rate, floor_row::youkon_rate_b,
                             floor_row::youkon_count, floor_row::youkon_count_b, floor_row::least_traps, floor_row::most_traps,
                             floor_row::weights, floor_row::cap_flags},
                            kFloorRowSize),
              "two floor-row fields share a byte");

// ---- conditions (54 bytes) ----

inline constexpr std::size_t kConditionRowSize = 54;

namespace condition {
inline constexpr word_t<std::int32_t> id{0};
// Conditions removed when this one is given (0 none).
inline constexpr block_t removes{4, 12};
// The variants given back to the user when the target reflects (0 none).
inline constexpr word_t<std::int32_t> reflected_a{16};
inline constexpr word_t<std::int32_t> reflected_b{20};
// Int16 (least, most) pairs at 4 * (3 * level + type class); 0x7FFF or
// more: unlimited.
inline constexpr block_t durations{24, 24};
inline constexpr word_t<std::int8_t> same_side_adjust{48};   // added when giver and target share a side
inline constexpr word_t<std::int8_t> other_side_adjust{49};
inline constexpr flag_t kept_when_transient{50, 0x02};
inline constexpr flag_t spares_companions{50, 0x04};  // not for units whose type low byte has 0x02
// The player's side may shake off its renewal; passive 63's "any" counts it.
inline constexpr flag_t renewal_resisted{50, 0x08};
inline constexpr flag_t clears_under_38{50, 0x10};    // a target with passive 38 loses every condition
inline constexpr flag_t untimed{50, 0x20};            // no duration adjustments
inline constexpr flag_t oustable{50, 0x40};
inline constexpr flag_t any_immunity{50, 0x80};       // an immunity to any condition covers it
inline constexpr flag_t negative{51, 0x01};
inline constexpr flag_t doubled_on_boss_floor{51, 0x02};
// Wakes a dormant unit: giving it removes condition 0x24000019, and a unit
// holding it does not fall dormant.
inline constexpr flag_t wakes{51, 0x04};
inline constexpr flag_t bad{51, 0x10};
inline constexpr flag_t copied_to_same{51, 0x20};
inline constexpr flag_t copied_to_other{51, 0x40};
inline constexpr flag_t stuns_player{51, 0x80};  // the player holding it is held back
// Not for targets with passive 38; marks the combatant it was given to.
inline constexpr flag_t marks{52, 0x02};
}  // namespace condition
static_assert(spans_are_own({condition::id, condition::removes, condition::reflected_a, condition::reflected_b,
                             condition::durations, condition::same_side_adjust, condition::other_side_adjust,
                             condition::kept_when_transient, condition::spares_companions,
                             condition::renewal_resisted, condition::clears_under_38, condition::untimed,
                             condition::oustable, condition::any_immunity, condition::negative,
                             condition::doubled_on_boss_floor, condition::wakes, condition::bad,
                             condition::copied_to_same, condition::copied_to_other, condition::stuns_player,
                             condition::marks},
                            kConditionRowSize),
              "two condition-row fields share a byte or a bit");

// ---- passives (48 bytes) ----

inline constexpr std::size_t kPassiveRowSize = 48;

namespace passive {
inline constexpr word_t<std::int32_t> owner_id{0};
inline constexpr word_t<std::int32_t> second{4};
inline constexpr word_t<std::int32_t> source{8};  // the skill or unit it comes from
inline constexpr word_t<std::int32_t> kind{12};
// Values A to D, read by the kind's own view.
inline constexpr block_t values{16, 16};
inline constexpr word_t<float> x{32};
inline constexpr word_t<float> y{36};
inline constexpr word_t<float> z{40};
// The flag byte: a cure removes it; a worn item gives it to the other
// units too; it holds while its source skill is missing, not present.
inline constexpr flag_t cured{44, 0x01};
inline constexpr flag_t reaches_others{44, 0x02};
inline constexpr flag_t without_source{44, 0x04};
}  // namespace passive
static_assert(spans_are_own({passive::owner_id, passive::second, passive::source, passive::kind, passive::values,
                             passive::x, passive::y, passive::z, passive::cured, passive::reaches_others,
                             passive::without_source},
                            kPassiveRowSize),
              "two passive-row fields share a byte");

// Values A to D as four words.
namespace passive_values {
inline constexpr word_t<std::int32_t> a{16};
inline constexpr word_t<std::int32_t> b{20};
inline constexpr word_t<std::int32_t> c{24};
inline constexpr word_t<std::int32_t> d{28};
}  // namespace passive_values
static_assert(view_is_own(passive::values, {passive_values::a, passive_values::b, passive_values::c,
                                            passive_values::d}),
              "two passive-value fields share a byte");

// Kind 46 (counterattack): the attacker's type (0 any) and three bytes of
// value D: shown, may kill, also without damage.
namespace counter_values {
inline constexpr word_t<std::int32_t> type{20};
inline constexpr word_t<std::uint8_t> shown{28};
inline constexpr word_t<std::uint8_t> may_kill{29};
inline constexpr word_t<std::uint8_t> always{30};
}  // namespace counter_values
static_assert(view_is_own(passive::values, {counter_values::type, counter_values::shown, counter_values::may_kill,
                                            counter_values::always}),
              "two counter-value fields share a byte");

// ---- images (64 bytes) ----

inline constexpr std::size_t kImageRowSize = 64;

namespace image {
inline constexpr word_t<std::int32_t> id{0};
inline constexpr word_t<std::int32_t> icon{4};  // the cell of the image as an inline icon
inline constexpr word_t<float> pivot_x{8};
inline constexpr word_t<float> pivot_y{12};
inline constexpr block_t source{16, 16};  // left, top, right, bottom floats in texels
inline constexpr block_t file{32, 32};    // the file name, zero-terminated
}  // namespace image
static_assert(spans_are_own({image::id, image::icon, image::pivot_x, image::pivot_y, image::source, image::file},
                            kImageRowSize),
              "two image-row fields share a byte");

// ---- race numbers (12 bytes) ----

inline constexpr std::size_t kRaceNumberRowSize = 12;

// The key is the unsigned 64-bit word at 0: the unit id is its high half,
// so rows sort by unit, then code.
namespace race_number {
inline constexpr word_t<std::int32_t> code{0};  // low half-word the kind, high half-word the variant
inline constexpr word_t<std::int32_t> unit{4};
inline constexpr word_t<std::int32_t> race{8};
}  // namespace race_number
static_assert(spans_are_own({race_number::unit, race_number::code, race_number::race}, kRaceNumberRowSize),
              "two race-number-row fields share a byte");

// ---- shops and exchanges (20 bytes) ----

inline constexpr std::size_t kGoodsRowSize = 20;

namespace goods {
inline constexpr word_t<std::int32_t> group{0};
inline constexpr block_t ids{4, 16};  // four unit ids, 0 none
}  // namespace goods
static_assert(spans_are_own({goods::group, goods::ids}, kGoodsRowSize), "two goods-row fields share a byte");

// ---- reminiscences (16 bytes) ----

inline constexpr std::size_t kReminiscenceRowSize = 16;

namespace reminiscence {
inline constexpr word_t<std::int32_t> floor{0};
inline constexpr word_t<std::uint32_t> mask{4};  // bit k - 1: reminiscence k lies on the floor
// The first and last floor of the rows that make up the floor's dungeon.
inline constexpr word_t<std::int32_t> first_floor{8};
inline constexpr word_t<std::int32_t> last_floor{12};
}  // namespace reminiscence
static_assert(spans_are_own({reminiscence::floor, reminiscence::mask, reminiscence::first_floor,
                             reminiscence::last_floor},
                            kReminiscenceRowSize),
              "two reminiscence-row fields share a byte");

}  // namespace varune::info::fields
