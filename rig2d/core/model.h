#pragma once
// A model instance: one block in the caller's buffer, a ModelData record
// followed by its arrays (each at a multiple of 16 bytes). It points only
// into itself and into its rmd.
#include <cstdint>

#include "rig2d/core/core_internal.h"
#include "rig2d/core/rig_core.h"

namespace rig2d::core {

struct ParamState {
  float minimum, maximum, range, epsilon, snap_gap, effective;
  std::int32_t repeat;
  std::uint8_t changed;
};

// A parameter binding, or a blend shape binding (version 4).
struct BindingState {
  const float* keys;
  std::int32_t key_count;
  std::int32_t index;
  float weight;
  std::int32_t base_key;  // blend shape bindings
  std::uint8_t out_of_range, indices_changed, weights_changed;
};

struct SetState {
  std::int32_t entry_begin, binding_count, combination_count;
  std::int32_t* indices;  // room for 2^n combinations
  float* weights;
  std::uint8_t indices_changed, weights_changed, out_of_range;
};

// The key record values an object gathered for its current combinations.
// values holds `stride` floats per combination: the object's own values,
// then (version 4) multiply and screen red, green and blue.
struct Gather {
  std::int32_t set, key_begin, color_begin, count;
  float* weights;
  float* values;
  const float** arrays;  // warp grids or mesh positions per combination
};

// Version 4: the key records that one blend shape key record binding adds.
struct RecordBinding {
  std::int32_t binding, key_begin, add_count;
  std::int32_t record[2];
  float weight[2];
  std::int32_t constraint_begin, constraint_count;
  float constraint_weight;
};

// Floats per combination of each object kind, before the colours.
constexpr int kPartValues = 1;      // draw order
constexpr int kWarpValues = 1;      // opacity
constexpr int kRotationValues = 5;  // opacity, angle, origin X, origin Y, scale
constexpr int kMeshValues = 2;      // opacity, draw order
constexpr int kJointValues = 1;     // intensity
constexpr int kColorValues = 6;

struct ModelData {
  RmdView rmd;
  std::int32_t version;
  std::uint8_t forced, reset_requested, y_reversed;

  ParamState* params;
  float* param_values;
  std::int32_t* param_types;
  BindingState* bindings;
  SetState* sets;
  BindingState* blend_bindings;
  RecordBinding* record_bindings;
  float* constraint_values;

  Gather* part_gather;
  float* part_opacity;
  std::uint8_t* part_enabled;
  float* part_acc_opacity;
  std::int32_t* part_draw_order;

  std::uint8_t* deformer_enabled;
  float* deformer_acc_opacity;
  float* deformer_acc_scale;
  rigVector4* deformer_acc_multiply;
  rigVector4* deformer_acc_screen;

  Gather* warp_gather;
  std::uint8_t* warp_enabled;
  float* warp_opacity;
  float** warp_grid;
  rigVector4* warp_multiply;
  rigVector4* warp_screen;

  Gather* rotation_gather;
  std::uint8_t* rotation_enabled;
  float* rotation_opacity;
  float* rotation_angle;
  float* rotation_origin_x;
  float* rotation_origin_y;
  float* rotation_scale;
  std::int32_t* rotation_reflect_x;
  std::int32_t* rotation_reflect_y;
  rigVector4* rotation_multiply;
  rigVector4* rotation_screen;

  Gather* mesh_gather;
  std::uint8_t* mesh_enabled;
  float* mesh_opacity;
  std::int32_t* mesh_draw_order;
  std::int32_t* mesh_render_order;
  rigVector2** mesh_positions;
  rigVector4* mesh_multiply;
  rigVector4* mesh_screen;
  std::uint8_t* mesh_flags;
  std::int32_t* snap_render_order;
  std::int32_t* snap_draw_order;
  float* snap_opacity;
  rigVector4* snap_multiply;
  rigVector4* snap_screen;

  // Draw order groups: each group's objects have a slot (from slot_begin)
  // with their current draw order and their place in the sorted order.
  std::int32_t* group_base;
  std::int32_t* group_slot_begin;
  std::int32_t* slot_draw_order;
  std::int32_t* slot_order;

  Gather* joint_gather;
  float* joint_intensity;

  // Addresses into the rmd that a 32-bit build keeps in the file's runtime
  // slots; here they live beside it, in the model.
  const char** parameter_ids;
  const char** part_ids;
  const char** mesh_ids;
  const rigVector2** mesh_uvs;
  const std::uint16_t** mesh_indices;
  const std::int32_t** mesh_masks;
};

// Bytes a model of the rmd needs; 0 when it would not fit in 32 bits.
std::uint64_t ModelSize(std::uint8_t* rmd);
// Lays out and fills the block (already zeroed) and runs the forced update.
ModelData* InitializeModel(std::uint8_t* rmd, std::uint8_t* block);
void UpdateModel(ModelData& m);

// Deformers.
void TransformPoints(const ModelData& m, std::int32_t deformer, const float* in, float* out, std::int32_t count);
void WarpTransform(const ModelData& m, std::int32_t warp, const float* in, float* out, std::int32_t count);
void RotationTransform(const ModelData& m, std::int32_t rotation, const float* in, float* out, std::int32_t count);
void WarpHierarchyStep(ModelData& m, std::int32_t deformer);
void RotationHierarchyStep(ModelData& m, std::int32_t deformer);

}  // namespace rig2d::core
