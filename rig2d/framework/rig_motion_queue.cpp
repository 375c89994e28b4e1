// The motion queue and the priority manager.
#include "rig2d/framework/rig_motion_queue.h"

namespace rig2d {

RigMotionQueueManager::~RigMotionQueueManager() { StopAllMotions(); }

void RigMotionQueueManager::RemoveAt(int index) {
  const int n = entries_.GetSize();
  for (int i = index; i + 1 < n; ++i) entries_[i] = entries_[i + 1];
  entries_.Resize(n - 1, nullptr);
}

RigMotionQueueEntryHandle RigMotionQueueManager::EnqueueMotion(ARigMotion* motion, bool auto_delete, float) {
  if (!motion) return InvalidRigMotionQueueEntryHandleValue;
  for (RigMotionQueueEntry* entry : entries_)
    if (entry && entry->GetMotion()) entry->SetFadeOut(entry->GetMotion()->GetFadeOutSeconds());
  RigMotionQueueEntry* entry = RigNew<RigMotionQueueEntry>();
  entry->SetAutoDelete(auto_delete);
  entry->SetMotion(motion);
  entries_.PushBack(entry);
  return entry->GetHandle();
}

bool RigMotionQueueManager::UpdateQueue(RigModel* model, float now) {
  bool updated = false;
  for (int i = 0; i < entries_.GetSize();) {
    RigMotionQueueEntry* entry = entries_[i];
    if (!entry) {
      RemoveAt(i);
      continue;
    }
    ARigMotion* motion = entry->GetMotion();
    if (!motion) {
      RigDelete(entry);
      RemoveAt(i);
      continue;
    }
    motion->UpdateWithFade(model, entry, now);
    updated = true;
    const rigVector<const rigString*>& fired =
        motion->CollectFiredEvents(entry->GetLastCheckEventTime() - entry->GetStartTime(), now - entry->GetStartTime());
    if (event_callback_)
      for (const rigString* value : fired) event_callback_(this, *value, event_custom_data_);
    entry->SetLastCheckEventTime(now);
    if (entry->IsFinished()) {
      RigDelete(entry);
      RemoveAt(i);
      continue;
    }
    if (entry->IsTriggeredFadeOut()) entry->StartFadeOut(entry->GetFadeOutSeconds(), now);
    ++i;
  }
  return updated;
}

bool RigMotionQueueManager::IsQueueFinished() {
  for (int i = 0; i < entries_.GetSize();) {
    RigMotionQueueEntry* entry = entries_[i];
    if (!entry) {
      RemoveAt(i);
      continue;
    }
    if (!entry->GetMotion()) {
      RigDelete(entry);
      RemoveAt(i);
      continue;
    }
    if (!entry->IsFinished()) return false;
    ++i;
  }
  return true;
}

void RigMotionQueueManager::StopAllMotions() {
  for (RigMotionQueueEntry* entry : entries_) RigDelete(entry);
  entries_.Clear();
}

void RigMotionQueueManager::SetEventCallback(RigMotionEventFunction callback, void* custom_data) {
  event_callback_ = callback;
  event_custom_data_ = custom_data;
}

RigMotionQueueEntry* RigMotionQueueManager::GetMotionQueueEntry(RigMotionQueueEntryHandle handle) {
  for (RigMotionQueueEntry* entry : entries_)
    if (entry && entry->GetHandle() == handle) return entry;
  return nullptr;
}

bool RigMotionManager::ReservePriority(int priority) {
  if (priority <= reserve_priority_ || priority <= current_priority_) return false;
  reserve_priority_ = priority;
  return true;
}

RigMotionQueueEntryHandle RigMotionManager::EnqueueMotionWithPriority(ARigMotion* motion, bool auto_delete,
                                                                      int priority) {
  if (priority == reserve_priority_) reserve_priority_ = 0;
  current_priority_ = priority;
  return EnqueueMotion(motion, auto_delete, user_time_seconds_);
}

bool RigMotionManager::UpdateMotions(RigModel* model, float delta_seconds) {
  user_time_seconds_ += delta_seconds;
  const bool updated = UpdateQueue(model, user_time_seconds_);
  if (IsQueueFinished()) current_priority_ = 0;
  return updated;
}

}  // namespace rig2d
