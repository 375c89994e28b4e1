/*
 * Assembles a rmd3 model file in memory from parameters, deformers, meshes and the like, and can
 * put chosen faults into it. The Add methods store objects and return the index by which other
 * objects refer to them. Build appends the objects' fields to one byte list per section, derives
 * the counts from the lengths of those lists, then places the sections and writes them in the
 * wanted byte order. An object's begin value is the length a shared list has at that moment, so it
 * must be taken before the object's own data is appended. Faults are applied at the stage they
 * concern.
 */
#include "tools/common/rmd3_builder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "rig2d/core/rmd3_layout.h"

namespace rmd3builder {

namespace detail_rmd3_builder {

namespace r = rig2d::rmd3;

std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The sections' contents in host order, element by element.
class Sections {
 public:
  // The value is narrowed to 32 bits, and a negative one keeps its two's complement: -1 is stored
  // as FF FF FF FF.
  void I32(int e, std::int64_t v) { Word(e, static_cast<std::uint32_t>(static_cast<std::int32_t>(v))); }
  void F32(int e, float v) { Word(e, Bits(v)); }
  void Flag(int e, bool v) { I32(e, v ? 1 : 0); }
  void U16(int e, std::uint16_t v) {
    auto& b = bytes_[e];
    // Low byte first on any host, as in Word; Build reverses the elements for a big-endian file.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U8(int e, std::uint8_t v) { bytes_[e].push_back(v); }
  void Id(int e, const std::string& id) {
    auto& b = bytes_[e];
    const std::size_t n = std::min<std::size_t>(id.size(), r::kIdSize);  // 64 characters leave no NUL
    b.insert(b.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(n));
    // Shorter ids are filled with zeros, so every id takes kIdSize bytes and can be found by its
    // index.
    b.insert(b.end(), r::kIdSize - n, 0);
  }
  void Slot(int e) { Word(e, 0); }
  std::vector<std::uint8_t>& bytes(int e) { return bytes_[e]; }
  // Before an append this is the index the next element will get, which is what the begin fields
  // store. A float section of 12 bytes has 3 elements, so the next is number 3.
  std::int64_t Elements(int e) const {
    return static_cast<std::int64_t>(bytes_[e].size()) / r::ElementSize(r::kSections[e].element);
  }

 private:
  void Word(int e, std::uint32_t w) {
    auto& b = bytes_[e];
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_[r::kEntryNumber];
};

// The six lists grow together, one element per call. That lets the length of kMultiplyRed stand
// for all of them as an object's colour begin.
void Colors(Sections& s, const Rgb& multiply, const Rgb& screen) {
  s.F32(r::kMultiplyRed, multiply.r);
  s.F32(r::kMultiplyGreen, multiply.g);
  s.F32(r::kMultiplyBlue, multiply.b);
  s.F32(r::kScreenRed, screen.r);
  s.F32(r::kScreenGreen, screen.g);
  s.F32(r::kScreenBlue, screen.b);
}

// Positions go to the shared position values; returns their begin.
std::int64_t Positions(Sections& s, const std::vector<float>& values) {
  // Counts single floats, not points: after two points of x and y the next begin is 4.
  const std::int64_t begin = s.Elements(r::kPositions);
  for (float v : values) s.F32(r::kPositions, v);
  return begin;
}

void SwapElements(std::vector<std::uint8_t>& bytes, int width, std::size_t from, std::size_t to) {
  // Reverses each whole element in the range; a remainder shorter than `width` is left as it is.
  for (std::size_t i = from; i + width <= to; i += width) std::reverse(bytes.begin() + i, bytes.begin() + i + width);
}

}  // namespace detail_rmd3_builder

// Pokes are kept as raw bits and written by Build once the sections are in place, in the file's
// byte order.
void Faults::PokeInt(int entry, int element, std::int32_t value) {
  pokes.push_back({entry, element, static_cast<std::uint32_t>(value)});
}
void Faults::PokeFloat(int entry, int element, float value) {
  pokes.push_back({entry, element, detail_rmd3_builder::Bits(value)});
}

int Builder::AddParameter(Parameter parameter) {
  parameters_.push_back(std::move(parameter));
  return static_cast<int>(parameters_.size()) - 1;
}
int Builder::AddBinding(int parameter, std::vector<float> keys) {
  // The returned index follows the order of adding. Build sorts the bindings by parameter and
  // translates the index wherever a set uses it, so callers needn't add them in order.
  bindings_.push_back({parameter, std::move(keys)});
  return static_cast<int>(bindings_.size()) - 1;
}
int Builder::AddBindingSet(std::vector<int> bindings) {
  sets_.push_back(std::move(bindings));
  return static_cast<int>(sets_.size()) - 1;
}
int Builder::AddPart(Part part) {
  parts_.push_back(std::move(part));
  return static_cast<int>(parts_.size()) - 1;
}
int Builder::AddWarp(WarpDeformer warp) {
  // Warps and rotations share one numbering, and each entry also holds the index within its own
  // kind. Adding a warp, a rotation and a warp returns 0, 1 and 2, with kind indices 0, 0 and 1.
  deformers_.push_back({0, static_cast<int>(warps_.size())});
  warps_.push_back(std::move(warp));
  return static_cast<int>(deformers_.size()) - 1;
}
int Builder::AddRotation(RotationDeformer rotation) {
  deformers_.push_back({1, static_cast<int>(rotations_.size())});
  rotations_.push_back(std::move(rotation));
  return static_cast<int>(deformers_.size()) - 1;
}
int Builder::AddArtMesh(ArtMesh mesh) {
  meshes_.push_back(std::move(mesh));
  return static_cast<int>(meshes_.size()) - 1;
}
int Builder::AddGroup(DrawOrderGroup group) {
  groups_.push_back(std::move(group));
  return static_cast<int>(groups_.size()) - 1;
}
int Builder::AddJoint(Joint joint) {
  joints_.push_back(std::move(joint));
  return static_cast<int>(joints_.size()) - 1;
}
int Builder::AddBlendBinding(int parameter, std::vector<float> keys, int base_key) {
  // Numbered apart from the ordinary bindings, and sorted and translated by Build in the same way.
  blend_bindings_.push_back({parameter, base_key, std::move(keys)});
  return static_cast<int>(blend_bindings_.size()) - 1;
}
int Builder::AddConstraint(Constraint constraint) {
  constraints_.push_back(std::move(constraint));
  return static_cast<int>(constraints_.size()) - 1;
}
int Builder::AddWarpBlendShape(BlendShape shape) {
  warp_blends_.push_back(std::move(shape));
  return static_cast<int>(warp_blends_.size()) - 1;
}
int Builder::AddMeshBlendShape(BlendShape shape) {
  mesh_blends_.push_back(std::move(shape));
  return static_cast<int>(mesh_blends_.size()) - 1;
}

// Works on local lists and leaves the added objects as they are, so it can be called again after
// more are added. It does overwrite offsets_ with the layout of the latest call.
std::vector<std::uint8_t> Builder::Build() const {
  namespace r = rig2d::rmd3;
  using detail_rmd3_builder::Colors;
  using detail_rmd3_builder::Positions;
  detail_rmd3_builder::Sections s;
  const bool v4 = version_ >= 4;

  // Bindings in parameter order, so that each parameter's run is contiguous.
  std::vector<int> binding_order(bindings_.size());
  std::iota(binding_order.begin(), binding_order.end(), 0);
  // Stable, so bindings of one parameter keep the order they were added in. Bindings on parameters
  // 1, 0, 1 come out in the order 1, 0, 2.
  std::stable_sort(binding_order.begin(), binding_order.end(),
                   [&](int a, int b) { return bindings_[a].parameter < bindings_[b].parameter; });
  // The reverse table, from the index a caller holds to the place in the file. In the same example
  // binding 0 moves to place 1, binding 1 to place 0, and binding 2 stays.
  std::vector<int> binding_index(bindings_.size());
  for (std::size_t i = 0; i < binding_order.size(); ++i) binding_index[binding_order[i]] = static_cast<int>(i);
  std::vector<int> blend_order(blend_bindings_.size());
  std::iota(blend_order.begin(), blend_order.end(), 0);
  std::stable_sort(blend_order.begin(), blend_order.end(),
                   [&](int a, int b) { return blend_bindings_[a].parameter < blend_bindings_[b].parameter; });
  std::vector<int> blend_index(blend_bindings_.size());
  for (std::size_t i = 0; i < blend_order.size(); ++i) blend_index[blend_order[i]] = static_cast<int>(i);

  for (int b : binding_order) {
    // The begin is taken before the keys are appended. Ordinary bindings, blend bindings and key
    // lists all put their keys into this one list.
    s.I32(r::kBindingKeyBegin, s.Elements(r::kKeyValues));
    s.I32(r::kBindingKeyCount, static_cast<std::int64_t>(bindings_[b].keys.size()));
    for (float k : bindings_[b].keys) s.F32(r::kKeyValues, k);
  }
  // Older versions get no blend bindings, and their keys must stay out of the shared list too.
  for (int b : v4 ? blend_order : std::vector<int>{}) {
    s.I32(r::kBlendKeyBegin, s.Elements(r::kKeyValues));
    s.I32(r::kBlendKeyCount, static_cast<std::int64_t>(blend_bindings_[b].keys.size()));
    s.I32(r::kBlendBaseKey, blend_bindings_[b].base_key);
    for (float k : blend_bindings_[b].keys) s.F32(r::kKeyValues, k);
  }
  for (int p = 0; p < static_cast<int>(parameters_.size()); ++p) {
    const Parameter& q = parameters_[p];
    s.Slot(r::kParamIdSlots);
    s.Id(r::kParamIds, q.id);
    s.F32(r::kParamMax, q.maximum);
    s.F32(r::kParamMin, q.minimum);
    s.F32(r::kParamDefault, q.default_value);
    s.Flag(r::kParamRepeat, q.repeat);
    s.I32(r::kParamDecimals, q.decimals);
    int begin = 0, count = 0;
    for (std::size_t i = 0; i < binding_order.size(); ++i) {
      // The places are walked in sorted order, so the first match begins the parameter's run and
      // the count gives its length.
      if (bindings_[binding_order[i]].parameter != p) continue;
      if (count++ == 0) begin = static_cast<int>(i);
    }
    // Without bindings the begin is 0, not a place that belongs to another parameter.
    s.I32(r::kParamBindingBegin, count ? begin : 0);
    s.I32(r::kParamBindingCount, count);
    // Version 4: the key list, the type and the blend shape bindings.
    std::vector<float> key_list = q.key_list;
    // A parameter without a list of its own takes the keys of its first binding, in the order of
    // adding.
    if (key_list.empty() && v4)
      for (const BindingDef& b : bindings_)
        if (b.parameter == p) {
          key_list = b.keys;
          break;
        }
    // These fields are filled for any version, and the layout below writes just the sections the
    // version has. The keys themselves go to a list that older versions use as well, hence the
    // test before they are appended.
    s.Slot(r::kParamKeyListSlots);
    s.I32(r::kParamKeyListBegin, key_list.empty() ? 0 : s.Elements(r::kKeyValues));
    s.I32(r::kParamKeyListCount, static_cast<std::int64_t>(key_list.size()));
    if (v4)
      for (float k : key_list) s.F32(r::kKeyValues, k);
    s.I32(r::kParamType, q.type);
    begin = count = 0;
    for (std::size_t i = 0; i < blend_order.size(); ++i) {
      if (blend_bindings_[blend_order[i]].parameter != p) continue;
      if (count++ == 0) begin = static_cast<int>(i);
    }
    s.I32(r::kParamBlendBegin, count ? begin : 0);
    s.I32(r::kParamBlendCount, count);
  }
  for (const std::vector<int>& set : sets_) {
    s.I32(r::kSetEntryBegin, set.empty() ? 0 : s.Elements(r::kSetEntryBinding));
    s.I32(r::kSetEntryCount, static_cast<std::int64_t>(set.size()));
    // A known binding is translated to its sorted place; an index out of range is written
    // unchanged, so a bad reference can be put into a file.
    for (int b : set)
      s.I32(r::kSetEntryBinding, b >= 0 && b < static_cast<int>(binding_index.size()) ? binding_index[b] : b);
  }

  for (const Part& p : parts_) {
    s.Slot(r::kPartIdSlots);
    s.Id(r::kPartIds, p.id);
    s.I32(r::kPartSet, p.binding_set);
    // One draw order per key: the part's keys are the run from this begin on.
    s.I32(r::kPartKeyBegin, p.draw_orders.empty() ? 0 : s.Elements(r::kPartKeyDrawOrder));
    s.I32(r::kPartKeyCount, static_cast<std::int64_t>(p.draw_orders.size()));
    s.Flag(r::kPartVisible, p.visible);
    s.Flag(r::kPartEnabled, p.enabled);
    s.I32(r::kPartParent, p.parent);
    for (float d : p.draw_orders) s.F32(r::kPartKeyDrawOrder, d);
  }

  // The fields both kinds have in common, in lists with one element per deformer. `specific` leads
  // on to the kind's own lists, which the two loops further down fill.
  const auto deformer_common = [&](const std::string& id, int set, bool enabled, int parent_part,
                                   int parent_deformer, int type, int specific) {
    s.Slot(r::kDeformerIdSlots);
    s.Id(r::kDeformerIds, id);
    s.I32(r::kDeformerSet, set);
    s.I32(r::kDeformerFlag, 0);
    s.Flag(r::kDeformerEnabled, enabled);
    s.I32(r::kDeformerParentPart, parent_part);
    s.I32(r::kDeformerParentDeformer, parent_deformer);
    s.I32(r::kDeformerType, type);
    s.I32(r::kDeformerSpecific, specific);
  };
  // Written in the order of adding across both kinds, so the indices returned by AddWarp and
  // AddRotation hold as parent references.
  for (const Deformer& d : deformers_) {
    if (d.type == 0) {
      const WarpDeformer& w = warps_[d.specific];
      deformer_common(w.id, w.binding_set, w.enabled, w.parent_part, w.parent_deformer, 0, d.specific);
    } else {
      const RotationDeformer& k = rotations_[d.specific];
      deformer_common(k.id, k.binding_set, k.enabled, k.parent_part, k.parent_deformer, 1, d.specific);
    }
  }
  for (const WarpDeformer& w : warps_) {
    s.I32(r::kWarpSet, w.binding_set);
    s.I32(r::kWarpKeyBegin, w.keys.empty() ? 0 : s.Elements(r::kWarpKeyOpacity));
    s.I32(r::kWarpKeyCount, static_cast<std::int64_t>(w.keys.size()));
    // A grid has one more point than cells each way: 2 rows and 3 columns make 3 * 4 = 12 points,
    // so 24 floats for each key.
    s.I32(r::kWarpGridCount, static_cast<std::int64_t>(w.rows + 1) * (w.columns + 1));
    s.I32(r::kWarpRows, w.rows);
    s.I32(r::kWarpColumns, w.columns);
    s.Flag(r::kWarpQuad, w.quad);
    // Each key adds one set of colours, so the colours of key k are at this begin plus k.
    s.I32(r::kWarpColorBegin, w.keys.empty() ? 0 : s.Elements(r::kMultiplyRed));
    for (const WarpKey& k : w.keys) {
      s.F32(r::kWarpKeyOpacity, k.opacity);
      // Positions appends the points and returns where they begin, so each key can point at its
      // own run.
      s.I32(r::kWarpKeyPositionBegin, Positions(s, k.points));
      Colors(s, k.multiply, k.screen);
    }
  }
  for (const RotationDeformer& w : rotations_) {
    s.I32(r::kRotationSet, w.binding_set);
    s.I32(r::kRotationKeyBegin, w.keys.empty() ? 0 : s.Elements(r::kRotationKeyOpacity));
    s.I32(r::kRotationKeyCount, static_cast<std::int64_t>(w.keys.size()));
    s.F32(r::kRotationBaseAngle, w.base_angle);
    // Warps, rotations and meshes share the colour lists, so the begin depends on what was written
    // before this object.
    s.I32(r::kRotationColorBegin, w.keys.empty() ? 0 : s.Elements(r::kMultiplyRed));
    for (const RotationKey& k : w.keys) {
      s.F32(r::kRotationKeyOpacity, k.opacity);
      s.F32(r::kRotationKeyAngle, k.angle);
      s.F32(r::kRotationKeyOriginX, k.origin_x);
      s.F32(r::kRotationKeyOriginY, k.origin_y);
      s.F32(r::kRotationKeyScale, k.scale);
      s.Flag(r::kRotationKeyReflectX, k.reflect_x);
      s.Flag(r::kRotationKeyReflectY, k.reflect_y);
      Colors(s, k.multiply, k.screen);
    }
  }

  for (const ArtMesh& m : meshes_) {
    // A negative count means to derive it: 8 uv floats make 4 vertices. A count that was set is
    // written even if it disagrees with the uvs.
    const int vertices = m.vertex_count >= 0 ? m.vertex_count : static_cast<int>(m.uvs.size() / 2);
    for (int e : {r::kMeshIdSlots, r::kMeshUvSlots, r::kMeshIndexSlots, r::kMeshMaskSlots}) s.Slot(e);
    s.Id(r::kMeshIds, m.id);
    s.I32(r::kMeshSet, m.binding_set);
    s.I32(r::kMeshKeyBegin, m.keys.empty() ? 0 : s.Elements(r::kMeshKeyOpacity));
    s.I32(r::kMeshKeyCount, static_cast<std::int64_t>(m.keys.size()));
    s.I32(r::kMeshFlag, 0);
    s.Flag(r::kMeshEnabled, m.enabled);
    s.I32(r::kMeshParentPart, m.parent_part);
    s.I32(r::kMeshParentDeformer, m.parent_deformer);
    s.I32(r::kMeshTexture, m.texture);
    s.U8(r::kMeshConstantFlags, m.flags);
    s.I32(r::kMeshVertexCount, vertices);
    // Counts floats, not vertices: after one mesh of 4 vertices the next begins at 8.
    s.I32(r::kMeshUvBegin, s.Elements(r::kUvs));
    s.I32(r::kMeshIndexBegin, m.indices.empty() ? 0 : s.Elements(r::kIndices));
    s.I32(r::kMeshIndexCount, static_cast<std::int64_t>(m.indices.size()));
    s.I32(r::kMeshMaskBegin, m.masks.empty() ? 0 : s.Elements(r::kMaskEntryMesh));
    s.I32(r::kMeshMaskCount, static_cast<std::int64_t>(m.masks.size()));
    s.I32(r::kMeshColorBegin, m.keys.empty() ? 0 : s.Elements(r::kMultiplyRed));
    for (float v : m.uvs) s.F32(r::kUvs, v);
    for (std::uint16_t i : m.indices) s.U16(r::kIndices, i);
    for (int k : m.masks) s.I32(r::kMaskEntryMesh, k);
    for (const MeshKey& k : m.keys) {
      s.F32(r::kMeshKeyOpacity, k.opacity);
      s.F32(r::kMeshKeyDrawOrder, k.draw_order);
      s.I32(r::kMeshKeyPositionBegin, Positions(s, k.positions));
      Colors(s, k.multiply, k.screen);
    }
  }

  // A group holds its art meshes and those of its child groups, which come
  // after it.
  std::vector<std::int64_t> held(groups_.size(), 0);
  // Runs backwards, so the total of a later child is ready when its parent needs it. If group 0
  // has two meshes and child group 1 with three, held becomes 3 for group 1 and then 5 for group
  // 0.
  for (std::size_t g = groups_.size(); g-- > 0;) {
    // A total that was set by hand replaces the sum, and parent groups add up that value as well.
    if (groups_[g].held >= 0) {
      held[g] = groups_[g].held;
      continue;
    }
    for (const GroupObject& o : groups_[g].objects) {
      // Type 0 is an art mesh. A child that doesn't come after its group, or doesn't exist, adds
      // nothing, as its total wouldn't be known yet.
      if (o.type == 0) ++held[g];
      else if (o.child > static_cast<int>(g) && o.child < static_cast<int>(groups_.size())) held[g] += held[o.child];
    }
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const DrawOrderGroup& d = groups_[g];
    // Type, index and child are appended together for each object, so the length of one list gives
    // the begin for all three.
    s.I32(r::kGroupObjectBegin, d.objects.empty() ? 0 : s.Elements(r::kGroupObjectType));
    s.I32(r::kGroupObjectCount, static_cast<std::int64_t>(d.objects.size()));
    s.I32(r::kGroupHeld, held[g]);
    s.I32(r::kGroupMax, d.maximum);
    s.I32(r::kGroupMin, d.minimum);
    for (const GroupObject& o : d.objects) {
      s.I32(r::kGroupObjectType, o.type);
      s.I32(r::kGroupObjectIndex, o.index);
      s.I32(r::kGroupObjectChild, o.child);
    }
  }

  for (const Joint& j : joints_) {
    s.Slot(r::kJointIdSlots);
    s.Id(r::kJointIds, j.id);
    s.I32(r::kJointSet, j.binding_set);
    s.I32(r::kJointKeyBegin, j.intensities.empty() ? 0 : s.Elements(r::kJointKeyIntensity));
    s.I32(r::kJointKeyCount, static_cast<std::int64_t>(j.intensities.size()));
    s.I32(r::kJointMeshA, j.mesh_a);
    s.I32(r::kJointMeshB, j.mesh_b);
    s.I32(r::kJointEntryBegin, j.pairs.empty() ? 0 : s.Elements(r::kJointEntryWeight));
    // A pair is written as two entries, a before b: 3 pairs give 6 entries, with weights and
    // vertices at the same places in their lists.
    s.I32(r::kJointEntryCount, 2 * static_cast<std::int64_t>(j.pairs.size()));
    for (const JointPair& p : j.pairs) {
      s.F32(r::kJointEntryWeight, p.weight_a);
      s.U16(r::kJointEntryVertex, p.vertex_a);
      s.F32(r::kJointEntryWeight, p.weight_b);
      s.U16(r::kJointEntryVertex, p.vertex_b);
    }
    for (float a : j.intensities) s.F32(r::kJointKeyIntensity, a);
  }

  if (v4) {
    // Blend shape key records follow the objects' own key records of the
    // target's kind.
    const auto records = [&](const BlendShape& shape, bool warps) {
      s.I32(warps ? r::kWarpBlendTarget : r::kMeshBlendTarget, shape.target);
      s.I32(warps ? r::kWarpBlendBegin : r::kMeshBlendBegin,
            shape.bindings.empty() ? 0 : s.Elements(r::kBlendRecBinding));
      s.I32(warps ? r::kWarpBlendCount : r::kMeshBlendCount, static_cast<std::int64_t>(shape.bindings.size()));
      for (const BlendRecords& b : shape.bindings) {
        // Translated like the bindings of a set, with an index out of range passed through.
        const int binding = b.blend_binding >= 0 && b.blend_binding < static_cast<int>(blend_index.size())
                                ? blend_index[b.blend_binding]
                                : b.blend_binding;
        s.I32(r::kBlendRecBinding, binding);
        const int first_entry = warps ? r::kWarpKeyOpacity : r::kMeshKeyOpacity;
        // If the warps have 5 keys in all, the first warp blend record is number 5.
        s.I32(r::kBlendRecBegin, b.records.empty() ? 0 : s.Elements(first_entry));
        s.I32(r::kBlendRecCount, static_cast<std::int64_t>(b.records.size()));
        s.I32(r::kBlendRecConstraintBegin, b.constraints.empty() ? 0 : s.Elements(r::kConstraintEntryIndex));
        s.I32(r::kBlendRecConstraintCount, static_cast<std::int64_t>(b.constraints.size()));
        for (int c : b.constraints) s.I32(r::kConstraintEntryIndex, c);
        for (const std::vector<float>& record : b.records) {
          if (warps) {
            // A record supplies just positions. Opacity, and for meshes draw order, get fixed
            // values so that these lists stay as long as the position begins.
            s.F32(r::kWarpKeyOpacity, 1.0f);
            s.I32(r::kWarpKeyPositionBegin, Positions(s, record));
          } else {
            s.F32(r::kMeshKeyOpacity, 1.0f);
            s.F32(r::kMeshKeyDrawOrder, 0.0f);
            s.I32(r::kMeshKeyPositionBegin, Positions(s, record));
          }
        }
      }
    };
    for (const BlendShape& b : warp_blends_) records(b, true);
    for (const BlendShape& b : mesh_blends_) records(b, false);
    for (const Constraint& c : constraints_) {
      s.I32(r::kConstraintParam, c.parameter);
      // Value and weight of a curve point share an index, so one begin and one count cover both
      // lists.
      s.I32(r::kConstraintPointBegin, c.curve.empty() ? 0 : s.Elements(r::kCurvePointValue));
      s.I32(r::kConstraintPointCount, static_cast<std::int64_t>(c.curve.size()));
      for (const auto& [value, weight] : c.curve) {
        s.F32(r::kCurvePointValue, value);
        s.F32(r::kCurvePointWeight, weight);
      }
    }
  }

  // The count table and the canvas.
  std::int64_t counts[r::kCountNumber] = {};
  const int entries = r::EntriesOfVersion(version_);
  // Entries 0 and 1 are the count table and the canvas, which are filled below and have no count
  // of their own.
  for (int e = 2; e < r::kEntryNumber; ++e) {
    const int c = r::kSections[e].count;
    // Several sections can share a count; the longest one decides it.
    if (e < entries) counts[c] = std::max(counts[c], s.Elements(e));
  }
  if (!v4)
    for (int c = r::kMultiplyColors; c < r::kCountNumber; ++c) counts[c] = 0;
  // Replaces the count in the table only; the sections keep their real sizes.
  for (const auto& [c, value] : faults.counts) counts[c] = value;
  for (int c = 0; c < r::kCountNumber; ++c) s.I32(r::kCountTable, counts[c]);
  s.F32(r::kCanvas, canvas.pixels_per_unit);
  s.F32(r::kCanvas, canvas.origin_x);
  s.F32(r::kCanvas, canvas.origin_y);
  s.F32(r::kCanvas, canvas.width);
  s.F32(r::kCanvas, canvas.height);
  // The five floats take 20 bytes. The section is widened to its full size before the flags go
  // into byte 20.
  s.bytes(r::kCanvas).resize(r::kCanvasSize, 0);
  s.bytes(r::kCanvas)[20] = canvas.flags;

  // Layout: every entry of the version in table order, each at a multiple
  // of 16, the file padded to 64.
  offsets_.assign(r::kEntryNumber, 0);
  std::int64_t offset = r::kHeaderSize;
  std::vector<std::int64_t> sizes(r::kEntryNumber, 0);
  for (int e = 0; e < entries; ++e) {
    // Rounds up to the next multiple of 16: 1990 becomes 2000, and 2000 stays.
    offset = (offset + 15) & ~std::int64_t{15};
    offsets_[e] = offset;
    sizes[e] = static_cast<std::int64_t>(s.bytes(e).size());
    offset += sizes[e];
  }
  // Padded to 64, with room past the last section: an empty section at the
  // end must still begin inside the file.
  std::int64_t length = (offset + 64) & ~std::int64_t{63};
  if (faults.overlap_entry > 0 && faults.overlap_entry < entries) {
    const int e = faults.overlap_entry;
    // Moves the section to 4 bytes before the end of its predecessor. Entry 0 has none, so it is
    // excluded above. The sections after it stay where they were.
    offsets_[e] = offsets_[e - 1] + sizes[e - 1] - 4;
  }
  if (faults.overlong_entry >= 0 && faults.overlong_entry < entries) {
    const int e = faults.overlong_entry;
    // A section of more than 4 bytes runs past the end; a smaller one begins there.
    offsets_[e] = sizes[e] > 4 ? length - 4 : length;
  }
  // Applied last, so an offset given outright wins over the two faults above.
  for (const auto& [e, value] : faults.offsets) offsets_[e] = value;

  std::vector<std::uint8_t> file(static_cast<std::size_t>(length), 0);
  // At most 4 bytes are taken; a shorter magic leaves zeros behind it.
  std::memcpy(file.data(), faults.magic.data(), std::min<std::size_t>(faults.magic.size(), 4));
  file[r::kVersionByte] = static_cast<std::uint8_t>(version_);
  file[r::kEndianByte] = big_endian ? 1 : 0;
  // Offsets changed by a fault can point outside the file, so each byte is checked and those
  // outside are dropped.
  const auto put32 = [&](std::int64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      if (at + i >= 0 && at + i < length)
        file[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(big_endian ? v >> (24 - 8 * i) : v >> (8 * i));
  };
  for (int e = 0; e < entries; ++e) put32(r::kTableOffset + 4 * e, static_cast<std::uint32_t>(offsets_[e]));
  for (int e = 0; e < entries; ++e) {
    std::vector<std::uint8_t> bytes = s.bytes(e);
    if (big_endian) {
      // The lists hold low bytes first, so just the multi-byte numbers need turning. Ids, bytes
      // and the all-zero slots stay, and so does the canvas after its five floats.
      switch (r::kSections[e].element) {
        case r::Element::kCountTable:
        case r::Element::kInt32:
        case r::Element::kFloat32: detail_rmd3_builder::SwapElements(bytes, 4, 0, bytes.size()); break;
        case r::Element::kCanvas: detail_rmd3_builder::SwapElements(bytes, 4, 0, 20); break;
        case r::Element::kUint16: detail_rmd3_builder::SwapElements(bytes, 2, 0, bytes.size()); break;
        default: break;
      }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::int64_t at = offsets_[e] + static_cast<std::int64_t>(i);
      // Sections are copied in table order, so where two overlap the later one overwrites the
      // earlier. What falls outside the file is cut off.
      if (at >= 0 && at < length) file[static_cast<std::size_t>(at)] = bytes[i];
    }
  }
  for (const Faults::Poke& p : faults.pokes) {
    const r::Element element = r::kSections[p.entry].element;
    // Element is an index in units of the section's element size: element 3 of a float section
    // lies 12 bytes after its offset. Offsets already moved by a fault are used.
    const std::int64_t at = offsets_[p.entry] + static_cast<std::int64_t>(p.element) * r::ElementSize(element);
    if (element == r::Element::kUint16) {
      const std::uint16_t v = static_cast<std::uint16_t>(p.bits);
      for (int i = 0; i < 2; ++i)
        if (at + i < length) file[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(big_endian ? v >> (8 - 8 * i) : v >> (8 * i));
    } else if (element == r::Element::kByte) {
      if (at < length) file[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(p.bits);
    } else {
      put32(at, p.bits);
    }
  }
  // Fills the id's whole field, so no terminating zero is left in it.
  for (const auto& [entry, element] : faults.ids_without_nul) {
    const std::int64_t at = offsets_[entry] + static_cast<std::int64_t>(element) * r::kIdSize;
    for (int i = 0; i < r::kIdSize; ++i)
      if (at + i >= 0 && at + i < length) file[static_cast<std::size_t>(at + i)] = 'X';
  }
  // Set after everything else, so just the header byte changes: the sections keep the layout of
  // version_ and the byte order of big_endian.
  if (faults.version_byte) file[r::kVersionByte] = static_cast<std::uint8_t>(*faults.version_byte);
  if (faults.endian_byte) file[r::kEndianByte] = static_cast<std::uint8_t>(*faults.endian_byte);
  // The very last step, as it may cut off bytes written above; a greater length adds zeros.
  if (faults.length) file.resize(*faults.length, 0);
  return file;
}

// Gives the points row by row, x before y, in the number that a warp of the same rows and columns
// counts. One row and two columns from (0, 0) to (1, 1) give x 0, 0.5, 1 at y 0 and again at y 1.
// Both numbers must be above zero, as each is a divisor.
std::vector<float> GridPoints(int rows, int columns, float x0, float y0, float x1, float y1) {
  std::vector<float> points;
  for (int k = 0; k <= rows; ++k) {
    for (int j = 0; j <= columns; ++j) {
      points.push_back(x0 + (x1 - x0) * static_cast<float>(j) / static_cast<float>(columns));
      points.push_back(y0 + (y1 - y0) * static_cast<float>(k) / static_cast<float>(rows));
    }
  }
  return points;
}

}  // namespace rmd3builder
