#pragma once
// Facial expressions: parameter changes added, multiplied or overwritten
// over the model, faded by the expression queue like any motion.
#include <cstddef>
#include <cstdint>

#include "rig2d/framework/rig_motion.h"

namespace rig2d {

class RigExpressionMotion : public ARigMotion {
 public:
  enum ExpressionBlendType : std::int32_t {
    ExpressionBlendType_Add = 0,
    ExpressionBlendType_Multiply = 1,
    ExpressionBlendType_Overwrite = 2
  };
  struct ExpressionParameter {
    RigIdHandle ParameterId = nullptr;
    std::int32_t BlendType = ExpressionBlendType_Add;
    float Value = 0.0f;
  };

  // Owned by the caller (DeleteMotion); an unreadable document gives an
  // expression without parameters.
  static RigExpressionMotion* Create(const std::uint8_t* buffer, std::size_t size);
  const rigVector<ExpressionParameter>& GetParameters() const { return parameters_; }

 protected:
  void ApplyParameters(RigModel* model, float user_seconds, float fade_weight, RigMotionQueueEntry* entry) override;

 private:
  rigVector<ExpressionParameter> parameters_;
};

// The point the face looks at, moved towards its target with bounded speed
// and acceleration.
class RigTargetPoint {
 public:
  void SetTarget(float x, float y) {
    target_x_ = x;
    target_y_ = y;
  }
  void Update(float delta_seconds);
  float GetX() const { return face_x_; }
  float GetY() const { return face_y_; }
  float GetVelocityX() const { return face_velocity_x_; }
  float GetVelocityY() const { return face_velocity_y_; }

 private:
  float target_x_ = 0.0f, target_y_ = 0.0f;
  float face_x_ = 0.0f, face_y_ = 0.0f;
  float face_velocity_x_ = 0.0f, face_velocity_y_ = 0.0f;
  float last_time_seconds_ = 0.0f;
  float user_time_seconds_ = 0.0f;
};

// The texts the user-data document attaches to drawables.
class RigModelUserData {
 public:
  struct RigModelUserDataNode {
    RigIdHandle TargetType = nullptr;
    RigIdHandle TargetId = nullptr;
    rigString Value;
  };
  static RigModelUserData* Create(const std::uint8_t* buffer, std::size_t size);
  static void Delete(RigModelUserData* user_data) { RigDelete(user_data); }
  virtual ~RigModelUserData();

  const rigVector<const RigModelUserDataNode*>& GetArtMeshUserDatas() const { return art_mesh_nodes_; }
  const rigVector<RigModelUserDataNode*>& GetUserDatas() const { return nodes_; }

 private:
  rigVector<RigModelUserDataNode*> nodes_;
  rigVector<const RigModelUserDataNode*> art_mesh_nodes_;
};

}  // namespace rig2d
