#pragma once
// The bodies of the battle-family script functions that reset or test the
// game state, manage the companion sets and the shortcut row. The bindings
// convert the Lua arguments and push the answers.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "data/game_record.h"
#include "vlib/packed_value.h"

namespace varune::data {

// A shortcut target: row 0 is the single row, any other row pages of ten.
struct shortcut_target_t {
  std::int32_t row = 0;
  std::int32_t page = 0;
  std::int32_t index = 0;
};
// The entry stores id in its low and extra in its high 32 bits.
struct shortcut_value_t {
  std::int32_t id = 0;
  std::int32_t extra = 0;
};

// The test presets' values (the bindings map the script arguments).
struct test_status_t {
  std::int32_t level = 1;        // the player's
  double ratio = 1.0;            // of the player's maximum hit points
  std::int32_t second = 0;       // the status record's values
  std::int32_t third = 0;
  float fourth = 0.0f;
  std::int32_t valet_level = 1;  // test_status: every companion's level
  double valet_ratio = 1.0;      // and hit point ratio
  double valet_ratios[3] = {1.0, 1.0, 1.0};  // test_status2: the first three companions
};

struct game_state_calls_t {
  // BTL_ResetGameData: new dungeon seed words in variables 8-11, the
  // dungeon records and the "rem" section gone, variable 39 = 0.
  static bool reset_dungeon_data();
  // _BTL_ResetStatus: keeps the best experience in "bexp" (the player's
  // under key 0, an older entry under the active member taken over), drops marked
  // companions and the status record; full starts every level at 1, else
  // the levels follow the larger of the experience and "bexp".
  static bool reset_status(bool full);
  // _BTL_TestStatus: the player's level and hit points, the status values,
  // and every companion's level and hit points (a ratio of 1 or more is
  // full health).
  static void test_status(const test_status_t& values);
  // _BTL_TestStatus2: the same for the player; the first three companions
  // (by id) get hit points from their ratios, their levels stay.
  static void test_status2(const test_status_t& values);
  // The player's maximum hit points at a level (unit 10's first growth
  // value); 0 without that unit.
  static double player_max_hit_points(std::int32_t level);
  // BTL_IsExistPlayer.
  static bool is_existing(std::int32_t id);
  // BTL_AddValet: (0, false) for 0 or a failed build; (id, true) when hired
  // now, (id, false) when already hired.
  static std::pair<std::int32_t, bool> add_valet(std::int32_t id);
  // BTL_ResetActiveValets.
  static void reset_active_valets();
  // _BTL_SetShortcut. An entry past the row's ten is refused (false).
  static bool set_shortcut(const shortcut_target_t& target, const shortcut_value_t& value);
  // Installs the status record (or none), destroying the previous one.
  static void replace_status_record(std::unique_ptr<status_t> record);
};

// A growth rule: kind 0 a fixed value, kind 1 a rate of the level.
struct growth_rule_t {
  std::int32_t kind = 0;
  std::int32_t value = 0;
  float rate = 0.0f;

  std::int32_t amount(std::int32_t level) const;
};

// Reads of the battle's saved state: the member `key` of a decoded map as
// a 16-byte record (true only for a binary of exactly 16 bytes) or as the
// bytes of a binary (empty when absent or not a binary).
bool read_keyed_pair(const packed_value_t::object_t& map, const string_t& key, std::uint8_t (&out)[16]);
std::vector<std::uint8_t> read_keyed_vector(const packed_value_t::object_t& map, const string_t& key);

}  // namespace varune::data
