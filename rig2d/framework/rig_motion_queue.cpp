// The motion queue and the priority manager.
#include "rig2d/framework/rig_motion_queue.h"

namespace rig2d {

// Outside a walk StopAllMotions frees the entries at once instead of parking them in released_.
RigMotionQueueManager::~RigMotionQueueManager() { StopAllMotions(); }

// Closes the gap by shifting, which keeps the order of play: removing index 1 from [A, B, C] gives
// [A, C]. It frees nothing, so the caller deletes the entry first.
void RigMotionQueueManager::RemoveAt(int index) {
  const int n = entries_.GetSize();
  for (int i = index; i + 1 < n; ++i) entries_[i] = entries_[i + 1];
  entries_.Resize(n - 1, nullptr);
}

RigMotionQueueEntryHandle RigMotionQueueManager::EnqueueMotion(ARigMotion* motion, bool auto_delete, float) {
  if (!motion) return InvalidRigMotionQueueEntryHandleValue;
  // Older entries are only marked here, since their end has to be counted from the next update's
  // clock. The new entry is added after this loop so that it does not fade itself out.
  for (RigMotionQueueEntry* entry : entries_)
    if (entry && entry->GetMotion()) entry->SetFadeOut(entry->GetMotion()->GetFadeOutSeconds());
  RigMotionQueueEntry* entry = RigNew<RigMotionQueueEntry>();
  entry->SetAutoDelete(auto_delete);
  entry->SetMotion(motion);
  entries_.PushBack(entry);
  return entry->GetHandle();
}

void RigMotionQueueManager::Release(RigMotionQueueEntry* entry) {
  if (walking_)
    released_.PushBack(entry);
  else
    RigDelete(entry);
}

bool RigMotionQueueManager::UpdateQueue(RigModel* model, float now) {
  // A nested walk could delete or shift entries that the outer one still uses.
  if (walking_) return false;
  walking_ = true;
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
    // The motion's finished callback and the event callback may stop the queue.
    const unsigned stops = stop_count_;
    motion->UpdateWithFade(model, entry, now);
    updated = true;
    // With clock 10.5, last check 10 and start 9 this searches from 1 to 1.5 seconds. The entry
    // can still be read after a stop, because Release parks it during a walk.
    const rigVector<const rigString*>& fired =
        motion->CollectFiredEvents(entry->GetLastCheckEventTime() - entry->GetStartTime(), now - entry->GetStartTime());
    if (event_callback_)
      for (int e = 0; e < fired.GetSize() && stop_count_ == stops; ++e)
        event_callback_(this, *fired[e], event_custom_data_);
    if (stop_count_ != stops) {
      // The queue was emptied from a callback: what is in it now was
      // enqueued since and has not been updated yet.
      i = 0;
      continue;
    }
    // Reached only when no callback stopped the queue, so the entry still sits at i.
    entry->SetLastCheckEventTime(now);
    if (entry->IsFinished()) {
      RigDelete(entry);
      RemoveAt(i);
      continue;
    }
    // At clock 10 a fade of 0.5 asks for an end at 10.5.
    if (entry->IsTriggeredFadeOut()) entry->StartFadeOut(entry->GetFadeOutSeconds(), now);
    ++i;
  }
  walking_ = false;
  for (RigMotionQueueEntry* entry : released_) RigDelete(entry);
  released_.Clear();
  return updated;
}

bool RigMotionQueueManager::IsQueueFinished() {
  for (int i = 0; i < entries_.GetSize();) {
    RigMotionQueueEntry* entry = entries_[i];
    // Empty entries are dropped, but not under a walk of UpdateQueue.
    if (!entry || !entry->GetMotion()) {
      if (walking_) {
        ++i;
        continue;
      }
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
  // UpdateQueue compares this count around its callbacks; the list size alone would not reveal a
  // stop followed by a new motion.
  ++stop_count_;
  for (RigMotionQueueEntry* entry : entries_) Release(entry);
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
  // A tie loses: with 2 current, 2 is refused and 3 can be reserved.
  if (priority <= reserve_priority_ || priority <= current_priority_) return false;
  reserve_priority_ = priority;
  return true;
}

RigMotionQueueEntryHandle RigMotionManager::EnqueueMotionWithPriority(ARigMotion* motion, bool auto_delete,
                                                                      int priority) {
  // Starting the reserved motion uses up its reservation, while one for another priority stays.
  // Priorities are not compared here, so ReservePriority has to be asked beforehand.
  if (priority == reserve_priority_) reserve_priority_ = 0;
  current_priority_ = priority;
  return EnqueueMotion(motion, auto_delete, user_time_seconds_);
}

bool RigMotionManager::UpdateMotions(RigModel* model, float delta_seconds) {
  user_time_seconds_ += delta_seconds;
  const bool updated = UpdateQueue(model, user_time_seconds_);
  // Tested after the walk has removed ended entries, so a motion enqueued by a callback keeps its
  // priority.
  if (IsQueueFinished()) current_priority_ = 0;
  return updated;
}

}  // namespace rig2d
