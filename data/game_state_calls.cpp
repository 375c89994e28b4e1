/*
 * Changes the player, companion, status and shortcut parts of the game record for script calls,
 * and reads binaries out of the battle's saved map. A lazy section that changes must have its
 * saved bytes marked stale, through a for-change accessor or by clearing saved_valid; otherwise
 * the next save writes the old bytes back. Levels are worked out on a copied level state whose
 * three fields are then written back.
 */
#include "data/game_state_calls.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "data/companion_stats.h"
#include "data/config_rules.h"
#include "data/levels.h"
#include "data/passive_sets.h"
#include "data/valets.h"
#include "vlib/global_xorshift.h"

namespace varune::data {

namespace detail_game_state_calls {

// The player's entry in "bexp", whoever the active member is.
constexpr std::int32_t player_key = 0;

// Earlier records kept the player's best under the active member's id
// (variable 0): taken over once, while key 0 is absent. A companion's own
// entry under that id stays.
void adopt_member_entry(id_map_t& bexp) {
  const std::int32_t member = get_ivalue(0);
  if (member == player_key || bexp.count(player_key) != 0) return;
  const auto it = bexp.find(member);
  if (it == bexp.end()) return;
  // With variable 0 at 5 and an entry of 900 under 5, key 0 becomes 900, and entry 5 is erased
  // unless companion 5 exists.
  bexp.emplace(player_key, it->second);
  if (!dvalet_exists(member)) bexp.erase(it);
}

// Raises an entry but never lowers it: 500 stays 500 when offered 300 and becomes 800 when offered
// 800. Experience below 1 adds no entry.
void keep_best(id_map_t& bexp, std::int32_t key, std::int32_t experience) {
  if (experience < 1) return;
  auto [it, added] = bexp.emplace(key, experience);
  if (!added) it->second = std::max(it->second, experience);
}

template <class T>
void empty_section(lazy_section_t<T>& s) {
  // The default value is marked decoded so the old bytes are not decoded over it, and not
  // saved_valid so the next save encodes the empty value.
  s.value = T{};
  s.decoded = 1;
  s.saved_bytes.clear();
  s.saved_valid = 0;
}

// The player's level with the experience at the level's start.
void set_player_level(std::int32_t level) {
  pc_record_t& pc = pc_section_for_change();
  info::level_state_t s{pc.level, pc.master_level, pc.experience};
  info::level_result_t out;
  s.set_level(out, info::level_cap(0), level, 0);
  s.clamp_exp(1);
  pc.level = s.level;
  pc.master_level = s.highest;
  pc.experience = s.experience;
}

// Leaves the hit points alone; both test presets set those themselves.
void set_status_values(const test_status_t& v) {
  status_t& status = status_store_t::body_for_change(status_store());
  status.second = v.second;
  status.skill_gauge = v.third;
  status.fourth = v.fourth;
}

// Full health for a ratio of 1 or more.
void set_valet_ratio(std::int32_t id, double ratio) {
  const double full = std::numeric_limits<double>::max();
  // Below 1 the ratio is taken of the computed maximum, with a floor of one hit point: 200 at 0.25
  // gives 50, and a ratio of 0 gives 1.
  set_valet_life(id, ratio >= 1.0 ? full : std::max(1.0, valet_test_status(id, valet_stat(id)) * ratio));
}

constexpr std::int32_t player_unit = 10;

}  // namespace detail_game_state_calls

double game_state_calls_t::player_max_hit_points(std::int32_t level) {
  const info::unitinf_t* row = info::unit_table().find(detail_game_state_calls::player_unit);
  if (!row) return 0;
  double values[4];
  unit_growth_value(values, level, false, false, false, *row);
  return values[0];
}

void game_state_calls_t::test_status(const test_status_t& v) {
  namespace d = detail_game_state_calls;
  d::set_player_level(v.level);
  // Without unit 10 the maximum would be 0 and the hit points would drop to 1, so they are left as
  // they were.
  if (info::unit_table().find(d::player_unit)) {
    status_t& status = status_store_t::body_for_change(status_store());
    // Reads the level back from the record, because set_level was given the level cap and may have
    // stored another level than the one asked for.
    status.hit_points = std::max(1.0, player_max_hit_points(pc_section().level) * v.ratio);
  }
  d::set_status_values(v);
  for (auto& [id, record] : dvalet_section_for_change()) {
    // The level has to be in the record before set_valet_ratio, which looks the companion up by id
    // instead of taking this record.
    valet_rules_t::set_level(record, v.valet_level, 0);
    valet_rules_t::clamp_exp(record, 1);
    d::set_valet_ratio(id, v.valet_ratio);
  }
  touch_game_data();
}

void game_state_calls_t::test_status2(const test_status_t& v) {
  namespace d = detail_game_state_calls;
  d::set_player_level(v.level);
  {
    status_t& status = status_store_t::body_for_change(status_store());
    // The maximum is cut to a whole number, and 0.5 is added after the ratio: 75.8 at 0.5 gives 75
    // * 0.5 + 0.5 = 38.
    const double most = static_cast<double>(static_cast<std::int32_t>(player_max_hit_points(pc_section().level)));
    status.hit_points = v.ratio >= 1.0 ? std::numeric_limits<double>::max() : std::max(1.0, most * v.ratio + 0.5);
  }
  d::set_status_values(v);
  int n = 0;
  for (const auto& [id, record] : dvalet_section()) {
    // The map is ordered by id, so the three lowest ids get the ratios; stopping here also keeps n
    // inside valet_ratios.
    if (n == 3) break;
    d::set_valet_ratio(id, v.valet_ratios[n++]);
  }
  touch_game_data();
}

bool game_state_calls_t::reset_dungeon_data() {
  for (std::uint32_t n = 8; n <= 11; ++n) set_ivalue(n, static_cast<std::int32_t>(global_xorshift_next()));
  drop_passive_caches();
  game_record_t& r = game_record();
  // Both records are freed here and created again on demand, so a reference from dungeon_store or
  // dung2_store must not be kept across this call.
  r.dungeon.reset();
  r.dung2.reset();
  set_ivalue(39, 0);
  detail_game_state_calls::empty_section(r.rem);
  return true;
}

bool game_state_calls_t::reset_status(bool full) {
  namespace d = detail_game_state_calls;
  game_record_t& r = game_record();
  id_map_t& bexp = keyed_section_t::entries(r.bexp);
  // The entries accessor does not mark a change, so this is done by hand; without it the merged
  // bests would be missing from the next save.
  r.bexp.saved_valid = 0;
  pc_record_t& pc = pc_section_for_change();
  // Must come before keep_best, which creates key 0 as soon as the player has experience; after
  // that the older entry would no longer be taken over.
  d::adopt_member_entry(bexp);
  d::keep_best(bexp, d::player_key, pc.experience);
  auto& valets = dvalet_section_for_change();
  for (auto it = valets.begin(); it != valets.end();) {
    // A companion with a non-zero kind is dropped before its experience can reach "bexp". erase
    // returns the next element, so the loop must not step again.
    if (it->second.kind != 0) {
      it = valets.erase(it);
      continue;
    }
    if (it->first != d::player_key) d::keep_best(bexp, it->first, it->second.experience);
    ++it;
  }
  replace_status_record(nullptr);
  touch_game_data();
  if (full) {
    pc.level = 1;
    pc.experience = 0;
    // The highest level survives a full reset; it is only raised to 1 if it was lower.
    pc.master_level = std::max(pc.master_level, 1);
    for (auto& [id, v] : valets) {
      v.level = 1;
      v.experience = 0;
      v.highest_level = std::max(v.highest_level, 1);
    }
  } else {
    info::level_result_t out;
    // With 300 in the record and 900 in "bexp" the level is worked out from 900; a key without an
    // entry falls back to the record's own experience.
    const auto best = [&](std::int32_t key, std::int32_t experience) {
      const auto it = bexp.find(key);
      return it == bexp.end() ? experience : std::max(experience, it->second);
    };
    info::level_state_t player{pc.level, pc.master_level, pc.experience};
    player.set_exp(out, best(d::player_key, pc.experience), info::level_cap(0));
    pc.level = player.level;
    pc.master_level = player.highest;
    pc.experience = player.experience;
    for (auto& [id, v] : valets) {
      // Key 0 in "bexp" is the player's best, so a companion stored under id 0 must not take its
      // level from it.
      if (id == d::player_key) continue;
      info::level_state_t s{v.level, v.highest_level, v.experience};
      s.set_exp(out, best(id, v.experience), max_level());
      v.level = s.level;
      v.highest_level = s.highest;
      v.experience = s.experience;
    }
  }
  d::empty_section(r.avalet);
  touch_game_data();
  return true;
}

bool game_state_calls_t::is_existing(std::int32_t id) { return exist_section().count(id) != 0; }

std::pair<std::int32_t, bool> game_state_calls_t::add_valet(std::int32_t id) {
  if (id == 0) return {0, false};
  if (dvalet_exists(id)) return {id, false};
  const auto [record, created] = dvalet_build(id, INT_MAX);
  if (!record) return {0, false};
  return {id, created};
}

void game_state_calls_t::reset_active_valets() { detail_game_state_calls::empty_section(game_record().avalet); }

bool game_state_calls_t::set_shortcut(const shortcut_target_t& target, const shortcut_value_t& value) {
  // Widened to 64 bits before the multiplication, so a huge page cannot overflow back into range.
  // Page 0, index 3 is entry 3; page 1, index 0 is entry 10 and is refused below. Row 0 ignores
  // the page.
  const std::int64_t entry = target.row != 0 ? static_cast<std::int64_t>(target.page) * 10 + target.index : target.index;
  shortcut_row_t& row = shortcut_section();
  // Only ten entries: a later page would write past the row.
  if (entry < 0 || entry >= static_cast<std::int64_t>(row.size())) return false;
  // Both halves pass through 32-bit unsigned, otherwise a negative id would spread its sign over
  // extra: id -1 with extra 2 is stored as 0x00000002FFFFFFFF.
  row[static_cast<std::size_t>(entry)] = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.extra)) << 32) | static_cast<std::uint32_t>(value.id));
  game_record().shortcut.saved_valid = 0;
  return true;
}

// A reference obtained earlier from status_store dangles after this call.
void game_state_calls_t::replace_status_record(std::unique_ptr<status_t> record) {
  game_record().status = std::move(record);
}

// Writes to out only on success, so the caller's earlier contents survive a false.
bool read_keyed_pair(const packed_value_t::object_t& map, const string_t& key, std::uint8_t (&out)[16]) {
  const auto it = map.find(key);
  if (it == map.end()) return false;
  const packed_bytes_t bytes = it->second.binary();
  if (!bytes.ok || bytes.size() != sizeof out) return false;
  std::copy(bytes.begin, bytes.end, out);
  return true;
}

// Returns a copy that does not depend on the map. An empty binary and an absent key look the same
// to the caller.
std::vector<std::uint8_t> read_keyed_vector(const packed_value_t::object_t& map, const string_t& key) {
  const auto it = map.find(key);
  if (it == map.end()) return {};
  const packed_bytes_t bytes = it->second.binary();
  if (!bytes.ok) return {};
  return std::vector<std::uint8_t>(bytes.begin, bytes.end);
}

std::int32_t growth_rule_t::amount(std::int32_t level) const {
  switch (kind) {
    case 0:
      return std::max(value, 1);
    case 1: {
      // Rounds up: level 10 at rate 0.25 is 2.5 and gives 3. The clamp lifts zero and negative
      // products to 1 and keeps a huge one within what the cast to 32 bits can hold.
      const float product = static_cast<float>(level) * rate;
      const double up = std::ceil(static_cast<double>(product));
      return static_cast<std::int32_t>(std::clamp(up, 1.0, static_cast<double>(INT_MAX)));
    }
    default:
      return 0;
  }
}

}  // namespace varune::data
