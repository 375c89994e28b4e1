// The field camera: following its goal, eye placement, saved poses, the
// mouse and key camera under the input fake, and move input turned into
// ground directions.
#include <cmath>

#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/geometry.h"
#include "tests/field/field_fixture.h"
#include "tests/support/fake_input.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

// Radians in one degree, so that the tables below can name their angles in degrees while the
// camera works in radians.
constexpr float kDegree = 0.017453292f;

class FieldCamera : public fieldtest::FieldTest {};

TEST_P(FieldCamera, FollowFactorsOfOneJumpAndLargerOnesCloseTheGap) {
  // Create also enters the camera in the object list. The list held nothing before, which is why
  // its size is exactly 1 on the next line.
  std::shared_ptr<CCameraObj> camera = CCameraObj::Create();
  ASSERT_EQ(ObjectList().size(), 1u);
  EXPECT_EQ(camera->desc.kind, kCameraObject);
  camera->SetTarget(3.0f, 4.0f, 5.0f);
  camera->SetTargetOffset(0.0f, 1.0f, 0.0f);
  // The arguments are yaw, pitch, roll, while the vector from GetRotation holds pitch in x and yaw
  // in y. Yaw arrives in the pose as axis and pitch as angle.
  camera->SetRotation(0.5f, 0.3f, 0.0f);
  camera->SetDistance(50.0f);
  // No follow factors have been set yet, so the ones a new camera starts with carry the pose to
  // its goal in this single update.
  camera->Update(1.0 / 60);
  // A reference into the settings, not a copy: the later checks see what each Update wrote, and
  // also the reset to an empty pose further down.
  const SFieldCamera& pose = FieldSettings().camera;
  // The offset is added to the target before following: y is 4 + 1 = 5.
  EXPECT_EQ(std::vector<float>({pose.position[0], pose.position[1], pose.position[2], pose.axis, pose.angle, pose.zoom}),
            std::vector<float>({3.0f, 5.0f, 5.0f, 0.5f, 0.3f, 50.0f}));
  // A factor of 9 at 1/60 s: one tenth of the remaining gap per update.
  FieldSettings().camera = SFieldCamera{};
  camera->SetTargetOffset(0.0f, 0.0f, 0.0f);
  camera->SetTarget(10.0f, 0.0f, 0.0f);
  camera->SetRotation(1.0f, 0.0f, 0.0f);
  camera->SetDistance(0.0f);
  // The order is target, axis, angle, zoom. The angle keeps a factor of 1, but its goal is 0
  // already.
  camera->SetFollowFactors(9.0f, 9.0f, 1.0f, 9.0f);
  camera->Update(1.0 / 60);
  EXPECT_NEAR(pose.position[0], 1.0f, 1e-5);
  EXPECT_NEAR(pose.axis, 0.1f, 1e-6);
  camera->Update(1.0 / 60);
  // The step is taken from what is left, not from the whole way: 10 gives 1, then the remaining 9
  // gives 0.9, so 1.9. The axis goes 0.1 and then 0.19 in the same way.
  EXPECT_NEAR(pose.position[0], 1.9f, 1e-5);
  EXPECT_NEAR(pose.axis, 0.19f, 1e-6);
  EXPECT_EQ(FieldSettings().camera_speed[1], 9.0f) << "target y follows the target factor";
  // No time: the smoothed values stay.
  camera->Update(0.0);
  EXPECT_NEAR(pose.position[0], 1.9f, 1e-5);
}

TEST_P(FieldCamera, AnEyeSetIsTheEyeReadBack) {
  CCameraObj camera;
  // Start from a rotation that is wrong in all three angles, so the checks show that SetEye
  // replaces yaw and pitch and clears the roll.
  camera.SetRotation(0.2f, 0.1f, 0.3f);
  camera.SetEye(D3DXVECTOR3(0.0f, 10.0f, -10.0f));
  // With the target still at the origin the distance is sqrt(10² + 10²) = 14.142. The eye is as
  // high as it is far back, which makes the pitch 45 degrees, and straight behind on z, which
  // makes the yaw 0.
  EXPECT_NEAR(*camera.GetDistance(), 14.142136f, 1e-5);
  EXPECT_NEAR(camera.GetRotation()->x, 0.7853982f, 1e-6);
  EXPECT_NEAR(camera.GetRotation()->y, 0.0f, 1e-6);
  EXPECT_EQ(camera.GetRotation()->z, 0.0f) << "roll";
  const D3DXVECTOR3 target(1.0f, 2.0f, 3.0f);
  // Relative to the target these eyes lie at (-1, 8, -13), (-8, 1, 9) and (3, -8, -2): behind, in
  // front and below, so that yaw and pitch are tried with both signs.
  for (const D3DXVECTOR3& eye : {D3DXVECTOR3(0.0f, 10.0f, -10.0f), D3DXVECTOR3(-7.0f, 3.0f, 12.0f),
                                 D3DXVECTOR3(4.0f, -6.0f, 1.0f)}) {
    camera.SetTarget(target);
    camera.SetPosition(eye);  // the position of a camera is its eye
    const D3DXVECTOR3* back = camera.GetPosition();
    EXPECT_NEAR(back->x, eye.x, 1e-5);
    EXPECT_NEAR(back->y, eye.y, 1e-5);
    EXPECT_NEAR(back->z, eye.z, 1e-5);
  }
  // An eye on the target keeps the rotation, at distance 0.
  const D3DXVECTOR3 rotation = *camera.GetRotation();
  // A direction of length zero has no yaw or pitch to derive, so the old angles have to stand, and
  // no division by that length may leave a NaN in the eye.
  camera.SetEye(target);
  EXPECT_EQ(*camera.GetDistance(), 0.0f);
  EXPECT_EQ(fieldtest::V(*camera.GetRotation()), fieldtest::V(rotation));
  EXPECT_FALSE(std::isnan(camera.GetEye()->x));
}

TEST_P(FieldCamera, SavedPosesComeBackAndTakePoseAdoptsTheCurrentOne) {
  CCameraObj camera;
  SFieldSettings& s = FieldSettings();
  s.camera = SFieldCamera{{1.0f, 2.0f, 3.0f}, 0.4f, 0.5f, 60.0f};
  const float speeds[6] = {2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f};
  std::copy(speeds, speeds + 6, s.camera_speed);
  // The camera itself has not been given these values yet. The restore at the end still expects
  // them, so what is saved here is the pose and speeds in the settings, not the camera's own goal.
  camera.SavePose();
  camera.TakePose();
  // Flattens the camera's goal into one comparable list, in the order of the settings' pose and
  // then the factors. Rotation y comes before x because axis precedes angle there.
  const auto state = [&camera] {
    const D3DXVECTOR4 f = *camera.GetFollowFactors();
    return std::vector<float>({camera.GetTarget()->x, camera.GetTarget()->y, camera.GetTarget()->z,
                               camera.GetRotation()->y, camera.GetRotation()->x, camera.GetRotation()->z,
                               *camera.GetDistance(), f.x, f.y, f.z, f.w});
  };
  const std::vector<float> taken = state();
  // The roll is 0, as the pose has none. One factor serves the whole target and is taken from the
  // first speed, so 2.5 and 3 do not show up.
  EXPECT_EQ(taken, std::vector<float>({1.0f, 2.0f, 3.0f, 0.4f, 0.5f, 0.0f, 60.0f, 2.0f, 4.0f, 5.0f, 6.0f}));
  // Only the pose changes, not the speeds, so the difference checked after the next TakePose comes
  // from the first seven values.
  s.camera = SFieldCamera{{9.0f, 9.0f, 9.0f}, 1.0f, 1.0f, 9.0f};
  camera.TakePose();
  EXPECT_NE(state(), taken);
  camera.RestorePose();
  EXPECT_EQ(state(), taken);
}

// The mouse and the keys under the input fake; the pointer and the client
// rectangle come from the test.
class MouseCamera : public fieldtest::FieldTest {
 protected:
  void SetUp() override {
    fieldtest::FieldTest::SetUp();
    // The fake is built here and not with the fixture object, so that it starts after the base
    // SetUp; TearDown drops it before the base in turn.
    input.emplace();
    // This bit marks a mouse as present. Without it IsMouseIdle reports idle whatever the wheel
    // and buttons do.
    input->app().device_flags |= 0x2;
    // The hooks read the fixture's members at the time of the call, so a test moves the pointer or
    // resizes the client area by assigning to them.
    FieldCameraInput().cursor = [this](int* x, int* y) {
      *x = cursor_x;
      *y = cursor_y;
      return true;
    };
    FieldCameraInput().client_rect = [this](RECT* r) {
      *r = client;
      return true;
    };
    FieldSettings().camera = SFieldCamera{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 80.0f};
  }
  void TearDown() override {
    input.reset();
    fieldtest::FieldTest::TearDown();
  }
  // One frame with the cursor at (x, y).
  bool Frame(int x, int y, double dt = 0.0) {
    cursor_x = x;
    cursor_y = y;
    // Button, key and wheel changes are queued in the fake and become the current input with the
    // step, so it must come before the update. With the default dt of 0, wheel zoom is queued but
    // not spent.
    input->step();
    return UpdateMouseCamera(state, dt);
  }

  std::optional<testsupport::fake_input_t> input;
  // Carries the drag and the unspent wheel zoom from one frame to the next within a test.
  MouseCameraState state;
  int cursor_x = 0, cursor_y = 0;
  RECT client{0, 0, 1280, 720};
};

TEST_P(MouseCamera, ARightDragTurnsAMiddleDragZoomsAndADragFromOutsideDoesNothing) {
  const SFieldCamera& pose = FieldSettings().camera;
  input->mouse_button(1, true);
  Frame(1300, 100);  // pressed outside the client rectangle
  EXPECT_FALSE(Frame(1340, 140));
  EXPECT_FALSE(state.dragging);
  input->mouse_button(1, false);
  // A frame with the button up ends the first press, so that the next one counts as a new press,
  // this time inside the rectangle.
  Frame(1340, 140);

  input->mouse_button(1, true);
  // The first frame of a press only fixes where the drag starts; turning begins with the next
  // movement.
  Frame(100, 100);
  // 40 pixels across turn by 10 degrees, a quarter of a degree a pixel. Down the screen the next
  // step gives 5 degrees for the same 40 pixels.
  EXPECT_TRUE(Frame(140, 100));
  EXPECT_NEAR(pose.axis, 10 * kDegree, 1e-6);
  // The movement counts from the previous frame, not from the press. Counted from the press, the
  // 40 pixels across would turn the axis a second time.
  EXPECT_TRUE(Frame(140, 140));
  EXPECT_NEAR(pose.angle, 5 * kDegree, 1e-6);
  input->mouse_button(1, false);
  EXPECT_FALSE(Frame(300, 300)) << "released";

  input->mouse_button(2, true);
  Frame(300, 300);
  EXPECT_TRUE(Frame(300, 301));
  EXPECT_NEAR(pose.zoom, 80.0f + 1.1170107f, 1e-4);
  EXPECT_NEAR(pose.axis, 10 * kDegree, 1e-6) << "a middle drag does not turn";
}

TEST_P(MouseCamera, WheelNotchesQueueZoomSpentAtAHundredUnitsASecond) {
  const SFieldCamera& pose = FieldSettings().camera;
  for (int i = 0; i < 10; ++i) {
    input->wheel(-120);  // one notch toward the player
    Frame(0, 0);
  }
  // A notch queues 5 units, and ten frames without time leave all 50 waiting while the zoom stands
  // still.
  EXPECT_EQ(state.pending_zoom, 50.0f);
  EXPECT_EQ(pose.zoom, 80.0f);
  // 0.1 s at 100 units a second spends 10 of the 50.
  EXPECT_TRUE(Frame(0, 0, 0.1));
  EXPECT_NEAR(pose.zoom, 90.0f, 1e-4);
  EXPECT_NEAR(state.pending_zoom, 40.0f, 1e-4);
  // A second would allow 100 units, but only 40 are queued; the step is cut to that so the zoom
  // does not overshoot.
  Frame(0, 0, 1.0);  // more than what is left
  EXPECT_NEAR(pose.zoom, 130.0f, 1e-4);
  EXPECT_EQ(state.pending_zoom, 0.0f);
  // Ten notches in one update are one step of 5; away from the player zooms in.
  input->wheel(-1200);
  Frame(0, 0);
  EXPECT_EQ(state.pending_zoom, 5.0f);
  // The opposite notch cancels the queued 5. The next one queues -5, of which 0.02 s spends 2,
  // leaving -3 and taking the zoom from 130 to 128.
  input->wheel(120);
  Frame(0, 0);
  input->wheel(120);
  Frame(0, 0, 0.02);
  EXPECT_NEAR(state.pending_zoom, -3.0f, 1e-5);
  EXPECT_NEAR(pose.zoom, 128.0f, 1e-4);
}

TEST_P(MouseCamera, HeldKeysTurnAndZoomForTheirTime) {
  const SFieldCamera& pose = FieldSettings().camera;
  const struct {
    int key;
    bool rotate, zoom;
    float axis, angle, zoom_change;
  } cases[] = {
      {sys::DIK_DOWN, true, false, 0.0f, -25 * kDegree, 0.0f},
      {sys::DIK_UP, true, false, 0.0f, 25 * kDegree, 0.0f},
      {sys::DIK_LEFT, true, false, 90 * kDegree, 0.0f, 0.0f},
      {sys::DIK_RIGHT, true, false, -90 * kDegree, 0.0f, 0.0f},
      {sys::DIK_PRIOR, false, true, 0.0f, 0.0f, -100.0f},
      {sys::DIK_NEXT, false, true, 0.0f, 0.0f, 100.0f},
      {sys::DIK_LEFT, false, true, 0.0f, 0.0f, 0.0f},   // turning not asked
      {sys::DIK_PRIOR, true, false, 0.0f, 0.0f, 0.0f},  // zooming not asked
  };
  for (const auto& c : cases) {
    // Each case starts afresh, with a zoom of 150 so that 100 units either way stay well above
    // zero.
    FieldSettings().camera = SFieldCamera{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 150.0f};
    input->key(c.key, true);
    input->step();
    // With a time of one second the changes in the table are the speeds themselves: 90 degrees a
    // second of axis, 25 of angle and 100 units of zoom.
    const bool changed = UpdateKeyCamera(1.0, c.rotate, c.zoom);
    EXPECT_EQ(changed, c.axis != 0 || c.angle != 0 || c.zoom_change != 0) << c.key;
    EXPECT_NEAR(pose.axis, c.axis, 1e-5) << c.key;
    EXPECT_NEAR(pose.angle, c.angle, 1e-5) << c.key;
    EXPECT_NEAR(pose.zoom, 150.0f + c.zoom_change, 1e-4) << c.key;
    input->key(c.key, false);
  }
}

TEST_P(MouseCamera, TheMouseIsIdleWithoutWheelOrButtonsAndMovesWithBothDeltas) {
  input->step();
  EXPECT_TRUE(IsMouseIdle());
  input->mouse_button(4, true);
  input->step();
  EXPECT_FALSE(IsMouseIdle());
  input->mouse_button(4, false);
  // The release and the wheel fall into the same step, so it is the wheel alone that keeps the
  // mouse busy.
  input->wheel(120);
  input->step();
  EXPECT_FALSE(IsMouseIdle());
  // No step follows, so the wheel movement is still there; only the missing mouse can make it
  // idle.
  input->app().device_flags &= ~0x2u;
  EXPECT_TRUE(IsMouseIdle()) << "no mouse";
  DIApplication& in = input->app();
  // Written straight into the input state. One delta of zero is enough for a no, and the cleared
  // mouse bit is not consulted.
  in.mouse.lX = 3;
  in.mouse.lY = 0;
  EXPECT_FALSE(MouseMovedBoth());
  in.mouse.lY = -1;
  EXPECT_TRUE(MouseMovedBoth());
}

TEST_P(MouseCamera, MoveInputAddsStickAndKeys) {
  // Each key adds 1000 an axis and the sum is not clamped: Up (0, -1000) and numpad 9 (1000,
  // -1000) make (1000, -2000). The dead zone judges the stick as a whole, so at (600, -450) the
  // -450 survives although (400, -450) counts as nothing.
  const struct {
    std::vector<int> keys;
    int stick_x, stick_y;
    bool some;
    int x, y;
  } cases[] = {
      {{sys::DIK_UP, sys::DIK_NUMPAD9}, 0, 0, true, 1000, -2000},
      {{sys::DIK_NUMPAD5}, 0, 0, true, 0, 1000},
      {{}, 400, -450, false, 0, 0},  // inside the dead zone
      {{}, 600, -450, true, 600, -450},
      {{sys::DIK_LEFT, sys::DIK_RIGHT}, 0, 0, false, 0, 0},
      {{sys::DIK_NUMPAD1, sys::DIK_NUMPAD3, sys::DIK_NUMPAD7}, 0, 0, true, -1000, 1000},
  };
  for (const auto& c : cases) {
    for (int k : c.keys) input->key(k, true);
    input->stick(c.stick_x, c.stick_y);
    input->step();
    // Filled with a value no case expects, to show that the output is written even when the result
    // is null.
    std::int32_t out[2] = {7, 7};
    EXPECT_EQ(GetMoveInput(out) != nullptr, c.some);
    EXPECT_EQ(out[0], c.x);
    EXPECT_EQ(out[1], c.y);
    for (int k : c.keys) input->key(k, false);
  }
}

TEST_P(MouseCamera, MoveInputFollowsTheCameraHeadingOnTheGround) {
  // The vertical input is scaled by tan(pitch) before normalising. At 89.9 degrees that is about
  // 573, so (1000, -1000) becomes 1000 across against some 573000 ahead, an x of 0.0017453.
  const struct {
    float yaw, pitch;
    int x, y;
    D3DXVECTOR3 expected;
  } cases[] = {
      {0.0f, 20 * kDegree, 0, -1000, D3DXVECTOR3(0.0f, 0.0f, 1.0f)},      // Up: away from the camera
      {0.0f, 20 * kDegree, 1000, 0, D3DXVECTOR3(1.0f, 0.0f, 0.0f)},       // Right
      {90 * kDegree, 20 * kDegree, 0, -1000, D3DXVECTOR3(1.0f, 0.0f, 0.0f)},
      {0.0f, 89.9f * kDegree, 1000, -1000, D3DXVECTOR3(0.0017453f, 0.0f, 0.9999985f)},  // steep: mostly ahead
      // tan(pitch) × y far beyond an int saturates and keeps its sign.
      {0.0f, 89.99f * kDegree, 0, -1000000000, D3DXVECTOR3(0.0f, 0.0f, 1.0f)},
      {0.0f, 89.99f * kDegree, 0, 1000000000, D3DXVECTOR3(0.0f, 0.0f, -1.0f)},
  };
  for (const auto& c : cases) {
    FieldSettings().camera = SFieldCamera{{0.0f, 0.0f, 0.0f}, c.yaw, c.pitch, 80.0f};
    ApplyFieldCamera(&FieldSettings());
    D3DXVECTOR3 out;
    ASSERT_NE(MoveInputToWorld(c.x, c.y, &out), nullptr);
    EXPECT_NEAR(out.x, c.expected.x, 1e-4) << c.yaw << " " << c.y;
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_NEAR(out.z, c.expected.z, 1e-4) << c.yaw << " " << c.y;
  }
  // Starts at ones, so the zero vector below has to be written by the call that returns null.
  D3DXVECTOR3 none(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(MoveInputToWorld(0, 0, &none), nullptr);
  EXPECT_EQ(fieldtest::V(none), fieldtest::V(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
}

TEST_P(MouseCamera, TheCursorGivesAGroundDirectionAndAZeroClientNone) {
  FieldSettings().camera = SFieldCamera{{0.0f, 0.0f, 0.0f}, 0.0f, 30 * kDegree, 80.0f};
  ApplyFieldCamera(&FieldSettings());
  // The aspect matches the client rectangle of 1280 by 720. View and projection must both be set
  // before the matrices are updated, as the cursor is turned into a direction through them.
  SetPerspectiveFov(0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
  UpdateViewMatrices();
  D3DXVECTOR3 out;
  cursor_x = 1000;
  cursor_y = 360;  // right of the origin on the screen
  GetCursorGroundDirection(D3DXVECTOR3(0.0f, 0.0f, 0.0f), &out);
  EXPECT_NEAR(out.x, 1.0f, 1e-3);
  EXPECT_NEAR(out.z, 0.0f, 1e-3);
  cursor_x = 640;
  cursor_y = 100;  // above it: away from the camera
  GetCursorGroundDirection(D3DXVECTOR3(0.0f, 0.0f, 0.0f), &out);
  EXPECT_NEAR(out.z, 1.0f, 1e-3);
  // The hook still returns true, so it is the empty size that has to be caught. The previous
  // result is still in out, which shows that the zero is written.
  client = RECT{0, 0, 0, 0};  // minimised
  GetCursorGroundDirection(D3DXVECTOR3(0.0f, 0.0f, 0.0f), &out);
  EXPECT_EQ(fieldtest::V(out), fieldtest::V(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
}

// Parameterised tests run only where a suite is instantiated; both fixtures get the null backend
// alone, and BackendName forms the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Null, FieldCamera, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);
INSTANTIATE_TEST_SUITE_P(Null, MouseCamera, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
