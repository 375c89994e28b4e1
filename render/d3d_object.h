#pragma once
// D3DObject: one X file loaded into a frame hierarchy, with its placement
// (base, scale, rotation, position, world), its animation controller that
// cross-fades between sets on two tracks, and the animation event tables
// the file gives them (sound effects and callbacks at chosen times of a
// set). Objects are reference counted (the skinning workers hold
// references too) and registered in one list under the mesh registry lock,
// so that they can be found by name and torn down together when the device
// goes away.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/d3dx_anim.h"
#include "render/mesh_hierarchy.h"

class DSSound;

// One event of an animation-event table, as the X file holds it.
struct AnimationEvent {
  DWORD time;   // in the set's source ticks
  DWORD kind;   // 0: play a sound effect
  DWORD value;  // kind 0: the sound id
};
static_assert(sizeof(AnimationEvent) == 12);

// A set's event table: its playback type (0 loop, 1 once, 2 ping-pong) and
// events.
struct AnimationEventTable {
  DWORD playbackType = 0;
  std::vector<AnimationEvent> events;
};

// An object's copy of an event table: a kind-0 event holds the loaded sound
// (or none). The callback keys of the animation sets point at the kind of
// an event, so a copy lives as long as any set, object or duplicate that
// refers to it; it releases its sounds when the last one lets go.
struct AnimationEventCopy {
  DWORD time;
  DWORD kind;
  DWORD value;
  DSSound* sound;
  // The sound device's generation the sound was made under: once the
  // device was opened again, the sound is gone.
  std::uint32_t sound_generation = 0;
  DSSound* live_sound() const;
};
struct AnimationEventTableCopy {
  AnimationEventTableCopy() = default;
  AnimationEventTableCopy(const AnimationEventTableCopy&) = delete;
  AnimationEventTableCopy& operator=(const AnimationEventTableCopy&) = delete;
  ~AnimationEventTableCopy();
  DWORD playbackType = 0;
  std::vector<AnimationEventCopy> events;
};

class D3DObject;
// Forwards the controller's callback keys to D3DObject::ResetAnimation.
class D3DObjectHandler final : public ID3DXAnimationCallbackHandler {
 public:
  explicit D3DObjectHandler(D3DObject* owner) : object(owner) {}
  HRESULT HandleCallback(UINT track, void* callbackData) override;
  D3DObject* object;
};

using D3DObjectEventCallback = void (*)(D3DObject* object, const char* setName, void* eventData,
                                        std::uintptr_t value);

class alignas(16) D3DObject {
 public:
  enum : DWORD {
    kRebuildWorld = 0x1,      // world from base, scale, rotation and position
    kApplyAnimation = 0x2,    // apply the animation at the next update
    kUpdateFrames = 0x4,      // combined matrices from the world matrix
    kEventSetsBuilt = 0x1000000,
    kEndModeMask = 0xF0000000u,
    kEndModeHold = 0x10000000u,  // a play-once ending holds its last pose without event tables
  };

  D3DObject();  // reference count 1, flags 6, on the object list
  D3DObject(const D3DObject&) = delete;
  D3DObject& operator=(const D3DObject&) = delete;

  int AddRef() { return ++refCount; }
  // Drops a reference; at zero tears the object down and frees it.
  void Release();

  // LoadObject, then AssignEvent when there is a controller; logged as
  // "D3DObject::Load" with the path on failure.
  HRESULT Load(const char* path, DWORD options);
  HRESULT LoadObject(const char* path, DWORD options);
  HRESULT SetName(const char* text);
  // Makes the animation controller over the loaded sets (none without
  // sets) with the named frames of the tree as its outputs.
  void SetAnimationSets(std::vector<KeyframedAnimationSet> sets);
  // Advances the animation, rebuilds the world matrix and the frames'
  // combined matrices as the flags ask.
  HRESULT Update(double seconds);
  // The animation clock moves by seconds in steps of at most 1/30 s, so that
  // long frames skip no callback key.
  void AdvanceAnimation(double seconds);
  HRESULT Render();
  // Cross-fades from the current track to the other one over
  // min(transition, the set's period); the first call never fades.
  HRESULT SetAnimation(int setIndex, double transition);
  // The index of a set by name, ignoring ASCII case; -1 when none.
  int FindAnimationSet(const char* setName) const;
  // A negative index: the current set's period; else that set's, or -1.
  double GetAnimationPeriod(int setIndex) const;
  // Rebuilds the sets with the event tables' callback keys and an end key
  // one 1/30 s frame before each set's period.
  HRESULT AssignEvent();
  // Called for each callback key passed: end of a play-once set, sound
  // effects, the user event callback.
  HRESULT ResetAnimation(UINT track, void* callbackData);
  // A copy sharing the animation sets, textures and event tables; none on
  // failure. It plays nothing until SetAnimation.
  D3DObject* Duplicate();
  // Skins the container now, or hands it to the skinning workers while
  // AsyncSkinningDepth is above 0 (render/skinning.h).
  HRESULT QueueSkinning(MeshContainer* container);
  // Keeps a copy of a set's event table with its sounds ("sound\\se%03d")
  // loaded; a set that has one keeps it.
  void AddEventTable(const char* setName, const AnimationEventTable& table);

  std::atomic<int> refCount{1};
  DWORD flags = kApplyAnimation | kUpdateFrames;
  char* name = nullptr;
  char* path = nullptr;
  std::vector<KeyframedAnimationSet> animationSets;  // as loaded (not copied to duplicates)
  std::unique_ptr<ID3DXAnimationController> controller;
  double animationClock = 0.0;
  DWORD currentTrack = 0;
  DWORD setCount = 0;
  std::unordered_map<std::string, int> setIndexMap;  // lower-cased set name -> index
  DWORD trackActive[2] = {0, 0};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float rotation[3] = {0.0f, 0.0f, 0.0f};
  std::unique_ptr<std::map<std::string, std::shared_ptr<AnimationEventTableCopy>>> eventTables;
  std::unique_ptr<D3DObjectHandler> handler;
  D3DObjectEventCallback eventCallback = nullptr;
  std::uintptr_t eventCallbackValue = 0;
  int currentSetIndex = -1;
  double currentSetPeriod = 0.0;
  MeshFrame* root = nullptr;
  alignas(16) D3DXMATRIX baseMatrix;
  alignas(16) D3DXMATRIX worldMatrix;
  std::vector<int> modelIntegers;
  void (*destroyCallback)(D3DObject* object, std::uintptr_t value) = nullptr;
  std::uintptr_t destroyCallbackValue = 0;

 private:
  friend void ShutdownMeshes();
  friend D3DObject* FindD3DObject(const char* name);
  friend std::size_t D3DObjectCount();
  ~D3DObject();
  void TearDown();
  D3DObject* listPrev_ = nullptr;
  D3DObject* listNext_ = nullptr;
};

// A new registered object loaded from path; out is none on failure.
HRESULT CreateD3DObject(D3DObject** out, const char* path, DWORD options);
// The registered object of that name (ignoring case) made first; no
// reference added.
D3DObject* FindD3DObject(const char* name);
// Registered objects (for tests and reports).
std::size_t D3DObjectCount();
// Test seam: called with the options of every hierarchy load of
// D3DObject::LoadObject; a failure it returns stands for the load's.
void SetMeshLoadFaultForTest(HRESULT (*fault)(DWORD options));
// Stops the skinning workers, then tears down every registered object (its
// frames and meshes go; the object itself stays until its last release)
// and deletes every container. Run by the device shutdown.
void ShutdownMeshes();
