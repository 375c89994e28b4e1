// The zone action: laying a zone under the acting unit, the occupied area
// and the per-target memo.
#include <gtest/gtest.h>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/zone.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/lower_world.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// The only row in the unit table these tests write, so any other id, such as 0x351, stands for a
// zone without a row.
constexpr std::int32_t kZoneRow = 0x350;

class ZoneTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The table is unloaded before its file is written, so that rows already in memory are not
    // used in place of the new ones. TearDown unloads it again to keep this row out of later
    // tests.
    varune::info::unit_table().unload();
    write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x350 at:12 i32:2 i32:1"}));
    testsupport::load_battle_texts({{2, {{94, "<unit><trap> is in the way<col>"}, {95, "<unit> lays a zone<col>"}}}});
    user_unit = put(vu::friend_player, 2, 2);
    user = std::make_unique<vl::combatant_t>(user_unit);
    other_unit = put(0x100, 3, 2);
  }
  void TearDown() override {
    varune::bt_text_reset();
    varune::info::unit_table().unload();
    ActionTest::TearDown();
  }
  // The skill names the zone to lay by its row id, stored at byte 32.
  static skillinf_t row(std::int32_t zone) {
    skillinf_t r = skill(0x10000500, 35);
    varune::fld_detail::store_i32(r.bytes + 32, zone);
    return r;
  }
  std::vector<std::string> logs() const { return testsupport::log_texts_of(order); }
  // Counts the discards with timing 3 that really hold an object; an empty one would not show that
  // the zone was handed to the order.
  std::size_t discards() const {
    std::size_t n = 0;
    for (const auto& so : order.suborders)
      if (const auto* d = dynamic_cast<const vb::act::discard_object_t<0>*>(so.get()); d && d->timing == 3 && d->object)
        ++n;
    return n;
  }

  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::shared_ptr<testsupport::unit_double_t> other_unit;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
  vl::item_pool_t pool;
  testsupport::lower_world_t lowers;
};

TEST_F(ZoneTest, LaysTheZoneOnTheUsersCellOnce) {
  const skillinf_t r = row(kZoneRow);
  vl::add_zone_t a(&order, user.get(), &pool, nullptr, &r, nullptr);
  vl::combatant_t target(user_unit);
  vl::combatant_t second(other_unit);
  EXPECT_TRUE(a.is_hit(target));
  // The second target is answered from the memo.
  a.hit_cache[other_unit.get()] = 1;
  EXPECT_FALSE(a.is_hit(second));
  EXPECT_EQ(a.hit_cache.at(user_unit.get()), 0);

  vb::act::unit_t part;
  // An outcome of 2 is a hit. The zone then goes to the user's cell (2, 2).
  part.outcome = 2;
  EXPECT_TRUE(a.apply(part, target));
  ASSERT_EQ(system->lowers.size(), 1u);
  const auto& zone = system->lowers.entries.front().object;
  EXPECT_EQ(zone->current_row->id(), kZoneRow);
  EXPECT_EQ(zone->cell_x, 2);
  EXPECT_EQ(zone->cell_z, 2);
  EXPECT_EQ(discards(), 1u);
  const std::vector<std::string> texts = logs();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("lays a zone"), std::string::npos);
  EXPECT_EQ(texts[0].find("<unit>"), std::string::npos);
  EXPECT_EQ(texts[0].find("<col>"), std::string::npos);

  // Now the cell is taken: every target is not hit and the zone is named.
  order.suborders.clear();
  // The memo still holds 0, a hit, for this unit, yet the answer is false: the occupied cell is
  // checked before the memo is asked.
  EXPECT_FALSE(a.is_hit(target));
  EXPECT_FALSE(a.apply(part, target));
  EXPECT_EQ(system->lowers.size(), 1u);
  EXPECT_EQ(discards(), 0u);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_NE(logs()[0].find("is in the way"), std::string::npos);
}

TEST_F(ZoneTest, AnObjectUnderTheUserBlocksEveryTargetWithoutMemo) {
  auto trap = lowers.add_trap(0x300, 2, 2);
  system->lowers.add(trap);
  const skillinf_t r = row(kZoneRow);
  vl::add_zone_t a(&order, user.get(), &pool, nullptr, &r, nullptr);
  // The second target stands at (3, 2), away from the trap, and is refused all the same, because
  // what counts is the cell under the user. is_hit and apply together log one text per target, not
  // two.
  for (const auto& u : {user_unit, other_unit}) {
    vl::combatant_t target(u);
    EXPECT_FALSE(a.is_hit(target));
    vb::act::unit_t part;
    part.outcome = 2;
    EXPECT_FALSE(a.apply(part, target));
  }
  EXPECT_TRUE(a.hit_cache.empty()) << "the occupied answer is not remembered";
  EXPECT_EQ(system->lowers.size(), 1u);
  EXPECT_EQ(logs().size(), 2u) << "text 94 once per target";
  EXPECT_EQ(logs()[0].find("<trap>"), std::string::npos) << "the object is named";
}

TEST_F(ZoneTest, NoZoneWithoutItsRowOrWithoutAHit) {
  struct case_t {
    std::int32_t zone, outcome;
  };
  // Each case lacks one thing: 0x351 has no row although the outcome is a hit, and kZoneRow has a
  // row but the outcome 1 is no hit. The order is shared by both rounds, so a suborder left by the
  // first would also fail the second.
  for (const case_t& c : {case_t{0x351, 2}, case_t{kZoneRow, 1}}) {
    SCOPED_TRACE(c.zone);
    const skillinf_t r = row(c.zone);
    vl::add_zone_t a(&order, user.get(), &pool, nullptr, &r, nullptr);
    vl::combatant_t target(user_unit);
    vb::act::unit_t part;
    part.outcome = c.outcome;
    EXPECT_FALSE(a.apply(part, target));
    EXPECT_TRUE(system->lowers.empty());
    EXPECT_TRUE(order.suborders.empty()) << "an empty area names nothing";
  }
}

}  // namespace VARUNE_TEST_NS
