#pragma once
// D3DObject: one X file loaded into a frame hierarchy, with its placement
// (base, scale, rotation, position, world), its animation sets and the
// animation event tables the file gives them. Objects are reference counted
// (the skinning workers hold references too) and registered in one list
// under the mesh registry lock, so that they can be found by name and torn
// down together when the device goes away.
//
// The animation controller that plays the sets is not built yet: the sets
// are kept as the loader read them (animationSets).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/mesh_hierarchy.h"

// One event of an animation-event table, as the X file holds it.
struct AnimationEvent {
  DWORD time;   // in the set's source ticks
  DWORD kind;   // 0: play a sound effect
  DWORD value;  // kind 0: the sound id
};
static_assert(sizeof(AnimationEvent) == 12);

// A set's event table: its playback type (0 loop, 1 once, 2 ping-pong) and
// events. Shared between an object and its copies.
struct AnimationEventTable {
  DWORD playbackType = 0;
  std::vector<AnimationEvent> events;
};

class alignas(16) D3DObject {
 public:
  enum : DWORD {
    kRebuildWorld = 0x1,      // world from base, scale, rotation and position
    kApplyAnimation = 0x2,    // apply the animation at the next update
    kUpdateFrames = 0x4,      // combined matrices from the world matrix
    kEventSetsBuilt = 0x1000000,
  };

  D3DObject();  // reference count 1, flags 6, on the object list
  D3DObject(const D3DObject&) = delete;
  D3DObject& operator=(const D3DObject&) = delete;

  int AddRef() { return ++refCount; }
  // Drops a reference; at zero tears the object down and frees it.
  void Release();

  // LoadObject, logged as "D3DObject::Load" with the path on failure.
  HRESULT Load(const char* path, DWORD options);
  HRESULT LoadObject(const char* path, DWORD options);
  HRESULT SetName(const char* text);
  // Rebuilds the world matrix and the frames' combined matrices as the
  // flags ask.
  HRESULT Update(double seconds);
  HRESULT Render();
  // Skins the container now, or hands it to the skinning workers while
  // AsyncSkinningDepth is above 0 (render/skinning.h).
  HRESULT QueueSkinning(MeshContainer* container);
  // Keeps a copy of a set's event table; a set that has one keeps it.
  void AddEventTable(const char* setName, const AnimationEventTable& table);

  std::atomic<int> refCount{1};
  DWORD flags = kApplyAnimation | kUpdateFrames;
  char* name = nullptr;
  char* path = nullptr;
  std::vector<KeyframedAnimationSet> animationSets;
  double animationClock = 0.0;
  DWORD currentTrack = 0;
  DWORD setCount = 0;
  std::unordered_map<std::string, int> setIndexMap;  // lower-cased set name -> index
  DWORD trackActive[2] = {0, 0};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float rotation[3] = {0.0f, 0.0f, 0.0f};
  std::unique_ptr<std::map<std::string, std::shared_ptr<AnimationEventTable>>> eventTables;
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
// The first registered object of that name, ignoring case; no reference added.
D3DObject* FindD3DObject(const char* name);
// Registered objects (for tests and reports).
std::size_t D3DObjectCount();
// Stops the skinning workers, then tears down every registered object and
// container, whatever their reference counts. Run by the device shutdown.
void ShutdownMeshes();
