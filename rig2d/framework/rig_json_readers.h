#pragma once
// Typed readers of the motion, physics and user-data documents. Each parses
// its bytes once and answers one getter per value by a fixed chain of
// look-ups from the root. Missing keys and wrong kinds give the getter's
// default (0, false); a document that does not parse is logged and every
// getter answers as for a missing key (0, false, a null id, "").
#include <cstdint>

#include "rig2d/core/rig_core.h"
#include "rig2d/framework/rig_json.h"

namespace rig2d {

// Owner of one parsed document.
class RigJsonHolder {
 public:
  RigJsonHolder() = default;
  RigJsonHolder(const RigJsonHolder&) = delete;
  RigJsonHolder& operator=(const RigJsonHolder&) = delete;
  virtual ~RigJsonHolder();
  bool HasDocument() const { return json_ != nullptr; }

 protected:
  // Logs "[RIG][E][RigJsonHolder] Invalid Json document.\n" when the bytes
  // do not parse.
  bool ParseDocument(const std::uint8_t* buffer, std::size_t size);
  // The root, or the shared null value without a document.
  Utils::Value& Root() const;
  Utils::RigJson* json_ = nullptr;
};

class RigPhysicsJson : public RigJsonHolder {
 public:
  RigPhysicsJson(const std::uint8_t* buffer, std::size_t size) { ParseDocument(buffer, size); }

  rigVector2 GetGravity() const;
  rigVector2 GetWind() const;
  float GetFps() const;
  int GetSettingCount() const;
  // Entries the "PhysicsSettings" list actually holds.
  int GetSettingEntryCount() const;
  int GetTotalInputCount() const;
  int GetTotalOutputCount() const;
  int GetVertexCount() const;
  float GetNormalizationPositionMinimumValue(int setting) const;
  float GetNormalizationPositionMaximumValue(int setting) const;
  float GetNormalizationPositionDefaultValue(int setting) const;
  float GetNormalizationAngleMinimumValue(int setting) const;
  float GetNormalizationAngleMaximumValue(int setting) const;
  float GetNormalizationAngleDefaultValue(int setting) const;
  int GetInputCount(int setting) const;
  float GetInputWeight(int setting, int input) const;
  bool GetInputReflect(int setting, int input) const;
  const char* GetInputType(int setting, int input) const;
  RigIdHandle GetInputSourceId(int setting, int input) const;
  int GetOutputCount(int setting) const;
  int GetOutputVertexIndex(int setting, int output) const;
  float GetOutputScale(int setting, int output) const;
  float GetOutputWeight(int setting, int output) const;
  bool GetOutputReflect(int setting, int output) const;
  const char* GetOutputType(int setting, int output) const;
  RigIdHandle GetOutputDestinationId(int setting, int output) const;
  int GetParticleCount(int setting) const;
  float GetParticleMobility(int setting, int vertex) const;
  float GetParticleDelay(int setting, int vertex) const;
  float GetParticleAcceleration(int setting, int vertex) const;
  float GetParticleRadius(int setting, int vertex) const;
  rigVector2 GetParticlePosition(int setting, int vertex) const;

 private:
  Utils::Value& Setting(int setting) const;
  Utils::Value& Normalization(int setting, const char* kind) const;
};

class RigMotionJson : public RigJsonHolder {
 public:
  RigMotionJson(const std::uint8_t* buffer, std::size_t size) { ParseDocument(buffer, size); }

  float GetMotionDuration() const;
  bool IsMotionLoop() const;
  // Flag type 0 is "AreBeziersRestricted"; any other is false.
  bool GetEvaluationOptionFlag(int flag_type) const;
  int GetMotionCurveCount() const;
  // Entries the "Curves" and "UserData" lists actually hold.
  int GetMotionCurveEntryCount() const;
  int GetEventEntryCount() const;
  float GetMotionFps() const;
  int GetMotionTotalSegmentCount() const;
  int GetMotionTotalPointCount() const;
  bool IsExistMotionFadeInTime() const;
  float GetMotionFadeInTime() const;
  bool IsExistMotionFadeOutTime() const;
  float GetMotionFadeOutTime() const;
  const char* GetMotionCurveTarget(int curve) const;
  RigIdHandle GetMotionCurveId(int curve) const;
  bool IsExistMotionCurveFadeInTime(int curve) const;
  float GetMotionCurveFadeInTime(int curve) const;
  bool IsExistMotionCurveFadeOutTime(int curve) const;
  float GetMotionCurveFadeOutTime(int curve) const;
  int GetMotionCurveSegmentCount(int curve) const;
  float GetMotionCurveSegment(int curve, int position) const;
  int GetEventCount() const;
  float GetEventTime(int event) const;
  const char* GetEventValue(int event) const;
};

class RigModelUserDataJson : public RigJsonHolder {
 public:
  RigModelUserDataJson(const std::uint8_t* buffer, std::size_t size) { ParseDocument(buffer, size); }

  int GetUserDataCount() const;
  // Entries the "UserData" list actually holds.
  int GetUserDataEntryCount() const;
  rigString GetUserDataTargetType(int entry) const;
  RigIdHandle GetUserDataId(int entry) const;
  const char* GetUserDataValue(int entry) const;
};

}  // namespace rig2d
