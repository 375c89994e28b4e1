#pragma once
// Building a battle floor's map: the choice of a "btRoom" row, the 16-byte
// floor seed, the rogue-map generator (SplitRect, SetPass, SetTip) and the
// open floor of one room, and which of them a build mode asks for. The
// floor object runs the chosen generator on its map once while it is being
// made; a failure throws the std::domain_error "rouge map error." after
// logging the failed step.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "data/info_tables.h"
#include "stratum/rogue_map.h"

namespace varune::stratum {

// The table "btRoom" and its rows live with the other tables.
using info::roominf_t;
using info::room_table_t;
using info::room_table;

// Keys from this value on name special floors, matched exactly.
constexpr std::uint32_t special_room_key = 1000;
// The largest tile grid a floor may have, each way.
constexpr std::int32_t max_floor_tiles = 1024;

// The row for a floor key among rows sorted by key (stably): a special key
// exactly; a depth key: one of its rows (several: a uniform index drawn
// from `engine`), else the first depth row above it, else the last one.
const roominf_t* ChooseRoomInfo(std::span<const roominf_t> rows, std::uint32_t key, xorshift128_t& engine);
// The same over the program's "btRoom".
const roominf_t* ChooseRoomInfo(std::uint32_t key, xorshift128_t& engine);

// The 16 bytes of a floor random state: x, y, z, w little-endian.
using floor_seed_t = std::array<std::uint8_t, 16>;
floor_seed_t floor_seed_from(const xorshift128_t& state);
xorshift128_t engine_from(const floor_seed_t& seed);

// Rows standing in for "btRoom" (a tool's or a test's); sorted by key on
// construction.
using room_rows_t = std::shared_ptr<const std::vector<roominf_t>>;
room_rows_t make_room_rows(std::vector<roominf_t> rows);

// The generator of mode 0: the row for the key, the room count, then
// SplitRect, SetPass and SetTip drawing from `floor_random` (the
// program-wide generator) loaded with the seed; `floor_random` is left
// where the last draw put it.
class CreateRogueMap {
 public:
  CreateRogueMap(std::uint32_t key, const floor_seed_t& seed, room_rows_t rows = nullptr)
      : key_(key), seed_(seed), rows_(std::move(rows)) {}
  void operator()(ROGUE::CRogueMap& map) const;

 private:
  std::uint32_t key_;
  floor_seed_t seed_;
  room_rows_t rows_;  // null: the program's "btRoom"
};

// The open floor: one room of w x h tiles inside a wall margin of two tiles
// left, right and above and three below.
class CreateOpenMap {
 public:
  CreateOpenMap(std::int32_t w, std::int32_t h) : w_(w), h_(h) {}
  void operator()(ROGUE::CRogueMap& map) const;

 private:
  std::int32_t w_;
  std::int32_t h_;
};

using floor_generator_t = std::function<void(ROGUE::CRogueMap&)>;

// What a build mode asks for: mode 0 the rogue map (size (0, 0)); mode 1
// the row's open size; mode 2 a size drawn from configuration 80 to 83;
// other modes 21 x 15. The open size is chosen with a scratch copy of the
// seed, so `floor_random` is not touched.
struct floor_choice_t {
  floor_generator_t generator;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
floor_choice_t choose_floor_generator(const floor_seed_t& seed, std::int32_t mode, std::uint32_t key,
                                      room_rows_t rows = nullptr);

// The text of the failure.
inline constexpr const char* rogue_map_error = "rouge map error.";

}  // namespace varune::stratum
