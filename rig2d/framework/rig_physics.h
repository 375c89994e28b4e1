/*
 * Holds the data and the stepper for strand physics. A RigPhysicsRig keeps the inputs, outputs and
 * particles of all strands in flat arrays, and each RigPhysicsSubRig picks out its own run of them
 * by a base index and a count. RigPhysics is made from a document by Create, then Evaluate is
 * called with a model and the elapsed seconds. Between calls it keeps the leftover time and two
 * tables of output values, the current and the previous, for blending.
 */
#pragma once
// Strands of particles that swing hair and clothes: inputs read model
// parameters, the strands step at the document's rate under gravity, wind,
// delay and inertia, and outputs write parameters back, interpolated
// between the last two steps.
#include <cstddef>
#include <cstdint>

#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_model.h"

namespace rig2d {

// A plain value type: the operators return new vectors and leave their operands alone. operator/
// divides directly, so s must not be zero where a finite result is needed.
struct RigPhysicsVector2 {
  float X = 0.0f, Y = 0.0f;
  RigPhysicsVector2 operator+(RigPhysicsVector2 o) const { return {X + o.X, Y + o.Y}; }
  RigPhysicsVector2 operator-(RigPhysicsVector2 o) const { return {X - o.X, Y - o.Y}; }
  RigPhysicsVector2 operator*(float s) const { return {X * s, Y * s}; }
  RigPhysicsVector2 operator/(float s) const { return {X / s, Y / s}; }
  float GetLength() const;
  // A zero vector stays zero.
  RigPhysicsVector2 Normalized() const;
};

float DegreesToRadians(float degrees);
RigPhysicsVector2 RadiansToDirection(float radians);
float DirectionToRadians(RigPhysicsVector2 from, RigPhysicsVector2 to);

// The Type fields of inputs and outputs are plain integers rather than this enum, which leaves
// room for -1, a value outside 0 to 2.
enum RigPhysicsSource : std::int32_t { RigPhysicsSource_X = 0, RigPhysicsSource_Y = 1, RigPhysicsSource_Angle = 2 };

struct RigPhysicsNormalization {
  float Minimum = 0.0f, Maximum = 0.0f, Default = 0.0f;
};

struct RigPhysicsParticle {
  RigPhysicsVector2 InitialPosition;
  float Mobility = 0.0f, Delay = 0.0f, Acceleration = 0.0f, Radius = 0.0f;
  RigPhysicsVector2 Position, LastPosition, LastGravity, Force, Velocity;
};

// Each base index and count pair describes one contiguous run: with BaseParticleIndex 3 and
// ParticleCount 4, the strand's particles are Particles[3] to Particles[6].
struct RigPhysicsSubRig {
  std::int32_t InputCount = 0, OutputCount = 0, ParticleCount = 0;
  std::int32_t BaseInputIndex = 0, BaseOutputIndex = 0, BaseParticleIndex = 0;
  RigPhysicsNormalization NormalizationPosition, NormalizationAngle;
};

using RigPhysicsNormalizeInput = void (*)(RigPhysicsVector2* translation, float* angle, float value, float minimum,
                                          float maximum, const RigPhysicsSubRig& setting, bool reflect,
                                          float weight);

struct RigPhysicsInput {
  RigIdHandle SourceId = nullptr;
  std::int32_t SourceTargetType = 0;
  // Starts at -1, which is not a valid index, so it can be told apart from parameter 0.
  std::int32_t SourceParameterIndex = -1;
  float Weight = 0.0f;
  std::int16_t Type = -1;
  std::int16_t Reflect = 0;
  // Check this for null before calling through it.
  RigPhysicsNormalizeInput GetNormalizedParameterValue = nullptr;  // none for an unknown type
};

struct RigPhysicsOutput {
  RigIdHandle DestinationId = nullptr;
  std::int32_t DestinationTargetType = 0;
  std::int32_t DestinationParameterIndex = -1;
  std::int32_t VertexIndex = 0;
  RigPhysicsVector2 TranslationScale;
  float AngleScale = 0.0f;
  float Weight = 0.0f;
  std::int32_t Type = -1;  // -1: unknown, skipped
  bool Reflect = false;
  float ValueBelowMinimum = 0.0f;
  float ValueExceededMaximum = 0.0f;
};

struct RigPhysicsRig {
  std::int32_t SubRigCount = 0;
  rigVector<RigPhysicsSubRig> Settings;
  rigVector<RigPhysicsInput> Inputs;
  rigVector<RigPhysicsOutput> Outputs;
  rigVector<RigPhysicsParticle> Particles;
  RigPhysicsVector2 Gravity, Wind;
  float Fps = 0.0f;
};

// Copying is deleted because the object holds its rig through a raw pointer, and two copies would
// point at the same rig.
class RigPhysics {
 public:
  // An "Fps" above this counts as this.
  static constexpr float kMaximumFps = 1000.0f;

  // None when the document does not parse.
  static RigPhysics* Create(const std::uint8_t* buffer, std::size_t size);
  static void Delete(RigPhysics* physics) { RigDelete(physics); }

  RigPhysics() = default;
  RigPhysics(const RigPhysics&) = delete;
  RigPhysics& operator=(const RigPhysics&) = delete;
  virtual ~RigPhysics();

  void Evaluate(RigModel* model, float delta_seconds);

  // Null as long as no rig has been set.
  const RigPhysicsRig* GetRig() const { return rig_; }
  // Changes only this object's gravity; the Gravity and Wind stored in the rig are separate
  // fields.
  void SetGravity(RigPhysicsVector2 gravity) { gravity_ = gravity; }
  void SetWind(RigPhysicsVector2 wind) { wind_ = wind; }
  float GetRemainingTime() const { return remaining_time_; }
  // Steps run by the last Evaluate.
  int GetLastStepCount() const { return last_step_count_; }
  // Indexes both tables directly, so setting and output must be in range. The output index counts
  // within its setting, not across the whole rig.
  float GetCurrentOutput(int setting, int output) const { return current_outputs_[setting][output]; }

 private:
  bool ReadPhysicsDocument(const std::uint8_t* buffer, std::size_t size);
  void InitializeParticles();
  void Interpolate(RigModel* model, float weight);

  RigPhysicsRig* rig_ = nullptr;
  // Unit length along negative Y until SetGravity replaces it.
  RigPhysicsVector2 gravity_{0.0f, -1.0f};
  RigPhysicsVector2 wind_{0.0f, 0.0f};
  rigVector<rigVector<float>> current_outputs_;
  rigVector<rigVector<float>> previous_outputs_;
  float remaining_time_ = 0.0f;
  rigVector<float> parameter_caches_;
  rigVector<float> parameter_input_caches_;
  bool valid_ = false;
  int last_step_count_ = 0;
};

}  // namespace rig2d
