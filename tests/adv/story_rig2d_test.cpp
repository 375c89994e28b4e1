// Rig2D characters on the story stage with the demo character on OpenGL
// headless: layers and stands (placing, moving, replacing, fading out, the
// "l" variant), speed, the standing requests (eyes, touch, idle), the
// mouths moved by voices, leaving the story screen and the catch-up while
// skipping.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "adv/story_layers.h"
#include "adv/story_rig2d.h"
#include "adv/story_scene.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "rig2d/app/app_allocator.h"
#include "rig2d/app/app_view.h"
#include "rig2d/core/rig_core.h"
#include "script/LuaScript.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "script/story_voice.h"
#include "platform/sound.h"
#include "sys/audio.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/script/recording_ports.h"
#include "tests/support/golden_image.h"
#include "tests/support/story_harness.h"
#include "tools/common/rig_demo_character.h"
#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

namespace fs = std::filesystem;
using varune::adv::find_r2d_model;
using varune::adv::layer_table;
using varune::adv::story_model_t;
using varune::story::story;

// Fixture that runs a story scene with Rig2D started on its device. SetUp saves the title port,
// the voice player and the voice level source and puts recorders in place of the first two.
// TearDown puts all three back, since those settings are global and outlive the fixture.
class StoryRig2DStage : public ::testing::Test {
 protected:
  StoryRig2DStage() : h(testsupport::story_harness_t::device_t::opengl) {}
  void SetUp() override {
    previous_handler_ = rigGetLogHandler();
    // Slot positions are worked out from this size: the tests expect x 640 for slot 3 (half of
    // 1280), x 960 for slot 5 (three quarters) and y 0.45 * 720 = 324.
    DrawingRectangle = {0, 0, 1280, 720};
    ScreenScale = 1.0;
    // The demo character under the names the tests use; "X" has only a
    // left-hand variant.
    for (const char* name : {"s_ysmo_01", "s_a_01", "s_a_02", "s_b_01"}) Character(name, name);
    Character("X", "Xl");
    // The long wait keeps the script in its first step, so whatever happens on the stage comes
    // from the commands a test sends through lua().
    h.add_script("r2", "story_steps('r2', { top = { function() _wait('', 1000, false) end, function() end } })\n");
    ASSERT_TRUE(h.start("r2")) << h.log();
    h.step();
    rig2d::ResetRenderTargetSize();
    rig2d::StartRig2D(g_d3dApp->device);
    // The ports are taken as a set, changed in one place and installed again, so the others stay
    // as the harness set them.
    varune::bind::ScriptPorts ports = varune::bind::script_ports();
    previous_title_ = ports.title;
    ports.title = &title;
    varune::bind::install_script_ports(ports);
    previous_voice_ = varune::adv::r2d_voice();
    previous_levels_ = varune::adv::voice_levels();
    // The recorder writes into this fixture, so it must not stay installed after the test;
    // TearDown swaps it out.
    varune::adv::r2d_voice() = [this](const std::string& name) { voices.push_back(name); };
  }
  void TearDown() override {
    varune::bind::ScriptPorts ports = varune::bind::script_ports();
    ports.title = previous_title_;
    varune::bind::install_script_ports(ports);
    // Leaving the screen empties the layers, the standing requests and the manager's models and
    // sets the frame time scale back to 1, so it has to come while Rig2D is still running.
    varune::adv::leave_story_screen(true);
    story().skip_active = false;
    varune::adv::r2d_voice() = previous_voice_;
    varune::adv::voice_levels() = previous_levels_;
    rig2d::ShutdownRig2D();
    rig2d::RigFramework::ResetForTesting();
    rigSetLogHandler(previous_handler_);
    rig2d::ResetRenderTargetSize();
    testsupport::ReleaseStoryDrawing();
  }

  // Folder and file name are separate so that a folder can lack the file of its own name:
  // Character("X", "Xl") gives a folder "X" holding only the "l" variant.
  void Character(const std::string& folder, const std::string& file) {
    rigfolder::ModelFolder f = rigdemo::DemoCharacter();
    f.name = file;
    ASSERT_TRUE(rigfolder::WriteModelFolder((h.folder.path() / "program" / "model" / folder).string(), f));
  }
  std::string lua(const std::string& code) { return h.lua(code); }
  // Matches the name exactly, unlike find_r2d_model, which also finds "BG" as "bg". The result
  // points into the table itself, so ask again after a command that may change the layers.
  const varune::adv::layer_entry_t* entry(const std::string& name) {
    for (const auto& e : layer_table())
      if (e.name == name) return &e;
    return nullptr;
  }
  // Layer steps of 1/60 s for the seconds.
  void run(double seconds) {
    // Rounding matters: 1.0 / 60 must give one step and 0.35 must give 21, even if the product
    // falls just under the whole number.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) varune::adv::layer_step(1.0 / 60);
  }
  // Each frame handles the requests first and then steps the layers, so a reaction started by a
  // request gets a layer step in the same frame. The input is a copy; its position and activity
  // hold for the whole time.
  void requests(double seconds, varune::bind::rig2d_input_t input = {}) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) {
      varune::adv::process_r2d_requests(1.0 / 60, input);
      // A click lasts one frame. Without this a longer call would click again on every frame.
      input.pressed = false;
      varune::adv::layer_step(1.0 / 60);
    }
  }
  // One layer draw inside a scene, as the frame step draws.
  void draw() {
    g_d3dApp->device->BeginScene();
    varune::adv::layer_draw();
    g_d3dApp->device->EndScene();
  }
  // A running stand with no fade, updated once.
  story_model_t* Stand(const std::string& name, int slot) {
    // The empty name in _r2d_motion means the layer made last, here the new stand. The motion is
    // needed because a model is not initialized before its first one. A failed load gives null, so
    // callers check the result.
    EXPECT_EQ(lua("_r2d_stand('" + name + "', " + std::to_string(slot) + ", 0, 0) _r2d_motion('idle', '', 2)"), "");
    run(1.0 / 60);
    return find_r2d_model(name);
  }

  testsupport::story_harness_t h;
  // Keeps each call as its name and its arguments as strings. Google Test builds a new fixture for
  // each test, so this and the voices start empty.
  scripttest::RecordingTitlePort title;
  std::vector<std::string> voices;
  // Open to the tests, because one of them puts the real player back to check what it does with a
  // reaction's voice.
  varune::adv::r2d_voice_player previous_voice_;  // the game's own player

 private:
  varune::bind::TitlePort* previous_title_ = nullptr;
  rigLogFunction previous_handler_ = nullptr;
  varune::adv::voice_level_source previous_levels_;
};

TEST_F(StoryRig2DStage, ALayerWaitsForItsFirstMotion) {
  // An empty layer name becomes "BG". With priority -1 the layer gets one by itself: 0 for this
  // first layer and 1 for "twin" below.
  ASSERT_EQ(lua("_r2d_layer('s_ysmo_01', '', -1)"), "");
  const auto* bg = entry("BG");
  ASSERT_NE(bg, nullptr) << h.log();
  EXPECT_EQ(bg->kind, varune::adv::kR2DLayerKind);
  EXPECT_EQ(bg->priority, 0);
  story_model_t* m = find_r2d_model("bg");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "BG");
  EXPECT_EQ(m->x, 0.0f);
  EXPECT_EQ(m->y, 0.0f);
  EXPECT_FALSE(m->IsInitialized()) << "neither updated nor drawn yet";
  EXPECT_EQ(title.calls.back(), (scripttest::Call{"set_me_flag", {"s_ysmo_01", "1"}}));
  ASSERT_EQ(lua("_r2d_motion('idle', '', 2)"), "");
  EXPECT_TRUE(m->IsInitialized());
  // The flag for a motion is the layer's name and the motion group joined by "_", while the flag
  // for the layer above used the model's file name.
  EXPECT_EQ(title.calls.back(), (scripttest::Call{"set_me_flag", {"BG_idle", "1"}}));
  EXPECT_EQ(m->GetCurrentGroup(), "idle");

  // A copy of a layer's model; a copy of nothing makes nothing.
  ASSERT_EQ(lua("_r2d_layer('#BG', 'twin', -1) _r2d_layer('#none', 'bad', -1)"), "");
  ASSERT_NE(find_r2d_model("twin"), nullptr);
  EXPECT_EQ(find_r2d_model("twin")->GetCurrentGroup(), "idle");
  EXPECT_EQ(entry("twin")->priority, 1);
  EXPECT_EQ(entry("bad"), nullptr);
  // The name is remembered although no layer was made.
  EXPECT_EQ(story().last_layer_name, "bad");
  // "#" alone copies "BG" into a new "BG": the source is found before the
  // old layer goes.
  ASSERT_EQ(lua("_r2d_layer('#', '', -1)"), "");
  ASSERT_NE(find_r2d_model("BG"), nullptr);
  EXPECT_NE(find_r2d_model("BG"), m);
  EXPECT_EQ(find_r2d_model("BG")->GetCurrentGroup(), "idle");
  // A folder that does not exist.
  ASSERT_EQ(lua("_r2d_layer('nobody', 'n', 2)"), "");
  EXPECT_EQ(entry("n"), nullptr);
}

TEST_F(StoryRig2DStage, StandsMoveAndAreReplacedOnTheirSlots) {
  ASSERT_EQ(lua("_r2d_stand('s_a_01', 3, 0.3, 0) _r2d_motion('idle', '', 2)"), "");
  story_model_t* a = find_r2d_model("s_a_01");
  ASSERT_NE(a, nullptr) << h.log();
  EXPECT_EQ(entry("s_a_01")->kind, varune::adv::kR2DStandKind);
  EXPECT_EQ(entry("s_a_01")->priority, 110);
  EXPECT_EQ(a->stand_slot, 3);
  // Already at its slot before any step: a fade-in changes the opacity, not the place.
  EXPECT_FLOAT_EQ(a->x, 640.0f);
  EXPECT_FLOAT_EQ(a->y, 0.45f * 720);
  EXPECT_FLOAT_EQ(a->scale_x, 0.8f);
  EXPECT_EQ(a->opacity(), 0.0f) << "a fade-in starts transparent";
  run(0.35);
  EXPECT_EQ(a->opacity(), 1.0f);

  // The same stand moves to slot 5 over the fade; no new model.
  const std::size_t models = rig2d::AppRig2DManager::GetInstance()->GetModels().size();
  ASSERT_EQ(lua("_r2d_stand('s_a_01', 5, 0.3, 0)"), "");
  EXPECT_EQ(find_r2d_model("s_a_01"), a);
  EXPECT_EQ(rig2d::AppRig2DManager::GetInstance()->GetModels().size(), models);
  EXPECT_EQ(a->stand_slot, 5);
  EXPECT_EQ(entry("s_a_01")->priority, 109);
  // Nine steps, half of the 0.3 s move, so x must lie strictly between the two slots. The 12 steps
  // that follow bring the total to 0.35 s, past the end.
  run(0.15);
  EXPECT_GT(a->x, 640.0f);
  EXPECT_LT(a->x, 960.0f) << "moving";
  run(0.2);
  EXPECT_FLOAT_EQ(a->x, 960.0f);
  EXPECT_EQ(a->opacity(), 1.0f);

  // Another look of the character on slot 1 takes the place, slot and
  // priority.
  ASSERT_EQ(lua("_r2d_stand('s_a_02', 1, 0.3, 0)"), "");
  EXPECT_EQ(entry("s_a_01"), nullptr);
  story_model_t* b = find_r2d_model("s_a_02");
  ASSERT_NE(b, nullptr);
  // Checked with no step in between: the new look starts where the old one stood instead of
  // travelling there. Slot 1 was asked for, yet it keeps slot 5, because slot 1 leaves a character
  // where it already is.
  EXPECT_FLOAT_EQ(b->x, 960.0f);
  EXPECT_EQ(b->stand_slot, 5);
  EXPECT_EQ(entry("s_a_02")->priority, 109);
  EXPECT_NE(b, a);

  // Another character on slot 1 with no stand goes to slot 3.
  ASSERT_EQ(lua("_r2d_stand('s_b_01', 1, 0, 0)"), "");
  ASSERT_NE(find_r2d_model("s_b_01"), nullptr);
  EXPECT_EQ(find_r2d_model("s_b_01")->stand_slot, 3);

  // An empty name fades the slot's stand out and deletes its entry; the
  // model stays loaded.
  ASSERT_EQ(lua("_r2d_stand('', 5, 0.5, 0)"), "");
  // The entry has to last through the fade, or there would be nothing left to draw while it fades.
  // The 33 steps that follow cover 0.55 s, just past the 0.5 s.
  ASSERT_NE(entry("s_a_02"), nullptr);
  run(0.55);
  EXPECT_EQ(entry("s_a_02"), nullptr);
  const auto& live = rig2d::AppRig2DManager::GetInstance()->GetModels();
  EXPECT_NE(std::find(live.begin(), live.end(), b), live.end());

  // An empty name on slot 1 removes every stand, layers stay.
  ASSERT_EQ(lua("_r2d_layer('s_ysmo_01', 'back', 0) _r2d_stand('', 1, 0.5, 0)"), "");
  // No step has run since the command, so here the entry goes at once even though 0.5 s was given.
  // Removing a single slot keeps it until the fade is over.
  EXPECT_EQ(entry("s_b_01"), nullptr);
  EXPECT_NE(entry("back"), nullptr);
}

TEST_F(StoryRig2DStage, AMissingFileTakesTheLeftOrRightVariant) {
  ASSERT_EQ(lua("_r2d_stand('X', 4, 0, 0)"), "");
  story_model_t* x = find_r2d_model("X");
  ASSERT_NE(x, nullptr) << h.log();
  EXPECT_NE(x->GetSettingsPath().find("Xl.rig.json"), std::string::npos) << x->GetSettingsPath();
  EXPECT_EQ(entry("X")->name, "X") << "the layer keeps the name";
  // Right of the centre the "r" file is asked for, which is not there.
  ASSERT_EQ(lua("_r2d_stand('X', 1, 0, 0) _r2d_stand('', 4, 0, 0) _r2d_stand('X', 5, 0, 0)"), "");
  // This depends on the order of the three commands. Slot 1 leaves "X" on slot 4, the empty name
  // on slot 4 removes it, and only then does slot 5 need a new load. Had "X" still stood, slot 5
  // would just have moved it and no file would be asked for.
  EXPECT_EQ(find_r2d_model("X"), nullptr) << "no Xr.rig.json";
  EXPECT_EQ(entry("X"), nullptr);
}

TEST_F(StoryRig2DStage, SpeedForAllOrOne) {
  Stand("s_a_01", 4);
  Stand("s_b_01", 5);
  ASSERT_EQ(lua("_r2d_speed(0.5, '*')"), "");
  // "*" changes the frame time scale shared by the models and leaves their own speeds alone.
  EXPECT_EQ(rig2d::GetR2DFrameTime()->scale, 0.5);
  ASSERT_EQ(lua("_r2d_speed(2, '')"), "");
  EXPECT_EQ(find_r2d_model("s_b_01")->GetSpeed(), 2.0) << "the last layer's";
  EXPECT_EQ(find_r2d_model("s_a_01")->GetSpeed(), 1.0);
  const float before = find_r2d_model("s_a_01")->GetUserTime();
  run(1.0);
  // 60 steps of 1/60 s at scale 0.5 and own speed 1 come to 0.5 s of model time.
  EXPECT_NEAR(find_r2d_model("s_a_01")->GetUserTime() - before, 0.5, 0.02);
}

TEST_F(StoryRig2DStage, EyesFollowTheCursorAndTurnBack) {
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(lua("_r2d_eyes(true, '')"), "");
  requests(1.0, {.x = 1280, .y = 360});
  // The request alone does not turn the face; the cursor is far right here, but the input is not
  // marked active.
  EXPECT_EQ(m->GetLookWeight(), 0.0f) << "no activity: the face stays to the front";
  EXPECT_NEAR(m->GetFaceX(), 0.0f, 1e-3);

  requests(1.0, {.x = 1280, .y = 360, .active = true});
  EXPECT_FLOAT_EQ(m->GetLookWeight(), 0.4f);
  EXPECT_GT(m->GetFaceX(), 0.2f) << "towards the cursor on the right";
  // Held 3 s after the last activity, then back to the front over 5 s.
  requests(2.9, {.x = 1280, .y = 360});
  EXPECT_FLOAT_EQ(m->GetLookWeight(), 0.4f);
  requests(2.6, {.x = 1280, .y = 360});
  // 2.9 + 2.6 = 5.5 s since the last activity, less the 3 s hold, is 2.5 s into the 5 s return:
  // 0.4 * (1 - 2.5 / 5) = 0.2. Another 2.6 s goes past the end, where the weight stops at 0.
  EXPECT_NEAR(m->GetLookWeight(), 0.2f, 0.02f);
  requests(2.6, {.x = 1280, .y = 360});
  EXPECT_EQ(m->GetLookWeight(), 0.0f);
}

TEST_F(StoryRig2DStage, ATouchOnTheHeadPlaysOneReaction) {
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(lua("_r2d_touch('Head', 'tap', 'va', '') _r2d_touch('Head', 'idle', 'vb', '')"), "");
  float l = 0, t = 0, r = 0, b = 0;
  // The rectangle is taken with the stand's current screen placement, so its middle can be used
  // directly as a cursor position.
  ASSERT_TRUE(m->GetHitAreaScreenRect("Head", m->screen_placement(), &l, &t, &r, &b));
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  requests(0.1, {.x = cx, .y = cy});
  EXPECT_TRUE(m->GetQueuedGroup().empty()) << "no click";
  requests(1.0 / 60, {.x = 0, .y = 0, .pressed = true});
  EXPECT_TRUE(m->GetQueuedGroup().empty()) << "a click beside the head";
  requests(1.0 / 60, {.x = cx, .y = cy, .pressed = true});
  // Both requests name the same area and are met by the same click. Only "va" is voiced, which
  // shows that the second did nothing.
  EXPECT_EQ(m->GetQueuedGroup(), "tap") << "the first request's reaction, the second finds it playing";
  EXPECT_EQ(voices, (std::vector<std::string>{"va"}));
  // Starting a motion clears the flag until the next draw; the catch-up while skipping relies on
  // this.
  EXPECT_FALSE(m->drawn);
}

TEST_F(StoryRig2DStage, AReactionVoiceDoesNotBecomeItsSpeakersLastVoice) {
  struct rows_t final : varune::story::speaker_rows_port_t {
    std::size_t count() override { return 0; }
    varune::story::speaker_slot_t row(std::size_t) override { return {}; }
    void store(std::size_t, std::uint32_t, bool) override {}
    void remember(std::size_t, std::string_view voice) override { remembered.emplace_back(voice); }
    std::vector<std::string> remembered;
  } rows;
  // The stub is a local of this test, so the rows that were installed before are kept and put back
  // at the end.
  varune::story::speaker_rows_port_t* const keep = varune::story::speaker_rows();
  varune::story::install_speaker_rows(&rows);
  // The fixture's recorder would take the voice before it reached the code that remembers voices.
  varune::adv::r2d_voice() = previous_voice_;  // the game's own player
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(lua("_r2d_touch('Head', 'tap', 'va', '')"), "");
  float l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(m->GetHitAreaScreenRect("Head", m->screen_placement(), &l, &t, &r, &b));
  requests(1.0 / 60, {.x = (l + r) / 2, .y = (t + b) / 2, .pressed = true});
  EXPECT_EQ(m->GetQueuedGroup(), "tap");
  EXPECT_TRUE(rows.remembered.empty());
  // The counter-check: the same stub does hear of a voice played by a script, so the empty list
  // above means something.
  ASSERT_EQ(lua("_playvoice('vb', false)"), "");
  EXPECT_EQ(rows.remembered, std::vector<std::string>{"vb"}) << "a script's voice is remembered";
  varune::story::install_speaker_rows(keep);
}

TEST_F(StoryRig2DStage, AnIdleReactionAfterTheWait) {
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  // The voice is picked with the global random numbers, so a fixed seed makes the pick repeatable
  // below.
  varune::global_xorshift_seed(1, 2, 3, 4);
  ASSERT_EQ(lua("_r2d_free(10, 'tap', 'Ys001 Ys002,Ys003/Ys004', '')"), "");
  // 9.5 s is short of the 10 s wait. The click then starts it over, so the second 9.5 s is short
  // as well, although about 19 s have passed in all. The 0.6 s after that crosses 10 s.
  requests(9.5);
  requests(1.0 / 60, {.pressed = true});
  requests(9.5);
  EXPECT_TRUE(m->GetQueuedGroup().empty()) << "the click restarted the wait";
  requests(0.6);
  EXPECT_EQ(m->GetQueuedGroup(), "tap");
  ASSERT_EQ(voices.size(), 1u);
  // The timer counts down: it is filled up again when the reaction starts and does not run while
  // that plays.
  EXPECT_EQ(story().rig2d_commands[0].timer, 10.0) << "held during the reaction";

  // The same seed picks the same voice.
  const std::string first = voices[0];
  voices.clear();
  varune::global_xorshift_seed(1, 2, 3, 4);
  // An empty timer makes the request due on the next frame. The idle motion must replace "tap"
  // first, or the running reaction would hold the request back.
  story().rig2d_commands[0].timer = 0;
  m->StartNamedMotion("idle", 2);
  requests(1.0 / 60);
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0], first);

  // The request goes with its model's entry.
  varune::adv::clear_layers("s_a_01");
  requests(1.0 / 60);
  EXPECT_TRUE(story().rig2d_commands.empty());
}

TEST_F(StoryRig2DStage, MouthsFollowTheVoiceLevel) {
  story_model_t* stand = Stand("s_ysmo_01", 3);
  ASSERT_EQ(lua("_r2d_layer('s_ysmo_01', 'room', 0) _r2d_motion('idle', 'room', 2)"), "");
  story_model_t* layer = find_r2d_model("room");
  story_model_t* other = Stand("s_a_01", 5);
  ASSERT_TRUE(stand && layer && other);
  std::int32_t level = 8192;
  bool playing = true;
  // The source reads both locals by reference, so the test changes the voice between steps just by
  // assigning to them.
  varune::adv::voice_levels() = [&] {
    std::vector<varune::adv::voice_level_t> v;
    if (playing) v.push_back({"Ys001", level});
    return v;
  };
  run(1.0 / 60);
  // The mouth opens by twice the level over 32767: 2 * 8192 = 16384 gives about 0.5. At level
  // 16384 it would be 32768 / 32767, a little over 1, and is held at 1.
  EXPECT_FLOAT_EQ(stand->GetLipValue(), 16384.0f / 32767.0f);
  EXPECT_NEAR(stand->GetLipValue(), 0.5000153f, 1e-6);
  // The layer is called "room", so a voice finds its models by the model file and not by the
  // layer's name.
  EXPECT_FLOAT_EQ(layer->GetLipValue(), 16384.0f / 32767.0f);
  EXPECT_EQ(other->GetLipValue(), 0.0f) << "not this voice's stand";
  level = 16384;
  run(1.0 / 60);
  EXPECT_EQ(stand->GetLipValue(), 1.0f);
  varune::adv::layer_step(0);
  EXPECT_EQ(stand->GetLipValue(), 1.0f) << "a step of 0 moves no mouth";
  ASSERT_EQ(lua("_r2d_lipsync(false, 's_ysmo_01')"), "");
  run(1.0 / 60);
  // Switching off goes by the layer's name: this mouth closes, while "room", with the same model,
  // stays open.
  EXPECT_EQ(stand->GetLipValue(), 0.0f);
  EXPECT_EQ(layer->GetLipValue(), 1.0f);
  playing = false;
  run(1.0 / 60);
  EXPECT_EQ(layer->GetLipValue(), 0.0f);
}

// A voice of one second, silent but for a click of that size every 100
// samples: its mean level is a hundredth of its peak.
std::string Clicks(std::int16_t peak) {
  // With a peak of 8192 the mean is about 82, which would open the mouth only 0.005 instead of
  // 0.5, so a mean level cannot pass for the peak. A step of 1/60 s is 735 samples and spans at
  // least seven clicks.
  std::vector<std::int16_t> samples(44100, 0);
  for (std::size_t i = 0; i < samples.size(); i += 100) samples[i] = peak;
  return wavefixture::Wav(1, 44100, 16, wavefixture::Samples16(samples));
}

TEST_F(StoryRig2DStage, MouthsFollowThePeakOfAPlayingVoice) {
  // A sound device that plays nothing unless pulled, undone however the test ends.
  struct sound_t {
    // Saved by the member initializer, which runs before the constructor's body sets the level for
    // the test.
    std::int32_t level = StoryVoiceLevel;
    sound_t() {
      sys::SetAudioManualPull(true);
      StoryVoiceLevel = 10000;
    }
    ~sound_t() {
      // The sounds go before the device they play on, and the manual pull is switched off only
      // after the device is shut down.
      varune::story::reset_sounds();
      DirectSound::Shutdown();
      sys::SetAudioManualPull(false);
      StoryVoiceLevel = level;
    }
  } sound;
  ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x7300)), sys::S_OK);
  h.folder.write("program/voice/Ys001.wav", Clicks(8192));
  h.folder.write("program/voice/Ys002.wav", Clicks(16384));
  story_model_t* stand = Stand("s_ysmo_01", 3);
  ASSERT_EQ(lua("_r2d_layer('s_ysmo_01', 'room', 0) _r2d_motion('idle', 'room', 2)"), "");
  story_model_t* layer = find_r2d_model("room");
  ASSERT_TRUE(stand && layer);

  struct row_t {
    const char* voice;
    float mouth;
  };
  // The second row is the clamped case: 2 * 16384 / 32767 is just over 1. Each voice is stopped
  // before the next, so one level counts at a time.
  for (const row_t& row : {row_t{"Ys001", 2.0f * 8192 / 32767}, row_t{"Ys002", 1.0f}}) {
    ASSERT_TRUE(varune::story::play_voice(row.voice)) << row.voice << h.log();
    run(1.0 / 60);
    EXPECT_FLOAT_EQ(stand->GetLipValue(), row.mouth) << row.voice;
    EXPECT_FLOAT_EQ(layer->GetLipValue(), row.mouth) << row.voice;
    varune::story::stop_voices();
  }
  EXPECT_NEAR(2.0f * 8192 / 32767, 0.5000153f, 1e-6);
  run(1.0 / 60);
  EXPECT_EQ(stand->GetLipValue(), 0.0f) << "no voice plays";
}

TEST_F(StoryRig2DStage, AStandDrawnOverTheBackground) {
  ASSERT_EQ(lua("_setbgcolor(32, 48, 96)"), "");
  story_model_t* m = Stand("s_ysmo_01", 6);
  ASSERT_NE(m, nullptr) << h.log();
  // A fixed 30 steps bring the motion to the same pose on each run, which the comparison with the
  // stored image needs.
  run(0.5);
  const std::vector<std::uint32_t> px = testsupport::DrawTopProcessPixels();
  ASSERT_EQ(px.size(), 1280u * 720u);
  // Pixels lie row by row, 1280 to a row. The mask drops the top byte, so only the colour is
  // compared: 32, 48, 96 is 0x203060.
  const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 1280 + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(5, 5), 0x203060u) << "the background beside the character";
  EXPECT_NE(at(640, 360), 0x203060u) << "the character on slot 6's point";
  EXPECT_TRUE(testsupport::MatchesGolden("data/adv/golden/r2d-stand", px, 1280, 720, {3, false}));
}

TEST_F(StoryRig2DStage, LeavingQueuesTheModelsForTheSecondDraw) {
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  // Gives the leaving something to undo: a standing request and a changed frame time scale.
  ASSERT_EQ(lua("_r2d_eyes(true, '') _r2d_speed(0.5, '*')"), "");
  // The view makes its sprite while drawing, so without this draw the check that leaving releases
  // it would prove nothing.
  draw();
  rig2d::ModelView* view = rig2d::AppAllocator::GetInstance()->GetModelView();
  ASSERT_NE(view->GetSprite(), nullptr);

  varune::adv::leave_story_screen(true);
  EXPECT_EQ(rig2d::GetR2DFrameTime()->scale, 1.0);
  EXPECT_EQ(view->GetSprite(), nullptr);
  EXPECT_FALSE(view->IsResetCallbackRegistered());
  EXPECT_TRUE(story().rig2d_commands.empty());
  EXPECT_TRUE(layer_table().empty());
  rig2d::AppRig2DManager* manager = rig2d::AppRig2DManager::GetInstance();
  EXPECT_TRUE(manager->GetModels().empty());
  // The model has left the manager's list but is not destroyed yet; it sits in the queue until the
  // second draw from here.
  ASSERT_EQ(manager->GetDeletionQueue().size(), 1u);
  draw();
  ASSERT_EQ(manager->GetDeletionQueue().size(), 1u) << "still queued after the first draw";
  draw();
  EXPECT_TRUE(manager->GetDeletionQueue().empty());

  // The next composition makes the view's objects again.
  ASSERT_NE(Stand("s_b_01", 3), nullptr);
  draw();
  EXPECT_NE(view->GetSprite(), nullptr);
  EXPECT_TRUE(view->IsResetCallbackRegistered());
}

TEST_F(StoryRig2DStage, WhileSkippingANewMotionIsShownOneSecondIn) {
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  draw();
  EXPECT_TRUE(m->drawn);
  story().skip_active = true;
  const float before = m->GetUserTime();
  draw();
  // The stand was drawn before skipping began, so its motion counts as already shown and its time
  // stays put.
  EXPECT_EQ(m->GetUserTime(), before) << "nothing to catch up";
  ASSERT_EQ(lua("_r2d_motion('tap', '', 2)"), "");
  EXPECT_FALSE(m->drawn);
  draw();
  // The draw moves a motion not yet shown on by 1 s, once, and then marks it as drawn. No layer
  // step ran, so the whole difference comes from the draw.
  EXPECT_NEAR(m->GetUserTime() - before, 1.0, 1e-4);
  EXPECT_TRUE(m->drawn);
}

TEST_F(StoryRig2DStage, AStandRemovedByItsTimelineStaysLoadedAndKeepsMoving) {
  story_model_t* m = Stand("s_a_01", 3);
  ASSERT_NE(m, nullptr);
  std::string name;
  for (const auto& e : layer_table())
    if (e.model == m) name = e.name;
  ASSERT_FALSE(name.empty());
  // The three items run in order on the stand's timeline. The last one deletes the entry and has
  // to wait for the 0.5 s item: after 0.25 s the entry is still there, after 0.75 s it is gone.
  ASSERT_EQ(lua("_effect(4, 0, 0, 0, 0, 0, 0, '', 0.5, 0) _effect(10, 0, 0, 0, 0, 0, 0, '', 0, 0)"
                "_effect(0, 0, 0, 0, 0, 0, 0, '" + name + "', 0, 0)"),
            "")
      << h.log();
  run(0.25);
  ASSERT_NE(entry(name), nullptr) << "still waiting";
  run(0.5);
  EXPECT_EQ(entry(name), nullptr) << "the delete item took the entry";
  const auto& models = rig2d::AppRig2DManager::GetInstance()->GetModels();
  EXPECT_NE(std::find(models.begin(), models.end(), m), models.end()) << "the model stays with the manager";
  const float before = m->GetUserTime();
  run(0.5);
  EXPECT_NEAR(m->GetUserTime() - before, 0.5, 1e-3) << "and is still updated";
  // Cleared by hand so that the draw below can show whether it reaches the model; a drawn model
  // would have the flag set again.
  m->drawn = false;
  draw();
  EXPECT_FALSE(m->drawn) << "but no longer drawn";
  varune::adv::leave_story_screen(true);
  EXPECT_TRUE(rig2d::AppRig2DManager::GetInstance()->GetModels().empty()) << "until the screen is left";
}

}  // namespace VARUNE_TEST_NS
