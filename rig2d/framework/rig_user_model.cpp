// RigUserModel and RigModelMatrix.
#include "rig2d/framework/rig_user_model.h"

#include "rig2d/framework/rig_effects.h"
#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_physics.h"
#include "rig2d/framework/rig_pose.h"
#include "rig2d/framework/rig_renderer_d3d9.h"
#include "rig2d/framework/rig_rmd.h"

namespace rig2d {

// Holds the parts of a displayed character together: it loads them from memory buffers, places the
// canvas, answers hit tests and passes motion events on. LoadModel builds the chain from rmd to
// model to model matrix, and teardown goes through the rmd while it still exists. The matrix built
// there is what HitTest inverts to bring a point into model space. LoadModel should come before
// CreateRenderer, which hands the renderer the model held at that moment.
RigModelMatrix::RigModelMatrix(float width, float height) : width_(width), height_(height) {
  // A canvas without height would divide by zero, so the scale falls back to 1. A height of 4
  // gives 0.5.
  const float scale = height != 0.0f ? 2.0f / height : 1.0f;
  SetScale(scale, scale);
}

// Two passes make the result independent of whether sizes or positions come first in the map,
// since centring and the right and bottom edges need the final scale. With a canvas width of 2,
// "width" 1 gives scale 0.5, and "center_x" 0 then gives a translation of 0 - 2 * 0.5 / 2 = -0.5.
// When two keys set the same thing, such as "width" and "height" or "x" and "left", the later
// entry wins.
void RigModelMatrix::ApplyLayout(const rigMap<rigString, float>& layout) {
  for (int i = 0; i < layout.GetSize(); ++i) {
    const rigPair<rigString, float>& entry = layout.GetPair(i);
    if (entry.First == "width") {
      const float scale = entry.Second / width_;
      SetScale(scale, scale);
    } else if (entry.First == "height") {
      const float scale = entry.Second / height_;
      SetScale(scale, scale);
    }
  }
  const float sx = GetScaleX(), sy = GetScaleY();
  for (int i = 0; i < layout.GetSize(); ++i) {
    const rigPair<rigString, float>& entry = layout.GetPair(i);
    const rigString& key = entry.First;
    const float value = entry.Second;
    if (key == "x" || key == "left") {
      SetTranslateX(value);
    } else if (key == "y" || key == "top") {
      SetTranslateY(value);
    } else if (key == "center_x") {
      SetTranslateX(value - width_ * sx / 2.0f);
    } else if (key == "center_y") {
      SetTranslateY(value - height_ * sy / 2.0f);
    } else if (key == "bottom") {
      SetTranslateY(value - height_ * sy);
    } else if (key == "right") {
      SetTranslateX(value - width_ * sx);
    }
  }
}

RigUserModel::RigUserModel() {
  motion_manager_ = RigNew<RigMotionManager>();
  // Only the body motions report events; the expression manager gets no callback. The pointer
  // passed is the one ForwardMotionEvent casts back.
  motion_manager_->SetEventCallback(&RigUserModel::ForwardMotionEvent, this);
  expression_manager_ = RigNew<RigMotionManager>();
  drag_manager_ = RigNew<RigTargetPoint>();
}

RigUserModel::~RigUserModel() {
  RigDelete(motion_manager_);
  RigDelete(expression_manager_);
  // The model goes before the rmd, because DeleteModel is called on the rmd and the model was
  // built from its data.
  if (rmd_ && model_) rmd_->DeleteModel(model_);
  model_ = nullptr;
  RigRmd::Delete(rmd_);
  RigDelete(model_matrix_);
  RigPose::Delete(pose_);
  RigDelete(eye_blink_);
  RigDelete(breath_);
  RigDelete(drag_manager_);
  RigPhysics::Delete(physics_);
  RigModelUserData::Delete(user_data_);
  DeleteRenderer();
}

void RigUserModel::SetDragTarget(float x, float y) { drag_manager_->SetTarget(x, y); }

void RigUserModel::SetAcceleration(float x, float y, float z) {
  acceleration_x_ = x;
  acceleration_y_ = y;
  acceleration_z_ = z;
}

void RigUserModel::LoadModel(const std::uint8_t* buffer, std::size_t size, bool check_consistency) {
  // A second load replaces the first.
  if (rmd_ && model_) rmd_->DeleteModel(model_);
  // Cleared at once, so that a failed load below leaves no dangling pointers for the getters or
  // the destructor.
  model_ = nullptr;
  RigRmd::Delete(rmd_);
  rmd_ = nullptr;
  RigDelete(model_matrix_);
  model_matrix_ = nullptr;

  rmd_ = RigRmd::Create(buffer, size, check_consistency);
  if (!rmd_) {
    RigLogPrint(RigLogLevel_Error, "[RIG][E]Failed to RigRmd::Create().\n");
    return;
  }
  model_ = rmd_->CreateModel();
  if (!model_) {
    RigLogPrint(RigLogLevel_Error, "[RIG][E]Failed to CreateModel().\n");
    return;
  }
  // Saved straight after creation, before a caller can reach the new model and change its
  // parameters.
  model_->SaveParameters();
  model_matrix_ = RigNew<RigModelMatrix>(model_->GetCanvasWidth(), model_->GetCanvasHeight());
}

// The name is ignored, and the motion isn't handed to motion_manager_; starting it is up to the
// caller.
ARigMotion* RigUserModel::LoadMotion(const std::uint8_t* buffer, std::size_t size, const char* /*name*/,
                                     RigMotionFinishedCallback finished) {
  return RigMotion::Create(buffer, size, finished);
}

ARigMotion* RigUserModel::LoadExpression(const std::uint8_t* buffer, std::size_t size, const char* /*name*/) {
  return RigExpressionMotion::Create(buffer, size);
}

void RigUserModel::LoadPose(const std::uint8_t* buffer, std::size_t size) {
  // The old pose goes before the new data is read, so a failed load doesn't bring it back.
  // LoadPhysics and LoadUserData work the same way.
  RigPose::Delete(pose_);
  pose_ = RigPose::Create(buffer, size);
}

void RigUserModel::LoadPhysics(const std::uint8_t* buffer, std::size_t size) {
  RigPhysics::Delete(physics_);
  physics_ = RigPhysics::Create(buffer, size);
}

void RigUserModel::LoadUserData(const std::uint8_t* buffer, std::size_t size) {
  RigModelUserData::Delete(user_data_);
  user_data_ = RigModelUserData::Create(buffer, size);
}

bool RigUserModel::HitTest(RigIdHandle drawable_id, float x, float y) {
  if (!model_ || !model_matrix_) return false;
  const int index = model_->GetDrawableIndex(drawable_id);
  if (index < 0) return false;
  const int count = model_->GetDrawableVertexCount(index);
  const rigVector2* vertices = model_->GetDrawableVertexPositions(index);
  if (count <= 0 || !vertices) return false;
  // The bounds start from the first vertex rather than zero, so a drawable lying wholly on one
  // side of the origin gets a tight box.
  float left = vertices[0].X, right = vertices[0].X, top = vertices[0].Y, bottom = vertices[0].Y;
  for (int i = 1; i < count; ++i) {
    if (vertices[i].X < left) left = vertices[i].X;
    if (vertices[i].X > right) right = vertices[i].X;
    if (vertices[i].Y < top) top = vertices[i].Y;
    if (vertices[i].Y > bottom) bottom = vertices[i].Y;
  }
  // Moving the one point back is cheaper than transforming the vertices. With scale 0.5 and
  // translation -0.5, x = 0 becomes (0 + 0.5) / 0.5 = 1. The test is against the box, so an empty
  // corner of the drawable still counts as a hit.
  const float tx = model_matrix_->InvertTransformX(x);
  const float ty = model_matrix_->InvertTransformY(y);
  return left <= tx && tx <= right && top <= ty && ty <= bottom;
}

// The default only logs the event; a derived class overrides it to react, and ForwardMotionEvent
// reaches the override through the virtual call.
void RigUserModel::OnMotionEvent(const rigString& event_value) {
  RigLogPrint(RigLogLevel_Info, "[RIG][I]%s\n", event_value.GetRawString());
}

void RigUserModel::CreateRenderer(std::int32_t mask_buffer_count) {
  DeleteRenderer();
  renderer_ = static_cast<Rendering::RigRenderer_D3D9*>(Rendering::RigRenderer::Create());
  renderer_->InitializeRenderer(model_, mask_buffer_count);
}

void RigUserModel::DeleteRenderer() {
  // The pointer is cleared below, so both CreateRenderer and the destructor can call this whether
  // or not a renderer exists.
  if (renderer_) Rendering::RigRenderer::Delete(renderer_);
  renderer_ = nullptr;
}

void RigUserModel::ForwardMotionEvent(const RigMotionQueueManager* /*caller*/, const rigString& event_value,
                                      void* custom_data) {
  if (custom_data) static_cast<RigUserModel*>(custom_data)->OnMotionEvent(event_value);
}

}  // namespace rig2d
