// Expressions, the target point and model user data.
#include "rig2d/framework/rig_expression.h"

#include <cmath>
#include <cstring>

#include "rig2d/framework/rig_json.h"
#include "rig2d/framework/rig_json_readers.h"

namespace rig2d {

// Turns JSON documents into expressions and user data, and moves the face point towards its
// target. An expression is read once into a list of id, value and blend type, which
// ApplyParameters later replays on the model with the current fade weight. The target point keeps
// its own clock and velocity between updates. User data nodes are owned by one list, while a
// second list only points at those aimed at art meshes.
RigExpressionMotion* RigExpressionMotion::Create(const std::uint8_t* buffer, std::size_t size) {
  RigExpressionMotion* expression = RigNew<RigExpressionMotion>();
  expression->fade_in_seconds_ = 1.0f;
  expression->fade_out_seconds_ = 1.0f;
  Utils::RigJson* json = Utils::RigJson::Create(buffer, size);
  if (!json) {
    RigLogPrint(RigLogLevel_Error, "[RIG][E][RigJsonHolder] Invalid Json document.\n");
    return expression;
  }
  Utils::Value& root = json->GetRoot();
  if (!root["FadeInTime"].IsNull()) expression->fade_in_seconds_ = root["FadeInTime"].ToFloat(1.0f);
  if (!root["FadeOutTime"].IsNull()) expression->fade_out_seconds_ = root["FadeOutTime"].ToFloat(1.0f);
  Utils::Value& list = root["Parameters"];
  const int count = list.IsArray() ? list.GetSize() : 0;
  for (int i = 0; i < count; ++i) {
    Utils::Value& entry = list[i];
    ExpressionParameter parameter;
    // Interning copies the name into the id table, so the parameter does not depend on the
    // document deleted below.
    parameter.ParameterId = GetRigId(entry["Id"].GetRawString());
    parameter.Value = entry["Value"].ToFloat(0.0f);
    Utils::Value& blend = entry["Blend"];
    // A missing or unknown blend text leaves the default, Add; the match is case-sensitive.
    if (blend.IsString()) {
      const char* text = blend.GetRawString();
      if (std::strcmp(text, "Multiply") == 0) parameter.BlendType = ExpressionBlendType_Multiply;
      if (std::strcmp(text, "Overwrite") == 0) parameter.BlendType = ExpressionBlendType_Overwrite;
    }
    expression->parameters_.PushBack(parameter);
  }
  Utils::RigJson::Delete(json);
  return expression;
}

void RigExpressionMotion::ApplyParameters(RigModel* model, float, float fade_weight, RigMotionQueueEntry*) {
  for (const ExpressionParameter& p : parameters_) {
    switch (p.BlendType) {
      case ExpressionBlendType_Multiply: model->MultiplyParameterValue(p.ParameterId, p.Value, fade_weight); break;
      case ExpressionBlendType_Overwrite: model->SetParameterValue(p.ParameterId, p.Value, fade_weight); break;
      default: model->AddParameterValue(p.ParameterId, p.Value, fade_weight); break;
    }
  }
}

// ---- Target point ----

void RigTargetPoint::Update(float delta_seconds) {
  constexpr float kFrameRate = 30.0f;
  constexpr float kMaxSpeed = 0.13333334f;
  constexpr float kTimeToMaxSpeed = 4.5f;
  constexpr float kEpsilon = 0.01f;
  user_time_seconds_ += delta_seconds;
  const float previous = last_time_seconds_;
  last_time_seconds_ = user_time_seconds_;
  // The first update only records the time, since there is no earlier one to measure a step from.
  if (previous == 0.0f) return;
  // Velocities are distances per update, not per second. At 1/30 s a step may change the velocity
  // by at most 0.1333 / 4.5, about 0.03.
  const float max_a = (user_time_seconds_ - previous) * kFrameRate * kMaxSpeed / kTimeToMaxSpeed;
  const float dx = target_x_ - face_x_, dy = target_y_ - face_y_;
  // Both axes must be within the epsilon to stop. Past this line d is above 0.01, so the divisions
  // by d never meet zero.
  if (std::fabs(dx) <= kEpsilon && std::fabs(dy) <= kEpsilon) return;
  const float d = std::sqrt(dx * dx + dy * dy);
  float ax = kMaxSpeed * dx / d - face_velocity_x_;
  float ay = kMaxSpeed * dy / d - face_velocity_y_;
  const float a = std::sqrt(ax * ax + ay * ay);
  if (a > max_a) {
    ax *= max_a / a;
    ay *= max_a / a;
  }
  face_velocity_x_ += ax;
  face_velocity_y_ += ay;
  // Caps the speed by the remaining distance so that the point can brake in time: with max_a
  // 0.0296 and d 0.1 the cap is about 0.064, while at d 1 it is about 0.23, above kMaxSpeed.
  const float max_v = 0.5f * (std::sqrt(max_a * max_a + 16.0f * max_a * d - 8.0f * max_a * d) - max_a);
  const float v = std::sqrt(face_velocity_x_ * face_velocity_x_ + face_velocity_y_ * face_velocity_y_);
  if (v > max_v) {
    face_velocity_x_ *= max_v / v;
    face_velocity_y_ *= max_v / v;
  }
  face_x_ += face_velocity_x_;
  face_y_ += face_velocity_y_;
}

// ---- User data ----

RigModelUserData* RigModelUserData::Create(const std::uint8_t* buffer, std::size_t size) {
  RigModelUserData* data = RigNew<RigModelUserData>();
  RigModelUserDataJson json(buffer, size);
  // Ids are interned, so comparing this handle by pointer below is a comparison of the type names.
  const RigIdHandle art_mesh = GetRigId("ArtMesh");
  const int count = json.GetUserDataEntryCount();
  for (int i = 0; i < count; ++i) {
    auto* node = RigNew<RigModelUserDataNode>();
    node->TargetId = json.GetUserDataId(i);
    node->TargetType = GetRigId(json.GetUserDataTargetType(i));
    node->Value = json.GetUserDataValue(i);
    data->nodes_.PushBack(node);
    if (node->TargetType == art_mesh) data->art_mesh_nodes_.PushBack(node);
  }
  return data;
}

// Deletes through nodes_ alone; art_mesh_nodes_ repeats some of the same pointers and would free
// them twice.
RigModelUserData::~RigModelUserData() {
  for (RigModelUserDataNode* node : nodes_) RigDelete(node);
}

}  // namespace rig2d
