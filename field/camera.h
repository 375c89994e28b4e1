#pragma once
// The field camera. The field is seen through one camera pose (looked-at
// point, yaw, pitch, distance) with six follow factors, kept in the field
// settings record of the field scene (FieldSettings()). CCameraObj steers
// that pose toward its own goal each update; the free functions let a scene
// drive the same pose from the mouse and the keys, and turn pad, key and
// mouse input into ground-plane directions for a walking character.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "field/object.h"
#include "render/field_extend.h"

namespace olvast {

// The field scene's settings: camera pose and limits, projection, light,
// fog and the rest (defaults of InitFieldSettings).
SFieldSettings& FieldSettings();

class CCameraObj : public CObject {
 public:
  // Base defaults; follow factors, saved pose and target offset 0.
  CCameraObj();
  // A new camera, listed in ObjectList.
  static std::shared_ptr<CCameraObj> Create();

  const char* ClassName() const override { return "class olvast::CCameraObj"; }

  using CObject::SetPosition;
  // Places the eye (SetEye).
  void SetPosition(const D3DXVECTOR3& eye) override { SetEye(eye); }
  // The eye (GetEye).
  const D3DXVECTOR3* GetPosition() const override { return GetEye(); }

  // Moves the current pose toward (target + target offset, yaw, pitch,
  // distance) with the follow factors, a base step of 1/60 s.
  void Update(double frame_time) override;
  // Copies the current pose and all six follow factors.
  void SavePose() override;
  // Target, rotation (roll 0), distance and follow factors from the saved pose.
  void RestorePose() override;
  // Adopts the current pose and its factors.
  void TakePose();

  void SetParam(std::int32_t value) { SetParameter(0, value); }
  std::int32_t GetParam() const { return parameters.empty() ? 0 : parameters[0]; }

  // Distance, pitch and yaw that put the eye there (roll 0); an eye on the
  // target keeps the rotation with distance 0.
  void SetEye(const D3DXVECTOR3& eye);
  void SetTarget(float x, float y, float z) { SetTarget(D3DXVECTOR3(x, y, z)); }
  void SetTarget(const D3DXVECTOR3& target) { SetPivot(target); }
  void SetDistance(float distance) { SetScale(scale.x, scale.y, distance); }
  // Target (x, y and z alike), yaw, pitch, distance.
  void SetFollowFactors(float target, float yaw, float pitch, float distance) {
    SetColour(target, yaw, pitch, distance);
  }
  void SetTargetOffset(float x, float y, float z) { target_offset = D3DXVECTOR3(x, y, z); }
  void SetTargetOffset(const D3DXVECTOR3& v) { target_offset = v; }
  // One vector shared by all cameras, valid until the next call.
  const D3DXVECTOR3* GetEye() const;
  const D3DXVECTOR3* GetTarget() const { return GetPivot(); }
  const float* GetDistance() const { return &scale.z; }
  const D3DXVECTOR4* GetFollowFactors() const { return GetColour(); }
  const D3DXVECTOR3* GetTargetOffset() const { return &target_offset; }

  SFieldCamera saved_pose;
  float saved_factors[6] = {};
  D3DXVECTOR3 target_offset;
};

// The mouse drag of UpdateMouseCamera, kept by its caller.
struct MouseCameraState {
  bool dragging = false;
  std::int32_t last_x = 0, last_y = 0;
  float pending_zoom = 0.0f;
};

// Where the camera functions read the pointer and the main window's client
// rectangle (client pixels); the defaults use the input layer's pointer and
// the main window.
struct CameraInput {
  std::function<bool(int* x, int* y)> cursor;
  std::function<bool(RECT* rect)> client_rect;
};
CameraInput& FieldCameraInput();
CameraInput DefaultFieldCameraInput();

// Right drag turns, middle (or left and right) drag zooms, the wheel queues
// zoom spent at 100 units a second; a drag starts only inside the client
// rectangle. True when a value of the pose changed.
bool UpdateMouseCamera(MouseCameraState& state, double frame_time);
// Arrow keys turn (with rotate), Page Up / Page Down zoom (with zoom).
bool UpdateKeyCamera(double frame_time, bool rotate, bool zoom);
// True without a mouse; false while the wheel moved or a button is down.
bool IsMouseIdle();
// True only when both the x and the y movement of this frame are not 0.
bool MouseMovedBoth();
// The pad stick (dead below 500 on both axes) plus ±1000 per held arrow or
// number-pad key; null (out written) when both are 0.
std::int32_t* GetMoveInput(std::int32_t out[2]);
// The input turned into a ground direction under the camera's heading
// (pitch-corrected); null with out = 0 for no input.
D3DXVECTOR3* MoveInputToWorld(std::int32_t x, std::int32_t y, D3DXVECTOR3* out);
// The ground direction from a world point toward the cursor; a zero client
// size gives a zero vector.
D3DXVECTOR3* GetCursorGroundDirection(const D3DXVECTOR3& world_point, D3DXVECTOR3* out);

}  // namespace olvast
