// Block layout: types every block of the grid, places the rooms as
// rectangles of whole blocks and joins the non-empty blocks into one group.
#include <algorithm>
#include <climits>

#include "platform/log.h"
#include "stratum/rogue_map.h"

namespace varune::ROGUE {

namespace detail_split_rect {

// Layouts tried before SplitRect gives up on reaching the room count.
constexpr std::int32_t kMaxAttempts = 10000;
// The most blocks a grid may have (the floor build's tile cap allows far
// fewer).
constexpr std::int64_t kMaxBlocks = 1 << 16;

std::int32_t random_number(xorshift128_t& rng) { return rogue_draw(rng, 0, INT_MAX); }

}  // namespace detail_split_rect

bool CRogueMap::SplitRect(std::int32_t rooms_min, std::int32_t rooms_max, std::int32_t cols, std::int32_t rows,
                          std::int32_t min_w, std::int32_t min_h, std::int32_t max_w, std::int32_t max_h,
                          xorshift128_t& rng) {
  using namespace detail_split_rect;
  stats.split_attempts = 0;
  block_rows = rows;
  block_cols = cols;
  // Room sizes below one block would divide by zero or make empty rooms.
  if (min_w < 1 || min_h < 1 || max_w < 1 || max_h < 1) return false;
  for (std::int32_t attempt = 1;; ++attempt) {
    stats.split_attempts = attempt;
    block_rows = rows;
    block_cols = cols;
    if (static_cast<std::int64_t>(rows / min_h) * (cols / min_w) < rooms_min) return false;
    if (cols <= 0 || rows <= 0) return false;
    if (static_cast<std::int64_t>(cols) * rows > kMaxBlocks) {
      LogPrintf("SplitRect: %d x %d blocks are more than %lld.", cols, rows, static_cast<long long>(kMaxBlocks));
      return false;
    }
    blocks.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), RogueBlock{});
    rooms.clear();
    split_once(rooms_max, min_w, min_h, max_w, max_h, rng);
    if (static_cast<std::int64_t>(rooms.size()) >= rooms_min) break;
    if (attempt >= kMaxAttempts) {
      LogPrintf("SplitRect: %d rooms were not placed in %d layouts.", rooms_min, kMaxAttempts);
      return false;
    }
  }
  // Join the groups: one empty block becomes a junction per pass.
  while (CountGroups() >= 2) {
    for (RogueBlock& b : blocks) {
      if (b.kind != BLOCK_EMPTY) continue;
      if (random_number(rng) % 2 == 0) {
        b.kind = BLOCK_JUNCTION;
        break;
      }
    }
  }
  return true;
}

bool CRogueMap::split_once(std::int32_t rooms_max, std::int32_t min_w, std::int32_t min_h, std::int32_t max_w,
                           std::int32_t max_h, xorshift128_t& rng) {
  using namespace detail_split_rect;
  for (std::int32_t row = 0; row < block_rows; ++row) {
    for (std::int32_t col = 0; col < block_cols; ++col) {
      RogueBlock& b = blocks[static_cast<std::size_t>(block_index(col, row))];
      if (b.room != 0) continue;
      b.room = -1;
      const std::int32_t r = random_number(rng);
      if (static_cast<std::int64_t>(rooms.size()) < rooms_max) {
        switch (r % 3) {
          case 0: b.kind = BLOCK_EMPTY; break;
          case 1: b.kind = BLOCK_JUNCTION; break;
          default:
            b.kind = BLOCK_ROOM;
            // A room that does not fit leaves a junction behind (never a
            // room block without a room: it would get no anchor points).
            if (!place_room(col, row, min_w, min_h, max_w, max_h, rng)) b.kind = BLOCK_JUNCTION;
            break;
        }
      } else {
        b.kind = r % 2 != 0 ? BLOCK_EMPTY : BLOCK_JUNCTION;
      }
    }
  }
  return true;
}

bool CRogueMap::place_room(std::int32_t col, std::int32_t row, std::int32_t min_w, std::int32_t min_h,
                           std::int32_t max_w, std::int32_t max_h, xorshift128_t& rng) {
  std::int32_t free_w = 1;
  while (col + free_w < block_cols && blocks[static_cast<std::size_t>(block_index(col + free_w, row))].room == 0)
    ++free_w;
  if (free_w < min_w) return false;
  std::int32_t free_h = 1;
  while (row + free_h < block_rows && blocks[static_cast<std::size_t>(block_index(col, row + free_h))].room == 0)
    ++free_h;
  if (free_h < min_h) return false;
  const std::int32_t wp = std::min(free_w, max_w);
  const std::int32_t w = wp == min_w ? min_w : rogue_draw(rng, std::min(min_w, wp), std::max(min_w, wp));
  const std::int32_t hp = std::min(free_h, max_h);
  const std::int32_t h = hp == min_h ? min_h : rogue_draw(rng, std::min(min_h, hp), std::max(min_h, hp));
  rooms.push_back({col, row, w, h});
  const auto number = static_cast<std::int32_t>(rooms.size());
  for (std::int32_t y = row; y < row + h; ++y) {
    for (std::int32_t x = col; x < col + w; ++x) {
      RogueBlock& b = blocks[static_cast<std::size_t>(block_index(x, y))];
      b.kind = BLOCK_ROOM;
      b.room = number;
    }
  }
  return true;
}

std::int32_t CRogueMap::CountGroups() {
  for (RogueBlock& b : blocks) b.mark = 0;
  std::int32_t label = 1;
  bool first = true;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind == BLOCK_EMPTY || blocks[i].mark != 0) continue;
    if (!first) ++label;
    first = false;
    const auto index = static_cast<std::int32_t>(i);
    MarkGroup(index % block_cols, index / block_cols, label);
  }
  return label;
}

void CRogueMap::MarkGroup(std::int32_t x, std::int32_t y, std::int32_t label) {
  if (!inside(x, y)) return;
  flood_stack_.clear();
  flood_stack_.push_back(block_index(x, y));
  while (!flood_stack_.empty()) {
    const std::int32_t i = flood_stack_.back();
    flood_stack_.pop_back();
    RogueBlock& b = blocks[static_cast<std::size_t>(i)];
    if (b.kind == BLOCK_EMPTY || b.mark != 0) continue;
    b.mark = label;
    const std::int32_t bx = i % block_cols;
    const std::int32_t by = i / block_cols;
    // Pushed in reverse so that they are visited left, right, up, down.
    if (by <= block_rows - 2 && b.side[SIDE_BOTTOM] != SIDE_WALL) flood_stack_.push_back(i + block_cols);
    if (by > 0 && b.side[SIDE_TOP] != SIDE_WALL) flood_stack_.push_back(i - block_cols);
    if (bx <= block_cols - 2 && b.side[SIDE_RIGHT] != SIDE_WALL) flood_stack_.push_back(i + 1);
    if (bx > 0 && b.side[SIDE_LEFT] != SIDE_WALL) flood_stack_.push_back(i - 1);
  }
}

}  // namespace varune::ROGUE
