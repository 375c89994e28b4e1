/*
 * Renders a floor as text in two views: the block plan, read from the generator's map, and the
 * cell grid, read through the floor object. The line builders return strings and the dump
 * functions pass them to the log one at a time. In the plan a block fills three characters of its
 * upper line and three of its lower one, and the remaining three of each show how it joins its
 * right, lower and diagonal neighbours.
 */
#include "stratum/floor_dump.h"

#include "platform/log.h"
#include "stratum/floor.h"

namespace varune::stratum {

namespace detail_floor_dump {

using ROGUE::RogueBlock;

// Keeps the last three digits so that columns stay aligned: 12 gives "012" and 1234 gives "234".
// Adding 10 before the second remainder keeps a negative number within the digits.
std::string room_chars(std::int32_t room) {
  const auto digit = [](std::int32_t v) { return static_cast<char>('0' + (v % 10 + 10) % 10); };
  return {digit(room / 100), digit(room / 10), digit(room)};
}

// Both kinds are tested, so blocks that are not rooms never join, even when their room numbers
// match.
bool same_room(const RogueBlock& a, const RogueBlock& b) {
  return a.kind == ROGUE::BLOCK_ROOM && b.kind == ROGUE::BLOCK_ROOM && a.room == b.room;
}

std::string body(const RogueBlock& b) {
  switch (b.kind) {
    case ROGUE::BLOCK_EMPTY: return "   ";
    case ROGUE::BLOCK_JUNCTION: return "-+-";
    case ROGUE::BLOCK_ROOM: return room_chars(b.room);
    default: return "\\\\\\";
  }
}

}  // namespace detail_floor_dump

std::vector<std::string> rogue_map_lines(ROGUE::CRogueMap& map) {
  using namespace detail_floor_dump;
  using namespace ROGUE;
  std::vector<std::string> lines;
  // Also protects the indexing below, which does no bounds check of its own.
  if (map.blocks.empty() || map.block_cols <= 0 || map.block_rows <= 0) return lines;
  lines.push_back("---------------------------------");
  lines.push_back("room: " + std::to_string(map.rooms.size()));
  lines.push_back("rink: " + std::to_string(map.CountGroups()));
  lines.emplace_back();
  const std::int32_t cols = map.block_cols;
  const std::int32_t rows = map.block_rows;
  const auto at = [&](std::int32_t x, std::int32_t y) -> const RogueBlock& {
    return map.blocks[static_cast<std::size_t>(map.block_index(x, y))];
  };
  for (std::int32_t y = 0; y < rows; ++y) {
    std::string top, bottom;
    for (std::int32_t x = 0; x < cols; ++x) {
      const RogueBlock& b = at(x, y);
      top += body(b);
      if (x == cols - 1) {
        top += "   ";
      } else {
        const RogueBlock& r = at(x + 1, y);
        if (same_room(b, r)) {
          top += room_chars(b.room);
        } else {
          // Each block records its own sides, so both are read. A passage open on both prints
          // "---", one open only on the left block "-  ", only on the right block "  -".
          const bool out = b.side[SIDE_RIGHT] != SIDE_WALL;
          const bool in = r.side[SIDE_LEFT] != SIDE_WALL;
          top += out ? '-' : ' ';
          top += out && in ? '-' : ' ';
          top += in ? '-' : ' ';
        }
      }
      if (y == rows - 1) {
        // The last row has nothing below it; six blanks keep its lower line as long as the others.
        bottom += "      ";
        continue;
      }
      const RogueBlock& d = at(x, y + 1);
      if (same_room(b, d)) {
        bottom += room_chars(b.room);
      } else {
        const bool down = b.side[SIDE_BOTTOM] != SIDE_WALL;
        const bool up = d.side[SIDE_TOP] != SIDE_WALL;
        bottom += ' ';
        // A bar means both blocks open to each other, an apostrophe only the upper one, a comma
        // only the lower one.
        bottom += down && up ? '|' : down ? '\'' : up ? ',' : ' ';
        bottom += ' ';
      }
      // The diagonal joins only when it lies off the last column and row.
      if (x + 1 < cols - 1 && y + 1 < rows - 1 && same_room(b, at(x + 1, y + 1)))
        bottom += room_chars(b.room);
      else
        bottom += "   ";
    }
    lines.push_back(std::move(top));
    lines.push_back(std::move(bottom));
  }
  return lines;
}

void dump_rogue_map(ROGUE::CRogueMap& map) {
  // Passed as an argument rather than as the format, so a percent sign in a line would print as it
  // is.
  for (const std::string& line : rogue_map_lines(map)) LogPrintf("%s", line.c_str());
}

std::vector<std::string> floor_grid_lines(const implement_t& floor) {
  std::vector<std::string> lines;
  lines.push_back("grid        " + std::to_string(floor.width) + " " + std::to_string(floor.height));
  for (std::uint32_t y = 0; y < floor.height; ++y) {
    std::string row = "        ";
    for (std::uint32_t x = 0; x < floor.width; ++x) {
      const ROGUE::RogueTile& t = floor.cell_at(int_point_t{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
      // Walls are tested first, so "X" is left for tiles of another kind that cannot be walked on.
      if (t.kind == ROGUE::TILE_WALL) {
        row += '#';
      } else if (!t.walkable) {
        row += 'X';
      } else if (t.room >= 1) {
        // An index of 10 or more takes two characters or more, which pushes the rest of that row
        // to the right.
        row += std::to_string(t.room - 1);
      } else {
        row += ' ';
      }
    }
    lines.push_back(std::move(row));
  }
  return lines;
}

// Dereferences the floor's map, so the floor must still hold one.
void dump_floor_grid(implement_t& floor) {
  dump_rogue_map(*floor.map);
  for (const std::string& line : floor_grid_lines(floor)) LogPrintf("%s", line.c_str());
}

}  // namespace varune::stratum
