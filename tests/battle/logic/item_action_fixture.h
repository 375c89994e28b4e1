#pragma once
// The fixture of the item, vital and capture action tests: the attack
// fixture's units and texts, item rows and party inventory slots, enemies of
// the real enemy kind, and the texts these actions log (each text names its
// id, so a test reads which line was logged).
#include <string>
#include <vector>

#include "battle/act/suborders.h"
#include "battle/logic/actions/vitals.h"
#include "battle/ports/factory.h"
#include "battle/unit/factory.h"
#include "battle/unit/enemy.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "tests/battle/logic/attack_fixture.h"

namespace actiontest {

namespace vd = varune::data;

// A unit-table row of an item: id, category (byte 8), kind (byte 12),
// stack limit, default count and the flag byte 68.
inline std::string item_row(std::int32_t id, std::int32_t category, std::int32_t kind, std::int32_t stack = 9,
                            std::int32_t init = 1, std::uint8_t b68 = 0) {
  return "i32:" + std::to_string(id) + " at:8 i32:" + std::to_string(category) + " i32:" + std::to_string(kind) +
         " at:24 i32:" + std::to_string(stack) + " i32:" + std::to_string(init) + " at:68 u8:" + std::to_string(b68);
}
// A unit row (kind 0, size 1) with byte 72 (bit 0x02: a special thief).
inline std::string being_row(std::int32_t id, std::uint8_t b72 = 0) {
  return "i32:" + std::to_string(id) + " at:12 i32:0 i32:1 at:44 f32:100 f32:0 f32:0 f32:0 at:70 u8:32 at:72 u8:" +
         std::to_string(b72);
}

class ItemActionTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    std::map<std::int32_t, std::string> lines;
    for (std::int32_t id : {3, 4, 82, 131, 132, 150, 214, 83, 84, 87, 90, 93, 98, 145, 146, 147, 148, 149, 174, 178, 215, 216, 217, 218,
                            233, 235, 237, 250, 251, 252, 253, 254, 255})
      lines[id] = std::to_string(id) + " <unit><item><num><skill>";
    testsupport::load_battle_texts(
        {{1, {{0x200, "Hero"}, {0x201, "Imp"}, {0x202, "Pixie"}, {0x10000201, "Rally"}}}, {2, lines}});
    for (const auto& [id, name] : std::vector<std::pair<std::int32_t, const char*>>{
             {0x200, "Hero"}, {0x201, "Imp"}, {0x202, "Pixie"}})
      text.texts[{1, id, 0}] = varune::basic_string_t<char>(name);
    factory = std::make_shared<vu::unit_factory_t>();
    vb::install_unit_factory(factory);
  }
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    AttackTest::TearDown();
  }
  // The inventory: the slots and the store's limit.
  static std::vector<vd::item_t>& slots() {
    return vd::item_store_t::slots_for_change(vd::game_record().items);
  }
  static void inventory(const std::vector<vd::item_t>& items, std::int32_t limit = 20) {
    slots() = items;
    vd::game_record().items.limit = limit;
  }
  static vd::item_t stack(std::int32_t id, std::int32_t count, std::uint32_t flags = 0x10) {
    vd::item_t s;
    s.id = id;
    s.flags = flags;
    s.count = count;
    return s;
  }
  static vd::item_t gear(std::int32_t id, std::int32_t owner, bool cursed, std::uint32_t more = 0x10) {
    vd::item_t s;
    s.id = id;
    s.flags = 0x01u | (cursed ? 0x20u : 0u) | more;
    s.count = owner;
    return s;
  }
  // A real enemy of a unit-table row at (x, y).
  std::shared_ptr<vu::enemy_unit_t> real_enemy(std::int32_t row_id, std::int32_t x, std::int32_t y,
                                               std::uint32_t type = vu::foe_class1) {
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(row_id), x, y, 4, type, nullptr);
    auto e = std::dynamic_pointer_cast<vu::enemy_unit_t>(vb::unit_factory().make_enemy(init, 1, 0));
    if (e) {
      if (!e->ai_controller) e->ai_controller = std::make_shared<vl::ai_t>(*e);
      system->units[e->id] = e;
    }
    return e;
  }
  // The log lines' text ids (the number each test text starts with).
  static std::vector<int> text_ids(const vb::act::action_t& order) {
    std::vector<int> out;
    for (const std::string& line : log_lines(order)) out.push_back(std::atoi(line.c_str()));
    return out;
  }
  template <class Action>
  std::unique_ptr<Action> make(const skillinf_t& row, vl::combatant_t* by) {
    return std::make_unique<Action>(&order, by, &pool, nullptr, &row, nullptr);
  }

  std::shared_ptr<vu::unit_factory_t> factory;
  vb::act::action_t order;
  vl::item_pool_t pool;
};

}  // namespace actiontest
