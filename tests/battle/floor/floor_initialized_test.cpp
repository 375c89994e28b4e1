// The floor-initialised event: ageing of the carried items under the
// player's kind-110 passives, and the floor-start reveals.
#include <gtest/gtest.h>

#include <bit>

#include "battle/floor/floor_initialized.h"
#include "battle/unit/factory.h"
#include "data/item_slot.h"
#include "tests/battle/entry_fixture.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;
using varune::data::item_t;

class FloorInitializedTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    varune::info::passive_table().unload();
    // 0x200 ages into 0x3F7: +0.5 rot a floor, at most 6; passive 85 hides
    // from the floor-start reveal.
    root.write("program/data/btPassive.dat",
               testsupport::fld_table(48, {"i32:0x10 at:12 i32:110 at:16 i32:0x200 i32:0x3F7 at:32 f32:0.5 f32:6",
                                           "i32:0x100 at:12 i32:85"}));
  }
  void TearDown() override {
    varune::info::passive_table().unload();
    EntryTest::TearDown();
  }
  const varune::info::passiveinf_t& passive(std::size_t i) { return varune::info::passive_table().rows()[i]; }
  static void give(testsupport::unit_double_t& u, const varune::info::passiveinf_t& row) {
    u.passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
  }
  std::shared_ptr<testsupport::unit_double_t> player() {
    auto p = put(vu::friend_player, 1, 1, 0x10);
    give(*p, passive(0));
    return p;
  }
  static item_t slot(std::uint32_t flags, float rot) {
    item_t item;
    item.id = 0x200;
    item.info = varune::info::unit_table().find(0x200);
    item.flags = flags;
    item.count = 1;
    item.level_bits = std::bit_cast<std::uint32_t>(rot);
    return item;
  }
  static std::vector<item_t>& inventory() {
    return varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  }
  static float rot(const item_t& item) { return std::bit_cast<float>(item.level_bits); }
  std::size_t count(const std::string& label) const {
    const std::vector<std::string> labels = rec->labels();
    return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), label));
  }
};

TEST_F(FloorInitializedTest, SnowKeepsEveryItemAsItWas) {
  vb::system_t& s = make(kSmallRoom);
  player();
  inventory() = {slot(0, 3.0f)};
  s.condition_word = 0x0402;  // weather kind 2 rolled
  EXPECT_FALSE(vb::do_BTL_OnInitializedFloor_a(s));
  EXPECT_EQ(rot(inventory()[0]), 3.0f);
  EXPECT_EQ(inventory()[0].id, 0x200);
}

TEST_F(FloorInitializedTest, TransformationComesBeforeGrowthAndSkipsEquipment) {
  vb::system_t& s = make(kSmallRoom);
  player();
  const std::uint32_t level = 7;
  item_t equipment = slot(item_t::equipment, 0.0f);
  equipment.level_bits = level;
  // Fresh (rot 0), worn, concealed and ripe (rot 100: certain).
  inventory() = {slot(0, 0.0f), equipment, slot(item_t::unidentified, 100.0f)};
  const std::uint64_t ritem = s.ritem.x;
  rec->calls.clear();
  EXPECT_TRUE(vb::do_BTL_OnInitializedFloor_a(s));
  EXPECT_EQ(s.ritem.x, ritem);  // chances 0 and 1 draw nothing
  EXPECT_EQ(inventory()[0].id, 0x200);
  EXPECT_EQ(rot(inventory()[0]), 1.0f);  // 0 + 0.5, raised to 1.0
  EXPECT_EQ(inventory()[1].level_bits, level);
  EXPECT_EQ(inventory()[2].id, 0x3F7);
  EXPECT_EQ(rot(inventory()[2]), 0.0f);  // not grown: it is another item now
  EXPECT_EQ(count("post_log"), 0u);      // concealed: silent
  EXPECT_EQ(count("play_named_effect"), 0u);
  EXPECT_EQ(varune::data::game_record().items.saved_valid, 0u);

  // Growth stops at the maximum.
  inventory() = {slot(0, 5.8f)};
  vb::do_BTL_OnInitializedFloor_a(s);
  EXPECT_EQ(rot(inventory()[0]), 6.0f);
}

TEST_F(FloorInitializedTest, KnownItemsAreLoggedWithOneEffect) {
  vb::system_t& s = make(kSmallRoom);
  player();
  inventory() = {slot(item_t::identified, 100.0f), slot(item_t::identified, 100.0f)};
  rec->calls.clear();
  EXPECT_TRUE(vb::do_BTL_OnInitializedFloor_a(s));
  EXPECT_EQ(count("post_log"), 2u);
  EXPECT_EQ(count("play_named_effect"), 1u);
  EXPECT_EQ(inventory()[1].id, 0x3F7);
}

TEST_F(FloorInitializedTest, WithoutAPlayerNothingAges) {
  vb::system_t& s = make(kSmallRoom);
  inventory() = {slot(0, 3.0f)};
  EXPECT_FALSE(vb::do_BTL_OnInitializedFloor_a(s));
  EXPECT_EQ(rot(inventory()[0]), 3.0f);
}

TEST_F(FloorInitializedTest, RevealsByFlag) {
  vb::system_t& s = make(kSmallRoom);
  player();
  auto seen = put(0x100, 2, 1);
  auto hidden = put(0x100, 3, 1);
  give(*hidden, passive(1));
  auto away = put(0x100, 4, 1);
  away->away_value = true;
  auto lower = [&](std::int32_t row, std::int32_t x) {
    auto init = vu::unit_init_from_parameters(s, &this->row(row), x, 3, 4, 0, nullptr);
    auto made = row == 5 ? std::shared_ptr<vu::lower_t>(vu::make_ltrap(init)) : vu::make_lower(init);
    s.lowers.add(made);
    return made->id;
  };
  const auto trap = lower(5, 1);
  const auto item = lower(0x200, 2);
  lower(0x3F7, 3);

  const std::vector<std::uint8_t> before = (*s.stratum)->state_record();
  rec->calls.clear();
  vb::do_BTL_OnInitializedFloor_b(s, vb::kRevealMap);
  EXPECT_NE((*s.stratum)->state_record(), before);
  EXPECT_EQ(count("reveal_objects"), 0u);

  const auto ids = [&] {
    for (const auto& call : rec->calls)
      if (call.label == "reveal_objects") return call.args;
    return std::string("(none)");
  };
  struct case_t {
    std::uint32_t flags;
    std::set<varune::gameid::UNIT_ID> expected;
  };
  for (const case_t& c : {case_t{vb::kRevealEnemies, {seen->id}}, case_t{vb::kRevealTraps, {trap}},
                          case_t{vb::kRevealItems, {item}}, case_t{vb::kRevealTraps | vb::kRevealItems, {trap, item}}}) {
    rec->calls.clear();
    vb::do_BTL_OnInitializedFloor_b(s, c.flags);
    std::string expected;
    for (auto id : c.expected) expected += (expected.empty() ? "" : ",") + std::to_string(id);
    EXPECT_NE(ids().find("{" + expected + "}"), std::string::npos) << c.flags << ": " << ids();
  }
}

}  // namespace VARUNE_TEST_NS
