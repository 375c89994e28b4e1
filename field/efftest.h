#pragma once
// The effect test scene: a screen named "EffTest" that a script opens over
// the story to try effects on a stage. A stage mesh as the field, a walk
// mesh ("<stage>wayB") as the collision, one player character (a sprite
// when the sprite file exists, else a model) walked with mouse, keys or
// pad, a camera following it, and static meshes placed by the script. A
// right click (Escape, pad button 1) hands the top back to "Script" with
// the script variable "Result" set to 1. At most one scene exists; the
// script functions reach it through the script ports (WithEffTestPort).
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "field/camera.h"
#include "field/collision.h"
#include "field/field_object.h"
#include "platform/process.h"
#include "script/bind/ports.h"

namespace olvast {

class CEffFieldObj : public CFieldObj {
 public:
  const char* ClassName() const override { return "class olvast::CEffFieldObj"; }
};

// What the scene reaches of the shell; tests put fakes in.
struct EffTestShell {
  std::function<int()> cursor_type;               // the current cursor type
  std::function<void(int)> set_cursor_type;       // SetCursorType
  std::function<void(const char* id)> play_sound;  // an effect sound at volume slot 100
};
EffTestShell& EffTestShellHooks();
EffTestShell DefaultEffTestShell();

class CEffTest {
 public:
  CEffTest() = default;
  // Empties the field objects and their tracks, clears every effect and
  // releases the collision.
  ~CEffTest();
  CEffTest(const CEffTest&) = delete;
  CEffTest& operator=(const CEffTest&) = delete;

  const std::string& name() const { return name_; }
  // Builds the scene and settles it with 30 updates of 1/30 s; false (and
  // "error: is not 3d-data. %p %p") when the field or the player is missing.
  bool Create(std::string_view stage, std::string_view player);
  // A static mesh of the stage folder placed by scale, rotation (x pitch,
  // y yaw, z roll, radians) and position; false without a field.
  bool AddObject(std::string_view mesh, const float (&values)[9]);
  void Update(double dt);
  // Clears the back buffer and its depth and draws the field.
  void Draw();
  int HandleMessage(sys::UINT message, sys::WPARAM wparam);
  // The player's step of one frame (only while the scene is on top).
  void StepPlayer(double dt);

  std::array<std::int32_t, 2> press_point{-1, -1};
  bool right_drag = false;
  bool input_free = false;
  bool suspended = false;
  double motion_lock = 0.0;
  Collision* collision = nullptr;
  CollisionProbe probe = CollisionProbe::Make(D3DXVECTOR3(), 2.0f, 4.0f);
  bool replace = false;
  std::weak_ptr<CEffFieldObj> field;
  std::weak_ptr<CObject> player;
  std::weak_ptr<CCameraObj> camera;
  double speed = 1.0;
  MouseCameraState mouse_camera;
  // Beside the scene for the whole program: the requested test motion
  // (0 none, 1..10) and whether it loops.
  static int pending_motion;
  static bool loop_motion;

 private:
  bool SpritePlayer() const;
  std::string name_ = "EffTest";
  bool was_on_top_ = false;
};

// The process of the scene on the stack.
class CEffTestProcess : public CProcess {
 public:
  explicit CEffTestProcess(std::shared_ptr<CEffTest> scene);
  ~CEffTestProcess() override;
  int Update(double elapsed) override;
  // Draws the screen beneath it first, then the scene.
  int Draw() override;
  int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) override;

  const std::shared_ptr<CEffTest>& scene() const { return scene_; }

 private:
  std::shared_ptr<CEffTest> scene_;
};

// The live test process (null: none).
CEffTestProcess* CurrentEffTest();

// The script functions' port over the real scene.
varune::bind::ScriptPorts WithEffTestPort(varune::bind::ScriptPorts ports);

}  // namespace olvast
