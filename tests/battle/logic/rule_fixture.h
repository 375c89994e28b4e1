#pragma once
// The rule-core tests' fixture: a battle core on a hand-made floor, unit
// doubles standing in its unit map, and range tables from valpack text.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/logic/range_table.h"
#include "battle/logic/reach.h"
#include "battle/logic/rules.h"
#include "stratum/floor.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/temp_dir.h"
#include "tools/common/valpack.h"

namespace ruletest {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
using varune::stratum::cell_rect_t;
using varune::stratum::int_point_t;
using vl::point_list_t;

inline std::vector<std::uint8_t> pack(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(valpack::Encode(text, valpack::Options{}, &bytes, &message)) << message;
  return bytes;
}

inline std::string read_source(const std::string& relative) {
  std::ifstream in(testsupport::source_path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline vl::range_table_t table_of(const std::string& text) {
  const std::vector<std::uint8_t> bytes = pack(text);
  vl::range_table_t t;
  vl::load_range_table(t, bytes.data(), bytes.data() + bytes.size());
  return t;
}

// "x,y x,y ..." of a list.
inline std::string cells_text(const point_list_t& cells) {
  std::string out;
  for (const int_point_t& p : cells) {
    if (!out.empty()) out += ' ';
    out += std::to_string(p.x) + "," + std::to_string(p.y);
  }
  return out;
}

// The floor with the cells marked: '*' a listed cell, '@' the actor's area.
inline std::string picture(const std::vector<std::string>& floor, const point_list_t& cells, const cell_rect_t& actor) {
  std::vector<std::string> rows = floor;
  for (const int_point_t& p : cells)
    if (p.y >= 0 && p.y < static_cast<std::int32_t>(rows.size()) && p.x >= 0 &&
        p.x < static_cast<std::int32_t>(rows[0].size()))
      rows[static_cast<std::size_t>(p.y)][static_cast<std::size_t>(p.x)] = '*';
  for (std::int32_t y = actor.y0; y < actor.y1; ++y)
    for (std::int32_t x = actor.x0; x < actor.x1; ++x)
      if (y >= 0 && x >= 0 && y < static_cast<std::int32_t>(rows.size()) && x < static_cast<std::int32_t>(rows[0].size()))
        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '@';
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

class RuleTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    battle();
  }
  // Builds the floor of the text on the battle.
  void floor(const std::vector<std::string>& rows) {
    floor_rows = rows;
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  // A unit double standing in the battle's unit map.
  std::shared_ptr<testsupport::unit_double_t> put(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                  std::int32_t dir = 4, std::int32_t row = 0x100) {
    auto u = world.add(row, type, x, y, dir);
    system->units[u->id] = u;
    return u;
  }
  // The program's range table from valpack text (through file id 5).
  void range_file(const std::string& text) {
    const std::vector<std::uint8_t> bytes = pack(text);
    write_data("btRange.dat", std::string(bytes.begin(), bytes.end()));
    vl::drop_range_table();
  }

  std::vector<std::string> floor_rows;
};

}  // namespace ruletest
