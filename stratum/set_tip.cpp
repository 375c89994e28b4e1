// Tile drawing: sizes every block column and row in tiles (each followed by
// a one-tile wall line), gives rooms their floor, junctions a meeting point
// and room sides their doors, and draws each open side as an L-shaped
// corridor that meets its partner on the wall line between the blocks.
#include <algorithm>
#include <cassert>

#include "platform/log.h"
#include "stratum/rogue_map.h"

namespace varune::ROGUE {

namespace detail_set_tip {

// Room area draws tried before SetTip gives up.
constexpr std::int32_t kMaxAreaDraws = 100000;

// A block's offset of its meeting point from its first tile.
std::int32_t offset(std::int32_t n, xorshift128_t& rng) {
  // A size of 4 leaves 2 as the only offset, so it is returned without using up a random number. A
  // size of 7 draws from 2 to 5, which keeps the point off the block's border tiles.
  if (n == 4) return 2;
  return rogue_draw(rng, std::min(2, n - 2), std::max(2, n - 2));
}
// The lowest and highest results `offset` can give, without a draw. `reachable` depends on these
// bounds, so the three functions must change together.
std::int32_t offset_low(std::int32_t n) { return n == 4 ? 2 : std::min(2, n - 2); }
std::int32_t offset_high(std::int32_t n) { return n == 4 ? 2 : std::max(2, n - 2); }

// Into [lo, hi]; the lower bound wins when the range is empty.
std::int32_t clamp_low_wins(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::max(lo, std::min(v, hi)); }

// One span of a room's area along an axis: first and last tile, drawn
// until it is `need` tiles long.
struct span_t {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

}  // namespace detail_set_tip

// SetTip gives a room's whole floor one block index, that of its first block in scan order, even
// where the area spans several blocks.
RogueTile room_tile(std::int32_t block, std::int32_t room) {
  RogueTile t;
  t.block = block;
  t.kind = TILE_ROOM;
  t.room = room;
  t.walkable = 1;
  return t;
}

// Room -1 sets corridor tiles apart from rooms, which count from 1. The stage code's corridor test
// depends on it.
RogueTile corridor_tile(std::int32_t block) {
  RogueTile t;
  t.block = block;
  t.kind = TILE_PASSAGE;
  t.room = -1;
  t.walkable = 1;
  return t;
}

// Fills a rectangle, both corners included and given in either order. Corridor strokes need that,
// since the partner's point may lie above or to the left of the starting one.
void CRogueMap::FillTiles(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb, const RogueTile& tile) {
  std::int32_t x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  std::int32_t y0 = std::min(ya, yb), y1 = std::max(ya, yb);
  // Worked out before the clipping. With asserts on, an overshoot stops at the next line; with
  // NDEBUG it is logged and cut to the grid, and a rectangle wholly outside leaves an empty range
  // that the loops skip.
  const bool outside = x0 < 0 || y0 < 0 || x1 >= width || y1 >= height;
  assert(!outside && "FillTiles outside the tile grid");
  if (outside) {
    LogPrintf("FillTiles: (%d, %d)-(%d, %d) reaches outside the %d x %d tiles; that part is skipped.", xa, ya, xb, yb,
              width, height);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
  }
  for (std::int32_t y = y0; y <= y1; ++y) {
    RogueTile* row = tiles.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (std::int32_t x = x0; x <= x1; ++x) row[x] = tile;
  }
}

// Random numbers go first to column widths, then to row heights, then block by block to points,
// areas and doors; another order gives another floor for the same seed. On false, tiles and
// room_areas may already hold a partial result.
bool CRogueMap::SetTip(std::int32_t min_w, std::int32_t min_h, std::int32_t max_w, std::int32_t max_h,
                       std::int32_t area_w, std::int32_t area_h, xorshift128_t& rng, tip_layout_t* layout) {
  using namespace detail_set_tip;
  if (static_cast<std::int64_t>(block_cols) * block_rows <= 0) return false;
  min_w = std::max(7, min_w);
  min_h = std::max(7, min_h);
  max_w = std::max(max_w, min_w);
  max_h = std::max(max_h, min_h);
  // max_w is at least 7 by now, so the upper limit is at least 3 and both limits can hold. With
  // max_w 12 the area is cut to 8 tiles.
  area_w = std::min(std::max(3, area_w), max_w - 4);
  area_h = std::min(std::max(3, area_h), max_h - 4);

  tip_layout_t local;
  tip_layout_t& lay = layout ? *layout : local;
  const auto cols = static_cast<std::size_t>(block_cols);
  const auto rows = static_cast<std::size_t>(block_rows);
  lay.col_x.assign(cols, 0);
  lay.col_w.assign(cols, 0);
  lay.row_y.assign(rows, 0);
  lay.row_h.assign(rows, 0);
  std::int64_t w_total = 0;
  for (std::size_t i = 0; i < cols; ++i) {
    lay.col_x[i] = static_cast<std::int32_t>(w_total);
    lay.col_w[i] = min_w == max_w ? min_w : rogue_draw(rng, min_w, max_w);
    // The extra tile is the wall line after the block. Widths 7 and 9 give starts 0 and 8 and a
    // total of 18.
    w_total += lay.col_w[i] + 1;
  }
  std::int64_t h_total = 0;
  for (std::size_t j = 0; j < rows; ++j) {
    lay.row_y[j] = static_cast<std::int32_t>(h_total);
    lay.row_h[j] = min_h == max_h ? min_h : rogue_draw(rng, min_h, max_h);
    h_total += lay.row_h[j] + 1;
  }
  // The floor build caps the grid long before; this guards direct callers.
  if (w_total * h_total > (std::int64_t{1} << 22)) {
    LogPrintf("SetTip: %lld x %lld tiles are too many.", static_cast<long long>(w_total),
              static_cast<long long>(h_total));
    return false;
  }
  // The narrowing loses nothing: the product was just held to 4194304 and each factor is at least
  // 8.
  width = static_cast<std::int32_t>(w_total);
  height = static_cast<std::int32_t>(h_total);
  tiles.assign(static_cast<std::size_t>(w_total * h_total), RogueTile{});
  // Entries start as the room's rectangle in blocks and switch to tiles once its area is drawn.
  room_areas.assign(rooms.size(), room_area_t{});
  for (std::size_t k = 0; k < rooms.size(); ++k)
    room_areas[k] = {rooms[k].x, rooms[k].y, rooms[k].w, rooms[k].h};
  stats.tip_repeats_max = 0;

  const std::vector<std::int32_t>& col_x = lay.col_x;
  const std::vector<std::int32_t>& col_w = lay.col_w;
  const std::vector<std::int32_t>& row_y = lay.row_y;
  const std::vector<std::int32_t>& row_h = lay.row_h;

  // Whether a span over block columns (or rows) a..b can reach `need` tiles
  // at all; the draws below would repeat for ever otherwise.
  const auto reachable = [&](const std::vector<std::int32_t>& start, const std::vector<std::int32_t>& size,
                             std::int32_t a, std::int32_t b, std::int32_t need, std::int32_t room, const char* axis) {
    const auto ua = static_cast<std::size_t>(a);
    const auto ub = static_cast<std::size_t>(b);
    // The longest span the offsets allow. A single block of 9 tiles starting at 20 reaches from 22
    // to 27, so its widest area is 6.
    const std::int64_t widest = static_cast<std::int64_t>(start[ub]) + offset_high(size[ub]) -
                                (static_cast<std::int64_t>(start[ua]) + offset_low(size[ua])) + 1;
    if (widest >= need) return true;
    LogPrintf("SetTip: room %d needs %d tiles %s, its blocks allow %lld.", room, need, axis,
              static_cast<long long>(widest));
    return false;
  };
  // A span over block columns (or rows) a..b of at least `need` tiles.
  const auto draw_span = [&](const std::vector<std::int32_t>& start, const std::vector<std::int32_t>& size,
                             std::int32_t a, std::int32_t b, std::int32_t need, std::int32_t room, const char* axis,
                             span_t& out) -> bool {
    const auto ua = static_cast<std::size_t>(a);
    const auto ub = static_cast<std::size_t>(b);
    // Both ends are redrawn together until the span is long enough. Within one block the last tile
    // can come out before the first; such a length is below the need and is drawn again. With 9
    // tiles and a need of 6, only offsets 2 and 7 fit.
    for (std::int32_t tries = 1;; ++tries) {
      out.first = start[ua] + offset(size[ua], rng);
      out.last = start[ub] + offset(size[ub], rng);
      if (out.last - out.first + 1 >= need) {
        stats.tip_repeats_max = std::max(stats.tip_repeats_max, tries);
        return true;
      }
      if (tries >= kMaxAreaDraws) {
        LogPrintf("SetTip: room %d got no area %d tiles %s in %d draws.", room, need, axis, kMaxAreaDraws);
        return false;
      }
    }
  };
  // A door position in block column (row) c, inside the span and the block.
  const auto door = [&](const std::vector<std::int32_t>& start, const std::vector<std::int32_t>& size, std::int32_t c,
                        const span_t& span) {
    const auto uc = static_cast<std::size_t>(c);
    std::int32_t p = start[uc] + (size[uc] == 0 ? 0 : rogue_draw(rng, 0, size[uc]));
    p = clamp_low_wins(p, span.first + 1, span.last - 1);
    // This clamp keeps the door within the span, because end offsets of 2 to size - 2 make both
    // ranges overlap. In a block at 8 with 7 tiles and a span of 10 to 24, a draw of 8 becomes 11
    // and a draw of 15 becomes 14.
    return clamp_low_wins(p, start[uc] + 1, start[uc] + size[uc] - 1);
  };

  // Points: junctions, room areas and doors.
  std::int32_t highest_room = 0;
  for (std::int32_t j = 0; j < block_rows; ++j) {
    for (std::int32_t i = 0; i < block_cols; ++i) {
      RogueBlock& b = blocks[static_cast<std::size_t>(block_index(i, j))];
      if (b.kind == BLOCK_JUNCTION) {
        const std::int32_t y = row_y[static_cast<std::size_t>(j)] + offset(row_h[static_cast<std::size_t>(j)], rng);
        const std::int32_t x = col_x[static_cast<std::size_t>(i)] + offset(col_w[static_cast<std::size_t>(i)], rng);
        // All four sides share one point, so the corridors of a junction meet there.
        std::fill(std::begin(b.anchor), std::end(b.anchor), tile_point_t{x, y});
        continue;
      }
      // Later blocks of the same room are skipped, or its area and doors would be drawn anew over
      // the first ones.
      if (b.kind != BLOCK_ROOM || b.room <= highest_room || b.room > static_cast<std::int32_t>(rooms.size())) continue;
      highest_room = b.room;
      const RogueRoom& r = rooms[static_cast<std::size_t>(b.room - 1)];
      const std::int32_t i2 = r.x + r.w - 1;
      const std::int32_t j2 = r.y + r.h - 1;
      if (!reachable(col_x, col_w, r.x, i2, area_w, b.room, "wide") ||
          !reachable(row_y, row_h, r.y, j2, area_h, b.room, "tall"))
        return false;
      span_t sx, sy;
      if (!draw_span(col_x, col_w, r.x, i2, area_w, b.room, "wide", sx)) return false;
      if (!draw_span(row_y, row_h, r.y, j2, area_h, b.room, "tall", sy)) return false;
      room_areas[static_cast<std::size_t>(b.room - 1)] = {sx.first, sy.first, sx.last - sx.first + 1,
                                                          sy.last - sy.first + 1};
      // Outer sides of the room's blocks get a door whether open or not; the drawing pass uses
      // only the open ones. The point lies one tile outside the floor but within the block, so a
      // corridor starts next to the room without cutting into it.
      for (std::int32_t c = r.x; c <= i2; ++c)
        blocks[static_cast<std::size_t>(block_index(c, r.y))].anchor[SIDE_TOP] = {door(col_x, col_w, c, sx),
                                                                                   sy.first - 1};
      for (std::int32_t c = r.x; c <= i2; ++c)
        blocks[static_cast<std::size_t>(block_index(c, j2))].anchor[SIDE_BOTTOM] = {door(col_x, col_w, c, sx),
                                                                                    sy.last + 1};
      for (std::int32_t w = r.y; w <= j2; ++w)
        blocks[static_cast<std::size_t>(block_index(r.x, w))].anchor[SIDE_LEFT] = {sx.first - 1,
                                                                                   door(row_y, row_h, w, sy)};
      for (std::int32_t w = r.y; w <= j2; ++w)
        blocks[static_cast<std::size_t>(block_index(i2, w))].anchor[SIDE_RIGHT] = {sx.last + 1,
                                                                                   door(row_y, row_h, w, sy)};
    }
  }

  // Drawing: room floors, then the corridors of each block's right and
  // bottom sides; later writes win.
  highest_room = 0;
  for (std::int32_t j = 0; j < block_rows; ++j) {
    for (std::int32_t i = 0; i < block_cols; ++i) {
      const std::int32_t k = block_index(i, j);
      const RogueBlock& b = blocks[static_cast<std::size_t>(k)];
      if (b.kind == BLOCK_ROOM && b.room > highest_room && b.room <= static_cast<std::int32_t>(rooms.size())) {
        highest_room = b.room;
        const room_area_t& a = room_areas[static_cast<std::size_t>(b.room - 1)];
        FillTiles(a.x, a.y, a.x + a.w - 1, a.y + a.h - 1, room_tile(k, b.room));
      }
      // Only right and bottom sides are drawn, so each border is handled once, by its left or
      // upper block.
      if (i + 1 < block_cols && b.side[SIDE_RIGHT] != SIDE_WALL) {
        const std::int32_t k2 = k + 1;
        const RogueBlock& n = blocks[static_cast<std::size_t>(k2)];
        if (!(b.kind == BLOCK_ROOM && n.room == b.room)) {
          const tile_point_t a = b.anchor[SIDE_RIGHT];
          const tile_point_t c = n.anchor[SIDE_LEFT];
          const std::int32_t m = col_x[static_cast<std::size_t>(i)] + col_w[static_cast<std::size_t>(i)];
          // Each end runs straight to the wall line at m, and the third stroke joins them along
          // it. With m = 7, a at (5, 3) and c at (10, 6), they cover x 5 to 7 on row 3, x 7 to 10
          // on row 6 and y 3 to 6 on column 7.
          FillTiles(a.x, a.y, m, a.y, corridor_tile(k));
          FillTiles(c.x, c.y, m, c.y, corridor_tile(k2));
          FillTiles(m, a.y, m, c.y, corridor_tile(k));
        }
      }
      if (j + 1 < block_rows && b.side[SIDE_BOTTOM] != SIDE_WALL) {
        const std::int32_t k2 = k + block_cols;
        const RogueBlock& n = blocks[static_cast<std::size_t>(k2)];
        if (!(b.kind == BLOCK_ROOM && n.room == b.room)) {
          const tile_point_t a = b.anchor[SIDE_BOTTOM];
          const tile_point_t c = n.anchor[SIDE_TOP];
          // The same with the axes swapped: m is now the row of the wall line under the block, and
          // the ends run down and up to it.
          const std::int32_t m = row_y[static_cast<std::size_t>(j)] + row_h[static_cast<std::size_t>(j)];
          FillTiles(a.x, a.y, a.x, m, corridor_tile(k));
          FillTiles(c.x, c.y, c.x, m, corridor_tile(k2));
          FillTiles(a.x, m, c.x, m, corridor_tile(k));
        }
      }
    }
  }
  return true;
}

}  // namespace varune::ROGUE
