#pragma once
// Unit controllers: what a unit did and planned, kept from one step to the
// next. log_t is the base (units that are neither the player's nor NPCs),
// pc_t the player's, ai_t the NPCs' (enemies and valets). Plain data: the
// turn step, the AI, the action resolution and the actions write and read
// the fields.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "battle/records/gameid.h"
#include "vlib/noncopyable.h"
#include "vlib/rng.h"

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::info {
struct skillinf_t;
}

namespace varune::stratum {
class implement_t;
}

namespace varune::battle {
class system_t;
}

namespace varune::battle::unit {
class unit_t;
struct object_init_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

using cell_queue_t = std::deque<std::int32_t>;  // cell numbers, newest first

class log_t : public noncopyable {
 public:
  log_t() = default;
  virtual ~log_t() = default;
  // Clears moved (ai_t: also step flags 1-4 and 7).
  virtual void reset();

  bool moved = false;       // AI words: "walked"
  bool stepped = false;
  std::int32_t mark = 0;    // -1, 0 or 1; AI words: "hold_count"
  std::int32_t stay_cell = -1;
  std::int32_t stay_turn = -32768;
  cell_queue_t trail;       // at most 8
  std::shared_ptr<Xorshift::xorshift_t<64>> private_seeds;
  std::int32_t sight = 0;   // 1 seen, -1 not, 0 before the first test
  std::int32_t alternation_word = 0;  // read through alternation_value; not saved
  std::int32_t turn_stamp = 0;  // turn_second when the valets were last regrouped; saved by ai_t
};

class pc_t : public log_t {
 public:
  std::shared_ptr<void> marker_link;          // not saved
  bool player_mode = false;                   // the auto-target byte; saved
  std::int32_t marked_word = 0;               // not saved
  std::set<std::int32_t> marked_set;          // not saved
  std::int32_t last_room_cell = -1;           // saved
  bool last_action_set = false;               // the last action, not saved
  std::int32_t last_action_a = 0;
  std::int32_t last_action_b = 0;
  const info::skillinf_t* last_action_record = nullptr;  // the action record performed (not saved)
  std::unique_ptr<std::set<gameid::UNIT_ID>> stepped_off_traps;  // not saved
  bool last_use_had_targets = false;  // not saved
  bool alternation_flag = false;      // read through auto_flag_held; not saved
};

// The evasive step behaviours of an NPC.
struct evasive_step_t {
  bool enabled = true;
  std::shared_ptr<void> data;
  std::int32_t mode = 0;
  std::int32_t passive_kind = 0;
};
struct side_step_t : evasive_step_t {
  side_step_t() { mode = 1, passive_kind = 157; }
};
struct back_step_t : evasive_step_t {
  back_step_t() { mode = 0, passive_kind = 158; }
};

struct disguise_t {
  Xorshift::xorshift_t<64> seeds;
  gameid::UNIT_ID unit = 0;
};

struct known_ids_t {
  bool noted = false;  // AI words: "once_list_active"
  std::set<std::int32_t> ids;  // "once_used"
};

struct mode_memory_t;

class ai_t : public log_t {
 public:
  // Seeds copied from the unit's seeds in use; the second advanced 1 step,
  // the third 2, the fourth 3.
  explicit ai_t(const unit::unit_t& unit);
  ai_t();
  void reset() override;
  // warp_cell when it is a direction 0..7, else -1.
  std::int32_t aim_direction() const { return warp_cell >= 0 && warp_cell <= 7 ? warp_cell : -1; }
  // The unit step's per-turn bytes: acted, passed, passed again (AI words:
  // moved, moved again), skip (the turn is sat out) and hold.
  bool& acted() { return step_flags[0]; }
  bool& passed() { return step_flags[1]; }
  bool& passed_again() { return step_flags[2]; }
  bool& skip_turn() { return step_flags[3]; }
  bool& hold() { return step_flags[6]; }
  bool acted() const { return step_flags[0]; }
  bool passed() const { return step_flags[1]; }
  bool passed_again() const { return step_flags[2]; }
  bool skip_turn() const { return step_flags[3]; }
  bool hold() const { return step_flags[6]; }
  // The turn bytes and the walked byte cleared (reset); the unit step's
  // plan rows keep the passed-again byte.
  void reset_turn(bool keep_passed_again);

  // The deciders' names of the plain slots below (the saved array keeps
  // its order; "at" is the index in it):
  //   provoked        step_flags[4]  at 20  set by the provoking hook and the
  //                                         enemy sweep; cleared after use
  //   alert           saved_word1    at 17  2 while an opponent is in sight
  //   last_skill      choice_word    at 15  skill id, 0 none
  //   wander_steps    saved_word2    at 16  room decisions since the trim
  //   pursuit         saved_word3    at 18  pursuit decisions left
  //   patrol          saved_word4    at 19  patrol legs left, signed
  //   followed_cell   saved_word5    at 40  cell of the unit a valet follows
  //   back_step_turn  step_word      at 46  turn of the last back step
  //   skill_path      held_cells     at 36  handed to the skill choice
  //   rate_smoother   rate_smoother  -      not saved
  // (flee_count, seen_calls_a/b, known_ids, warp_turn/warp_cell carry
  // their own names.)
  bool& provoked() { return step_flags[4]; }
  std::int32_t& alert() { return saved_word1; }
  std::int32_t& last_skill() { return choice_word; }
  std::int32_t& wander_steps() { return saved_word2; }
  std::int32_t& pursuit() { return saved_word3; }
  std::int32_t& patrol() { return saved_word4; }
  std::int32_t& followed_cell() { return saved_word5; }
  std::int32_t& back_step_turn() { return step_word; }
  cell_queue_t& skill_path() { return held_cells; }

  cell_queue_t entrances;       // at most 5; AI words: "cell_memory"
  std::int32_t goal_cell = -1;  // AI words: "waypoint"
  std::array<Xorshift::xorshift_t<64>, 4> seeds;  // streams 0-3
  std::optional<Xorshift::xorshift_t<64>> extra_seeds;
  // Flags 1-3: acted, moved, moved again (by the action phase); 4 with them;
  // 5 swept enemy; 6 robbed; 7 hug sub-order built; 8 summoned.
  std::array<bool, 8> step_flags = {};
  std::int32_t saved_word1 = 0;
  std::int32_t choice_word = 0;
  std::int32_t saved_word2 = 0;
  std::int32_t saved_word3 = 0;
  std::int32_t saved_word4 = 0;
  std::int32_t flee_count = 0;  // the theft word
  std::int32_t hits_taken = 0;
  std::int32_t down_level = 0;  // not saved
  std::optional<disguise_t> disguise;
  std::int32_t countdown = 0;
  std::int32_t saved_word5 = 0;  // saved unsigned
  std::int32_t pending_word = 0;
  std::uint32_t saved_word6 = 0;
  std::int32_t seen_calls_a = 0;  // item stamps
  std::int32_t seen_calls_b = 0;
  std::uint32_t trap_counter = 0;
  std::uint32_t summon_counter = 0;
  std::uint32_t near_turn = 0;
  bool hidden = false;
  cell_queue_t held_cells;
  known_ids_t known_ids;
  std::uint32_t hit_flags = 0;
  std::map<std::int32_t, std::int32_t> seen_map;  // not saved
  std::array<std::uint32_t, 3> scratch_words = {};  // not saved
  side_step_t side_step;
  back_step_t back_step;
  std::int32_t step_word = 0;
  // The attacker memory (AI words: "aim_turn", "aim_dir"): the turn stamp
  // of the last meddling attack and the direction the unit then faced,
  // written by the resolution's reactions; the deciders aim a second skill
  // attempt there (enemies in that turn, valets in the next).
  std::int32_t warp_turn = -2;
  std::int32_t warp_cell = -1;
  // Seals (not saved): the kept keys the AI fills, with the byte set
  // whenever they are consulted; the two roll gates (enemies, NPCs of the
  // player's side); the seal rolls remembered by key.
  std::set<std::int32_t> kept_keys;
  bool kept_keys_consulted = false;
  std::uint8_t enemy_roll_gate = 0;
  std::uint8_t ally_roll_gate = 0;
  std::map<std::int32_t, bool> seal_rolls;
  // Kept by the resolution's reactions (not saved yet): the remembered
  // alert (turn stamp, unit id), the skill memory and its switch. The last
  // attacker (turn stamp and the direction the NPC faced) goes into
  // warp_turn and warp_cell.
  std::pair<std::int32_t, std::int32_t> remembered_alert = {0, 0};
  bool skill_memory = false;
  std::set<std::int32_t> used_skills;
  // The mode memory of the AI's weighted choices (made on first use; not
  // saved yet).
  std::shared_ptr<mode_memory_t> rate_smoother;
  // Cleared by the unit step after each decision that did something (not
  // saved).
  std::int32_t per_action_count = 0;

  // Merging and gathering: the merges counted for the usage test, the
  // gather counter (-1 once the unit merged or gathered: no more gathering)
  // and the turn_second it was last raised at. Saved after the 49 values,
  // with turn_stamp, when any of the four is not 0.
  std::int32_t merge_count = 0;
  std::int32_t gather_counter = 0;
  std::int32_t gather_stamp = 0;
};

// The list update of trail (limit 8) and entrances (limit 5): newest first,
// no cell twice; an empty list stores even -1, which the next real cell
// replaces.
void trail_push(cell_queue_t& queue, std::int32_t cell, std::size_t limit);

// The log-revealing effect: the trail gains the 8 neighbours of `p` (-1 off
// the floor) it does not hold, the entrances every doorway cell of every
// room they do not hold; the goal is dropped.
void reveal_to_log(ai_t& ai, const stratum::implement_t& floor, std::int32_t x, std::int32_t y);

// The controller getters: the NPC's ai_t and the player's pc_t, made on
// first use and kept in the unit's slots.
ai_t& npc_controller(unit::unit_t& unit);
pc_t& unit_controller(unit::unit_t& unit);

// The disguise: among the unit-table ids of the unit's kind-84 passive
// ranges, one picked with a copy of the unit's seeds advanced one step; with
// no id the unit id is 0 and the copy is not advanced.
disguise_t make_disguise(const unit::unit_t& unit);
// The NPC's disguise, made on first request.
const disguise_t& disguise_of(unit::unit_t& unit);

// Sets the fifth step flag of every enemy of the battle.
void mark_enemies_swept(system_t& system);

// The saved arrays ("pc": 11 values, "ai": 49 values, or 53 when the merge
// count, gather counter, gather stamp or turn stamp is set), written as one
// value into `writer` (after the caller's key).
void save_pc(const pc_t& pc, value_writer_base_t& writer);
void save_ai(const ai_t& ai, value_writer_base_t& writer);
// From a saved array: initial values first, then, when the first value is
// the format version 1, each field in order while values remain (a value
// of the wrong kind keeps the initial one). pc_t reads ten values (sight
// stays 0); an ai_t's sight becomes 2, -2 or 0 by sign, and its seeds are
// advanced by the program clock's tenths t: t mod 13, 19, 23, 29 (extra
// seeds t mod 11).
std::shared_ptr<pc_t> restore_pc(const packed_value_t* array);
std::shared_ptr<ai_t> restore_ai(const packed_value_t* array);
// The controllers of a saved unit map: a pc_t when "pc" holds an array, an
// ai_t when "ai" does; the log controller stays empty.
void restore_controllers(const packed_value_t& map, unit::object_init_t& init);

}  // namespace varune::battle::logic
