// The physics document reader, the strand simulation and the interpolated
// parameter outputs.
#include "rig2d/framework/rig_physics.h"

#include <cmath>
#include <cstring>

#include "rig2d/framework/rig_json_readers.h"

namespace rig2d {

namespace detail_rig_physics {
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kAirResistance = 5.0f;
// Weights are percentages: dividing by this turns 50 into 0.5.
constexpr float kMaximumWeight = 100.0f;
constexpr float kMovementThreshold = 0.001f;
// In seconds. Past this Evaluate drops the whole backlog instead of simulating it.
constexpr float kMaximumRemainingTime = 5.0f;
// Bounds the work of a single Evaluate call, however small the step is.
constexpr int kMaximumSteps = 5000;

// Maps the value piecewise around the middle of its range, not around the parameter's default, and
// adds the result to the target so that several inputs sum up. Value 15 in [-30, 30] with a
// normalized range of [-10, 10] and default 0 gives 10 / 30 * 15 = 5. Without reflect the
// contribution is negated, so weight 0.5 adds -2.5.
void NormalizeInput(float* target, float value, float minimum, float maximum, const RigPhysicsNormalization& n,
                    bool reflect, float weight) {
  const float hi = maximum > minimum ? maximum : minimum;
  const float lo = maximum > minimum ? minimum : maximum;
  if (value > hi) value = hi;
  if (value < lo) value = lo;
  const float middle = lo + std::fabs(hi - lo) * 0.5f;
  const float nlo = n.Minimum < n.Maximum ? n.Minimum : n.Maximum;
  const float nhi = n.Minimum < n.Maximum ? n.Maximum : n.Minimum;
  const float nmid = n.Default;
  const float d = value - middle;
  float result;
  if (d > 0.0f) {
    const float range = hi - middle;
    result = range == 0.0f ? 0.0f : (nhi - nmid) / range * d + nmid;
  } else if (d < 0.0f) {
    const float range = lo - middle;
    result = range == 0.0f ? 0.0f : (nlo - nmid) / range * d + nmid;
  } else {
    // Also the result for a parameter whose minimum equals its maximum, since clamping puts the
    // value on the middle.
    result = nmid;
  }
  *target += reflect ? result * weight : -result * weight;
}

// The three input functions share one signature so that an input can store the one it needs as a
// pointer; each ignores the target it does not write.
void InputX(RigPhysicsVector2* t, float*, float v, float lo, float hi, const RigPhysicsSubRig& s, bool reflect,
            float w) {
  NormalizeInput(&t->X, v, lo, hi, s.NormalizationPosition, reflect, w);
}
void InputY(RigPhysicsVector2* t, float*, float v, float lo, float hi, const RigPhysicsSubRig& s, bool reflect,
            float w) {
  NormalizeInput(&t->Y, v, lo, hi, s.NormalizationPosition, reflect, w);
}
void InputAngle(RigPhysicsVector2*, float* angle, float v, float lo, float hi, const RigPhysicsSubRig& s,
                bool reflect, float w) {
  NormalizeInput(angle, v, lo, hi, s.NormalizationAngle, reflect, w);
}

// Rotates by `radians`; y is computed from the already rotated x.
RigPhysicsVector2 Rotate(RigPhysicsVector2 v, float radians) {
  const float x = std::cos(radians) * v.X - std::sin(radians) * v.Y;
  const float y = std::sin(radians) * x + std::cos(radians) * v.Y;
  return {x, y};
}

// Here t is the segment from particle k - 1 to k, so k must be at least 1. An angle is measured
// against the segment before it, or against reversed gravity for the first one: with gravity (0,
// -1) the parent is (0, 1), and a segment (0, 5) gives 0.
float OutputValue(const RigPhysicsOutput& o, RigPhysicsVector2 t, const RigPhysicsParticle* particles, int k,
                  RigPhysicsVector2 gravity) {
  float value = 0.0f;
  switch (o.Type) {
    case RigPhysicsSource_X: value = t.X; break;
    case RigPhysicsSource_Y: value = t.Y; break;
    case RigPhysicsSource_Angle: {
      const RigPhysicsVector2 parent =
          k >= 2 ? particles[k - 1].Position - particles[k - 2].Position : gravity * -1.0f;
      value = DirectionToRadians(parent, t);
      break;
    }
    default: break;
  }
  return o.Reflect ? -value : value;
}

float OutputScale(const RigPhysicsOutput& o) {
  switch (o.Type) {
    case RigPhysicsSource_X: return o.TranslationScale.X;
    case RigPhysicsSource_Y: return o.TranslationScale.Y;
    default: return o.AngleScale;
  }
}

// Clamps into [minimum, maximum], keeping the extremes seen.
float ClampOutput(RigPhysicsOutput& o, float scaled, float minimum, float maximum) {
  // With a maximum of 30, a value of 35 returns 30 and 35 is kept if it exceeds the largest seen
  // so far.
  if (scaled < minimum) {
    if (scaled < o.ValueBelowMinimum) o.ValueBelowMinimum = scaled;
    return minimum;
  }
  if (scaled > maximum) {
    if (scaled > o.ValueExceededMaximum) o.ValueExceededMaximum = scaled;
    return maximum;
  }
  return scaled;
}

// Moves one strand by one step, from root to tip, because each particle hangs from the new
// position of the one before it. The count must be at least 1, as the root is written
// unconditionally.
void StepStrand(RigPhysicsParticle* strand, int count, RigPhysicsVector2 translation, float angle,
                RigPhysicsVector2 wind, float threshold, float step) {
  strand[0].Position = translation;
  // Angle 0 gives (0, 1), the direction in which InitializeParticles lays out the strand.
  const RigPhysicsVector2 gravity = RadiansToDirection(DegreesToRadians(angle)).Normalized();
  for (int i = 1; i < count; ++i) {
    RigPhysicsParticle& p = strand[i];
    const RigPhysicsParticle& prev = strand[i - 1];
    p.Force = gravity * p.Acceleration + wind;
    // Saved before the move, because the new velocity is the difference between the two positions.
    p.LastPosition = p.Position;
    // Scaled to a 30 Hz reference: a step of 1/30 leaves the particle's delay as it is, and 1/60
    // halves it.
    const float delay = p.Delay * step * 30.0f;
    RigPhysicsVector2 direction = p.Position - prev.Position;
    // Passes on a fifth of the turn in gravity since the last step, so a turn of 10 degrees asks
    // for 2 and the strand lags behind.
    direction = Rotate(direction, DirectionToRadians(p.LastGravity, gravity) / kAirResistance);
    p.Position = prev.Position + direction;
    p.Position = p.Position + p.Velocity * delay + p.Force * delay * delay;
    // Velocity and force may have stretched the segment, so it is pulled back to its fixed length.
    // If the two particles coincide, Normalized returns zero and the particle lands on its
    // predecessor.
    p.Position = prev.Position + (p.Position - prev.Position).Normalized() * p.Radius;
    // Tests the absolute x, not the offset from the predecessor, and so stops tiny sideways drift
    // around zero.
    if (std::fabs(p.Position.X) < threshold) p.Position.X = 0.0f;
    // A zero delay would divide by zero; the old velocity is kept instead.
    if (delay != 0.0f) p.Velocity = (p.Position - p.LastPosition) / delay * p.Mobility;
    p.Force = {0.0f, 0.0f};
    p.LastGravity = gravity;
  }
}

// Limits a declared count by the document's size so that a huge number cannot force a huge
// allocation. For 800 bytes the bound is 101: 20 stays 20, a million becomes 101, and a negative
// count becomes 0.
int Reserve(int declared, std::size_t size) {
  const long long bound = static_cast<long long>(size / 8) + 1;
  if (declared < 0) return 0;
  return static_cast<int>(declared < bound ? declared : bound);
}
}  // namespace detail_rig_physics

float RigPhysicsVector2::GetLength() const { return std::pow(X * X + Y * Y, 0.5f); }

RigPhysicsVector2 RigPhysicsVector2::Normalized() const {
  const float length = GetLength();
  // A zero vector has no direction and would divide by zero.
  if (length == 0.0f) return {0.0f, 0.0f};
  return {X / length, Y / length};
}

float DegreesToRadians(float degrees) { return degrees / 180.0f * detail_rig_physics::kPi; }
// Sine comes first, so 0 points along y and a growing angle turns towards x. This is the opposite
// sense to atan2: from the direction of 0 to that of pi/2, DirectionToRadians returns -pi/2.
RigPhysicsVector2 RadiansToDirection(float radians) { return {std::sin(radians), std::cos(radians)}; }

// Signed turn between two directions, kept within half a turn. Angles of 3 and -3 differ by -6,
// which wraps to about 0.28, the short way round.
float DirectionToRadians(RigPhysicsVector2 from, RigPhysicsVector2 to) {
  using namespace detail_rig_physics;
  float r = std::atan2(to.Y, to.X) - std::atan2(from.Y, from.X);
  // Both atan2 lie in [-pi, pi], so one turn at most brings r back.
  while (r < -kPi) r += kTwoPi;
  while (r > kPi) r -= kTwoPi;
  return r;
}

// Returns null when the buffer yields no document; otherwise the caller owns the result.
RigPhysics* RigPhysics::Create(const std::uint8_t* buffer, std::size_t size) {
  RigPhysics* physics = RigNew<RigPhysics>();
  if (!physics->ReadPhysicsDocument(buffer, size)) {
    RigDelete(physics);
    return nullptr;
  }
  physics->rig_->Gravity.Y = 0.0f;
  return physics;
}

RigPhysics::~RigPhysics() { RigDelete(rig_); }

bool RigPhysics::ReadPhysicsDocument(const std::uint8_t* buffer, std::size_t size) {
  using namespace detail_rig_physics;
  // Allocated before the document is checked, so a failed read leaves it for the destructor to
  // free.
  rig_ = RigNew<RigPhysicsRig>();
  RigPhysicsJson json(buffer, size);
  valid_ = json.HasDocument();
  if (!valid_) return false;
  RigPhysicsRig& r = *rig_;
  const rigVector2 gravity = json.GetGravity(), wind = json.GetWind();
  r.Gravity = {gravity.X, gravity.Y};
  r.Wind = {wind.X, wind.Y};
  r.Fps = json.GetFps();
  // The lists follow the document's data; its totals only reserve room.
  r.SubRigCount = json.GetSettingEntryCount();
  r.Settings.PrepareCapacity(r.SubRigCount);
  r.Inputs.PrepareCapacity(Reserve(json.GetTotalInputCount(), size));
  r.Outputs.PrepareCapacity(Reserve(json.GetTotalOutputCount(), size));
  r.Particles.PrepareCapacity(Reserve(json.GetVertexCount(), size));

  for (int i = 0; i < r.SubRigCount; ++i) {
    RigPhysicsSubRig s;
    s.NormalizationPosition = {json.GetNormalizationPositionMinimumValue(i),
                               json.GetNormalizationPositionMaximumValue(i),
                               json.GetNormalizationPositionDefaultValue(i)};
    s.NormalizationAngle = {json.GetNormalizationAngleMinimumValue(i), json.GetNormalizationAngleMaximumValue(i),
                            json.GetNormalizationAngleDefaultValue(i)};
    s.InputCount = json.GetInputCount(i);
    // The size before appending is where this sub-rig's slice starts: if the first one has 3
    // inputs, the second starts at 3. Outputs and particles follow the same scheme, so one
    // sub-rig's items must be added without others in between.
    s.BaseInputIndex = r.Inputs.GetSize();
    for (int j = 0; j < s.InputCount; ++j) {
      RigPhysicsInput in;
      in.Weight = json.GetInputWeight(i, j);
      in.Reflect = json.GetInputReflect(i, j) ? 1 : 0;
      const char* type = json.GetInputType(i, j);
      // A type that matches none of the three sets no function here, and Evaluate skips an input
      // whose function is null.
      if (std::strcmp(type, "X") == 0) {
        in.Type = RigPhysicsSource_X;
        in.GetNormalizedParameterValue = &InputX;
      } else if (std::strcmp(type, "Y") == 0) {
        in.Type = RigPhysicsSource_Y;
        in.GetNormalizedParameterValue = &InputY;
      } else if (std::strcmp(type, "Angle") == 0) {
        in.Type = RigPhysicsSource_Angle;
        in.GetNormalizedParameterValue = &InputAngle;
      }
      in.SourceId = json.GetInputSourceId(i, j);
      r.Inputs.PushBack(in);
    }
    s.OutputCount = json.GetOutputCount(i);
    s.BaseOutputIndex = r.Outputs.GetSize();
    // One row per sub-rig and one value per output, so both caches are indexed as [s][o] alongside
    // the settings.
    rigVector<float> zeros;
    zeros.Resize(s.OutputCount, 0.0f);
    current_outputs_.PushBack(zeros);
    previous_outputs_.PushBack(zeros);
    for (int j = 0; j < s.OutputCount; ++j) {
      RigPhysicsOutput out;
      out.VertexIndex = json.GetOutputVertexIndex(i, j);
      out.AngleScale = json.GetOutputScale(i, j);
      out.Weight = json.GetOutputWeight(i, j);
      out.DestinationId = json.GetOutputDestinationId(i, j);
      const char* type = json.GetOutputType(i, j);
      if (std::strcmp(type, "X") == 0) out.Type = RigPhysicsSource_X;
      if (std::strcmp(type, "Y") == 0) out.Type = RigPhysicsSource_Y;
      if (std::strcmp(type, "Angle") == 0) out.Type = RigPhysicsSource_Angle;
      out.Reflect = json.GetOutputReflect(i, j);
      r.Outputs.PushBack(out);
    }
    s.ParticleCount = json.GetParticleCount(i);
    s.BaseParticleIndex = r.Particles.GetSize();
    for (int j = 0; j < s.ParticleCount; ++j) {
      RigPhysicsParticle p;
      p.Mobility = json.GetParticleMobility(i, j);
      p.Delay = json.GetParticleDelay(i, j);
      p.Acceleration = json.GetParticleAcceleration(i, j);
      p.Radius = json.GetParticleRadius(i, j);
      const rigVector2 position = json.GetParticlePosition(i, j);
      p.Position = {position.X, position.Y};
      r.Particles.PushBack(p);
    }
    r.Settings.PushBack(s);
  }
  // Runs once the particle list is complete, because it takes pointers into storage that appending
  // could move.
  InitializeParticles();
  return true;
}

// Puts each strand at rest, hanging straight along y: radii of 10 and 5 after the root give y
// positions 0, 10 and 15. This replaces the positions read from the document for all but the root.
void RigPhysics::InitializeParticles() {
  for (const RigPhysicsSubRig& s : rig_->Settings) {
    if (s.ParticleCount <= 0) continue;
    RigPhysicsParticle* strand = rig_->Particles.GetPtr() + s.BaseParticleIndex;
    // The root's Position is not set here, since StepStrand writes it before reading it.
    strand[0].InitialPosition = {0.0f, 0.0f};
    strand[0].LastPosition = strand[0].InitialPosition;
    strand[0].LastGravity = {0.0f, 1.0f};
    strand[0].Velocity = strand[0].Force = {0.0f, 0.0f};
    for (int i = 1; i < s.ParticleCount; ++i) {
      RigPhysicsParticle& p = strand[i];
      p.InitialPosition = strand[i - 1].InitialPosition + RigPhysicsVector2{0.0f, p.Radius};
      p.Position = p.LastPosition = p.InitialPosition;
      // Matches gravity at angle 0, so a first step without an angle input adds no rotation.
      p.LastGravity = {0.0f, 1.0f};
      p.Velocity = p.Force = {0.0f, 0.0f};
    }
  }
}

// Simulates in fixed steps and carries the remainder over to the next call. With a step of 0.01, a
// dt of 0.025 runs two steps and leaves 0.005, and Interpolate then blends halfway between the
// last two results.
void RigPhysics::Evaluate(RigModel* model, float dt) {
  using namespace detail_rig_physics;
  last_step_count_ = 0;
  // Written as a negation so that NaN is turned away along with zero and negative times.
  if (!(dt > 0.0f)) return;
  remaining_time_ += dt;
  // After a long stall no step runs in this call, and Interpolate gets a factor of 0 and so shows
  // the previous outputs.
  if (remaining_time_ > kMaximumRemainingTime) remaining_time_ = 0.0f;

  rigModel* core = model->GetModel();
  const int parameter_count = rigGetParameterCount(core);
  float* values = rigGetParameterValues(core);
  const float* maximums = rigGetParameterMaximumValues(core);
  const float* minimums = rigGetParameterMinimumValues(core);
  if (parameter_caches_.GetSize() < parameter_count) parameter_caches_.Resize(parameter_count, 0.0f);
  if (parameter_input_caches_.GetSize() < parameter_count) {
    parameter_input_caches_.Resize(parameter_count, 0.0f);
    // Seeded with the model's current values; otherwise the first steps would blend up from 0.
    for (int j = 0; j < parameter_count; ++j) parameter_input_caches_[j] = values[j];
  }
  const float fps = rig_->Fps > kMaximumFps ? kMaximumFps : rig_->Fps;
  // A rate of zero or less falls back to the frame time, which also keeps the divisions by step
  // valid.
  const float step = fps > 0.0f ? 1.0f / fps : dt;

  const auto core_index = [parameter_count](int index) { return index >= 0 && index < parameter_count; };
  while (remaining_time_ >= step && last_step_count_ < kMaximumSteps) {
    ++last_step_count_;
    // Must come before the step overwrites the current outputs, as Interpolate needs the last two
    // results.
    for (int s = 0; s < current_outputs_.GetSize(); ++s)
      for (int o = 0; o < current_outputs_[s].GetSize(); ++o) previous_outputs_[s][o] = current_outputs_[s][o];
    // Spreads the change in input evenly over the waiting time. With 0.04 left and a step of 0.01
    // the weights are 1/4, 1/3, 1/2 and 1, so an input going from 0 to 8 passes through 2, 4, 6
    // and 8.
    const float w = step / remaining_time_;
    for (int j = 0; j < parameter_count; ++j) {
      parameter_caches_[j] = parameter_input_caches_[j] * (1.0f - w) + values[j] * w;
      // Copied before any output is written to parameter_caches_. Later sub-rigs in this step
      // therefore see earlier outputs, but the next step starts from the plain inputs.
      parameter_input_caches_[j] = parameter_caches_[j];
    }
    for (int s = 0; s < rig_->Settings.GetSize(); ++s) {
      const RigPhysicsSubRig& setting = rig_->Settings[s];
      RigPhysicsVector2 translation;
      float angle = 0.0f;
      for (int i = 0; i < setting.InputCount; ++i) {
        RigPhysicsInput& in = rig_->Inputs[setting.BaseInputIndex + i];
        // Looked up once and then kept, so the object stays bound to the parameter order of the
        // first model it is used with.
        if (in.SourceParameterIndex == -1) in.SourceParameterIndex = model->GetParameterIndex(in.SourceId);
        if (!core_index(in.SourceParameterIndex) || !in.GetNormalizedParameterValue) continue;
        const int k = in.SourceParameterIndex;
        in.GetNormalizedParameterValue(&translation, &angle, parameter_caches_[k], minimums[k], maximums[k], setting,
                                       in.Reflect != 0, in.Weight / kMaximumWeight);
      }
      // Done after the input loop because it needs the summed angle.
      translation = Rotate(translation, DegreesToRadians(-angle));
      RigPhysicsParticle* strand = rig_->Particles.GetPtr() + setting.BaseParticleIndex;
      // StepStrand writes the root, so an empty strand must not reach it.
      if (setting.ParticleCount > 0)
        StepStrand(strand, setting.ParticleCount, translation, angle, wind_,
                   kMovementThreshold * setting.NormalizationPosition.Maximum, step);
      for (int o = 0; o < setting.OutputCount; ++o) {
        RigPhysicsOutput& out = rig_->Outputs[setting.BaseOutputIndex + o];
        if (out.DestinationParameterIndex == -1)
          out.DestinationParameterIndex = model->GetParameterIndex(out.DestinationId);
        // An output reads the segment that ends at this particle, so vertex 0, which has none, is
        // skipped.
        const int k = out.VertexIndex;
        if (out.Type < 0 || k < 1 || k >= setting.ParticleCount || !core_index(out.DestinationParameterIndex))
          continue;
        const RigPhysicsVector2 t = strand[k].Position - strand[k - 1].Position;
        const float value = OutputValue(out, t, strand, k, gravity_);
        // Stored before scaling and clamping, because Interpolate blends the raw values and
        // applies both itself.
        current_outputs_[s][o] = value;
        const int d = out.DestinationParameterIndex;
        const float scaled = ClampOutput(out, value * OutputScale(out), minimums[d], maximums[d]);
        const float weight = out.Weight / kMaximumWeight;
        // Goes to the cache, not to the model, so the order of the sub-rigs decides which of them
        // see this result.
        parameter_caches_[d] = weight >= 1.0f ? scaled : parameter_caches_[d] * (1.0f - weight) + scaled * weight;
      }
    }
    remaining_time_ -= step;
  }
  Interpolate(model, remaining_time_ / step);
}

// Writes the outputs to the model, a fraction of a step behind the simulation so that motion stays
// smooth when frames and steps do not line up. With a factor of 0.4, a previous 10 and a current
// 20 give 14.
void RigPhysics::Interpolate(RigModel* model, float a) {
  using namespace detail_rig_physics;
  rigModel* core = model->GetModel();
  const int parameter_count = rigGetParameterCount(core);
  float* values = rigGetParameterValues(core);
  const float* maximums = rigGetParameterMaximumValues(core);
  const float* minimums = rigGetParameterMinimumValues(core);
  for (int s = 0; s < rig_->Settings.GetSize(); ++s) {
    const RigPhysicsSubRig& setting = rig_->Settings[s];
    for (int o = 0; o < setting.OutputCount; ++o) {
      RigPhysicsOutput& out = rig_->Outputs[setting.BaseOutputIndex + o];
      const int d = out.DestinationParameterIndex;
      // An index still at -1 has not been resolved by a step in Evaluate, so there is nothing to
      // write to.
      if (out.Type < 0 || d < 0 || d >= parameter_count) continue;
      const float value = previous_outputs_[s][o] * (1.0f - a) + current_outputs_[s][o] * a;
      const float scaled = ClampOutput(out, value * OutputScale(out), minimums[d], maximums[d]);
      const float weight = out.Weight / kMaximumWeight;
      // Below full weight the result mixes with what the model holds now: weight 25, a held value
      // of 0 and a result of 8 give 2.
      values[d] = weight >= 1.0f ? scaled : values[d] * (1.0f - weight) + scaled * weight;
    }
  }
}

}  // namespace rig2d
