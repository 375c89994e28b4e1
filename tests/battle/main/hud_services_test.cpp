// The battle's three HUD screens over the recording presentation: the log's
// click wait, the battle menu and the thrown item's arc.
#include "battle/main/hud_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;

// GoogleTest builds a new fixture for each test, so no recorded call, screen or arc carries over.
// The tests pass &rec to a service, then read back what it recorded.
class HudServices : public ::testing::Test {
 protected:
  // Keeps call order and joins label and arguments, so a label "make_log_click_wait" with args
  // "scroll=2" comes back as "make_log_click_wait(scroll=2)".
  std::vector<std::string> calls(const std::string& label) const {
    std::vector<std::string> out;
    for (const auto& c : rec.calls)
      if (c.label == label) out.push_back(c.label + "(" + c.args + ")");
    return out;
  }
  testsupport::rec_presentation_t rec;
};

TEST_F(HudServices, LogClickWaitIsEmptyWithoutLinesAndRunsItsCompletionOnceWhenClicked) {
  int done = 0;
  EXPECT_EQ(vb::make_log_click_wait(&rec, 2, [&done] { ++done; }), nullptr);
  EXPECT_TRUE(rec.screens.empty());
  EXPECT_EQ(done, 0) << "no wait, no completion";

  rec.log_lines.push_back({1, "a line", false});
  const std::shared_ptr<void> wait = vb::make_log_click_wait(&rec, -3, [&done] { ++done; });
  ASSERT_NE(wait, nullptr);
  ASSERT_EQ(rec.screens.size(), 1u);
  EXPECT_EQ(rec.screens[0].kind, "log_click_wait");
  EXPECT_EQ(rec.screens[0].scroll, -3);
  // The first call is recorded although it returned null, so an empty log shows in the missing
  // screen and not in a missing call.
  EXPECT_EQ(calls("make_log_click_wait"),
            (std::vector<std::string>{"make_log_click_wait(scroll=2)", "make_log_click_wait(scroll=-3)"}));
  EXPECT_EQ(done, 0);
  rec.close_screen(0);
  EXPECT_EQ(done, 1);
  rec.close_screen(0);
  EXPECT_EQ(done, 1) << "a second click does nothing";
}

TEST_F(HudServices, ACompletionTheViewCallsTwiceStillRunsOnce) {
  // A presentation that calls the completion on every close: the service
  // hands it a completion that runs its body once.
  rec.log_lines.push_back({1, "a line", false});
  int done = 0;
  ASSERT_NE(vb::make_log_click_wait(&rec, 0, [&done] { ++done; }), nullptr);
  // The returned handle was already dropped at the end of the assertion above, so the run-once
  // rule has to hold in the completion itself, without help from a live handle.
  std::function<void()> twice = rec.screens[0].done;
  ASSERT_TRUE(twice);
  twice();
  twice();
  EXPECT_EQ(done, 1);
}

TEST_F(HudServices, BattleMenuRunsItsCompletionOnceOnCloseAndNoneIsFine) {
  int done = 0;
  const std::shared_ptr<void> menu = vb::make_battle_menu(&rec, [&done] { ++done; });
  ASSERT_NE(menu, nullptr);
  const std::shared_ptr<void> plain = vb::make_battle_menu(&rec, nullptr);
  ASSERT_NE(plain, nullptr) << "the menu of the F2 key has no completion";
  ASSERT_EQ(rec.screens.size(), 2u);
  EXPECT_EQ(rec.screens[0].kind, "battle_menu");
  // Both menus count as closed, but only the first carries a completion, so done goes from 0 to 1
  // and the null one is passed over.
  EXPECT_EQ(rec.close_screens(), 2u);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rec.close_screens(), 0u);
  EXPECT_EQ(done, 1);
  // Set only now, because the menus above must open first. done keeps the 1 from the earlier
  // close.
  rec.refuse_screens = true;
  EXPECT_EQ(vb::make_battle_menu(&rec, [&done] { ++done; }), nullptr);
  EXPECT_EQ(done, 1) << "a refused menu runs nothing";
}

TEST_F(HudServices, FlightMarkerRecordsOneArcThatLivesWithItsHandle) {
  std::shared_ptr<void> arc = vb::flight_marker(&rec, {1.5f, -2.0f}, {16.5f, 8.25f}, 3.75f, 3.75f, 1.78);
  ASSERT_NE(arc, nullptr);
  ASSERT_EQ(rec.arcs.size(), 1u);
  const auto& a = rec.arcs[0];
  EXPECT_FLOAT_EQ(a.start.x, 1.5f);
  EXPECT_FLOAT_EQ(a.start.y, -2.0f);
  EXPECT_FLOAT_EQ(a.end.x, 16.5f);
  EXPECT_FLOAT_EQ(a.end.y, 8.25f);
  EXPECT_FLOAT_EQ(a.height, 3.75f);
  EXPECT_FLOAT_EQ(a.constant, 3.75f);
  // Compared as a double: 1.78 has no exact binary form, so a detour through float would shift it
  // enough to fail here.
  EXPECT_DOUBLE_EQ(a.time, 1.78);
  EXPECT_EQ(calls("flight_marker").size(), 1u);
  // The record only observes the handle, which leaves arc as the sole owner. Resetting it ends the
  // arc, while the entry in rec.arcs stays readable.
  EXPECT_FALSE(a.handle.expired());
  arc.reset();
  EXPECT_TRUE(rec.arcs[0].handle.expired());
}

TEST_F(HudServices, NoPresentationMakesNothing) {
  int done = 0;
  // With a null presentation each service returns null, and neither completion runs.
  EXPECT_EQ(vb::make_log_click_wait(nullptr, 1, [&done] { ++done; }), nullptr);
  EXPECT_EQ(vb::make_battle_menu(nullptr, [&done] { ++done; }), nullptr);
  EXPECT_EQ(vb::flight_marker(nullptr, {}, {}, 1.0f, 3.75f, 0.01), nullptr);
  EXPECT_EQ(done, 0);
}

}  // namespace VARUNE_TEST_NS
