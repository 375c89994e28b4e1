// The warp reach record: the skills it lets through, whether a target is
// within reach, the shared warp search and the records made from units.
#include <climits>
#include <vector>

#include "battle/unit/controllers.h"
#include "battle/logic/warp_reach.h"
#include "battle/scene/system.h"
#include "battle/unit/npc.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/grid.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Row id of the enemy's kind. With kPixie it also serves as a key into the record's rows, where a
// target of that kind has its kept cell.
constexpr std::int32_t kImp = 0x201;
constexpr std::int32_t kPixie = 0x202;

class WarpReachTest : public ItemActionTest {
 protected:
  // The dungeon record is global, so it is reset both here and in TearDown; otherwise the flag,
  // serials and rows set by one test would decide reach in the next.
  void SetUp() override {
    ItemActionTest::SetUp();
    vd::game_record().dung2.reset();
    unit_rows({being_row(kImp), being_row(kPixie)});
    // Two bits decide the filter: 0x20 in byte 84 lets a skill through, 0x02 in byte 81 bars it.
    // 0x500 has neither, 0x501 only the first, 0x502 both. 0x503 sets other bits next to 0x20,
    // which must make no difference.
    skill_rows({"i32:0x500", "i32:0x501 at:84 u8:0x20", "i32:0x502 at:81 u8:0x02 at:84 u8:0x20",
                "i32:0x503 at:81 u8:0x01 at:84 u8:0xA0"});
    hero_unit = unit(hero, vu::friend_player, 6, 6, 100.0, vu::unit_class_t::player);
    npc = unit(imp, vu::foe_class1, 4, 4, 30.0, vu::unit_class_t::enemy);
  }
  void TearDown() override {
    vd::game_record().dung2.reset();
    ItemActionTest::TearDown();
  }
  // Writes the valet into the turn order under {order, 0} by hand. A second valet with the same
  // order would take over the first one's entry, so each call in a test needs its own number.
  std::shared_ptr<testsupport::unit_double_t> valet(std::int32_t order, std::int32_t x, std::int32_t y,
                                                    double life = 30.0) {
    auto v = unit(pixie, vu::friend_valet, x, y, life, vu::unit_class_t::valet);
    v->order_key = {order, 0};
    system->turn_order[v->order_key] = v;
    return v;
  }
  // Sets only the two units and leaves active, any_skill and both placements at their defaults.
  // The record refers to its units weakly, so the caller has to keep them alive; a null target
  // gives a record whose target is gone.
  vl::warpable_t record_for(const std::shared_ptr<vu::unit_t>& target, const std::shared_ptr<vu::unit_t>& by) {
    vl::warpable_t w;
    w.target = target;
    w.npc = by;
    return w;
  }
  static vd::dung2_t& d2() { return vd::dung2_store(); }

  unit_row_t hero{0x200, 11};
  unit_row_t imp{kImp, 77};
  unit_row_t pixie{kPixie, 78};
  std::shared_ptr<testsupport::unit_double_t> hero_unit, npc;
  // Sized once, up front: the skill choices hold pointers into this vector, and growing it would
  // leave them dangling.
  std::vector<varune::info::skill_entry_t> entries = std::vector<varune::info::skill_entry_t>(6);
};

// INT_MIN as a coordinate and -1 as a direction mean that no placement is set. While inactive, the
// filter leaves even the choice with a null entry in the list. npc_is answers with the unit itself
// when it is the record's NPC and with null otherwise, also when the record has no NPC.
TEST_F(WarpReachTest, AFreshRecordPassesEverySkillAndHandsOutNothing) {
  vl::warpable_t w;
  EXPECT_EQ(w.record, &d2());
  EXPECT_EQ(w.first.x, INT_MIN);
  EXPECT_EQ(w.second.dir, -1);
  EXPECT_TRUE(w.skill_allowed(*npc, *varune::info::skill_table().find(0x500)));
  std::vector<vu::skill_choice_t> list = {{nullptr, 0, 1}, {&entries[0], 0, 1}};
  w.filter_skills(*npc, list);
  EXPECT_EQ(list.size(), 2u) << "inactive: nothing filtered";
  EXPECT_EQ(w.warping(), nullptr);
  EXPECT_EQ(w.npc_is(*npc), nullptr);
  w.npc = npc;
  EXPECT_EQ(w.npc_is(*npc), npc.get());
  EXPECT_EQ(w.npc_is(*hero_unit), nullptr);
}

TEST_F(WarpReachTest, AnActiveRecordKeepsTheWarpUsableSkillsInOrder) {
  // Each choice carries its index as value, so the survivors can be told apart afterwards. Indexes
  // 0 and 5 stay; 1 (id 0) and 3 (0x777) have no row, 2 lacks the 0x20 bit, 4 is barred, and the
  // choice with the null entry goes too.
  const std::int32_t ids[] = {0x501, 0, 0x500, 0x777, 0x502, 0x503};
  for (std::size_t i = 0; i < 6; ++i) entries[i].set(ids[i], 0, 0, 1.0f);
  std::vector<vu::skill_choice_t> list;
  for (std::size_t i = 0; i < 6; ++i) list.push_back({&entries[i], static_cast<std::int32_t>(i), 1});
  list.push_back({nullptr, 9, 1});
  vl::warpable_t w;
  w.active = true;
  w.any_skill = false;
  w.filter_skills(*npc, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].value, 0) << "0x501";
  EXPECT_EQ(list[1].value, 5) << "0x503: the barring bit is 0x02 only";
}

// The NPC at (4, 4) is two cells diagonally from the hero at (6, 6), and at that distance two
// living valets are needed. The permit flag, a serial not yet seen and the absence of three
// conditions are needed as well. Each is broken alone and then put right, so that a false answer
// has one cause.
TEST_F(WarpReachTest, ReachCountsTheLivingValetsAndTheWarpSerials) {
  d2().flag = true;
  d2().fourth = 5;
  vl::warpable_t w = record_for(hero_unit, npc);
  valet(1, 1, 1);
  // A life of 0.5 already counts as dead, so the check is not simply for life above zero.
  valet(2, 1, 2, 0.5);  // a dead valet does not count
  EXPECT_FALSE(w.within_reach(*npc)) << "two cells diagonally, one living valet";
  auto second = valet(3, 1, 3);
  EXPECT_TRUE(w.within_reach(*npc));
  EXPECT_FALSE(w.within_reach(*hero_unit)) << "not the record's NPC";
  d2().flag = false;
  EXPECT_FALSE(w.within_reach(*npc)) << "no permit";
  d2().flag = true;
  // The record's fourth is 5. A controller that has seen 5 is refused, one that has seen 4 is let
  // through.
  vl::npc_controller(*npc).seen_calls_a = 5;
  EXPECT_FALSE(w.within_reach(*npc)) << "the serial already seen";
  vl::npc_controller(*npc).seen_calls_a = 4;
  // The map is cleared on each round so that every id has to block by itself. 0x24000004, tried
  // after the loop, lies between the blocking ids and does not block, so the check is not a plain
  // range.
  for (const std::int32_t id : {0x24000003, 0x24000006, 0x24000007}) {
    npc->condition_map.emplace(0, vu::condition_entry_t{id, 0, nullptr, nullptr, 3.0});
    EXPECT_FALSE(w.within_reach(*npc)) << std::hex << id;
    npc->condition_map.clear();
  }
  npc->condition_map.emplace(0, vu::condition_entry_t{0x24000004, 0, nullptr, nullptr, 3.0});
  EXPECT_TRUE(w.within_reach(*npc));
  // A gone target.
  vl::warpable_t lost = record_for(std::shared_ptr<vu::unit_t>(), npc);
  EXPECT_FALSE(lost.within_reach(*npc));
}

// A target other than the hero goes by a second pair of values: an entry for its kind in rows, and
// fifth compared with seen_calls_b. The flag and fourth are not set here, and reach is still
// granted. With fifth at 2, a controller that has seen 2 is refused.
TEST_F(WarpReachTest, AnotherTargetNeedsItsKindInTheRecordAndANewSerial) {
  auto pal = valet(1, 5, 5);
  vl::warpable_t w = record_for(pal, npc);
  EXPECT_FALSE(w.within_reach(*npc)) << "no entry of its kind";
  d2().rows[kPixie] = {12, 3};
  d2().fifth = 2;
  EXPECT_TRUE(w.within_reach(*npc));
  vl::npc_controller(*npc).seen_calls_b = 2;
  EXPECT_FALSE(w.within_reach(*npc));
}

// warping() hands out shared ownership, and the NPC keeps only weak references in warp_searches.
// Holding the result keeps the NPC at the second placement; letting the last one go puts it back
// at the first. Calling it again on the same record while the search is held returns the same
// object.
TEST_F(WarpReachTest, TheSearchIsSharedWhileHeldAndListedWithTheNpc) {
  auto enemy = real_enemy(kImp, 3, 3);
  ASSERT_NE(enemy, nullptr);
  vl::warpable_t w = record_for(hero_unit, enemy);
  w.active = true;
  w.first = {3, 3, 4};   // where the enemy stands
  w.second = {5, 3, 2};  // where its search puts it
  std::shared_ptr<vl::warping_t> first = w.warping();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w.warping(), first);
  // The NPC is the unit placed; the target is the search record and stays.
  EXPECT_EQ(first->unit.lock(), enemy);
  EXPECT_EQ(first->search_record(), hero_unit);
  EXPECT_EQ(std::vector<std::int32_t>({enemy->has_area_t::area.x0, enemy->has_area_t::area.y0, enemy->dir}),
            std::vector<std::int32_t>({5, 3, 2}));
  EXPECT_EQ(hero_unit->has_area_t::area, (vu::area_t{6, 6, 7, 7}));
  ASSERT_EQ(enemy->warp_searches.size(), 1u);

  // Same units and same placements, yet a second search is listed: sharing goes by record, not by
  // NPC.
  vl::warpable_t other = record_for(hero_unit, enemy);
  other.active = true;
  other.first = w.first;
  other.second = w.second;
  std::shared_ptr<vl::warping_t> second = other.warping();
  ASSERT_EQ(enemy->warp_searches.size(), 2u);
  first.reset();
  EXPECT_TRUE(enemy->warp_searches[0].expired());
  // The list is now expired, second, fresh. Only expired references at the end are dropped before
  // a new one is added, so the first entry stays behind the live second. Once fresh is released it
  // is the last entry, and the next call replaces it, which keeps the size at 3.
  std::shared_ptr<vl::warping_t> fresh = w.warping();
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(enemy->warp_searches.size(), 3u) << "an expired reference before a live one stays";
  fresh.reset();
  std::shared_ptr<vl::warping_t> last = w.warping();
  ASSERT_EQ(enemy->warp_searches.size(), 3u) << "the expired one at the end is dropped";
  EXPECT_TRUE(enemy->warp_searches[0].expired());
  EXPECT_EQ(enemy->warp_searches[1].lock(), second);
  EXPECT_EQ(enemy->warp_searches[2].lock(), last);
  second.reset();
  last.reset();
  // All three references have expired, so the trimming from the end empties the list before the
  // new one goes in. The returned pointer is a temporary: it dies with this statement, which is
  // what sends the enemy back to its first placement.
  EXPECT_NE(w.warping(), nullptr);
  EXPECT_EQ(enemy->warp_searches.size(), 1u) << "every reference had expired";
  EXPECT_EQ(hero_unit->has_area_t::area, (vu::area_t{6, 6, 7, 7}));
  // The last search let go: the enemy is back at the first placement.
  EXPECT_EQ(std::vector<std::int32_t>({enemy->has_area_t::area.x0, enemy->has_area_t::area.y0, enemy->dir}),
            std::vector<std::int32_t>({3, 3, 4}));
}

TEST_F(WarpReachTest, RecordsFromUnitsTakeTheKeptCellOrTheUnitsOwnPlace) {
  // The floor size is global and is put back on the last line. The checks between are EXPECT,
  // which carry on after a failure, so that line is reached.
  const std::uint32_t width = varune::stratum::floor_width, height = varune::stratum::floor_height;
  varune::stratum::set_floor_size(10, 8);
  npc->dir = 6;
  hero_unit->dir = 2;
  auto pal = valet(1, 5, 5);
  pal->dir = 1;
  // A kept cell is one number, y * width + x. With a width of 10, 23 is 2 * 10 + 3, hence (3, 2).
  d2().rows[kPixie] = {23, 7};  // (3, 2) facing 7
  vl::warpable_t kept = vl::make_warpable_from_units(pal, npc);
  EXPECT_EQ(kept.first.x, 3);
  EXPECT_EQ(kept.first.y, 2);
  EXPECT_EQ(kept.first.dir, 7);
  EXPECT_EQ(kept.second.x, 4);
  EXPECT_EQ(kept.second.y, 4);
  EXPECT_EQ(kept.second.dir, 6);
  EXPECT_EQ(kept.target.lock(), pal);
  EXPECT_EQ(kept.npc.lock(), npc);
  EXPECT_FALSE(kept.any_skill);
  EXPECT_TRUE(kept.active);
  // 10 * 8 gives the cells 0 to 79, so 80 is the first one outside and the coordinates stay unset.
  d2().rows[kPixie] = {80, 7};  // past the floor
  vl::warpable_t outside = vl::make_warpable_from_units(pal, npc);
  EXPECT_EQ(outside.first.x, INT_MIN);
  EXPECT_EQ(outside.first.y, INT_MIN);
  // No entry is kept for the hero's kind, so its own cell and direction are taken.
  vl::warpable_t own = vl::make_warpable_from_units(hero_unit, npc);
  EXPECT_EQ(own.first.x, 6);
  EXPECT_EQ(own.first.y, 6);
  EXPECT_EQ(own.first.dir, 2);
  // make_warpable_from_record takes the cell from second and the direction from third and ignores
  // where the hero stands: 19 is 1 * 10 + 9, hence (9, 1), not (6, 6).
  d2().second = 19;
  d2().third = 5;
  vl::warpable_t footprint = vl::make_warpable_from_record(hero_unit, npc);
  EXPECT_EQ(footprint.first.x, 9);
  EXPECT_EQ(footprint.first.y, 1);
  EXPECT_EQ(footprint.first.dir, 5);
  EXPECT_EQ(footprint.target.lock(), hero_unit);
  varune::stratum::set_floor_size(width, height);
}

}  // namespace VARUNE_TEST_NS
