// The alert and the silence: starting, extending and ending the floor
// states, their log lines, the source gate and the condition displays.
#include <gtest/gtest.h>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/floor_state.h"
#include "battle/logic/actions/alert.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Each test runs an action on an empty target list and then reads what it left behind: the state
// on the floor, the parts added to the order and the voice ids of its user.
class AlertTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Texts 142 and 257 are for extending, 143 and 258 for starting. Text 900 belongs to neither
    // family and is used only when a row names it.
    testsupport::load_battle_texts({{2,
                                     {{142, "alert goes on"},
                                      {143, "alert"},
                                      {257, "silence goes on"},
                                      {258, "silence"},
                                      {900, "row text"}}}});
    user_unit = put(vu::friend_player, 2, 2);
    user = std::make_unique<vl::combatant_t>(user_unit);
  }
  // The loaded texts are not members of the fixture, so they must be reset here or they would
  // carry over into the next test.
  void TearDown() override {
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
  // turns at 32, cap addend at 36, text id at 40, factor addend at 52.
  static skillinf_t row(std::int32_t kind, std::int32_t turns, std::int32_t text = -2147483647 - 1,
                        std::int32_t cap = 2, float factor = 0.5f) {
    // The default text id is the lowest 32-bit value, meaning the row names no text and the
    // family's own one applies. It is written as a subtraction because 2147483648 does not fit an
    // int.
    skillinf_t r = skill(0x10000200, kind);
    varune::fld_detail::store_i32(r.bytes + 32, turns);
    varune::fld_detail::store_i32(r.bytes + 36, cap);
    varune::fld_detail::store_i32(r.bytes + 40, text);
    varune::fld_detail::store_f32(r.bytes + 52, factor);
    return r;
  }
  template <class A>
  bool run(const skillinf_t& r, vl::skill_use_t* use = nullptr, vl::combatant_t* by = nullptr) {
    // The action is gone when this returns, but its parts stay in the shared order. A test that
    // runs twice must clear the suborders in between to see only the second run.
    A a(&order, by ? by : user.get(), &pool, use, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
  std::vector<std::string> logs() const { return testsupport::log_texts_of(order); }
  // The parts as short names, in order.
  std::vector<std::string> heads() const {
    // Turns each part into a name so that kind and order can be compared in one step. An unknown
    // part becomes "other" and is not skipped, so an unexpected one fails the comparison. A
    // condition display flagged at_end gets a suffix and would not match the plain name either.
    std::vector<std::string> out;
    for (const auto& so : order.suborders) {
      const auto* p = so.get();
      if (auto* a = dynamic_cast<const vb::act::show_alert_so*>(p))
        out.push_back(a->on ? "alert on" : "alert off");
      else if (auto* s = dynamic_cast<const vb::act::show_anacoustic_so*>(p))
        out.push_back(s->on ? "silence on" : "silence off");
      else if (dynamic_cast<const vb::act::show_log_t<4>*>(p))
        out.push_back("log");
      else if (auto* c = dynamic_cast<const vb::act::actor_condition_so*>(p))
        out.push_back("conditions " + std::to_string(c->unit) + (c->at_end ? " end" : ""));
      else
        out.push_back("other");
    }
    return out;
  }
  // Builds a running state. The tests fill it with numbers that differ from the row's, so kept and
  // replaced values can be told apart.
  static std::unique_ptr<vb::alert_state_t> state(std::int32_t turns, float rate, std::int32_t extra) {
    auto s = std::make_unique<vb::alert_state_t>();
    s->turns = turns;
    s->rate = rate;
    s->extra = extra;
    return s;
  }

  std::shared_ptr<testsupport::unit_double_t> user_unit;
  std::unique_ptr<vl::combatant_t> user;
  vb::act::action_t order;
  vl::item_pool_t pool;
  varune::info::unitinf_t source_row{};
};

TEST_F(AlertTest, ARunningStateKeepsTheLongerTimeAndTakesTheNewAddends) {
  struct case_t {
    std::int32_t turns, text;
    std::int32_t want_turns;
    std::string want_log;
  };
  // The longer time wins: 5 turns against 3 stay 5, and 5 against 7 become 7. The third case names
  // text 900 in the row, which replaces the usual text for extending.
  for (const case_t& c : {case_t{3, -2147483647 - 1, 5, "alert goes on"}, case_t{7, -2147483647 - 1, 7, "alert goes on"},
                          case_t{3, 900, 5, "row text"}}) {
    SCOPED_TRACE(c.turns);
    order.suborders.clear();
    // The run changes the state, so each case begins again with 5 turns and addends of 9.
    system->floor_state.alert = state(5, 9.0f, 9);
    EXPECT_TRUE(run<vl::alert_t>(row(31, c.turns, c.text, 4, 0.25f)));
    ASSERT_NE(system->floor_state.alert, nullptr);
    EXPECT_EQ(system->floor_state.alert->turns, c.want_turns);
    EXPECT_EQ(system->floor_state.alert->rate, 0.25f) << "replaced, not added";
    EXPECT_EQ(system->floor_state.alert->extra, 4);
    EXPECT_EQ(logs(), (std::vector<std::string>{c.want_log}));
    EXPECT_EQ(heads(), (std::vector<std::string>{"alert on", "log"}));
  }
}

TEST_F(AlertTest, ANewStateTakesTheRowAndLogsTheStartText) {
  // With no state running, the turns, rate and extra come straight from the row, and the start
  // text 143 is logged instead of 142.
  EXPECT_TRUE(run<vl::alert_t>(row(31, 4, -2147483647 - 1, 3, 1.5f)));
  ASSERT_NE(system->floor_state.alert, nullptr);
  EXPECT_EQ(system->floor_state.alert->turns, 4);
  EXPECT_EQ(system->floor_state.alert->rate, 1.5f);
  EXPECT_EQ(system->floor_state.alert->extra, 3);
  EXPECT_EQ(system->floor_state.anacoustic, nullptr);
  EXPECT_EQ(logs(), (std::vector<std::string>{"alert"}));
  EXPECT_TRUE(order.user.voice_ids.empty()) << "not from an item";

  order.suborders.clear();
  // The alert is left running on purpose, so the check on its 4 turns below shows that starting a
  // silence does not touch it.
  EXPECT_TRUE(run<vl::anacoustic_t>(row(81, 6)));
  ASSERT_NE(system->floor_state.anacoustic, nullptr);
  EXPECT_EQ(system->floor_state.anacoustic->turns, 6);
  EXPECT_EQ(logs(), (std::vector<std::string>{"silence"}));
  EXPECT_EQ(system->floor_state.alert->turns, 4) << "the families keep their own states";
}

TEST_F(AlertTest, AnEmptyTextLogsNothing) {
  varune::bt_text_reset();
  // The table now lacks text 143, so the lookup yields nothing to print. The alert still starts
  // and is shown; just the log part is left out.
  testsupport::load_battle_texts({{2, {{1, "x"}}}});
  EXPECT_TRUE(run<vl::alert_t>(row(31, 2)));
  EXPECT_EQ(heads(), (std::vector<std::string>{"alert on"}));
}

TEST_F(AlertTest, UsesFromASourceFollowTheDirectUseFlagAndOnlyThePlayerGetsCode13) {
  const skillinf_t r = row(31, 2);
  vl::skill_use_t use(&r, 0, 0, nullptr, 0);
  // A set free_use marks the use as coming from a source, and outcome_in_free_use then decides
  // whether the action may run. With 0 the alert is refused before it adds a part or a state.
  use.free_use = &source_row;
  use.outcome_in_free_use = 0;
  EXPECT_FALSE(run<vl::alert_t>(r, &use));
  EXPECT_TRUE(order.suborders.empty());
  // The order is still empty from the refused alert, so the display part that follows comes from
  // the silence alone.
  EXPECT_FALSE(run<vl::anacoustic_t>(row(81, 2), &use));
  EXPECT_EQ(heads(), (std::vector<std::string>{"conditions " + std::to_string(user_unit->id)}))
      << "the silence still refreshes the displays";
  EXPECT_EQ(system->floor_state.alert, nullptr);
  EXPECT_EQ(system->floor_state.anacoustic, nullptr);
  EXPECT_TRUE(order.user.voice_ids.empty());

  use.outcome_in_free_use = 1;
  order.suborders.clear();
  EXPECT_TRUE(run<vl::alert_t>(r, &use));
  EXPECT_EQ(order.user.voice_ids, (std::vector<std::int32_t>{13}));

  // Neither a valet nor an NPC gets code 13, though the action itself succeeds for both. The alert
  // from the run above is still active, so these uses extend it.
  for (const std::uint32_t type : {vu::friend_valet, 0x100u}) {
    SCOPED_TRACE(type);
    // A separate order keeps these users' voice ids apart from the 13 already stored in the
    // fixture's order.
    vb::act::action_t other;
    vl::combatant_t by(put(type, 5, 5));
    vl::alert_t a(&other, &by, &pool, &use, &r, nullptr);
    vl::combatant_list_t none;
    EXPECT_TRUE(a.global_before_compute(none));
    EXPECT_TRUE(other.user.voice_ids.empty());
  }
}

TEST_F(AlertTest, EndsRemoveARunningStateAndShowItOff) {
  // Ending an alert that does not run answers false and leaves the order empty, so callers can
  // tell that nothing happened.
  EXPECT_FALSE(run<vl::dealert_t>(row(52, 0)));
  EXPECT_TRUE(order.suborders.empty()) << "no state: nothing shown";

  system->floor_state.alert = state(3, 1.0f, 1);
  EXPECT_TRUE(run<vl::dealert_t>(row(52, 0)));
  EXPECT_EQ(system->floor_state.alert, nullptr);
  EXPECT_EQ(heads(), (std::vector<std::string>{"alert off"})) << "nothing logged";
}

TEST_F(AlertTest, TheSilenceRefreshesEveryUnitsConditionDisplayInIdOrder) {
  auto valet = put(vu::friend_valet, 3, 3);
  auto enemy = put(0x100, 6, 6);
  std::vector<std::string> displays;
  // The expected parts are taken from the unit map itself, which is walked in id order, so the
  // test does not depend on the ids that were assigned.
  for (const auto& [id, object] : system->units) displays.push_back("conditions " + std::to_string(id));
  ASSERT_EQ(displays.size(), 3u);

  // An end with no silence: false, no show part, the displays all the same.
  EXPECT_FALSE(run<vl::deanacoustic_t>(row(82, 0)));
  // This differs from the end of an alert: with no silence to remove the result is also false, but
  // the displays of all three units are refreshed.
  EXPECT_EQ(heads(), displays);

  order.suborders.clear();
  EXPECT_TRUE(run<vl::anacoustic_t>(row(81, 4)));
  // The show part and the log come first and the displays follow. The end of a silence below has
  // the same shape without the log.
  std::vector<std::string> want = {"silence on", "log"};
  want.insert(want.end(), displays.begin(), displays.end());
  EXPECT_EQ(heads(), want);

  order.suborders.clear();
  EXPECT_TRUE(run<vl::deanacoustic_t>(row(82, 0)));
  want = {"silence off"};
  want.insert(want.end(), displays.begin(), displays.end());
  EXPECT_EQ(heads(), want);
  EXPECT_EQ(system->floor_state.anacoustic, nullptr);
}

TEST_F(AlertTest, TheTraitsOfTheTwoFamilies) {
  const vl::alert_like_traits_t& a = vl::alert_traits();
  const vl::alert_like_traits_t& s = vl::anacoustic_traits();
  EXPECT_EQ(&a, &vl::alert_traits()) << "one instance";
  // The kinds match the rows used above: 31 and 52 start and end the alert, 81 and 82 the silence.
  // Swapping the start and extend ids would log the wrong text.
  EXPECT_EQ((std::vector<std::int32_t>{a.start_kind(), a.cancel_kind(), a.start_text_id(), a.extend_text_id(),
                                       a.expire_text_id()}),
            (std::vector<std::int32_t>{31, 52, 143, 142, 144}));
  EXPECT_EQ((std::vector<std::int32_t>{s.start_kind(), s.cancel_kind(), s.start_text_id(), s.extend_text_id(),
                                       s.expire_text_id()}),
            (std::vector<std::int32_t>{81, 82, 258, 257, 259}));
  // Comparing addresses shows that the slot is the floor state's own pointer and not a copy, so
  // code working through the traits can create or clear the state in place.
  EXPECT_EQ(&a.state_slot(*system), &system->floor_state.alert);
  EXPECT_EQ(&s.state_slot(*system), &system->floor_state.anacoustic);
}

}  // namespace VARUNE_TEST_NS
