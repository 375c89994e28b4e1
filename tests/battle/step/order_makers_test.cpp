/*
 * Calls the makers that turn units, texts and level changes into orders, suborders and pileups,
 * then checks the results field by field or through a text dump. Two things run through the tests:
 * the decision serial, which is stamped when a log is made and advanced by hand between makers,
 * and text ownership, where a maker either shares the caller's text or moves it out.
 */
#include "battle/step/order_makers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle/records/decision_serial.h"
#include "tests/support/battle_world.h"
#include "tests/support/order_dump.h"

namespace VARUNE_TEST_NS {

namespace vs = varune::battle::step;
namespace va = varune::battle::act;
using text_t = varune::basic_string_t<char>;

class BattleOrderMakers : public ::testing::Test {
 protected:
  // The counter starts at 40 so that a stamped serial can't be mistaken for a default of 0. The
  // two units differ in size and kind, which the rectangle and companion checks rely on.
  void SetUp() override {
    varune::battle::test_set_decision_serial(40);
    unit = world.add(0x100, 0, 1, 1);
    partner = world.add(0x101, varune::battle::unit::friend_valet, 3, 3);
  }
  void TearDown() override { varune::battle::test_reset_program_caches(); }
  // The world hands out the ids, so expected texts are put together from them at run time.
  std::string id(const std::shared_ptr<testsupport::unit_double_t>& u) { return std::to_string(u->id); }

  testsupport::battle_world_t world;
  std::shared_ptr<testsupport::unit_double_t> unit;
  std::shared_ptr<testsupport::unit_double_t> partner;
};

TEST_F(BattleOrderMakers, PairListPutsThePartnerFirst) {
  EXPECT_EQ(vs::pair_unit_list(*unit, *partner), (std::vector<varune::gameid::UNIT_ID>{partner->id, unit->id}));
}

TEST_F(BattleOrderMakers, LogOrdersInTheirThreeFormsThroughTheDump) {
  const text_t text("hello");
  va::order_list_t orders;
  // With a partner the order leaves unit at 0, lists both ids and doesn't wait for idle. With a
  // null partner it names the unit itself, keeps the list empty and waits.
  orders.push_back(vs::make_log_order(*unit, partner.get(), text));
  orders.push_back(vs::make_log_order(*unit, nullptr, text));
  orders.push_back(vs::make_unit_log(*unit, text));
  vs::push_log(orders, text);
  // Only the log made after this step prints serial=1. The dump shows 0 and 1 although the counter
  // runs from 40 to 41.
  varune::battle::advance_decision_serial();
  orders.push_back(vs::make_log_order_with_value(*unit, nullptr, text, 0.25));
  orders.push_back(vs::make_del_unit_actor(unit->id));
  const std::string want =
      "log_t unit=0 units=[" + id(partner) + "," + id(unit) +
      "] follow_chain=0 wait_idle=0 lane=0 fresh=1 serial=0 text=\"hello\" source=none delay=0\n"
      "log_t unit=" + id(unit) + " units=[] follow_chain=0 wait_idle=1 lane=0 fresh=1 serial=0 text=\"hello\" "
      "source=none delay=0\n"
      "log_t unit=" + id(unit) + " units=[] follow_chain=0 wait_idle=0 lane=0 fresh=1 serial=0 text=\"hello\" "
      "source=none delay=0\n"
      "log_t unit=0 units=[] follow_chain=0 wait_idle=0 lane=0 fresh=1 serial=0 text=\"hello\" source=none "
      "delay=0\n"
      "log_t unit=" + id(unit) + " units=[] follow_chain=0 wait_idle=1 lane=0 fresh=1 serial=1 text=\"hello\" "
      "source=none delay=0.25\n"
      "del_unit_actor_t unit=0 units=[] follow_chain=0 wait_idle=1 lane=0 fresh=1 target=" + id(unit) +
      " delay=0\n";
  EXPECT_EQ(testsupport::order_dump(orders), want);
  // The shared makers each hold the text once more.
  EXPECT_EQ(text.use_count(), 6);
}

TEST_F(BattleOrderMakers, LogPartsMoveOrShareTheirText) {
  va::action_t action;
  text_t moved("moved");
  text_t shared("shared");
  vs::push_show_log3(action, std::move(moved));
  EXPECT_TRUE(moved.empty());
  vs::push_show_log4(action, shared);
  // One reference is the local text and one is the part's. The shared variant of log3 then makes
  // it three, whereas the plain one above emptied its source.
  EXPECT_EQ(shared.use_count(), 2);
  vs::push_show_log3_shared(action, shared);
  EXPECT_EQ(shared.use_count(), 3);
  varune::battle::advance_decision_serial();
  text_t last("last");
  // The returned reference points at the part owned by action.suborders, so it must not be used
  // after that entry is removed.
  auto& part = vs::push_show_log8(action, std::move(last));
  EXPECT_TRUE(last.empty());
  ASSERT_EQ(action.suborders.size(), 4u);
  EXPECT_EQ(&part, action.suborders.back().get());
  auto* first = dynamic_cast<va::show_log_t<0>*>(action.suborders[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->timing, 3);
  EXPECT_EQ(first->serial, 40u);
  EXPECT_EQ(part.timing, 8);
  EXPECT_EQ(part.serial, 41u);
  EXPECT_EQ(part.text, std::string_view("last"));
}

TEST_F(BattleOrderMakers, SinglyLevelAndValetTurnOrders) {
  const va::rect_t area{2, 2, 4, 4};
  // Without a partner the delay is 1.0, with one it is 0.0. The single id 77 fills both effect_id
  // and effect_unit.
  auto single = vs::make_singly_order(*unit, nullptr, 1, 77, area);
  EXPECT_EQ(single->delay, 1.0);
  EXPECT_EQ(single->lane, 1);
  EXPECT_EQ(single->effect_id, 77);
  EXPECT_EQ(single->effect_unit, 77);
  EXPECT_EQ(single->rect_b, area);
  auto paired = vs::make_singly_order(*unit, partner.get(), 1, 77, area);
  EXPECT_EQ(paired->delay, 0.0);
  EXPECT_EQ(paired->units.size(), 2u);
  EXPECT_EQ(vs::make_singly_od(*unit, 0, 5, area, 0.5)->delay, 0.5);

  vs::level_change_t change;
  change.level = 4;
  change.hp_after = 12.5;
  change.hp_maximum = 20.0;
  change.gained = 3;
  change.gauge_value = 9;
  change.fanfare_flag = true;
  auto lv = vs::make_change_lv(*partner, nullptr, change);
  EXPECT_EQ(lv->target, partner->id);
  // The 0x101 partner is two by two cells, so its rectangle runs from (3, 3) to (5, 5). As a
  // friend_valet it counts as companion and not as player.
  EXPECT_EQ(lv->rect, (va::rect_t{3, 3, 5, 5}));
  EXPECT_FALSE(lv->player);
  EXPECT_TRUE(lv->companion);
  EXPECT_EQ(lv->hp_after, 12.5);
  EXPECT_EQ(lv->focus, 0);

  auto turn = vs::make_change_valet_turn(*unit, partner.get(), 0x30, 2, 1);
  EXPECT_EQ(turn->unit, 0);
  EXPECT_EQ(turn->race, 0x30);
  EXPECT_EQ(turn->first, 2);
  EXPECT_EQ(turn->second, 1);
}

TEST_F(BattleOrderMakers, PileupIsTheUnitsSnapshotWithItsLine) {
  // The pileup keeps this address and makes no copy, so the pusher has to outlive it.
  va::subject_t pusher(*partner);
  text_t line("pushed");
  const va::rect_t to{5, 1, 6, 2};
  auto pileup = vs::make_pileup(*unit, vs::unit_rect(*unit), to, &line, 7, &pusher);
  EXPECT_TRUE(line.empty()) << "the text is moved in";
  EXPECT_EQ(pileup->object_id, unit->id);
  EXPECT_EQ(pileup->from, (va::rect_t{1, 1, 2, 2}));
  EXPECT_EQ(pileup->to, to);
  ASSERT_EQ(pileup->texts.size(), 1u);
  EXPECT_EQ(pileup->texts[0].str(), "pushed");
  EXPECT_EQ(pileup->value, 7);
  EXPECT_EQ(pileup->factor, 1.0);
  EXPECT_EQ(pileup->part, &pusher);
  // The self pointer doesn't own the pileup: use_count stays at 1 below, so the record can still
  // be freed.
  EXPECT_EQ(pileup->self, pileup.get());
  EXPECT_EQ(pileup->direction, -1);
  EXPECT_EQ(pileup->motion, nullptr);
  EXPECT_EQ(pileup->duration, 0.0);
  EXPECT_EQ(pileup.use_count(), 1);
  // Without a text the list stays empty.
  EXPECT_TRUE(vs::make_pileup(*unit, to, to, nullptr, 0, nullptr)->texts.empty());
  EXPECT_NE(va::describe(*pileup).find("texts=[\"pushed\"] value=7 factor=1"), std::string::npos) << va::describe(*pileup);
}

}  // namespace VARUNE_TEST_NS
