#pragma once
// The base of every displayed character: the rmd data and its model, the
// body and expression motion managers, the model matrix with the layout of
// the settings, pose, physics, user data, the face's target point and the
// renderer. Derived classes load what the settings name and run the frame.
#include <cstddef>
#include <cstdint>

#include "rig2d/framework/rig_expression.h"
#include "rig2d/framework/rig_motion_queue.h"
#include "rig2d/framework/rig_support.h"

namespace rig2d {

class BreathEx;
class EyeBlinkEx;
class RigModel;
class RigPhysics;
class RigPose;
class RigRmd;
namespace Rendering {
class RigRenderer_D3D9;
}

// Places the model canvas in model space: both scales start at 2 / height,
// so that the canvas height spans 2 units.
class RigModelMatrix : public RigMatrix44 {
 public:
  RigModelMatrix(float width, float height);

  // "width" / "height" set both scales first; then "x", "y", "center_x",
  // "center_y", "top", "bottom", "left" and "right" place the canvas.
  void ApplyLayout(const rigMap<rigString, float>& layout);
  float GetCanvasWidth() const { return width_; }
  float GetCanvasHeight() const { return height_; }

 private:
  float width_ = 0, height_ = 0;
};

class RigUserModel {
 public:
  RigUserModel();
  RigUserModel(const RigUserModel&) = delete;
  RigUserModel& operator=(const RigUserModel&) = delete;
  virtual ~RigUserModel();

  virtual void SetInitialized(bool value) { initialized_ = value; }
  virtual bool IsInitialized() { return initialized_; }
  virtual void SetUpdating(bool value) { updating_ = value; }
  virtual bool IsUpdating() { return updating_; }
  virtual void SetDragTarget(float x, float y);
  virtual void SetAcceleration(float x, float y, float z);
  virtual void SetOpacity(float opacity) { opacity_ = opacity; }
  virtual float GetOpacity() { return opacity_; }
  // Makes the rmd, the model and the model matrix; logs and leaves the model
  // none when the data is refused.
  virtual void LoadModel(const std::uint8_t* buffer, std::size_t size, bool check_consistency = false);
  // Owned by the caller.
  virtual ARigMotion* LoadMotion(const std::uint8_t* buffer, std::size_t size, const char* name,
                                 RigMotionFinishedCallback finished = nullptr);
  virtual ARigMotion* LoadExpression(const std::uint8_t* buffer, std::size_t size, const char* name);
  // These three replace (and delete) an earlier object.
  virtual void LoadPose(const std::uint8_t* buffer, std::size_t size);
  virtual void LoadPhysics(const std::uint8_t* buffer, std::size_t size);
  virtual void LoadUserData(const std::uint8_t* buffer, std::size_t size);
  // True when (x, y) lies inside the drawable's bounds (edges included),
  // taken into model space through the model matrix. A drawable the model
  // lacks or one without vertices is no hit.
  virtual bool HitTest(RigIdHandle drawable_id, float x, float y);
  virtual void OnMotionEvent(const rigString& event_value);

  void CreateRenderer(std::int32_t mask_buffer_count = 1);
  void DeleteRenderer();
  static void ForwardMotionEvent(const RigMotionQueueManager* caller, const rigString& event_value,
                                 void* custom_data);

  RigModel* GetModel() const { return model_; }
  RigModelMatrix* GetModelMatrix() const { return model_matrix_; }
  RigMotionManager* GetMotionManager() const { return motion_manager_; }
  RigMotionManager* GetExpressionManager() const { return expression_manager_; }
  RigPose* GetPose() const { return pose_; }
  RigPhysics* GetPhysics() const { return physics_; }
  RigModelUserData* GetUserData() const { return user_data_; }
  RigTargetPoint* GetDragManager() const { return drag_manager_; }
  Rendering::RigRenderer_D3D9* GetRenderer() const { return renderer_; }
  float GetAccelerationX() const { return acceleration_x_; }
  float GetAccelerationY() const { return acceleration_y_; }
  float GetAccelerationZ() const { return acceleration_z_; }

 protected:
  RigRmd* rmd_ = nullptr;
  RigModel* model_ = nullptr;
  RigMotionManager* motion_manager_ = nullptr;
  RigMotionManager* expression_manager_ = nullptr;
  EyeBlinkEx* eye_blink_ = nullptr;
  BreathEx* breath_ = nullptr;
  RigModelMatrix* model_matrix_ = nullptr;
  RigPose* pose_ = nullptr;
  RigTargetPoint* drag_manager_ = nullptr;
  RigPhysics* physics_ = nullptr;
  RigModelUserData* user_data_ = nullptr;
  bool initialized_ = false;
  bool updating_ = false;
  float opacity_ = 1.0f;
  bool lip_sync_ = true;
  // The program's model keeps the lip value and the face direction here.
  float lip_value_ = 0.0f;
  float face_x_ = 0.0f;
  float face_y_ = 0.0f;
  float acceleration_x_ = 0.0f, acceleration_y_ = 0.0f, acceleration_z_ = 0.0f;
  Rendering::RigRenderer_D3D9* renderer_ = nullptr;
};

}  // namespace rig2d
