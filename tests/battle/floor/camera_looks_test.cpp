// The camera looks of floor scripts on the recording presentation: the look
// at the event units or the player, the angles with their long transition
// and the return to the field's camera, the focus effect and its token, and
// the skip input that makes every move immediate.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/describe.h"
#include "battle/unit/factory.h"
#include "stratum/grid.h"
#include "tests/battle/entry_battle_fixture.h"
#include "vlib/input_info.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;

// Runs the Lua calls _BTL_LookBoss and _BTL_LookPlayer on a battle with the recording presentation
// and checks which camera commands they queue, with what arguments and under which parent. A test
// builds its battle with with_player, which fixes the camera values and empties the record. It
// then clears rec->calls between scripts, because args_of returns the first call with a label and
// would otherwise read an older one. The battle itself carries state from one look to the next:
// camera_reset after a long look and look_token while a focus effect is held.
class CameraLooksTest : public EntryBattleTest {
 protected:
  void TearDown() override {
    // The input environment outlives the test, so a skip left installed would make the looks of
    // later tests immediate too.
    varune::input_info::environment().story_skip = nullptr;
    EntryBattleTest::TearDown();
  }
  vb::system_t& with_player() {
    vb::system_t& s = battle(kSmallRoom);
    auto player = vu::make_player_unit(vu::unit_init_from_parameters(s, &row(0x10), 1, 1, 4, vu::friend_player, nullptr));
    s.units[player->id] = player;
    // Defaults and current values differ in every field, so an expected number shows which set was
    // read: distance 40 is the default, 30 the current one.
    rec->camera.defaults = {0.25f, 0.5f, 40.0f};
    rec->camera.current = {1.0f, 2.0f, 30.0f};
    rec->camera.focus_range = 6.0f;
    rec->camera.distance_speed = 0.5;
    rec->calls.clear();
    return s;
  }
  std::shared_ptr<vu::enemy_unit_t> add_boss(vb::system_t& s, std::int32_t x, std::int32_t y) {
    // The type word foe_boss makes this an event unit; the row is the same 0x10 the player uses.
    auto enemy = vu::make_enemy_unit(vu::unit_init_from_parameters(s, &row(0x10), x, y, 4, vu::foe_boss, nullptr));
    s.units[enemy->id] = enemy;
    return enemy;
  }
  std::vector<std::string> labels() const { return rec->labels(); }
  std::string args_of(const std::string& label) const {
    for (const auto& call : rec->calls)
      if (call.label == label) return call.args;
    return "(none)";
  }
  // "label<-parent" of each command, in order.
  std::vector<std::string> chain() const {
    std::vector<std::string> out;
    // Records that are not commands, such as camera_state, appear in labels() but are left out
    // here, since they have no place in the parent chain.
    for (const auto& call : rec->calls)
      if (call.is_command) out.push_back(call.label + "<-" + call.parent);
    return out;
  }
  static std::string num(float v) { return varune::battle::act::describe_number(v); }
  static std::string point(const D3DXVECTOR3& p) { return "[" + num(p.x) + "," + num(p.y) + "," + num(p.z) + "]"; }
};

// Lua source text, not a number: pasted into a script it evaluates to NaN, which marks an argument
// as not given.
constexpr const char* kNaN = "0/0";

// The first argument picks the target, 1 for the event units and 0 for the player; rest must
// supply the other nine.
std::string look_boss(int bosses, const std::string& rest) { return "return _BTL_LookBoss(" + std::to_string(bosses) + ", " + rest + ")"; }

TEST_F(CameraLooksTest, WithoutAnEventUnitOnlyTheFocusIsDropped) {
  with_player();
  // Seven NaNs fill the arguments between the target and the focus, so a call adds just the focus
  // and the seconds.
  const std::string nans = std::string(kNaN) + ", " + kNaN + ", " + kNaN + ", " + kNaN + ", " + kNaN + ", " + kNaN +
                           ", " + kNaN;
  EXPECT_EQ(run(look_boss(1, nans + ", " + kNaN + ", 1")), "false");
  EXPECT_EQ(labels(), std::vector<std::string>{"make_drop_focus_callback"});

  // With a focus and no distance: the default focus range, squared.
  rec->calls.clear();
  EXPECT_EQ(run(look_boss(1, nans + ", 2, 1")), "false");
  EXPECT_EQ(labels(), (std::vector<std::string>{"make_drop_focus_callback", "camera_state", "focus_effect"}));
  EXPECT_NE(args_of("focus_effect").find("block=[1,2,2,2,1,0,0,0,0,0,0,0,0,nan,nan,nan,0,0,0,36,0,0,1,0,0,0]"),
            std::string::npos)
      << args_of("focus_effect");
  EXPECT_NE(args_of("focus_effect").find("fade_in=0.5 fade_out=0.5"), std::string::npos);
}

TEST_F(CameraLooksTest, BossesAreLookedAtFromTheMeanOfTheirCorners) {
  vb::system_t& s = with_player();
  auto a = add_boss(s, 1, 1);
  auto b = add_boss(s, 3, 2);
  // The area's x1 and y1 are exclusive, hence the minus 1. Each boss adds four corners, so two
  // bosses make the divisor 8. With one-cell areas at (1,1) and (3,2), x is 16 / 8 + 0.5 = 2.5 and
  // z is 12 / 8 = 1.5.
  float sx = 0.0f, sz = 0.0f;
  for (const auto& u : {a, b}) {
    const auto& r = u->has_area_t::area;
    sx += 2.0f * static_cast<float>(r.x0) + 2.0f * static_cast<float>(r.x1 - 1);
    sz += 2.0f * static_cast<float>(r.y0) + 2.0f * static_cast<float>(r.y1 - 1);
  }
  // x and z move the centre; the height is in cells.
  EXPECT_EQ(run("return _BTL_LookBoss(1, 0.5, 2, 0, 0/0, 0/0, 0/0, 0/0, 0/0, 0.25)"), "true");
  // The height argument 2 becomes 10, which is 5 world units a cell.
  const D3DXVECTOR3 expected = varune::stratum::point_to_world({sx / 8.0f + 0.5f, sz / 8.0f}, 10.0f);
  EXPECT_EQ(args_of("camera_look_over"), "point=" + point(expected) + " follow=0 seconds=0.25");
  EXPECT_EQ(labels(), (std::vector<std::string>{"make_drop_focus_callback", "camera_look_over"}));

  // A defeated boss no longer counts.
  rec->calls.clear();
  // Neither boss is erased from s.units here; zero life alone rules them out. Both must fall, as
  // one left alive would still be a target.
  a->set_life(0.0, false);
  b->set_life(0.0, false);
  EXPECT_EQ(run("return _BTL_LookBoss(1, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0.25)"), "false");
}

TEST_F(CameraLooksTest, ALongLookIsUndoneByTheReturnToThePlayer) {
  vb::system_t& s = with_player();
  // Degrees become radians; a missing distance comes from the camera now.
  EXPECT_EQ(run("return _BTL_LookBoss(0, 0/0, 0/0, 0/0, 30, 0/0, 0/0, 45, 0/0, 2)"), "true");
  const auto& area = s.active_player()->has_area_t::area;
  const std::string player_at = point(varune::stratum::rect_to_world({area.x0, area.y0, area.x1, area.y1}));
  EXPECT_EQ(args_of("camera_look_over"), "point=" + player_at + " follow=" + std::to_string(s.active_player()->id) +
                                             " seconds=2");
  EXPECT_EQ(args_of("camera_fov_over"), "fov=" + num(45.0f * 0.017453292f) + " seconds=2");
  // Only the axis was given, so angle 2 and distance 30 are the camera's current values, passed on
  // without a degree conversion.
  EXPECT_EQ(args_of("camera_angles_over"),
            "axis=" + num(30.0f * 0.017453292f) + " angle=2 distance=30 seconds=2 transition=1");
  // Two seconds count as a long look and set this flag together with transition=1; the one-second
  // look further down sets neither.
  EXPECT_TRUE(s.camera_reset);

  rec->calls.clear();
  EXPECT_EQ(run("return _BTL_LookPlayer(0.5)"), "true");
  EXPECT_EQ(labels(), (std::vector<std::string>{"make_drop_focus_callback", "camera_projection_over", "camera_look_over",
                                                "camera_state", "camera_angles_over"}));
  EXPECT_EQ(args_of("camera_projection_over"), "fov=nan aspect=nan seconds=0.5");
  // With the flag set, the return sends the camera defaults 0.25, 0.5 and 40, then clears the flag
  // so that they are sent once.
  EXPECT_EQ(args_of("camera_angles_over"), "axis=0.25 angle=0.5 distance=40 seconds=0.5 transition=0");
  EXPECT_FALSE(s.camera_reset);

  // A short look needs no reset: the return restores whatever was changed,
  // over the fallback time when none is given.
  rec->calls.clear();
  EXPECT_EQ(run("return _BTL_LookBoss(0, 0/0, 0/0, 0/0, 30, 0/0, 0/0, 0/0, 0/0, 1)"), "true");
  EXPECT_NE(args_of("camera_angles_over").find("transition=0"), std::string::npos);
  EXPECT_FALSE(s.camera_reset);
  rec->calls.clear();
  EXPECT_EQ(run("return _BTL_LookPlayer(0/0)"), "true");
  // With the flag clear, the angles go out as NaN instead of the defaults, and 0.75 replaces the
  // missing time.
  EXPECT_EQ(args_of("camera_angles_over"), "axis=nan angle=nan distance=nan seconds=0.75 transition=0");
}

TEST_F(CameraLooksTest, TheSkipInputMakesEveryMoveImmediate) {
  with_player();
  varune::input_info::environment().story_skip = [] { return true; };
  EXPECT_EQ(run("return _BTL_LookBoss(0, 0/0, 0/0, 0/0, 30, 10, 20, 0/0, 0/0, 3)"), "true");
  EXPECT_NE(args_of("camera_look_over").find("seconds=0"), std::string::npos);
  // Cutting the text at "seconds" leaves time and transition for an exact match: a look of 3
  // seconds loses its long transition as well as its time.
  EXPECT_EQ(args_of("camera_angles_over").substr(args_of("camera_angles_over").find("seconds")),
            "seconds=0 transition=0");
  rec->calls.clear();
  EXPECT_EQ(run("return _BTL_LookPlayer(2)"), "true");
  EXPECT_NE(args_of("camera_look_over").find("seconds=0"), std::string::npos);
  // The trailing space keeps a fraction such as seconds=0.5 from matching.
  EXPECT_NE(args_of("camera_angles_over").find("seconds=0 "), std::string::npos);
}

TEST_F(CameraLooksTest, TheFocusEffectIsReleasedOnce) {
  vb::system_t& s = with_player();
  EXPECT_EQ(run("return _BTL_LookBoss(0, 0/0, 0/0, 0/0, 0/0, 0/0, 5, 0/0, 1, 0)"), "true");
  ASSERT_TRUE(s.look_token);
  EXPECT_NE(args_of("focus_effect").find(",25,0,0,1,0,0,0]"), std::string::npos)
      << "distance 5 gives the range 25: " << args_of("focus_effect");
  // A weak pointer watches the token without keeping it alive, so the last check can tell whether
  // every owner has let go.
  std::weak_ptr<void> token = s.look_token;
  rec->calls.clear();
  // The first return hands the token to its release command and leaves look_token empty, so the
  // second finds nothing to release. The script returns no value, hence the empty result.
  EXPECT_EQ(run("_BTL_LookPlayer(0) _BTL_LookPlayer(0)"), "");
  EXPECT_FALSE(s.look_token);
  int releases = 0;
  for (const std::string& label : labels()) releases += label == "make_callback" ? 1 : 0;
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(token.expired()) << "the release command let it go when it ran";
}

TEST_F(CameraLooksTest, BothLooksGoOnTheSecondContainerOneCommandAfterAnother) {
  with_player();
  EXPECT_EQ(run("return _BTL_LookBoss(0, 0/0, 0/0, 0/0, 30, 10, 5, 45, 1, 2)"), "true");
  // The first command hangs on the blocking container and each later one names its predecessor as
  // parent, so a changed order or a command started in parallel shows up here.
  EXPECT_EQ(chain(), (std::vector<std::string>{"make_drop_focus_callback<-blocking",
                                               "focus_effect<-make_drop_focus_callback",
                                               "camera_look_over<-focus_effect", "camera_fov_over<-camera_look_over",
                                               "camera_angles_over<-camera_fov_over"}));
  rec->calls.clear();
  EXPECT_EQ(run("return _BTL_LookPlayer(2)"), "true");
  // The make_callback link is there because the look before it took a focus; a return without a
  // held token has no such command.
  EXPECT_EQ(chain(), (std::vector<std::string>{"make_drop_focus_callback<-blocking",
                                               "make_callback<-make_drop_focus_callback",
                                               "camera_projection_over<-make_callback",
                                               "camera_look_over<-camera_projection_over",
                                               "camera_angles_over<-camera_look_over"}));
}

TEST_F(CameraLooksTest, WithoutABattleBothAnswerFalse) {
  // No battle was made, but SetUp has already registered the functions, so the answer is a plain
  // false and not a Lua error.
  EXPECT_EQ(run("return _BTL_LookBoss(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"), "false");
  EXPECT_EQ(run("return _BTL_LookPlayer(1)"), "false");
}

}  // namespace VARUNE_TEST_NS
