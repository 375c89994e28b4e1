#pragma once
// How the program's models reach the screen: the view that maps the logical
// 1280 x 720 screen into model space, one shared offscreen frame every model
// is drawn into, and the quad that composites that frame onto the screen at
// the model's opacity. The view's device objects survive device resets
// through the device's reset callbacks.
#include <cstdint>

#include "render/d3d.h"
#include "render/d3dx_effect.h"
#include "rig2d/framework/rig_offscreen_frame.h"
#include "rig2d/framework/rig_support.h"

namespace rig2d {

class AppModel;

// The quad that puts an offscreen frame on the screen.
struct CompositeSprite {
  std::uint64_t texture_id = 0;
  // Pixels of the back buffer.
  float left = 0, right = 0, bottom = 0, top = 0;
  float vertices[16] = {};
  std::uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
  float color[4] = {1, 1, 1, 1};
  // Placement constants, taken from the display when the sprite is made.
  float gx = 640, gy = 360, dy = 0;

  // Draws the texture over the sprite's rectangle through the composite
  // effect; nothing with a zero size or without the effect.
  void Render(IDirect3DDevice9* device, float width, float height, IDirect3DBaseTexture9* texture);
  // Releases the sprite's texture id and frees it; the pointer becomes null.
  static void Free(CompositeSprite*& sprite);
};

class ModelView {
 public:
  ModelView();
  ~ModelView();
  ModelView(const ModelView&) = delete;
  ModelView& operator=(const ModelView&) = delete;

  // From the display rectangle; nothing when it is empty.
  void Initialize();
  // The composite sprite and effect, and the reset callback (registered
  // once however often this runs).
  void CreateDeviceObjects();
  void ReleaseDeviceObjects();
  void OnDeviceLost();
  void OnDeviceReset(bool restored);
  // Ends the drawing into the offscreen frame and composites it.
  void CompositeModel(AppModel* model);
  // Leaving the story screen: the device objects, the reset callback, the
  // shared frame and every model's renderer go; the next composition makes
  // them again.
  void DropForLeave();
  void UnregisterResetCallback();

  RigMatrix44* GetDeviceToScreen() const { return device_to_screen_; }
  RigViewMatrix* GetViewMatrix() const { return view_matrix_; }
  CompositeSprite* GetSprite() const { return sprite_; }
  RigOffscreenFrame_D3D9& GetFrame() { return frame_; }
  std::int32_t GetRenderTargetMode() const { return render_target_mode_; }
  void SetRenderTargetMode(std::int32_t mode) { render_target_mode_ = mode; }
  const float* GetClearColor() const { return clear_color_; }
  bool GetRecreate() const { return recreate_; }
  void SetRecreate(bool value) { recreate_ = value; }
  bool IsResetCallbackRegistered() const { return callback_registered_; }
  // The device's reset callback: phase 0 loses, phase 1 with ok restores.
  static void ResetCallback(int phase, int ok, void* context);

 private:

  RigMatrix44* device_to_screen_ = nullptr;
  RigViewMatrix* view_matrix_ = nullptr;
  CompositeSprite* sprite_ = nullptr;
  RigOffscreenFrame_D3D9 frame_;
  std::int32_t render_target_mode_ = 2;
  float clear_color_[4] = {0, 0, 0, 0};
  bool recreate_ = false;
  bool callback_registered_ = false;
};

// The size of the offscreen frames: the smallest power of two from 2048 up
// that holds the logical screen, until a frame of it cannot be made (then
// 1280 x 720).
void GetRenderTargetSize(std::uint32_t* width, std::uint32_t* height);
void SetRenderTargetSize(std::uint32_t width, std::uint32_t height);
// Tests: the size is computed again on the next call.
void ResetRenderTargetSize();

// The composite effect's text.
const char* CompositeEffectText();

// Start-up after the device exists: the frame-time record, the allocator
// and view, the framework at the model log's level, the renderer's
// constants, the manager and the view's device objects.
void StartRig2D(IDirect3DDevice9* device);
// Shutdown after the story and the scripts: everything StartRig2D made.
void ShutdownRig2D();

}  // namespace rig2d
