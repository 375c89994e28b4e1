#pragma once
// The named fields of the information rows the battle reads: the unit table
// (whose rows come in three classes, told by the type: creatures, floor
// objects and items), skills, difficulties and floors. Each class of row has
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
inline constexpr flag_t death_voice{69, 0x20};
// The presentation's exact death wait (the "DEAD" motion without the extra
// half second): its own bit, as byte 69's 0x20 is the death voice.
inline constexpr flag_t death_wait_b{69, 0x10};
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
inline constexpr flag_t halved_inflict{72, 0x40};
inline constexpr flag_t strong_spawn{72, 0x80};
inline constexpr flag_t has_mutant{73, 0x02};
inline constexpr flag_t companion{73, 0x04};       // may join the party
inline constexpr flag_t no_rare_drop{73, 0x40};
inline constexpr flag_t passes_standing{73, 0x80};
}  // namespace creature
static_assert(spans_are_own({creature::id, creature::second_id, creature::type, creature::file_position,
                             creature::size, creature::breakable, creature::standing, creature::reacts,
                             creature::faces_room, creature::equip_mask, creature::race_type, creature::min_level,
                             creature::exp_halving, creature::exp_value, creature::grow_id, creature::grow_values,
                             creature::move_frames, creature::no_death_log, creature::other_death_text,
                             creature::death_voice, creature::death_wait_b, creature::no_drop, creature::wary,
                             creature::short_patrol, creature::second_phase_kind3,
                             creature::death_wait_a, creature::actor_flag, creature::youriki_group,
                             creature::plain_thief, creature::no_unit_passive, creature::far_sight,
                             creature::alternates_skills, creature::halved_inflict, creature::strong_spawn,
                             creature::has_mutant, creature::companion, creature::no_rare_drop,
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
inline constexpr flag_t not_for_reward{68, 0x02};
inline constexpr flag_t two_appends{68, 0x08};
inline constexpr flag_t touches_data{68, 0x40};  // taking it refreshes the game data
inline constexpr flag_t own_skill_use{68, 0x80};  // used through a skill of its own
inline constexpr flag_t static_drop{69, 0x08};     // dropped by defeated standing objects
inline constexpr flag_t companion_throw{71, 0x04};  // a companion may throw it
inline constexpr flag_t transforms{74, 0x02};       // a target of the item transform
}  // namespace item
static_assert(spans_are_own({item::id, item::second_id, item::type, item::file_position, item::price,
                             item::parameter, item::stack_init, item::sub_kind, item::selectors, item::base_value,
                             item::modifier_values,
                             item::always_identified, item::not_for_reward, item::two_appends, item::touches_data,
                             item::own_skill_use, item::static_drop,
                             item::companion_throw, item::transforms},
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
inline constexpr block_t params{32, 44};
inline constexpr flag_t quiet_misses{76, 0x02};
inline constexpr flag_t acts_at_once{80, 0x01};
inline constexpr flag_t makes_relocation{80, 0x02};
inline constexpr flag_t first_line{80, 0x04};   // the line index rule: always the first line
inline constexpr flag_t second_line{80, 0x08};  // always the second
inline constexpr flag_t no_dp_cost{80, 0x20};
inline constexpr flag_t basic_like{80, 0x40};  // counts as the basic attack
inline constexpr flag_t no_warp{81, 0x02};
inline constexpr flag_t leaves_footprint{81, 0x08};
inline constexpr flag_t calls_companions{81, 0x10};
inline constexpr flag_t strikes_twice{81, 0x80};
inline constexpr flag_t no_dp_award{82, 0x01};
inline constexpr flag_t missed_item{82, 0x02};
inline constexpr flag_t foes_only{82, 0x20};
inline constexpr flag_t needs_full_life{82, 0x40};
inline constexpr flag_t strikes_twice_64{82, 0x80};  // with passive 64
inline constexpr flag_t unreflected{83, 0x01};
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
inline constexpr flag_t pays_on_effect{86, 0x40};
inline constexpr flag_t not_when_hugged{87, 0x04};
inline constexpr flag_t quiet_use{87, 0x80};
}  // namespace skill
static_assert(spans_are_own({skill::id, skill::mp_cost, skill::tp_cost, skill::dp_cost, skill::shown,
                             skill::action_id, skill::source_kind, skill::file_position, skill::effect_kind,
                             skill::params, skill::quiet_misses, skill::acts_at_once, skill::makes_relocation,
                             skill::first_line, skill::second_line, skill::no_dp_cost, skill::basic_like, skill::no_warp, skill::leaves_footprint,
                             skill::calls_companions, skill::strikes_twice, skill::no_dp_award, skill::missed_item,
                             skill::foes_only, skill::needs_full_life, skill::strikes_twice_64, skill::unreflected,
                             skill::reacted_to, skill::inspects, skill::at_cells, skill::reversed_targets,
                             skill::class_a, skill::class_b, skill::class_c, skill::class_d, skill::reach_near,
                             skill::reach_far, skill::line, skill::basic_attack, skill::class_e, skill::class_f,
                             skill::class_g, skill::sealed_h, skill::hit_tested, skill::goes_first,
                             skill::needs_passive_40_not, skill::refused_with_40, skill::blinds_camera,
                             skill::reveals_traps, skill::pays_on_effect, skill::not_when_hugged,
                             skill::quiet_use},
                            kSkillRowSize),
              "two skill-row fields share a byte or a bit");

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
}  // namespace skill_params
static_assert(view_is_own(skill::params, {skill_params::first, skill_params::second}),
              "two skill-parameter fields share a byte");

// Effect kinds 2 and 3 (restore and boost): flag bytes, the boosted value
// and its sub kind, and the three amounts.
namespace amount_params {
inline constexpr word_t<std::uint8_t> flags_a{32};
inline constexpr word_t<std::uint8_t> flags_b{33};
inline constexpr word_t<std::uint8_t> flags_c{34};  // 0x80: the real value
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
inline constexpr word_t<float> amount_rate{188};
// The flag word: its low byte and second byte are the floor settings.
inline constexpr word_t<std::uint32_t> flags{192};
}  // namespace difficulty
static_assert(spans_are_own({difficulty::id, difficulty::least_hunger, difficulty::hunger_factor,
                             difficulty::damage_factor, difficulty::foe_damage_factor, difficulty::exp_rate,
                             difficulty::exp_bands, difficulty::boss_exp_bands, difficulty::amount_rate,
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
                             floor_row::map, floor_row::stage_name, floor_row::least_stops, floor_row::most_stops,
                             floor_row::first_stops, floor_row::second_stops, floor_row::youkon_rate, floor_row::youkon_rate_b,
                             floor_row::youkon_count, floor_row::youkon_count_b, floor_row::least_traps, floor_row::most_traps,
                             floor_row::weights, floor_row::cap_flags},
                            kFloorRowSize),
              "two floor-row fields share a byte");

}  // namespace varune::info::fields
