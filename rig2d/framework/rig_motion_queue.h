#pragma once
// Queues of playing motions: `RigMotionQueueManager` advances its entries
// against a clock, delivers their events and drops them when they end;
// `RigMotionManager` adds priorities and reservations.
#include "rig2d/framework/rig_motion.h"

namespace rig2d {

class RigMotionQueueManager;
using RigMotionEventFunction = void (*)(const RigMotionQueueManager* caller, const rigString& event_value,
                                        void* custom_data);

class RigMotionQueueManager {
 public:
  RigMotionQueueManager() = default;
  RigMotionQueueManager(const RigMotionQueueManager&) = delete;
  RigMotionQueueManager& operator=(const RigMotionQueueManager&) = delete;
  virtual ~RigMotionQueueManager();

  // Fades out every playing entry and appends one for `motion`; the
  // invalid handle for no motion. `user_seconds` is not used.
  RigMotionQueueEntryHandle EnqueueMotion(ARigMotion* motion, bool auto_delete, float user_seconds);
  // True when an entry with a motion was updated. An event callback may
  // stop or enqueue motions of this queue: entries it stops are freed once
  // the walk is over, and an update started from a callback does nothing.
  virtual bool UpdateQueue(RigModel* model, float user_seconds);
  bool IsQueueFinished();
  void StopAllMotions();
  void SetEventCallback(RigMotionEventFunction callback, void* custom_data = nullptr);
  RigMotionQueueEntry* GetMotionQueueEntry(RigMotionQueueEntryHandle handle);
  int GetEntryCount() const { return entries_.GetSize(); }
  float GetUserTime() const { return user_time_seconds_; }

 protected:
  float user_time_seconds_ = 0.0f;
  rigVector<RigMotionQueueEntry*> entries_;
  RigMotionEventFunction event_callback_ = nullptr;
  void* event_custom_data_ = nullptr;

 private:
  void RemoveAt(int index);
  // Frees `entry` now, or after the walk while UpdateQueue runs.
  void Release(RigMotionQueueEntry* entry);

  bool walking_ = false;
  unsigned stop_count_ = 0;
  rigVector<RigMotionQueueEntry*> released_;
};

class RigMotionManager : public RigMotionQueueManager {
 public:
  int GetCurrentPriority() const { return current_priority_; }
  int GetReservePriority() const { return reserve_priority_; }
  void SetReservePriority(int priority) { reserve_priority_ = priority; }
  // False while `priority` or more is current or reserved.
  bool ReservePriority(int priority);
  RigMotionQueueEntryHandle EnqueueMotionWithPriority(ARigMotion* motion, bool auto_delete, int priority);
  // Advances the clock by `delta_seconds` and updates the queue; the
  // priority falls back to 0 once the queue has run empty.
  bool UpdateMotions(RigModel* model, float delta_seconds);

 private:
  int current_priority_ = 0;
  int reserve_priority_ = 0;
};

}  // namespace rig2d
