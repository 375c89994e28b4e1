// The condition-change reaction and the orders it gives: both callback
// sets, the end texts, and the step footer's detection and removed-object
// orders.
#include <cmath>
#include <functional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "battle/act/describe.h"
#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/logic/condition_change.h"
#include "battle/logic/state_orders.h"
#include "battle/logic/view_refresh.h"
#include "battle/ports/actor_init.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
namespace vi = varune::Interface;
using text_t = varune::basic_string_t<char>;
using ids_t = std::vector<std::int32_t>;

// The kind of each order or part (the first word of its description).
template <class List>
std::vector<std::string> kinds(const List& list) {
  // Reduces a list to its type names, so that a test can compare contents and order in one line.
  // It works for orders and for action parts alike, as long as the elements are pointers that
  // describe() accepts.
  std::vector<std::string> out;
  for (const auto& o : list) {
    const std::string d = va::describe(*o);
    out.push_back(d.substr(0, d.find(' ')));
  }
  return out;
}
// A text without a buffer may return null from c_str(), which std::string must not be built from;
// it becomes an empty string.
std::string str(const text_t& t) { return t.c_str() ? t.c_str() : ""; }

class ConditionChangeTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Fixes the serial so that a part can be compared with a known number; TimedLogParts expects
    // 50.
    varune::battle::test_set_decision_serial(50);
    std::map<std::int32_t, std::string> texts;
    // Each text carries its message number. Number 271 is not loaded, so the condition that ends
    // with it has a message number but an empty text.
    for (std::int32_t m : {24, 27, 33, 39, 47, 71, 73, 76, 154, 155, 268})
      texts[m] = "m" + std::to_string(m) + " <unit>";
    texts[3] = "up <unit>";
    // The level text is built in two steps: message 3 gives "up" with the unit's name, and that
    // result fills <str> here, which yields "lv up [ff8000]...[]".
    texts[245] = "lv <str>";
    texts[21] = "gone <unit>";
    testsupport::load_battle_texts({{2, texts}});
  }
  // Every report of the reaction, one line each.
  vs::condition_change_callbacks_t recorder(std::vector<std::string>& out, bool end_28 = false) {
    // Each callback writes one line, so the vector shows which reports came and in what order. The
    // callbacks hold `out` by reference, and it must outlive them.
    vs::condition_change_callbacks_t cb;
    cb.log = [&out](const text_t& t, std::int32_t timing, bool second) {
      out.push_back("log " + str(t) + " " + std::to_string(timing) + (second ? " second" : ""));
    };
    cb.spare = [&out](bool) { out.push_back("spare"); };
    // Alpha and scale are left out of the line; FooterLookScaleAndAlpha checks them as numbers.
    // The words "quiet" and "faded" appear only when their flag is set, so a test can search for
    // them.
    cb.look = [&out](std::int32_t id, float alpha, float scale, bool faded, bool quiet, std::int32_t marker,
                     const vs::look_footer_t& f) {
      out.push_back("look " + std::to_string(id) + (quiet ? " quiet" : "") + (faded ? " faded" : "") + " marker " +
                    std::to_string(marker) + " footer '" + str(f.text) + "'");
      (void)alpha;
      (void)scale;
    };
    cb.condition_6 = [&out](bool held) { out.push_back(std::string("condition6 ") + (held ? "on" : "off")); };
    cb.hug_partner = [&out](vu::unit_t& p, bool released) {
      out.push_back("hug " + std::to_string(p.id) + (released ? " released" : " taken"));
    };
    cb.aura = [&out](bool on) { out.push_back(std::string("aura ") + (on ? "on" : "off")); };
    // The return value steers the reaction: with true it skips the later steps apart from the hug
    // and the logs.
    cb.condition_28_ended = [&out, end_28]() {
      out.push_back("ended28");
      return end_28;
    };
    cb.level = [&out](const varune::info::level_result_t& r, const text_t& t) {
      out.push_back("level " + std::to_string(r.kind) + " " + str(t));
    };
    return cb;
  }
  // Runs the reaction for the step from the `before` ids to the `after` ids: those missing in
  // `after` have ended, those new in it were added. The unit itself is changed too, so tests check
  // its life or level after the call.
  std::vector<std::string> apply(vu::unit_t& u, const ids_t& before, const ids_t& after,
                                 const std::set<std::int32_t>& extra = {}, bool end_28 = false,
                                 std::uint8_t flag = 0) {
    std::vector<std::string> out;
    vs::apply_condition_change(u, before, after, extra, flag, recorder(out, end_28));
    return out;
  }
};

TEST_F(ConditionChangeTest, OnlyEndedIdsOutsideTheExtraSetAreLogged) {
  auto u = put(0x100, 1, 1);
  EXPECT_TRUE(apply(*u, {0x24000001}, {0x24000001, 0x24000002}).empty()) << "an addition logs nothing";
  // Both ids end, but 0x24000002 is also in the extra set and stays silent, which leaves the
  // single line for message 24.
  EXPECT_EQ(apply(*u, {0x24000001, 0x24000002}, {}, {0x24000002}),
            (std::vector<std::string>{"log m24 [ff8000]" + str(u->name()) + "[] 0"}));
}

TEST_F(ConditionChangeTest, EndTextTable) {
  struct case_t {
    std::int32_t id;
    std::uint8_t flag;
    std::int32_t message;
    std::int32_t timing;
    bool second;
  } cases[] = {
      {0x24000007, 1, 155, 0, false}, {0x24000007, 0, 154, 0, false}, {0x24000015, 0, 47, 2, false},
      {0x24000004, 0, 33, 0, true},   {0x24000012, 0, 0, 0, false},   {0x24000040, 0, 0, 0, false},
      {0x24000036, 0, 271, 0, false}, {0x24800001, 0, 0, 0, false},
  };
  auto u = put(0x100, 1, 1);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(vs::condition_end_message(c.id, c.flag), c.message);
    const vs::condition_end_text_t t = vs::condition_text(*u, c.id, c.flag);
    EXPECT_EQ(t.timing, c.timing);
    EXPECT_EQ(t.with_second, c.second);
    if (c.message == 0 || c.message == 271) {
      EXPECT_EQ(str(t.text), "");
    } else {
      // Finding the text at position 0 is a starts-with test, and the blank after the number keeps
      // a longer number from matching.
      EXPECT_EQ(str(t.text).rfind("m" + std::to_string(c.message) + " ", 0), 0u) << str(t.text);
    }
  }
  EXPECT_EQ(apply(*u, {0x24000012, 0x24000040}, {}), std::vector<std::string>{}) << "no text, no log call";
}

TEST_F(ConditionChangeTest, ATransformationRaisingTheMaximumRaisesTheLife) {
  struct case_t {
    double new_maximum;
    // The expected 26 is 15 plus 11, the difference of the whole maxima 31 and 20; the plain
    // difference of 10.5 would give 25.5. A lower maximum takes nothing away: with 12.5 the life
    // stays at 15, although that is above the new maximum.
    double life_after;
  } cases[] = {{31.2, 26.0}, {12.5, 15.0}};
  for (const case_t& c : cases) {
    auto u = put(0x100, 1, 1);
    u->life_value = 15.0;
    u->max_life_value = 20.7;
    // The hook runs when the unit changes its form and sets the new maximum at that moment, so the
    // reaction has to read the old maximum before the change and the new one after it.
    u->on_form = [&c](testsupport::unit_double_t& d) { d.max_life_value = c.new_maximum; };
    const auto out = apply(*u, {}, {0x24000035});
    EXPECT_DOUBLE_EQ(u->life_value, c.life_after) << c.new_maximum;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 5), "look ");
    EXPECT_EQ(out[0].find("quiet"), std::string::npos) << "noticed";
  }
}

TEST_F(ConditionChangeTest, UnmaskingClampsTheLifeIntoOneAndTheNewMaximum) {
  struct case_t {
    // The upper bound is itself at least 1. A life of 5 with a maximum of 0.5 is therefore held in
    // the range from 1 to 1 and becomes 1, not 0.5.
    double life, maximum, expected;
  } cases[] = {{50.0, 30.0, 30.0}, {0.2, 30.0, 1.0}, {5.0, 0.5, 1.0}};
  for (const case_t& c : cases) {
    auto u = put(0x100, 1, 1);  // a foe byte
    u->form_flag = 1;           // the next form call changes it
    u->life_value = c.life;
    u->on_form = [&c](testsupport::unit_double_t& d) { d.max_life_value = c.maximum; };
    apply(*u, {0x24000012}, {});
    EXPECT_DOUBLE_EQ(u->life_value, c.expected) << c.life << " into [1, max(1, " << c.maximum << ")]";
  }
}

TEST_F(ConditionChangeTest, AQuietIdMakesTheLookChangeUnnoticed) {
  auto u = put(0x100, 1, 1);
  u->form_flag = 1;
  // The added id 0x24800001 makes the look quiet but logs nothing itself. The ended 0x24000011
  // gives message 76, which comes after the look. The second unit repeats the change without the
  // quiet id and is noticed.
  const auto quiet = apply(*u, {0x24000011}, {0x24800001});
  ASSERT_EQ(quiet.size(), 2u);
  EXPECT_NE(quiet[0].find(" quiet"), std::string::npos);
  EXPECT_EQ(quiet[1], "log m76 [ff8000]" + str(u->name()) + "[] 0");
  auto v = put(0x100, 2, 1);
  v->form_flag = 1;
  EXPECT_EQ(apply(*v, {0x24000011}, {})[0].find(" quiet"), std::string::npos);
}

TEST_F(ConditionChangeTest, ADormantEnemyShowsItsIdentityUnnoticed) {
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x101 at:8 i32:0x21ffffff"}));
  text.texts[{1, 0x101, 0}] = text_t("Imp");
  auto e = put(0x100, 1, 1);
  e->unit_class = vu::unit_class_t::enemy;
  // The disguise is kept in the NPC controller, so the unit needs the enemy class set above. The
  // look must report the disguise's id, not the unit's own 0x100.
  vl::disguise_t d;
  d.unit = 0x101;
  vl::npc_controller(*e).disguise = d;
  const auto out = apply(*e, {}, {0x24000019});
  ASSERT_EQ(out.size(), 1u);
  // The recorder prints ids in decimal, so 257 is 0x101, and the footer shows the name registered
  // for that row.
  EXPECT_EQ(out[0], "look 257 quiet marker 3 footer 'Imp'");
}

TEST_F(ConditionChangeTest, TheEndOf2dRaisesTheLevelOfAnyUnitButThePlayers) {
  auto enemy = put(0x100, 1, 1);
  auto player = put(vu::friend_player, 2, 1);
  // The player is tried first with the same ended id: no report, and the level stays at 1. The
  // enemy goes from 1 to 2.
  EXPECT_TRUE(apply(*player, {0x2400002d}, {}).empty());
  EXPECT_EQ(player->level_value, 1);
  const auto out = apply(*enemy, {0x2400002d}, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "level 1 lv up [ff8000]" + str(enemy->name()) + "[]");
  EXPECT_EQ(enemy->level_value, 2);
}

TEST_F(ConditionChangeTest, Condition28EndedSkipsAllButTheHugAndTheLogs) {
  auto u = put(0x100, 1, 1);
  auto held = put(0x100, 2, 1);
  vu::hug_link(held, u);
  // Without the skip, this pending form change and the ended 0x24000012 and 0x2400002d would lead
  // to a look and a level report. Neither may appear, and the level must still be 1 at the end.
  u->form_flag = 1;
  const ids_t before = {0x24000001, 0x24000006, 0x24000007, 0x24000012, 0x24000028, 0x2400002d};
  const auto skipped = apply(*u, before, {}, {}, true);
  // Six ids end but three lines are logged: 0x24000001 gives 24, 0x24000006 gives 39 and
  // 0x24000007 gives 154, as the flag is 0. The hug is released before the first of them.
  EXPECT_EQ(skipped, (std::vector<std::string>{"ended28", "hug " + std::to_string(held->id) + " released",
                                               "log m24 [ff8000]" + str(u->name()) + "[] 0",
                                               "log m39 [ff8000]" + str(u->name()) + "[] 0",
                                               "log m154 [ff8000]" + str(u->name()) + "[] 0"}));
  EXPECT_EQ(u->level_value, 1);
}

TEST_F(ConditionChangeTest, TheHugPartnerIsTakenOrReleasedToItsCell) {
  auto u = put(0x100, 1, 1);
  auto held = put(0x100, 2, 1);
  vu::hug_link(held, u);
  EXPECT_EQ(apply(*u, {}, {0x24000007}), (std::vector<std::string>{"hug " + std::to_string(held->id) + " taken"}));
  // Moving the held unit away first makes the release visible: it has to bring the unit back to x
  // 2, where it stood when it was taken.
  held->place(5, 5);
  apply(*u, {0x24000007}, {});
  EXPECT_EQ(held->has_area_t::area.x0, 2) << "put back on the cell the release names";
  EXPECT_FALSE(vu::unit_in_hug(*held));
}

TEST_F(ConditionChangeTest, FooterLookScaleAndAlpha) {
  // Entry 110 supplies the alpha of a party unit and 111 that of a foe; two different values show
  // which one was read.
  set_real(110, 0.75);
  set_real(111, 0.25);
  struct case_t {
    std::vector<float> shrink_values;  // kind-159 rows of 0x24000035
    // Rows of 0.7 and 0.4 give 0.4. Without a row the scale is 0.5, and a row of 12.0 does not
    // raise it above that.
    float scale;
  } cases[] = {{{0.7f, 0.4f}, 0.4f}, {{}, 0.5f}, {{12.0f}, 0.5f}};
  for (const case_t& c : cases) {
    // This row holds the smallest value, 0.1, so it would show in the result if rows of other
    // kinds were counted.
    std::vector<std::string> rows{testsupport::passive_row(0x24000035, 3, 0, 0, 0.1f)};  // another kind
    for (float v : c.shrink_values) rows.push_back(testsupport::passive_row(0x24000035, 159, 0, 0, v));
    passive_rows(rows);
    // Values worked out from the previous case's rows may still be cached, so they are dropped
    // after the rows change.
    varune::data::drop_passive_caches();
    auto u = put(0x100, 1, 1);
    EXPECT_FLOAT_EQ(vs::footer_look(*u, true, false).scale, c.scale);
    EXPECT_FLOAT_EQ(vs::footer_look(*u, false, false).scale, 1.0f);
  }
  auto formed_party = put(vu::friend_valet | 0x04, 1, 1);
  auto formed_foe = put(0x100 | 0x400, 2, 1);
  EXPECT_FLOAT_EQ(vs::footer_look(*formed_party, false, false).alpha, 0.75f);
  EXPECT_FLOAT_EQ(vs::footer_look(*formed_foe, false, false).alpha, 0.25f);
  EXPECT_FLOAT_EQ(vs::footer_look(*formed_foe, false, true).alpha, 1.0f) << "dormant";
}

// ---- the order-list set ----

class StateOrdersTest : public ConditionChangeTest {};

TEST_F(StateOrdersTest, ALookReportGivesThreeOrdersForAnEnemyFourForThePlayer) {
  auto enemy = put(0x100, 1, 1);
  auto player = put(vu::friend_player, 2, 1);
  auto valet = put(vu::friend_valet, 3, 1);
  vs::order_list_t orders;
  // Without a second unit the orders are in subject form: `unit` holds the id and `units` is
  // empty. With the valet as second unit, below, they are in pair form: `unit` is 0 and `units`
  // lists the valet first, then the player.
  vs::push_condition_change_orders(orders, *enemy, {}, {0x24000035}, {}, nullptr);
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"change_hp_t", "modify_actor_t", "change_aura_t"}));
  const auto& modify = dynamic_cast<const va::modify_actor_t&>(*orders[1]);
  EXPECT_EQ(modify.unit, enemy->id) << "subject form";
  EXPECT_TRUE(modify.units.empty());
  EXPECT_EQ(modify.target, 0);
  EXPECT_TRUE(modify.quick) << "1 in subject form";
  EXPECT_EQ(dynamic_cast<const va::change_aura_t&>(*orders[2]).kind, 5);
  orders.clear();
  vs::push_condition_change_orders(orders, *player, {}, {0x24000035}, {}, valet.get());
  // The player gets a change_tp_t after the three orders an enemy gets, so the positions of the
  // first three are the same for both.
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"change_hp_t", "modify_actor_t", "change_aura_t", "change_tp_t"}));
  for (const auto& o : orders) {
    const auto& t = dynamic_cast<const va::toppable_t&>(*o);
    EXPECT_EQ(t.unit, 0) << "pair form";
    EXPECT_EQ(t.units, (std::vector<varune::gameid::UNIT_ID>{valet->id, player->id}));
  }
  EXPECT_FALSE(dynamic_cast<const va::modify_actor_t&>(*orders[1]).quick);
}

// Every aura order and part carries the unit's kind-119 factor pair, spread
// then size, in its value, as the presentation unpacks it.
TEST_F(StateOrdersTest, AuraOrdersCarryBothFactorsOfTheUnit) {
  // The two factors differ, so an exchange of spread and size would be noticed in the comparison.
  passive_rows({testsupport::passive_row(0x24000100, 119, 0, 0, 1.5f, 0.75f)});
  const vi::aura_scale_t expected{1.5f, 0.75f};
  struct case_t {
    const char* what;
    std::function<double(vu::unit_t&)> value;
  };
  const case_t cases[] = {
      {"a look's order (kind 5)",
       [](vu::unit_t& u) {
         vs::order_list_t orders;
         vs::push_condition_change_orders(orders, u, {}, {0x24000035}, {}, nullptr);
         // The aura comes third in a look, after life and actor, hence index 2 here and in the
         // part below; the two direct pushes leave it at index 0. A missing entry or another type
         // throws instead of reading something else.
         return dynamic_cast<const va::change_aura_t&>(*orders.at(2)).value;
       }},
      {"a look's part (kind 5)",
       [](vu::unit_t& u) {
         va::action_t action;
         vs::push_condition_change_parts(action, u, {}, {0x24000035}, {}, 0, -4);
         return dynamic_cast<const va::change_aura_so&>(*action.suborders.at(2)).aura_value;
       }},
      {"an aura change order (kind 2)",
       [](vu::unit_t& u) {
         vs::order_list_t orders;
         vs::push_change_aura(orders, u, true, true);
         return dynamic_cast<const va::change_aura_t&>(*orders.at(0)).value;
       }},
      {"an aura change part (kind 2)",
       [](vu::unit_t& u) {
         va::action_t action;
         vs::push_change_aura_part(action, u, true);
         return dynamic_cast<const va::change_aura_so&>(*action.suborders.at(0)).aura_value;
       }},
  };
  std::int32_t x = 1;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto player = put(vu::friend_player, x++, 1);  // a look change needs a unit in its first form
    give(*player, passive_of_kind(119));
    // Checks the setup before the result: if the passive did not reach the unit, the case stops
    // here and does not blame the packing.
    ASSERT_EQ(player->passive_factor_pair(), (std::pair<float, float>{1.5f, 0.75f}));
    EXPECT_EQ(vi::unpack_aura_scale(c.value(*player)), expected);
  }
}

TEST_F(StateOrdersTest, TheSecondUnitLogNeedsAllThreeFlags) {
  auto enemy = put(0x100, 1, 1);
  auto valet = put(vu::friend_valet, 3, 1);
  auto other_enemy = put(0x100, 4, 1);
  struct case_t {
    // Ending 0x24000004 is one of the texts that want a second unit, as EndTextTable shows. Both
    // cases list that unit first in the log, but wait_idle is set with the valet and not with
    // another enemy.
    const vu::unit_t* second;
    bool wait_idle;
  } cases[] = {{valet.get(), true}, {other_enemy.get(), false}};
  for (const case_t& c : cases) {
    vs::order_list_t orders;
    vs::push_condition_change_orders(orders, *enemy, {0x24000004}, {}, {}, c.second);
    ASSERT_EQ(kinds(orders), std::vector<std::string>{"log_t"});
    const auto& log = dynamic_cast<const va::log_t&>(*orders[0]);
    EXPECT_EQ(log.units, (std::vector<varune::gameid::UNIT_ID>{c.second->id, enemy->id}));
    EXPECT_EQ(log.wait_idle, c.wait_idle);
  }
}

TEST_F(StateOrdersTest, HugAndConditionSixGoThroughTheMarkerServices) {
  auto u = put(0x100, 1, 1);
  auto partner = put(0x100, 2, 1);
  vu::hug_link(partner, u);
  vs::order_list_t orders;
  vs::push_condition_change_orders(orders, *u, {}, {0x24000007}, {}, nullptr);
  // This must be checked before the partner becomes an enemy, because the dump gathers all port
  // calls of the test and a later search could no longer show that none was made.
  EXPECT_TRUE(orders.empty()) << "taken, non-NPC partner";
  EXPECT_EQ(ports.dump().find("npc_moved_orders"), std::string::npos);
  // With the enemy class the partner counts as an NPC, so its release goes through
  // npc_moved_orders in addition to the end_hug_t order.
  partner->unit_class = vu::unit_class_t::enemy;
  vs::push_condition_change_orders(orders, *u, {0x24000007}, {}, {}, nullptr);
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"end_hug_t", "log_t"}));
  EXPECT_EQ(dynamic_cast<const va::end_hug_t&>(*orders[0]).target, partner->id);
  EXPECT_NE(ports.dump().find("npc_moved_orders(#" + std::to_string(partner->id)), std::string::npos);
  auto player = put(vu::friend_player, 3, 1);
  orders.clear();
  vs::push_condition_change_orders(orders, *player, {}, {0x24000006}, {}, nullptr);
  EXPECT_NE(ports.dump().find("player_moved_orders(#" + std::to_string(player->id)), std::string::npos);
}

TEST_F(StateOrdersTest, DetectionChangeLogsTheStrongerLossThenUpdatesMarkers) {
  auto u = put(vu::friend_player, 1, 1);
  struct case_t {
    std::uint32_t before, after;
    std::vector<std::string> kinds;
    // 0x0A is 0x08 and 0x02 together. Losing both logs message 73 alone; losing just 0x02 logs 71.
    // With nothing lost there is no log, but the marker order still comes, and it comes last.
    std::string text;
  } cases[] = {{0x0A, 0x00, {"log_t", "upd_marker_t"}, "m73 "},
               {0x02, 0x00, {"log_t", "upd_marker_t"}, "m71 "},
               {0x0A, 0x0A, {"upd_marker_t"}, ""}};
  for (const case_t& c : cases) {
    vs::order_list_t orders;
    vs::push_detection_change_orders(orders, *u, c.before, c.after, 0x55, nullptr);
    EXPECT_EQ(kinds(orders), c.kinds);
    if (!c.text.empty()) {
      EXPECT_EQ(str(dynamic_cast<const va::log_t&>(*orders[0]).text).substr(0, 4), c.text);
    }
    EXPECT_EQ(dynamic_cast<const va::upd_marker_t&>(*orders.back()).detect, 0x55);
  }
}

TEST_F(StateOrdersTest, RemovedObjectsSkipNullEntries) {
  auto u = put(vu::friend_player, 1, 1);
  vs::order_list_t orders;
  vs::push_removed_object_orders(orders, *u, {}, nullptr);
  EXPECT_TRUE(orders.empty());
  vu::object_init_t init;
  init.system = system.get();
  init.id = varune::gameid::unit_id_of_serial(world.serial++);
  init.row = world.rows.find(0x100);
  // The object is built directly and not registered in the system: the function works from the
  // list it is given. The null in front of it must be passed over without an order.
  auto object = std::make_shared<vu::lower_t>(init);
  vs::push_removed_object_orders(orders, *u, {nullptr, object}, nullptr);
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"del_unit_actor_t", "log_t"}));
  EXPECT_EQ(dynamic_cast<const va::del_unit_actor_t&>(*orders[0]).target, object->id);
  EXPECT_EQ(str(dynamic_cast<const va::log_t&>(*orders[1]).text).substr(0, 5), "gone ");
}

// ---- the action-part set ----

TEST_F(StateOrdersTest, TimedLogParts) {
  // -1: no part; else the N of show_log_t<N>.
  struct case_t {
    // Timings 0 and 9 hand over to the fallback; then 5 means no part, and a value from -4 to 4
    // becomes N by adding 4. So (0, -1) gives 3, (9, 0) gives 4, and (2, 3) gives 6 with the
    // fallback unused. (0, 5) takes 5 from the fallback and gives nothing.
    std::int32_t timing, fallback, part;
  } cases[] = {{5, 0, -1}, {0, 0, 4}, {0, -1, 3}, {-4, 0, 0}, {-3, 0, 1}, {1, 0, 5},
               {4, 0, 8},  {9, 0, 4}, {2, 3, 6},  {0, 5, -1}};
  for (const case_t& c : cases) {
    va::action_t action;
    vs::push_timed_log_part(action, text_t("x"), c.timing, c.fallback);
    SCOPED_TRACE(std::to_string(c.timing) + " " + std::to_string(c.fallback));
    if (c.part < 0) {
      EXPECT_TRUE(action.suborders.empty());
      continue;
    }
    ASSERT_EQ(kinds(action.suborders), std::vector<std::string>{"show_log_t"});
    // Parts of all timings can be read through show_log_t<0>; the timing member holds the N that
    // tells them apart.
    EXPECT_EQ(dynamic_cast<const va::show_log_t<0>&>(*action.suborders[0]).timing, c.part);
  }
  va::action_t action;
  vs::push_timed_log_part(action, text_t("x"), -4, 0);
  // Still the serial fixed in SetUp, although eight parts were pushed before: pushing a log part
  // does not advance it.
  EXPECT_EQ(dynamic_cast<const va::show_log_t<0>&>(*action.suborders[0]).serial, 50u);
}

TEST_F(StateOrdersTest, PartsOfALookALevelAndAHug) {
  auto player = put(vu::friend_player, 1, 1);
  va::action_t action;
  vs::push_condition_change_parts(action, *player, {}, {0x24000035}, {}, 0, -4);
  EXPECT_EQ(kinds(action.suborders),
            (std::vector<std::string>{"show_hp_t", "modify_actor_s", "change_aura_so", "show_tp_t"}));
  EXPECT_TRUE(dynamic_cast<const va::modify_actor_s&>(*action.suborders[1]).immediate);

  // Loading a set with message 3 alone removes the text for the level line, so the end of
  // 0x2400002d must give its show_levelup_t part without a log.
  testsupport::load_battle_texts({{2, {{3, "up <unit>"}}}});  // no text 245
  auto enemy = put(0x100, 2, 1);
  va::action_t level;
  vs::push_condition_change_parts(level, *enemy, {0x2400002d}, {}, {}, 0, 0);
  EXPECT_EQ(kinds(level.suborders), std::vector<std::string>{"show_levelup_t"});

  auto partner = put(0x100, 3, 1);
  vu::hug_link(partner, enemy);
  va::subject_t target(*partner);
  // The partner is already a target of this action, so ending the hug has to update that subject
  // as well: its `to` area must start at x 3, the cell where the partner is put down.
  level.targets.push_back(target);
  vs::push_condition_change_parts(level, *enemy, {0x24000007}, {}, {}, 0, 0);
  EXPECT_EQ(level.marker_units, std::set<varune::gameid::UNIT_ID>{partner->id});
  // The action is used again and already holds the level part at index 0, so the end of the hug is
  // at index 1.
  EXPECT_EQ(kinds(level.suborders)[1], "end_hug_so");
  EXPECT_EQ(level.targets[0].to.x0, 3);
}

TEST_F(StateOrdersTest, Condition7IsEndedWithoutItsText) {
  conditions({"i32:0x24000007"});
  auto holder = put(0x100, 1, 1);
  auto held = put(0x100, 2, 1);
  // The condition is entered directly with its table row, so the holder has it without any
  // reaction having run or any part having been made.
  holder->condition_map.emplace(
      0, vu::condition_entry_t{0x24000007, 1, nullptr, varune::info::condition_table().find(0x24000007), 3.0});
  va::action_t action;
  // The held unit does not carry condition 7 itself, and the hug is not linked yet, so the call
  // must leave the action empty.
  vs::announce_condition_7(action, *held);
  EXPECT_TRUE(action.suborders.empty()) << "nothing to end";
  vu::hug_link(held, holder);
  vs::announce_condition_7(action, *holder);
  EXPECT_FALSE(holder->find_int_record(0x24000007));
  // An ordinary end of 0x24000007 would add the log with message 154. Here the condition's record
  // goes, the hug is undone and one part shows it, without a text.
  EXPECT_EQ(kinds(action.suborders), std::vector<std::string>{"end_hug_so"}) << "no end text (m154)";
  EXPECT_FALSE(vu::unit_in_hug(*held));
}

}  // namespace VARUNE_TEST_NS
