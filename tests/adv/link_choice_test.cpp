// The link choice on the story screen: hover and groups, picking and the
// picked animations the script waits for, cancelling with its latch and
// cancel link, the wheel, keyboard navigation, hint layers and the sprite
// that moves under the pointer.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/link_choice.h"
#include "adv/story_layers.h"
#include "adv/story_scene.h"
#include "platform/process.h"
#include "puppet/sprite/sprite.h"
#include "script/LuaScript.h"
#include "script/story_state.h"
#include "sys/main_window.h"
#include "tests/puppet/sprite_fixture.h"
#include "tests/support/story_harness.h"
#include "tools/common/sprpack.h"
#include "vlib/input_info.h"

namespace VARUNE_TEST_NS {

using varune::adv::find_layer_sprite;
using varune::story::story;
using varune::story::variables;

// Frames 0-4 one part each; the states' animations, PICK 0.2 s once.
const char* const kLinkSprite =
    "version SPA5\ntexture sheet.png 0\n"
    "part 0 0 0 0 40 40 -20 -20\npart 0 1 0 0 40 40 -20 -20\npart 0 2 0 0 40 40 -20 -20\n"
    "part 0 3 0 0 40 40 -20 -20\npart 0 4 0 0 40 40 -20 -20\n"
    "anim IDLE s100 p0\nanim HOVER s100 p1\nanim PICK s100 p2 3\nanim TURN s100 p4\n";

// One message that the link choice passed to the sink. The tests expect sent to be false for arrow
// keys made from the wheel and true for the mouse moves that ask for a new hover test. The lParam
// is not kept.
struct message_t {
  sys::UINT message;
  sys::WPARAM wparam;
  bool sent;
  bool operator==(const message_t&) const = default;
};

// Runs a link choice without a window or a renderer: pointer, cursor type and outgoing messages
// are lambdas that record into the members below, and input goes in through the top process's
// HandleMessage.
class LinkChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSpriteResources(&resources);
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode(kLinkSprite, &bytes, &message)) << message;
    // The text form is packed first and then written to the harness's folder, where the scripts
    // find it as 'lk'. Building the string from iterators keeps zero bytes in the packed data.
    h.folder.write("program/sprite/lk.spr", std::string(bytes.begin(), bytes.end()));
    // A warp is recorded and also moves the harness's pointer, but sends no mouse move. The hover
    // state stays as it was until a test calls point_at.
    varune::input_info::environment().warp_pointer = [this](int x, int y) {
      warps.push_back({x, y});
      h.pointer_x = x, h.pointer_y = y;
    };
    varune::input_info::environment().set_cursor_type = [this](int type) { cursor_types.push_back(type); };
    // Messages are only recorded, not handed back to the process, so an arrow key made from the
    // wheel moves nothing in these tests.
    varune::adv::link_message_sink() = [this](sys::UINT m, sys::WPARAM w, sys::LPARAM, bool sent) {
      messages.push_back({m, w, sent});
    };
  }
  // The layers go first, while the sprite resources are still set. The environment and the sink
  // are put back because their lambdas capture this fixture.
  void TearDown() override {
    varune::adv::clear_layers();
    varune::input_info::environment() = varune::input_info::default_environment();
    varune::adv::link_message_sink() = [](sys::UINT, sys::WPARAM, sys::LPARAM, bool) {};
    SetSpriteResources(nullptr);
    testsupport::ReleaseStoryDrawing();
  }

  // Three sprites a (value 3), b (5), c (3) across the middle of the screen,
  // 40 px squares as their last draw covered; then `start`, then "resumed".
  void start_choice(const std::string& start) {
    // The story has two steps, and the second prints "resumed" only after the choice and its
    // picked animations let the script go on. On the 1280 x 720 screen the sprites stand at (320,
    // 360), (640, 360) and (960, 360), the points the tests aim at. Only b has a turning
    // animation.
    h.add_script("lk", "story_steps('lk', { top = { function()\n"
                       " _sprite('lk', 'a', 0.25, 0.5, '', false) _sprite('lk', 'b', 0.5, 0.5, '', false)\n"
                       " _sprite('lk', 'c', 0.75, 0.5, '', false)\n"
                       " _setlink('a', 3, 'IDLE', 'HOVER', 'PICK', '', '')\n"
                       " _setlink('b', 5, 'IDLE', 'HOVER', 'PICK', 'TURN', '')\n"
                       " _setlink('c', 3, 'IDLE', 'HOVER', 'PICK', '', '')\n " +
                           start + " end,\n function() print('resumed') end } })\n");
    ASSERT_TRUE(h.start("lk")) << h.log();
    h.step();
    ASSERT_EQ(story().links.size(), 3u) << h.log();
    // The tests do not draw the sprites, so the rectangles that the hover test needs are filled in
    // by hand. Call bound again after moving a sprite.
    for (const char* name : {"a", "b", "c"}) bound(name);
  }
  void bound(const char* name) {
    ISprite& p = *find_layer_sprite(name)->player;
    const auto x = static_cast<LONG>(p.x), y = static_cast<LONG>(p.y);
    p.bounds = {x - 20, y - 20, x + 20, y + 20};
  }
  ISprite& sprite(const char* name) { return *find_layer_sprite(name)->player; }
  std::string animation(const char* name) { return sprite(name).animationName; }
  // Returns the handler's answer: in these tests 0 means the choice took the message and 1 that it
  // let it pass.
  int send(sys::UINT message, sys::WPARAM wparam = 0) {
    return GetTopProcess()->HandleMessage(nullptr, message, wparam, 0);
  }
  // The message carries a zero lParam, so the position has to come from the harness's pointer and
  // must be set before the send.
  void point_at(int x, int y) {
    h.pointer_x = x, h.pointer_y = y;
    send(sys::WM_MOUSEMOVE);
  }
  bool resumed() const { return !h.lines("resumed").empty(); }
  std::vector<std::string> sounds() const {
    std::vector<std::string> out;
    for (const auto& s : h.sounds) {
      // Cuts the folder and the extension, so "x/se001.ogg" gives "se001". Without a separator,
      // npos + 1 wraps to 0 and the whole name is kept.
      const std::string file = s.path.substr(s.path.find_last_of("\\/") + 1);
      out.push_back(file.substr(0, file.find('.')));
    }
    return out;
  }

  testsupport::story_harness_t h;
  spritetest::RecordingResources resources;
  std::vector<std::pair<int, int>> warps;
  std::vector<int> cursor_types;
  std::vector<message_t> messages;
};

TEST_F(LinkChoice, AGroupLightsUpAndIsPickedTogetherAndTheScriptWaitsForItsAnimations) {
  start_choice("_startlink(false, '', '')");
  EXPECT_EQ(animation("a"), "IDLE");
  // While the choice is open the count is 1. A pick replaces it with the number of picked
  // animations still running, and the script waits until it is 0.
  EXPECT_EQ(story().link_busy, 1);
  point_at(320, 360);
  EXPECT_EQ(story().selected_link, 0);
  EXPECT_EQ(animation("a"), "HOVER");
  EXPECT_EQ(animation("c"), "HOVER") << "the same value lights up with it";
  EXPECT_EQ(animation("b"), "IDLE");
  EXPECT_EQ(cursor_types.back(), 2);
  EXPECT_EQ(send(sys::WM_RBUTTONDOWN), 0);
  EXPECT_EQ(story().link_mode, 1) << "not cancellable";

  // Over b, whose turning animation runs first and hands over to HOVER.
  point_at(640, 360);
  EXPECT_EQ(animation("a"), "IDLE");
  EXPECT_EQ(animation("b"), "TURN");
  // Ten steps at 60 a second are about 0.17 s, enough for TURN to run out and HOVER to follow.
  h.steps(10);
  EXPECT_EQ(animation("b"), "HOVER");
  point_at(960, 360);
  EXPECT_EQ(animation("c"), "HOVER");

  EXPECT_EQ(send(sys::WM_LBUTTONDOWN), 0);
  EXPECT_EQ(animation("a"), "PICK");
  EXPECT_EQ(animation("c"), "PICK");
  EXPECT_EQ(animation("b"), "IDLE");
  // a and c share the value 3 and both play PICK, but the answer names the link under the pointer:
  // index 2 for c, giving {2, 3}.
  EXPECT_EQ(variables().script.get_int("Code"), 3);
  EXPECT_EQ(story().replay.answers, (std::vector<varune::story::answer_t>{{2, 3}})) << "one record";
  EXPECT_TRUE(story().links.empty());
  EXPECT_EQ(story().link_mode, 0);
  EXPECT_EQ(story().link_busy, 2) << "two picked animations";
  EXPECT_EQ(sounds(), (std::vector<std::string>{"se001"}));
  EXPECT_EQ(cursor_types.back(), 0);
  EXPECT_EQ(send(sys::WM_LBUTTONDOWN), 0);
  EXPECT_EQ(story().replay.answers.size(), 1u) << "no second pick";
  // PICK lasts 0.2 s. Six steps reach its middle and twelve more make 0.3 s, past its end. The
  // count is then 0, and one further step lets the script run on.
  h.steps(6);  // 0.1 s
  EXPECT_FALSE(resumed());
  h.steps(12);
  EXPECT_EQ(story().link_busy, 0);
  h.step();
  EXPECT_TRUE(resumed()) << h.log();
  EXPECT_EQ(variables().script.get_int("Code"), 3);
  // The picked hook went with its animation: a loop on the same sprite
  // later counts nothing down.
  sprite("a").SetAnimationByName("PICK", 25, 0);
  h.steps(30);
  EXPECT_EQ(story().link_busy, 0);
}

TEST_F(LinkChoice, CancellingWaitsForTheKeysHeldBeforeAndMayPickTheCancelLink) {
  // Escape held from before the choice.
  h.input.key(sys::DIK_ESCAPE, true);
  start_choice("_startlink(true, '', '')");
  // A cancel key that is already down when the choice starts sets the latch, so the press that
  // ended something earlier does not cancel this choice as well.
  EXPECT_TRUE(story().cancel_latch);
  h.step();
  EXPECT_EQ(send(sys::WM_KEYDOWN, sys::VK_ESCAPE), 0);
  EXPECT_EQ(story().link_mode, 1) << "latched";
  EXPECT_EQ(send(sys::WM_KEYDOWN, sys::VK_SPACE), 0);
  EXPECT_EQ(story().link_mode, 1);
  h.input.key(sys::DIK_ESCAPE, false);
  // The latch is cleared by a frame step that finds the keys up, so the step must come between the
  // release and the next Escape.
  h.step();
  EXPECT_FALSE(story().cancel_latch);
  point_at(320, 360);
  send(sys::WM_KEYDOWN, sys::VK_ESCAPE);
  EXPECT_EQ(story().link_mode, 0);
  EXPECT_EQ(variables().script.get_int("Code"), -1);
  EXPECT_EQ(animation("a"), "IDLE") << "the hovered group dims";
  EXPECT_EQ(story().replay.answers, (std::vector<varune::story::answer_t>{{-1, -1}}));
  EXPECT_EQ(sounds(), (std::vector<std::string>{"se002"}));
  // A plain cancel plays no picked animation, so there is nothing to wait for and the next step
  // resumes the script.
  EXPECT_EQ(story().link_busy, 0);
  h.step();
  EXPECT_TRUE(resumed());
}

TEST_F(LinkChoice, ACancelLinkIsPickedOnCancel) {
  start_choice("_startlink(true, '', 'b')");
  h.step();  // the latch goes: nothing is held
  EXPECT_EQ(send(sys::WM_RBUTTONDOWN), 0);
  // With a cancel link the cancel turns into an ordinary pick: Code is b's value 5 instead of -1,
  // the record is {1, 5}, and the pick sound plays instead of the cancel sound.
  EXPECT_EQ(variables().script.get_int("Code"), 5);
  EXPECT_EQ(animation("b"), "PICK");
  EXPECT_EQ(story().replay.answers, (std::vector<varune::story::answer_t>{{1, 5}}));
  EXPECT_EQ(sounds(), (std::vector<std::string>{"se001"}));
  EXPECT_EQ(story().link_busy, 1) << "b's picked animation";
  h.steps(20);
  EXPECT_TRUE(resumed());
}

TEST_F(LinkChoice, WheelNotchesBecomeArrowKeys) {
  start_choice("_startlink(false, '', '')");
  // The delta sits in the high word as a signed 16-bit number. The mask cuts a negative value to
  // that width, so -120 becomes 0xFF88.
  const auto wheel = [this](int delta) {
    return send(sys::WM_MOUSEWHEEL, sys::MAKEWPARAM(0, static_cast<unsigned>(delta) & 0xFFFFu));
  };
  const message_t down{sys::WM_KEYDOWN, sys::VK_DOWN, false}, up{sys::WM_KEYDOWN, sys::VK_UP, false};
  EXPECT_EQ(wheel(-120), 0);
  EXPECT_EQ(messages, (std::vector<message_t>{down})) << "one notch towards the player";
  messages.clear();
  wheel(-60);
  EXPECT_TRUE(messages.empty()) << "half a notch";
  wheel(-60);
  EXPECT_EQ(messages, (std::vector<message_t>{down}));
  messages.clear();
  // The remainder is 0 before this. -250 holds two whole notches but gives a single key, and only
  // what is left after the notches, -10, is kept for the next message.
  wheel(-250);
  EXPECT_EQ(messages, (std::vector<message_t>{down})) << "one key per message";
  EXPECT_EQ(story().link_wheel, -10);
  messages.clear();
  // The kept -10 is added first: 250 - 10 = 240, which is again one key and leaves 0.
  wheel(250);
  EXPECT_EQ(messages, (std::vector<message_t>{up}));
  EXPECT_EQ(story().link_wheel, 0);
}

TEST_F(LinkChoice, ArrowKeysGoToTheLinkBestPlacedInTheirDirection) {
  start_choice("_startlink(false, '', '')");
  const auto place = [this](const char* name, float x, float y) {
    sprite(name).x = x, sprite(name).y = y;
    bound(name);
  };
  // Table rows as (a, b, c) positions, the origin, the key, the winner.
  struct row_t {
    float a[2], b[2], c[2];
    int ox, oy;
    sys::UINT key;
    int winner;
  };
  // In the first row b is closer along x but 200 pixels off the line, so a wins; in the second
  // both are on the line and the nearer one wins. In the third nothing lies left of x = 0, yet
  // with no link selected one is still reached: b, the nearest of the three. The last two rows
  // differ only in the key, which picks c below or b above.
  const row_t rows[] = {
      {{400, 300}, {300, 100}, {900, 900}, 0, 300, sys::VK_RIGHT, 0},
      {{400, 300}, {200, 300}, {900, 900}, 0, 300, sys::VK_RIGHT, 1},
      {{400, 300}, {200, 100}, {600, 300}, 0, 300, sys::VK_LEFT, 1},
      {{400, 300}, {200, 100}, {200, 500}, 0, 300, sys::VK_DOWN, 2},
      {{400, 300}, {200, 100}, {200, 500}, 0, 300, sys::VK_UP, 1},
  };
  for (const row_t& r : rows) {
    place("a", r.a[0], r.a[1]);
    place("b", r.b[0], r.b[1]);
    place("c", r.c[0], r.c[1]);
    // With no link selected the search starts at the pointer, which is what the row's origin sets.
    // The pointer has to be set again for each row because the last warp moved it.
    story().selected_link = -1;
    h.pointer_x = r.ox, h.pointer_y = r.oy;
    warps.clear();
    EXPECT_EQ(send(sys::WM_KEYDOWN, r.key), 0);
    const float* at = r.winner == 0 ? r.a : (r.winner == 1 ? r.b : r.c);
    ASSERT_EQ(warps.size(), 1u) << r.key;
    EXPECT_EQ(warps[0], std::make_pair(static_cast<int>(at[0]), static_cast<int>(at[1]))) << r.key << " " << r.winner;
    EXPECT_EQ(cursor_types.back(), 2);
  }

  // From the selected link's sprite; nothing beyond it and a link selected:
  // no move.
  place("a", 100, 300), place("b", 500, 300), place("c", 900, 300);
  point_at(500, 300);
  ASSERT_EQ(story().selected_link, 1);
  warps.clear();
  send(sys::WM_KEYDOWN, sys::VK_RIGHT);
  EXPECT_EQ(warps, (std::vector<std::pair<int, int>>{{900, 300}}));
  // The warp alone does not select c. The mouse move does, and the second key press then starts
  // from c.
  point_at(900, 300);
  warps.clear();
  send(sys::WM_KEYDOWN, sys::VK_RIGHT);
  EXPECT_TRUE(warps.empty());

  // The inactive window's origin (-2^31, -2^31): a link is still reached.
  varune::adv::scene_ports().main_window_active = [] { return false; };
  // Clearing the selection matters, because a selected link with nothing beyond it would give no
  // move. From an origin at -2^31 a distance such as 900 + 2^31 no longer fits a 32-bit int.
  story().selected_link = -1;
  send(sys::WM_KEYDOWN, sys::VK_RIGHT);
  EXPECT_EQ(warps.size(), 1u);
  // Put back by hand, since the fixture's TearDown does not touch this port.
  varune::adv::scene_ports().main_window_active = [] { return true; };
}

TEST_F(LinkChoice, HintLayersShowForAWhileUnlessTheirLinkIsHovered) {
  start_choice("_startlink(false, '', '')");
  // A hint layer is tied to its link by name: an underscore and then the sprite's name, in either
  // case. Both layers start with alpha 0, so the 255 seen below comes from the mouse move.
  ASSERT_EQ(varune::adv::create_color_layer("_a", 0x00FFFFFF, 150, 10, 10), D3D_OK);
  ASSERT_EQ(varune::adv::create_color_layer("_B", 0x00FFFFFF, 150, 10, 10), D3D_OK);
  varune::adv::CLayer* a = varune::adv::find_layer_plane("_a");
  varune::adv::CLayer* b = varune::adv::find_layer_plane("_B");
  point_at(20, 20);  // over no link
  for (varune::adv::CLayer* l : {a, b}) {
    EXPECT_EQ(l->colour >> 24, 255u);
    // The run list holds the layer for 2 s and then takes its alpha to 0 over 1 s.
    ASSERT_EQ(l->run_items.size(), 2u);
    EXPECT_EQ(l->run_items[0].command, 7);
    EXPECT_EQ(l->run_items[0].duration, 2.0);
    EXPECT_EQ(l->run_items[1].command, 4);
    EXPECT_EQ(l->run_items[1].ia, 0);
    EXPECT_EQ(l->run_items[1].duration, 1.0);
  }
  point_at(640, 360);  // b, case ignored
  // Moving from no link to b must leave a's list alone. Only the hint of the link now hovered
  // loses its fade.
  EXPECT_EQ(a->run_items.size(), 2u);
  EXPECT_TRUE(b->run_items.empty()) << "the hovered link's hint stays";
  EXPECT_EQ(b->colour >> 24, 255u);
  // 110 steps are about 1.8 s, still inside the 2 s hold. With 75 more it is about 3.1 s, past the
  // end of the fade at 3 s.
  h.steps(110);
  EXPECT_EQ(a->colour >> 24, 255u);
  h.steps(75);
  EXPECT_EQ(a->colour >> 24, 0u);
  EXPECT_EQ(b->colour >> 24, 255u);
}

TEST_F(LinkChoice, ALinkSpriteThatMovesAsksForTheHoverTestAgain) {
  start_choice("_startlink(false, '', '')");
  messages.clear();
  lua_State* L = script_stack()->state;
  // The message must come out during the script call itself, as no frame is stepped before the
  // check. A link can move under a pointer that stands still, and then no mouse move comes from
  // the user.
  ASSERT_EQ(luaL_dostring(L, "_effect(2, 0.5, 0.5, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'b', 0, 0)"), 0);
  EXPECT_EQ(messages, (std::vector<message_t>{{sys::WM_MOUSEMOVE, 0, true}}));
  messages.clear();
  // This sprite gets no _setlink, so the same effect on it must stay silent.
  ASSERT_EQ(luaL_dostring(L, "_sprite('lk', 'other', 0.1, 0.1, '', false)"), 0);
  ASSERT_NE(find_layer_sprite("other"), nullptr);
  ASSERT_EQ(luaL_dostring(L, "_effect(2, 0.5, 0.5, 0, 0, 0, 0, '', 0, 0) _effect(0, 0, 0, 0, 0, 0, 0, 'other', 0, 0)"),
            0);
  EXPECT_TRUE(messages.empty()) << "not a link";
}

TEST_F(LinkChoice, InputOffOrABlockedLoopTakesNoPick) {
  start_choice("_startlink(false, '', '')");
  point_at(320, 360);
  // With this flag set, keys and clicks are swallowed with 0 and the choice stays open. A blocked
  // loop differs: there the key is let through with 1, though nothing is picked either.
  story().system_flags[8] = 1;
  EXPECT_EQ(send(sys::WM_KEYDOWN, sys::VK_RETURN), 0);
  EXPECT_EQ(send(sys::WM_KEYDOWN, 'A'), 0) << "every key is taken while input is off";
  EXPECT_EQ(send(sys::WM_LBUTTONDOWN), 0);
  EXPECT_EQ(story().link_mode, 1);
  story().system_flags[8] = 0;
  EXPECT_EQ(send(sys::WM_KEYDOWN, 'A'), 1);
  GetFrameState().blocked = 1;
  EXPECT_EQ(send(sys::WM_KEYDOWN, sys::VK_RETURN), 1);
  EXPECT_EQ(story().link_mode, 1);
  GetFrameState().blocked = 0;
  // The hover on a has survived both states, so the same key now picks it without another mouse
  // move.
  EXPECT_EQ(send(sys::WM_KEYDOWN, sys::VK_RETURN), 0);
  EXPECT_EQ(variables().script.get_int("Code"), 3);
}

// Opening the backlog view lets the hovered group go; closing it sends a
// mouse move so that the link under the pointer lights up again.
TEST_F(LinkChoice, TheBacklogViewLetsTheHoveredLinkGoAndClosingHoversAgain) {
  start_choice("_startlink(false, '', '')");
  point_at(320, 360);
  ASSERT_EQ(story().selected_link, 0);
  ASSERT_EQ(animation("a"), "HOVER");
  messages.clear();
  varune::adv::open_view(false);
  EXPECT_EQ(story().selected_link, -1);
  EXPECT_EQ(animation("a"), "IDLE");
  EXPECT_EQ(animation("c"), "IDLE");
  // Letting go of the group sends nothing; the only message comes from closing the view.
  EXPECT_TRUE(messages.empty());
  varune::adv::close_view();
  EXPECT_EQ(messages, (std::vector<message_t>{{sys::WM_MOUSEMOVE, 0, true}}));
  // Closing is not the end of the view, so it is destroyed here and nothing of it stays for the
  // next test.
  varune::adv::destroy_view();
}

}  // namespace VARUNE_TEST_NS
