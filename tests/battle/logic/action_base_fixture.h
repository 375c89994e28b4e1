#pragma once
// The effect-action tests' fixture: a battle with unit doubles, skill and
// passive rows written as table files, and skill rows made in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/act/action.h"
#include "battle/records/btText.h"
#include "battle/logic/action.h"
#include "battle/unit/type_word.h"
#include "data/info_tables.h"
#include "tests/battle/unit_fixture.h"
#include "vlib/packed_writer.h"
#include "vlib/vxlFLD.h"

namespace actiontest {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using varune::info::skillinf_t;

// A skill row: the id, the effect kind and single bytes at their offsets.
inline skillinf_t skill(std::int32_t id, std::int32_t kind, std::initializer_list<std::pair<int, int>> bytes = {}) {
  skillinf_t r{};
  varune::fld_detail::store_i32(r.bytes, id);
  varune::fld_detail::store_i32(r.bytes + 28, kind);
  for (const auto& [at, v] : bytes) r.bytes[at] = static_cast<std::uint8_t>(v);
  return r;
}

class ActionTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    battle();
  }
  std::shared_ptr<testsupport::unit_double_t> put(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                  std::int32_t dir = 4) {
    auto u = world.add(0x100, type, x, y, dir);
    system->units[u->id] = u;
    return u;
  }
  // Passive rows (passive_row descriptions) and the row of a kind.
  void passive_rows(const std::vector<std::string>& rows) {
    varune::info::passive_table().unload();
    passives(rows);
  }
  static const varune::info::passiveinf_t& passive_of_kind(std::int32_t kind) {
    for (const auto& r : varune::info::passive_table().rows())
      if (r.kind() == kind) return r;
    ADD_FAILURE() << "no passive row of kind " << kind;
    return varune::info::passive_table().rows()[0];
  }
  // Skill rows as a table file (fldpack descriptions).
  void skill_rows(const std::vector<std::string>& rows) {
    varune::info::skill_table().unload();
    write_data("btSkill.dat", testsupport::fld_table(88, rows));
  }
  // Group-2 texts; an entry of several lines is a list.
  static void texts(const std::map<std::int32_t, std::vector<std::string>>& entries) {
    varune::value_writer_t w = varune::value_writer_t::object();
    {
      auto g = w.member_object("2");
      for (const auto& [id, lines] : entries) {
        if (lines.size() == 1) {
          g.member(std::to_string(id), lines[0]);
          continue;
        }
        auto list = g.member_array(std::to_string(id));
        for (const std::string& line : lines) list.write(line);
      }
    }
    const std::vector<std::uint8_t> bytes = w.finish();
    varune::bt_text_load_from(bytes.data(), bytes.size());
  }
};

}  // namespace actiontest
