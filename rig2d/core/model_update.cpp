// The model update: parameters, bindings and their combinations, key record
// interpolation, blend shapes, deformers, joints, render orders and flags.
#include <climits>
#include <cmath>

#include "rig2d/core/model.h"

namespace rig2d::core {

namespace detail_model_update {

namespace r = rig2d::rmd3;

// Integer part towards zero, saturated (NaN gives 0).
std::int32_t TruncateToInt(float x) {
  if (x != x) return 0;
  // A float outside the int range is undefined to cast, so both ends are caught first.
  // 2147483648.0f is exactly 2^31, while INT_MAX has no exact float, hence >= here and INT_MAX as
  // the result.
  if (!(x > -2147483648.0f)) return INT_MIN;
  if (x >= 2147483648.0f) return INT_MAX;
  return static_cast<std::int32_t>(x);
}

// Stores a binding's new position and records what moved since the last one. The old index, weight
// and out_of_range are the reference, so they must be overwritten only after the comparisons.
void SetChangeFlags(BindingState& b, std::int32_t index, float weight, bool out_of_range) {
  const bool was_out = b.out_of_range != 0;
  if (!was_out || out_of_range) {
    if (weight == b.weight) {
      b.indices_changed = index != b.index;
      b.weights_changed = 0;
    } else {
      // A weight that becomes or leaves 0 changes how many combinations a set has, so the indices
      // count as changed even if the index is the same. Going from weight 0 to 0.5 on key 1 turns
      // one key record into two.
      b.indices_changed = b.weight == 0.0f || weight == 0.0f || index != b.index;
      b.weights_changed = 1;
    }
  } else {
    // While a binding is out of range, UpdateSets drops the changes of the sets that use it.
    // Raising both flags on return makes those sets rebuild, including moves their other bindings
    // made in the meantime.
    b.indices_changed = b.weights_changed = 1;  // back in range
  }
  b.index = index;
  b.weight = weight;
  b.out_of_range = out_of_range;
}

// A parameter binding at value v: the key it sits on or the two around it.
void EvaluateBinding(BindingState& b, float v, float e, float g) {
  // Keys are in ascending order and e is the tolerance around a key. With keys 0, 10, 20, e =
  // 0.001 and v = 12.5, the scan stops at i = 2 and gives index 1 and weight 0.25. A v of 10.0005
  // sits on key 1 with weight 0. With more than one key, a NaN passes no comparison, runs off the
  // end and is out of range.
  const std::int32_t n = b.key_count;
  const float* k = b.keys;
  std::int32_t index = 0;
  float weight = 0.0f;
  bool out = false;
  if (n == 1) {
    // A single key has nothing to interpolate towards, so the binding is in range only strictly
    // within e of that key. The negated form also puts a NaN out of range.
    out = !(k[0] - e < v && v < k[0] + e);
  } else if (n > 1) {
    if (v < k[0] - e) {
      out = true;
    } else if (!(v < k[0] + e)) {
      std::int32_t i = 1;
      while (i < n && !(v < k[i] + e)) ++i;
      if (i == n) {
        index = n - 1;
        out = true;
      } else if (v > k[i] - e) {
        index = i;
      } else {
        index = i - 1;
        const float gap = k[i] - k[i - 1];
        // Keys closer than g, or not ascending, are not interpolated: the binding stays on the
        // lower key with weight 0. This also keeps the division away from a zero gap.
        weight = (gap < g || !(gap > 0.0f)) ? 0.0f : (v - k[i - 1]) / gap;
      }
    }
  }
  SetChangeFlags(b, index, weight, out);
}

// A blend shape binding at value v: no epsilon, never out of range.
void EvaluateBlendBinding(BindingState& b, float v) {
  const std::int32_t n = b.key_count;
  const float* k = b.keys;
  std::int32_t index = 0;
  float weight = 0.0f;
  // Values at or below the first key, and NaN, stay on key 0 with weight 0. Past the last key the
  // binding holds that key, so a blend shape keeps its end pose where an ordinary binding would go
  // out of range.
  if (n > 1 && v > k[0]) {
    std::int32_t i = 1;
    while (i < n && !(k[i] > v)) ++i;
    if (i == n) {
      index = n - 1;
    } else {
      index = i - 1;
      // The scan leaves k[i - 1] <= v < k[i], so the divisor is above 0 and the weight is below 1.
      weight = (v - k[i - 1]) / (k[i] - k[i - 1]);
    }
  }
  SetChangeFlags(b, index, weight, false);
}

// Turns the written parameter values into the effective ones the bindings use and marks those that
// moved. It has to run before UpdateBindings, which skips parameters that are not marked.
void UpdateParameters(ModelData& m) {
  const RmdView& v = m.rmd;
  for (std::int32_t p = 0; p < v.N(r::kParameters); ++p) {
    ParamState& s = m.params[p];
    float value = m.param_values[p];
    float effective;
    if (s.repeat) {
      if (s.range == 0.0f) {
        effective = s.minimum;  // a range of 0 has nothing to wrap over
      } else {
        const float t = (value - s.minimum) / s.range;
        // floor also wraps values below the minimum. With minimum -30 and range 60, a value of 40
        // gives t = 1.1667 and an effective value of -20. The written value itself is left
        // unwrapped.
        effective = s.minimum + s.range * (t - std::floor(t));
      }
    } else {
      if (value < s.minimum) value = s.minimum;
      if (value > s.maximum) value = s.maximum;
      // The clamped value goes back into param_values, so a reader of that array sees the value
      // that was used.
      m.param_values[p] = value;
      effective = value;
    }
    // Written as a negated equality so that a NaN, which equals nothing, counts as changed.
    s.changed = !(effective == s.effective);
    s.effective = effective;
  }
}

void UpdateBindings(ModelData& m, bool forced) {
  const RmdView& v = m.rmd;
  // Change flags describe this update only. Bindings of parameters at rest are not evaluated
  // below, so without this reset they would report their last movement again and their sets would
  // be rebuilt for nothing.
  for (std::int32_t b = 0; b < v.N(r::kBindings); ++b) m.bindings[b].indices_changed = m.bindings[b].weights_changed = 0;
  for (std::int32_t b = 0; b < v.N(r::kBlendBindings); ++b)
    m.blend_bindings[b].indices_changed = m.blend_bindings[b].weights_changed = 0;
  for (std::int32_t p = 0; p < v.N(r::kParameters); ++p) {
    const ParamState& s = m.params[p];
    if (!forced && !s.changed) continue;
    // Parameters of type 0 drive ordinary bindings. Other types drive blend shape bindings, and
    // those are evaluated only from version 4 on.
    if (m.param_types[p] == 0) {
      const std::int32_t begin = v.I(r::kParamBindingBegin)[p];
      for (std::int32_t i = 0; i < v.I(r::kParamBindingCount)[p]; ++i)
        EvaluateBinding(m.bindings[begin + i], s.effective, s.epsilon, s.snap_gap);
    } else if (m.version >= 4) {
      const std::int32_t begin = v.I(r::kParamBlendBegin)[p];
      for (std::int32_t i = 0; i < v.I(r::kParamBlendCount)[p]; ++i)
        EvaluateBlendBinding(m.blend_bindings[begin + i], s.effective);
    }
  }
}

// Combinations of a binding set: 2^(bindings with a weight), the first
// binding varying fastest in the key record numbers.
void UpdateSets(ModelData& m, bool forced) {
  const RmdView& v = m.rmd;
  const std::int32_t* entries = v.I(r::kSetEntryBinding);
  for (std::int32_t i = 0; i < v.N(r::kSets); ++i) {
    SetState& s = m.sets[i];
    const std::int32_t* run = entries + s.entry_begin;
    // A forced update starts with both flags set, so sets are filled even if no binding reports a
    // move. That is also how a set without bindings gets its single combination: index 0 with
    // weight 1.
    bool out = false, indices = forced, weights = forced;
    std::int32_t weighted = 0;
    for (std::int32_t k = 0; k < s.binding_count; ++k) {
      const BindingState& b = m.bindings[run[k]];
      out = out || b.out_of_range;
      indices = indices || b.indices_changed;
      weights = weights || b.weights_changed;
      if (b.weight != 0.0f) ++weighted;
    }
    s.out_of_range = out;
    if (out) {
      // One binding out of range takes the whole set out. Its old combinations stay as they are
      // and the cleared flags stop GatherObject from copying; Enabled then turns off the objects
      // that use the set.
      s.indices_changed = s.weights_changed = 0;
      continue;
    }
    s.indices_changed = indices;
    s.weights_changed = weights;
    if (!indices && !weights) continue;
    // Only bindings between two keys double the count. If all of them sit on a key, the count is 1
    // and the set names one key record.
    const std::int32_t count = 1 << weighted;
    s.combination_count = count;
    for (std::int32_t j = 0; j < count; ++j) {
      s.indices[j] = 0;
      s.weights[j] = 1.0f;
    }
    // Key records are numbered like digits, with each binding's key count as the base of its
    // digit. Take key counts 3 and 2, the first binding at index 1 with weight 0.25 and the second
    // at index 0 with weight 0.5. The four combinations get indices 1, 2, 4, 5 and weights 0.375,
    // 0.125, 0.375, 0.125, which add up to 1.
    std::int64_t stride = 1;
    std::int32_t bit = 1;
    for (std::int32_t k = 0; k < s.binding_count; ++k) {
      const BindingState& b = m.bindings[run[k]];
      const float w = b.weight;
      if (w != 0.0f) {
        for (std::int32_t j = 0; j < count; ++j) {
          if (j & bit) {
            // index + 1 is a valid key here, because a nonzero weight is given only when there is
            // a key above index.
            s.indices[j] += static_cast<std::int32_t>(stride * (b.index + 1));
            s.weights[j] *= w;
          } else {
            s.indices[j] += static_cast<std::int32_t>(stride * b.index);
            s.weights[j] *= 1.0f - w;
          }
        }
        // The bit moves on only for weighted bindings, to match the count above. The stride grows
        // for every binding, since one that rests on a key still takes up its digit.
        bit <<= 1;
      } else {
        for (std::int32_t j = 0; j < count; ++j) s.indices[j] += static_cast<std::int32_t>(stride * b.index);
      }
      stride *= b.key_count;
    }
  }
}

// Piecewise linear curve, held flat before the first point and after the last. Points (0, 0) and
// (10, 1) give 0.25 at x = 2.5. It reads values[0] at once, so n must be at least 1; the caller
// handles an empty curve.
float CurveAt(const float* values, const float* weights, std::int32_t n, float x) {
  if (x <= values[0]) return weights[0];
  for (std::int32_t i = 1; i < n; ++i) {
    if (x <= values[i]) {
      const float span = values[i] - values[i - 1];
      if (!(span > 0.0f)) return weights[i];
      return weights[i - 1] + (weights[i] - weights[i - 1]) * ((x - values[i - 1]) / span);
    }
  }
  return weights[n - 1];
}

// Works out which key records a blend shape adds and how strongly, then the limit its constraints
// put on it. It needs the blend binding flags and parameter changes of this same update.
void UpdateRecordBindings(ModelData& m, bool forced) {
  const RmdView& v = m.rmd;
  for (std::int32_t k = 0; k < v.N(r::kBlendRecordBindings); ++k) {
    RecordBinding& s = m.record_bindings[k];
    const BindingState& b = m.blend_bindings[s.binding];
    if (!forced && !b.indices_changed && !b.weights_changed) continue;
    const std::int32_t i = b.index, base = b.base_key;
    const float w = b.weight;
    // The base key stands for no offset, so it is never listed as a record. Resting exactly on it
    // leaves the count at 0 and the shape adds nothing.
    s.add_count = 0;
    if (w != 0.0f) {
      // Between the base key and a neighbour only the neighbour counts. With base 1, index 1 and
      // weight 0.3, record 2 gets 0.3; with index 0 and weight 0.3, record 0 gets 0.7.
      if (i == base) {
        s.add_count = 1;
        s.record[0] = i + 1;
        s.weight[0] = w;
      } else if (i + 1 == base) {
        s.add_count = 1;
        s.record[0] = i;
        s.weight[0] = 1.0f - w;
      } else {
        s.add_count = 2;
        s.record[0] = i;
        s.weight[0] = 1.0f - w;
        s.record[1] = i + 1;
        s.weight[1] = w;
      }
    } else if (i != base) {
      s.add_count = 1;
      s.record[0] = i;
      s.weight[0] = 1.0f;
    }
  }
  for (std::int32_t c = 0; c < v.N(r::kConstraints); ++c) {
    const std::int32_t param = v.I(r::kConstraintParam)[c];
    if (param < 0) {
      // A constraint without a parameter limits nothing, and neither does one without curve
      // points.
      m.constraint_values[c] = 1.0f;
      continue;
    }
    if (!forced && !m.params[param].changed) continue;
    const std::int32_t begin = v.I(r::kConstraintPointBegin)[c], count = v.I(r::kConstraintPointCount)[c];
    m.constraint_values[c] = count <= 0 ? 1.0f
                                        : CurveAt(v.F(r::kCurvePointValue) + begin, v.F(r::kCurvePointWeight) + begin,
                                                  count, m.params[param].effective);
  }
  const std::int32_t* entries = v.I(r::kConstraintEntryIndex);
  for (std::int32_t k = 0; k < v.N(r::kBlendRecordBindings); ++k) {
    RecordBinding& s = m.record_bindings[k];
    // The strictest constraint wins: the smallest value is taken, not the product. Starting from 1
    // means constraints can only weaken a shape, and one without constraints has full strength.
    float weight = 1.0f;
    for (std::int32_t i = 0; i < s.constraint_count; ++i) {
      const float c = m.constraint_values[entries[s.constraint_begin + i]];
      if (c < weight) weight = c;
    }
    s.constraint_weight = weight;
  }
}

// Copies what a changed combination names: values when the indices
// changed, weights when the weights changed. `read` fills the values of one
// combination from a key record.
template <class Read>
void GatherObject(Gather& g, const SetState& s, int stride, Read read) {
  // Set indices count from the object's own first record, and key_begin turns them into record
  // numbers of the file. The copies last between updates, so an object whose set did not change
  // keeps its values without reading the file data again.
  if (s.indices_changed)
    for (std::int32_t j = 0; j < s.combination_count; ++j) read(j, g.key_begin + s.indices[j], g.values + j * stride);
  if (s.weights_changed)
    for (std::int32_t j = 0; j < s.combination_count; ++j) g.weights[j] = s.weights[j];
  if (s.indices_changed || s.weights_changed) g.count = s.combination_count;
}

// Interpolates one field: values holds a row of stride floats per combination, and the field is
// the column that is summed.
float Sum(const Gather& g, int stride, int field) {
  float sum = 0.0f;
  for (std::int32_t j = 0; j < g.count; ++j) sum += g.weights[j] * g.values[j * stride + field];
  return sum;
}

// out = sum of weight x array over the combinations (n floats).
void SumArrays(const Gather& g, float* out, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) out[i] = 0.0f;
  for (std::int32_t j = 0; j < g.count; ++j) {
    const float w = g.weights[j];
    const float* in = g.arrays[j];
    for (std::int64_t i = 0; i < n; ++i) out[i] += w * in[i];
  }
}

void ReadColors(const RmdView& v, const Gather& g, std::int32_t record, float* out) {
  // Colors have their own numbering that runs parallel to the object's key records. With key_begin
  // 40 and color_begin 12, record 43 uses color 15.
  const std::int32_t c = g.color_begin + (record - g.key_begin);
  out[0] = v.F(r::kMultiplyRed)[c];
  out[1] = v.F(r::kMultiplyGreen)[c];
  out[2] = v.F(r::kMultiplyBlue)[c];
  out[3] = v.F(r::kScreenRed)[c];
  out[4] = v.F(r::kScreenGreen)[c];
  out[5] = v.F(r::kScreenBlue)[c];
}

void SumColors(const Gather& g, int stride, int first, rigVector4& multiply, rigVector4& screen) {
  // Expects the six color fields in the order ReadColors writes them, starting at first. W is left
  // untouched.
  multiply.X = Sum(g, stride, first);
  multiply.Y = Sum(g, stride, first + 1);
  multiply.Z = Sum(g, stride, first + 2);
  screen.X = Sum(g, stride, first + 3);
  screen.Y = Sum(g, stride, first + 4);
  screen.Z = Sum(g, stride, first + 5);
}

// An object is enabled if its own flag, its parents and its set all allow it. A negative parent
// means none. The parents' results are read from the tables being filled in this update, so
// parents must be handled before their children.
bool Enabled(const ModelData& m, std::int32_t file_flag, std::int32_t parent_part, std::int32_t parent_deformer,
             std::int32_t set) {
  return file_flag && (parent_part < 0 || m.part_enabled[parent_part]) &&
         (parent_deformer < 0 || m.deformer_enabled[parent_deformer]) && !m.sets[set].out_of_range;
}

void UpdateParts(ModelData& m) {
  const RmdView& v = m.rmd;
  for (std::int32_t p = 0; p < v.N(r::kParts); ++p) {
    float& opacity = m.part_opacity[p];
    if (opacity < 0.0f) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
  }
  for (std::int32_t p = 0; p < v.N(r::kParts); ++p)
    m.part_enabled[p] = Enabled(m, v.I(r::kPartEnabled)[p], v.I(r::kPartParent)[p], -1, v.I(r::kPartSet)[p]);
  const float* draw_orders = v.F(r::kPartKeyDrawOrder);
  for (std::int32_t p = 0; p < v.N(r::kParts); ++p) {
    Gather& g = m.part_gather[p];
    // Gathering runs for disabled parts too. The set's change flags last for one update, so a
    // change skipped here would be missing when the part is enabled again.
    GatherObject(g, m.sets[g.set], kPartValues, [&](std::int32_t, std::int32_t k, float* out) { out[0] = draw_orders[k]; });
    // The small addition keeps rounding from losing a whole step: a sum of 499.9999 becomes 500,
    // not 499. A disabled part keeps its last draw order.
    if (m.part_enabled[p]) m.part_draw_order[p] = TruncateToInt(Sum(g, kPartValues, 0) + 0.001f);
  }
}

void UpdateDeformerValues(ModelData& m) {
  const RmdView& v = m.rmd;
  const bool v4 = m.version >= 4;
  for (std::int32_t d = 0; d < v.N(r::kDeformers); ++d) {
    bool enabled = Enabled(m, v.I(r::kDeformerEnabled)[d], v.I(r::kDeformerParentPart)[d],
                           v.I(r::kDeformerParentDeformer)[d], v.I(r::kDeformerSet)[d]);
    const std::int32_t type = v.I(r::kDeformerType)[d], specific = v.I(r::kDeformerSpecific)[d];
    if (type == 0) {
      // Warps and rotations have their own numbering, so the result is stored once per deformer,
      // for children to look up, and once per type, for the loops below.
      m.warp_enabled[specific] = enabled;
    } else if (type == 1) {
      m.rotation_enabled[specific] = enabled;
    } else {
      Log(kLogError, "[RIG] [E]UpdateDeformerHierarchy(): Unknown Deformer Type.\n");
      enabled = false;  // it has no routines
    }
    m.deformer_enabled[d] = enabled;
  }

  const int warp_stride = kWarpValues + (v4 ? kColorValues : 0);
  const float* warp_opacity = v.F(r::kWarpKeyOpacity);
  const std::int32_t* warp_points = v.I(r::kWarpKeyPositionBegin);
  const float* positions = v.F(r::kPositions);
  for (std::int32_t w = 0; w < v.N(r::kWarps); ++w) {
    Gather& g = m.warp_gather[w];
    GatherObject(g, m.sets[g.set], warp_stride, [&](std::int32_t j, std::int32_t k, float* out) {
      out[0] = warp_opacity[k];
      // Positions are not copied: the gather keeps a pointer to the record's points in the file
      // data, and SumArrays reads them from there.
      g.arrays[j] = positions + warp_points[k];
      if (v4) ReadColors(v, g, k, out + kWarpValues);
    });
  }
  const int rotation_stride = kRotationValues + (v4 ? kColorValues : 0);
  for (std::int32_t i = 0; i < v.N(r::kRotations); ++i) {
    Gather& g = m.rotation_gather[i];
    GatherObject(g, m.sets[g.set], rotation_stride, [&](std::int32_t j, std::int32_t k, float* out) {
      out[0] = v.F(r::kRotationKeyOpacity)[k];
      out[1] = v.F(r::kRotationKeyAngle)[k];
      out[2] = v.F(r::kRotationKeyOriginX)[k];
      out[3] = v.F(r::kRotationKeyOriginY)[k];
      out[4] = v.F(r::kRotationKeyScale)[k];
      // A reflection cannot be blended, so it is taken from the first combination, which uses the
      // lower key of each weighted binding.
      if (j == 0) {
        m.rotation_reflect_x[i] = v.I(r::kRotationKeyReflectX)[k];
        m.rotation_reflect_y[i] = v.I(r::kRotationKeyReflectY)[k];
      }
      if (v4) ReadColors(v, g, k, out + kRotationValues);
    });
  }

  for (std::int32_t w = 0; w < v.N(r::kWarps); ++w) {
    if (!m.warp_enabled[w]) continue;
    const Gather& g = m.warp_gather[w];
    m.warp_opacity[w] = Sum(g, warp_stride, 0);
    // The grid is rewritten from the key records here, so the later steps may change it in place.
    // Each point takes two floats.
    SumArrays(g, m.warp_grid[w], 2 * static_cast<std::int64_t>(v.I(r::kWarpGridCount)[w]));
    if (v4) SumColors(g, warp_stride, kWarpValues, m.warp_multiply[w], m.warp_screen[w]);
  }
  for (std::int32_t i = 0; i < v.N(r::kRotations); ++i) {
    if (!m.rotation_enabled[i]) continue;
    const Gather& g = m.rotation_gather[i];
    m.rotation_opacity[i] = Sum(g, rotation_stride, 0);
    m.rotation_angle[i] = Sum(g, rotation_stride, 1);
    m.rotation_origin_x[i] = Sum(g, rotation_stride, 2);
    m.rotation_origin_y[i] = Sum(g, rotation_stride, 3);
    m.rotation_scale[i] = Sum(g, rotation_stride, 4);
    if (v4) SumColors(g, rotation_stride, kRotationValues, m.rotation_multiply[i], m.rotation_screen[i]);
  }
}

// Needs the part and deformer flags of this update, so it runs after UpdateParts and
// UpdateDeformerValues.
void UpdateMeshValues(ModelData& m) {
  const RmdView& v = m.rmd;
  const bool v4 = m.version >= 4;
  for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i)
    m.mesh_enabled[i] = Enabled(m, v.I(r::kMeshEnabled)[i], v.I(r::kMeshParentPart)[i],
                                v.I(r::kMeshParentDeformer)[i], v.I(r::kMeshSet)[i]);
  const int stride = kMeshValues + (v4 ? kColorValues : 0);
  const float* opacity = v.F(r::kMeshKeyOpacity);
  const float* draw_order = v.F(r::kMeshKeyDrawOrder);
  const std::int32_t* points = v.I(r::kMeshKeyPositionBegin);
  const float* positions = v.F(r::kPositions);
  for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i) {
    Gather& g = m.mesh_gather[i];
    GatherObject(g, m.sets[g.set], stride, [&](std::int32_t j, std::int32_t k, float* out) {
      out[0] = opacity[k];
      out[1] = draw_order[k];
      g.arrays[j] = positions + points[k];
      if (v4) ReadColors(v, g, k, out + kMeshValues);
    });
    if (!m.mesh_enabled[i]) continue;
    // Opacity, positions and colors are rebuilt from the key records for enabled meshes. This
    // discards the in-place results of the last update (parent opacity, blend shapes, deformers,
    // joints, flipped Y), which would otherwise pile up.
    m.mesh_opacity[i] = Sum(g, stride, 0);
    m.mesh_draw_order[i] = TruncateToInt(Sum(g, stride, 1) + 0.001f);
    SumArrays(g, &m.mesh_positions[i]->X, 2 * static_cast<std::int64_t>(v.I(r::kMeshVertexCount)[i]));
    if (v4) SumColors(g, stride, kMeshValues, m.mesh_multiply[i], m.mesh_screen[i]);
  }
  const float* intensity = v.F(r::kJointKeyIntensity);
  for (std::int32_t j = 0; j < v.N(r::kJoints); ++j) {
    Gather& g = m.joint_gather[j];
    GatherObject(g, m.sets[g.set], kJointValues, [&](std::int32_t, std::int32_t k, float* out) { out[0] = intensity[k]; });
    m.joint_intensity[j] = Sum(g, kJointValues, 0);
  }
}

// Blend shapes add their key records' positions to the interpolated
// positions of their targets.
void ApplyBlendShapes(ModelData& m, r::Count shapes, r::Entry targets, r::Entry begins, r::Entry counts,
                      r::Entry record_points, bool warps) {
  // Shared by warps and meshes: the count and entry arguments choose the tables, and warps chooses
  // whether a grid or a vertex array is changed. It must follow the interpolation, which
  // overwrites the targets, and come before PlaceMeshes, which uses them.
  const RmdView& v = m.rmd;
  const float* positions = v.F(r::kPositions);
  for (std::int32_t s = 0; s < v.N(shapes); ++s) {
    const std::int32_t target = v.I(targets)[s];
    float* out;
    std::int64_t n;
    if (warps) {
      out = m.warp_grid[target];
      n = 2 * static_cast<std::int64_t>(v.I(r::kWarpGridCount)[target]);
    } else {
      out = &m.mesh_positions[target]->X;
      n = 2 * static_cast<std::int64_t>(v.I(r::kMeshVertexCount)[target]);
    }
    const std::int32_t begin = v.I(begins)[s];
    for (std::int32_t k = begin; k < begin + v.I(counts)[s]; ++k) {
      const RecordBinding& b = m.record_bindings[k];
      const float c = b.constraint_weight;
      // Several record bindings may add to the same target, and their offsets accumulate. An
      // add_count of 0 means the shape rests on its base key and is skipped.
      if (b.add_count == 1) {
        const float* p = positions + v.I(record_points)[b.key_begin + b.record[0]];
        const float w = b.weight[0];
        for (std::int64_t i = 0; i < n; ++i) out[i] += p[i] * w * c;
      } else if (b.add_count == 2) {
        const float* p1 = positions + v.I(record_points)[b.key_begin + b.record[0]];
        const float* p2 = positions + v.I(record_points)[b.key_begin + b.record[1]];
        const float w1 = b.weight[0], w2 = b.weight[1];
        for (std::int64_t i = 0; i < n; ++i) out[i] += (p1[i] * w1 + p2[i] * w2) * c;
      }
    }
  }
}

float Clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }

// Carries opacity, shape and colors down the hierarchy. Parts and deformers come first, because
// meshes read their accumulated results.
void PlaceMeshes(ModelData& m) {
  const RmdView& v = m.rmd;
  const bool v4 = m.version >= 4;
  for (std::int32_t p = 0; p < v.N(r::kParts); ++p) {
    if (!m.part_enabled[p]) continue;
    const std::int32_t parent = v.I(r::kPartParent)[p];
    // An enabled part has an enabled parent, so the parent's product was refreshed earlier in this
    // loop. A part at 0.5 under a parent at 0.5 ends up at 0.25.
    m.part_acc_opacity[p] = m.part_opacity[p] * (parent >= 0 ? m.part_acc_opacity[parent] : 1.0f);
  }
  for (std::int32_t d = 0; d < v.N(r::kDeformers); ++d) {
    if (!m.deformer_enabled[d]) continue;
    // Only types 0 and 1 get here: UpdateDeformerValues disables a deformer of any other type.
    if (v.I(r::kDeformerType)[d] == 0)
      WarpHierarchyStep(m, d);
    else
      RotationHierarchyStep(m, d);
  }
  for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i) {
    if (!m.mesh_enabled[i]) continue;
    const std::int32_t part = v.I(r::kMeshParentPart)[i], deformer = v.I(r::kMeshParentDeformer)[i];
    float opacity = m.mesh_opacity[i];
    if (part >= 0) opacity *= m.part_acc_opacity[part];
    if (deformer >= 0) opacity *= m.deformer_acc_opacity[deformer];
    m.mesh_opacity[i] = opacity;
    // Without a parent deformer, the interpolated positions and colors are already final.
    if (deformer < 0) continue;
    float* points = &m.mesh_positions[i]->X;
    // Input and output are the same array, so the mesh's own positions are replaced by the
    // transformed ones.
    TransformPoints(m, deformer, points, points, v.I(r::kMeshVertexCount)[i]);
    if (v4) {
      rigVector4& mul = m.mesh_multiply[i];
      rigVector4& scr = m.mesh_screen[i];
      const rigVector4& dm = m.deformer_acc_multiply[deformer];
      const rigVector4& ds = m.deformer_acc_screen[deformer];
      mul = {Clamp01(mul.X * dm.X), Clamp01(mul.Y * dm.Y), Clamp01(mul.Z * dm.Z), 1.0f};
      // Screen blending, a + b - a * b: two values of 0.5 give 0.75. It never darkens for inputs
      // within 0 to 1.
      scr = {Clamp01(ds.X + scr.X - ds.X * scr.X), Clamp01(ds.Y + scr.Y - ds.Y * scr.Y),
             Clamp01(ds.Z + scr.Z - ds.Z * scr.Z), 1.0f};
    }
  }
}

// Pulls paired vertices of two meshes towards each other. It runs after PlaceMeshes, because the
// two meshes may hang from different deformers and their points can be compared only once those
// are applied.
void ApplyJoints(ModelData& m) {
  const RmdView& v = m.rmd;
  const float* weights = v.F(r::kJointEntryWeight);
  const auto* vertices = reinterpret_cast<const std::uint16_t*>(v.section[r::kJointEntryVertex]);
  for (std::int32_t j = 0; j < v.N(r::kJoints); ++j) {
    const float a = m.joint_intensity[j];
    rigVector2* first = m.mesh_positions[v.I(r::kJointMeshA)[j]];
    rigVector2* second = m.mesh_positions[v.I(r::kJointMeshB)[j]];
    const std::int32_t begin = v.I(r::kJointEntryBegin)[j], count = v.I(r::kJointEntryCount)[j];
    // Entries come in pairs, an even offset for the first mesh and the next one for the second.
    // The bound leaves out a last entry without a partner.
    for (std::int32_t e = begin; e + 1 < begin + count; e += 2) {
      rigVector2& pa = first[vertices[e]];
      rigVector2& pb = second[vertices[e + 1]];
      // Both old points are copied before either is written. With X at 0 and 10, weights of 0.5
      // and intensity 1, both land on 5; reading the moved first point would put the second at
      // 7.5.
      const rigVector2 va = pa, vb = pb;
      const float w1 = weights[e], w2 = weights[e + 1];
      pa = {va.X + (vb.X - va.X) * w1 * a, va.Y + (vb.Y - va.Y) * w1 * a};
      pb = {vb.X + (va.X - vb.X) * w2 * a, vb.Y + (va.Y - vb.Y) * w2 * a};
    }
  }
}

// Render orders: each group sorts its objects by draw order (stable), gives
// its art meshes consecutive numbers from its base and reserves room for
// the child group of each part it places.
void UpdateRenderOrders(ModelData& m) {
  const RmdView& v = m.rmd;
  const std::int32_t* types = v.I(r::kGroupObjectType);
  const std::int32_t* indices = v.I(r::kGroupObjectIndex);
  const std::int32_t* children = v.I(r::kGroupObjectChild);
  // A child group reads the base its parent group stored in this same loop, so a parent group must
  // come before its children.
  for (std::int32_t g = 0; g < v.N(r::kGroups); ++g) {
    const std::int32_t first = v.I(r::kGroupObjectBegin)[g], count = v.I(r::kGroupObjectCount)[g];
    const std::int32_t low = v.I(r::kGroupMin)[g], high = v.I(r::kGroupMax)[g];
    std::int32_t* draw = m.slot_draw_order + m.group_slot_begin[g];
    std::int32_t* order = m.slot_order + m.group_slot_begin[g];
    for (std::int32_t o = 0; o < count; ++o) {
      const std::int32_t index = indices[first + o];
      // A disabled object still takes part in the sort, at the low end of the group's range, so
      // numbers stay assigned to it.
      std::int32_t d = low;
      if (types[first + o] == 1) {
        if (m.part_enabled[index]) d = m.part_draw_order[index];
      } else if (m.mesh_enabled[index]) {
        d = m.mesh_draw_order[index];
      }
      if (d < low) d = low;  // a draw order outside the group's range sits at its edge
      if (d > high) d = high;
      draw[o] = d;
    }
    // Insertion sort by (draw order, place in the group), starting from the
    // last order: little moves from one frame to the next.
    for (std::int32_t i = 1; i < count; ++i) {
      const std::int32_t o = order[i];
      std::int32_t k = i;
      // Ties are settled by place in the group, so the result does not depend on the order the
      // sort starts from. The order array must already hold each place exactly once.
      while (k > 0 && (draw[order[k - 1]] > draw[o] || (draw[order[k - 1]] == draw[o] && order[k - 1] > o))) {
        order[k] = order[k - 1];
        --k;
      }
      order[k] = o;
    }
    std::int32_t counter = g == 0 ? 0 : m.group_base[g];
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t o = first + order[i];
      if (types[o] == 0) {
        m.mesh_render_order[indices[o]] = counter++;
      } else if (children[o] >= 0) {
        // With a mesh, a part whose child group holds 3, and another mesh, the first mesh gets 0,
        // the child group starts at 1 and the last mesh gets 4. A part without a child group uses
        // no number.
        m.group_base[children[o]] = counter;
        counter += v.I(r::kGroupHeld)[children[o]];
      }
    }
  }
}

bool SameColor(const rigVector4& a, const rigVector4& b) {
  return a.X == b.X && a.Y == b.Y && a.Z == b.Z && a.W == b.W;
}

void UpdateDynamicFlags(ModelData& m, bool forced) {
  const RmdView& v = m.rmd;
  for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i) {
    const bool visible = m.mesh_enabled[i] && m.mesh_opacity[i] != 0.0f;
    std::uint8_t& flags = m.mesh_flags[i];
    if (forced) {
      // 126 is all six change bits without rigIsVisible, and 127 adds it. A forced update thus
      // reports everything as changed.
      flags = visible ? 127 : 126;
    } else if (!m.reset_requested) {
      // No reset was asked for since the last comparison, so the change bits already raised stay
      // up for the reader and only visibility is refreshed.
      flags = static_cast<std::uint8_t>((flags & ~rigIsVisible) | (visible ? rigIsVisible : 0));
    } else {
      std::uint8_t f = visible ? rigIsVisible : 0;
      // flags still holds the visibility from before this update, so it must be compared before
      // the new value is stored.
      if (visible != ((flags & rigIsVisible) != 0)) f |= rigVisibilityDidChange;
      if (m.mesh_opacity[i] != m.snap_opacity[i]) f |= rigOpacityDidChange;
      if (m.mesh_draw_order[i] != m.snap_draw_order[i]) f |= rigDrawOrderDidChange;
      if (m.mesh_render_order[i] != m.snap_render_order[i]) f |= rigRenderOrderDidChange;
      // Positions are not compared: an enabled mesh is reported as moved, even if its points came
      // out the same.
      if (m.mesh_enabled[i]) f |= rigVertexPositionsDidChange;
      if (m.version >= 4 &&
          (!SameColor(m.mesh_multiply[i], m.snap_multiply[i]) || !SameColor(m.mesh_screen[i], m.snap_screen[i])))
        f |= rigBlendColorDidChange;
      flags = f;
    }
  }
  // The request is used up here. Until the next one, updates take no snapshots and leave the
  // change bits as they are.
  m.reset_requested = 0;
}

}  // namespace detail_model_update

// Runs one full update. The order of the steps matters: changes flow from parameters to bindings
// to sets, sets feed the interpolated values, and only then are shapes, deformers and joints
// applied on top.
void UpdateModel(ModelData& m) {
  namespace u = detail_model_update;
  namespace r = rig2d::rmd3;
  const RmdView& v = m.rmd;
  const bool forced = m.forced != 0;
  const bool v4 = m.version >= 4;
  // The snapshots must be taken before any step below overwrites the values, since
  // UpdateDynamicFlags compares the new results with them.
  if (m.reset_requested) {
    for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i) {
      m.snap_render_order[i] = m.mesh_render_order[i];
      m.snap_draw_order[i] = m.mesh_draw_order[i];
      m.snap_opacity[i] = m.mesh_opacity[i];
      if (v4) {
        m.snap_multiply[i] = m.mesh_multiply[i];
        m.snap_screen[i] = m.mesh_screen[i];
      }
    }
  }
  u::UpdateParameters(m);
  u::UpdateBindings(m, forced);
  u::UpdateSets(m, forced);
  if (v4) u::UpdateRecordBindings(m, forced);
  u::UpdateParts(m);
  u::UpdateDeformerValues(m);
  u::UpdateMeshValues(m);
  if (v4) {
    u::ApplyBlendShapes(m, r::kWarpBlends, r::kWarpBlendTarget, r::kWarpBlendBegin, r::kWarpBlendCount,
                        r::kWarpKeyPositionBegin, true);
    u::ApplyBlendShapes(m, r::kMeshBlends, r::kMeshBlendTarget, r::kMeshBlendBegin, r::kMeshBlendCount,
                        r::kMeshKeyPositionBegin, false);
  }
  u::PlaceMeshes(m);
  u::ApplyJoints(m);
  // The flip comes after deformers and joints, which work in the model's own Y direction. It acts
  // in place on enabled meshes only, whose points were rebuilt in this update, so they are not
  // flipped twice.
  if (!m.y_reversed) {
    for (std::int32_t i = 0; i < v.N(r::kMeshes); ++i) {
      if (!m.mesh_enabled[i]) continue;
      rigVector2* p = m.mesh_positions[i];
      for (std::int32_t k = 0; k < v.I(r::kMeshVertexCount)[i]; ++k) p[k].Y = -p[k].Y;
    }
  }
  u::UpdateRenderOrders(m);
  u::UpdateDynamicFlags(m, forced);
  // Cleared last, after the flags were written; later updates then work from changes alone.
  m.forced = 0;
}

}  // namespace rig2d::core
