#pragma once
// Helpers of the floor tests: rows made from the built-in one, a program
// folder whose "btRoom" is written from a row description with fldpack, and
// the tile map as text.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "stratum/floor_build.h"
#include "tests/data/fakes.h"
#include "tests/support/temp_dir.h"
#include "tools/common/fldpack.h"
#include "tools/common/tool_files.h"

namespace testsupport {

using varune::stratum::roominf_t;

// The built-in row with some columns changed.
inline roominf_t room_row(std::initializer_list<std::pair<int, std::int32_t>> changes = {}) {
  roominf_t row = roominf_t::builtin();
  for (const auto& [column, value] : changes) row.set(column, value);
  return row;
}

inline varune::stratum::floor_seed_t seed_of(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  return varune::stratum::floor_seed_from({x, y, z, w});
}

// A program folder with the log captured; "btRoom" unloaded around each test.
class RoomTableTest : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    varune::stratum::room_table().unload();
  }
  void TearDown() override {
    varune::stratum::room_table().unload();
    TableFixture::TearDown();
  }
  // Writes data\btRoom.dat from tests/fixtures/stratum/<name>.fld.
  void use_rooms(const std::string& name) {
    std::string text;
    ASSERT_TRUE(toolfiles::ReadAll(source_path("fixtures/stratum/" + name + ".fld").string(), &text)) << name;
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    write_data("btRoom.dat", std::string(bytes.begin(), bytes.end()));
  }
};

// One character per tile: '#' wall, '.' passage, room numbers 1-9 then a-z.
inline std::string tile_text(const varune::ROGUE::CRogueMap& map) {
  std::string out;
  for (std::int32_t y = 0; y < map.height; ++y) {
    for (std::int32_t x = 0; x < map.width; ++x) {
      const auto& t = map.tiles[static_cast<std::size_t>(y * map.width + x)];
      out += t.kind == 1 ? '#' : t.kind == 2 ? '.' : t.room < 10 ? static_cast<char>('0' + t.room)
                                                                  : static_cast<char>('a' + t.room - 10);
    }
    out += '\n';
  }
  return out;
}

}  // namespace testsupport
