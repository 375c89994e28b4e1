// The battle log (live log, history, review list), the click wait and the
// manual, and the message boxes on a battle stage (and on a plain core),
// with injected input records and the HUD's sound trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/click_wait.h"
#include "interface/hud/msgbox.h"
#include "sys/input.h"
#include "tests/interface/support/hud_fixture.h"
#include "tests/support/fake_input.h"
#include "tests/support/log_capture.h"
#include "vlib/packed_writer.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "widget/font_text.h"
#include "widget/list_menu.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/widgets.h"
#include "widget/shapes.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::HudTest;
using varune::basic_string_t;

constexpr double kFrame = 1.0 / 60.0;

// Fills group 0 of the game texts: entries 1 and 2 are the default answers of the query box, and
// 18 is the title row of the review list, with %d for the number of entries.
void load_box_texts(const char* title = "Log (%d)") {
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    // The braces end the nested writer before finish() is called on the object that contains it.
    auto g = w.member_object("0");
    g.member("1", "Yes");
    g.member("2", "No");
    g.member("18", title);
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

// Records the input records it is handed.
class probe_t : public varune::inputter::node_t {
 public:
  // Keeps the flag as it stands when the dispatch reaches this node, so a false entry means that a
  // node served earlier has taken the input.
  void input(varune::inputter::state_t& state) override { seen.push_back(state.input_enabled); }
  std::vector<bool> seen;
};

// Shared fixture for the logs and boxes. The sound trace points at this object's own vector, so
// TearDown must detach it before the fixture is destroyed; the base class is torn down last
// because it owns the stage.
class HudLogs : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    MakeScreen(sys::gfx::Backend::Null, 1280, 720);
    load_box_texts();
    vi::hud_sound_trace() = &sounds;
    stage->scene->state->window_active = true;
  }
  void TearDown() override {
    vi::hud_sound_trace() = nullptr;
    varune::bt_text_reset();
    HudTest::TearDown();
  }
  varune::core::core_t& core() { return *stage->scene; }
  // One frame: input (enabled), then advance.
  void Frame(double dt = kFrame, bool top_running = true, varune::core::core_t* on = nullptr) {
    varune::core::core_t& c = on ? *on : core();
    varune::inputter::state_t record;
    record.frame_time = dt;
    record.running = true;
    record.top_running = top_running;
    record.input_enabled = true;
    // The step pointer aims at a local record, so it is cleared straight after the dispatch and
    // cannot outlive it.
    c.state->current_step = &record;
    c.input_list.dispatch(record);
    c.state->current_step = nullptr;
    if (on) {
      // A plain core has no stage to step it. Its advance list is walked here with the record the
      // input nodes have just seen, and whatever it kept until drawn is released by hand.
      on->advance_list.for_each([&](varune::advancer::node_t& n) { n.advance(record); });
      on->release_kept_until_drawn();
    } else {
      stage->step(dt, {true, top_running});
    }
    last_enabled = record.input_enabled;
  }
  // Null before the first line and again once the log has left. A caller that stores the result
  // keeps the log alive, so tests of its end hold a weak_ptr instead.
  std::shared_ptr<vi::dynamic_log_t> live() { return cockpit().live_log.lock(); }
  void log(std::uint64_t stamp, const std::string& text, std::weak_ptr<void> keeper = {}) {
    cockpit().show_log(stamp, basic_string_t<char>(text), keeper);
  }
  // Slots in the order of the lines, oldest first: 5 is the lowest slot, where a new line enters,
  // and smaller numbers stand higher.
  std::vector<double> rows() {
    std::vector<double> out;
    for (const auto& line : live()->lines) out.push_back(line->row);
    return out;
  }
  void Run(double seconds) {
    // Rounds to whole frames so that a quotient just under an integer does not lose one: 1.75 s is
    // 105 frames.
    const int n = static_cast<int>(std::lround(seconds / kFrame));
    for (int i = 0; i < n; ++i) Frame();
  }

  std::vector<std::string> sounds;
  bool last_enabled = true;
};

// --- live log ---

TEST_F(HudLogs, ALineFadesInStandsClimbsFadesAndTheLogLeaves) {
  log(1, "Hit!");
  ASSERT_NE(live(), nullptr);
  EXPECT_EQ(live()->alpha, 0.0) << "transparent in its first frame";
  EXPECT_EQ(static_cast<varune::draw::node_t&>(*live()).priority, vi::kLiveLogDrawOrder);
  // Eleven frames are 0.183 s, short of the 0.2 s fade; the twelfth completes it.
  for (int i = 0; i < 11; ++i) Frame();
  EXPECT_LT(live()->alpha, 1.0);
  Frame();
  EXPECT_NEAR(live()->alpha, 1.0, 1e-9) << "opaque 0.2 s later";
  // 12 + 105 frames make 1.95 s, just inside the 2 s for which a line stands still.
  Run(1.75);
  EXPECT_EQ(rows(), std::vector<double>{5.0}) << "stands 2 s";
  Run(1.05);  // 3 s
  EXPECT_NEAR(rows()[0], 4.0, 0.05) << "one slot per second";
  // Slots are 24 units apart and slot 5 is at y 0, so a line in slot 4 is at -24.
  EXPECT_EQ(live()->lines[0]->text->position().y, static_cast<float>((rows()[0] - 5.0) * 24.0));
  // Four seconds of climbing after the 2 s stand take the line from slot 5 to slot 1. The last
  // second is the fade, hence the checks at 6.9 s and 7.1 s.
  Run(3.0);  // 6 s: at slot 1, about to fade
  EXPECT_NEAR(rows()[0], 1.0, 0.05);
  std::weak_ptr<vi::dynamic_log_t> weak = live();
  Run(0.9);
  ASSERT_FALSE(weak.expired());
  Run(0.2);  // about 7 s after the push
  EXPECT_TRUE(weak.expired()) << "gone, the log left its lists";
  EXPECT_TRUE(cockpit().live_log.expired());
}

TEST_F(HudLogs, ASixthLineRemovesTheOldestAtOnceAndUnspentLinesGetAFreshTime) {
  // No frame runs between the pushes, so the slots come from the pushes alone: each new line moves
  // the earlier ones up by one.
  for (int i = 1; i <= 5; ++i) log(i, "line " + std::to_string(i));
  EXPECT_EQ(rows(), (std::vector<double>{1, 2, 3, 4, 5}));
  log(6, "line 6");
  ASSERT_EQ(live()->lines.size(), 5u);
  EXPECT_EQ(live()->lines[0]->text->text, "line 2");
  Run(1.0);
  // One of the 2 s has passed by now, so a time of exactly 2.0 can only come from this push.
  log(7, "fresh");
  EXPECT_EQ(live()->lines[0]->time, 2.0) << "unspent: a fresh 2 s";
  Run(2.5);
  const double spent = live()->lines[0]->time;
  EXPECT_LT(spent, 0.0);
  log(8, "newer");
  // Index 0 may be another line after this push. The comparison still holds, because the earlier
  // lines got their 2 s from the same push and have counted down together since.
  EXPECT_EQ(live()->lines[0]->time, spent) << "spent lines stay spent";
}

TEST_F(HudLogs, AKeeperHoldsAnEmptyLineThatNeverEntersTheHistory) {
  // Only the lifetime of this object matters, not its value: the log receives it as a weak_ptr and
  // treats the line as held until it expires.
  auto keeper = std::make_shared<int>(0);
  log(1, "   \x81\x40 ");  // no keeper: nothing
  EXPECT_EQ(live(), nullptr);
  log(2, " \x81\x40", keeper);
  ASSERT_NE(live(), nullptr);
  log(3, "below");
  log(4, "further");
  // Five seconds would carry a free line from slot 5 up to slot 2. The held one stays in slot 3,
  // where two later pushes put it, and the lines below do not pass it.
  Run(5.0);
  EXPECT_EQ(rows(), (std::vector<double>{3, 4, 5})) << "the held line keeps its slot, newer ones gather below";
  EXPECT_EQ(cockpit().log_history().size(), 2u) << "the empty line is not in the history";
  keeper.reset();
  Run(3.0);
  EXPECT_LT(rows()[0], 3.0) << "released, it climbs";
}

// Each line shown goes to the program's log as it comes, the empty one
// that a keeper holds does not.
TEST_F(HudLogs, AShownLineReachesTheProgramsLog) {
  testsupport::LogCapture captured;
  auto keeper = std::make_shared<int>(0);
  log(2, " \x81\x40", keeper);
  EXPECT_FALSE(captured.contains("battle log:")) << captured.utf8();
  log(7, " Hero takes 5 damage. ");
  // The stamp comes before the text, the outer blanks are trimmed and the line ends in CR LF.
  EXPECT_TRUE(captured.contains("battle log: 7: Hero takes 5 damage.\r\n")) << captured.utf8();
}

TEST_F(HudLogs, TheBackdropTopFollowsTheHighestLine) {
  log(1, "a");
  Frame();
  EXPECT_EQ(live()->backdrop->rect().top, -144.0f);
  log(2, "b");
  log(3, "c");
  int checked = 0;
  for (int i = 0; i < 600 && live(); ++i) {
    Frame();
    // The frame may have removed the log, so it is looked up again before its lines are read.
    if (!live()) break;
    // The highest text position, a fading line lowered by its offset.
    float top = 0.0f;
    for (const auto& line : live()->lines) {
      const double a = line->text->alpha();
      // A spent line above slot 1 is drawn lower as it fades: at alpha 0.25 the offset is 0.75 *
      // 24 = 18. Leaving it out would put the expected top too high.
      const float offset = line->row < 1.0 && line->time <= 0.0 ? static_cast<float>((1.0 - a) * 24.0) : 0.0f;
      top = std::min(top, offset + line->text->position().y);
    }
    // The top edge keeps 48 above the highest text but never comes below -144. A line in slot 1 is
    // at (1 - 5) * 24 = -96, which gives exactly -144, so the backdrop can grow only for a line
    // above that slot.
    EXPECT_EQ(live()->backdrop->rect().top, std::min(-144.0f, top - 48.0f)) << "frame " << i;
    EXPECT_EQ(live()->backdrop->rect().bottom, 0.0f);
    ++checked;
  }
  // Without this count the test would pass even if the log vanished after a frame or two; 7 s are
  // about 420 frames.
  EXPECT_GT(checked, 300) << "the lines lived for about 7 s";
}

// --- history ---

TEST_F(HudLogs, HistorySortsByStampKeepingArrivalOrderAndDumps) {
  EXPECT_TRUE(cockpit().open_log_history(1, [] {}).expired()) << "no history: nothing opens";
  log(5, "first five");
  log(5, "second five");
  log(2, "two");
  // The largest 64-bit stamp must sort last and print unsigned. Taken as a signed number it would
  // be -1 and come before all the others.
  log(std::numeric_limits<std::uint64_t>::max(), "last");
  log(5, "first five");  // pooled once
  const auto& h = cockpit().log_history();
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0].text.str(), "two");
  EXPECT_EQ(h[1].text.str(), "first five");
  EXPECT_EQ(h[2].text.str(), "second five");
  EXPECT_EQ(h[3].text.str(), "first five");
  // Comparing addresses rather than characters shows that equal texts share their storage,
  // although they remain separate entries in the history.
  EXPECT_EQ(h[1].text.data(), h[3].text.data()) << "one pooled copy";
  std::ostringstream out;
  stage->core().dump_log(out);
  EXPECT_EQ(out.str(),
            "2: two\r\n5: first five\r\n5: second five\r\n5: first five\r\n18446744073709551615: last\r\n");
}

// The title comes from the game texts, so it is used as a format only if it has exactly one
// integer conversion; %% may stand beside it. Anything else is shown as written, since %s or a
// second %d would read an argument that is not passed.
TEST_F(HudLogs, TitlesFormatOnlyOneIntegerConversion) {
  struct case_t {
    const char* title;
    const char* shown;
  } cases[] = {{"Log (%d)", "Log (3)"},      {"%d%% of it", "3% of it"}, {"%s", "%s"},
               {"%d and %d", "%d and %d"},   {"plain", "plain"},         {"%5d|", "    3|"},
               {"%", "%"}};
  for (const case_t& c : cases) EXPECT_EQ(vi::format_log_title(c.title, 3), c.shown) << c.title;
}

TEST_F(HudLogs, TheReviewListMovesOneRowAndClosesOnCancel) {
  for (int i = 0; i < 30; ++i) log(i, "entry " + std::to_string(i));
  int closed = 0;
  auto list = cockpit().open_log_history(1, [&] { ++closed; }).lock();
  ASSERT_NE(list, nullptr);
  varune::widget::menu::menu_t& menu = *list->menu;
  // Thirty entries and the title row. The title counts the entries only, so it says 30.
  EXPECT_EQ(menu.item_count(), 31);
  EXPECT_EQ(menu.grid->columns[0].cells[0].text, menu.prefix + "Log (30)");
  Frame();
  const int start = menu.grid->GetCursor().row;
  menu.input_queue.push_back({menu2::Input_Down, true, false});
  Frame();
  EXPECT_EQ(menu.grid->GetCursor().row, start + 1) << "exactly one row";
  menu.input_queue.push_back({menu2::Input_Up, true, false});
  Frame();
  EXPECT_EQ(menu.grid->GetCursor().row, start);
  std::weak_ptr<vi::stable_log_t> weak = list;
  // The test's own reference has to go, or the weak_ptr could not expire. The menu reference stays
  // usable until the next frame because the core still holds the list.
  list.reset();
  menu.input_queue.push_back({menu2::Input_Cancel, false, false});
  Frame();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se002"});
}

// --- click wait and manual ---

class ClickWait : public HudLogs {
 protected:
  // Callers keep the result in a weak_ptr, so the core alone keeps the wait alive and an expired
  // pointer means that it has ended. A null `still` means that nothing can refuse the wait.
  std::shared_ptr<vi::click_wait_t> Wait(std::function<bool(const varune::inputter::state_t&)> still = nullptr,
                                         double seconds = 1.0) {
    return varune::pre_shared::make_pre_shared<vi::click_wait_t>(core(), [this] { ++ended; }, std::move(still),
                                                                 seconds);
  }
  // The step makes the change visible to the next Frame as a fresh press. The key stays down
  // afterwards, so a test that needs the same key again must release it first.
  void Press(int key) {
    input.key(key, true);
    input.step();
  }
  testsupport::fake_input_t input;
  int ended = 0;
};

TEST_F(ClickWait, OneReturnEndsItOnceAndTakesThePress) {
  auto probe = std::make_shared<probe_t>();
  // The probe would see the press untouched if nodes were served in the order they were added.
  // That it sees it taken shows that the wait comes first by its key.
  core().input_list.add(probe);  // key 0, added first
  std::weak_ptr<vi::click_wait_t> wait = Wait();
  Press(sys::DIK_RETURN);
  Frame();
  EXPECT_TRUE(wait.expired());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  ASSERT_EQ(probe->seen.size(), 1u);
  EXPECT_FALSE(probe->seen[0]) << "the press was taken before the key-0 node";
  EXPECT_EQ(core().state->input_block, varune::core::kInputBlockSeconds);
  Frame();
  EXPECT_EQ(ended, 1);
}

// Pad presses are ignored while a widget owns the pointer, but mouse button 1 still closes the
// wait, with the cancel sound. Every frame passes top_running false, so a timeout cannot be what
// ends it.
TEST_F(ClickWait, PadButtonsWaitWhileAWidgetOwnsThePointer) {
  std::weak_ptr<vi::click_wait_t> wait = Wait();
  input.own_pointer(true, false);
  for (int b = 0; b < 4; ++b) {
    input.pad_button(b, true);
    input.step();
    Frame(kFrame, false);
    input.pad_button(b, false);
    input.step();
  }
  EXPECT_FALSE(wait.expired());
  input.mouse_button(1, true);
  input.step();
  Frame(kFrame, false);
  EXPECT_TRUE(wait.expired());
  EXPECT_EQ(sounds, std::vector<std::string>{"se002"});
  input.release_pointer();
  std::weak_ptr<vi::click_wait_t> second = Wait();
  input.pad_button(3, true);
  input.step();
  Frame(kFrame, false);
  EXPECT_TRUE(second.expired()) << "pad button 3 decides once the pointer is free";
}

TEST_F(ClickWait, TimesOutOnlyOnTopRunningStepsAndARefusalIsSilent) {
  std::weak_ptr<vi::click_wait_t> wait = Wait(nullptr, 0.1);
  // Sixty frames are a full second, ten times the limit. The one top-running frame that follows
  // lasts only 1/60 s and still ends the wait, so the time was counted all along and only the
  // decision was held back.
  for (int i = 0; i < 60; ++i) Frame(kFrame, false);
  EXPECT_FALSE(wait.expired()) << "never the second flag: no timeout";
  Frame(kFrame, true);
  EXPECT_TRUE(wait.expired());
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(sounds.empty());
  bool go_on = true;
  // The callback is asked again on later frames. Once it returns false the wait leaves without
  // running on_end, unlike a click or a timeout.
  std::weak_ptr<vi::click_wait_t> refused = Wait([&](const varune::inputter::state_t&) { return go_on; });
  Frame();
  EXPECT_FALSE(refused.expired());
  go_on = false;
  Frame();
  EXPECT_TRUE(refused.expired());
  EXPECT_EQ(ended, 1) << "no on_end";
  EXPECT_TRUE(sounds.empty()) << "no sound";
}

TEST_F(ClickWait, TheManualClosesOnF2AndSpace) {
  int closed = 0;
  std::weak_ptr<vi::manual_t> manual = cockpit().open_manual([&] { ++closed; });
  ASSERT_FALSE(manual.expired());
  EXPECT_EQ(manual.lock()->drawer->priority, vi::kManualDrawOrder);
  EXPECT_EQ(manual.lock()->drawer->table_width, 1136.0f);
  Press(sys::DIK_F2);
  Frame();
  EXPECT_TRUE(manual.expired());
  input.key(sys::DIK_F2, false);
  input.step();
  manual = cockpit().open_manual([&] { ++closed; });
  Press(sys::DIK_SPACE);
  Frame();
  EXPECT_TRUE(manual.expired());
  EXPECT_EQ(closed, 2);
  // Both keys run the completion, but F2 sounds like a decision and Space like a cancel.
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001", "se002"}));
}

// --- message boxes ---

std::uint32_t flags_of(const varune::widget::menu::menu_t& menu, int row) {
  // at() throws for a missing row, so a box with too few rows fails the test instead of being read
  // past its end.
  return menu.grid->columns[0].cells.at(static_cast<std::size_t>(row)).flags;
}
std::string text_of(const varune::widget::menu::menu_t& menu, int row) {
  // Each cell starts with the menu's own prefix, which is cut off to compare the bare text.
  return menu.grid->columns[0].cells.at(static_cast<std::size_t>(row)).text.substr(menu.prefix.size());
}

TEST_F(HudLogs, NoticeRowsAndItsTwoWaysToClose) {
  // An empty text opens no box, and its completion must not run either.
  EXPECT_TRUE(vi::make_notice_msgbox(core(), basic_string_t<char>(), [] { FAIL(); }).expired());
  int closed = 0;
  // CR LF and a lone LF both end a row. A leading + is removed from the text and adds 0x400 to the
  // row's flags: 0x1A becomes 0x41A.
  auto box = vi::make_notice_msgbox(core(), basic_string_t<char>("A\r\n+B\nC"), [&] { ++closed; }).lock();
  ASSERT_NE(box, nullptr);
  const auto& menu = *box->menu;
  ASSERT_EQ(menu.item_count(), 3);
  EXPECT_EQ(text_of(menu, 0), "A");
  EXPECT_EQ(text_of(menu, 1), "B");
  EXPECT_EQ(text_of(menu, 2), "C");
  EXPECT_EQ(flags_of(menu, 0), 0x1Au);
  EXPECT_EQ(flags_of(menu, 1), 0x41Au);
  EXPECT_EQ(flags_of(menu, 2), 0x1Au);
  EXPECT_EQ(static_cast<const varune::draw::node_t&>(menu).priority, vi::kMsgboxDrawOrder);
  std::weak_ptr<vi::notice_msgbox_t> weak = box;
  box->menu->input_queue.push_back({menu2::Input_Decide, false, false});
  box.reset();
  Frame();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(closed, 1);
  auto other = vi::make_notice_msgbox(core(), basic_string_t<char>("only text"), [&] { ++closed; }, 0.5f).lock();
  // The offset counts in half screen widths: 640 + 0.5 * 640 = 960 on the 1280-wide screen.
  EXPECT_EQ(other->menu->position().x, 960.0f) << "x_offset 0.5 moves it by 320";
  other->menu->input_queue.push_back({menu2::Input_Cancel, false, false});
  other.reset();
  Frame();
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001", "se002"}));
}

// The battle's presentation core switches the program-wide backdrop on: a
// list menu made after it (a battle box among them) draws the blurred
// backdrop behind its frame, one made before does not.
TEST_F(HudLogs, MenusMadeAfterACoreStandOnTheBlurredBackdrop) {
  using varune::widget::menu::menu_t;
  // False as well when the menu has another kind of frame, so a true answer also proves the
  // frame's type.
  const auto bokeh = [](const menu_t& m) {
    const auto* frame = dynamic_cast<const menu2::CStandardFrameAppearance*>(m.grid->frameAppearance.get());
    return frame && frame->bokeh;
  };
  // The fixture's stage already has a core by now, so the switch has to be turned off to get a
  // menu from before one. A menu takes the setting when it is made: `before` stays plain although
  // `built` turns the switch on again.
  varune::widget::set_bokeh_enabled(false);
  const auto before = std::make_shared<menu_t>(0, 20, false, D3DXVECTOR2{400, 300}, 200.0f, 4);
  testsupport::battle_stage_t built;
  const auto after = std::make_shared<menu_t>(0, 20, false, D3DXVECTOR2{400, 300}, 200.0f, 4);
  auto box = vi::make_notice_msgbox(*built.scene, basic_string_t<char>("A"), nullptr).lock();
  ASSERT_TRUE(box);
  EXPECT_FALSE(bokeh(*before));
  EXPECT_TRUE(bokeh(*after));
  EXPECT_TRUE(bokeh(*box->menu));
}

TEST_F(HudLogs, QueryAnswers) {
  struct case_t {
    bool default_yes;
    menu2::Input_ID input;
    bool answer;
    const char* sound;
  } cases[] = {
      {true, menu2::Input_Decide, true, "se001"},
      {false, menu2::Input_Decide, false, "se002"},
      {true, menu2::Input_Cancel, false, "se002"},
  };
  // Decide answers with the row under the cursor, which starts on the default; cancel answers no
  // even from the yes row. The sound follows the answer, so deciding on the no row gives se002
  // too.
  for (const case_t& c : cases) {
    std::vector<bool> answers;
    sounds.clear();
    auto box = vi::make_query_msgbox(core(), basic_string_t<char>("Leave?"),
                                     [&](bool yes) { answers.push_back(yes); }, c.default_yes)
                   .lock();
    ASSERT_NE(box, nullptr);
    // Row 0 is the question, so the answers are in rows 1 and 2.
    EXPECT_EQ(text_of(*box->menu, 1), "Yes") << "an empty yes text takes game text (0, 1)";
    EXPECT_EQ(text_of(*box->menu, 2), "No");
    Frame(kFrame, true);  // places the cursor
    box->menu->input_queue.push_back({c.input, false, false});
    box.reset();
    Frame();
    EXPECT_EQ(answers, std::vector<bool>{c.answer});
    EXPECT_EQ(sounds, std::vector<std::string>{c.sound});
  }
}

TEST_F(ClickWait, QueryKeysYAndN) {
  struct case_t {
    bool default_yes;
    int key;
    bool answer;
  } cases[] = {
      {true, sys::DIK_Y, true},    // Y on the yes row
      {false, sys::DIK_Y, false},  // Y on the no row decides no
      {true, sys::DIK_N, false},   // N from any row
      {false, sys::DIK_N, false},
  };
  // Y only decides the current row, so it answers no when the cursor is on the no row, while N
  // answers no from either.
  for (const case_t& c : cases) {
    std::vector<bool> answers;
    std::weak_ptr<vi::query_msgbox_t> box = vi::make_query_msgbox(
        core(), basic_string_t<char>("Leave?"), [&](bool yes) { answers.push_back(yes); }, c.default_yes);
    Frame();
    Press(c.key);
    // Must come between the press and the frame: before the press there is nothing to queue, and
    // after the frame the box would not have seen it.
    menu2::CWidgets::Instance()->Update(kFrame);  // the grid's per-frame hook queues the input
    Frame();
    EXPECT_TRUE(box.expired());
    EXPECT_EQ(answers, std::vector<bool>{c.answer}) << c.default_yes << " " << c.key;
    // Two cases in a row use the same key; if it stayed down, the second would have no fresh
    // press.
    input.key(c.key, false);
    input.step();
  }
}

TEST_F(HudLogs, BoxesWorkOnAPlainCoreAndTakeThePressFirst) {
  // A bare core stands in for a screen outside battle: the box needs only its lists, not a
  // presentation core.
  auto camp = varune::pre_shared::make_pre_shared<varune::core::core_t>(nullptr, nullptr);
  auto probe = std::make_shared<probe_t>();
  camp->input_list.add(probe);
  bool answer = false;
  // Given a yes text, the box shows it in place of game text (0, 1).
  auto box = vi::make_query_msgbox(*camp, basic_string_t<char>("Buy?"), basic_string_t<char>("Sure"),
                                   [&](bool yes) { answer = yes; }, true)
                 .lock();
  EXPECT_EQ(text_of(*box->menu, 1), "Sure");
  box->menu->input_queue.push_back({menu2::Input_Decide, false, false});
  box.reset();
  Frame(kFrame, true, camp.get());
  Frame(kFrame, true, camp.get());
  EXPECT_TRUE(answer);
  ASSERT_FALSE(probe->seen.empty());
  EXPECT_FALSE(probe->seen[0]) << "the box took the press before the key-0 node";
}

// --- the battle's screens on the presentation core ---

TEST_F(ClickWait, TheBattlesLogClickWaitKeepsTheLiveLinesUntilClicked) {
  vi::implement_t& view = stage->core();
  int done = 0;
  EXPECT_EQ(view.make_log_click_wait(0, [&done] { ++done; }), nullptr) << "no line to acknowledge";
  cockpit().show_log(1, varune::basic_string_t<char>("a line"), {});
  // First argument 0 asks for the click wait, whereas 1 and -1 ask for the history. The handle
  // goes straight into a weak_ptr, so only the core can keep it alive.
  std::weak_ptr<void> wait = view.make_log_click_wait(0, [&done] { ++done; });
  ASSERT_FALSE(wait.expired()) << "the scene core owns it";
  // These frames are top-running, so a wait with the one-second limit used by Wait() would have
  // ended long before; this one stays until the click.
  for (int i = 0; i < 300; ++i) Frame();  // 5 s: an unheld line fades after 2 s
  const auto log = cockpit().live_log.lock();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->lines.size(), 1u);
  EXPECT_EQ(done, 0);
  Press(sys::DIK_RETURN);
  Frame();
  EXPECT_TRUE(wait.expired());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
}

TEST_F(ClickWait, TheBattlesLogPagingOpensTheHistoryAndItsCloseRunsTheCompletion) {
  vi::implement_t& view = stage->core();
  int done = 0;
  // With nothing to show, the call returns null and leaves the completion unrun, so `done` still
  // counts from zero below.
  EXPECT_EQ(view.make_log_click_wait(-1, [&done] { ++done; }), nullptr) << "an empty history";
  cockpit().show_log(1, varune::basic_string_t<char>("one"), {});
  cockpit().show_log(2, varune::basic_string_t<char>("two"), {});
  const std::shared_ptr<void> list = view.make_log_click_wait(1, [&done] { ++done; });
  ASSERT_NE(list, nullptr);
  // The handle is untyped; the cast is valid only because this argument yields the review list.
  // `list` keeps it alive through the frame, so the close is seen by the completion and not by
  // expiry.
  auto* review = static_cast<vi::stable_log_t*>(list.get());
  review->menu->input_queue.push_back({menu2::Input_Cancel, false, false});
  Frame();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se002"});
}

// The F2 screen is the controls manual: drawn at the manual's priority while
// it is open, closed by F2 as well as by decide and cancel.
TEST_F(ClickWait, TheBattleMenuScreenIsTheDrawnManualAndRunsItsCompletionOnceWhenClosed) {
  vi::implement_t& view = stage->core();
  // Counts the nodes at the manual's draw priority, which shows that its drawing enters and leaves
  // the list together with the handle.
  const auto manual_drawers = [this] {
    int n = 0;
    core().draw_list.for_each([&n](varune::draw::node_t& node) {
      if (node.priority == vi::kManualDrawOrder) ++n;
    });
    return n;
  };
  int done = 0;
  std::weak_ptr<void> menu = view.make_battle_menu([&done] { ++done; });
  ASSERT_FALSE(menu.expired());
  EXPECT_EQ(manual_drawers(), 1);
  Frame();
  EXPECT_FALSE(menu.expired()) << "open until the player closes it";
  Press(sys::DIK_F2);
  Frame();
  EXPECT_TRUE(menu.expired());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(manual_drawers(), 0) << "the drawing leaves with it";
  input.key(sys::DIK_F2, false);
  input.step();
  // Closing with a null completion must skip the call; invoking an empty std::function would
  // throw.
  std::weak_ptr<void> plain = view.make_battle_menu(nullptr);
  ASSERT_FALSE(plain.expired()) << "the F2 menu has no completion";
  Press(sys::DIK_ESCAPE);
  Frame();
  EXPECT_TRUE(plain.expired());
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001", "se002"}));
}

TEST_F(ClickWait, TheFlightMarkerIsTheArcArrowWhileItsHandleLives) {
  vi::implement_t& view = stage->core();
  // `arc` is the only strong reference. Resetting it destroys the marker at once, with no frame in
  // between.
  std::shared_ptr<void> arc = view.flight_marker({0.0f, 0.0f}, {12.5f, -7.5f}, 3.75f, 3.75f, 1.0);
  ASSERT_NE(arc, nullptr);
  std::weak_ptr<void> weak = arc;
  arc.reset();
  EXPECT_TRUE(weak.expired()) << "the render list holds it weakly";
}

}  // namespace VARUNE_TEST_NS
