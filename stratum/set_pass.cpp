// Passage plan: decides for every side between two blocks whether a
// corridor crosses it. Dead ends are first bridged through short runs of
// empty blocks; then each open side is tried closed and kept closed only
// when the floor stays one group and a coin says so; last, neighbours that
// became too far apart get a direct corridor.
#include <algorithm>
#include <climits>
#include <deque>

#include "stratum/rogue_map.h"

namespace varune::ROGUE {

namespace detail_set_pass {

// Sides run clockwise from the left: 0 left, 1 top, 2 right, 3 bottom. The opposite of side s is
// therefore (s + 2) % 4, which SetPass relies on when it writes both faces of a border.
constexpr std::int32_t kDx[4] = {-1, 0, 1, 0};
constexpr std::int32_t kDy[4] = {0, -1, 0, 1};

std::int32_t random_number(xorshift128_t& rng) { return rogue_draw(rng, 0, INT_MAX); }

}  // namespace detail_set_pass

// Resets every side from the block kinds alone, so earlier corridor decisions are lost. A side
// left at 0 is undecided and can only lie between two non-empty blocks that do not share a room.
bool CRogueMap::InitSides() {
  using namespace detail_set_pass;
  for (std::int32_t y = 0; y < block_rows; ++y) {
    for (std::int32_t x = 0; x < block_cols; ++x) {
      RogueBlock& b = blocks[static_cast<std::size_t>(block_index(x, y))];
      if (b.kind == BLOCK_EMPTY) {
        std::fill(std::begin(b.side), std::end(b.side), SIDE_WALL);
        continue;
      }
      for (int s = 0; s < 4; ++s) {
        b.side[s] = 0;
        const std::int32_t nx = x + kDx[s];
        const std::int32_t ny = y + kDy[s];
        if (!inside(nx, ny)) {
          b.side[s] = SIDE_WALL;
          continue;
        }
        const RogueBlock& n = blocks[static_cast<std::size_t>(block_index(nx, ny))];
        if (n.kind == BLOCK_EMPTY) {
          b.side[s] = SIDE_WALL;
        } else if (b.kind == BLOCK_ROOM && n.room == b.room) {
          // Borders inside a room are open from the start and never go to the coin. The kind test
          // comes first because junctions carry room -1 and would otherwise match each other.
          b.side[s] = 3;
        }
      }
    }
  }
  return true;
}

bool CRogueMap::IsDeadEnd(std::int32_t index) const {
  const RogueBlock& b = blocks[static_cast<std::size_t>(index)];
  int closed = 0;
  for (std::int32_t v : b.side) closed += closed_side(v) ? 1 : 0;
  return closed == 3;
}

// Adds up closed sides over all blocks of the room's rectangle. Room numbers start at 1, so room 1
// is rooms[0]; an unknown number gives -1, which IsDeadEndRoom reads as no dead end.
std::int32_t CRogueMap::CountRoomSides(std::int32_t room) const {
  if (room < 1 || room > static_cast<std::int32_t>(rooms.size())) return -1;
  const RogueRoom& r = rooms[static_cast<std::size_t>(room - 1)];
  std::int32_t count = 0;
  for (std::int32_t y = r.y; y < r.y + r.h; ++y)
    for (std::int32_t x = r.x; x < r.x + r.w; ++x)
      for (std::int32_t v : blocks[static_cast<std::size_t>(block_index(x, y))].side) count += closed_side(v) ? 1 : 0;
  return count;
}

bool CRogueMap::IsDeadEndRoom(std::int32_t room) const {
  const std::int32_t count = CountRoomSides(room);
  if (count < 0) return false;
  const RogueRoom& r = rooms[static_cast<std::size_t>(room - 1)];
  // A w by h room has 2 * (w + h) outer sides, so one less means a single way out. For 2 by 3
  // blocks that is 9 closed of 10; for 1 by 1 it is 3 of 4, as in IsDeadEnd.
  return count == 2 * (r.w + r.h) - 1;
}

bool CRogueMap::IsDeadEndBlock(std::int32_t index) const {
  const RogueBlock& b = blocks[static_cast<std::size_t>(index)];
  if (b.kind == BLOCK_EMPTY) return false;
  if (b.kind == BLOCK_ROOM) return IsDeadEndRoom(b.room);
  return IsDeadEnd(index);
}

bool CRogueMap::IsDeadEndAt(std::int32_t x, std::int32_t y) const {
  return inside(x, y) && IsDeadEndBlock(block_index(x, y));
}

// Depth-first walk over empty blocks that stores paths of exactly `steps` blocks, the starting
// block left out. Marks are not taken back within a search, so a block is expanded only once.
// `steps` must be at least 1, as only a count that reaches 0 stores a path.
void CRogueMap::FindPaths(std::int32_t x, std::int32_t y, std::int32_t steps, bool need_target,
                          std::vector<std::int32_t> path, std::vector<std::vector<std::int32_t>>& out) {
  RogueBlock& b = blocks[static_cast<std::size_t>(block_index(x, y))];
  if (b.mark != 0) return;
  --steps;
  b.mark = 1;
  // Left, right, up, down.
  constexpr std::int32_t order[4] = {SIDE_LEFT, SIDE_RIGHT, SIDE_TOP, SIDE_BOTTOM};
  for (std::int32_t s : order) {
    const std::int32_t dx = detail_set_pass::kDx[s];
    const std::int32_t dy = detail_set_pass::kDy[s];
    const std::int32_t nx = x + dx;
    const std::int32_t ny = y + dy;
    if (!inside(nx, ny) || blocks[static_cast<std::size_t>(block_index(nx, ny))].kind != BLOCK_EMPTY) continue;
    path.push_back(block_index(nx, ny));
    // Stepping right to (5, 4) tests (6, 4) ahead, then (5, 5) and (5, 3) beside it; swapping dx
    // and dy gives the sideways step.
    if (steps == 0) {
      // A target: a dead end one further on, or beside the neighbour.
      if (!need_target || IsDeadEndAt(nx + dx, ny + dy) || IsDeadEndAt(nx + dy, ny + dx) ||
          IsDeadEndAt(nx - dy, ny - dx))
        out.push_back(path);
    } else {
      FindPaths(nx, ny, steps, need_target, path, out);
    }
    path.pop_back();
  }
}

void CRogueMap::SearchPaths(std::int32_t x, std::int32_t y, std::int32_t steps, bool need_target,
                            std::vector<std::vector<std::int32_t>>& out) {
  out.clear();
  // CountGroups and BlockDistance use the same marks and leave their values behind, so each search
  // has to start from zero.
  for (RogueBlock& b : blocks) b.mark = 0;
  if (!inside(x, y)) return;
  FindPaths(x, y, steps, need_target, {}, out);
}

// Turns empty blocks into junctions until a full scan finds nothing more to bridge. Each change
// uses up at least one empty block, so the loop ends, and the last scan leaves sides that match
// the final kinds, which SetPass needs.
bool CRogueMap::FixDeadEnds(xorshift128_t& rng) {
  std::vector<std::vector<std::int32_t>> paths;
  for (bool changed = true; changed;) {
    changed = false;
    InitSides();
    for (std::size_t i = 0; i < blocks.size() && !changed; ++i) {
      const RogueBlock& b = blocks[i];
      if (b.kind == BLOCK_EMPTY) continue;
      const auto index = static_cast<std::int32_t>(i);
      const bool dead = b.kind == BLOCK_ROOM ? IsDeadEndRoom(b.room) : IsDeadEnd(index);
      if (!dead) continue;
      const std::int32_t x = index % block_cols;
      const std::int32_t y = index / block_cols;
      // Order of preference: one empty block that touches a dead end, then two in a row, then any
      // single empty neighbour. If all fail the block is passed over, but later blocks of the same
      // room still get their own search.
      SearchPaths(x, y, 1, true, paths);
      if (paths.empty()) SearchPaths(x, y, 2, true, paths);
      if (paths.empty()) SearchPaths(x, y, 1, false, paths);
      if (paths.empty()) continue;
      const std::int32_t r = detail_set_pass::random_number(rng);
      for (std::int32_t k : paths[static_cast<std::size_t>(r) % paths.size()])
        blocks[static_cast<std::size_t>(k)].kind = BLOCK_JUNCTION;
      changed = true;
    }
  }
  return true;
}

// Counts steps through sides that are not walls, or gives INT_MAX when an end is off the grid or
// no way exists. Only the near side of a border is tested, so both faces must be kept in
// agreement.
std::int32_t CRogueMap::BlockDistance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  using namespace detail_set_pass;
  for (RogueBlock& b : blocks) b.mark = INT_MAX;
  if (!inside(x0, y0) || !inside(x1, y1)) return INT_MAX;
  // Breadth first: the same marks as the spreading walk, which keeps
  // lowering a mark until no shorter way is left.
  std::deque<std::int32_t> queue;
  const std::int32_t start = block_index(x0, y0);
  if (blocks[static_cast<std::size_t>(start)].kind != BLOCK_EMPTY) {
    blocks[static_cast<std::size_t>(start)].mark = 0;
    queue.push_back(start);
  }
  while (!queue.empty()) {
    const std::int32_t i = queue.front();
    queue.pop_front();
    const RogueBlock& b = blocks[static_cast<std::size_t>(i)];
    const std::int32_t x = i % block_cols;
    const std::int32_t y = i / block_cols;
    for (int s = 0; s < 4; ++s) {
      const std::int32_t nx = x + kDx[s];
      const std::int32_t ny = y + kDy[s];
      if (!inside(nx, ny) || b.side[s] == SIDE_WALL) continue;
      RogueBlock& n = blocks[static_cast<std::size_t>(block_index(nx, ny))];
      if (n.kind == BLOCK_EMPTY || n.mark <= b.mark + 1) continue;
      n.mark = b.mark + 1;
      queue.push_back(block_index(nx, ny));
    }
  }
  return blocks[static_cast<std::size_t>(block_index(x1, y1))].mark;
}

bool CRogueMap::SetPass(xorshift128_t& rng) {
  using namespace detail_set_pass;
  FixDeadEnds(rng);
  const std::int64_t twice_blocks = 2 * static_cast<std::int64_t>(block_cols) * block_rows;
  const auto undecided = [](const RogueBlock& b) {
    return std::find(std::begin(b.side), std::end(b.side), 0) != std::end(b.side);
  };
  // The first block of a room's rectangle, row by row, with an undecided side.
  const auto room_block = [&](std::int32_t room) -> std::int32_t {
    const RogueRoom& r = rooms[static_cast<std::size_t>(room - 1)];
    for (std::int32_t y = r.y; y < r.y + r.h; ++y)
      for (std::int32_t x = r.x; x < r.x + r.w; ++x)
        if (undecided(blocks[static_cast<std::size_t>(block_index(x, y))])) return block_index(x, y);
    return -1;
  };

  for (;;) {
    // Choose a block to work on: a dead end at once, else the first candidate.
    std::int32_t chosen = -1;
    std::int32_t first = -1;
    std::int32_t highest_room = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const RogueBlock& b = blocks[i];
      const auto index = static_cast<std::int32_t>(i);
      if (b.kind == BLOCK_ROOM) {
        // A room is judged once, at its first block. split_once numbers rooms in this same scan
        // order, so a number not above the highest seen belongs to a room already looked at.
        if (b.room <= highest_room) continue;
        highest_room = b.room;
        if (b.room > static_cast<std::int32_t>(rooms.size()) || room_block(b.room) < 0) continue;
        if (first < 0) first = index;
        if (IsDeadEndRoom(b.room)) {
          chosen = index;
          break;
        }
      } else if (undecided(b)) {
        if (first < 0) first = index;
        if (IsDeadEnd(index)) {
          chosen = index;
          break;
        }
      }
    }
    if (chosen < 0) chosen = first;
    if (chosen < 0) break;

    const RogueBlock& chosen_block = blocks[static_cast<std::size_t>(chosen)];
    const bool is_room = chosen_block.kind == BLOCK_ROOM;
    // The undecided side may be on another block of the room than the one the scan stopped at. The
    // lookup finds one, because the scan passes over rooms that have none.
    const std::int32_t bi = is_room ? room_block(chosen_block.room) : chosen;
    RogueBlock& b = blocks[static_cast<std::size_t>(bi)];
    const auto s = static_cast<std::int32_t>(std::find(std::begin(b.side), std::end(b.side), 0) - std::begin(b.side));
    const std::int32_t bx = bi % block_cols;
    const std::int32_t by = bi / block_cols;
    const std::int32_t ni = block_index(bx + kDx[s], by + kDy[s]);
    RogueBlock& n = blocks[static_cast<std::size_t>(ni)];
    const std::int32_t u = (s + 2) % 4;

    if (IsDeadEndBlock(chosen)) {
      b.side[s] = n.kind;
      n.side[u] = SIDE_ENTERED;
      continue;
    }
    // Both faces are closed before the tests below, since CountGroups and the dead-end tests read
    // the sides as they stand.
    b.side[s] = SIDE_WALL;
    n.side[u] = SIDE_WALL;
    // A close that splits the floor is undone without a draw. For a dead end on 8 by 6 blocks
    // twice_blocks is 96: the side stays closed only if the first draw divides by 96 and the
    // second is even, about 1 in 192. Elsewhere the coin is even.
    bool reopen;
    if (CountGroups() >= 2) {
      reopen = true;
    } else if (IsDeadEndBlock(bi) || (n.kind != BLOCK_EMPTY && IsDeadEndBlock(ni))) {
      // Dead ends almost always keep their way out.
      reopen = random_number(rng) % twice_blocks != 0 || random_number(rng) % 2 != 0;
    } else {
      reopen = random_number(rng) % 2 != 0;
    }
    if (reopen) {
      b.side[s] = n.kind;
      n.side[u] = b.kind;
    }
  }

  // Shortcuts between neighbours that are too far apart.
  const std::int32_t far = std::max(block_cols, block_rows);
  // Each pair is tested once, from its left or upper block. On 5 by 4 blocks far is 5, so a way
  // round of 5 steps is accepted and one of 7 gets the corridor. An early shortcut shortens later
  // distances and can spare another.
  for (std::int32_t y = 0; y < block_rows; ++y) {
    for (std::int32_t x = 0; x < block_cols; ++x) {
      const std::int32_t i = block_index(x, y);
      if (blocks[static_cast<std::size_t>(i)].kind == BLOCK_EMPTY) continue;
      if (x <= block_cols - 2 && blocks[static_cast<std::size_t>(i + 1)].kind != BLOCK_EMPTY &&
          BlockDistance(x, y, x + 1, y) > far) {
        blocks[static_cast<std::size_t>(i)].side[SIDE_RIGHT] = blocks[static_cast<std::size_t>(i + 1)].kind;
        blocks[static_cast<std::size_t>(i + 1)].side[SIDE_LEFT] = blocks[static_cast<std::size_t>(i)].kind;
      }
      if (y <= block_rows - 2 && blocks[static_cast<std::size_t>(i + block_cols)].kind != BLOCK_EMPTY &&
          BlockDistance(x, y, x, y + 1) > far) {
        blocks[static_cast<std::size_t>(i)].side[SIDE_BOTTOM] = blocks[static_cast<std::size_t>(i + block_cols)].kind;
        blocks[static_cast<std::size_t>(i + block_cols)].side[SIDE_TOP] = blocks[static_cast<std::size_t>(i)].kind;
      }
    }
  }

  if (CountGroups() != 1) return false;
  for (const RogueBlock& b : blocks)
    if (undecided(b)) return false;
  return true;
}

}  // namespace varune::ROGUE
