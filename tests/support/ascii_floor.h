#pragma once
// Hand-made floors from text, one character per tile:
//   '#' wall, '.' corridor, '1'..'9' a tile of that room, 'x' a corridor
//   tile nobody may stand on (walkable 0).
// Every room gets a block grid as large as its bounding box in tiles, so
// that each corridor tile next to a room becomes one of its exits on the
// matching side (as the generator's anchors would); the floor object finds
// the exits and walks the corridors from the blocks like on a generated
// floor. Used by the floor tests and by battle tests that need a floor.
#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "stratum/floor_build.h"
#include "stratum/rogue_map.h"

namespace testsupport {

class ascii_floor_t {
 public:
  explicit ascii_floor_t(std::vector<std::string> rows) : rows_(std::move(rows)) {}

  void operator()(varune::ROGUE::CRogueMap& map) const {
    using namespace varune::ROGUE;
    const auto h = static_cast<std::int32_t>(rows_.size());
    const auto w = h ? static_cast<std::int32_t>(rows_[0].size()) : 0;
    map.width = w;
    map.height = h;
    map.tiles.assign(static_cast<std::size_t>(w * h), RogueTile{});
    struct box_t {
      std::int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    };
    std::map<std::int32_t, box_t> rooms;
    for (std::int32_t y = 0; y < h; ++y) {
      if (static_cast<std::int32_t>(rows_[static_cast<std::size_t>(y)].size()) != w)
        throw std::invalid_argument("ragged floor text");
      for (std::int32_t x = 0; x < w; ++x) {
        const char c = rows_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        RogueTile& t = map.tiles[static_cast<std::size_t>(y * w + x)];
        if (c == '.') {
          t = corridor_tile(0);
        } else if (c == 'x') {
          t = corridor_tile(0);
          t.walkable = 0;
        } else if (c >= '1' && c <= '9') {
          t = room_tile(0, c - '0');
          box_t& b = rooms[c - '0'];
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x);
          b.y1 = std::max(b.y1, y);
        }
      }
    }
    const std::int32_t count = rooms.empty() ? 0 : rooms.rbegin()->first;
    // Rooms side by side in the block grid, each as wide and high as its box.
    std::int32_t cols = 0, block_rows = 1;
    std::vector<std::int32_t> first_col(static_cast<std::size_t>(count) + 1, 0);
    for (std::int32_t n = 1; n <= count; ++n) {
      first_col[static_cast<std::size_t>(n)] = cols;
      const auto it = rooms.find(n);
      if (it == rooms.end()) {
        cols += 1;
        continue;
      }
      cols += it->second.x1 - it->second.x0 + 1;
      block_rows = std::max(block_rows, it->second.y1 - it->second.y0 + 1);
    }
    map.block_cols = std::max(cols, 1);
    map.block_rows = block_rows;
    map.blocks.assign(static_cast<std::size_t>(map.block_cols * map.block_rows), RogueBlock{});
    for (RogueBlock& b : map.blocks) b.InitBlock(BLOCK_EMPTY, -1);
    map.rooms.clear();
    map.room_areas.clear();
    for (std::int32_t n = 1; n <= count; ++n) {
      const auto it = rooms.find(n);
      const std::int32_t bx = first_col[static_cast<std::size_t>(n)];
      if (it == rooms.end()) {
        map.rooms.push_back({bx, 0, 1, 1});
        map.room_areas.push_back({});
        continue;
      }
      const box_t& b = it->second;
      const std::int32_t bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
      map.rooms.push_back({bx, 0, bw, bh});
      map.room_areas.push_back({b.x0, b.y0, bw, bh});
      for (std::int32_t j = 0; j < bh; ++j)
        for (std::int32_t i = 0; i < bw; ++i) block(map, bx + i, j).InitBlock(BLOCK_ROOM, n);
      // Corridor tiles beside the room: exits on the facing side.
      auto corridor = [&](std::int32_t x, std::int32_t y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        return map.tiles[static_cast<std::size_t>(y * w + x)].kind == TILE_PASSAGE;
      };
      auto room_at = [&](std::int32_t x, std::int32_t y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        return map.tiles[static_cast<std::size_t>(y * w + x)].room == n;
      };
      for (std::int32_t x = b.x0; x <= b.x1; ++x) {
        for (std::int32_t y = b.y0 - 1; y <= b.y1 + 1; ++y) {
          if (corridor(x, y) && room_at(x, y + 1)) open(block(map, bx + x - b.x0, 0), SIDE_TOP, x, y);
          if (corridor(x, y) && room_at(x, y - 1)) open(block(map, bx + x - b.x0, bh - 1), SIDE_BOTTOM, x, y);
        }
      }
      for (std::int32_t y = b.y0; y <= b.y1; ++y) {
        for (std::int32_t x = b.x0 - 1; x <= b.x1 + 1; ++x) {
          if (corridor(x, y) && room_at(x + 1, y)) open(block(map, bx, y - b.y0), SIDE_LEFT, x, y);
          if (corridor(x, y) && room_at(x - 1, y)) open(block(map, bx + bw - 1, y - b.y0), SIDE_RIGHT, x, y);
        }
      }
    }
  }

 private:
  static varune::ROGUE::RogueBlock& block(varune::ROGUE::CRogueMap& map, std::int32_t x, std::int32_t y) {
    return map.blocks[static_cast<std::size_t>(map.block_index(x, y))];
  }
  static void open(varune::ROGUE::RogueBlock& b, int side, std::int32_t x, std::int32_t y) {
    b.side[side] = 2;  // a junction beyond
    b.anchor[side] = {x, y};
  }
  std::vector<std::string> rows_;
};

// The generator of a hand-made floor.
inline varune::stratum::floor_generator_t ascii_floor(std::vector<std::string> rows) {
  return ascii_floor_t(std::move(rows));
}

}  // namespace testsupport
