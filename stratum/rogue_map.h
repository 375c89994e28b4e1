#pragma once
// The random floor generator's map: a coarse grid of blocks (empty,
// junction or part of a room), the rooms over them, and the tile grid that
// becomes the floor's cells. SplitRect types the blocks and places the
// rooms, SetPass decides which sides between blocks a corridor crosses,
// SetTip sizes the blocks in tiles and draws rooms and corridors. Every draw
// comes from the engine handed in (the floor build passes `floor_random`).
#include <cstdint>
#include <vector>

#include "vlib/rng.h"

namespace varune::ROGUE {

// Block kinds (0 before SplitRect reaches a block).
constexpr std::int32_t BLOCK_EMPTY = 1;
constexpr std::int32_t BLOCK_JUNCTION = 2;
constexpr std::int32_t BLOCK_ROOM = 3;

// Side values, order left, top, right, bottom: 0 undecided, 3 (from
// InitSides) the same room beyond, after an opening the kind of the block
// beyond (1, 2 or 3); only SIDE_WALL stops a flood or a path.
constexpr std::int32_t SIDE_LEFT = 0;
constexpr std::int32_t SIDE_TOP = 1;
constexpr std::int32_t SIDE_RIGHT = 2;
constexpr std::int32_t SIDE_BOTTOM = 3;
constexpr std::int32_t SIDE_WALL = 9;
constexpr std::int32_t SIDE_ENTERED = 10;

// Tile kinds.
constexpr std::int32_t TILE_WALL = 1;
constexpr std::int32_t TILE_PASSAGE = 2;
constexpr std::int32_t TILE_ROOM = 3;

struct tile_point_t {
  std::int32_t x = -1;
  std::int32_t y = -1;
  friend bool operator==(const tile_point_t&, const tile_point_t&) = default;
};

// Fifteen 32-bit words.
struct RogueBlock {
  std::int32_t kind = 0;
  std::int32_t room = 0;  // 1..N, -1 for none
  std::int32_t mark = 0;  // scratch word of the floods
  std::int32_t side[4] = {0, 0, 0, 0};
  tile_point_t anchor[4];  // where passages attach, per side

  // Kind and room; mark and sides 0, anchors unset.
  void InitBlock(std::int32_t block_kind, std::int32_t block_room) {
    *this = RogueBlock{};
    kind = block_kind;
    room = block_room;
  }
};
static_assert(sizeof(RogueBlock) == 60);

// A room in blocks: columns x..x+w-1, rows y..y+h-1.
struct RogueRoom {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const RogueRoom&, const RogueRoom&) = default;
};

// A room's floor in tiles.
struct room_area_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const room_area_t&, const room_area_t&) = default;
};

// The floor's cell record, 25 bytes packed.
struct __attribute__((packed)) RogueTile {
  std::int32_t block = -1;       // the block whose drawing wrote it
  std::int32_t kind = TILE_WALL;
  std::int32_t room = 0;         // room tiles: the room; passages -1; untouched walls 0
  std::uint8_t walkable = 0;
  std::uint32_t radar_flags = 0;
  std::uint8_t reserved[8] = {};
};
static_assert(sizeof(RogueTile) == 25);

// Block columns and rows in tiles, as SetTip sized them.
struct tip_layout_t {
  std::vector<std::int32_t> col_x, col_w, row_y, row_h;
};

// What the generator's loops took, for tests and tuning.
struct build_stats_t {
  std::int32_t split_attempts = 0;    // SplitRect layouts tried for the last floor
  std::int32_t tip_repeats_max = 0;   // the longest repetition of a room area draw
};

class CRogueMap {
 public:
  std::int32_t block_cols = 0;
  std::int32_t block_rows = 0;
  std::vector<RogueBlock> blocks;  // row-major
  std::vector<RogueRoom> rooms;    // room n is element n - 1
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<RogueTile> tiles;    // row-major
  std::vector<room_area_t> room_areas;
  build_stats_t stats;

  // Block layout. False when the grid cannot hold rooms_min rooms of the
  // smallest size, when it has no block, or (a bound of ours) when 10,000
  // layouts in a row come out with too few rooms.
  bool SplitRect(std::int32_t rooms_min, std::int32_t rooms_max, std::int32_t cols, std::int32_t rows,
                 std::int32_t min_w, std::int32_t min_h, std::int32_t max_w, std::int32_t max_h,
                 xorshift128_t& rng);
  // Groups of 4-connected non-empty blocks (1 when there is none); every
  // block's mark holds its group number afterwards (0 for empty ones).
  std::int32_t CountGroups();
  void MarkGroup(std::int32_t x, std::int32_t y, std::int32_t label);

  // Passage plan. False when the blocks do not end as one group with every
  // side decided.
  bool SetPass(xorshift128_t& rng);
  bool InitSides();
  bool FixDeadEnds(xorshift128_t& rng);
  // Paths of `steps` empty blocks from (x, y), each a list of block indices.
  void SearchPaths(std::int32_t x, std::int32_t y, std::int32_t steps, bool need_target,
                   std::vector<std::vector<std::int32_t>>& out);
  // Block steps through sides that are not walls; 2147483647 when unreachable.
  std::int32_t BlockDistance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

  bool IsDeadEnd(std::int32_t index) const;
  std::int32_t CountRoomSides(std::int32_t room) const;
  bool IsDeadEndRoom(std::int32_t room) const;
  bool IsDeadEndBlock(std::int32_t index) const;
  bool IsDeadEndAt(std::int32_t x, std::int32_t y) const;

  // Tile drawing. False for a grid without blocks, or when a room's area
  // cannot be drawn (the widest reachable span is too narrow, or 100,000
  // draws in a row fell short). `layout` receives the block sizes.
  bool SetTip(std::int32_t min_w, std::int32_t min_h, std::int32_t max_w, std::int32_t max_h, std::int32_t area_w,
              std::int32_t area_h, xorshift128_t& rng, tip_layout_t* layout = nullptr);
  // Writes `tile` into the inclusive rectangle of the two corners (in any
  // order). Tiles outside the grid are skipped with a log line.
  void FillTiles(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb, const RogueTile& tile);

  std::int32_t block_index(std::int32_t x, std::int32_t y) const { return x + y * block_cols; }
  bool inside(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < block_cols && y < block_rows; }

 private:
  void FindPaths(std::int32_t x, std::int32_t y, std::int32_t steps, bool need_target,
                 std::vector<std::int32_t> path, std::vector<std::vector<std::int32_t>>& out);
  bool place_room(std::int32_t col, std::int32_t row, std::int32_t min_w, std::int32_t min_h, std::int32_t max_w,
                  std::int32_t max_h, xorshift128_t& rng);
  bool split_once(std::int32_t rooms_max, std::int32_t min_w, std::int32_t min_h, std::int32_t max_w,
                  std::int32_t max_h, xorshift128_t& rng);
  bool closed_side(std::int32_t value) const { return value == SIDE_WALL || value == SIDE_ENTERED; }
  std::vector<std::int32_t> flood_stack_;
};

// The tile templates of SetTip.
RogueTile room_tile(std::int32_t block, std::int32_t room);
RogueTile corridor_tile(std::int32_t block);

}  // namespace varune::ROGUE
