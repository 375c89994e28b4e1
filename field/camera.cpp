/*
 * Drives the one shared camera pose in FieldSettings() from three sources: a CCameraObj working
 * toward its own goal, the mouse, and the keys. CCameraObj keeps that goal in general fields of
 * its base (pivot for the target, rotation for yaw and pitch, scale.z for distance, colour for the
 * follow factors), and Update hands it to SmoothCamera as a pose. The mouse and key functions
 * change the settings pose directly, so an active camera's next Update works toward its old goal
 * again unless TakePose adopts the new pose first. The last functions turn stick, key and cursor
 * input into ground directions through the current view matrix.
 */
#include "field/camera.h"

#include <cmath>

#include "field/track.h"
#include "platform/input.h"
#include "render/d3d_app.h"
#include "render/geometry.h"
#include "sys/input.h"
#include "sys/main_window.h"
#include "vlib/convert.h"
#include "vlib/input_info.h"

namespace detail_field_camera {

constexpr double kFollowStep = 1.0 / 60.0;
constexpr float kDegree = 0.017453292f;
constexpr int kButtons = 3;

// DirectInput sets the high bit of a key or button byte while it is held.
bool Down(std::uint8_t b) { return (b & 0x80) != 0; }

bool KeyDown(const DIApplication& in, int code) { return Down(in.keys[code]); }

// The six values of a pose, for change tests.
void Values(const SFieldCamera& c, float out[6]) {
  out[0] = c.position[0];
  out[1] = c.position[1];
  out[2] = c.position[2];
  out[3] = c.axis;
  out[4] = c.angle;
  out[5] = c.zoom;
}

// A NaN counts as a change.
bool Changed(const SFieldCamera& before, const SFieldCamera& after) {
  float a[6], b[6];
  Values(before, a);
  Values(after, b);
  for (int i = 0; i < 6; ++i) {
    if (!(a[i] == b[i])) return true;
  }
  return false;
}

// The right and bottom edges are outside: in a client area 1280 wide, x = 1279 is in and x = 1280
// is not.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// v turned about the vertical axis by the camera's heading, y cleared.
void ToHeading(D3DXVECTOR3* v) {
  // Without a device there is no view to read, and v stays in camera terms.
  if (!g_d3dApp) return;
  const D3DXMATRIX& view = g_d3dApp->view;
  D3DXMATRIX turn;
  // The first column of the view matrix is the camera's right axis in the world, (cos yaw, 0, -sin
  // yaw) for a level camera, so the negated atan2 gives the yaw back.
  D3DXMatrixRotationY(&turn, -std::atan2(view._31, view._11));
  D3DXVECTOR3 turned;
  D3DXVec3TransformNormal(&turned, v, &turn);
  *v = turned;
  v->y = 0.0f;
}

D3DXVECTOR3 g_eye;

}  // namespace detail_field_camera

namespace olvast {

namespace dfc = detail_field_camera;

SFieldSettings& FieldSettings() {
  static SFieldSettings settings;
  return settings;
}

CCameraObj::CCameraObj() : CObject([] {
        ObjectDesc d;
        d.kind = kCameraObject;
        return d;
      }()) {}

std::shared_ptr<CCameraObj> CCameraObj::Create() {
  auto camera = std::make_shared<CCameraObj>();
  ObjectList().push_back(camera);
  return camera;
}

// The goal is read after the track step, so whatever that step changes on this object counts in
// the same frame. With t at 0 the track stands still, but the factors are still written and
// SmoothCamera is still called.
void CCameraObj::Update(double frame_time) {
  if (!(flags & ObjectFlag::Active)) return;
  const double t = frame_time * time_scale;
  if (t > 0.0) StepObjectTrack(FindObjectEntry(this), t);
  SFieldCamera goal;
  for (int i = 0; i < 3; ++i) goal.position[i] = (&pivot.x)[i] + (&target_offset.x)[i];
  goal.axis = rotation.y;
  goal.angle = rotation.x;
  goal.zoom = scale.z;
  SFieldSettings& s = FieldSettings();
  // One factor serves x, y and z of the target, which is why colour.x fills the first three
  // places.
  const float factors[6] = {colour.x, colour.x, colour.x, colour.y, colour.z, colour.w};
  for (int i = 0; i < 6; ++i) s.camera_speed[i] = factors[i];
  SmoothCamera(&s, t, dfc::kFollowStep, &goal);
}

void CCameraObj::SavePose() {
  const SFieldSettings& s = FieldSettings();
  saved_pose = s.camera;
  for (int i = 0; i < 6; ++i) saved_factors[i] = s.camera_speed[i];
}

// Sets the goal, not the settings pose: the view gets there through later Updates. Factors 1 and 2
// are not read, because the object holds a single factor for the three target axes.
void CCameraObj::RestorePose() {
  SetTarget(saved_pose.position[0], saved_pose.position[1], saved_pose.position[2]);
  CObject::SetRotation(saved_pose.axis, saved_pose.angle, 0.0f);
  SetDistance(saved_pose.zoom);
  SetFollowFactors(saved_factors[0], saved_factors[3], saved_factors[4], saved_factors[5]);
}

// Makes the goal equal to the pose now shown, for instance after the mouse or keys moved it. The
// target offset is left as it is, and Update goes on adding it to the target.
void CCameraObj::TakePose() {
  const SFieldSettings& s = FieldSettings();
  SetTarget(s.camera.position[0], s.camera.position[1], s.camera.position[2]);
  CObject::SetRotation(s.camera.axis, s.camera.angle, 0.0f);
  SetDistance(s.camera.zoom);
  SetFollowFactors(s.camera_speed[0], s.camera_speed[3], s.camera_speed[4], s.camera_speed[5]);
}

// Works back from the eye to yaw and pitch. With the target at (0, 0, 0) and the eye at (0, 3,
// -4), d is (0, -3, 4): distance 5, yaw atan2(0, 4) = 0, pitch asin(3 / 5), about 37°. An eye
// above the target thus gives a positive pitch.
void CCameraObj::SetEye(const D3DXVECTOR3& eye) {
  const D3DXVECTOR3 d = pivot - eye;
  const float distance = D3DXVec3Length(&d);
  SetDistance(distance);
  // An eye on the target has no direction: the rotation stays.
  if (!(distance > 0.0f)) return;
  CObject::SetRotation(std::atan2(d.x, d.z), std::asin(-d.y / distance), 0.0f);
}

// Computed from this object's goal, not from the settings pose, and without the target offset, so
// it can differ from the eye on screen while the camera is still following.
const D3DXVECTOR3* CCameraObj::GetEye() const {
  SFieldCamera c;
  c.position[0] = pivot.x;
  c.position[1] = pivot.y;
  c.position[2] = pivot.z;
  c.axis = rotation.y;
  c.angle = rotation.x;
  c.zoom = scale.z;
  CameraEye(&c, &dfc::g_eye);
  return &dfc::g_eye;
}

CameraInput DefaultFieldCameraInput() {
  CameraInput in;
  // The environment's pointer function is looked up at each call, so one installed later is picked
  // up; without one the window's cursor position is used.
  in.cursor = [](int* x, int* y) {
    const auto& pointer = varune::input_info::environment().pointer;
    return pointer ? pointer(x, y) : sys::GetCursorClientPos(x, y);
  };
  in.client_rect = [](RECT* rect) { return sys::GetClientRect(sys::MainWindow(), rect); };
  return in;
}

// Returned by reference so that a caller can replace either function. Both may be left empty: the
// users below test them before calling.
CameraInput& FieldCameraInput() {
  static CameraInput input = DefaultFieldCameraInput();
  return input;
}

bool UpdateMouseCamera(MouseCameraState& state, double frame_time) {
  SFieldSettings& s = FieldSettings();
  const SFieldCamera before = s.camera;
  SFieldCamera pose = before;
  const DIApplication* in = DIApplication::Current();
  if (!in) return false;
  RECT client{};
  const CameraInput& input = FieldCameraInput();
  const bool have_rect = input.client_rect && input.client_rect(&client);
  int x = 0, y = 0;
  const bool have_cursor = input.cursor && input.cursor(&x, &y);
  const auto& now = in->mouse.rgbButtons;
  const auto& was = in->previous_mouse.rgbButtons;
  bool pressed = false;
  // A press is a button down now that was up in the previous state. Holding a button outside the
  // client area and moving in therefore starts no drag.
  for (int b = 0; b < dfc::kButtons; ++b) pressed = pressed || (dfc::Down(now[b]) && !dfc::Down(was[b]));
  // A further press during a drag also resets the reference point, so changing buttons does not
  // make the pose jump.
  if (pressed && have_rect && have_cursor && dfc::Inside(client, x, y)) {
    state.dragging = true;
    state.last_x = x;
    state.last_y = y;
  }
  const bool right_released = !dfc::Down(now[1]) && dfc::Down(was[1]);
  // Releasing the right button ends the drag even while another is held, so going from left and
  // right to left alone does not keep zooming.
  if (right_released || !(dfc::Down(now[0]) || dfc::Down(now[1]) || dfc::Down(now[2]))) state.dragging = false;
  if (state.dragging && have_cursor) {
    if (dfc::Down(now[1]) && !dfc::Down(now[0])) {
      // A quarter of a degree of yaw per pixel across and an eighth of pitch per pixel down: 40
      // pixels make 10° and 5°.
      pose.axis += static_cast<float>(x - state.last_x) * dfc::kDegree * 0.25f;
      pose.angle += static_cast<float>(y - state.last_y) * dfc::kDegree * 0.125f;
      state.last_x = x;
      state.last_y = y;
    }
    // With right and middle held but not left, the turn above has already moved last_y to y, so
    // this adds 0 and the drag just turns.
    if (dfc::Down(now[2]) || (dfc::Down(now[0]) && dfc::Down(now[1]))) {
      pose.zoom += static_cast<float>(y - state.last_y) * dfc::kDegree * 64.0f;
      state.last_x = x;
      state.last_y = y;
    }
  }
  // A notch toward the player zooms out by 5, away from the player in.
  if (in->mouse.lZ < 0) state.pending_zoom += 5.0f;
  if (in->mouse.lZ > 0) state.pending_zoom -= 5.0f;
  // Spends the queued zoom at a steady rate and finishes with the exact rest, so it cannot
  // overshoot. One notch of 5 at 0.02 s a frame has steps of 2: the queue goes 5, 3, 1, 0. Notches
  // in opposite directions cancel in the queue.
  if (state.pending_zoom != 0.0f) {
    const auto step = static_cast<float>(frame_time * 100.0);
    if (step > std::fabs(state.pending_zoom)) {
      pose.zoom += state.pending_zoom;
      state.pending_zoom = 0.0f;
    } else if (state.pending_zoom < 0.0f) {
      pose.zoom -= step;
      state.pending_zoom += step;
    } else {
      pose.zoom += step;
      state.pending_zoom -= step;
    }
  }
  s.camera = pose;
  return dfc::Changed(before, pose);
}

// Each held key adds its own step scaled by the frame time, so opposite keys held together undo
// each other up to rounding.
bool UpdateKeyCamera(double frame_time, bool rotate, bool zoom) {
  SFieldSettings& s = FieldSettings();
  const SFieldCamera before = s.camera;
  const DIApplication* in = DIApplication::Current();
  if (!in) return false;
  SFieldCamera pose = before;
  const double turn = frame_time * 0.4363323152065277;  // 25° a second
  const double spin = frame_time * 1.5707963705062866;  // 90° a second
  if (rotate) {
    if (dfc::KeyDown(*in, sys::DIK_DOWN)) pose.angle = static_cast<float>(pose.angle - turn);
    if (dfc::KeyDown(*in, sys::DIK_UP)) pose.angle = static_cast<float>(pose.angle + turn);
    if (dfc::KeyDown(*in, sys::DIK_RIGHT)) pose.axis = static_cast<float>(pose.axis - spin);
    if (dfc::KeyDown(*in, sys::DIK_LEFT)) pose.axis = static_cast<float>(pose.axis + spin);
  }
  if (zoom) {
    if (dfc::KeyDown(*in, sys::DIK_PRIOR)) pose.zoom = static_cast<float>(pose.zoom - frame_time * 100.0);
    if (dfc::KeyDown(*in, sys::DIK_NEXT)) pose.zoom = static_cast<float>(pose.zoom + frame_time * 100.0);
  }
  s.camera = pose;
  return dfc::Changed(before, pose);
}

// Movement is not looked at: a mouse moved with no button down and no wheel turn still counts as
// idle.
bool IsMouseIdle() {
  const DIApplication* in = DIApplication::Current();
  if (!in || !(in->device_flags & 0x2)) return true;
  if (in->mouse.lZ != 0) return false;
  for (std::uint8_t b : in->mouse.rgbButtons) {
    if (dfc::Down(b)) return false;
  }
  return true;
}

bool MouseMovedBoth() {
  const DIApplication* in = DIApplication::Current();
  return in && in->mouse.lX != 0 && in->mouse.lY != 0;
}

std::int32_t* GetMoveInput(std::int32_t out[2]) {
  out[0] = out[1] = 0;
  const DIApplication* in = DIApplication::Current();
  if (!in) return nullptr;
  std::int32_t x = in->pad_state.js.lX, y = in->pad_state.js.lY;
  // The stick is dropped when both axes are small, not axis by axis: (600, 100) keeps its 100,
  // while (400, 400) becomes (0, 0).
  if (std::abs(x) < 500 && std::abs(y) < 500) x = y = 0;
  struct Key {
    int code, dx, dy;
  };
  static constexpr Key kKeys[] = {
      {sys::DIK_DOWN, 0, 1},      {sys::DIK_UP, 0, -1},       {sys::DIK_RIGHT, 1, 0},     {sys::DIK_LEFT, -1, 0},
      {sys::DIK_NUMPAD8, 0, -1},  {sys::DIK_NUMPAD9, 1, -1},  {sys::DIK_NUMPAD6, 1, 0},   {sys::DIK_NUMPAD3, 1, 1},
      {sys::DIK_NUMPAD2, 0, 1},   {sys::DIK_NUMPAD1, -1, 1},  {sys::DIK_NUMPAD4, -1, 0},  {sys::DIK_NUMPAD7, -1, -1},
      {sys::DIK_NUMPAD5, 0, 1},
  };
  // Held keys add up, and y grows downward as on the screen: Right with number-pad 9 gives (2000,
  // -1000), and Left with Right cancels. Callers that need just a direction must normalise, as
  // MoveInputToWorld does.
  for (const Key& k : kKeys) {
    if (!dfc::KeyDown(*in, k.code)) continue;
    x += k.dx * 1000;
    y += k.dy * 1000;
  }
  out[0] = x;
  out[1] = y;
  return x == 0 && y == 0 ? nullptr : out;
}

D3DXVECTOR3* MoveInputToWorld(std::int32_t x, std::int32_t y, D3DXVECTOR3* out) {
  *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  if (x == 0 && y == 0) return nullptr;
  // In double and saturated, so that a pitch near ±90° cannot overflow the
  // integer or turn the direction round.
  const double depth = std::tan(static_cast<double>(FieldSettings().camera.angle)) * static_cast<double>(y);
  // Screen down is toward the viewer, hence the minus on z. At a pitch of 30° the input (1000,
  // -1000) becomes about (1000, 0, 577) before it is normalised and turned to the heading.
  const D3DXVECTOR3 v(static_cast<float>(x), 0.0f, -static_cast<float>(varune::to_i32_sat(depth)));
  D3DXVec3Normalize(out, &v);
  dfc::ToHeading(out);
  return out;
}

// The output is zeroed first, so each early return hands back a zero vector rather than null.
D3DXVECTOR3* GetCursorGroundDirection(const D3DXVECTOR3& world_point, D3DXVECTOR3* out) {
  *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  const CameraInput& input = FieldCameraInput();
  RECT client{};
  int x = 0, y = 0;
  if (!input.client_rect || !input.client_rect(&client) || !input.cursor || !input.cursor(&x, &y)) return out;
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0 || !g_d3dApp) return out;
  // The cursor is scaled to a 1280 by 720 picture before it is compared with the projected point:
  // x = 320 in a client area 640 wide becomes 640. The 64-bit product cannot overflow.
  const int cx = static_cast<int>(static_cast<std::int64_t>(x) * 1280 / width);
  const int cy = static_cast<int>(static_cast<std::int64_t>(y) * 720 / height);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXVECTOR3 p;
  D3DXVec3Project(&p, &world_point, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &identity);
  // Screen y grows downward, so a cursor above the point gives a positive z, away from the viewer.
  // There is no pitch correction here, unlike in MoveInputToWorld.
  const D3DXVECTOR3 v(static_cast<float>(cx) - p.x, 0.0f, p.y - static_cast<float>(cy));
  D3DXVec3Normalize(out, &v);
  dfc::ToHeading(out);
  return out;
}

}  // namespace olvast
