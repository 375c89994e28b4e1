// RigModel: the Core arrays cached, ids mapped to indices, extra
// parameters and parts for ids the model lacks.
#include "rig2d/framework/rig_model.h"

#include <algorithm>

namespace rig2d {

using RigTextureColor = Rendering::RigRenderer::RigTextureColor;

// Only stores the pointer. Until Initialize has run, the cached arrays are null and the id lists
// are empty, so value access by index must wait for it.
RigModel::RigModel(rigModel* model) : model_(model) {}

// Frees the Core model's memory, so every pointer handed out from its arrays, such as vertex
// positions, dies with this object.
RigModel::~RigModel() { RigFramework::DeallocateAligned(model_); }

// Caches pointers into the Core's own arrays, so later writes through them change the model
// directly, and converts the Core's id strings to handles. It appends to the lists without
// clearing them, so a second call would duplicate the entries and break the match between list
// position and Core index.
void RigModel::Initialize() {
  parameter_values_ = rigGetParameterValues(model_);
  part_opacities_ = rigGetPartOpacities(model_);
  parameter_maximum_values_ = rigGetParameterMaximumValues(model_);
  parameter_minimum_values_ = rigGetParameterMinimumValues(model_);

  // A negative count is treated as zero, so the loops below do nothing instead of reserving a
  // negative size.
  const int parameters = std::max(0, rigGetParameterCount(model_));
  const char** parameter_ids = rigGetParameterIds(model_);
  parameter_ids_.PrepareCapacity(parameters);
  // Handles are stored in Core order, so the position in this list is the parameter's Core index.
  // Later lookups compare handles, not text.
  for (int i = 0; i < parameters; ++i) parameter_ids_.PushBack(GetRigId(parameter_ids[i]));

  const int parts = std::max(0, rigGetPartCount(model_));
  const char** part_ids = rigGetPartIds(model_);
  part_ids_.PrepareCapacity(parts);
  for (int i = 0; i < parts; ++i) part_ids_.PushBack(GetRigId(part_ids[i]));

  part_multiply_colors_.PrepareCapacity(parts);
  part_screen_colors_.PrepareCapacity(parts);
  // One list per part must exist before the drawable loop below appends to them by parent index.
  part_child_drawables_.Resize(parts, rigVector<std::uint32_t>());

  const char** drawable_ids = rigGetDrawableIds(model_);
  const int drawables = std::max(0, rigGetDrawableCount(model_));
  drawable_ids_.PrepareCapacity(drawables);
  user_multiply_colors_.PrepareCapacity(drawables);
  user_screen_colors_.PrepareCapacity(drawables);
  user_cullings_.PrepareCapacity(drawables);

  for (int i = 0; i < parts; ++i) {
    // White for multiply and black for screen are the neutral colours: multiplying by 1 or
    // screening with 0 leaves a texture's colour as it is.
    part_multiply_colors_.PushBack(PartColorData(false, RigTextureColor(1, 1, 1, 1)));
    part_screen_colors_.PushBack(PartColorData(false, RigTextureColor(0, 0, 0, 1)));
  }
  const int* parents = rigGetDrawableParentPartIndices(model_);
  for (int i = 0; i < drawables; ++i) {
    drawable_ids_.PushBack(GetRigId(drawable_ids[i]));
    user_multiply_colors_.PushBack(DrawableColorData(false, RigTextureColor(1, 1, 1, 1)));
    user_screen_colors_.PushBack(DrawableColorData(false, RigTextureColor(0, 0, 0, 1)));
    user_cullings_.PushBack(DrawableCullingData(false, 0));
    const int parent = parents[i];
    // A parent outside 0..parts-1 means the drawable is listed under no part. Only the direct
    // parent gets the drawable; parts further up the hierarchy do not.
    if (parent >= 0 && parent < parts) part_child_drawables_[parent].PushBack(static_cast<std::uint32_t>(i));
  }
}

void RigModel::Update() {
  rigUpdateModel(model_);
  rigResetDrawableDynamicFlags(model_);
}

// Width in model units: the canvas size divided by the pixels per unit. A canvas 2000 wide at 1000
// pixels per unit gives 2. Without a model the answer is 0.
float RigModel::GetCanvasWidth() const {
  if (!model_) return 0.0f;
  rigVector2 size{}, origin{};
  float ppu = 0;
  rigReadCanvasInfo(model_, &size, &origin, &ppu);
  return size.X / ppu;
}

float RigModel::GetCanvasHeight() const {
  if (!model_) return 0.0f;
  rigVector2 size{}, origin{};
  float ppu = 0;
  rigReadCanvasInfo(model_, &size, &origin, &ppu);
  return size.Y / ppu;
}

float RigModel::GetPixelsPerUnit() const {
  if (!model_) return 0.0f;
  rigVector2 size{}, origin{};
  float ppu = 0;
  rigReadCanvasInfo(model_, &size, &origin, &ppu);
  return ppu;
}

int RigModel::GetParameterCount() const { return rigGetParameterCount(model_); }

// Never fails: an id that neither the model nor the side table knows gets a new index, which is
// why the method is not const. Asking about a misspelt id therefore registers it.
int RigModel::GetParameterIndex(RigIdHandle id) {
  for (int i = 0; i < parameter_ids_.GetSize(); ++i)
    if (parameter_ids_[i] == id) return i;
  const int found = extra_parameter_ids_.Find(id);
  if (found >= 0) return extra_parameter_ids_.GetPair(found).Second;
  // Extra indices continue after the Core's own. With 30 Core parameters and 2 extras already
  // present, the new one gets 32. The size is read before the insertion below, so indices stay
  // gapless.
  const int index = rigGetParameterCount(model_) + extra_parameter_ids_.GetSize();
  extra_parameter_ids_[id] = index;
  // The value slot has to be created together with the id. The getters and setters recognise an
  // extra index by finding it here, and would otherwise use it on the Core array, past its end.
  extra_parameter_values_.AppendKey(index);
  return index;
}

// The side table is searched first because an extra index lies outside the Core array. No range
// check follows, so the index must come from GetParameterIndex or be below the Core count.
float RigModel::GetParameterValue(int index) {
  const int extra = extra_parameter_values_.Find(index);
  if (extra >= 0) return extra_parameter_values_.GetPair(extra).Second;
  return parameter_values_[index];
}

float RigModel::GetParameterMaximumValue(int index) const { return rigGetParameterMaximumValues(model_)[index]; }
float RigModel::GetParameterMinimumValue(int index) const { return rigGetParameterMinimumValues(model_)[index]; }

// Blends from the current value towards the new one by weight; a weight of 1 replaces it. Extra
// parameters have no limits, so they are stored without clamping.
void RigModel::SetParameterValue(int index, float value, float weight) {
  const int extra = extra_parameter_values_.Find(index);
  if (extra >= 0) {
    float& stored = extra_parameter_values_.GetPair(extra).Second;
    if (weight != 1.0f) value = (1.0f - weight) * stored + value * weight;
    stored = value;
    return;
  }
  const float maximum = rigGetParameterMaximumValues(model_)[index];
  const float minimum = rigGetParameterMinimumValues(model_)[index];
  // The target is clamped before blending, not after. With limits -30..30, a current value of 10,
  // a target of 50 and weight 0.5, the target becomes 30 and the result is 20.
  float v = std::max(minimum, std::min(maximum, value));
  if (weight != 1.0f) v = (1.0f - weight) * parameter_values_[index] + v * weight;
  parameter_values_[index] = v;
}

// The weight scales the added amount, and the sum is then written at full weight, so it is clamped
// for Core parameters.
void RigModel::AddParameterValue(int index, float value, float weight) {
  SetParameterValue(index, GetParameterValue(index) + value * weight);
}
void RigModel::AddParameterValue(RigIdHandle id, float value, float weight) {
  AddParameterValue(GetParameterIndex(id), value, weight);
}

void RigModel::MultiplyParameterValue(int index, float value, float weight) {
  // The weight moves the factor between 1 and value: value 3 at weight 0.5 multiplies by 2, and
  // weight 0 leaves the parameter unchanged.
  SetParameterValue(index, GetParameterValue(index) * (1.0f + (value - 1.0f) * weight));
}
void RigModel::MultiplyParameterValue(RigIdHandle id, float value, float weight) {
  MultiplyParameterValue(GetParameterIndex(id), value, weight);
}

// Copies the Core parameters only; extra parameters are not part of the snapshot. The first call
// fills the list and later calls overwrite it in place.
void RigModel::SaveParameters() {
  const int count = rigGetParameterCount(model_);
  for (int i = 0; i < count; ++i) {
    if (i < saved_parameters_.GetSize())
      saved_parameters_[i] = parameter_values_[i];
    else
      saved_parameters_.PushBack(parameter_values_[i]);
  }
}

void RigModel::LoadParameters() {
  // The smaller count limits the copy, so loading before the first save changes nothing. Values go
  // straight to the Core array without clamping.
  const int n = std::min(saved_parameters_.GetSize(), rigGetParameterCount(model_));
  for (int i = 0; i < n; ++i) parameter_values_[i] = saved_parameters_[i];
}

int RigModel::GetPartCount() const { return rigGetPartCount(model_); }

// Works like GetParameterIndex: an unknown part id is given an index after the Core's parts and a
// slot of its own for the opacity.
int RigModel::GetPartIndex(RigIdHandle id) {
  for (int i = 0; i < part_ids_.GetSize(); ++i)
    if (part_ids_[i] == id) return i;
  const int found = extra_part_ids_.Find(id);
  if (found >= 0) return extra_part_ids_.GetPair(found).Second;
  const int index = rigGetPartCount(model_) + extra_part_ids_.GetSize();
  extra_part_ids_[id] = index;
  extra_part_opacities_.AppendKey(index);
  return index;
}

float RigModel::GetPartOpacity(int index) {
  const int extra = extra_part_opacities_.Find(index);
  if (extra >= 0) return extra_part_opacities_.GetPair(extra).Second;
  return part_opacities_[index];
}

// The opacity is stored as given, without clamping, in the side table for an extra part and in the
// Core array otherwise.
void RigModel::SetPartOpacity(int index, float opacity) {
  const int extra = extra_part_opacities_.Find(index);
  if (extra >= 0) {
    extra_part_opacities_.GetPair(extra).Second = opacity;
    return;
  }
  part_opacities_[index] = opacity;
}

int RigModel::GetDrawableCount() const { return rigGetDrawableCount(model_); }

// Unlike the parameter and part lookups, this one creates nothing: an unknown id gives -1, which
// callers must test before using it as an index.
int RigModel::GetDrawableIndex(RigIdHandle id) const {
  for (int i = 0; i < drawable_ids_.GetSize(); ++i)
    if (drawable_ids_[i] == id) return i;
  return -1;
}

// Gives 1 for additive, 2 for multiplicative and 0 for neither. Additive wins if both flags are
// set.
int RigModel::GetDrawableBlendMode(int index) const {
  const unsigned char flags = rigGetDrawableConstantFlags(model_)[index];
  if (flags & rigBlendAdditive) return 1;
  if (flags & rigBlendMultiplicative) return 2;
  return 0;
}

int RigModel::GetDrawableCulling(int index) const {
  // The user entry decides when either the model-wide switch or this drawable's own flag is set;
  // otherwise a double-sided drawable is not culled.
  if (cullings_overwritten_ || user_cullings_[index].IsOverwritten) return user_cullings_[index].IsCulling;
  return (rigGetDrawableConstantFlags(model_)[index] & rigIsDoubleSided) ? 0 : 1;
}

bool RigModel::GetDrawableInvertedMask(int index) const {
  return (rigGetDrawableConstantFlags(model_)[index] & rigIsInvertedMask) != 0;
}

bool RigModel::GetDrawableIsVisible(int index) const {
  return (rigGetDrawableDynamicFlags(model_)[index] & rigIsVisible) != 0;
}

bool RigModel::GetDrawableVertexPositionsDidChange(int index) const {
  return (rigGetDrawableDynamicFlags(model_)[index] & rigVertexPositionsDidChange) != 0;
}

float RigModel::GetDrawableOpacity(int index) const { return rigGetDrawableOpacities(model_)[index]; }
int RigModel::GetDrawableTextureIndex(int index) const { return rigGetDrawableTextureIndices(model_)[index]; }
int RigModel::GetDrawableVertexCount(int index) const { return rigGetDrawableVertexCounts(model_)[index]; }
int RigModel::GetDrawableVertexIndexCount(int index) const { return rigGetDrawableIndexCounts(model_)[index]; }
const std::uint16_t* RigModel::GetDrawableVertexIndices(int index) const { return rigGetDrawableIndices(model_)[index]; }
const rigVector2* RigModel::GetDrawableVertexPositions(int index) const {
  return rigGetDrawableVertexPositions(model_)[index];
}
const rigVector2* RigModel::GetDrawableVertexUvs(int index) const { return rigGetDrawableVertexUvs(model_)[index]; }
const int* RigModel::GetDrawableMaskCounts() const { return rigGetDrawableMaskCounts(model_); }
const int** RigModel::GetDrawableMasks() const { return rigGetDrawableMasks(model_); }
const int* RigModel::GetDrawableRenderOrders() const { return rigGetDrawableRenderOrders(model_); }

// Stops at the first drawable that has at least one mask; a model without drawables gives false.
bool RigModel::IsUsingMasking() const {
  const int* counts = rigGetDrawableMaskCounts(model_);
  const int drawables = rigGetDrawableCount(model_);
  for (int i = 0; i < drawables; ++i)
    if (counts[i] > 0) return true;
  return false;
}

RigTextureColor RigModel::GetMultiplyColor(int index) const {
  // With the model-wide switch on, a drawable whose own flag is false still uses its user entry,
  // which starts as white. The Core colour is read only when both flags are off.
  if (multiply_colors_overwritten_ || user_multiply_colors_[index].IsOverwritten)
    return user_multiply_colors_[index].Color;
  const rigVector4& c = rigGetDrawableMultiplyColors(model_)[index];
  return RigTextureColor(c.X, c.Y, c.Z, c.W);
}

RigTextureColor RigModel::GetScreenColor(int index) const {
  if (screen_colors_overwritten_ || user_screen_colors_[index].IsOverwritten) return user_screen_colors_[index].Color;
  const rigVector4& c = rigGetDrawableScreenColors(model_)[index];
  return RigTextureColor(c.X, c.Y, c.Z, c.W);
}

}  // namespace rig2d
