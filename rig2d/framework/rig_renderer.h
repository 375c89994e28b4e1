#pragma once
// The base of a model's renderer: the MVP matrix, model colour, culling,
// premultiplied alpha, anisotropy and mask precision, and the draw of a
// whole model (save the caller's states, draw, restore them).
#include <cstdint>

#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_support.h"

namespace rig2d {

class RigModel;

namespace Rendering {

class RigRenderer {
 public:
  struct RigTextureColor {
    RigTextureColor() = default;
    RigTextureColor(float r, float g, float b, float a) : R(r), G(g), B(b), A(a) {}
    virtual ~RigTextureColor() = default;
    float R = 1.0f, G = 1.0f, B = 1.0f, A = 1.0f;
  };

  // A new Direct3D 9 renderer; Delete deletes one.
  static RigRenderer* Create();
  static void Delete(RigRenderer* renderer);

  RigRenderer() = default;
  RigRenderer(const RigRenderer&) = delete;
  RigRenderer& operator=(const RigRenderer&) = delete;

  virtual void InitializeRenderer(RigModel* model, std::int32_t /*maskBufferCount*/) { model_ = model; }
  virtual void InitializeRendererSingle(RigModel* model) { InitializeRenderer(model, 1); }
  virtual ~RigRenderer() = default;
  virtual void DrawAll() = 0;
  virtual void DrawMeshGeneric(std::int32_t textureIndex, std::int32_t indexCount, std::int32_t vertexCount,
                               const std::uint16_t* indices, const float* positions, const float* uvs,
                               float opacity, std::int32_t blendMode, bool invertedMask) = 0;
  virtual void SaveRenderState() = 0;
  virtual void RestoreRenderState() = 0;

  // Saves the caller's states, draws every drawable and restores them.
  void DrawModel();

  void SetMvpMatrix(const RigMatrix44* matrix) { mvp_.SetArray(matrix->GetArray()); }
  RigMatrix44& GetMvpMatrix() { return mvp_; }
  void SetModelColor(float r, float g, float b, float a) { model_color_ = RigTextureColor(r, g, b, a); }
  RigTextureColor GetModelColor() const { return model_color_; }
  void SetCulling(bool culling) { culling_ = culling; }
  bool IsCulling() const { return culling_; }
  void SetPremultipliedAlpha(bool enable) { premultiplied_alpha_ = enable; }
  bool IsPremultipliedAlpha() const { return premultiplied_alpha_; }
  void SetAnisotropy(float value) { anisotropy_ = value; }
  float GetAnisotropy() const { return anisotropy_; }
  void UseHighPrecisionMask(bool high) { high_precision_mask_ = high; }
  bool IsHighPrecisionMask() const { return high_precision_mask_; }
  RigModel* GetModel() const { return model_; }

 private:
  RigMatrix44 mvp_;
  RigTextureColor model_color_;
  bool culling_ = false;
  bool premultiplied_alpha_ = false;
  float anisotropy_ = 0.0f;
  RigModel* model_ = nullptr;
  bool high_precision_mask_ = false;
};

}  // namespace Rendering
}  // namespace rig2d
