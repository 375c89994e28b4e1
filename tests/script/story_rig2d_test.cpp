// Rig2D characters: placing, motions, expressions, speed, lip sync, stands
// and the queued interaction commands, as the bindings hand them to the
// Rig2D port.
#include <algorithm>

#include "platform/shell_settings.h"
#include "script/bind/story_calls.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using scripttest::Call;
using varune::story::story;

// The fixture's Rig2D port knows just two models, "chara" and "BG", so a call that names 'nobody'
// takes the path where no model is found.
class StoryRig2D : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    ports.rig2d.models["chara"] = {};
    ports.rig2d.models["BG"] = {};
  }
  void TearDown() override {
    // The flag is a global outside the story state, and one test sets it to 0. A failed ASSERT
    // leaves that test at once, so the reset has to happen here, where it runs either way.
    AdvEffectEnable = 1;
    LuaFixture::TearDown();
  }
};

// A name that starts with '#' places a copy, and any other name places a model. An empty layer
// name becomes "BG". The order -1 reaches the port as 0 in the first call and 1 in the second,
// while an explicit 7 passes unchanged.
TEST_F(StoryRig2D, PlacingAModelOrACopy) {
  ASSERT_EQ(run("_r2d_layer('#', '', -1)"), "");
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"make_layer", {"#BG", "BG", "0"}}));
  EXPECT_TRUE(ports.title.calls.empty()) << "a copy marks nothing";
  ASSERT_EQ(run("_r2d_layer('#chara', 'twin', -1)"), "");
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"make_layer", {"#chara", "twin", "1"}}));
  ASSERT_EQ(run("_r2d_layer('mika', 'chara', 7)"), "");
  // The whole list is compared, not just its last entry, so this also proves that the '#chara'
  // call before it marked nothing.
  EXPECT_EQ(ports.title.calls, (std::vector<Call>{{"set_me_flag", {"mika", "1"}}}));
  // The port gets the name doubled around a backslash, while the seen mark above uses the bare
  // name.
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"make_layer", {"mika\\mika", "chara", "7"}}));
  EXPECT_EQ(story().last_layer_name, "chara");
}

TEST_F(StoryRig2D, MotionsAndExpressionsMarkTheLayerNameSeen) {
  // The seen item is "<layer name>_<group>", with the layer's own spelling.
  ASSERT_EQ(run("_r2d_motion('idle', 'CHARA', 3)"), "");
  // The port receives the name as the script wrote it, but the mark uses "chara", so the model is
  // found without regard to case.
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"start_named_motion", {"CHARA", "idle", "3"}}));
  EXPECT_EQ(ports.title.calls.back(), (Call{"set_me_flag", {"chara_idle", "1"}}));
  ASSERT_EQ(run("_r2d_express('smile', 'chara')"), "");
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"set_expression", {"chara", "smile"}}));
  EXPECT_EQ(ports.title.calls.back(), (Call{"set_me_flag", {"chara_smile", "1"}}));

  // An empty model name is the last layer's.
  story().last_layer_name = "BG";
  ASSERT_EQ(run("_r2d_motion('wave', '', 1)"), "");
  EXPECT_EQ(ports.title.calls.back(), (Call{"set_me_flag", {"BG_wave", "1"}}));

  // Both counts are taken first because looking at the last call could not show that nothing was
  // added.
  const std::size_t rig_calls = ports.rig2d.calls.size(), title_calls = ports.title.calls.size();
  ASSERT_EQ(run("_r2d_motion('idle', 'nobody', 1) _r2d_express('smile', 'nobody')"), "");
  EXPECT_EQ(ports.rig2d.calls.size(), rig_calls) << "no model: nothing happens";
  EXPECT_EQ(ports.title.calls.size(), title_calls);

  // An empty group still has a memo here, while a group without one and an unknown model both give
  // an empty string.
  EXPECT_EQ(eval("_r2d_motion_memo('', 'chara')"), "breathing");
  EXPECT_EQ(eval("_r2d_motion_memo('wave', 'chara')"), "");
  EXPECT_EQ(eval("_r2d_motion_memo('idle', 'nobody')"), "");
}

TEST_F(StoryRig2D, SpeedAndLipSync) {
  // The name '*' changes the port's time scale and leaves each model's own speed alone.
  ASSERT_EQ(run("_r2d_speed(0.5, '*')"), "");
  EXPECT_EQ(ports.rig2d.time_scale, 0.5);
  EXPECT_EQ(ports.rig2d.models["chara"].speed, 1) << "no model's own speed";
  story().last_layer_name = "chara";
  // The empty name falls back to the last layer, so the speed 2 lands on "chara" and "BG" stays at
  // 1.
  ASSERT_EQ(run("_r2d_speed(2, '') _r2d_lipsync(false, 'chara')"), "");
  EXPECT_EQ(ports.rig2d.models["chara"].speed, 2);
  EXPECT_EQ(ports.rig2d.models["BG"].speed, 1);
  EXPECT_FALSE(ports.rig2d.models["chara"].lip_sync);
}

TEST_F(StoryRig2D, StandsTheirFadesAndRemoval) {
  ASSERT_EQ(run("_r2d_stand('s_a_01', 3, -1, 2)"), "");
  // The script's fade of -1 arrives as 0.3: a negative time asks for the default fade.
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"place_stand", {"s_a_01", "3", "0.3", "2"}}));
  EXPECT_EQ(ports.story.calls.back(), (Call{"raise_skip_counter", {"2"}})) << "a fade above a frame";
  EXPECT_EQ(story().last_layer_name, "s_a_01");

  // No fade while skipping or without the effect setting; no clock restart.
  ports.story.calls.clear();
  // Skipping and the cleared effect setting are tried one at a time. Either alone turns the
  // requested 0.5 into 0, and the story port's list, emptied above, must still be empty after
  // both.
  story().skip_active = true;
  ASSERT_EQ(run("_r2d_stand('s_a_01', 5, 0.5, 0)"), "");
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"place_stand", {"s_a_01", "5", "0", "0"}}));
  story().skip_active = false;
  AdvEffectEnable = 0;
  ASSERT_EQ(run("_r2d_stand('s_a_01', 4, 0.5, 0)"), "");
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"place_stand", {"s_a_01", "4", "0", "0"}}));
  EXPECT_TRUE(ports.story.calls.empty());
  AdvEffectEnable = 1;

  // An empty name on slot 1: the screen fades and every stand goes.
  ASSERT_EQ(run("_r2d_stand('', 1, 0.5, 0)"), "");
  // The fade time goes to the screen here instead of to a stand.
  EXPECT_EQ(ports.story.calls.back(), (Call{"fade_screen", {"0.5"}}));
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"remove_stands", {}}));
  // Because the name survives the removal, a later command with an empty name still refers to this
  // stand.
  EXPECT_EQ(story().last_layer_name, "s_a_01") << "kept";
}

TEST_F(StoryRig2D, QueuedCommandsAndTheirTexts) {
  story().last_layer_name = "chara";
  // Forty characters are more than a queued text keeps; each of the three texts comes back as its
  // first 31.
  const std::string long_text(40, 'a');
  ASSERT_EQ(run("_r2d_eyes(false, '')"), "");
  ASSERT_EQ(run("_r2d_touch('" + long_text + "', '" + long_text + "', '" + long_text + "', 'chara')"), "");
  ASSERT_EQ(run("_r2d_free(2, 'wave', 'v1', 'chara')"), "");
  const auto& q = story().rig2d_commands;
  // This has to be an ASSERT, since the lines below index the queue and would read past its end if
  // a command were missing.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].kind, 1) << "false still queues the eyes";
  // The empty model name was filled in when the command was queued, from the last layer's name.
  EXPECT_EQ(q[0].model, "chara");
  EXPECT_EQ(q[1].area, std::string(31, 'a'));
  EXPECT_EQ(q[1].motion, std::string(31, 'a'));
  EXPECT_EQ(q[1].voices, std::string(31, 'a'));
  // The script's single time of 2 sets both the timer and the interval.
  EXPECT_EQ(q[2].timer, 2);
  EXPECT_EQ(q[2].interval, 2);

  // The frame's run goes to the port.
  varune::bind::run_rig2d_commands(0.5, {.x = 10, .y = 20, .pressed = true, .active = true});
  // The frame time comes first, then the pointer's position and its two flags, all recorded as
  // text.
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"process_requests", {"0.5", "10", "20", "true", "true"}}));
  // A voice list made only of blanks and separators has nothing to pick from and gives an empty
  // string.
  EXPECT_EQ(varune::bind::pick_voice(" ,/"), "");
}

}  // namespace VARUNE_TEST_NS
