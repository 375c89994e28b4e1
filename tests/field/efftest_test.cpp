// The effect test scene through the script functions over the real port,
// and its player walked under the input fake.
#include "field/efftest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "field/model_object.h"
#include "render/field/field_map.h"
#include "sys/input.h"
#include "sys/message_queue.h"
#include "tests/field/field_fixture.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/fake_input.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

// Drives the effect test scene with script calls and with key and button states held in a fake,
// then reads the outcome from the live scene, its numbered objects and its static motion state.
// SetUp lays out the files and routes cursor, sound and pointer type into fixture fields before a
// scene exists. Open creates the scene, and Frame steps the input and then updates the scene by
// hand, so a key set by a test counts from the next Frame. TearDown releases the scene while the
// input fake and hooks are still in place.
class EffTestScene : public scripttest::BasicLuaFixture<fieldtest::FieldTest> {
 protected:
  void SetUp() override {
    BasicLuaFixture::SetUp();
    // The scripts name the stage as plain 'stage01', so its files go straight under mesh/; the
    // base fixture's copies lie in mesh/field/ instead.
    for (const char* name : {"stage01.txt", "stage01_env.txt", "stage01_floor.png", "stage01_wall.png"}) {
      dir.write(std::string("mesh/") + name, fieldtest::ReadSource(std::string("data/field/") + name));
    }
    dir.write("mesh/stage01.x", StageX());
    dir.write("mesh/stage01wayB.x", fieldtest::ReadSource("data/field/walk/square.x"));
    // "hero": the runner with a damage motion of 0.4 s.
    std::string spd = fieldtest::ReadSource("data/field/runner.spd");
    // One motion for each of the 8 directions: d = 3 adds "anim DAMAGE_3 s200 p3 s200 p0", whose
    // two steps of 200 ms make the 0.4 s.
    for (int d = 0; d < 8; ++d) spd += "anim DAMAGE_" + std::to_string(d) + " s200 p" + std::to_string(d) + " s200 p0\n";
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(sprpack::Encode(spd, &bytes, &message)) << message;
    dir.write("sprite/hero.spr", std::string(bytes.begin(), bytes.end()));
    dir.write("sprite/runner.png", fieldtest::ReadSource("data/field/runner.png"));
    dir.write("sprite/field/runner.png", fieldtest::ReadSource("data/field/runner.png"));
    varune::bind::install_script_ports(WithEffTestPort(ports.table()));
    // The hooks capture this fixture, so TearDown has to put the default shell back before the
    // fixture is gone.
    EffTestShellHooks().cursor_type = [this] { return cursor_type; };
    EffTestShellHooks().set_cursor_type = [this](int t) { cursor_type = t; };
    EffTestShellHooks().play_sound = [this](const char* id) { sounds.push_back(id); };
    // Lies under the scene on the process stack, so a test can see who is on top once the scene
    // has been left.
    script = new CProcess("Script");
    input.emplace();
    input->app().device_flags |= 0x2;
    // Reads the fields at each call, so a test drags by changing cursor_x between two frames.
    FieldCameraInput().cursor = [this](int* x, int* y) {
      *x = cursor_x;
      *y = cursor_y;
      return true;
    };
    FieldCameraInput().client_rect = [](RECT* r) {
      *r = RECT{0, 0, 1280, 720};
      return true;
    };
    // Static members outlive a scene; a motion left pending by one test would otherwise play in
    // the next.
    CEffTest::pending_motion = 0;
    CEffTest::loop_motion = false;
  }
  void TearDown() override {
    // Also runs after a test that has released its scene already, so a second release must do no
    // harm.
    run("EFFTEST_Release()");
    EXPECT_EQ(CurrentEffTest(), nullptr);
    EXPECT_TRUE(LiveCollisions().empty());
    input.reset();
    script->Release();
    EffTestShellHooks() = DefaultEffTestShell();
    BasicLuaFixture::TearDown();
  }
  // Goes through the current process without a check, so it is valid only after a create and
  // before the release.
  CEffTest& Scene() { return *CurrentEffTest()->scene(); }
  ObjectPtr Player() { return FindObjectById(-10); }
  // One frame of the process with what the fake holds.
  void Frame(double dt = 1.0 / 30.0) {
    // The step comes first so that the update sees the keys changed since the last frame.
    input->step();
    // Called on the scene directly, not through the process stack, so it runs even while another
    // process is on top.
    CurrentEffTest()->Update(dt);
  }
  void Open() {
    ASSERT_EQ(eval("EFFTEST_Create('stage01', 'hero')"), "true") << testing::PrintToString(lines);
    ASSERT_NE(CurrentEffTest(), nullptr);
    // Set after the create, so that the tests start from known view angles whatever the create has
    // set.
    FieldSettings().camera.axis = 0.0f;
    FieldSettings().camera.angle = 0.5f;
  }
  // What Create made (the objects are let go again).
  void Check();
  // Measured on the ground plane only; a change of height does not count as walking.
  float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
  }

  CProcess* script = nullptr;
  std::optional<testsupport::fake_input_t> input;
  int cursor_type = 0;
  int cursor_x = 640, cursor_y = 360;
  std::vector<std::string> sounds;
};

TEST_P(EffTestScene, CreateBuildsFieldPlayerAndCamera) {
  const std::size_t maps = FieldMapCount();
  Open();
  // The lookups live in a method of their own because a shared pointer kept here would hold the
  // field and its maps past the release, and the map count below would not come back.
  Check();
  // Release takes everything down.
  ASSERT_EQ(run("EFFTEST_Release()"), "");
  EXPECT_FALSE(IsTopProcess("EffTest"));
  EXPECT_TRUE(ObjectList().empty());
  EXPECT_TRUE(ObjectTracks().empty());
  EXPECT_TRUE(LiveCollisions().empty());
  EXPECT_EQ(FieldMapCount(), maps);
}

void EffTestScene::Check() {
  EXPECT_TRUE(IsTopProcess("EffTest"));
  const ObjectPtr field = FindObjectById(-1);
  ASSERT_NE(field, nullptr);
  EXPECT_NE(dynamic_cast<CEffFieldObj*>(field.get()), nullptr);
  const ObjectPtr player = Player();
  ASSERT_NE(player, nullptr);
  auto* sprite = dynamic_cast<CSpriteObj*>(player.get());
  ASSERT_NE(sprite, nullptr) << "a sprite file of that name exists";
  EXPECT_EQ(player->desc.direction_mode, 4);
  EXPECT_FLOAT_EQ(player->desc.radius, 2.0f);
  EXPECT_FLOAT_EQ(player->desc.height, 8.0f);
  EXPECT_FLOAT_EQ(player->GetYaw(), 3.1415927f);
  // A test for the beginning of the name only: the direction digit after STAND_ is left open.
  EXPECT_EQ(sprite->applied_animation().rfind("STAND_", 0), 0u) << sprite->applied_animation();
  ASSERT_NE(Scene().collision, nullptr);
  EXPECT_FLOAT_EQ(Scene().probe.radius, 0.1f);
  EXPECT_GE(Scene().probe.face, 0);
  EXPECT_EQ(fieldtest::V(*player->GetPosition()), fieldtest::V(Scene().probe.position));
  auto camera = std::dynamic_pointer_cast<CCameraObj>(FindObjectById(-20));
  ASSERT_NE(camera, nullptr);
  const D3DXVECTOR3 at = *player->GetPosition();
  // The target is 2.6666667 above the player's feet position, a third of the height of 8 checked
  // above.
  EXPECT_EQ(fieldtest::V(*camera->GetTarget()), fieldtest::V(D3DXVECTOR3(at.x, at.y + 2.6666667f, at.z)));
}

TEST_P(EffTestScene, AMissingStageFailsButKeepsTheProcessUntilReleased) {
  EXPECT_EQ(eval("EFFTEST_Create('nostage', 'hero')"), "false");
  EXPECT_FALSE(Logged("error: is not 3d-data. ").empty()) << testing::PrintToString(lines);
  EXPECT_TRUE(IsTopProcess("EffTest")) << "the process stays";
  Open();
  ASSERT_NE(CurrentEffTest(), nullptr);
  EXPECT_NE(Scene().collision, nullptr) << "a new scene over the stage (the failed one had none)";
  std::size_t scenes = 0;
  // Each comparison adds 0 or 1, so the sum is the number of scene processes on the stack.
  for (CProcess* p : GetProcessStack()) scenes += p->name() == "EffTest";
  EXPECT_EQ(scenes, 1u) << "the second create destroyed the first";
}

TEST_P(EffTestScene, ObjectsSwitchingBeginAndCapture) {
  Open();
  const auto field = std::dynamic_pointer_cast<CEffFieldObj>(FindObjectById(-1));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(eval("_EFFTEST_AddObject('stage01', 1, 0, 1, 0.5, 0.5, 0.5, 0, 1.5, 0)"), "true");
  // The stage's own map and the added one; the failed add below returns false.
  EXPECT_EQ(field->maps().size(), 2u);
  EXPECT_EQ(eval("_EFFTEST_AddObject('nomesh', 1, 0, 1, 1, 1, 1, 0, 0, 0)"), "false");
  ASSERT_EQ(run("EFFTEST_SetEnable(false)"), "");
  EXPECT_FALSE(CurrentEffTest()->active);
  EXPECT_FALSE(CurrentEffTest()->visible);
  // Puts the script process on top, so that Begin has to raise the scene as well as switch it on
  // again.
  RaiseProcess(script);
  EXPECT_EQ(eval("EFFTEST_Begin()"), "true");
  EXPECT_TRUE(IsTopProcess("EffTest"));
  EXPECT_TRUE(CurrentEffTest()->active && CurrentEffTest()->visible);
  // Drops the calls made so far, so that the count below is that of the capture alone.
  ports.story.calls.clear();
  ASSERT_EQ(run("EFFTEST_Capture()"), "");
  ASSERT_EQ(ports.story.calls.size(), 1u);
  EXPECT_EQ(ports.story.calls[0], (scripttest::Call{"capture_layer", {"EffTest", "<none>", "1", "0"}}));
}

TEST_P(EffTestScene, ArrowsWalkOverTheCollisionAndStopAtTheWall) {
  Open();
  const D3DXVECTOR3 start = *Player()->GetPosition();
  input->key(sys::DIK_RIGHT, true);
  Frame();
  EXPECT_NEAR(Distance(*Player()->GetPosition(), start), 24.0f / 30.0f, 1e-4f) << "24 units a second";
  // Thirty more frames would cover 24 units, far beyond the wall, so only the wall can end the
  // walk.
  for (int i = 0; i < 30; ++i) Frame();
  const D3DXVECTOR3 end = *Player()->GetPosition();
  // The larger of the two coordinates tells the distance to the wall whichever side was reached: 5
  // less the probe radius of 0.1.
  EXPECT_NEAR(std::max(std::fabs(end.x), std::fabs(end.z)), 4.9f, 1e-4f) << "0.1 inside the wall at 5";
  input->key(sys::DIK_RIGHT, false);
  Frame();
  // Control runs four times as fast, never above 1/12 s a frame.
  const struct {
    double dt;
    float distance;
  } fast[] = {{1.0 / 60.0, 24.0f * 4.0f / 60.0f}, {1.0 / 30.0, 24.0f / 12.0f}};
  // At 1/60 s the fourfold time is 1/15 s, which gives 1.6 units; at 1/30 s the 4/30 s is cut to
  // 1/12 s, which gives 2 units and not 3.2.
  for (const auto& f : fast) {
    // Probe, collision and player go back to the centre together; moving the player alone would
    // leave the next walk starting from the old probe.
    Scene().probe.position = D3DXVECTOR3();
    Scene().collision->Place(&Scene().probe, D3DXVECTOR3());
    Player()->SetPosition(Scene().probe.position);
    input->key(sys::DIK_LCONTROL, true);
    input->key(sys::DIK_LEFT, true);
    Frame(f.dt);
    EXPECT_NEAR(Distance(*Player()->GetPosition(), D3DXVECTOR3()), f.distance, 1e-4f) << f.dt;
    input->key(sys::DIK_LEFT, false);
    input->key(sys::DIK_LCONTROL, false);
    // A frame of no length lets the scene see the released keys without moving the player.
    Frame(0.0);
  }
}

TEST_P(EffTestScene, HoldingCWalksThroughTheWallAndPlacesAgainAfter) {
  Open();
  input->key(sys::DIK_C, true);
  input->key(sys::DIK_RIGHT, true);
  // Twelve frames cover 12 × 0.8 = 9.6 units, enough to come out beyond the wall.
  for (int i = 0; i < 12; ++i) Frame();
  const D3DXVECTOR3 out = *Player()->GetPosition();
  EXPECT_GT(std::max(std::fabs(out.x), std::fabs(out.z)), 5.0f) << "through the wall";
  // Remembers that the probe has left the walk mesh and must be placed anew before it can walk on
  // it again.
  EXPECT_TRUE(Scene().replace);
  input->key(sys::DIK_C, false);
  input->key(sys::DIK_RIGHT, false);
  input->key(sys::DIK_LEFT, true);
  Frame();
  EXPECT_FALSE(Scene().replace);
  const D3DXVECTOR3 back = *Player()->GetPosition();
  EXPECT_LE(std::max(std::fabs(back.x), std::fabs(back.z)), 4.9f + 1e-4f) << "placed on the walk mesh first";
}

TEST_P(EffTestScene, RightClickLeavesAndADragTurnsTheCamera) {
  Open();
  // Cleared first, so that the 1 read at the end can only come from leaving by the click.
  varune::story::variables().script.set_int("Result", 0);
  // A drag of 10 px.
  input->mouse_button(1, true);
  Frame();
  const float axis = FieldSettings().camera.axis;
  cursor_x += 10;
  Frame();
  input->mouse_button(1, false);
  // The frame of the release is the one that tells a click from a drag; 10 px is above the limit
  // of 2.
  Frame();
  EXPECT_TRUE(IsTopProcess("EffTest")) << "a drag does not leave";
  EXPECT_NE(FieldSettings().camera.axis, axis) << "the drag turned the camera";
  EXPECT_TRUE(sounds.empty());
  // A click within 2 px.
  input->mouse_button(1, true);
  Frame();
  // The move and the release fall in the same frame, and exactly 2 px still counts as a click.
  cursor_x += 2;
  input->mouse_button(1, false);
  Frame();
  EXPECT_TRUE(IsTopProcess("Script"));
  EXPECT_EQ(varune::story::variables().script.get_int("Result"), 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
}

TEST_P(EffTestScene, TestMotionsLockWalkingOrLoop) {
  Open();
  auto* sprite = dynamic_cast<CSpriteObj*>(Player().get());
  ASSERT_NE(sprite, nullptr);
  input->key(sys::DIK_LSHIFT, true);
  input->key(sys::DIK_5, true);
  Frame();
  EXPECT_EQ(sprite->applied_animation().rfind("DAMAGE_", 0), 0u) << sprite->applied_animation();
  // The frame that starts the motion already takes its own time off: 0.4 - 0.0333 = 0.3667 s.
  EXPECT_NEAR(Scene().motion_lock, 0.4 - 1.0 / 30.0, 1e-6) << "the motion's length, counted down";
  input->key(sys::DIK_LSHIFT, false);
  input->key(sys::DIK_5, false);
  input->key(sys::DIK_RIGHT, true);
  const D3DXVECTOR3 start = *Player()->GetPosition();
  Frame();
  EXPECT_EQ(fieldtest::V(*Player()->GetPosition()), fieldtest::V(start)) << "locked while it plays";
  // After the locked frame 0.333 s are left, which is ten frames, so twelve leave time to walk.
  for (int i = 0; i < 12; ++i) Frame();
  EXPECT_NE(fieldtest::V(*Player()->GetPosition()), fieldtest::V(start)) << "walks after it";
  input->key(sys::DIK_RIGHT, false);
  // Shift + Z + 5 loops until the player walks.
  input->key(sys::DIK_LSHIFT, true);
  input->key(sys::DIK_Z, true);
  input->key(sys::DIK_5, true);
  Frame();
  // A looping motion sets no lock; it is kept in pending_motion instead, which is why walking can
  // end it at once.
  EXPECT_EQ(Scene().motion_lock, 0.0);
  EXPECT_EQ(CEffTest::pending_motion, 5);
  input->key(sys::DIK_LSHIFT, false);
  input->key(sys::DIK_Z, false);
  input->key(sys::DIK_5, false);
  Frame();
  EXPECT_EQ(sprite->applied_animation().rfind("DAMAGE_", 0), 0u) << sprite->applied_animation();
  input->key(sys::DIK_LEFT, true);
  Frame();
  EXPECT_EQ(CEffTest::pending_motion, 0);
  EXPECT_EQ(sprite->applied_animation().rfind("RUN_", 0), 0u) << sprite->applied_animation();
}

TEST_P(EffTestScene, AfterTheSystemMenuThePlayerWaitsForFreeInput) {
  Open();
  input->key(sys::DIK_RIGHT, true);
  // A new process goes on top of the stack, which takes the input away from the scene.
  auto* menu = new CProcess("SystemMenu");
  const D3DXVECTOR3 start = *Player()->GetPosition();
  Frame();
  EXPECT_EQ(fieldtest::V(*Player()->GetPosition()), fieldtest::V(start)) << "not on top: no move";
  menu->Release();
  Frame();
  // The key held since before the menu must not start a walk, so the scene waits for one frame
  // without input.
  EXPECT_TRUE(Scene().suspended);
  EXPECT_EQ(fieldtest::V(*Player()->GetPosition()), fieldtest::V(start)) << "the key is still held";
  input->key(sys::DIK_RIGHT, false);
  Frame();
  EXPECT_FALSE(Scene().suspended);
  input->key(sys::DIK_RIGHT, true);
  Frame();
  EXPECT_NE(fieldtest::V(*Player()->GetPosition()), fieldtest::V(start));
}

TEST_P(EffTestScene, CursorTypeRules) {
  Open();
  const struct {
    const char* name;
    int before;
    std::vector<int> keys;
    int button;  // held mouse button, -1 none
    int after;
  } cases[] = {
      {"plain stays plain", 0, {}, -1, 0},
      {"an idle mouse shows the plain pointer", 2, {}, -1, 1},
      {"a busy mouse keeps type 2", 2, {}, 2, 2},
      {"any other type becomes 1", 3, {}, 2, 1},
      {"walking with the keys hides it", 3, {sys::DIK_RIGHT}, -1, 0},
      {"the key camera hides it", 1, {sys::DIK_PRIOR}, -1, 0},
  };
  for (const auto& c : cases) {
    cursor_type = c.before;
    for (int k : c.keys) input->key(k, true);
    if (c.button >= 0) input->mouse_button(c.button, true);
    Frame();
    EXPECT_EQ(cursor_type, c.after) << c.name;
    for (int k : c.keys) input->key(k, false);
    if (c.button >= 0) input->mouse_button(c.button, false);
    // The cases share one scene, so the released keys and button are passed on before the next
    // case sets its pointer type.
    Frame(0.0);
  }
  // A mouse move over the scene turns the plain type into 1.
  cursor_type = 0;
  CurrentEffTest()->HandleMessage(nullptr, sys::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(cursor_type, 1);
}

TEST_P(EffTestScene, AModelPlayerHasNoEighthTestMotion) {
  // The name 'post' gets a mesh but no sprite file, which makes the create choose a model for the
  // player.
  dir.write("mesh/post.x", fieldtest::ReadSource("data/field/post.x"));
  dir.write("mesh/post.png", fieldtest::ReadSource("data/field/post.png"));
  ASSERT_EQ(eval("EFFTEST_Create('stage01', 'post')"), "true") << testing::PrintToString(lines);
  auto model = std::dynamic_pointer_cast<CModelObj>(Player());
  ASSERT_NE(model, nullptr);
  EXPECT_FLOAT_EQ(model->desc.radius, 1.0f);
  EXPECT_EQ(model->desc.direction_mode, 0);
  input->key(sys::DIK_LSHIFT, true);
  input->key(sys::DIK_8, true);
  Frame();
  // The key is ignored altogether: no set is applied, no lock is started and nothing is left
  // pending.
  EXPECT_EQ(model->applied_animation(), "STAND");
  EXPECT_EQ(Scene().motion_lock, 0.0);
  EXPECT_EQ(CEffTest::pending_motion, 0);
  input->key(sys::DIK_LSHIFT, false);
  input->key(sys::DIK_8, false);
  input->key(sys::DIK_RIGHT, true);
  Frame();
  Frame();
  EXPECT_EQ(model->applied_animation(), "MOVE");
}

INSTANTIATE_TEST_SUITE_P(Null, EffTestScene, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
