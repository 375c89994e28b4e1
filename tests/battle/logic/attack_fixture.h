#pragma once
// The attack and condition tests' fixture: units with rows of their own
// (type id, flag bytes), combatants with set stats, attack rows built field
// by field, and the log lines of an order.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/actions/condition.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/rng_oracle.h"

namespace actiontest {

// The fields of an attack row.
struct attack_fields_t {
  int a = 0, b = 0, c = 0;           // flags A, B, C (bytes 32-34)
  int guard = 0, miss = 0, crit = 0;  // bytes 40-42
  float scale = 1.0f, offset = 0.0f, power = 1.0f;
  std::int32_t element = -1;
  std::int32_t target_type = 0;
  int e = 0, f = 0, g = 0, h = 0;  // flags E, F, G, H (bytes 80, 81, 84, 85)
};

inline skillinf_t attack_row(const attack_fields_t& p, std::int32_t id = 0x10000030) {
  skillinf_t r = skill(id, 2, {{32, p.a}, {33, p.b}, {34, p.c}, {40, p.guard}, {41, p.miss}, {42, p.crit},
                               {80, p.e}, {81, p.f}, {84, p.g}, {85, p.h}});
  varune::fld_detail::store_i32(r.bytes + 36, p.target_type);
  varune::fld_detail::store_f32(r.bytes + 52, p.scale);
  varune::fld_detail::store_f32(r.bytes + 56, p.offset);
  varune::fld_detail::store_f32(r.bytes + 60, p.power);
  varune::fld_detail::store_i32(r.bytes + 68, p.element);
  return r;
}

// A unit row of its own: the id, the unit type id (byte 28) and the flag
// bytes 69-72.
struct unit_row_t {
  varune::info::unitinf_t row{};
  unit_row_t(std::int32_t id, std::int32_t type_id, std::uint8_t f69 = 0, std::uint8_t f70 = 0x20,
             std::uint8_t f72 = 0) {
    std::memset(row.bytes, 0, sizeof row.bytes);
    varune::fld_detail::store_i32(row.bytes, id);
    varune::fld_detail::store_i32(row.bytes + 16, 1);
    varune::fld_detail::store_i32(row.bytes + 28, type_id);
    row.bytes[69] = f69;
    row.bytes[70] = f70;
    row.bytes[72] = f72;
  }
};

// A passive row with every value: owner, kind, A-D, X, Y, Z.
inline std::string full_passive(std::int32_t owner, std::int32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
                                std::int32_t d, float x, float y, float z) {
  auto f = [](float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return std::string(buffer);
  };
  return "i32:" + std::to_string(owner) + " at:12 i32:" + std::to_string(kind) + " i32:" + std::to_string(a) +
         " i32:" + std::to_string(b) + " i32:" + std::to_string(c) + " i32:" + std::to_string(d) + " f32:" + f(x) +
         " f32:" + f(y) + " f32:" + f(z);
}

// The oracle's chance rule on a xorshift32 state: two 31-bit outputs make
// the real; the verdict (below p) and the state after the draw.
inline std::pair<bool, std::uint32_t> oracle_chance(std::uint32_t seed, double p) {
  const std::uint32_t x1 = testsupport::oracle::xorshift32(seed), x2 = testsupport::oracle::xorshift32(x1);
  const double u = ((x1 >> 1) + (x2 >> 1) * 2147483648.0) / (2147483648.0 * 2147483648.0);
  return {u < p, x2};
}

class AttackTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}, {0x202, "Pixie"}, {0x02000005, "Charm"}}},
                                    {2,
                                     {{11, "<unit> lost <num> TP"},
                                      {12, "critical on <unit>"},
                                      {13, "<unit> guarded"},
                                      {14, "<unit> took <num>"},
                                      {16, "<unit> healed <num>"},
                                      {172, "<item> wards <unit>"},
                                      {193, "<skill> came back to <unit>"},
                                      {194, "it came back to <unit>"}}}});
    // Unit names come through the game-text port.
    for (const auto& [id, name] : std::vector<std::pair<std::int32_t, const char*>>{
             {0x200, "Hero"}, {0x201, "Imp"}, {0x202, "Pixie"}})
      text.texts[{1, id, 0}] = varune::basic_string_t<char>(name);
  }
  void TearDown() override {
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
  // A unit of the row with life and maximum; NPC kinds get an AI
  // controller. The unit reads a copy of the row that the fixture keeps for
  // the whole test, so the row handed in may be a temporary.
  std::shared_ptr<testsupport::unit_double_t> unit(const unit_row_t& r, std::uint32_t type, std::int32_t x,
                                                   std::int32_t y, double life, vu::unit_class_t cls) {
    auto u = world.add_row(&owned_rows.emplace_back(r.row), type, x, y);
    u->life_value = life;
    u->max_life_value = life;
    u->unit_class = cls;
    if (vu::is_npc_class(cls)) u->ai_controller = std::make_shared<vl::ai_t>(*u);
    system->units[u->id] = u;
    return u;
  }
  static std::unique_ptr<vl::combatant_t> combatant(const std::shared_ptr<testsupport::unit_double_t>& u) {
    auto c = std::make_unique<vl::combatant_t>(u);
    c->base_stats = {0.0, 0.0, 0.0, 0.0};
    c->passive_part = {0.0, 0.0, 0.0, 0.0};
    return c;
  }
  // The texts of the order's log parts in order.
  static std::vector<std::string> log_lines(const vb::act::action_t& order) {
    std::vector<std::string> out;
    for (const auto& so : order.suborders)
      if (const auto* log = dynamic_cast<const vb::act::show_log_t<0>*>(so.get()))
        out.emplace_back(log->text.c_str() ? log->text.c_str() : "");
    return out;
  }
  // A passive row of the table by owner (passive rows are written with
  // distinct owners).
  static const varune::info::passiveinf_t& passive_by_owner(std::int32_t owner) {
    for (const auto& r : varune::info::passive_table().rows())
      if (r.owner_id() == owner) return r;
    ADD_FAILURE() << "no passive row of owner " << owner;
    return varune::info::passive_table().rows()[0];
  }
  // Unit and condition rows as table files (fldpack descriptions).
  void unit_rows(const std::vector<std::string>& rows) {
    varune::info::unit_table().unload();
    write_data("btUnit.dat", testsupport::fld_table(76, rows));
  }
  void condition_rows(const std::vector<std::string>& rows) {
    varune::info::condition_table().unload();
    conditions(rows);
  }
  static std::uint32_t& state(vl::dungeon_random_t which) { return vl::dungeon_random_state(which); }

  // The rows the units of unit() read (a deque: adding keeps their places).
  std::deque<varune::info::unitinf_t> owned_rows;
};

}  // namespace actiontest
