// Rig2D characters: placing, motions, expressions, speed, lip sync, stands
// and the queued interaction commands.
#include <algorithm>

#include "script/bind/story_calls.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using scripttest::Call;
using varune::story::story;

class StoryRig2D : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    ports.rig2d.models["chara"] = {.base_name = "mika"};
    ports.rig2d.models["BG"] = {.base_name = "room"};
  }
  varune::bind::rig2d_model_t& mika() { return ports.rig2d.models["chara"]; }
};

TEST_F(StoryRig2D, PlacingAModelOrACopy) {
  ASSERT_EQ(run("_r2d_layer('#', '', -1)"), "");
  EXPECT_EQ(ports.story.calls.back(), (Call{"place_rig2d_model", {"#BG", "BG", "0"}}));
  EXPECT_TRUE(ports.title.calls.empty()) << "a copy marks nothing";
  ASSERT_EQ(run("_r2d_layer('mika', 'chara', -1)"), "");
  EXPECT_EQ(ports.title.calls, (std::vector<Call>{{"set_me_flag", {"mika", "1"}}}));
  std::string path = ports.story.calls.back().args.at(0);
  std::replace(path.begin(), path.end(), '\\', '/');
  EXPECT_NE(path.find("model/mika/mika"), std::string::npos) << path;
  EXPECT_EQ(ports.story.calls.back().args.at(2), "1");
  EXPECT_EQ(story().last_layer_name, "chara");
  EXPECT_FALSE(story().loading);
}

TEST_F(StoryRig2D, MotionsExpressionsAndMemos) {
  mika().idle_counter = 40;
  std::srand(7);
  ASSERT_EQ(run("_r2d_motion('idle', 'CHARA', 3)"), "");
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"start_named_motion", {"CHARA", "idle", "3"}}));
  EXPECT_NE(std::string("idle0 idle1 idle2 idle3").find(ports.rig2d.last_started), std::string::npos);
  EXPECT_FALSE(ports.rig2d.last_started.empty()) << "one of the group of four";
  EXPECT_EQ(mika().idle_counter, 0);
  EXPECT_EQ(ports.title.calls.back(), (Call{"set_me_flag", {"mika_idle", "1"}}));

  mika().idle_counter = 3;
  ASSERT_EQ(run("_r2d_express('smile', 'chara')"), "");
  EXPECT_EQ(mika().idle_counter, 0);
  EXPECT_EQ(ports.title.calls.back(), (Call{"set_me_flag", {"mika_smile", "1"}}));
  const std::size_t before = ports.rig2d.calls.size();
  ASSERT_EQ(run("_r2d_motion('idle', 'nobody', 1) _r2d_express('smile', 'nobody')"), "");
  EXPECT_EQ(ports.rig2d.calls.size(), before) << "no model: nothing happens";

  EXPECT_EQ(eval("_r2d_motion_memo('', 'chara')"), "breathing") << "the standing motion's";
  EXPECT_EQ(eval("_r2d_motion_memo('wave', 'chara')"), "");
  EXPECT_EQ(eval("_r2d_motion_memo('idle', 'nobody')"), "");
}

TEST_F(StoryRig2D, SpeedLipSyncAndStands) {
  ASSERT_EQ(run("_r2d_speed(2, '*')"), "");
  EXPECT_EQ(story().rig2d_speed, 2);
  EXPECT_EQ(mika().speed, 1) << "no model's own speed";
  ASSERT_EQ(run("_r2d_speed(0.5, 'chara') _r2d_lipsync(true, 'chara')"), "");
  EXPECT_EQ(mika().speed, 0.5);
  EXPECT_TRUE(mika().lip_sync);

  ports.story.planes = {{.name = "girl", .kind = 1}};
  ASSERT_EQ(run("_r2d_stand('mika', 2, 0.5, 0)"), "");
  EXPECT_EQ(ports.story.calls.at(0), (Call{"show_rig2d_stand", {"mika", "2", "0.5", "0"}}));
  EXPECT_EQ(ports.story.calls.at(1), (Call{"raise_skip_counter", {"2"}}));
  ASSERT_EQ(run("_r2d_stand('', 1, -1, 0)"), "");
  ASSERT_EQ(ports.story.planes.size(), 1u) << "only Rig2D stands go";
  EXPECT_EQ(ports.story.planes[0].name, "girl");
}

TEST_F(StoryRig2D, QueuedCommandsAndTheirTexts) {
  story().last_layer_name = "chara";
  const std::string long_text(40, 'a');
  ASSERT_EQ(run("_r2d_eyes(false, '')"), "");
  ASSERT_EQ(run("_r2d_touch('" + long_text + "', '" + long_text + "', '" + long_text + "', 'chara')"), "");
  ASSERT_EQ(run("_r2d_free(2, 'wave', 'v1', 'chara')"), "");
  const auto& q = story().rig2d_commands;
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].kind, 1) << "false still queues the eyes";
  EXPECT_EQ(q[0].model, "chara");
  EXPECT_EQ(q[1].area, std::string(31, 'a'));
  EXPECT_EQ(q[1].motion, std::string(31, 'a'));
  EXPECT_EQ(q[1].voices, std::string(31, 'a'));
  EXPECT_EQ(q[2].timer, 2);
  EXPECT_EQ(q[2].interval, 2);
}

TEST_F(StoryRig2D, TouchAndFreeCommandsRun) {
  // A touch with an empty voice list starts its motion without a voice.
  ASSERT_EQ(run("_r2d_touch('head', 'wave', '', 'chara')"), "");
  ports.rig2d.hit = true;
  varune::bind::run_rig2d_commands(0.016, {.x = 10, .y = 20, .pressed = true, .down = true});
  EXPECT_EQ(ports.rig2d.calls.back(), (Call{"start_named_motion", {"chara", "wave", "1"}}));
  for (const Call& c : ports.story.calls) EXPECT_NE(c.method, "play_voice");

  // Blocked while a one-shot motion shows.
  ports.rig2d.calls.clear();
  varune::bind::run_rig2d_commands(0.016, {.pressed = true});
  EXPECT_TRUE(ports.rig2d.calls.empty());

  story().rig2d_commands.clear();
  mika().one_shot_motion.clear();
  ASSERT_EQ(run("_r2d_free(1, 'wave', 'v1, v2/v3', 'chara')"), "");
  varune::bind::run_rig2d_commands(0.6, {});
  EXPECT_TRUE(ports.story.calls.empty());
  varune::bind::run_rig2d_commands(0.6, {});
  ASSERT_EQ(ports.story.calls.size(), 1u);
  EXPECT_EQ(ports.story.calls[0].method, "play_voice");
  EXPECT_NE(std::string("v1 v2 v3").find(ports.story.calls[0].args[0]), std::string::npos);
  EXPECT_EQ(story().rig2d_commands[0].timer, 1) << "restarts from the interval";
  EXPECT_EQ(varune::bind::pick_voice(" ,/"), "");
}

}  // namespace VARUNE_TEST_NS
