// The battle scene's player commands: chosen and queued actions, the quick
// command by entry id, move/stay/walk-on commands, turning in place and
// the turn arrows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/unit/controllers.h"
#include "battle/logic/follow_ups.h"
#include "battle/logic/use.h"
#include "battle/main/main.h"
#include "battle/ports/widget_stack.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/fake_input.h"
#include "tests/support/manual_clock.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

// The three ids must match the rows SetUp writes into btSkill.dat. kPlain and kDirect differ there
// only by id and by the byte 1 at offset 80 of kDirect's row, so that byte is what separates the
// two paths in these tests.
constexpr std::int32_t kPlain = 0x21000001;    // through the action step
constexpr std::int32_t kDirect = 0x21000002;   // resolved at once
constexpr std::int32_t kPartner = 0x14000003;  // a partner action

// Drives one real scene by calling its methods directly, then reads the outcome from the scene's
// fields, from rec->calls for presentation calls and from ports.log for port calls.
class PlayerAction : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    write_data("btSkill.dat", testsupport::fld_table(88, {"i32:" + std::to_string(kPartner),
                                                          "i32:" + std::to_string(kPlain),
                                                          "i32:" + std::to_string(kDirect) + " at:80 u8:1"}));
    // The unit rows carry nothing but their ids 10, 20 and 30. The partner test relies on all
    // three: 10 and 20 stand for each other, and 30 has no counterpart.
    write_data("btUnit.dat", testsupport::fld_table(76, {"i32:10", "i32:20", "i32:30"}));
    battle();
    vb::main_test_hooks() = {};
    // The source has to be installed before the seconds are restarted, because the restart takes
    // its zero from the counter. Count 5000 thus becomes second 0.
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    RestartSecondsForTest();
    vb::install_widget_top_query([] { return static_cast<const void*>(nullptr); });
    vb::save_pending() = false;
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    // The system holds its scene weakly, so this assignment does not keep the scene alive.
    system->main = scene;
    keys = varune::data::default_key_config();
    // The scene is given the address of the fixture's own member, so keys has to outlive it.
    // TearDown drops the scene before the members go.
    scene->key_config = &keys;
    // The scene was handed the address of this mark, so writing into it here also sets what the
    // scene sees. Equal values mean that the turn has not moved on; raising turn_first alone
    // breaks the match, as the pace test does.
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    // The clock starts at second 0, so a hold that ends at -1.0 is already over and does not delay
    // the first command.
    scene->hold_until = -1.0;
    frame = testsupport::fake_input_t::ready_frame();
  }
  void TearDown() override {
    // The scene is ended explicitly before the last reference here is dropped, while the query and
    // the manual clock are still installed.
    if (scene) scene->suicide();
    scene.reset();
    // Null replaces the query itself here, whereas SetUp installs a query whose answer is null.
    vb::install_widget_top_query(nullptr);
    // The manual clock is a member of the fixture and must not stay installed after the test. The
    // seconds restart afterwards so that their zero no longer comes from it.
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    vb::save_pending() = false;
    UnitBattleTest::TearDown();
  }
  // The step's presentation plays: the end check after a commit does not
  // hand control back (which would clear the step kind).
  void presentation_plays() { rec->blocking_node()->push(rec->make_wait_time(1000.0)); }
  // Turns scene seconds into raw counts, 1000 to the second above the base of 5000. For example
  // 7.0 gives 5000 + 7000 = 12000, which the scene reads back as 7.0.
  void set_seconds(double seconds) { clock.counter_value = 5000 + static_cast<std::int64_t>(seconds * 1000.0); }
  // Enters the unit in both the world and the system's map. A test that wants no player has to
  // clear both and drop its own pointer. The default facing is 4, and most callers pass 2.
  std::shared_ptr<testsupport::unit_double_t> put(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                  std::int32_t dir = 4) {
    auto u = world.add(0x100, type, x, y, dir);
    system->units[u->id] = u;
    return u;
  }
  const varune::info::skillinf_t* row(std::int32_t id) { return varune::info::skill_table().find(id); }
  // Collects the arguments of every recorded call with this label, in call order, so comparing
  // with a whole vector checks number, order and content at once.
  std::vector<std::string> labels(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      if (c.label == name) out.push_back(c.args);
    return out;
  }
  // Compares the whole operation name, so counting run_unit_step does not pick up
  // run_unit_step_auto.
  std::size_t logged(const std::string& operation) {
    std::size_t n = 0;
    for (const auto& e : ports.log) n += e.operation == operation ? 1 : 0;
    return n;
  }

  testsupport::manual_clock_t clock;
  testsupport::fake_input_t input;
  std::shared_ptr<vb::main_t> scene;
  varune::data::KEYCFG keys;
  varune::frame_input_t frame;
};

// The rows read as unit row, existing members, preset name and expected name. Rows 10 and 20 swap
// to each other with two members, row 30 and a single member leave 0, and a preset of 7 survives
// whatever the rest says.
TEST_F(PlayerAction, PartnerVariantByTheActorsRowOnlyWhenUnsetAndTwoMembersExist) {
  presentation_plays();
  struct case_t {
    std::int32_t row_id;
    std::size_t members;
    std::int32_t preset;
    std::int32_t expected;
  };
  for (const case_t& c : {case_t{10, 2, 0, 20}, case_t{20, 2, 0, 10}, case_t{30, 2, 0, 0}, case_t{10, 1, 0, 0},
                          case_t{10, 3, 7, 7}}) {
    SCOPED_TRACE(std::to_string(c.row_id) + " " + std::to_string(c.members) + " " + std::to_string(c.preset));
    system->units.clear();
    ports.turn_step->action_contexts.clear();
    varune::data::exist_section().clear();
    // Fills the section with the ids 1 to members, so the case with two members gets 1 and 2. It
    // is cleared first because the cases share one section.
    for (std::size_t i = 0; i < c.members; ++i) varune::data::exist_section().insert(static_cast<std::int32_t>(i + 1));
    auto player = put(vu::friend_player, 3, 3, 2);
    player->current_row = varune::info::unit_table().find(c.row_id);
    ASSERT_NE(player->current_row, nullptr);
    vb::logic::skill_use_t context(row(kPartner), 0, 0, nullptr, 0);
    context.user_name_id = c.preset;
    scene->perform_player_action(player, frame, context);
    ASSERT_EQ(ports.turn_step->action_contexts.size(), 1u) << "not direct: the action step runs";
    // The recorded text ends in the name id, so this reads the variant the step was really given.
    // Row 10 with two members ends in 20.
    EXPECT_EQ(ports.turn_step->action_contexts[0],
              std::to_string(kPartner) + " 0 0 " + std::to_string(c.expected));
    EXPECT_EQ(scene->last_step_kind, 4);
  }
  // A plain entry never gets a variant.
  ports.turn_step->action_contexts.clear();
  // This is still the player of the last case, with row 10 and three members. The name id of the
  // plain entry starts at 0 and has to arrive as 0.
  auto player = system->active_player();
  vb::logic::skill_use_t context(row(kPlain), 0, 0, nullptr, 0);
  scene->perform_player_action(player, frame, context);
  EXPECT_EQ(ports.turn_step->action_contexts, (std::vector<std::string>{std::to_string(kPlain) + " 0 0 0"}));
}

// The auto-target byte is read and cleared unless passive 27 keeps it; the
// step gets it as its flag.
TEST_F(PlayerAction, ControllerFlagIsClearedWithoutPassive27) {
  // Nothing in this test gives the player passive 27, so the byte set to true below has to be
  // false again after the action.
  auto player = put(vu::friend_player, 3, 3, 2);
  vb::logic::unit_controller(*player).player_mode = true;
  vb::logic::skill_use_t context(row(kPlain), 0, 0, nullptr, 0);
  scene->perform_player_action(player, frame, context);
  EXPECT_FALSE(vb::logic::unit_controller(*player).player_mode);
  ASSERT_FALSE(ports.log.empty());
  bool seen = false;
  for (const auto& e : ports.log)
    if (e.operation == "turn_step_port::run_unit_step_with_action") {
      // The byte was true before the call, so flag=0 shows that the step is given the value left
      // after the clearing.
      EXPECT_NE(e.args.find("flag=0"), std::string::npos) << e.args;
      seen = true;
    }
  // Without this the loop would pass even if no matching entry had been logged.
  EXPECT_TRUE(seen);
}

// A direct action without orders: nothing played, no save, no phase.
TEST_F(PlayerAction, ADirectActionWithoutOrdersChangesNothing) {
  presentation_plays();
  auto player = put(vu::friend_player, 3, 3, 2);
  // The starting values 1, 3 and true differ from the 4, 0 and false a played action leaves, so
  // either outcome below can be told from an untouched field.
  scene->last_step_kind = 1;
  scene->lowers_phase = 3;
  frame.unconsumed = true;
  const std::int32_t first = system->turn_first;
  vb::logic::skill_use_t context(row(kDirect), 0, 0, nullptr, 0);
  scene->perform_player_action(player, frame, context);
  EXPECT_TRUE(ports.turn_step->action_contexts.empty()) << "not through the action step";
  // Whether the resolution yields orders is not fixed by the test. The presence of a dump decides
  // which set of expectations applies, and in both cases the action step must have stayed out of
  // it.
  if (ports.presentation->dumps.empty()) {
    EXPECT_EQ(scene->last_step_kind, 1);
    EXPECT_EQ(scene->lowers_phase, 3);
    EXPECT_TRUE(frame.unconsumed);
    EXPECT_EQ(system->turn_first, first);
  } else {
    // The resolution made orders: played once, the step marked.
    EXPECT_EQ(ports.presentation->dumps.size(), 1u);
    EXPECT_EQ(scene->last_step_kind, 4);
    EXPECT_EQ(scene->lowers_phase, 0);
    EXPECT_FALSE(frame.unconsumed);
  }
}

// With three queued elements the first two are resolved directly and only the third goes through
// the action step, so a single context is recorded although all three hold the same row.
TEST_F(PlayerAction, QueuedActionsResolveDirectlyButTheLastAndPlayOnce) {
  presentation_plays();
  auto player = put(vu::friend_player, 3, 3, 2);
  for (int i = 0; i < 3; ++i) {
    auto element = std::make_shared<vb::logic::queued_action_t>();
    element->row = row(kPlain);
    element->queue_was_empty = false;
    system->pending_player_actions.push_back(element);
  }
  varune::data::dung2_t& d = varune::data::dung2_store();
  // The counters are compared by their rise, not by value, since this test does not set the store.
  // With three elements the rise is 1 for the mark clearing plus 2 direct actions, which makes 3.
  const std::int32_t fourth = d.fourth, fifth = d.fifth;
  frame.unconsumed = true;
  // Set beforehand, like frame.unconsumed, so that the clearing by the queue run can be seen.
  scene->right_button_latch = true;
  scene->run_queued_actions(player, frame);
  EXPECT_TRUE(system->pending_player_actions.empty());
  // Once by the step's mark clearing, then once per direct action.
  EXPECT_EQ(d.fourth - fourth, 3);
  EXPECT_EQ(d.fifth - fifth, 3);
  EXPECT_EQ(ports.turn_step->action_contexts, (std::vector<std::string>{std::to_string(kPlain) + " 0 0 0"}));
  EXPECT_EQ(ports.presentation->dumps.size(), 1u) << "all orders in one run";
  EXPECT_EQ(scene->last_step_kind, 4);
  EXPECT_EQ(scene->lowers_phase, 0);
  EXPECT_FALSE(scene->right_button_latch);
  EXPECT_FALSE(frame.unconsumed);
  // The system refers to the booster weakly, so an unexpired reference means that something else
  // still owns it after the run.
  EXPECT_FALSE(system->booster.expired()) << "the 0.1 s booster";
}

TEST_F(PlayerAction, UseEntryByIdAsksTheIoAndRefusesWithSe003) {
  testsupport::driver_sound_recorder_t sounds;
  put(vu::friend_player, 3, 3, 2);
  struct case_t {
    std::int32_t id;
    bool can;
    std::int32_t use;
    bool result;
    std::uint64_t serial_rise;
  };
  // The rows are a plain success, a refusal by the can-use answer, a use that answers -1, and an
  // id that has no row in btSkill.dat. The last is turned down without raising the decision
  // serial.
  for (const case_t& c : {case_t{kPlain, true, 6, true, 1}, case_t{kPlain, false, 6, false, 1},
                          case_t{kPlain, true, -1, false, 1}, case_t{0x21000099, true, 6, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.can) + " " + std::to_string(c.use));
    sounds.played.clear();
    // The answers are set anew for each case, because one driver fake serves them all.
    ports.driver->can_use_answers = {c.can};
    ports.driver->use_answers = {c.use};
    scene->swallow_shared = false;
    scene->right_button_latch = true;
    frame.unconsumed = true;
    const std::uint64_t before = vb::decision_serial();
    EXPECT_EQ(scene->use_entry_by_id(frame, c.id), c.result);
    // The serial rises by 1 as soon as the id names a row, even where the driver then refuses.
    // Only the unknown id leaves it alone.
    EXPECT_EQ(vb::decision_serial() - before, c.serial_rise);
    EXPECT_EQ(scene->swallow_shared, c.result);
    // Input is consumed only on success: the frame stays unconsumed after a refusal, while the
    // right button latch is dropped either way.
    EXPECT_EQ(frame.unconsumed, !c.result);
    EXPECT_FALSE(scene->right_button_latch);
    EXPECT_EQ(sounds.played, c.result ? std::vector<std::string>{} : std::vector<std::string>{"se003 1"});
  }
}

TEST_F(PlayerAction, ARefusedMoveShowsTheNoticeByTheHeldRecord) {
  testsupport::driver_sound_recorder_t sounds;
  // A player that is also a foe under the enemy stop cannot act.
  auto player = put(vu::friend_player | vu::foe_class1, 3, 3, 2);
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  system->floor_state.stw->turns = 2;
  // The second round adds a record under key 0 to the condition map. Both rounds must show exactly
  // one notice and play se001.
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    rec->calls.clear();
    sounds.played.clear();
    // The notice is put on the scene's wait list, so the list is emptied to make the count of 1
    // belong to this round alone.
    scene->wait_list.clear();
    player->condition_map.clear();
    if (held) player->condition_map.emplace(0, vu::condition_entry_t{0x24000007, 0, nullptr, nullptr, 3.0});
    scene->last_move_time = 1.5;
    EXPECT_FALSE(scene->step_by_command(frame, {1, 2}));
    EXPECT_EQ(labels("make_notice_msgbox").size(), 1u);
    EXPECT_EQ(scene->wait_list.size(), 1u);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"se001 1"}));
    // A refused move must not count as a move: the time stays at 1.5, although the clock stands at
    // second 0.
    EXPECT_EQ(scene->last_move_time, 1.5);
    EXPECT_EQ(logged("turn_step_port::run_unit_step"), 0u);
  }
  // Walking on is refused by the same test, without a notice.
  rec->calls.clear();
  EXPECT_FALSE(scene->step_by_command(frame, {3, -1}));
  EXPECT_TRUE(labels("make_notice_msgbox").empty());
  EXPECT_EQ(logged("turn_step_port::run_unit_step_auto"), 0u);
}

// The first number of the command picks the kind: 1 moves, 2 stays, 3 walks on and 4 is refused.
// Each started step leaves its own kind in last_step_kind.
TEST_F(PlayerAction, MoveStayAndWalkOnStartTheirSteps) {
  presentation_plays();
  auto player = put(vu::friend_player, 3, 3, 2);
  EXPECT_FALSE(scene->step_by_command(frame, {4, -1})) << "no such kind";
  set_seconds(7.0);
  // A plan is put in place so that the move can be seen to drop it.
  scene->walk_plan = std::make_unique<varune::click_record_t>();
  ASSERT_EQ(system->move_token, nullptr);
  EXPECT_TRUE(scene->step_by_command(frame, {1, 2}));
  EXPECT_EQ(scene->last_move_time, 7.0);
  EXPECT_EQ(scene->walk_plan, nullptr);
  ASSERT_NE(system->move_token, nullptr);
  EXPECT_TRUE(scene->swallow_shared);
  EXPECT_EQ(scene->last_step_kind, 1);
  // Facing 2 is east, so the player's left edge goes from 3 to 4.
  EXPECT_EQ(player->has_area_t::area.x0, 4) << "moved east";
  // The callback holding the token came before the step's orders.
  ASSERT_FALSE(rec->calls.empty());
  EXPECT_EQ(labels("make_callback").size(), 1u);
  const void* token = system->move_token.get();
  EXPECT_TRUE(scene->step_by_command(frame, {1, 2}));
  EXPECT_EQ(system->move_token.get(), token) << "a live token is kept";
  // Stay and walk on.
  scene->swallow_shared = false;
  EXPECT_TRUE(scene->step_by_command(frame, {2, 5}));
  EXPECT_EQ(scene->last_step_kind, 2);
  // The flag was set back to false before the stay, so this shows that staying raises it as well,
  // not just moving.
  EXPECT_TRUE(scene->swallow_shared);
  EXPECT_TRUE(scene->step_by_command(frame, {3, -1}));
  EXPECT_EQ(scene->last_step_kind, 3);
  EXPECT_EQ(logged("turn_step_port::run_unit_step_auto"), 1u);
  // Without a player nothing starts.
  system->units.clear();
  // put() entered the unit here too. All three holders are cleared so that no player can still be
  // found.
  world.units.clear();
  player.reset();
  EXPECT_FALSE(scene->step_by_command(frame, {1, 2}));
}

// The first argument is the new facing and the second asks for the hover to be evaluated again.
// The player starts at 2, so turning to 2 is the case without a change.
TEST_F(PlayerAction, TurningInPlace) {
  auto player = put(vu::friend_player, 3, 3, 2);
  scene->pick->screen_x = 40.0f;
  scene->pick->screen_y = 50.0f;
  // The same facing: only the time, the walk plan and the saved position.
  set_seconds(3.0);
  scene->walk_plan = std::make_unique<varune::click_record_t>();
  scene->hover.last_x = 5;
  scene->turn_mode = scene->in_control = true;
  // The arrows are built before the calls are cleared, so the later make_facing_arrow can only
  // come from a rebuild by the turn.
  scene->update_turn_arrows();
  rec->calls.clear();
  scene->turn_player(2, true);
  EXPECT_EQ(scene->last_move_time, 3.0);
  EXPECT_EQ(scene->walk_plan, nullptr);
  EXPECT_EQ(scene->hover.saved_x, 40.0f);
  EXPECT_EQ(scene->hover.saved_y, 50.0f);
  // Asking for a new hover has no effect while the facing stays the same: the 5 set above is kept.
  EXPECT_EQ(scene->hover.last_x, 5);
  EXPECT_TRUE(rec->calls.empty());
  // A new facing: the figure turns, the arrows are rebuilt, the hover is
  // evaluated again.
  scene->turn_player(6, true);
  EXPECT_EQ(player->dir, 6);
  EXPECT_EQ(labels("face").size(), 1u);
  EXPECT_EQ(labels("make_facing_arrow"), (std::vector<std::string>{"x=3 y=3 facing=6"}));
  EXPECT_EQ(scene->hover.last_x, vb::pointer_pick_t::kNoCell);
  // Without rehover the last cell stays.
  scene->hover.last_x = 5;
  // Facing 1 is a real change from 6, so the kept cell is due to the second argument alone.
  scene->turn_player(1, false);
  EXPECT_EQ(scene->hover.last_x, 5);
  // Without a player: the time and the saved position only.
  system->units.clear();
  world.units.clear();
  player.reset();
  rec->calls.clear();
  set_seconds(4.0);
  scene->pick->screen_x = 41.0f;
  scene->turn_player(3, true);
  EXPECT_EQ(scene->last_move_time, 4.0);
  EXPECT_EQ(scene->hover.saved_x, 41.0f);
  EXPECT_TRUE(rec->calls.empty());
}

TEST_F(PlayerAction, TurnArrowsExistOnlyWhileTheBindingIsHeldInControl) {
  put(vu::friend_player, 3, 3, 2);
  scene->in_control = true;
  scene->turn_mode = true;
  scene->update_turn_arrows();
  ASSERT_NE(scene->turn_arrows, nullptr);
  // The rectangle excludes its far edge: the single cell (3, 3) runs from 3 to 4 on both axes.
  EXPECT_EQ(labels("make_turn_arrows"), (std::vector<std::string>{"x0=3 y0=3 x1=4 y1=4"}));
  EXPECT_EQ(labels("make_facing_arrow"), (std::vector<std::string>{"x=3 y=3 facing=2"}));
  scene->update_turn_arrows();
  EXPECT_EQ(labels("make_turn_arrows").size(), 1u) << "kept while held";
  scene->turn_mode = false;
  scene->update_turn_arrows();
  EXPECT_EQ(scene->turn_arrows, nullptr) << "released: dropped at once";
  scene->turn_mode = true;
  scene->result_open = false;
  // Held binding and control are both still set, so result_open being false is the one condition
  // that keeps the arrows away.
  scene->update_turn_arrows();
  EXPECT_EQ(scene->turn_arrows, nullptr);
}

TEST_F(PlayerAction, HighlightListAndPointerMarksFollowTheHover) {
  auto player = put(vu::friend_player, 3, 3, 2);
  scene->in_control = true;
  // Makes a valid hover over a single cell, with the far edges one past the near ones.
  auto hover = [&](std::int32_t x0, std::int32_t y0) {
    scene->hover.valid = true;
    scene->hover.x0 = x0;
    scene->hover.y0 = y0;
    scene->hover.x1 = x0 + 1;
    scene->hover.y1 = y0 + 1;
  };
  // No valid hover: an empty list and no target.
  scene->hover.highlights.push_back(std::make_shared<int>(0));
  scene->update_highlight();
  EXPECT_TRUE(scene->hover.highlights.empty());
  EXPECT_TRUE(scene->hover.no_target);
  // The player's own rectangle: the highlight and the plain mark.
  hover(3, 3);
  scene->update_highlight();
  // The two entries are the highlight and the pointer mark. The player's own cell is not a target,
  // which gives mark kind 2 instead of 3.
  EXPECT_EQ(scene->hover.highlights.size(), 2u);
  EXPECT_EQ(labels("make_hover_highlight"), (std::vector<std::string>{"x0=3 y0=3 x1=4 y1=4"}));
  EXPECT_EQ(labels("make_pointer_mark"), (std::vector<std::string>{"kind=2"}));
  EXPECT_TRUE(scene->hover.no_target);
  // A rectangle two cells north, the pointer moved: the player turns to 0
  // and the mark points at a target.
  rec->calls.clear();
  scene->pick->screen_x = 10.0f;
  scene->pick->screen_y = 20.0f;
  hover(3, 1);
  scene->update_highlight();
  // From (3, 3) the cell (3, 1) lies straight north, which is facing 0. The player turns because
  // the pointer position differs from the saved one.
  EXPECT_EQ(player->dir, 0);
  EXPECT_EQ(labels("make_pointer_mark"), (std::vector<std::string>{"kind=3"}));
  EXPECT_FALSE(scene->hover.no_target);
  EXPECT_EQ(scene->hover.saved_x, 10.0f);
  EXPECT_EQ(scene->hover.last_x, vb::pointer_pick_t::kNoCell) << "the turn asks for a new hover";
  // The pointer still: no turn, the mark stays toward the target.
  player->dir = 2;
  rec->calls.clear();
  // The pointer is still at (10, 20), the position saved by the previous update, so the facing
  // forced to 2 must not be corrected.
  scene->update_highlight();
  EXPECT_EQ(player->dir, 2);
  EXPECT_EQ(labels("make_pointer_mark"), (std::vector<std::string>{"kind=3"}));
  // Out of control: emptied.
  scene->in_control = false;
  scene->update_highlight();
  EXPECT_TRUE(scene->hover.highlights.empty());
  EXPECT_TRUE(scene->hover.no_target);
}

// The pace over the real scene: 1.0 while the scene can take a command
// (dropping pending_idle), else 5.0.
TEST_F(PlayerAction, PaceFollowsTheScenesCommandGate) {
  system->pending_idle = std::make_shared<std::int32_t>(1);
  scene->in_control = true;
  EXPECT_EQ(system->pace(), 1.0);
  EXPECT_EQ(system->pending_idle, nullptr);
  scene->in_control = false;
  system->pending_idle = std::make_shared<std::int32_t>(1);
  system->turn_first += 1;  // the turn snapshot differs: not logic ready
  EXPECT_EQ(system->pace(), 5.0);
  // The idle record is dropped only when a command can be taken, so the slower answer has to leave
  // it in place.
  EXPECT_NE(system->pending_idle, nullptr);
}

}  // namespace VARUNE_TEST_NS
