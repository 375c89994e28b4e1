/*
 * Builds act records through make_act_action and compares them with the parts and units they were
 * made from. The first fixture supplies one skill row, a world, a system and two units; its tests
 * change a byte of the row or add a unit, then build again, since a record is a snapshot. The
 * second fixture runs on a passive table and checks the fields taken from the acting unit.
 */
#include "battle/step/action_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

#include "battle/records/decision_serial.h"
#include "battle/scene/system.h"
#include "data/info_tables.h"
#include "battle/unit/controllers.h"
#include "battle/logic/use.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;

class ActionRecord : public ::testing::Test {
 protected:
  // The row is zeroed first so that the flag bits the tests raise start out clear. Byte 0 is only
  // a marker that the snapshot test finds again in act_record. The serial must be set before a
  // record is built, because log_serial is expected to be 12.
  void SetUp() override {
    std::memset(&info, 0, sizeof info);
    info.bytes[0] = 0x11;
    vb::test_set_decision_serial(12);
    player = world.add(0x101, vb::unit::friend_player, 2, 3);
    user = world.add(0x100, 0, 6, 6);
  }
  void TearDown() override { vb::test_reset_program_caches(); }
  // The parts borrow pointers to the fixture's members, so a later change to info reaches the next
  // record without new wiring. A null active unit is allowed. No effect record is set here; a test
  // that wants one assigns p.record itself.
  vs::action_parts_t parts(const vb::unit::unit_t* active) {
    vs::action_parts_t p;
    p.system = &system;
    p.player = active;
    p.user = user.get();
    p.value = 0x10000005;
    p.mode = 3;
    p.info = &info;
    return p;
  }
  // The order serves both as the x position and as the first half of the turn key. Two valets in
  // one test need different orders, or the second would take over the first one's turn_order
  // entry.
  std::shared_ptr<testsupport::unit_double_t> valet(std::int32_t order, double life) {
    auto v = world.add(0x100, vb::unit::friend_valet, order, 0);
    v->life_value = life;
    v->order_key = {order, 0};
    system.turn_order[v->order_key] = v;
    return v;
  }

  varune::info::skillinf_t info;
  testsupport::battle_world_t world;
  vb::system_data_t system;
  std::shared_ptr<testsupport::unit_double_t> player;
  std::shared_ptr<testsupport::unit_double_t> user;
};

TEST_F(ActionRecord, SnapshotCopiesAndDefaults) {
  auto none = vs::make_act_action(parts(nullptr));
  EXPECT_EQ(none->focus_unit, 0);
  EXPECT_EQ(none->focus_rect, (va::rect_t{INT_MIN, INT_MIN, INT_MIN, INT_MIN}));
  // The pointer leads into the record itself, so it is valid only as long as that record lives.
  EXPECT_EQ(none->focus_rect_ptr, &none->focus_rect);

  auto with = vs::make_act_action(parts(player.get()));
  EXPECT_EQ(with->focus_unit, player->id);
  // The 0x101 player covers two by two cells, and the right and bottom edges lie one past the last
  // cell: (2, 3) gives {2, 3, 4, 5}.
  EXPECT_EQ(with->focus_rect, (va::rect_t{2, 3, 4, 5}));
  EXPECT_EQ(with->log_serial, 12u);
  EXPECT_EQ(with->act_record.bytes[0], 0x11);
  EXPECT_EQ(with->play_options, 3);
  EXPECT_EQ(with->user.object_id, user->id);
  EXPECT_EQ(with->origin_rect, (va::rect_t{6, 6, 7, 7}));
  EXPECT_EQ(with->motion_id, 0x10000005);
  EXPECT_EQ(with->reserved_byte, 0);
  EXPECT_TRUE(with->camera_allowed);
  EXPECT_TRUE(with->flash_valets.empty());
}

TEST_F(ActionRecord, ShowFlagFollowsTheBlindPassiveOfTheActivePlayer) {
  // The bit alone changes nothing. It takes the bit and the blind passive on the active player to
  // clear camera_allowed, and with no active player the flag stays true.
  info.bytes[86] = 0x04;
  EXPECT_TRUE(vs::make_act_action(parts(player.get()))->camera_allowed);
  player->passives.insert({vs::kPassiveBlind, {}});
  EXPECT_FALSE(vs::make_act_action(parts(player.get()))->camera_allowed);
  EXPECT_TRUE(vs::make_act_action(parts(nullptr))->camera_allowed);
  // The effect record, when given, is asked instead of the copy.
  varune::info::skillinf_t record;
  std::memset(&record, 0, sizeof record);
  auto p = parts(player.get());
  p.record = &record;
  EXPECT_TRUE(vs::make_act_action(p)->camera_allowed);
  record.bytes[86] = 0x02;
  EXPECT_FALSE(vs::make_act_action(p)->camera_allowed);
  // The player is still blind here, so bit 0x01 is shown not to clear the flag even when both rows
  // carry it.
  info.bytes[86] = 0x01;
  record.bytes[86] = 0x01;
  EXPECT_TRUE(vs::make_act_action(p)->camera_allowed);
}

TEST_F(ActionRecord, PresentValetsAreListedOnlyWithItsFlag) {
  auto living = valet(1, 5.0);
  auto down = valet(2, 0.0);
  EXPECT_TRUE(vs::make_act_action(parts(player.get()))->flash_valets.empty());
  // With this bit set, the valet with life 5.0 is listed and the one with life 0.0 is left out.
  info.bytes[81] = 0x10;
  auto action = vs::make_act_action(parts(player.get()));
  EXPECT_EQ(action->flash_valets, (std::vector<va::UNIT_ID>{living->id}));
  EXPECT_EQ(system.turn_order_busy, 0);
}

// The user fields of the record come from the acting unit's snapshot: the
// sequence turns the user to user_direction, keys its busy chain by
// chain_key, waits after the turn by turn_wait and refreshes the condition
// marks from the two lists.
class ActionRecordUser : public testsupport::UnitTablesTest {};

TEST_F(ActionRecordUser, UserFieldsComeFromTheActingUnit) {
  constexpr std::int32_t kCondA = 0x24000040;
  constexpr std::int32_t kCondB = 0x24000041;
  // The second row names kCondB before kCondA, yet the record is expected to list kCondA first.
  passives({testsupport::passive_row(0x2C000010, 86), testsupport::passive_row(0x2C000013, 32, kCondB, kCondA)});
  auto unit = world.add(0x100, 0, 4, 5, 3);
  give(*unit, varune::info::passive_table().rows()[0]);
  give(*unit, varune::info::passive_table().rows()[1]);
  unit->unit_class = vb::unit::unit_class_t::enemy;
  unit->ai_controller = std::make_shared<vb::logic::ai_t>();
  // This level is what chain_key must show, hence the 2 in the loop below.
  unit->ai_controller->down_level = 2;
  varune::info::skillinf_t info{};

  struct case_t {
    bool turned;
    bool user_flag;
  };
  // System, player and value stay at their defaults, as the user fields need only the unit and the
  // row. The second case raises both flags: turned must reach turn_wait, and user_flag must mark
  // the conditions dirty and fill the first list.
  for (const case_t c : {case_t{false, false}, case_t{true, true}}) {
    vs::action_parts_t p;
    p.user = unit.get();
    p.info = &info;
    p.turned = c.turned;
    p.user_flag = c.user_flag;
    const auto action = vs::make_act_action(p);
    const std::string where = "turned " + std::to_string(c.turned) + " flag " + std::to_string(c.user_flag);
    EXPECT_EQ(action->user.object_id, unit->id) << where;
    EXPECT_EQ(action->user.facing, 3) << where;
    EXPECT_EQ(action->user_direction, 3) << where;
    EXPECT_EQ(action->chain_key, 2) << where;
    EXPECT_EQ(action->turn_wait, c.turned) << where;
    EXPECT_EQ(action->user_set.size(), 1u) << where;
    EXPECT_EQ(action->conditions_dirty, c.user_flag) << where;
    const std::vector<std::int32_t> listed = c.user_flag ? std::vector<std::int32_t>{kCondA, kCondB}
                                                         : std::vector<std::int32_t>{};
    EXPECT_EQ(action->conditions_a, listed) << where;
    EXPECT_TRUE(action->conditions_b.empty()) << where;
    EXPECT_FALSE(action->user_reaction) << where;
  }
}

}  // namespace VARUNE_TEST_NS
