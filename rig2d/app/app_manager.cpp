// AppRig2DManager and the frame-time record.
#include "rig2d/app/app_model.h"

namespace rig2d {

namespace detail_app_manager {
// OnUpdate does nothing while this is null, so creating and releasing the record switches model
// updates on and off.
R2DFrameTime* g_frame_time = nullptr;
AppRig2DManager* g_manager = nullptr;
// Below this much gathered time the models wait for the next call.
constexpr double kMinimumStep = 0.002;
}  // namespace detail_app_manager

R2DFrameTime* GetR2DFrameTime() { return detail_app_manager::g_frame_time; }

void CreateR2DFrameTime() {
  if (!detail_app_manager::g_frame_time) detail_app_manager::g_frame_time = new R2DFrameTime();
}

void ReleaseR2DFrameTime() {
  delete detail_app_manager::g_frame_time;
  detail_app_manager::g_frame_time = nullptr;
}

AppRig2DManager* AppRig2DManager::GetInstance() {
  if (!detail_app_manager::g_manager) detail_app_manager::g_manager = new AppRig2DManager();
  return detail_app_manager::g_manager;
}

void AppRig2DManager::DeleteInstance() {
  delete detail_app_manager::g_manager;
  detail_app_manager::g_manager = nullptr;
}

AppRig2DManager::~AppRig2DManager() {
  // Moves the live models into the queue, so the loop below deletes live and waiting models alike.
  ReleaseAllModels();
  for (auto it = deletion_queue_.rbegin(); it != deletion_queue_.rend(); ++it) delete it->model;
  deletion_queue_.clear();
  if (detail_app_manager::g_manager == this) detail_app_manager::g_manager = nullptr;
  RigFramework::Dispose();
}

void AppRig2DManager::OnUpdate(double frame_seconds) {
  R2DFrameTime* time = detail_app_manager::g_frame_time;
  if (!time || frame_seconds == 0.0) return;
  // Short frames add up: at scale 1, a frame of 0.0015 only gathers, and a second one updates the
  // models with 0.003.
  time->accumulated = frame_seconds * time->scale + time->accumulated;
  if (time->accumulated < detail_app_manager::kMinimumStep) return;
  const double step = time->accumulated;
  // Models added during an Update wait for the next call; the check against the live size covers a
  // list that shrinks.
  const std::size_t count = models_.size();
  for (std::size_t i = 0; i < count && i < models_.size(); ++i) {
    AppModel* model = models_[i];
    if (model->IsInitialized() && !model->IsUpdating()) model->Update(step);
  }
  time->accumulated = 0.0;
}

void AppRig2DManager::ReleaseAllModels() {
  for (AppModel* model : models_) {
    model->SetReleased(true);
    deletion_queue_.push_back({model, 2});
  }
  models_.clear();
}

void AppRig2DManager::StepDeletionQueue() {
  for (std::size_t i = deletion_queue_.size(); i-- > 0;) {
    // A model queued with countdown 2 survives the first call and is deleted in the second.
    // Walking backwards keeps erase from shifting entries not yet visited.
    if (--deletion_queue_[i].countdown < 1) {
      delete deletion_queue_[i].model;
      deletion_queue_.erase(deletion_queue_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace rig2d
