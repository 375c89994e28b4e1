#pragma once
// The animation controller of mesh objects, shaped like D3DX's: animation
// sets (scale, rotation and translation keys per frame, a playback type and
// callback keys) shared between controllers, tracks with enable, speed,
// weight and position, enable and weight events keyed on the global time,
// callback keys delivered in time order while time advances, and the
// weighted blend of the enabled tracks into the frames' matrices.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/d3dx_hierarchy.h"

enum D3DXPLAYBACK_TYPE : DWORD { D3DXPLAY_LOOP = 0, D3DXPLAY_ONCE = 1, D3DXPLAY_PINGPONG = 2 };
enum D3DXTRANSITION_TYPE : DWORD { D3DXTRANSITION_LINEAR = 0, D3DXTRANSITION_EASEINEASEOUT = 1 };
using D3DXEVENTHANDLE = DWORD;  // 0: no event

struct D3DXKEY_CALLBACK {
  float Time;  // in the set's ticks
  void* pCallbackData;
};

struct D3DXTRACK_DESC {
  DWORD Priority;
  float Weight;
  float Speed;
  double Position;
  BOOL Enable;
};

class ID3DXAnimationCallbackHandler {
 public:
  virtual HRESULT HandleCallback(UINT track, void* callbackData) = 0;

 protected:
  ~ID3DXAnimationCallbackHandler() = default;
};

// A set's keys for one frame, in ticks. Matrix keys are split into scale,
// rotation and translation keys when the set is made.
struct AnimationChannel {
  std::string frameName;
  std::vector<D3DXKEY_VECTOR3> scaleKeys;
  std::vector<D3DXKEY_QUATERNION> rotationKeys;  // as the file holds them
  std::vector<D3DXKEY_VECTOR3> translationKeys;
};

class ID3DXAnimationSet {
 public:
  // A set from the loader's keyframe data; the period is the last key's time.
  static std::shared_ptr<ID3DXAnimationSet> FromKeyframes(const KeyframedAnimationSet& set);
  // The same keys under another playback type and callback list; `owner`
  // is kept alive as long as the set (what the callback data points into).
  std::shared_ptr<ID3DXAnimationSet> WithCallbacks(D3DXPLAYBACK_TYPE playback, std::vector<D3DXKEY_CALLBACK> keys,
                                                   std::shared_ptr<const void> owner) const;

  const char* GetName() const { return name_.c_str(); }
  double GetPeriod() const { return ticksPerSecond_ > 0 ? periodTicks_ / ticksPerSecond_ : 0.0; }
  double GetSourceTicksPerSecond() const { return ticksPerSecond_; }
  D3DXPLAYBACK_TYPE GetPlaybackType() const { return playback_; }
  // Local time in seconds → time within the period, as the playback type
  // folds it.
  double GetPeriodicPosition(double position) const;
  UINT GetNumAnimations() const { return static_cast<UINT>(channelStore_->size()); }
  const AnimationChannel& Channel(UINT i) const { return (*channelStore_)[i]; }
  // Scale, rotation (ready for D3DXMatrixRotationQuaternion) and
  // translation of channel i at a periodic position in seconds.
  void GetSRT(double periodicPosition, UINT i, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
              D3DXVECTOR3* translation) const;
  const std::vector<D3DXKEY_CALLBACK>& CallbackKeys() const { return callbacks_; }

 private:
  std::string name_;
  double ticksPerSecond_ = 4800.0;
  double periodTicks_ = 0.0;
  D3DXPLAYBACK_TYPE playback_ = D3DXPLAY_LOOP;
  std::shared_ptr<const std::vector<AnimationChannel>> channelStore_;
  std::vector<D3DXKEY_CALLBACK> callbacks_;  // ascending time
  std::shared_ptr<const void> callbackOwner_;

  explicit ID3DXAnimationSet(std::shared_ptr<const std::vector<AnimationChannel>> channels)
      : channelStore_(std::move(channels)) {}
};

using AnimationSetPtr = std::shared_ptr<ID3DXAnimationSet>;

class ID3DXAnimationController {
 public:
  ID3DXAnimationController(UINT maxOutputs, UINT maxSets, UINT maxTracks, UINT maxEvents);

  UINT GetMaxNumAnimationOutputs() const { return maxOutputs_; }
  UINT GetMaxNumAnimationSets() const { return maxSets_; }
  UINT GetMaxNumTracks() const { return static_cast<UINT>(tracks_.size()); }
  UINT GetMaxNumEvents() const { return maxEvents_; }

  // A frame matrix that the sets' channels of that name write.
  HRESULT RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix);
  HRESULT RegisterAnimationSet(const AnimationSetPtr& set);
  HRESULT UnregisterAnimationSet(const ID3DXAnimationSet* set);
  UINT GetNumAnimationSets() const { return static_cast<UINT>(sets_.size()); }
  HRESULT GetAnimationSet(UINT index, AnimationSetPtr* out) const;

  HRESULT SetTrackAnimationSet(UINT track, const AnimationSetPtr& set);
  HRESULT GetTrackAnimationSet(UINT track, AnimationSetPtr* out) const;
  HRESULT SetTrackEnable(UINT track, BOOL enable);
  HRESULT SetTrackSpeed(UINT track, float speed);
  HRESULT SetTrackWeight(UINT track, float weight);
  HRESULT SetTrackPosition(UINT track, double position);
  HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* out) const;

  // Events on the global time; 0 when the track does not exist or the
  // event list is full.
  D3DXEVENTHANDLE KeyTrackEnable(UINT track, BOOL enable, double start);
  D3DXEVENTHANDLE KeyTrackWeight(UINT track, float weight, double start, double duration,
                                 D3DXTRANSITION_TYPE transition);
  HRESULT UnkeyAllTrackEvents(UINT track);
  UINT PendingEventCount() const { return static_cast<UINT>(events_.size()); }

  // Test seam: every AdvanceTime step is appended here when set.
  std::vector<double>* advanceLog = nullptr;

  double GetTime() const { return time_; }
  // Global time back to 0 (events are kept).
  HRESULT ResetTime();
  // Moves every enabled track by seconds × speed, calling the handler for
  // each callback key passed (in time order, track by track), runs the
  // events that are due, and writes the blended pose to the outputs. A
  // track disabled during the step (by a callback or an event) still gives
  // its pose at its new position, so a set stopped at its end holds it.
  HRESULT AdvanceTime(double seconds, ID3DXAnimationCallbackHandler* handler);

  // A controller with the same sets (shared), tracks and events, and no
  // outputs.
  HRESULT CloneAnimationController(UINT maxOutputs, UINT maxSets, UINT maxTracks, UINT maxEvents,
                                   std::unique_ptr<ID3DXAnimationController>* out) const;

 private:
  struct Track {
    AnimationSetPtr set;
    bool enable = false;
    float speed = 1.0f;
    float weight = 1.0f;
    double position = 0.0;
    bool fresh = true;          // keys at the position itself are still to come
    bool wasEnabled = false;    // enabled when the step began: its pose still counts
    std::uint32_t changes = 0;  // bumped by every position or enable change
  };
  struct Event {
    D3DXEVENTHANDLE handle;
    UINT track;
    bool isWeight;
    BOOL enable;
    float target;
    double start, duration;
    float from = 0.0f;
    bool begun = false;
  };
  struct Output {
    std::string name;
    D3DXMATRIX* matrix;
  };
  void DeliverCallbacks(UINT index, double from, double to, ID3DXAnimationCallbackHandler* handler);
  void RunEvents();
  void WriteOutputs();

  UINT maxOutputs_, maxSets_, maxEvents_;
  std::vector<AnimationSetPtr> sets_;
  std::vector<Track> tracks_;
  std::vector<Event> events_;
  std::vector<Output> outputs_;
  std::unordered_map<std::string, std::size_t> outputIndex_;
  double time_ = 0.0;
  D3DXEVENTHANDLE nextHandle_ = 1;
};

// Registers the TransformationMatrix of every named frame of the tree.
HRESULT D3DXFrameRegisterNamedMatrices(D3DXFRAME* root, ID3DXAnimationController* controller);

// Test seam: the next `count` clones fail with hr (0 count: none).
void FailAnimationControllerClones(HRESULT hr, int count);
