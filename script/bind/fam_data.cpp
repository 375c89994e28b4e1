// The game-data families: the script value arrays, the status resets and
// test presets, the party and its active player, valets with their levels
// and build-up, youkon, youriki and the shortcut row. The bodies are the
// game data's; what touches a running battle goes through the battle-state
// port.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "data/config_rules.h"
#include "data/dungeon_modes.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/game_state_calls.h"
#include "data/item_calls.h"
#include "data/levels.h"
#include "data/valets.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"

namespace varune::bind {

namespace ops_data {
namespace {

using namespace ::varune::data;

// The port is fetched again on each call, so it must be set before the first script call. It is
// there even while no battle runs, which is why several callers below ask exists() first.
BattleStatePort& battle() { return *script_ports().battle_state; }

// Holds a 64-bit result to the 32-bit range instead of letting it wrap. Callers must widen before
// they add: 2147483647 + 5 summed in 64 bits comes back as 2147483647, while the same sum in 32
// bits would already have overflowed.
std::int32_t saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// A request x held to a limit m: x up to m (0 when negative), else m.
std::int32_t clamp_to(std::int32_t x, std::int32_t m) { return x <= m ? std::max(x, 0) : m; }

// ---- game-data values ----

std::int32_t get_signed(std::uint32_t n) { return get_ivalue(n); }
// Signed and unsigned access share one set of variables and differ only in how the 32 bits are
// read. A variable set to 4294967295 through set_unsigned reads back as -1 through get_signed and
// as 4294967295 here.
std::uint32_t get_unsigned(std::uint32_t n) { return static_cast<std::uint32_t>(get_ivalue(n)); }
void set_signed(std::uint32_t n, std::int32_t v) { set_ivalue(n, v); }
void set_unsigned(std::uint32_t n, std::uint32_t v) { set_ivalue(n, static_cast<std::int32_t>(v)); }
double get_real(std::uint32_t n) { return get_fvalue(n); }
void set_real(std::uint32_t n, double v) { set_fvalue(n, v); }
// The text is copied into a string of its own, so the result does not hang on the stored value.
std::string get_string(std::uint32_t n) { return std::string(get_svalue(n).view()); }
// nil and "" both empty the variable (only when it holds a text).
void set_string(std::uint32_t n, std::optional<std::string_view> text) { set_svalue(n, text.value_or("")); }
bool is_maze_like() { return game_mode_state().maze_rank > 0; }
std::int32_t maze_rank() { return game_mode_state().maze_rank; }
std::string to_name(std::int32_t id) { return std::string(text_find(1, id).view()); }
std::string equip_name(std::int32_t owner, std::int32_t type, bool short_form, bool detail) {
  return std::string(item_calls_t::equip_name(owner, type, short_form, detail).view());
}

// ---- status reset and tests ----

bool reset_status(bool full) { return game_state_calls_t::reset_status(full); }

// Marks the carried items identified, frees equipment from locks and from owners who are no longer
// in the party, then empties the dungeon's known-item counts. The party set must already be up to
// date, since it decides which owners stay.
bool reset_item() {
  std::vector<item_t>& slots = item_store_t::slots_for_change(game_record().items);
  const id_set_t& present = exist_section();
  for (item_t& s : slots) {
    // Slots with id 0 hold no item and keep their flags. For the rest both bits are written
    // together, so that an item is not left marked identified and unidentified at once.
    if (s.id != 0) s.flags = (s.flags & ~item_t::unidentified) | item_t::identified;
    if (!s.is_equipment()) continue;
    // Only equipment gets this far, so a lock on a stackable item survives the reset.
    s.flags &= ~item_t::locked;
    // Owner 0 means nobody wears it. An owner is taken off only when missing from the party: with
    // members {3, 5}, equipment of owner 5 stays on and equipment of owner 8 is released.
    if (s.owner() != 0 && present.count(s.owner()) == 0) s.set_owner(0);
  }
  // The dungeon's 16-bit counts by item id start again.
  if (dungeon_t* d = game_record().dungeon.get()) {
    dungeon_t& body = dungeon_store_t::body(*d);
    // The counts are looked at through the reading access first, so a dungeon with nothing to
    // clear is not opened for change.
    if (!known_items_t::items(body.known).empty()) {
      known_items_t& known = dungeon_store_t::body_for_change(*d).known;
      known_items_t::items(known).clear();
      // saved_valid goes to 0 beside a direct edit of a section, here as in enter_player and
      // remove_active. A new edit of this kind has to do the same.
      known.saved_valid = 0;
    }
  }
  touch_game_data();
  return true;
}

bool reset_game_data() { return game_state_calls_t::reset_dungeon_data(); }
bool test_latest_valet_level(std::int32_t) { return false; }

// Packs the script's arguments into one test_status_t. The order differs from the record's: the
// fourth value arrives before the third, with two unnamed numbers between them that are not used.
// Reordering the parameters means reordering the binding row as well.
void test_status(std::int32_t level, double ratio, std::int32_t mp, float fourth, double, double, std::int32_t third,
                 std::int32_t valet_level, double valet_ratio) {
  test_status_t v;
  v.level = level;
  v.ratio = ratio;
  v.second = mp;
  v.third = third;
  v.fourth = fourth;
  v.valet_level = valet_level;
  v.valet_ratio = valet_ratio;
  game_state_calls_t::test_status(v);
}

// Differs from test_status in giving three valet ratios in place of one level and ratio, so
// valet_level and valet_ratio keep the defaults of test_status_t. The last number is accepted but
// not used.
void test_status2(std::int32_t level, double ratio, std::int32_t mp, std::int32_t fourth, std::int32_t third,
                  double first_valet, double second_valet, double third_valet, double) {
  test_status_t v;
  v.level = level;
  v.ratio = ratio;
  v.second = mp;
  v.third = third;
  // The value arrives as an integer here and as a float in test_status. Whole numbers up to
  // 16777216 convert exactly; 16777217 would become 16777216.
  v.fourth = static_cast<float>(fourth);
  v.valet_ratios[0] = first_valet;
  v.valet_ratios[1] = second_valet;
  v.valet_ratios[2] = third_valet;
  game_state_calls_t::test_status2(v);
}

void test_point(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

// ---- player ----

bool is_exist_player(std::int32_t id) { return game_state_calls_t::is_existing(id); }

// Adding a member who is already there changes nothing in the set and still answers true; only id
// 0 is refused. The active player is not switched.
bool enter_player(std::int32_t id) {
  if (id == 0) return false;
  id_set_t& set = exist_section();
  game_record().exist.saved_valid = 0;
  set.insert(id);
  return true;
}

// Answers true for any id but 0, member or not. The active player's variable is left as it is, so
// it can name someone outside the set afterwards; prev_active_player allows for that.
bool leave_player(std::int32_t id) {
  if (id == 0) return false;
  id_set_t& set = exist_section();
  game_record().exist.saved_valid = 0;
  set.erase(id);
  return true;
}

// Variable 0 of the signed game-data values holds the active player's id. Switching goes through
// the battle port in set_active_player rather than by writing the variable here.
std::int32_t active_player() { return get_ivalue(0); }
bool set_active_player(std::int32_t id) { return battle().switch_active_player(id); }
std::int32_t next_active_player() { return battle().next_active_player(); }

// The member before the active one (the largest when the active one is the
// first or no member); nothing when that is the active one.
std::int32_t prev_active_player() {
  const id_set_t& set = exist_section();
  if (set.empty()) return 0;
  const std::int32_t active = get_ivalue(0);
  auto it = set.find(active);
  std::int32_t id;
  // With members {3, 5, 9}, active 5 gives 3, active 3 wraps round to 9, and active 7, who is no
  // member, also gives 9. The test for begin() must come before std::prev, which may not step back
  // from the first element.
  if (it == set.end() || it == set.begin()) {
    id = *set.rbegin();
  } else {
    id = *std::prev(it);
  }
  // A party of one wraps round to the active player, which counts as no previous member, so no
  // switch is asked for.
  if (id == active) return 0;
  // The id is reported only when the port accepted the switch. A script therefore reads 0 for an
  // empty party, a party of one and a refused switch alike.
  return battle().switch_active_player(id) ? id : 0;
}

bool is_player_alive() {
  status_t* s = game_record().status.get();
  if (!s) return false;
  // Hit points are fractional, and less than one whole point counts as dead: 0.9 answers false and
  // 1.0 answers true.
  return std::max(status_store_t::body(*s).hit_points, 0.0) >= 1.0;
}

// A recorded result comes before the running battle: once its first field is no longer -1, its
// flag is the answer and the port is not asked. With neither a result nor a battle the answer is
// false.
bool is_boss_alive() {
  const result_t& result = result_section();
  if (result.first != -1) return result.flag;
  if (!battle().exists()) return false;
  return battle().boss_alive();
}

std::int32_t player_level() { return pc_section().level; }
std::int32_t player_best_level() { return pc_section().master_level; }
std::int32_t player_exp() { return pc_section().experience; }

// Runs a level rule on a copy of the player's level, highest level and experience, then writes all
// three back and returns the kind the rule reported. The callback must change only the copy,
// because anything it wrote to these record fields directly would be overwritten.
template <class F>
std::int32_t change_player(F&& f) {
  pc_record_t& pc = pc_section_for_change();
  info::level_state_t s{pc.level, pc.master_level, pc.experience};
  info::level_result_t out;
  f(s, out);
  pc.level = s.level;
  pc.master_level = s.highest;
  pc.experience = s.experience;
  return out.kind;
}

std::int32_t set_player_level(std::int32_t level) {
  // A level of 0 or less starts the record again at level 1.
  const std::int32_t cap = level <= 0 ? 0 : info::level_cap(0);
  // The cap of 0 chosen above goes to the rule together with the level as requested, so the
  // restart is carried out by set_level itself and not by writing the fields here.
  return change_player([&](info::level_state_t& s, info::level_result_t& out) { s.set_level(out, cap, level, 0); });
}

std::int32_t set_player_exp(std::int32_t exp) {
  return change_player(
      [&](info::level_state_t& s, info::level_result_t& out) { s.set_exp(out, exp, info::level_cap(0)); });
}

bool set_bogy(std::int32_t) { return false; }

// ---- valets ----

bool is_valet_alive(std::int32_t id) { return id != 0 && valet_alive(id); }
bool is_valet_exist(std::int32_t id) { return dvalet_exists(id); }
bool is_valet_active(std::int32_t id) { return id != 0 && active_valet_entry(id, false) != nullptr; }
std::int32_t get_valet_level(std::int32_t id) { return valet_level(id); }

// Valets share the unit table with items, so the row's type is checked: an id that has a row of
// another type gives 0, just like an unknown id.
std::int32_t get_valet_min_level(std::int32_t id) {
  const info::unitinf_t* row = info::unit_table().find(id);
  return row && row->type() == 1 ? row->min_level() : 0;
}

// One cap holds for all valets, so the id plays no part. set_valet_exp_of and check_youriki use
// the same cap.
std::int32_t get_valet_max_level(std::int32_t) { return max_level(); }

std::int32_t get_valet_exp(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  return r ? r->experience : 0;
}

std::int32_t get_remain_exp(std::int32_t id) { return id == 0 ? 0 : do_BTL_GetRemainExp(id); }

// Gives the full width of the valet's present level, not what is still missing: with thresholds of
// 100 for this level and 250 for the next, the answer is 150 whatever experience has been
// gathered.
std::int32_t get_tender_exp(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  // An unknown valet counts as level 1. The upper bound stops one short of INT32_MAX so that level
  // + 1 below cannot overflow.
  const std::int32_t level = std::clamp(r ? r->level : 1, 1, INT32_MAX - 1);
  const std::int32_t low = info::levelinf_threshold(level);
  const std::int32_t high = info::levelinf_threshold(level + 1);
  // A threshold of INT32_MAX is not treated as a real step. Without this test the difference would
  // come out as a huge number instead of 0.
  if (low == INT32_MAX || high == INT32_MAX) return 0;
  return saturate(std::max<std::int64_t>(0, static_cast<std::int64_t>(high) - low));
}

std::int32_t get_valet_count() { return static_cast<std::int32_t>(dvalet_section().size()); }

// Shared by set_valet_active and erase_valet. Removing an id that is not active does no harm, so
// callers need not check first.
void remove_active(std::int32_t id) {
  auto& section = game_record().avalet;
  keyed_section_t::entries_b(section).erase(id);
  section.saved_valid = 0;
}

bool set_valet_active(std::int32_t id, bool active) {
  // This test comes before the others so that during a battle the active section stays untouched,
  // even for an id that is no longer a valet.
  if (battle().exists()) return false;
  if (id == 0) return false;
  if (!dvalet_exists(id)) {
    // An id without a valet record must not stay active, so a leftover entry is dropped although
    // the request itself fails.
    remove_active(id);
    return false;
  }
  if (active) {
    // Passing true makes the entry when it is missing, where is_valet_active passes false to look
    // without making one. The returned entry is not needed.
    active_valet_entry(id, true);
    game_record().avalet.saved_valid = 0;
  } else {
    remove_active(id);
  }
  return true;
}

// Frame for changes to one valet: opens the section for change, lets the callback work on the
// record and returns the kind it reports. An unknown id skips the callback and gives 0.
template <class F>
std::int32_t change_valet(std::int32_t id, F&& f) {
  dvalet_section_for_change();
  std::int32_t kind = 0;
  if (valet_record_t* r = dvalet_find(id)) kind = f(*r);
  // Comes after the callback so that it works from the changed record. It is also called when the
  // id was not found.
  raise_bexp_of(id);
  return kind;
}

// Common end of set_valet_exp and add_valet_exp. The rule works on a copy that may not pass
// max_level(), and level, highest level and experience are stored together so that they stay in
// step. Negative experience is taken as 0.
info::level_result_t set_valet_exp_of(valet_record_t& r, std::int32_t exp) {
  info::level_state_t s{r.level, r.highest_level, r.experience};
  info::level_result_t out;
  s.set_exp(out, std::max(exp, 0), max_level());
  r.level = s.level;
  r.highest_level = s.highest;
  r.experience = s.experience;
  return out;
}

std::int32_t set_valet_level(std::int32_t id, std::int32_t level) {
  return change_valet(id, [&](valet_record_t& r) {
    // A level of 0 or less goes straight to the level rule with a cap of 0, the same way
    // set_player_level restarts the player. Positive levels go through the valet rules instead.
    if (level <= 0) {
      info::level_state_t s{r.level, r.highest_level, r.experience};
      info::level_result_t out;
      s.set_level(out, 0, level, 0);
      r.level = s.level;
      r.highest_level = s.highest;
      r.experience = s.experience;
      return out.kind;
    }
    return valet_rules_t::set_level(r, level, 0).kind;
  });
}

std::int32_t set_valet_exp(std::int32_t id, std::int32_t exp) {
  return change_valet(id, [&](valet_record_t& r) { return set_valet_exp_of(r, exp).kind; });
}

std::int32_t add_valet_exp(std::int32_t id, std::int32_t amount) {
  return change_valet(id, [&](valet_record_t& r) {
    // The sum is made in 64 bits and set_valet_exp_of then floors it at 0: experience 30 with
    // amount -50 gives -20 and is stored as 0.
    return set_valet_exp_of(r, saturate(static_cast<std::int64_t>(r.experience) + amount)).kind;
  });
}

// The advance is done by dvalet_advance, which also tells whether it took place. If not, the
// answer is 0 and raise_bexp_of is not called.
std::int32_t build_up_valet(std::int32_t id, std::int32_t n) {
  const auto [result, done] = dvalet_advance(id, n);
  if (!done) return 0;
  raise_bexp_of(id);
  return result.kind;
}

// Removes all three traces of a valet: the active entry, the entry in the status body and the
// record itself. Leaving one out would keep data under an id that has no valet. Answers true even
// when nothing was there; only id 0 is refused.
bool erase_valet(std::int32_t id) {
  if (id == 0) return false;
  remove_active(id);
  if (status_t* s = game_record().status.get()) {
    status_t& body = status_store_t::body(*s);
    // Looks through the reading access first, so a status without this entry is not opened for
    // change.
    if (body.entries.count(id) != 0) status_store_t::body_for_change(*s).entries.erase(id);
  }
  dvalet_section_for_change().erase(id);
  return true;
}

void reset_active_valets() { game_state_calls_t::reset_active_valets(); }
void normalize_spoofer() {}

// Only a gain is added to the stored value; a loss or 0 leaves it alone. A running battle is told
// in either case.
void on_change_mp(std::int32_t amount) {
  status_t* s = game_record().status.get();
  if (amount > 0 && s) {
    status_t& body = status_store_t::body_for_change(*s);
    const std::int32_t limit = std::max(0, get_ivalue(14));
    // The old value is held to the range 0 to limit before the gain is added, and the sum is not
    // held again. With a limit of 100, a stored 130 and a gain of 20, the result is 120.
    body.second = saturate(static_cast<std::int64_t>(amount) + std::min(limit, std::max(0, body.second)));
  }
  if (battle().exists()) battle().on_change_mp();
}

void on_initialized_floor() {
  if (battle().exists()) battle().on_initialized_floor();
}

// ---- youkon ----

std::int32_t get_youkon() { return youkon_stock(); }
// A negative configured limit counts as 0, so callers do not see a limit below zero.
std::int32_t get_youkon_limit() { return std::max(0, config_int(179, 999)); }
std::int32_t set_youkon(std::int32_t n) { return set_youkon_stock(n); }
std::int32_t add_youkon(std::int32_t n) {
  if (n == 0) return 0;
  // Adding in 64 bits keeps a large gain on a large stock from wrapping to a negative request.
  return set_youkon_stock(saturate(static_cast<std::int64_t>(youkon_stock()) + n));
}

// Kinds 0 to 3 are counters; 4 names the sum in the getters only.
bool counter_kind(std::int32_t k) { return k >= 0 && k <= 3; }
bool getter_kind(std::int32_t k) { return k >= 0 && k <= 4; }

std::int32_t get_valet_youkon(std::int32_t id, std::int32_t k) { return getter_kind(k) ? dvalet_field(id, k) : 0; }
std::int32_t get_valet_youkon_limit(std::int32_t id, std::int32_t k) {
  return getter_kind(k) ? do_BTL_GetValetYoukonLimit(id, k) : 0;
}

// Stores a counter within its limit and returns the change that really took place, not the new
// value. The request is 64 bits wide so that add_valet_youkon can hand over its sum unchecked. Sum
// kind 4 and unknown valets give 0.
std::int32_t set_counter(std::int32_t id, std::int32_t k, std::int64_t request) {
  if (!counter_kind(k)) return 0;
  dvalet_section_for_change();
  valet_record_t* r = dvalet_find(id);
  if (!r) return 0;
  const std::int32_t old = r->youkon[k];
  // With a limit of 50 and an old value of 40, a request of 70 stores 50 and returns 10, while a
  // request of -5 stores 0 and returns -40.
  r->youkon[k] = clamp_to(saturate(request), youkon_limit_of(*r, k));
  return r->youkon[k] - old;
}

std::int32_t set_valet_youkon(std::int32_t id, std::int32_t k, std::int32_t v) { return set_counter(id, k, v); }
std::int32_t add_valet_youkon(std::int32_t id, std::int32_t k, std::int32_t d) {
  // The kind is tested here as well as in set_counter, because dvalet_field also reads the sum
  // under kind 4, which must not become the base of a stored counter.
  if (d == 0 || !counter_kind(k)) return 0;
  return set_counter(id, k, static_cast<std::int64_t>(dvalet_field(id, k)) + d);
}

// Only computes: the record is reached through a const pointer and no counter is stored. An
// unknown valet or a kind outside 0 to 3 costs 0.
std::int32_t set_youkon_cost(std::int32_t id, std::int32_t k, std::int32_t v) {
  const valet_record_t* r = dvalet_find_const(id);
  return r && counter_kind(k) ? youkon_add_cost(*r, k, v) : 0;
}
std::int32_t add_youkon_cost(std::int32_t id, std::int32_t k, std::int32_t d) {
  return counter_kind(k) ? do_BTL_ComputeAddYoukonCost(id, k, d) : 0;
}

// ---- youriki ----

std::int32_t get_youriki_limit() { return youriki_limit(); }
std::int32_t get_valet_youriki(std::int32_t id) { return id == 0 ? 0 : valet_youriki(id); }
std::int32_t set_valet_youriki_value(std::int32_t id, std::int32_t v) {
  return id == 0 ? 0 : set_valet_youriki(id, valet_youriki(id), v);
}
std::int32_t add_valet_youriki(std::int32_t id, std::int32_t d) {
  if (id == 0 || d == 0) return 0;
  // The old value is read once and serves both as the base of the sum and as the setter's second
  // argument, so the two cannot disagree.
  const std::int32_t old = valet_youriki(id);
  return set_valet_youriki(id, old, saturate(static_cast<std::int64_t>(old) + d));
}

// Bit 0x04 of the row's youriki flag byte: youriki does not apply.
constexpr std::size_t youriki_flag_byte = 73;

// Id 0 answers true although it has no valet, while another id without a row in the unit table
// answers false.
bool is_active_youriki(std::int32_t id) {
  if (id == 0) return true;
  const info::unitinf_t* row = info::unit_table().find(id);
  return row && (row->u8(youriki_flag_byte) & 0x04) == 0;
}

// One valet at the level cap is enough, active or not, since the whole valet section is walked.
bool check_youriki() {
  const std::int32_t cap = max_level();
  for (const auto& [id, r] : dvalet_section())
    if (id != 0 && r.level >= cap) return true;
  return false;
}

void activate_youriki() {}
void inactivate_youriki() {}

std::int32_t get_valet_youriki_rank(std::int32_t id) { return id == 0 ? 0 : valet_youriki_rank(id); }
std::int32_t get_valet_youriki_rank_limit(std::int32_t id) { return youriki_rank_limit(id); }

// Searches the ten entries of the valet's master row for the one tied to this rank; the first
// match wins. Ranks outside 1 to 15, unknown ids and ranks without an entry give 0.
std::int32_t get_valet_youriki_rank_skill(std::int32_t id, std::int32_t rank) {
  if (id == 0 || rank < 1 || rank > 15) return 0;
  const info::masterinf_t* row = info::master_table().find(id);
  if (!row) return 0;
  for (int i = 0; i < 10; ++i) {
    const info::skill_entry_t& e = row->entry(i);
    // An entry belongs to a rank only when its from() is 32767, and then to() holds that rank:
    // from 32767 with to 3 answers rank 3. Other entries get 32767 here, which no rank up to 15
    // can equal.
    const std::int32_t entry_rank = e.from() == 32767 ? e.to() : 32767;
    if (entry_rank == rank) return e.skill_id();
  }
  return 0;
}

// The name differs from the call it wraps for a reason: a function here with the same name and
// parameters would hide that call and end up calling itself.
std::int32_t set_valet_youriki_rank_value(std::int32_t id, std::int32_t rank) { return set_valet_youriki_rank(id, rank); }
std::int32_t add_valet_youriki_rank(std::int32_t id, std::int32_t d) {
  if (id == 0 || d == 0) return 0;
  const std::int32_t old = valet_youriki_rank(id);
  return store_valet_youriki_rank(id, old, saturate(static_cast<std::int64_t>(old) + d));
}

// ---- shortcuts ----

bool set_shortcut(std::int32_t page, std::uint32_t place, std::uint32_t id, std::int32_t extra) {
  // The page only decides whether the request is accepted. The position handed on below is built
  // from the place alone, so pages 0 and 10 reach the same ten places, 0 to 9.
  if ((page != 0 && page != 10) || place > 9) return false;
  shortcut_value_t entry;
  const std::uint32_t top = id >> 24;
  // Id 0 empties the place. It must be tested before the top byte, which is 0 for it as well.
  if (id == 0) {
    entry = {0, 0};
  } else if (id >= 0x02000000u && id <= 0x08FFFFFFu) {
    // Ids with a top byte from 0x02 to 0x08 must name a row of the unit table; an unknown one
    // leaves the old shortcut in place.
    if (!info::unit_table().find(static_cast<std::int32_t>(id))) return false;
    entry = {static_cast<std::int32_t>(id), 0};
  } else if (top == 0x00) {
    entry = {static_cast<std::int32_t>(id), 0};
  } else if (top == 0x10 || top == 0x12 || top == 0x14) {
    // Only these three top bytes keep the extra number: 0x12000005 with extra 7 is stored as that
    // id and 7. The branches above store 0 instead.
    entry = {static_cast<std::int32_t>(id), extra};
  } else {
    // Whatever is left is refused, for example ids with a top byte of 0x01 or 0x09.
    return false;
  }
  return game_state_calls_t::set_shortcut({0, 0, static_cast<std::int32_t>(place)}, entry);
}

bool is_demo_mode() { return false; }

}  // namespace
}  // namespace ops_data

namespace od = ops_data;

// Each row ties a script name to a function and lists its argument kinds in parameter order. A
// function whose parameters change needs its row changed with it.
constexpr Binding kDataValues[] = {
    BIND("DAT_GetSigned", od::get_signed, U32),
    BIND("DAT_GetUnsigned", od::get_unsigned, U32),
    BIND("DAT_SetSigned", od::set_signed, U32, I32),
    BIND("DAT_SetUnsigned", od::set_unsigned, U32, U32),
    BIND("DAT_GetReal", od::get_real, U32),
    BIND("DAT_SetReal", od::set_real, U32, F64),
    BIND("DAT_GetString", od::get_string, U32),
    BIND("DAT_SetString", od::set_string, U32, OptStr),
    BIND("DAT_IsMazeLike", od::is_maze_like),
    BIND("DAT_GetMazeRank", od::maze_rank),
    BIND("DAT_ToName", od::to_name, I32),
    BIND("_DAT_GetEquipName", od::equip_name, I32, I32, Bool, Bool),
};
// A const object at namespace scope is private to its source file by default; extern makes the
// family visible to code elsewhere.
extern const Family fam_data_values{"game-data values", kDataValues};

constexpr Binding kStatusReset[] = {
    BIND("_BTL_ResetStatus", od::reset_status, Bool),
    BIND("BTL_ResetItem", od::reset_item),
    BIND("BTL_ResetGameData", od::reset_game_data),
    BIND("BTL_TestLatestValetLevel", od::test_latest_valet_level, I32),
    BIND("_BTL_TestStatus", od::test_status, I32, F64, I32, F32, F64, F64, I32, I32, F64),
    BIND("_BTL_TestStatus2", od::test_status2, I32, F64, I32, I32, I32, F64, F64, F64, F64),
    BIND("_BTL_TestPoint", od::test_point, I32, I32, I32, I32),
};
extern const Family fam_status_reset{"status reset", kStatusReset};

constexpr Binding kPlayer[] = {
    BIND("BTL_IsExistPlayer", od::is_exist_player, I32),
    BIND("BTL_EnterPlayer", od::enter_player, I32),
    BIND("BTL_LeavePlayer", od::leave_player, I32),
    BIND("BTL_GetActivePlayer", od::active_player),
    BIND("_BTL_SetActivePlayer", od::set_active_player, I32),
    BIND("BTL_NextActivePlayer", od::next_active_player),
    BIND("BTL_PrevActivePlayer", od::prev_active_player),
    BIND("BTL_IsPlayerAlive", od::is_player_alive),
    BIND("BTL_IsBossAlive", od::is_boss_alive),
    BIND("BTL_GetPlayerLevel", od::player_level),
    BIND("BTL_GetPlayerBestLevel", od::player_best_level),
    BIND("BTL_GetPlayerExp", od::player_exp),
    BIND("BTL_SetPlayerLevel", od::set_player_level, I32),
    BIND("BTL_SetPlayerExp", od::set_player_exp, I32),
    BIND("_BTL_SetBogy", od::set_bogy, I32),
};
extern const Family fam_player{"player", kPlayer};

constexpr Binding kValets[] = {
    BIND("_BTL_IsValetAlive", od::is_valet_alive, I32),
    BIND("BTL_IsValetExist", od::is_valet_exist, I32),
    BIND("BTL_IsValetActive", od::is_valet_active, I32),
    BIND("BTL_GetValetLevel", od::get_valet_level, I32),
    BIND("BTL_GetValetMinLevel", od::get_valet_min_level, I32),
    BIND("_BTL_GetValetMaxLevel", od::get_valet_max_level, I32),
    BIND("BTL_GetValetExp", od::get_valet_exp, I32),
    BIND("BTL_GetRemainExp", od::get_remain_exp, I32),
    BIND("BTL_GetTenderExp", od::get_tender_exp, I32),
    BIND("BTL_GetValetCount", od::get_valet_count),
    BIND("BTL_SetValetActive", od::set_valet_active, I32, Bool),
    BIND("BTL_SetValetLevel", od::set_valet_level, I32, I32),
    BIND("BTL_SetValetExp", od::set_valet_exp, I32, I32),
    BIND("BTL_AddValetExp", od::add_valet_exp, I32, I32),
    BIND("BTL_BuildUpValet", od::build_up_valet, I32, I32),
    BIND("BTL_EraseValet", od::erase_valet, I32),
    BIND("BTL_ResetActiveValets", od::reset_active_valets),
    BIND("BTL_NormalizeSpoofer", od::normalize_spoofer),
    BIND("BTL_OnChangeMP", od::on_change_mp, I32),
    BIND("BTL_OnInitializedFloor", od::on_initialized_floor),
};
extern const Family fam_valets{"valets", kValets};

constexpr Binding kYoukon[] = {
    BIND("BTL_GetYoukon", od::get_youkon),
    BIND("BTL_GetYoukonLimit", od::get_youkon_limit),
    BIND("BTL_SetYoukon", od::set_youkon, I32),
    BIND("BTL_AddYoukon", od::add_youkon, I32),
    BIND("_BTL_GetValetYoukon", od::get_valet_youkon, I32, I32),
    BIND("_BTL_GetValetYoukonLimit", od::get_valet_youkon_limit, I32, I32),
    BIND("BTL_SetValetYoukon", od::set_valet_youkon, I32, I32, I32),
    BIND("BTL_AddValetYoukon", od::add_valet_youkon, I32, I32, I32),
    BIND("BTL_ComputeSetYoukonCost", od::set_youkon_cost, I32, I32, I32),
    BIND("BTL_ComputeAddYoukonCost", od::add_youkon_cost, I32, I32, I32),
};
extern const Family fam_youkon{"youkon", kYoukon};

constexpr Binding kYouriki[] = {
    BIND("BTL_GetValetYourikiLimit", od::get_youriki_limit),
    BIND("BTL_GetValetYouriki", od::get_valet_youriki, I32),
    BIND("BTL_SetValetYouriki", od::set_valet_youriki_value, I32, I32),
    BIND("BTL_AddValetYouriki", od::add_valet_youriki, I32, I32),
    BIND("_BTL_IsActiveYouriki", od::is_active_youriki, I32),
    BIND("BTL_CheckYouriki", od::check_youriki),
    BIND("BTL_ActivateYouriki", od::activate_youriki),
    BIND("BTL_InactivateYouriki", od::inactivate_youriki),
    BIND("BTL_GetValetYourikiRank", od::get_valet_youriki_rank, I32),
    BIND("BTL_GetValetYourikiRankLimit", od::get_valet_youriki_rank_limit, I32),
    BIND("BTL_GetValetYourikiRankSkill", od::get_valet_youriki_rank_skill, I32, I32),
    BIND("BTL_SetValetYourikiRank", od::set_valet_youriki_rank_value, I32, I32),
    BIND("BTL_AddValetYourikiRank", od::add_valet_youriki_rank, I32, I32),
};
extern const Family fam_youriki{"youriki", kYouriki};

constexpr Binding kShortcuts[] = {
    BIND("_BTL_SetShortcut", od::set_shortcut, I32, U32, U32, I32),
    BIND("BTL_IsDemoMode", od::is_demo_mode),
};
extern const Family fam_shortcuts{"shortcuts", kShortcuts};

}  // namespace varune::bind
