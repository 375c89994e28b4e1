#pragma once
// The Direct3D 9 renderer of one model: draws its drawables in render order
// through the shared effect, with blend modes, culling, colours and
// premultiplied variants, and clips drawables by masks drawn into the
// channels of offscreen frames first.
#include <cstdint>

#include "render/d3d.h"
#include "sys/gfx/effect_program.h"
#include "rig2d/framework/rig_clipping.h"
#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_offscreen_frame.h"
#include "rig2d/framework/rig_render_state.h"
#include "rig2d/framework/rig_renderer.h"
#include "rig2d/framework/rig_shader.h"


namespace rig2d {
namespace Rendering {

class RigRenderer_D3D9 : public RigRenderer {
 public:
  // Process-wide: the command-buffer set count and the device (once, before
  // any renderer is initialised).
  static void SetConstantSettings(std::uint32_t bufferSetNum, IDirect3DDevice9* device);
  // Each frame before models are drawn: the device and viewport, a fresh
  // state cache, and the shader set up on the device.
  static void StartFrame(IDirect3DDevice9* device, std::uint32_t viewportWidth, std::uint32_t viewportHeight);
  // Before a device reset: the effect and declaration go (made again by the
  // next StartFrame).
  static void ReleaseShaders();
  // At framework disposal: the state and shader managers go.
  static void ReleaseStatics();
  static void UnbindEffectTextures();
  static RigRenderState_D3D9* GetRenderStateManager();
  static RigShader_D3D9* GetShaderManager();
  static IDirect3DDevice9* GetCurrentDevice();
  // Copies the sixteen values in storage order, not transposed.
  static void ToD3DMatrix(D3DMATRIX& out, const RigMatrix44& in);

  RigRenderer_D3D9();
  ~RigRenderer_D3D9() override;

  void InitializeRenderer(RigModel* model, std::int32_t maskBufferCount) override;
  void DrawAll() override;
  void DrawMeshGeneric(std::int32_t textureIndex, std::int32_t indexCount, std::int32_t vertexCount,
                       const std::uint16_t* indices, const float* positions, const float* uvs, float opacity,
                       std::int32_t blendMode, bool invertedMask) override;
  // Besides the manager's states, the textures of stages 0 and 1 and the
  // bound effect program: draws run the effect without saving them.
  void SaveRenderState() override;
  void RestoreRenderState() override;

  // The texture drawables with this texture index use (not owned).
  void BindTexture(std::uint32_t textureIndex, IDirect3DTexture9* texture);
  const rigMap<std::int32_t, IDirect3DTexture9*>& GetBindedTextures() const { return textures_; }

  void DrawMeshDX9(std::int32_t drawableIndex, std::int32_t textureIndex, std::int32_t indexCount,
                   std::int32_t vertexCount, const std::uint16_t* indices, const float* positions, const float* uvs,
                   const RigTextureColor& multiplyColor, const RigTextureColor& screenColor, float opacity,
                   std::int32_t blendMode, bool invertedMask);
  // A mask drawable into the current mask target: its own data, blend mode
  // normal, not inverted.
  void DrawMaskMesh(RigModel& model, std::int32_t drawableIndex);

  void SetClippingContextBufferForMask(RigClippingContext* context) { context_for_mask_ = context; }
  RigClippingContext* GetClippingContextBufferForMask() const { return context_for_mask_; }
  void SetClippingContextBufferForDraw(RigClippingContext* context) { context_for_draw_ = context; }
  RigClippingContext* GetClippingContextBufferForDraw() const { return context_for_draw_; }
  RigClippingManager_DX9* GetClippingManager() const { return clipping_manager_; }
  // The mask frame of a command-buffer set, or null.
  RigOffscreenFrame_D3D9* GetMaskFrame(int commandBuffer, int index) const;
  int GetCurrentCommandBuffer() const { return current_command_buffer_; }
  // False for a drawable whose indices reach past its vertices (not drawn).
  bool IsDrawableDrawable(int drawableIndex) const;

 private:
  struct Vertex {
    float x, y, u, v;
  };
  void IssueDraw(IDirect3DDevice9* device, std::int32_t drawableIndex, std::int32_t vertexCount,
                 std::int32_t triangleCount, std::int32_t textureIndex, const RigTextureColor& baseColor,
                 const RigTextureColor& multiplyColor, const RigTextureColor& screenColor, std::int32_t blendMode,
                 bool invertedMask);
  IDirect3DTexture9* BoundTexture(std::int32_t textureIndex);
  void Release();
  void ReleaseSaved();

  std::int32_t drawable_count_ = 0;
  Vertex** vertex_stores_ = nullptr;
  std::uint16_t** index_stores_ = nullptr;
  bool* drawable_ok_ = nullptr;
  std::int32_t command_buffer_count_ = 0;
  std::int32_t current_command_buffer_ = 0;
  rigVector<std::int32_t> sorted_drawable_indices_;
  rigMap<std::int32_t, IDirect3DTexture9*> textures_;
  rigVector<rigVector<RigOffscreenFrame_D3D9*>> offscreen_frames_;
  RigClippingManager_DX9* clipping_manager_ = nullptr;
  RigClippingContext* context_for_mask_ = nullptr;
  RigClippingContext* context_for_draw_ = nullptr;
  // What SaveRenderState found (one reference each).
  IDirect3DBaseTexture9* saved_textures_[2] = {nullptr, nullptr};
  sys::gfx::IEffectProgram* saved_program_ = nullptr;
  bool saved_ = false;
};

}  // namespace Rendering
}  // namespace rig2d
