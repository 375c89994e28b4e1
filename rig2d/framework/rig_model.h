/*
 * Gives animation and rendering code access to one Core model through ids and indices. Initialize
 * must run once, before parameters, parts or drawables are looked up by id, because it fills the
 * cached pointers and id lists. An id becomes an index, and the index selects either a Core array
 * or a side-table slot, so callers handle both kinds alike. Values written this way reach the
 * drawables when Update runs the Core; the drawable getters then read the Core's arrays, with
 * colours and culling checked against the user entries first.
 */
#pragma once
// The framework's handle on one Core model instance: parameters and parts by
// id (ids the model lacks live in side tables and never reach the Core),
// weighted and clamped parameter writes, a saved copy of the parameters,
// drawable queries, colours and culling with an override layer, and the
// Core update.
#include <cstdint>

#include "rig2d/core/rig_core.h"
#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_renderer.h"

namespace rig2d {

class RigModel {
 public:
  // A user colour for one drawable. Color takes effect when IsOverwritten is set here or the
  // model-wide switch for that kind of colour is on.
  struct DrawableColorData {
    DrawableColorData() = default;
    DrawableColorData(bool overwritten, const Rendering::RigRenderer::RigTextureColor& color)
        : IsOverwritten(overwritten), Color(color) {}
    virtual ~DrawableColorData() = default;
    bool IsOverwritten = false;
    Rendering::RigRenderer::RigTextureColor Color;
  };
  struct PartColorData {
    PartColorData() = default;
    PartColorData(bool overwritten, const Rendering::RigRenderer::RigTextureColor& color)
        : IsOverwritten(overwritten), Color(color) {}
    virtual ~PartColorData() = default;
    bool IsOverwritten = false;
    Rendering::RigRenderer::RigTextureColor Color;
  };
  // A user culling choice for one drawable. IsCulling is an integer because GetDrawableCulling
  // returns it directly, with 0 for no culling.
  struct DrawableCullingData {
    DrawableCullingData() = default;
    DrawableCullingData(bool overwritten, std::int32_t culling) : IsOverwritten(overwritten), IsCulling(culling) {}
    virtual ~DrawableCullingData() = default;
    bool IsOverwritten = false;
    std::int32_t IsCulling = 0;
  };

  // Takes ownership of the Core model (aligned framework memory).
  explicit RigModel(rigModel* model);
  // Copying is disabled because the destructor frees the Core model; two owners would free it
  // twice.
  RigModel(const RigModel&) = delete;
  RigModel& operator=(const RigModel&) = delete;
  virtual ~RigModel();

  void Initialize();
  void Update();
  rigModel* GetModel() const { return model_; }

  float GetCanvasWidth() const;
  float GetCanvasHeight() const;
  float GetPixelsPerUnit() const;

  int GetParameterCount() const;
  int GetParameterIndex(RigIdHandle id);
  float GetParameterValue(int index);
  // Even this read can add an entry: an id unknown to the model is registered by GetParameterIndex
  // before its value is fetched. Code that reads often should keep the index, since the lookup is
  // a linear search.
  float GetParameterValue(RigIdHandle id) { return GetParameterValue(GetParameterIndex(id)); }
  float GetParameterMaximumValue(int index) const;
  float GetParameterMinimumValue(int index) const;
  void SetParameterValue(int index, float value, float weight = 1.0f);
  void SetParameterValue(RigIdHandle id, float value, float weight = 1.0f) {
    SetParameterValue(GetParameterIndex(id), value, weight);
  }
  void AddParameterValue(RigIdHandle id, float value, float weight = 1.0f);
  void AddParameterValue(int index, float value, float weight = 1.0f);
  void MultiplyParameterValue(RigIdHandle id, float value, float weight = 1.0f);
  void MultiplyParameterValue(int index, float value, float weight = 1.0f);
  void SaveParameters();
  void LoadParameters();
  const rigVector<float>& GetSavedParameters() const { return saved_parameters_; }
  // Gives write access to the snapshot; a changed entry reaches the Core at the next
  // LoadParameters, without clamping.
  rigVector<float>& GetSavedParameters() { return saved_parameters_; }

  int GetPartCount() const;
  int GetPartIndex(RigIdHandle id);
  float GetPartOpacity(int index);
  void SetPartOpacity(int index, float opacity);
  void SetPartOpacity(RigIdHandle id, float opacity) { SetPartOpacity(GetPartIndex(id), opacity); }
  float GetModelOpacity() const { return model_opacity_; }
  // Only stores the number. RigMotion writes it here when a motion has an opacity curve; the part
  // and drawable opacities do not change with it.
  void SetModelOpacity(float value) { model_opacity_ = value; }

  int GetDrawableCount() const;
  int GetDrawableIndex(RigIdHandle id) const;
  RigIdHandle GetDrawableId(int index) const { return drawable_ids_[index]; }
  int GetDrawableBlendMode(int index) const;
  int GetDrawableCulling(int index) const;
  bool GetDrawableInvertedMask(int index) const;
  bool GetDrawableIsVisible(int index) const;
  bool GetDrawableVertexPositionsDidChange(int index) const;
  float GetDrawableOpacity(int index) const;
  int GetDrawableTextureIndex(int index) const;
  int GetDrawableVertexCount(int index) const;
  int GetDrawableVertexIndexCount(int index) const;
  const std::uint16_t* GetDrawableVertexIndices(int index) const;
  const rigVector2* GetDrawableVertexPositions(int index) const;
  const rigVector2* GetDrawableVertexUvs(int index) const;
  const int* GetDrawableMaskCounts() const;
  const int** GetDrawableMasks() const;
  const int* GetDrawableRenderOrders() const;
  bool IsUsingMasking() const;
  Rendering::RigRenderer::RigTextureColor GetMultiplyColor(int index) const;
  Rendering::RigRenderer::RigTextureColor GetScreenColor(int index) const;

  // Indexed by Core part index; each inner list holds drawable indices in ascending order.
  const rigVector<rigVector<std::uint32_t>>& GetPartChildDrawables() const { return part_child_drawables_; }

 private:
  // Side tables for parts and parameters. One map turns an id into an extra index, the other holds
  // the value for that index, and an entry must be added to both together. Core indices must never
  // appear as keys, because a hit here hides the Core value.
  rigMap<int, float> extra_part_opacities_;
  rigMap<RigIdHandle, int> extra_part_ids_;
  rigMap<int, float> extra_parameter_values_;
  rigMap<RigIdHandle, int> extra_parameter_ids_;
  rigVector<float> saved_parameters_;
  rigModel* model_ = nullptr;
  // These point into memory owned by model_ and stay null until Initialize. Parameter values and
  // part opacities are writable and act directly on the model, while the limits are read-only.
  float* parameter_values_ = nullptr;
  const float* parameter_maximum_values_ = nullptr;
  const float* parameter_minimum_values_ = nullptr;
  float* part_opacities_ = nullptr;
  float model_opacity_ = 1.0f;
  // Position in each id list equals the Core index, so the order must not change after Initialize.
  rigVector<RigIdHandle> parameter_ids_;
  rigVector<RigIdHandle> part_ids_;
  rigVector<RigIdHandle> drawable_ids_;
  rigVector<DrawableColorData> user_screen_colors_;
  rigVector<DrawableColorData> user_multiply_colors_;
  rigVector<DrawableCullingData> user_cullings_;
  rigVector<PartColorData> part_screen_colors_;
  rigVector<PartColorData> part_multiply_colors_;
  rigVector<rigVector<std::uint32_t>> part_child_drawables_;
  // Model-wide switches: while one is set, each drawable takes its user entry whatever its own
  // IsOverwritten says.
  bool multiply_colors_overwritten_ = false;
  bool screen_colors_overwritten_ = false;
  bool cullings_overwritten_ = false;
};

}  // namespace rig2d
