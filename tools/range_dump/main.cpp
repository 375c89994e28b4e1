// range_dump: the entries of a "btRange" table and, on a small ASCII floor,
// the cells each range covers and where a use would land.
//
//   range_dump TABLE FLOOR [DIRECTION]
//
// TABLE is valpack text (.val) or a packed table. FLOOR has one text row per
// floor row: '#' wall, '.' passage, '1'..'9' room tiles, '@' the acting unit
// (the player's), 'E' an enemy (both stand on a tile of the room to their
// left). DIRECTION is the actor's facing, 0 (up) to 7, default 0.
//
// For every entry of width 1: the cells of its range (marked '*', the actor
// '@'), then the landing places of a use of that range (area kind 0).
// Exit status 0, 2 for bad arguments or unreadable files.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/logic/targets.h"
#include "battle/scene/system.h"
#include "data/info_tables.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/battle_world.h"
#include "tests/support/rec_presentation.h"
#include "tools/common/valpack.h"
#include "vlib/pre_shared.h"

namespace {

namespace vl = varune::battle::logic;

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

int usage() {
  std::cerr << "usage: range_dump TABLE FLOOR [DIRECTION]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  LogEnabled = 0;
  std::string table_text, floor_text;
  if (!read_file(argv[1], table_text) || !read_file(argv[2], floor_text)) {
    std::cerr << "range_dump: cannot read the input files\n";
    return 2;
  }
  std::int32_t direction = 0;
  if (argc == 4) {
    direction = std::atoi(argv[3]);
    if (direction < 0 || direction > 7) return usage();
  }
  std::vector<std::uint8_t> bytes;
  const std::string name = argv[1];
  if (name.size() > 4 && name.substr(name.size() - 4) == ".val") {
    std::string message;
    if (!valpack::Encode(table_text, valpack::Options{}, &bytes, &message)) {
      std::cerr << "range_dump: " << message << "\n";
      return 2;
    }
  } else {
    bytes.assign(table_text.begin(), table_text.end());
  }
  vl::range_table_t table;
  vl::load_range_table(table, bytes.data(), bytes.data() + bytes.size());
  std::cout << vl::dump_range_table(table);

  // The floor, with the units taken off it.
  std::vector<std::string> rows;
  std::istringstream lines(floor_text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) rows.push_back(line);
  struct mark_t {
    char what;
    std::int32_t x, y;
  };
  std::vector<mark_t> marks;
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      char& c = rows[y][x];
      if (c != '@' && c != 'E') continue;
      marks.push_back({c, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
      c = x > 0 ? rows[y][x - 1] : '1';
    }
  vl::install_range_table(table);
  varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker());
  auto system = varune::pre_shared::make_pre_shared<varune::battle::system_t>(true, false);
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  try {
    if (!system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(rows))) {
      std::cerr << "range_dump: the floor cannot be built\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "range_dump: " << e.what() << "\n";
    return 2;
  }
  testsupport::battle_world_t world;
  world.system = system.get();
  std::shared_ptr<testsupport::unit_double_t> actor;
  for (const mark_t& m : marks) {
    auto u = world.add(0x100, m.what == '@' ? 0x01u : 0x100u, m.x, m.y, direction);
    system->units[u->id] = u;
    if (m.what == '@' && !actor) actor = u;
  }
  if (!actor) {
    std::cerr << "range_dump: the floor has no '@'\n";
    return 2;
  }
  for (const auto& [key, entry] : table) {
    if (key.second != 1) continue;
    vl::point_list_t offsets;
    vl::sorted_range_offsets(entry, offsets, 0, direction);
    vl::point_list_t cells =
        vl::expand_range(offsets, &entry, system.get(), actor.get(), vl::rect_of(vl::area_of(*actor)), false, 1);
    vl::sort_unique_cells(cells);
    char head[64];
    std::snprintf(head, sizeof head, "\nrange %#x facing %d:\n", static_cast<unsigned>(key.first), direction);
    std::cout << head;
    std::vector<std::string> picture = rows;
    for (const auto& c : cells)
      if (c.y >= 0 && c.y < static_cast<std::int32_t>(picture.size()) && c.x >= 0 &&
          c.x < static_cast<std::int32_t>(picture[static_cast<std::size_t>(c.y)].size()))
        picture[static_cast<std::size_t>(c.y)][static_cast<std::size_t>(c.x)] = '*';
    for (const mark_t& m : marks) picture[static_cast<std::size_t>(m.y)][static_cast<std::size_t>(m.x)] = m.what;
    for (const std::string& r : picture) std::cout << r << "\n";
    varune::info::skillinf_t row{};
    const std::int32_t id = key.first;
    std::memcpy(row.bytes + 12, &id, 4);
    row.bytes[84] = 0x20;  // reaches enemies
    vl::candidate_list_t out;
    vl::find_skill_targets(out, row, {}, false, *actor, direction, true, false, false, {});
    std::cout << vl::dump_candidates(out);
  }
  world.units.clear();
  system->units.clear();
  system.reset();
  varune::Interface::install_presentation_maker(nullptr);
  return 0;
}
