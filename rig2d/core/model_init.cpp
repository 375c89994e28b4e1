// Model size, layout and initialisation.
#include <cmath>
#include <new>

#include "rig2d/core/model.h"

namespace rig2d::core {

namespace detail_model_init {

namespace r = rig2d::rmd3;

// Hands out 16-byte aligned pieces of the block; without a block it only
// counts, so that the size and the layout come from the same code.
class Carver {
 public:
  // Only offsets are rounded to 16, not addresses, so the block itself must begin at a multiple of
  // 16.
  explicit Carver(std::uint8_t* base) : base_(base) {}
  template <class T>
  T* Take(std::uint64_t n) {
    // Aligns the start and then advances by the bytes taken, whether or not there is a block. From
    // offset 20, three floats start at 32 and leave the offset at 44, which size() rounds to 48.
    // Nothing is constructed or cleared here.
    offset_ = (offset_ + 15) & ~std::uint64_t{15};
    T* p = base_ ? reinterpret_cast<T*>(base_ + offset_) : nullptr;
    offset_ += n * sizeof(T);
    return p;
  }
  bool filling() const { return base_ != nullptr; }
  std::uint64_t size() const { return (offset_ + 15) & ~std::uint64_t{15}; }

 private:
  std::uint8_t* base_;
  std::uint64_t offset_ = 0;
};

// The neutral colours: multiplying by white and screening with black both leave a colour as it is.
constexpr rigVector4 kWhite{1, 1, 1, 1};
constexpr rigVector4 kBlack{0, 0, 0, 1};

// Each binding of a set doubles the combinations, since a value can lie between two keys. A set
// without bindings still has one.
std::uint64_t Room(const RmdView& v, std::int32_t set) {
  return std::uint64_t{1} << v.I(r::kSetEntryCount)[set];
}

// The room of one object's gathered values: 2^n combinations.
void TakeGather(Carver& c, const RmdView& v, Gather* g, std::int32_t set, std::int32_t key_begin, int stride,
                bool with_arrays) {
  const std::uint64_t room = Room(v, set);
  float* weights = c.Take<float>(room);
  float* values = c.Take<float>(room * stride);
  const float** arrays = with_arrays ? c.Take<const float*>(room) : nullptr;
  // When counting, g is null. The pieces are taken before this return so that both passes advance
  // the offset equally.
  if (!c.filling()) return;
  g->set = set;
  g->key_begin = key_begin;
  // Stays -1 unless Fill stores a colour start, which it does for warps, rotations and meshes from
  // version 4.
  g->color_begin = -1;
  g->count = 0;
  g->weights = weights;
  g->values = values;
  g->arrays = arrays;
}

// Lays out the block. m is the model in the block when filling, else a
// scratch record whose arrays stay null.
void LayOut(Carver& c, ModelData& m, const RmdView& v) {
  // Calls to Take must not depend on this flag; it may guard only writes through the arrays.
  // Otherwise ModelSize would report a different size from the one laid out here.
  const bool fill = c.filling();
  // From version 4 the gathered values of warps, rotations and meshes carry six colour floats
  // more. A warp then has 1 + 6 = 7 per combination, so two bindings make 4 * 7 = 28 floats.
  const int colors = v.version >= 4 ? kColorValues : 0;
  const std::int32_t params = v.N(r::kParameters), parts = v.N(r::kParts), deformers = v.N(r::kDeformers);
  const std::int32_t warps = v.N(r::kWarps), rotations = v.N(r::kRotations), meshes = v.N(r::kMeshes);
  const std::int32_t sets = v.N(r::kSets), groups = v.N(r::kGroups), joints = v.N(r::kJoints);

  // Reserves the start of the block for the record that InitializeModel has already built there,
  // so the result is not needed.
  c.Take<ModelData>(1);
  m.params = c.Take<ParamState>(params);
  m.param_values = c.Take<float>(params);
  m.param_types = c.Take<std::int32_t>(params);
  m.bindings = c.Take<BindingState>(v.N(r::kBindings));
  m.sets = c.Take<SetState>(sets);
  for (std::int32_t s = 0; s < sets; ++s) {
    std::int32_t* indices = c.Take<std::int32_t>(Room(v, s));
    float* weights = c.Take<float>(Room(v, s));
    // While counting, m.sets is null and the two pieces have nowhere to be stored.
    if (fill) {
      m.sets[s].indices = indices;
      m.sets[s].weights = weights;
    }
  }
  m.blend_bindings = c.Take<BindingState>(v.N(r::kBlendBindings));
  m.record_bindings = c.Take<RecordBinding>(v.N(r::kBlendRecordBindings));
  m.constraint_values = c.Take<float>(v.N(r::kConstraints));

  m.part_gather = c.Take<Gather>(parts);
  for (std::int32_t p = 0; p < parts; ++p)
    TakeGather(c, v, fill ? &m.part_gather[p] : nullptr, v.I(r::kPartSet)[p], v.I(r::kPartKeyBegin)[p], kPartValues,
               false);
  m.part_opacity = c.Take<float>(parts);
  m.part_enabled = c.Take<std::uint8_t>(parts);
  m.part_acc_opacity = c.Take<float>(parts);
  m.part_draw_order = c.Take<std::int32_t>(parts);

  m.deformer_enabled = c.Take<std::uint8_t>(deformers);
  m.deformer_acc_opacity = c.Take<float>(deformers);
  m.deformer_acc_scale = c.Take<float>(deformers);
  m.deformer_acc_multiply = c.Take<rigVector4>(deformers);
  m.deformer_acc_screen = c.Take<rigVector4>(deformers);

  m.warp_gather = c.Take<Gather>(warps);
  for (std::int32_t w = 0; w < warps; ++w)
    TakeGather(c, v, fill ? &m.warp_gather[w] : nullptr, v.I(r::kWarpSet)[w], v.I(r::kWarpKeyBegin)[w],
               kWarpValues + colors, true);
  m.warp_enabled = c.Take<std::uint8_t>(warps);
  m.warp_opacity = c.Take<float>(warps);
  m.warp_grid = c.Take<float*>(warps);
  for (std::int32_t w = 0; w < warps; ++w) {
    // The grid count is in points, each of two floats.
    float* grid = c.Take<float>(2 * static_cast<std::uint64_t>(v.I(r::kWarpGridCount)[w]));
    if (fill) m.warp_grid[w] = grid;
  }
  m.warp_multiply = c.Take<rigVector4>(warps);
  m.warp_screen = c.Take<rigVector4>(warps);

  m.rotation_gather = c.Take<Gather>(rotations);
  for (std::int32_t k = 0; k < rotations; ++k)
    TakeGather(c, v, fill ? &m.rotation_gather[k] : nullptr, v.I(r::kRotationSet)[k], v.I(r::kRotationKeyBegin)[k],
               kRotationValues + colors, false);
  m.rotation_enabled = c.Take<std::uint8_t>(rotations);
  m.rotation_opacity = c.Take<float>(rotations);
  m.rotation_angle = c.Take<float>(rotations);
  m.rotation_origin_x = c.Take<float>(rotations);
  m.rotation_origin_y = c.Take<float>(rotations);
  m.rotation_scale = c.Take<float>(rotations);
  m.rotation_reflect_x = c.Take<std::int32_t>(rotations);
  m.rotation_reflect_y = c.Take<std::int32_t>(rotations);
  m.rotation_multiply = c.Take<rigVector4>(rotations);
  m.rotation_screen = c.Take<rigVector4>(rotations);

  m.mesh_gather = c.Take<Gather>(meshes);
  for (std::int32_t i = 0; i < meshes; ++i)
    TakeGather(c, v, fill ? &m.mesh_gather[i] : nullptr, v.I(r::kMeshSet)[i], v.I(r::kMeshKeyBegin)[i],
               kMeshValues + colors, true);
  m.mesh_enabled = c.Take<std::uint8_t>(meshes);
  m.mesh_opacity = c.Take<float>(meshes);
  m.mesh_draw_order = c.Take<std::int32_t>(meshes);
  m.mesh_render_order = c.Take<std::int32_t>(meshes);
  m.mesh_positions = c.Take<rigVector2*>(meshes);
  for (std::int32_t i = 0; i < meshes; ++i) {
    auto* positions = c.Take<rigVector2>(static_cast<std::uint64_t>(v.I(r::kMeshVertexCount)[i]));
    if (fill) m.mesh_positions[i] = positions;
  }
  m.mesh_multiply = c.Take<rigVector4>(meshes);
  m.mesh_screen = c.Take<rigVector4>(meshes);
  m.mesh_flags = c.Take<std::uint8_t>(meshes);
  m.snap_render_order = c.Take<std::int32_t>(meshes);
  m.snap_draw_order = c.Take<std::int32_t>(meshes);
  m.snap_opacity = c.Take<float>(meshes);
  m.snap_multiply = c.Take<rigVector4>(meshes);
  m.snap_screen = c.Take<rigVector4>(meshes);

  m.group_base = c.Take<std::int32_t>(groups);
  m.group_slot_begin = c.Take<std::int32_t>(groups);
  // Running total of the groups' object counts. Groups of 3 and 2 objects begin at slots 0 and 3,
  // and the slot arrays get 5 entries.
  std::uint64_t slots = 0;
  for (std::int32_t g = 0; g < groups; ++g) {
    if (fill) m.group_slot_begin[g] = static_cast<std::int32_t>(slots);
    slots += static_cast<std::uint64_t>(v.I(r::kGroupObjectCount)[g]);
  }
  m.slot_draw_order = c.Take<std::int32_t>(slots);
  m.slot_order = c.Take<std::int32_t>(slots);

  m.joint_gather = c.Take<Gather>(joints);
  for (std::int32_t j = 0; j < joints; ++j)
    TakeGather(c, v, fill ? &m.joint_gather[j] : nullptr, v.I(r::kJointSet)[j], v.I(r::kJointKeyBegin)[j],
               kJointValues, false);
  m.joint_intensity = c.Take<float>(joints);

  // These tables hold one address per object; Fill points them into the rmd, which therefore has
  // to stay in place as long as the model is used.
  m.parameter_ids = c.Take<const char*>(params);
  m.part_ids = c.Take<const char*>(parts);
  m.mesh_ids = c.Take<const char*>(meshes);
  m.mesh_uvs = c.Take<const rigVector2*>(meshes);
  m.mesh_indices = c.Take<const std::uint16_t*>(meshes);
  m.mesh_masks = c.Take<const std::int32_t*>(meshes);
}

// Writes the starting values that are not zero, and the addresses into the rmd. Fields left out
// here rely on the block having been zeroed, and the arrays must already be laid out.
void Fill(ModelData& m) {
  const RmdView& v = m.rmd;
  const bool v4 = v.version >= 4;
  m.version = v.version;
  m.forced = 1;
  // The flag byte follows the five canvas floats, hence offset 20; its lowest bit is the one used.
  m.y_reversed = reinterpret_cast<const std::uint8_t*>(v.section[r::kCanvas])[20] & 1;

  for (std::int32_t p = 0; p < v.N(r::kParameters); ++p) {
    ParamState& s = m.params[p];
    s.minimum = v.F(r::kParamMin)[p];
    s.maximum = v.F(r::kParamMax)[p];
    s.range = s.maximum - s.minimum;
    s.repeat = v.I(r::kParamRepeat)[p];
    // One unit in the parameter's last decimal place: 3 decimals give an epsilon of about 0.001
    // and a snap_gap of about 0.0015.
    s.epsilon = std::pow(0.1f, static_cast<float>(v.I(r::kParamDecimals)[p]));
    s.snap_gap = 1.5f * s.epsilon;
    s.effective = v.F(r::kParamDefault)[p];
    // There is no earlier state to compare with, so parameters, bindings and sets all begin marked
    // as changed.
    s.changed = 1;
    m.param_values[p] = s.effective;
    // Older versions have no type section; their parameters all count as type 0.
    m.param_types[p] = v4 ? v.I(r::kParamType)[p] : 0;
    m.parameter_ids[p] = v.Id(r::kParamIds, p);
  }
  for (std::int32_t b = 0; b < v.N(r::kBindings); ++b) {
    BindingState& s = m.bindings[b];
    // All bindings share one section of key values, and each refers to its own run in it. Blend
    // shape bindings further down use the same section.
    s.keys = v.F(r::kKeyValues) + v.I(r::kBindingKeyBegin)[b];
    s.key_count = v.I(r::kBindingKeyCount)[b];
    s.indices_changed = s.weights_changed = 1;
  }
  for (std::int32_t i = 0; i < v.N(r::kSets); ++i) {
    SetState& s = m.sets[i];
    s.entry_begin = v.I(r::kSetEntryBegin)[i];
    s.binding_count = v.I(r::kSetEntryCount)[i];
    s.indices_changed = s.weights_changed = 1;
  }

  for (std::int32_t p = 0; p < v.N(r::kParts); ++p) {
    // Visibility in the rmd is only a starting value: it becomes an opacity of 1 or 0 that the
    // caller can change through rigGetPartOpacities.
    m.part_opacity[p] = v.I(r::kPartVisible)[p] ? 1.0f : 0.0f;
    m.part_ids[p] = v.Id(r::kPartIds, p);
  }

  for (std::int32_t d = 0; d < v.N(r::kDeformers); ++d) {
    const std::int32_t type = v.I(r::kDeformerType)[d];
    // Logged without stopping the initialisation; TransformPoints passes points through such a
    // deformer unchanged.
    if (type != 0 && type != 1) Log(kLogError, "[RIG] [E]InitializeDeformers(): Unknown Deformer Type.\n");
    m.deformer_acc_multiply[d] = kWhite;
    m.deformer_acc_screen[d] = kBlack;
  }
  for (std::int32_t w = 0; w < v.N(r::kWarps); ++w) {
    // The colour sections are read only from version 4 on. In older models color_begin keeps its
    // -1.
    if (v4) m.warp_gather[w].color_begin = v.I(r::kWarpColorBegin)[w];
    m.warp_multiply[w] = kWhite;
    m.warp_screen[w] = kBlack;
  }
  for (std::int32_t k = 0; k < v.N(r::kRotations); ++k) {
    if (v4) m.rotation_gather[k].color_begin = v.I(r::kRotationColorBegin)[k];
    m.rotation_multiply[k] = kWhite;
    m.rotation_screen[k] = kBlack;
  }

  const auto* uvs = reinterpret_cast<const rigVector2*>(v.section[r::kUvs]);
  const auto* indices = reinterpret_cast<const std::uint16_t*>(v.section[r::kIndices]);
  for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i) {
    if (v4) m.mesh_gather[i].color_begin = v.I(r::kMeshColorBegin)[i];
    m.mesh_multiply[i] = kWhite;
    m.mesh_screen[i] = kBlack;
    m.mesh_ids[i] = v.Id(r::kMeshIds, i);
    // The UV run begins at a value index; it holds U, V pairs.
    m.mesh_uvs[i] = reinterpret_cast<const rigVector2*>(reinterpret_cast<const float*>(uvs) + v.I(r::kMeshUvBegin)[i]);
    // Index runs are counted in 16-bit indices, mask runs in 32-bit entries.
    m.mesh_indices[i] = indices + v.I(r::kMeshIndexBegin)[i];
    m.mesh_masks[i] = v.I(r::kMaskEntryMesh) + v.I(r::kMeshMaskBegin)[i];
  }
  for (std::int32_t g = 0; g < v.N(r::kGroups); ++g) {
    const std::int32_t first = m.group_slot_begin[g];
    // Every group starts in file order. The numbers are local to the group, so the second group's
    // slots begin at 0 again.
    for (std::int32_t o = 0; o < v.I(r::kGroupObjectCount)[g]; ++o) m.slot_order[first + o] = o;
  }

  // Blend shape sections are touched only from version 4. The constraint weights and values start
  // at 1, which as a factor changes nothing.
  if (v4) {
    for (std::int32_t b = 0; b < v.N(r::kBlendBindings); ++b) {
      BindingState& s = m.blend_bindings[b];
      s.keys = v.F(r::kKeyValues) + v.I(r::kBlendKeyBegin)[b];
      s.key_count = v.I(r::kBlendKeyCount)[b];
      s.base_key = v.I(r::kBlendBaseKey)[b];
      s.indices_changed = s.weights_changed = 1;
    }
    for (std::int32_t k = 0; k < v.N(r::kBlendRecordBindings); ++k) {
      RecordBinding& s = m.record_bindings[k];
      s.binding = v.I(r::kBlendRecBinding)[k];
      s.key_begin = v.I(r::kBlendRecBegin)[k];
      s.constraint_begin = v.I(r::kBlendRecConstraintBegin)[k];
      s.constraint_count = v.I(r::kBlendRecConstraintCount)[k];
      s.constraint_weight = 1.0f;
    }
    for (std::int32_t c = 0; c < v.N(r::kConstraints); ++c) m.constraint_values[c] = 1.0f;
  }
}

}  // namespace detail_model_init

// Runs the layout without a block and returns the bytes it took. The counts are read unswapped, so
// the rmd must already be in host byte order. Zero is free to mean too large, because the model
// record alone takes up room.
std::uint64_t ModelSize(std::uint8_t* rmd) {
  RmdView view;
  ViewOf(rmd, false, &view);
  ModelData scratch{};
  detail_model_init::Carver carver(nullptr);
  detail_model_init::LayOut(carver, scratch, view);
  const std::uint64_t size = carver.size();
  // The interface passes sizes as unsigned int, so a larger value could not reach the caller
  // intact.
  return size > 0xFFFFFFFFull ? 0 : size;
}

// The order matters: the layout reads its counts from the view, Fill writes into the arrays the
// layout placed, and the update works on the filled state. The block must hold ModelSize bytes.
ModelData* InitializeModel(std::uint8_t* rmd, std::uint8_t* block) {
  // Clears and builds only the record; the arrays behind it depend on the caller's zeroing.
  auto* m = new (block) ModelData{};
  ViewOf(rmd, false, &m->rmd);
  detail_model_init::Carver carver(block);
  detail_model_init::LayOut(carver, *m, m->rmd);
  detail_model_init::Fill(*m);
  UpdateModel(*m);
  return m;
}

}  // namespace rig2d::core
