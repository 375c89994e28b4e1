// The battle scene's per-frame step: type-ahead latches and the command key
// decoders, the order of the logic part, the step bridges over the recording
// unit step, radar and log paging, the status refresh and the pointer pick.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/unit/controllers.h"
#include "battle/logic/follow_ups.h"
#include "battle/logic/move_order.h"
#include "battle/logic/use.h"
#include "battle/main/battle_io.h"
#include "battle/main/main.h"
#include "battle/ports/widget_stack.h"
#include "battle/turn/step_callbacks.h"
#include "battle/unit/npc.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "interface/core/cockpit.h"
#include "interface/core/implement.h"
#include "interface/hud/radar.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "platform/input.h"
#include "sys/clock.h"
#include "sys/input.h"
#include "stratum/floor.h"
#include "stratum/overlay.h"
#include "tests/battle/entry_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/battle/main/scene_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/input_dispatch.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace va = varune::battle::act;
namespace vu = varune::battle::unit;

class FrameStep : public testsupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    keys = varune::data::default_key_config();
    scene->key_config = &keys;
    // Most frames here run without a player: no defeat question.
    scene->defeat_watch = false;
  }
  void set_seconds(double seconds) { clock.counter_value = 5000 + static_cast<std::int64_t>(seconds * 1000.0); }
  std::shared_ptr<testsupport::unit_double_t> put(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                  std::int32_t dir = 4) {
    auto u = world.add(0x100, type, x, y, dir);
    system->units[u->id] = u;
    return u;
  }
  // The presentation keeps playing until driven.
  void presentation_plays() { rec->blocking_node()->push(rec->make_wait_time(5.0)); }
  void presentation_ends() { rec->drive(10.0); }
  // One frame with `code` going down, then one with it going up.
  void tap(int code) {
    input.key(code, true);
    input.step();
    scene->on_input(frame);
    input.key(code, false);
    input.step();
    scene->on_input(frame);
  }
  void run() { scene->on_input(frame); }
  std::vector<std::string>& later() { return vb::main_test_hooks().later_calls; }
  std::size_t phase_calls() { return static_cast<std::size_t>(vb::main_test_hooks().phase_calls); }
  // The step contexts that reached the action step ("<entry> <operands> <variant>").
  std::vector<std::string>& contexts() { return ports.turn_step->action_contexts; }
  std::size_t logged(const std::string& operation) {
    std::size_t n = 0;
    for (const auto& e : ports.log) n += e.operation == operation ? 1 : 0;
    return n;
  }
  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& c : later()) n += c == name ? 1 : 0;
    return n;
  }
  std::vector<std::string> labels(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      if (c.label.rfind(prefix, 0) == 0) out.push_back(c.label + "(" + c.args + ")");
    return out;
  }

  testsupport::fake_input_t input;
  varune::data::KEYCFG keys;
};

// Latches are made at clock 0.0 and 100.0, where now - time is exact for
// 0.30 (0.3 - 0.0) and 0.31 is plainly over.
TEST_F(FrameStep, APressWhileThePresentationPlaysIsLatchedAndHonouredWithin0_3Seconds) {
  struct case_t {
    double at;
    double ready_after;
    bool honoured;
  };
  put(vu::friend_player, 3, 3);  // control needs a player
  for (const case_t c : {case_t{0.0, 0.30, true}, case_t{100.0, 0.31, false}}) {
    SCOPED_TRACE(c.at);
    later().clear();
    ports.log.clear();
    ports.camp->shortcut_node.reset();  // the menu of the case before is closed
    scene->wait_list.clear();
    set_seconds(c.at);
    presentation_plays();
    input.key(sys::DIK_ESCAPE, true);
    input.step();
    run();
    EXPECT_EQ(scene->menu_latch.fired, 1);
    EXPECT_EQ(scene->menu_latch.time, c.at);
    EXPECT_TRUE(scene->buffered);
    input.key(sys::DIK_ESCAPE, false);
    input.step();
    presentation_ends();
    set_seconds(c.at + c.ready_after);
    scene->in_control = true;
    run();
    EXPECT_EQ(logged("camp_port::make_shortcut_facility"), c.honoured ? 1u : 0u) << "the shortcut menu";
    EXPECT_EQ(scene->menu_latch.fired, 0) << "taken either way";
    scene->in_control = false;
  }
}

// A pending autosave runs once the player has control and nothing else was
// handled: the HUD refreshes and the actors' movement carry is cleared by a
// moment command on the presentation's last node.
TEST_F(FrameStep, PendingAutosaveInControlRefreshesTheHudAndClearsTheActorsCarry) {
  put(vu::friend_player, 3, 3);
  for (const bool control : {false, true}) {
    SCOPED_TRACE(control);
    rec->calls.clear();
    later().clear();
    vb::save_pending() = true;
    system->hud_refresh = false;
    scene->in_control = control;
    if (!control) presentation_plays();  // control is not regained while it plays
    run();
    if (!control) presentation_ends();
    EXPECT_EQ(vb::save_pending(), !control);
    EXPECT_EQ(system->hud_refresh, control);
    EXPECT_EQ(labels("make_clear_move_carry_callback").size(), control ? 1u : 0u);
    EXPECT_TRUE(later().empty());
  }
}

// The menu key and a number key open the camp's shortcut facility over the
// battle's interface; it stays a screen of the scene, which then waits.
TEST_F(FrameStep, MenuAndNumberKeysOpenTheShortcutFacilityOverTheBattleInterface) {
  put(vu::friend_player, 3, 3);
  struct case_t {
    int code;
    const char* request;
  };
  for (const case_t c : {case_t{sys::DIK_ESCAPE, "kind=1 position=0 io=battle"},
                         case_t{sys::DIK_1, "kind=10 position=0 io=battle"}}) {
    SCOPED_TRACE(c.request);
    ports.log.clear();
    ports.camp->shortcut_node.reset();
    ports.camp->shortcut_io.reset();
    scene->wait_list.clear();
    set_seconds(20.0 + static_cast<double>(c.code));
    scene->in_control = true;
    tap(c.code);
    std::vector<std::string> asked;
    for (const auto& e : ports.log)
      if (e.operation == "camp_port::make_shortcut_facility") asked.push_back(e.args);
    EXPECT_EQ(asked, std::vector<std::string>{c.request});
    EXPECT_NE(dynamic_cast<vb::io_t*>(ports.camp->shortcut_io.get()), nullptr);
    EXPECT_TRUE(scene->is_waiting()) << "the facility's node is a screen of the scene";
  }
}

TEST_F(FrameStep, AConfirmPressUnderANoticeBoxIsNotLatchedAndTheLatchesEmpty) {
  set_seconds(10.0);
  presentation_plays();
  input.key(sys::DIK_RETURN, true);
  input.step();
  run();
  EXPECT_EQ(scene->confirm_latch.fired, 1) << "the presentation alone does not stop the latch";
  input.key(sys::DIK_RETURN, false);
  input.step();
  run();
  // A notice box opens: the latches are emptied, their times kept.
  scene->wait_list.push_back(rec->make_notice_msgbox(varune::basic_string_t<char>("notice")));
  set_seconds(10.1);
  input.key(sys::DIK_RETURN, true);
  input.step();
  run();
  EXPECT_EQ(scene->confirm_latch.fired, 0);
  EXPECT_EQ(scene->confirm_latch.time, 10.0);
  EXPECT_FALSE(scene->buffered);
  EXPECT_EQ(scene->pointer_latch.cell, -1);
}

TEST_F(FrameStep, ASharedKeyRightAfterACommandIsDroppedOnce) {
  set_seconds(1.0);
  presentation_plays();
  scene->swallow_shared = true;
  tap(sys::DIK_SPACE);  // the menu key, shared with action 3
  EXPECT_EQ(scene->menu_latch.fired, 0);
  EXPECT_FALSE(scene->swallow_shared);
  tap(sys::DIK_SPACE);
  EXPECT_EQ(scene->menu_latch.fired, 1);
  EXPECT_EQ(scene->menu_latch.shared, 1);
  // Not waiting: the swallow mark is simply cleared.
  presentation_ends();
  scene->swallow_shared = true;
  run();
  EXPECT_FALSE(scene->swallow_shared);
}

TEST_F(FrameStep, Decoders) {
  // The menu key while the turn binding is held: not fired, still shared.
  scene->turn_mode = true;
  input.key(sys::DIK_SPACE, true);
  input.step();
  scene->decode_menu_key(frame, true);
  input.key(sys::DIK_SPACE, false);
  input.step();
  const vb::main_t::menu_key_t menu = scene->decode_menu_key(frame, true);
  EXPECT_FALSE(menu.fired);
  EXPECT_TRUE(menu.shared);
  // Two number keys in one frame: the lower action's number.
  input.key(sys::DIK_3, true);
  input.key(sys::DIK_2, true);
  input.step();
  EXPECT_EQ(scene->decode_number_key(frame, true).value, 2);
  input.key(sys::DIK_3, false);
  input.key(sys::DIK_2, false);
  input.step();
  // The extra buttons by pointer-owner state.
  struct case_t {
    bool first, second;
    std::vector<std::int32_t> numbers;
  };
  for (const case_t& c : {case_t{true, false, {1, 2, 3, 4, 5, 5}}, case_t{false, true, {6, 7, 8, 9, 10, 10}},
                          case_t{true, true, {0, 0, 0, 0, 0, 0}}}) {
    input.own_pointer(c.first, c.second);
    for (int i = 0; i < 6; ++i) {
      input.mouse_button(2 + i, true);
      input.step();
      EXPECT_EQ(scene->decode_number_key(frame, true).value, c.numbers[static_cast<std::size_t>(i)])
          << "state " << varune::pointer_captured() << " button " << 2 + i;
      input.mouse_button(2 + i, false);
      input.step();
    }
    input.release_pointer();
  }
  // Take mode: gated by control, result and the unconsumed byte; a gate
  // that fails leaves the latch alone.
  scene->number_latch = {GetSeconds(), 4, false};
  EXPECT_EQ(scene->decode_number_key(frame, false).value, 0);
  EXPECT_EQ(scene->number_latch.value, 4);
  scene->in_control = true;
  EXPECT_EQ(scene->decode_number_key(frame, false).value, 4);
  EXPECT_EQ(scene->number_latch.value, 0);
  // The quick-item keys give their entries.
  input.key(0xD2, true);  // INSERT: action 12
  input.step();
  EXPECT_EQ(scene->decode_item_key(frame, true).value, 0x10000050);
}

TEST_F(FrameStep, LogicPartRunsOnePieceAFrameInItsOrder) {
  auto player = put(vu::friend_player, 3, 3, 2);
  static const varune::info::skillinf_t row{};
  auto request = [](const varune::info::skillinf_t* source, std::int32_t first) {
    auto r = std::make_shared<varune::battle::logic::handover_record_t>();
    r->row = source;
    r->first = first;
    return r;
  };
  // Pending player actions first.
  system->pending_player_actions.push_back(std::make_shared<varune::battle::logic::queued_action_t>());
  system->action_queue.emplace(1, request(&row, 10));
  run();
  EXPECT_EQ(contexts(), (std::vector<std::string>{"- 0 0 0"})) << "the queued actions ran";
  EXPECT_TRUE(system->pending_player_actions.empty());
  EXPECT_EQ(system->action_queue.size(), 1u);
  contexts().clear();
  // Orders 3 and 1, a tie at 2 (first in, first out), a request without a
  // source at 0 that is freed on the way.
  system->action_queue.clear();
  system->action_queue.emplace(3, request(&row, 30));
  system->action_queue.emplace(1, request(&row, 10));
  system->action_queue.emplace(2, request(&row, 21));
  system->action_queue.emplace(2, request(&row, 22));
  system->action_queue.emplace(0, request(nullptr, 0));
  for (int i = 0; i < 4; ++i) run();
  EXPECT_EQ(contexts(), (std::vector<std::string>{"0 10 -1 0", "0 21 -1 0", "0 22 -1 0", "0 30 -1 0"}));
  EXPECT_TRUE(system->action_queue.empty());
  contexts().clear();
  // Waiting: nothing is popped.
  system->action_queue.emplace(1, request(&row, 5));
  presentation_plays();
  run();
  EXPECT_EQ(system->action_queue.size(), 1u);
  presentation_ends();
  run();
  EXPECT_TRUE(system->action_queue.empty());
  // The command queue: a command without a source is freed, the next runs.
  contexts().clear();
  auto command = std::make_shared<varune::battle::logic::queued_action_t>();
  command->row = &row;
  system->command_queue.push_back(std::make_shared<varune::battle::logic::queued_action_t>());
  system->command_queue.push_back(command);
  run();
  EXPECT_EQ(contexts(), (std::vector<std::string>{"0 0 -1 0"}));
  EXPECT_TRUE(system->command_queue.empty());
  (void)player;
}

// A phase call that moves nothing ends the after-action loop for the frame
// (the turn snapshot still differs: the next frame tries again).
// The parked summon is the dungeon record's pending event: taken out once
// nothing waits, its orders played in one run (nobody comes here).
TEST_F(FrameStep, APendingDungeonEventIsTakenOutWhenNothingWaits) {
  put(vu::friend_player, 3, 3, 2);
  varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).level_state =
      std::array<std::int32_t, 8>{1, 1, 4, 3, 3, 0, 0x7777, 0x7778};
  const auto pending = [] {
    return varune::data::dungeon_store_t::body(varune::data::dungeon_store()).level_state.has_value();
  };
  presentation_plays();
  ports.presentation->dumps.clear();
  run();
  EXPECT_TRUE(pending()) << "kept while the presentation plays";
  EXPECT_TRUE(ports.presentation->dumps.empty());
  presentation_ends();
  run();
  EXPECT_FALSE(pending());
  EXPECT_EQ(ports.presentation->dumps.size(), 1u);
  run();
  EXPECT_EQ(ports.presentation->dumps.size(), 1u) << "taken once";
}

// The cut-in kinds go capture, youkon, kotodama, tuisou; a kind whose batch
// starts holds the kinds after it until its callbacks have run.
TEST_F(FrameStep, ACutInBatchThatStartsMakesTheLaterKindsWait) {
  auto& gains = varune::data::dung2_store();
  gains.queue = {12};
  gains.pairs = {{0x00100005, 14}};
  gains.pair_queue = {{3, 16}};
  const auto requests = [this] {
    std::vector<std::string> names;
    for (const auto& c : rec->calls)
      if (c.label == "script_request") names.push_back(c.args);
    return names;
  };
  const auto play_batch = [this] {
    for (int i = 0; i < 4; ++i) {
      rec->drive(1.0);
      rec->run_named_callbacks();
    }
  };
  run();
  ASSERT_EQ(requests().size(), 1u) << "youkon only";
  EXPECT_NE(requests()[0].find("youkon"), std::string::npos) << requests()[0];
  EXPECT_TRUE(gains.queue.empty());
  EXPECT_EQ(gains.pairs.size(), 1u);
  EXPECT_EQ(gains.pair_queue.size(), 1u);
  run();
  EXPECT_EQ(requests().size(), 1u) << "nothing new while the batch plays";
  play_batch();
  run();
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_TRUE(gains.pairs.empty());
  EXPECT_EQ(gains.pair_queue.size(), 1u) << "tuisou waits for the kotodama batch";
  play_batch();
  run();
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_TRUE(gains.pair_queue.empty());
}

// Holding the diagonal key in control keeps the guide: the floor's shared
// grid and the diagonal rays from the player's corner cells, made once and
// let go when the key is released.
TEST_F(FrameStep, TheDiagonalKeyHoldsTheFloorGridAndThePlayersCornerRays) {
  const std::pair<std::uint32_t, std::uint32_t> saved = {varune::stratum::floor_width,
                                                         varune::stratum::floor_height};
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"#######", "#11111#", "#11111#", "#11111#",
                                                               "#11111#", "#11111#", "#######"})));
  auto& overlays = system->stratum->get()->overlays();
  put(vu::friend_player, 3, 3);
  input.key(sys::DIK_LSHIFT, true);
  input.step();
  run();
  ASSERT_TRUE(scene->in_control);
  ASSERT_NE(scene->diagonal_guide, nullptr);
  const std::weak_ptr<void> grid = overlays.grid_lines(nullptr, false);
  const std::weak_ptr<varune::stratum::grid_dir_t> rays = overlays.corner_rays({3, 3, 4, 4});
  EXPECT_FALSE(grid.expired()) << "held by the guide";
  ASSERT_FALSE(rays.expired()) << "held by the guide";
  EXPECT_FALSE(rays.lock()->rays[0]->points().empty()) << "up-right from (3, 3)";
  const void* held = scene->diagonal_guide->node.get();
  run();
  EXPECT_EQ(scene->diagonal_guide->node.get(), held) << "made once while the key is held";
  input.key(sys::DIK_LSHIFT, false);
  input.step();
  run();
  EXPECT_EQ(scene->diagonal_guide, nullptr);
  EXPECT_TRUE(grid.expired());
  EXPECT_TRUE(rays.expired());
  system->stratum.reset();
  varune::stratum::set_floor_size(saved.first, saved.second);
}

// At the first sub-turn the player's control makes every NPC that may hide
// decide again, forced (gone ones leave the list): an enemy next to the
// player hides, and the orders go out in one run with the marker update.
// The staying units are another list and are not walked.
TEST_F(FrameStep, TheFirstSubTurnAsksEveryHiderAgain) {
  vu::hiding_npcs().clear();
  auto player = put(vu::friend_player, 3, 3);
  auto made = testsupport::add_real_enemy(*system, world.rows.find(0x100), 0x100, 4, 3, 10.0);
  auto hider = std::dynamic_pointer_cast<vu::npc_unit_t>(made);
  ASSERT_NE(hider, nullptr);
  hider->can_hide = true;  // as passive kind 91 makes it
  hider->hider_enlisted = -1;
  hider->enlist_hider();
  varune::battle::logic::npc_controller(*hider);
  {
    auto gone = testsupport::add_real_enemy(*system, world.rows.find(0x100), 0x100, 6, 6, 10.0);
    auto npc = std::dynamic_pointer_cast<vu::npc_unit_t>(gone);
    npc->hider_enlisted = -1;
    npc->enlist_hider();
    system->units.erase(gone->id);
  }
  ASSERT_EQ(vu::hiding_npcs().size(), 2u);
  std::shared_ptr<vu::unit_t> staying = put(0x100, 8, 8);
  system->staying_units = {std::weak_ptr<vu::unit_t>(), staying};
  system->turn_second = 1;
  system->scene_turn_mark = {system->turn_first, system->turn_second};
  system->first_turn_pending = true;
  ports.presentation->dumps.clear();
  run();
  ASSERT_TRUE(scene->in_control);
  EXPECT_FALSE(system->first_turn_pending);
  EXPECT_EQ(vu::hiding_npcs().size(), 1u) << "the gone one is dropped";
  EXPECT_TRUE(hider->is_away()) << "hidden beside the player";
  ASSERT_EQ(ports.presentation->dumps.size(), 1u);
  EXPECT_NE(ports.presentation->dumps[0].find("hide_t"), std::string::npos) << ports.presentation->dumps[0];
  EXPECT_EQ(logged("turn_step_port::refresh_player_markers"), 1u);
  EXPECT_EQ(system->staying_units.size(), 2u) << "not walked";
  run();
  EXPECT_EQ(ports.presentation->dumps.size(), 1u) << "once";
  vu::hiding_npcs().clear();
  (void)player;
}

TEST_F(FrameStep, AfterActionLoopStopsWhenACallMakesNoProgress) {
  system->scene_turn_mark = {system->turn_first + 1, system->turn_second};
  scene->lowers_phase = 4;  // done: a call changes nothing
  run();
  EXPECT_EQ(phase_calls(), 1u);
  frame.accepting = false;
  run();
  EXPECT_EQ(phase_calls(), 1u) << "only while the frame accepts input";
  frame.accepting = true;
  run();
  EXPECT_EQ(phase_calls(), 2u);
}

TEST_F(FrameStep, RelocationPlacesUnitsInKeyOrderThenWalksStraightOn) {
  auto player = put(vu::friend_player, 3, 3, 2);
  auto a = put(0x100, 6, 6, 5);
  auto b = put(0x100, 8, 8, 1);
  scene->relocation = std::make_unique<vb::relocation_t>();
  scene->relocation->placements[b->id] = {8, 8};  // its own cell: keeps facing 1
  scene->relocation->placements[a->id] = {6, 4};  // straight up: 0
  scene->relocation->placements[0x7FFFFFF0] = {1, 1};  // no such unit
  run();
  EXPECT_EQ(scene->relocation, nullptr) << "no steps left: freed after the placements";
  EXPECT_EQ(phase_calls(), 1u);
  later().clear();
  vb::main_test_hooks().phase_calls = 0;
  EXPECT_EQ(a->dir, 0);
  EXPECT_EQ(a->has_area_t::area, (vu::area_t{6, 4, 7, 5}));
  EXPECT_EQ(b->dir, 1);
  const std::string ids_a = std::to_string(a->id), ids_b = std::to_string(b->id);
  std::vector<std::string> chain;
  for (const auto& c : rec->calls)
    if (c.label == "face" || c.label == "place_at_cell") chain.push_back(c.label + "<-" + c.parent);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[0].rfind("face<-", 0), 0u);
  EXPECT_EQ(chain[1], "place_at_cell<-face");
  EXPECT_EQ(chain[3], "place_at_cell<-face");
  const auto faces = labels("face");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_NE(faces[0].find(ids_a), std::string::npos) << faces[0] << ": the smaller id first";
  EXPECT_NE(faces[1].find(ids_b), std::string::npos) << faces[1];
  EXPECT_NE(faces[1].find("1"), std::string::npos) << "face carries the kept facing";
  // Two straight steps, one per frame that does not wait.
  presentation_ends();
  scene->relocation = std::make_unique<vb::relocation_t>();
  scene->relocation->steps_left = 2;
  ports.log.clear();
  run();
  EXPECT_EQ(player->has_area_t::area.x0, 4);
  EXPECT_EQ(scene->last_step_kind, 1);
  presentation_ends();
  run();
  EXPECT_EQ(player->has_area_t::area.x0, 5);
  EXPECT_EQ(player->dir, 2);
  ASSERT_NE(scene->relocation, nullptr);
  EXPECT_EQ(phase_calls(), 0u);
  presentation_ends();
  run();
  EXPECT_EQ(scene->relocation, nullptr);
  EXPECT_EQ(phase_calls(), 1u);
  EXPECT_EQ(player->has_area_t::area.x0, 5);
}

TEST_F(FrameStep, BridgesRecordTheirKindSerialAndInput) {
  auto player = put(vu::friend_player, 3, 3, 2);
  auto enemy = put(0x100, 8, 8);
  presentation_plays();  // the step's presentation: control is not regained at once
  struct case_t {
    const char* what;
    std::int32_t kind;
    std::uint64_t serial_rise;  // bridge + entry + one NPC decision
    bool consumes;
  };
  const case_t cases[] = {{"move", 1, 2, true},   {"stay", 2, 2, true}, {"walk", 3, 2, true},
                          {"action", 4, 2, true}, {"idle", 5, 2, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    ports.log.clear();
    ports.presentation->dumps.clear();
    vb::save_pending() = false;
    system->hud_refresh = false;
    scene->lowers_phase = 3;
    frame.unconsumed = true;
    const std::uint64_t before = vb::decision_serial();
    va::order_list_t orders;
    const std::int32_t direction = 9, aim = 0x55;
    const std::uint8_t byte = 0;
    switch (c.kind) {
      case 1: scene->step_move(orders, *player, 0, frame, &direction); break;
      case 2: scene->step_stay(orders, *player, 0, frame, &aim); break;
      case 3: scene->step_walk(orders, *player, 0, frame, &byte); break;
      case 4: {
        varune::battle::logic::skill_use_t context(nullptr, 0, 0, nullptr, 0);
        scene->step_action(orders, *player, 0, frame, context);
        break;
      }
      default: scene->step_idle(orders, *player, 0, frame, &byte); break;
    }
    EXPECT_EQ(vb::decision_serial() - before, c.serial_rise);
    EXPECT_EQ(scene->last_step_kind, c.kind);
    EXPECT_EQ(scene->lowers_phase, 0);
    EXPECT_EQ(frame.unconsumed, !c.consumes);
    EXPECT_EQ(system->hud_refresh, c.kind == 5);
    EXPECT_TRUE(vb::save_pending());
    EXPECT_EQ(ports.presentation->dumps.size(), 1u) << "one presentation run per bridge";
    if (c.kind == 1) {
      EXPECT_EQ(varune::battle::logic::unit_controller(*player).last_action_a, vb::step::kMoveCommand);
      for (const auto& o : orders) EXPECT_EQ(dynamic_cast<const va::move_t*>(o.get()), nullptr);
    }
    if (c.kind == 2) {
      std::size_t stills = 0;
      for (const auto& o : orders)
        if (const auto* s = dynamic_cast<const va::still_t*>(o.get())) {
          ++stills;
          EXPECT_EQ(s->direction, aim);
          EXPECT_EQ(s->unit, player->id);
        }
      EXPECT_EQ(stills, 1u);
    }
  }
  // A booster of 0.1 s is running.
  EXPECT_FALSE(system->booster.expired());
  // Without NPCs, move, stay and idle add exactly one each.
  system->units.erase(enemy->id);
  for (int kind : {1, 2, 5}) {
    const std::uint64_t before = vb::decision_serial();
    va::order_list_t list;
    const std::int32_t d = 0;
    const std::uint8_t byte = 0;
    if (kind == 1) scene->step_move(list, *player, 0, frame, &d);
    if (kind == 2) scene->step_stay(list, *player, 0, frame, &d);
    if (kind == 5) scene->step_idle(list, *player, 0, frame, &byte);
    EXPECT_EQ(vb::decision_serial() - before, 1u) << kind;
  }
  // The move callback answers false, as the unit step's callbacks do.
  va::order_list_t orders;
  std::shared_ptr<va::action_t> action;
  std::int32_t flick = 0;
  EXPECT_FALSE(vb::step::make_move_callback(player, 0)(orders, action, flick));
  EXPECT_EQ(orders.size(), 1u);
}

// The turn step behind the bridges (the port's own, not the fake's) runs
// the player's step start before the real unit step, which ends with its
// one turn end.
TEST_F(FrameStep, TheTurnStepStartsThePlayersStepFirst) {
  auto player = put(vu::friend_player, 3, 3, 2);
  player->unit_class = vu::unit_class_t::player;
  vb::turn_step_port real;
  const auto turnends = [](const va::order_list_t& orders) {
    std::size_t n = 0;
    for (const auto& o : orders) n += dynamic_cast<const va::turnend_t*>(o.get()) ? 1 : 0;
    return n;
  };
  for (int entry = 0; entry < 3; ++entry) {
    SCOPED_TRACE(entry);
    player->controller().stepped = false;
    va::order_list_t orders;
    const std::uint8_t spare = 0;
    varune::battle::logic::skill_use_t none(nullptr, 0, 0, nullptr, 0);
    if (entry == 0) real.run_unit_step(orders, *player, 0, vb::step::step_callback_t{});
    if (entry == 1) real.run_unit_step_with_action(orders, *player, 0, none);
    if (entry == 2) real.run_unit_step_auto(orders, *player, 0, &spare);
    EXPECT_TRUE(player->controller().stepped);
    EXPECT_EQ(turnends(orders), 1u);
    ASSERT_FALSE(orders.empty());
    EXPECT_NE(dynamic_cast<const va::turnend_t*>(orders.back().get()), nullptr);
  }
}

TEST_F(FrameStep, RadarModesCommitAndSwallow) {
  testsupport::driver_sound_recorder_t sounds;
  put(vu::friend_player, 3, 3);  // control needs a player
  scene->in_control = true;
  struct case_t {
    std::int32_t variable;  // -1: the list is too short
    int key;                // 0: the middle button
    std::int32_t expected;
  };
  for (const case_t& c : {case_t{3, 0, 1}, case_t{3, sys::DIK_HOME, 2}, case_t{0, 0, 3}, case_t{-1, 0, 3},
                          case_t{1, sys::DIK_END, 2}, case_t{2, sys::DIK_HOME, 1}}) {
    SCOPED_TRACE(std::to_string(c.variable) + " " + std::to_string(c.key));
    varune::data::reset_record_state();
    if (c.variable >= 0) varune::data::set_ivalue(5, c.variable);
    sounds.played.clear();
    scene->swallow_shared = false;
    frame.unconsumed = true;
    if (c.key == 0)
      input.mouse_button(2, true);
    else
      input.key(c.key, true);
    input.step();
    run();
    EXPECT_EQ(varune::data::get_ivalue(5), c.expected);
    EXPECT_EQ(rec->radar.mode, c.expected);
    EXPECT_TRUE(scene->swallow_shared);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"se001 1"}));
    input.mouse_button(2, false);
    if (c.key != 0) input.key(c.key, false);
    input.step();
    run();
  }
}

// The radar key over the real presentation before any radar command ran:
// the key makes the radar (off until then) and sets the mode it chose.
class FrameStepOnTheCore : public FrameStep {
 protected:
  void SetUp() override {
    forward_to_real = true;
    FrameStep::SetUp();
  }
};

TEST_F(FrameStepOnTheCore, TheRadarKeyMakesTheRadarWhenThereIsNone) {
  testsupport::driver_sound_recorder_t sounds;
  put(vu::friend_player, 3, 3);
  scene->in_control = true;
  auto* core = dynamic_cast<varune::Interface::implement_t*>(rec->forwarded_to());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(core->cockpit);
  ASSERT_FALSE(core->cockpit->radar) << "no radar command has run";
  varune::data::reset_record_state();
  // Variable 5 unset: the cycle starts from 2; END goes up to 3, HOME back to 2.
  for (const auto& [key, mode] : {std::pair<int, std::int32_t>{sys::DIK_END, 3}, {sys::DIK_HOME, 2}}) {
    SCOPED_TRACE(mode);
    scene->swallow_shared = false;
    sounds.played.clear();
    frame.unconsumed = true;
    input.key(key, true);
    input.step();
    run();
    EXPECT_EQ(varune::data::get_ivalue(5), mode);
    ASSERT_TRUE(core->cockpit->radar);
    EXPECT_EQ(core->cockpit->radar->mode, mode);
    EXPECT_TRUE(scene->swallow_shared) << "the mode changed: the input was committed";
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"se001 1"}));
    input.key(key, false);
    input.step();
    run();
  }
}

// Over the real presentation core: a command playing on the main timeline
// leaves the logic free; one on the blocking timeline holds it until it ends.
TEST_F(FrameStepOnTheCore, OnlyTheBlockingTimelineHoldsTheLogic) {
  auto* core = dynamic_cast<varune::Interface::implement_t*>(rec->forwarded_to());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(scene->logic_ready());
  rec->main_node()->push(rec->make_wait_time(1.0));
  EXPECT_FALSE(core->commands_idle()) << "the main timeline plays";
  EXPECT_FALSE(scene->is_waiting());
  EXPECT_TRUE(scene->logic_ready());
  rec->blocking_node()->push(rec->make_wait_time(2.0));
  EXPECT_TRUE(scene->is_waiting());
  EXPECT_FALSE(scene->logic_ready());
  core->step_commands(1.5);
  EXPECT_TRUE(scene->is_waiting()) << "0.5 s of the blocking wait left";
  core->step_commands(1.0);
  EXPECT_FALSE(scene->is_waiting());
  EXPECT_TRUE(core->commands_idle());
  // The sub node, where the busy orders' waits go, is on the blocking one.
  rec->second_pusher()->push(rec->make_wait_time(1.0));
  EXPECT_TRUE(scene->is_waiting());
  core->step_commands(1.5);
  EXPECT_FALSE(scene->is_waiting());
}

TEST_F(FrameStep, LogPagingByWheelAndKeys) {
  testsupport::driver_sound_recorder_t sounds;
  put(vu::friend_player, 3, 3);  // control needs a player
  scene->input_ready = true;
  rec->log_lines.push_back({1, "line", false});  // something to page through
  struct case_t {
    std::int32_t wheel;
    int key;
    std::int32_t scroll;
  };
  std::int32_t wheel = 0;
  for (const case_t& c : {case_t{1, 0, -1}, case_t{-1, 0, 1}, case_t{0, sys::DIK_PRIOR, -1},
                          case_t{0, sys::DIK_NEXT, 1}}) {
    rec->calls.clear();
    scene->wait_list.clear();
    scene->input_ready = true;  // the commit's end check saw the click wait
    frame.unconsumed = true;
    wheel += c.wheel;
    frame.cursor.wheel = wheel;
    if (c.key) input.key(c.key, true);
    input.step();
    run();
    EXPECT_EQ(labels("make_log_click_wait"),
              (std::vector<std::string>{"make_log_click_wait(scroll=" + std::to_string(c.scroll) + ")"}));
    EXPECT_EQ(scene->wait_list.size(), 1u);
    EXPECT_TRUE(scene->swallow_shared);
    if (c.key) input.key(c.key, false);
    input.step();
  }
}

TEST_F(FrameStep, StatusRefreshFiresOnceAQuarterSecondAfterTheStepCounterMoves) {
  auto player = put(vu::friend_player, 3, 3);
  auto weak = put(0x100, 5, 5);
  auto skipped = put(0x100, 6, 6);
  weak->life_value = 0.5;
  ports.turn_step->skipped_units.insert(skipped->id);
  scene->in_control = true;
  system->turn_total = 5;
  system->idle_turn = 4;
  auto statuses = [&] { return labels("unit_status_command").size(); };
  frame.frame_time = 0.2;
  run();  // the mark moves, the timer starts at 0
  EXPECT_EQ(statuses(), 0u);
  run();  // 0.2
  EXPECT_EQ(statuses(), 0u);
  frame.frame_time = 0.1;
  run();  // 0.3
  EXPECT_EQ(labels("unit_status_command"),
            (std::vector<std::string>{"unit_status_command(unit=" + std::to_string(player->id) + ")"}));
  run();
  run();
  EXPECT_EQ(statuses(), 1u) << "once per change";
  system->turn_total = 6;
  run();
  frame.frame_time = 0.3;
  run();
  EXPECT_EQ(statuses(), 2u);
}

// The step counter moves with every counted step of the real unit step, so
// the floor upkeep fires the first milestone (at 2 steps from the floor's
// start) once its steps are taken, and the status refresh after each step.
TEST_F(FrameStep, CountedStepsMoveTheCounterThatMilestonesAndTheStatusRefreshWatch) {
  entrytest::load_config({{53, 1}, {54, 2}});
  auto player = put(vu::friend_player, 3, 3, 2);
  player->unit_class = vu::unit_class_t::player;
  scene->in_control = true;
  system->turn_total = 7;
  system->floor_start_turn = 7;
  system->checked_turn = 7;
  system->idle_turn = 7;
  vb::turn_step_port real;
  const auto milestones = [&] { return labels("milestone").size(); };
  for (std::int32_t step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    va::order_list_t orders;
    real.run_unit_step(orders, *player, 0, vb::step::step_callback_t{});
    EXPECT_EQ(system->turn_total, 7 + step);
    // The step's after-action work is done: the player has control again.
    scene->turn_mark[0] = system->turn_first;
    scene->turn_mark[1] = system->turn_second;
    frame.frame_time = 0.3;
    run();  // the marks move
    run();  // 0.3 s later
    EXPECT_EQ(labels("unit_status_command").size(), static_cast<std::size_t>(step));
    EXPECT_EQ(milestones(), step >= 2 ? 1u : 0u);
  }
  EXPECT_EQ(system->rate_index, 0);
  varune::config_store().reset();
}

TEST_F(FrameStep, PointerPickFromTheKeptHitPoint) {
  // No device here: the hit point stays as set; the floor is 10 x 10.
  varune::stratum::set_floor_size(10, 10);
  auto pick = [&](float hit_x, float hit_z, const vu::unit_t* player, float screen_x = 100.0f) {
    scene->pick->hit_x = hit_x;
    scene->pick->hit_z = hit_z;
    frame.cursor.x = screen_x;
    frame.cursor.y = 100.0f;
    scene->update_pointer_pick(frame, player);
    return *scene->pick;
  };
  // World x 2.5 -> floor 5.5 (ties to even: 6); z 2.5 -> floor 3.5 -> 4.
  vb::pointer_pick_t p = pick(2.5f, 2.5f, nullptr);
  EXPECT_FLOAT_EQ(p.floor_x, 5.5f);
  EXPECT_FLOAT_EQ(p.floor_z, 3.5f);
  EXPECT_EQ(p.cell_x, 6);
  EXPECT_EQ(p.cell_y, 4);
  EXPECT_TRUE(std::isnan(p.player_x));
  EXPECT_EQ(p.offset_cells_x, 0);
  EXPECT_TRUE(std::isnan(p.angle));
  EXPECT_EQ(p.direction, -1);
  EXPECT_EQ(p.pointer_input, 1);
  EXPECT_EQ(pick(2.5f, 2.5f, nullptr, 1280.0f).pointer_input, 0) << "x = 1280 without capture";
  // The player at (6, 2): the pointer's cell two below -> direction 4.
  auto player = put(vu::friend_player, 6, 2);
  p = pick(2.5f, 2.5f, player.get());
  EXPECT_FLOAT_EQ(p.player_x, 6.0f);
  EXPECT_EQ(p.offset_cells_y, 2);
  EXPECT_FLOAT_EQ(p.angle, std::atan2(2.0f, 0.0f) + 3.14159265f / 2.0f);
  EXPECT_EQ(p.direction, 4);
  // On the player's exact centre: no angle, no direction.
  p = pick(5.0f, 10.0f, player.get());  // floor (6, 2)
  EXPECT_FLOAT_EQ(p.floor_x, 6.0f);
  EXPECT_FLOAT_EQ(p.floor_z, 2.0f);
  EXPECT_TRUE(std::isnan(p.angle));
  EXPECT_EQ(p.direction, -1);
  // A not-a-number hit gives the unset cell.
  p = pick(std::numeric_limits<float>::quiet_NaN(), 0.0f, player.get());
  EXPECT_EQ(p.cell_x, std::numeric_limits<std::int32_t>::min());
}

}  // namespace VARUNE_TEST_NS
