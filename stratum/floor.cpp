/*
 * Builds one floor and answers questions about its cells, rooms and exits. A generator fills the
 * map, from which the room rectangles, exit cells, routes and radar are then derived; cells are
 * numbered row by row, with -1 for a place off the floor. What the player has seen is kept as
 * flags in the map's tiles, and changes to them set `state_dirty`, which makes `state_record`
 * write its cached bytes anew. `restore_floor_state` reads such a record back into the same map.
 * The holder owns at most one floor and turns a failed build into false.
 */
#include "stratum/floor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/log.h"
#include "stratum/overlay.h"

namespace varune::stratum {

// Lookups outside the floor return this shared wall cell by reference, so callers need no test for
// a missing tile.
const ROGUE::RogueTile off_floor_cell{-1, ROGUE::TILE_WALL, -1, 0, 0, {}};

namespace detail_floor {

const std::vector<grid_no> kNoCells;

// Little-endian words of the floor state record.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_i32(std::vector<std::uint8_t>& out, std::int32_t v) { put_u32(out, static_cast<std::uint32_t>(v)); }

// Reads the record front to back; any read past its end sets `failed`.
struct record_reader_t {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool failed = false;

  std::int32_t i32() {
    // `at` stays within the size, so the subtraction cannot wrap. A failed read moves `at` to the
    // end, which makes later reads fail too and give 0.
    if (bytes.size() - at < 4) {
      failed = true;
      at = bytes.size();
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    at += 4;
    return static_cast<std::int32_t>(v);
  }
  // A count of items of `size` bytes that must fit in what is left.
  bool count(std::int32_t n, std::size_t size) {
    // The product is taken in 64 bits, so a huge count cannot wrap and pass. Checking before each
    // resize keeps a damaged count from asking for more items than the record holds.
    if (failed || n < 0 || static_cast<std::uint64_t>(n) * size > bytes.size() - at) failed = true;
    return !failed;
  }
};

bool is_room_side(std::int32_t side) { return side == 2 || side == 3 || side == ROGUE::SIDE_ENTERED; }

}  // namespace detail_floor

// The radar is tied to `*map` while the map is still empty, so the generator must fill that same
// object, and the radar image is created only once sizes, rooms and routes are there.
implement_t::implement_t(const floor_seed_t& /*seed*/, std::uintptr_t a, std::uintptr_t b,
                         const floor_generator_t& generator)
    : map(std::make_unique<ROGUE::CRogueMap>()), owner_a(a), owner_b(b), radar(*map) {
  generator(*map);
  width = static_cast<std::uint32_t>(std::max(map->width, 0));
  height = static_cast<std::uint32_t>(std::max(map->height, 0));
  cell_count = width * height;
  // `find_rooms` indexes the tiles up to `cell_count` without a further check, so a short tile
  // list has to stop here. The exception ends the construction, and the holder's `build` reports
  // it as false.
  if (map->tiles.size() < cell_count) {
    LogPrintf("floor: the map has %zu tiles for %u x %u cells.", map->tiles.size(), width, height);
    throw std::domain_error(rogue_map_error);
  }
  publish_size();
  find_rooms();
  build_routes();
  radar.CreateRadar(radar_default_cell_px, true);
}

implement_t::~implement_t() = default;

// Made at the first call and then kept for the life of the floor.
overlay_cache_t& implement_t::overlays() {
  if (!overlays_) overlays_ = std::make_unique<overlay_cache_t>(*this);
  return *overlays_;
}

void implement_t::publish_size() const { set_floor_size(width, height); }

// Works in two passes: the rectangles come from the room numbers in the tiles, the exits from the
// sides of the blocks along each room's border.
void implement_t::find_rooms() {
  using detail_floor::is_room_side;
  room_count = static_cast<std::uint32_t>(map->rooms.size());
  room_rects.assign(room_count, cell_rect_t{});
  room_exits.assign(room_count, {});
  std::vector<bool> seen(room_count, false);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::int32_t room = map->tiles[y * width + x].room;
      // Room numbers in tiles start at 1 while the arrays start at 0; tiles with a number outside
      // 1..room_count belong to no room here.
      if (room < 1 || static_cast<std::uint32_t>(room) > room_count) continue;
      cell_rect_t& r = room_rects[static_cast<std::size_t>(room - 1)];
      const auto ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
      // The first tile sets the rectangle outright, because taking the minimum with the default
      // one could stretch it to a corner the room never touches.
      if (!seen[static_cast<std::size_t>(room - 1)]) {
        seen[static_cast<std::size_t>(room - 1)] = true;
        r = {ix, iy, ix + 1, iy + 1};
      } else {
        // The right and lower edges are exclusive: tiles in columns 3 to 7 give x0 = 3 and x1 = 8.
        r = {std::min(r.x0, ix), std::min(r.y0, iy), std::max(r.x1, ix + 1), std::max(r.y1, iy + 1)};
      }
    }
  }
  for (std::uint32_t n = 0; n < room_count; ++n) {
    const ROGUE::RogueRoom& room = map->rooms[n];
    std::vector<grid_no>& exits = room_exits[n];
    auto block = [&](std::int32_t bx, std::int32_t by) -> const ROGUE::RogueBlock* {
      if (!map->inside(bx, by)) return nullptr;
      const auto i = static_cast<std::size_t>(map->block_index(bx, by));
      return i < map->blocks.size() ? &map->blocks[i] : nullptr;
    };
    auto add = [&](const ROGUE::RogueBlock* b, int side) {
      // An anchor off the floor becomes -1 here and is taken out after the sort.
      if (b && is_room_side(b->side[side])) exits.push_back(cell_of({b->anchor[side].x, b->anchor[side].y}));
    };
    // The room is measured in blocks, not tiles, so only its border blocks are visited: top and
    // bottom rows here, left and right columns below.
    for (std::int32_t col = room.x; col < room.x + room.w; ++col) {
      add(block(col, room.y), ROGUE::SIDE_TOP);
      add(block(col, room.y + room.h - 1), ROGUE::SIDE_BOTTOM);
    }
    for (std::int32_t row = room.y; row < room.y + room.h; ++row) {
      add(block(room.x, row), ROGUE::SIDE_LEFT);
      add(block(room.x + room.w - 1, row), ROGUE::SIDE_RIGHT);
    }
    std::sort(exits.begin(), exits.end());
    exits.erase(std::remove(exits.begin(), exits.end(), -1), exits.end());
  }
}

grid_no implement_t::cell_of(int_point_t p) const {
  // The unsigned cast turns negative coordinates into large numbers, so one comparison refuses
  // both ends. At width 40 the point (3, 2) is cell 83.
  if (static_cast<std::uint32_t>(p.x) >= width || static_cast<std::uint32_t>(p.y) >= height) return -1;
  return p.x + p.y * static_cast<std::int32_t>(width);
}

// The reverse of `cell_of`: at width 40 cell 83 gives (3, 2) again, and a number off the floor
// gives `unset_point`.
int_point_t implement_t::point_of(grid_no n) const {
  if (static_cast<std::uint32_t>(n) >= cell_count) return unset_point;
  return {n % static_cast<std::int32_t>(width), n / static_cast<std::int32_t>(width)};
}

const ROGUE::RogueTile& implement_t::cell_at(grid_no n) const {
  if (static_cast<std::uint32_t>(n) >= cell_count || static_cast<std::size_t>(n) >= map->tiles.size())
    return off_floor_cell;
  return map->tiles[static_cast<std::size_t>(n)];
}

const ROGUE::RogueTile& implement_t::cell_at(int_point_t p) const { return cell_at(cell_of(p)); }

std::int32_t implement_t::room_of_cell(grid_no n) const {
  const std::int32_t room = cell_at(n).room;
  return room >= 1 ? room - 1 : -1;
}

// A room index of -1 cast to unsigned is out of range as well, and so gives the default rectangle.
cell_rect_t implement_t::room_rect(std::uint32_t index) const {
  return index < room_count ? room_rects[index] : cell_rect_t{};
}

const std::vector<grid_no>& implement_t::room_exit_cells(std::uint32_t index) const {
  return index < room_count ? room_exits[index] : detail_floor::kNoCells;
}

// --- The floor state record ---

void implement_t::write_floor_state(std::vector<std::uint8_t>& out) const {
  using namespace detail_floor;
  const ROGUE::CRogueMap& m = *map;
  // `restore_floor_state` reads the fields in exactly this order and with these sizes, so the two
  // must change together.
  put_i32(out, 1);
  put_i32(out, m.block_cols);
  put_i32(out, m.block_rows);
  put_u32(out, static_cast<std::uint32_t>(m.blocks.size()));
  for (const ROGUE::RogueBlock& b : m.blocks) {
    put_i32(out, b.kind);
    put_i32(out, b.room);
    put_i32(out, b.mark);
    for (std::int32_t s : b.side) put_i32(out, s);
    for (const ROGUE::tile_point_t& a : b.anchor) {
      put_i32(out, a.x);
      put_i32(out, a.y);
    }
  }
  put_u32(out, static_cast<std::uint32_t>(m.rooms.size()));
  for (const ROGUE::RogueRoom& r : m.rooms) {
    for (std::int32_t v : {r.x, r.y, r.w, r.h}) put_i32(out, v);
  }
  put_i32(out, m.width);
  put_i32(out, m.height);
  put_u32(out, static_cast<std::uint32_t>(m.tiles.size()));
  for (const ROGUE::RogueTile& t : m.tiles) {
    // A tile takes 25 bytes: the first 17 as they lie in memory, then 8 zeros. Moving fields
    // within the tile therefore changes the record.
    std::uint8_t bytes[25] = {};
    std::memcpy(bytes, &t, 17);
    out.insert(out.end(), bytes, bytes + 25);
  }
  put_u32(out, static_cast<std::uint32_t>(m.room_areas.size()));
  for (const ROGUE::room_area_t& a : m.room_areas) {
    for (std::int32_t v : {a.x, a.y, a.w, a.h}) put_i32(out, v);
  }
}

// The returned reference is to the cache, whose contents are replaced at the first call after a
// change.
const std::vector<std::uint8_t>& implement_t::state_record() {
  if (state_dirty) {
    state_cache.clear();
    state_dirty = false;
    write_floor_state(state_cache);
  }
  return state_cache;
}

// Everything is read into `next`, and the floor is touched only after all checks have passed, so a
// refused record leaves it as it was.
bool implement_t::restore_floor_state(std::span<const std::uint8_t> record) {
  detail_floor::record_reader_t in{record};
  ROGUE::CRogueMap next;
  in.i32();  // version, not examined
  next.block_cols = in.i32();
  next.block_rows = in.i32();
  const std::int32_t n = in.i32();
  // The product is formed in 64 bits, so two large sides cannot wrap round to a matching count.
  const bool grid_ok = next.block_cols >= 0 && next.block_rows >= 0 &&
                       static_cast<std::int64_t>(next.block_cols) * next.block_rows == n;
  // A block is fifteen words, 60 bytes: kind, room, mark, four sides and four anchor points of two
  // words each. The count check comes first so that it records a failure even when the grid is
  // wrong.
  if (in.count(n, 60) && grid_ok) {
    next.blocks.resize(static_cast<std::size_t>(n));
    for (ROGUE::RogueBlock& b : next.blocks) {
      b.kind = in.i32();
      b.room = in.i32();
      b.mark = in.i32();
      for (std::int32_t& s : b.side) s = in.i32();
      for (ROGUE::tile_point_t& a : b.anchor) {
        a.x = in.i32();
        a.y = in.i32();
      }
    }
  }
  const std::int32_t r = in.i32();
  if (grid_ok && in.count(r, 16)) {
    next.rooms.resize(static_cast<std::size_t>(r));
    for (ROGUE::RogueRoom& room : next.rooms) {
      room.x = in.i32();
      room.y = in.i32();
      room.w = in.i32();
      room.h = in.i32();
    }
  }
  next.width = in.i32();
  next.height = in.i32();
  const std::int32_t t = in.i32();
  const bool size_ok = next.width >= 0 && next.height >= 0 && next.width <= max_floor_tiles &&
                       next.height <= max_floor_tiles && static_cast<std::int64_t>(next.width) * next.height == t;
  if (grid_ok && size_ok && in.count(t, 25)) {
    next.tiles.resize(static_cast<std::size_t>(t));
    for (ROGUE::RogueTile& tile : next.tiles) {
      // The count check has already proved that all the tiles' bytes are present, so they are
      // copied directly and `at` is moved by hand.
      std::memcpy(static_cast<void*>(&tile), record.data() + in.at, 17);
      std::memset(tile.reserved, 0, sizeof tile.reserved);
      in.at += 25;
    }
  }
  const std::int32_t a = in.i32();
  if (grid_ok && size_ok && in.count(a, 16)) {
    next.room_areas.resize(static_cast<std::size_t>(a));
    for (ROGUE::room_area_t& area : next.room_areas) {
      area.x = in.i32();
      area.y = in.i32();
      area.w = in.i32();
      area.h = in.i32();
    }
  }
  if (in.failed || !grid_ok || !size_ok) {
    LogPrintf("floor: the saved floor state does not add up (%zu bytes; %s); the rebuilt floor is kept.",
              record.size(),
              !grid_ok ? "the block count is not the block grid" : !size_ok ? "the tile count is not the grid"
                                                                            : "a length runs past the end");
    return false;
  }
  // The fields are moved into the existing map instead of replacing it, because the radar was
  // constructed on that object.
  map->block_cols = next.block_cols;
  map->block_rows = next.block_rows;
  map->blocks = std::move(next.blocks);
  map->rooms = std::move(next.rooms);
  map->width = next.width;
  map->height = next.height;
  map->tiles = std::move(next.tiles);
  map->room_areas = std::move(next.room_areas);
  width = static_cast<std::uint32_t>(map->width);
  height = static_cast<std::uint32_t>(map->height);
  cell_count = width * height;
  publish_size();
  // A radar that has been created is made again for the new size, with its cell size and open
  // layer kept.
  if (radar.radar_cell_px > 0) {
    radar.CreateRadar(radar.radar_cell_px, radar.open_layer);
    radar.RedrawRadar();
  }
  return true;
}

// --- Radar knowledge ---

void implement_t::mark_cell_seen(int_point_t p, std::int32_t radius) {
  const grid_no n = cell_of(p);
  if (n < 0) return;
  ROGUE::RogueTile& t = map->tiles[static_cast<std::size_t>(n)];
  const std::uint32_t before = t.radar_flags;
  t.radar_flags |= radar_visited;
  // The sums are done in 64 bits so that a very large radius cannot overflow, then clamped to a
  // range that still reaches past both edges of the floor. Radius 2 at column 5 covers columns 3
  // to 7.
  const std::int64_t r = radius;
  auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -max_floor_tiles - 1, 2 * max_floor_tiles));
  };
  radar.MarkSeen(clamp32(p.x - r), clamp32(p.y - r), clamp32(p.x + r), clamp32(p.y + r));
  if (!state_dirty && t.radar_flags != before) state_dirty = true;
}

void implement_t::mark_cell_seen(grid_no n, std::int32_t radius) { mark_cell_seen(point_of(n), radius); }

void implement_t::mark_cells_visited(std::span<const grid_no> cells) {
  // A single cell takes the short way, without the full redraw that follows the loop for several
  // cells.
  if (cells.size() == 1) {
    mark_cell_seen(cells[0], 0);
    return;
  }
  for (grid_no n : cells) {
    if (n == -1) continue;
    const int_point_t p = point_of(n);
    if (p == unset_point) continue;
    ROGUE::RogueTile& t = map->tiles[static_cast<std::size_t>(n)];
    // Taken before both the visited bit and the radar's marking, so a change by either is noticed.
    const std::uint32_t before = t.radar_flags;
    t.radar_flags |= radar_visited;
    radar.MarkSeen(p.x, p.y, p.x, p.y);
    if (t.radar_flags != before) state_dirty = true;
  }
  radar.RedrawRadar();
}

void implement_t::enter_room(std::int32_t room_index) {
  // Staying in the same room does no work. Leaving it stores -1 or the next room, so coming back
  // marks the room again.
  if (room_index == current_room) return;
  current_room = room_index;
  const cell_rect_t r = room_rect(static_cast<std::uint32_t>(room_index));
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  std::vector<std::uint32_t> before;
  // The old flags are needed only to find out whether something changes; with the state already
  // dirty the answer would make no difference.
  if (!state_dirty) {
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) before.push_back(cell_at(int_point_t{x, y}).radar_flags);
  }
  // `MarkSeen` takes inclusive corners and the rectangle's far edges are exclusive, hence the -1.
  radar.MarkSeen(r.x0, r.y0, r.x1 - 1, r.y1 - 1);
  if (!state_dirty) {
    // The loops must run in the same order as those that filled `before`, since `i` pairs the
    // cells by position.
    std::size_t i = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        if (cell_at(int_point_t{x, y}).radar_flags != before[i++]) state_dirty = true;
  }
}

void implement_t::forget_radar() {
  for (ROGUE::RogueTile& t : map->tiles) t.radar_flags = 0;
  radar.clear_open();
  state_cache.clear();
  state_dirty = true;
  // Without this, `enter_room` would return early for the room last entered and leave it unmarked.
  current_room = -1;
}

void implement_t::reveal_radar_map() {
  for (ROGUE::RogueTile& t : map->tiles) {
    // A changed flag makes the saved radar stale (the next save writes it).
    if ((t.radar_flags & radar_revealed) != radar_revealed) state_dirty = true;
    t.radar_flags |= radar_revealed;
  }
  radar.RedrawRadar();
}

// --- The holder ---

floor_holder_t::floor_holder_t() = default;
floor_holder_t::~floor_holder_t() = default;

// If the constructor throws, `floor_` is not assigned and stays empty, so building can be tried
// again.
bool floor_holder_t::build(const floor_seed_t& seed, std::uintptr_t owner_a, std::uintptr_t owner_b,
                           const floor_generator_t& generator) {
  if (floor_) {
    LogPrintf("floor: a floor is built already.");
    return false;
  }
  try {
    floor_ = std::make_unique<implement_t>(seed, owner_a, owner_b, generator);
  } catch (const std::exception& e) {
    LogPrintf("floor: the floor could not be built (%s).", e.what());
    return false;
  } catch (...) {
    LogPrintf("floor: the floor could not be built.");
    return false;
  }
  return true;
}

bool floor_holder_t::build_floor(const floor_seed_t& seed, std::uintptr_t owner_a, std::uintptr_t owner_b,
                                 std::int32_t mode, std::uint32_t key, int_point_t* out_size, room_rows_t rows) {
  floor_choice_t choice = choose_floor_generator(seed, mode, key, std::move(rows));
  // The size is written before the build, so the caller gets it even when the build returns false.
  if (out_size) *out_size = {choice.width, choice.height};
  return build(seed, owner_a, owner_b, choice.generator);
}

// Callers may ask before a floor is built; they then get the same wall cell as for a place off the
// floor.
const ROGUE::RogueTile& floor_holder_t::cell_at(grid_no n) const { return floor_ ? floor_->cell_at(n) : off_floor_cell; }
const ROGUE::RogueTile& floor_holder_t::cell_at(int_point_t p) const {
  return floor_ ? floor_->cell_at(p) : off_floor_cell;
}

}  // namespace varune::stratum
