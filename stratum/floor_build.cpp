/*
 * Turns a floor key and a 16-byte seed into tiles on a CRogueMap. Row choice and room count draw
 * from a scratch engine loaded with the seed, while the generated floor's layout draws from a
 * second engine loaded with the same seed, so the first set of draws never shifts the second. An
 * open floor writes a single room and draws nothing while it builds. choose_floor_generator only
 * picks a path and wraps it; the map is touched when that function object runs. Input that cannot
 * be built leaves as std::domain_error.
 */
#include "stratum/floor_build.h"

#include <algorithm>
#include <stdexcept>

#include "data/game_ports.h"
#include "platform/log.h"
#include "vlib/global_xorshift.h"

namespace varune::stratum {

namespace detail_floor_build {

// Sizes of an open floor beyond its interior.
constexpr std::int32_t open_margin_x = 2;
// The build adds one more row below on top of this margin, so an interior of 21 x 15 becomes a
// grid of 25 x 20.
constexpr std::int32_t open_margin_y = 2;

// The step has to go to the log because the exception carries the same text whichever step failed.
[[noreturn]] void fail_step(const char* step) {
  LogPrintf("CreateRogueMap: %s error.", step);
  throw std::domain_error(rogue_map_error);
}

// Puts the generator's engine back into `floor_random` however the build ends.
struct floor_random_write_back_t {
  // A reference, so the destructor reads the state after the last draw. The engine must be
  // declared before this object in order to outlive it.
  xorshift128_t& engine;
  ~floor_random_write_back_t() { global_xorshift_seed(engine); }
};

// Refuses rows that would divide by zero, make rooms of no block or a tile
// grid past the cap; logs the key and the field.
bool row_is_usable(const roominf_t& row, std::uint32_t key) {
  using c = roominf_t;
  for (int field : {c::room_min_w, c::room_min_h, c::room_max_w, c::room_max_h}) {
    if (row.at(field) < 1) {
      LogPrintf("CreateRogueMap: btRoom key %u: %s %d is below 1.", key, c::column_names[field], row.at(field));
      return false;
    }
  }
  if (row.at(c::block_cols) <= 0 || row.at(c::block_rows) <= 0) return true;  // SplitRect refuses those
  const struct {
    int blocks, cell_min, cell_max;
  } axes[2] = {{c::block_cols, c::cell_min_w, c::cell_max_w}, {c::block_rows, c::cell_min_h, c::cell_max_h}};
  for (const auto& a : axes) {
    // Bounds the widest cell by the larger of both limits, with 7 as the floor, so a row with
    // minimum and maximum swapped is measured correctly too. One tile is added per block: 10
    // blocks with a limit of 12 count as 10 * 13 = 130 tiles. The product is 64-bit so that large
    // table values cannot wrap past the check.
    const std::int64_t cell = std::max(std::max(7, row.at(a.cell_min)), row.at(a.cell_max));
    const std::int64_t tiles = static_cast<std::int64_t>(row.at(a.blocks)) * (cell + 1);
    if (tiles > max_floor_tiles) {
      LogPrintf("CreateRogueMap: btRoom key %u: %s %d with %s %d makes up to %lld tiles, more than %d.", key,
                c::column_names[a.blocks], row.at(a.blocks), c::column_names[a.cell_max], row.at(a.cell_max),
                static_cast<long long>(tiles), max_floor_tiles);
      return false;
    }
  }
  return true;
}

ROGUE::RogueTile fresh_tile() { return ROGUE::RogueTile{}; }

}  // namespace detail_floor_build

// Binary searches find the special boundary and the key's run, so unsorted rows give wrong
// answers. With depth keys 1, 5, 5, 9, key 5 draws one of its two rows, key 3 takes the first 5
// and key 12 takes the 9. The engine advances only when several rows share the key. The result
// points into `rows` and lives no longer than they do.
const roominf_t* ChooseRoomInfo(std::span<const roominf_t> rows, std::uint32_t key, xorshift128_t& engine) {
  const roominf_t::less_t less{};
  const auto special = std::lower_bound(rows.begin(), rows.end(), special_room_key, less);
  // Special keys have no nearest-row fallback: without an exact match the caller gets null and
  // must supply its own default.
  if (key >= special_room_key) {
    const auto it = std::lower_bound(special, rows.end(), key, less);
    return it != rows.end() && it->key_value() == key ? &*it : nullptr;
  }
  // The last line reads special[-1], which exists only if at least one depth row does.
  if (special == rows.begin()) return nullptr;  // no depth rows
  const auto first = std::lower_bound(rows.begin(), special, key, less);
  const auto last = std::upper_bound(first, special, key, less);
  const auto count = last - first;
  if (count >= 2) return &first[rogue_draw(engine, 0, static_cast<std::int32_t>(count - 1))];
  if (count == 1) return &*first;
  return first != special ? &*first : &special[-1];
}

const roominf_t* ChooseRoomInfo(std::uint32_t key, xorshift128_t& engine) {
  const std::span<roominf_t> rows = room_table().rows();
  return ChooseRoomInfo(std::span<const roominf_t>(rows.data(), rows.size()), key, engine);
}

floor_seed_t floor_seed_from(const xorshift128_t& state) {
  floor_seed_t seed{};
  const std::uint32_t words[4] = {state.x, state.y, state.z, state.w};
  for (int i = 0; i < 4; ++i) fld_detail::store_u32(seed.data() + 4 * i, words[i]);
  return seed;
}

// Inverse of floor_seed_from: the words must be read in the order they were stored, or the same
// seed would give another floor.
xorshift128_t engine_from(const floor_seed_t& seed) {
  xorshift128_t e;
  e.x = fld_detail::load_u32(seed.data());
  e.y = fld_detail::load_u32(seed.data() + 4);
  e.z = fld_detail::load_u32(seed.data() + 8);
  e.w = fld_detail::load_u32(seed.data() + 12);
  return e;
}

// The stable sort keeps rows of equal key in the order given, so a drawn index names the same row
// each time.
room_rows_t make_room_rows(std::vector<roominf_t> rows) {
  std::stable_sort(rows.begin(), rows.end(), roominf_t::less_t{});
  return std::make_shared<const std::vector<roominf_t>>(std::move(rows));
}

void CreateRogueMap::operator()(ROGUE::CRogueMap& map) const {
  using namespace detail_floor_build;
  using c = roominf_t;
  xorshift128_t scratch = engine_from(seed_);
  const roominf_t* chosen = rows_ ? ChooseRoomInfo(*rows_, key_, scratch) : ChooseRoomInfo(key_, scratch);
  // Copied, so the rest of the build works the same on a table row and on the built-in one used
  // when no row fits.
  const roominf_t row = chosen ? *chosen : roominf_t::builtin();
  const std::int32_t lo = row.at(c::rooms_lo);
  const std::int32_t hi = row.at(c::rooms_hi);
  // Equal limits skip the draw, and swapped limits are put in order first.
  const std::int32_t rooms = lo == hi ? lo : rogue_draw(scratch, std::min(lo, hi), std::max(lo, hi));

  // Starts again from the seed, so the layout does not depend on how many draws the scratch engine
  // made above.
  xorshift128_t floor_random = engine_from(seed_);
  // Set up before the first check that can throw, so even a refused row leaves the program-wide
  // generator loaded with this seed.
  const floor_random_write_back_t write_back{floor_random};
  if (!row_is_usable(row, key_)) fail_step("SplitRect");
  if (!map.SplitRect(rooms, rooms, row.at(c::block_cols), row.at(c::block_rows), row.at(c::room_min_w),
                     row.at(c::room_min_h), row.at(c::room_max_w), row.at(c::room_max_h), floor_random))
    fail_step("SplitRect");
  // The three steps share one engine, each continuing where the previous one stopped; reordering
  // them or adding a draw changes the layout made from a given seed.
  if (!map.SetPass(floor_random)) fail_step("SetPass");
  if (!map.SetTip(row.at(c::cell_min_w), row.at(c::cell_min_h), row.at(c::cell_max_w), row.at(c::cell_max_h),
                  row.at(c::area_min_w), row.at(c::area_min_h), floor_random))
    fail_step("SetTip");
}

void CreateOpenMap::operator()(ROGUE::CRogueMap& map) const {
  using namespace detail_floor_build;
  // Widened before adding, so a size near the 32-bit limit is refused below instead of
  // overflowing.
  const std::int64_t total_w = static_cast<std::int64_t>(w_) + 2 * open_margin_x;
  const std::int64_t total_h = static_cast<std::int64_t>(h_) + 2 * open_margin_y + 1;
  if (w_ < 0 || h_ < 0 || total_w > max_floor_tiles || total_h > max_floor_tiles) {
    LogPrintf("CreateOpenMap: an open floor of %d x %d is refused (at most %d x %d tiles with its walls).", w_, h_,
              max_floor_tiles, max_floor_tiles);
    throw std::domain_error(rogue_map_error);
  }
  const auto wt = static_cast<std::int32_t>(total_w);
  const auto ht = static_cast<std::int32_t>(total_h);
  const ROGUE::RogueTile floor_tile = ROGUE::room_tile(1, 1);
  std::vector<ROGUE::RogueTile> tiles;
  tiles.reserve(static_cast<std::size_t>(wt) * static_cast<std::size_t>(ht));
  // Tiles are appended row by row, so the cell (x, y) ends up at x + y * wt. These are the two
  // wall rows above the room.
  tiles.insert(tiles.end(), static_cast<std::size_t>(2 * wt), fresh_tile());
  for (std::int32_t y = 0; y < h_; ++y) {
    tiles.insert(tiles.end(), static_cast<std::size_t>(open_margin_x), fresh_tile());
    tiles.insert(tiles.end(), static_cast<std::size_t>(w_), floor_tile);
    tiles.insert(tiles.end(), static_cast<std::size_t>(open_margin_x), fresh_tile());
  }
  tiles.insert(tiles.end(), static_cast<std::size_t>(3 * wt), fresh_tile());
  // The literal 2 and 3 wall rows must agree with total_h: for 21 x 15, (2 + 15 + 3) * 25 = 500 =
  // 25 * 20.
  if (tiles.size() != static_cast<std::size_t>(wt) * static_cast<std::size_t>(ht))
    throw std::domain_error(rogue_map_error);
  map.block_cols = 1;
  map.block_rows = 1;
  map.blocks.assign(1, ROGUE::RogueBlock{});
  map.blocks[0].InitBlock(ROGUE::BLOCK_ROOM, 1);
  map.rooms.assign(1, ROGUE::RogueRoom{0, 0, 1, 1});
  map.width = wt;
  map.height = ht;
  map.tiles = std::move(tiles);
  // The room's area spans the whole grid, wall margin included, not just the walkable interior.
  map.room_areas.assign(1, ROGUE::room_area_t{0, 0, wt, ht});
}

floor_choice_t choose_floor_generator(const floor_seed_t& seed, std::int32_t mode, std::uint32_t key,
                                      room_rows_t rows) {
  using c = roominf_t;
  floor_choice_t choice;
  if (mode == 0) {
    choice.generator = CreateRogueMap(key, seed, std::move(rows));
    return choice;
  }
  xorshift128_t scratch = engine_from(seed);
  const roominf_t* row = rows ? ChooseRoomInfo(*rows, key, scratch) : ChooseRoomInfo(key, scratch);
  // Stays in force when no row is found, in modes 1 and 2 as well.
  std::int32_t w = 21, h = 15;
  if (!row) {
    // The default size.
  } else if (mode == 1) {
    w = row->at(c::open_w);
    h = row->at(c::open_h);
  } else if (mode == 2) {
    const std::int32_t min_w = data::config_int(80, 10), min_h = data::config_int(81, 10);
    const std::int32_t max_w = data::config_int(82, 20), max_h = data::config_int(83, 20);
    // Height is drawn before width; swapping the two lines would change the size a seed gives.
    h = rogue_draw(scratch, std::min(min_h, max_h), std::max(min_h, max_h));
    w = rogue_draw(scratch, std::min(min_w, max_w), std::max(min_w, max_w));
  }
  choice.width = w;
  choice.height = h;
  choice.generator = CreateOpenMap(w, h);
  return choice;
}

}  // namespace varune::stratum
