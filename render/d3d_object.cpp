/*
 * Loads frame hierarchies with their meshes and keyframed animation, plays and blends the
 * animation, and clones or frees the result. A load builds the frames, then the controller, and
 * finally replaces each animation set with one that carries callback keys, so event tables must be
 * added before Load (or AssignEvent run again). On each Update the controller advances time and
 * calls back through the handler into ResetAnimation, which plays sounds, ends play-once sets and
 * informs eventCallback; dirty flags then decide whether world and frame matrices are recomputed.
 * Objects are reference counted and linked in one list guarded by MeshRegistryLock. Frames must
 * not be replaced, drawn or cloned while skinning work is pending.
 */
#include "render/d3d_object.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "render/d3d_app.h"
#include "render/skinning.h"
#include "sys/local_alloc.h"
#include "vlib/sjis.h"

namespace detail_d3d_object {

// Returned by reference so that the constructor and destructor can relink the head. Hold
// MeshRegistryLock for every use.
D3DObject*& ObjectListHead() {
  static D3DObject* head = nullptr;
  return head;
}

// The copy comes from new[] and belongs to the caller, who frees it with delete[]. Null stays
// null.
char* DuplicateText(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

// Runs from every constructor, but the once_flag lets only the first one register. Only releaseAll
// is set, so the lose and restore hooks of this kind stay null.
void RegisterHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    DeviceResourceHooks hooks;
    hooks.releaseAll = ShutdownMeshes;
    SetDeviceResourceHooks(DeviceResourceKind::Meshes, hooks);
  });
}

void LogLoadFailure(const char* label, HRESULT hr, const char* path) {
  LogPrintf("%s: %s \"%s\"", label, GetErrorText(static_cast<std::uint32_t>(hr)), path ? path : "(NULL)");
}

// While set, this runs before each attempt and can make it fail; a success code lets the real load
// go on. It receives the options, so the first try and the system-memory retry can be told apart.
HRESULT (*loadFault)(DWORD options) = nullptr;

HRESULT LoadHierarchy(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                      AllocateHierarchy* alloc, D3DObjLoadUserData* user, D3DXFRAME** root,
                      std::vector<KeyframedAnimationSet>* sets) {
  if (loadFault) {
    const HRESULT hr = loadFault(options);
    if (FAILED(hr)) return hr;
  }
  return D3DXLoadMeshHierarchyFromXInMemory(data, size, options, device, alloc, user, root, sets);
}

constexpr double kFrame = 1.0 / 30.0;
// One track for the running set and one for the set being faded in; SetAnimation swaps them with
// an exclusive or of 1.
constexpr UINT kTracks = 2;

// The lower-cased name of every set of the controller -> its first index.
void FillSetIndexMap(D3DObject* o) {
  o->setIndexMap.clear();
  for (UINT i = 0; i < o->controller->GetNumAnimationSets(); ++i) {
    AnimationSetPtr set;
    if (FAILED(o->controller->GetAnimationSet(i, &set))) continue;
    std::string key = set->GetName();
    // FindAnimationSet folds its argument the same way, so lookups ignore ASCII case.
    varune::sjis::lower_ascii(key.data(), key.size());
    o->setIndexMap.emplace(key, static_cast<int>(o->setIndexMap.size()));
  }
  o->setCount = static_cast<DWORD>(o->setIndexMap.size());
}

// Each set again, with a callback key for every event of its table and an
// end key one frame before its period.
HRESULT BuildEventAnimationSets(ID3DXAnimationController* controller,
                                const std::map<std::string, std::shared_ptr<AnimationEventTableCopy>>* tables) {
  const UINT n = controller->GetNumAnimationSets();
  // The replacements are all built before any set is unregistered, because unregistering would
  // shift the indices the first loop walks.
  std::vector<AnimationSetPtr> before(n), after(n);
  HRESULT hr = S_OK;
  for (UINT i = 0; i < n; ++i) {
    if (FAILED(controller->GetAnimationSet(i, &before[i]))) continue;
    const ID3DXAnimationSet& set = *before[i];
    D3DXPLAYBACK_TYPE playback = set.GetPlaybackType();
    const double tps = set.GetSourceTicksPerSecond();
    std::vector<D3DXKEY_CALLBACK> keys;
    std::shared_ptr<AnimationEventTableCopy> table;
    if (tables) {
      auto it = tables->find(set.GetName());
      if (it != tables->end()) table = it->second;
    }
    if (table) {
      playback = static_cast<D3DXPLAYBACK_TYPE>(table->playbackType);
      // Each key points at the kind field inside the table's own element, and ResetAnimation
      // computes the event's address back from it. The table must therefore outlive the set and
      // its vector must not grow afterwards, which is why the set is given the shared pointer too.
      for (AnimationEventCopy& e : table->events) keys.push_back({static_cast<float>(e.time), &e.kind});
    }
    // Null data marks the end key, which sets without a table get as well. Key times are in ticks:
    // a period of 2 s at 4800 ticks per second gives 9600 - 160 = 9440.
    keys.push_back({static_cast<float>(set.GetPeriod() * tps - tps / 30.0), nullptr});
    after[i] = set.WithCallbacks(playback, std::move(keys), table);
  }
  for (UINT i = 0; i < n; ++i) {
    if (!after[i]) continue;
    controller->UnregisterAnimationSet(before[i].get());
    hr = controller->RegisterAnimationSet(after[i]);
  }
  // Unregistering shifts the later sets down; registering appends, so the
  // sets end in their old order.
  return hr;
}

void LogAnimationFailure(const D3DObject* o, HRESULT hr, int setIndex) {
  LogPrintf("%s: %s \"%s:%d\"", "D3DObject::SetAnimation", GetErrorText(static_cast<std::uint32_t>(hr)),
            o->name ? o->name : "(no name)", setIndex);
}

}  // namespace detail_d3d_object

// The object joins the list before anything is loaded, so code walking the list must expect a null
// name and a null root.
D3DObject::D3DObject() {
  D3DXMatrixIdentity(&baseMatrix);
  D3DXMatrixIdentity(&worldMatrix);
  detail_d3d_object::RegisterHooks();
  varune::critical_section_lock_t lock(MeshRegistryLock());
  D3DObject*& head = detail_d3d_object::ObjectListHead();
  listNext_ = head;
  if (head) head->listPrev_ = this;
  head = this;
}

D3DObject::~D3DObject() {
  // Release already holds this lock when it deletes the object, so the lock has to be one the same
  // thread can enter again.
  varune::critical_section_lock_t lock(MeshRegistryLock());
  if (listPrev_) {
    listPrev_->listNext_ = listNext_;
  } else {
    detail_d3d_object::ObjectListHead() = listNext_;
  }
  if (listNext_) listNext_->listPrev_ = listPrev_;
}

// May run twice on one object, first from ShutdownMeshes and then from the last Release. Each
// pointer is cleared after its use, so the second pass frees nothing again and does not repeat the
// destroy callback. The callback comes first, while name, frames and controller still exist.
void D3DObject::TearDown() {
  if (destroyCallback) destroyCallback(this, destroyCallbackValue);
  destroyCallback = nullptr;
  // The root frame has its own reference count; the hierarchy is destroyed only when its last user
  // lets go.
  if (root && --root->refCount <= 0) {
    AllocateHierarchy alloc(this);
    D3DXFrameDestroy(root, &alloc);
  }
  root = nullptr;
  animationSets.clear();
  controller.reset();
  delete[] path;
  delete[] name;
  path = nullptr;
  name = nullptr;
  setIndexMap.clear();
  eventTables.reset();
  handler.reset();
  modelIntegers.clear();
}

void D3DObject::Release() {
  if (--refCount > 0) return;
  // Held across both the teardown and the delete, so nobody walking the list under the lock meets
  // a half-freed object.
  varune::critical_section_lock_t lock(MeshRegistryLock());
  TearDown();
  delete this;
}

void SetMeshLoadFaultForTest(HRESULT (*fault)(DWORD options)) { detail_d3d_object::loadFault = fault; }

// Compares only the generation stored at creation with the present one and never reads through the
// pointer, so a sound that died with its device is not touched. Null means there is nothing to
// play or release.
DSSound* AnimationEventCopy::live_sound() const {
  return sound && DirectSound::Instance() && sound_generation == DirectSound::Generation() ? sound : nullptr;
}

AnimationEventTableCopy::~AnimationEventTableCopy() {
  // A sound device that went away (or was opened again) took its buffers
  // with it.
  DirectSound* ds = DirectSound::Instance();
  std::lock_guard<std::recursive_mutex> lock(SoundLock());
  for (AnimationEventCopy& e : events) {
    // The order of the tests matters: live_sound gives null when there is no device, so ds is not
    // dereferenced then. The search also skips a buffer that is no longer on the device's list.
    if (e.live_sound() && std::find(ds->buffers.begin(), ds->buffers.end(), e.sound) != ds->buffers.end()) {
      e.sound->Release();
    }
  }
}

HRESULT D3DObjectHandler::HandleCallback(UINT track, void* callbackData) {
  return object ? object->ResetAnimation(track, callbackData) : S_OK;
}

std::size_t D3DObjectCount() {
  varune::critical_section_lock_t lock(MeshRegistryLock());
  std::size_t n = 0;
  for (D3DObject* o = detail_d3d_object::ObjectListHead(); o; o = o->listNext_) ++n;
  return n;
}

// Names compare without regard to case. No reference is added for the caller.
D3DObject* FindD3DObject(const char* name) {
  if (!name) return nullptr;
  varune::critical_section_lock_t lock(MeshRegistryLock());
  // The list holds the newest object first: the one registered first is
  // the last match met.
  D3DObject* found = nullptr;
  for (D3DObject* o = detail_d3d_object::ObjectListHead(); o; o = o->listNext_) {
    if (o->name && varune::sjis::iequals(o->name, name)) found = o;
  }
  return found;
}

void ShutdownMeshes() {
  // The workers stop before any frames or meshes are freed.
  StopSkinningWorkers();
  varune::critical_section_lock_t lock(MeshRegistryLock());
  // Every object gives up its frames and meshes now, but stays, empty, on
  // the list: whoever holds it (a field map or a model that ends later)
  // frees it with its last release.
  for (D3DObject* o = detail_d3d_object::ObjectListHead(); o; o = o->listNext_) o->TearDown();
  ShutdownMeshContainers();
}

// On success the caller owns the new object. A failed one goes through Release instead of a plain
// delete, because the destructor only unlinks and TearDown is what frees a partial load.
HRESULT CreateD3DObject(D3DObject** out, const char* path, DWORD options) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* object = new D3DObject;
  const HRESULT hr = object->Load(path, options);
  if (FAILED(hr)) {
    object->Release();
    return hr;
  }
  *out = object;
  return S_OK;
}

HRESULT D3DObject::SetName(const char* text) {
  if (!text) return E_OUTOFMEMORY;
  // Copied before the old text is freed, so passing the object's own name works. A null text fails
  // and keeps the old name.
  char* copy = detail_d3d_object::DuplicateText(text);
  delete[] name;
  name = copy;
  return S_OK;
}

// Event keys are added only when the file brought animation sets, since without them there is no
// controller. A failure inside LoadObject is logged by both functions.
HRESULT D3DObject::Load(const char* file, DWORD options) {
  HRESULT hr = LoadObject(file, options);
  if (SUCCEEDED(hr) && controller) hr = AssignEvent();
  if (FAILED(hr)) detail_d3d_object::LogLoadFailure("D3DObject::Load", hr, file);
  return hr;
}

HRESULT D3DObject::LoadObject(const char* file, DWORD options) {
  // Pending skinning has to finish before the old frames are replaced.
  if (SkinningPending()) WaitSkinning();
  AllocateHierarchy alloc(this);
  D3DObjLoadUserData user(this);
  std::uint32_t size = 0;
  // A null file name or an unreadable file leaves data null, and the result stays E_FAIL.
  void* data = file ? LoadFileA(file, &size) : nullptr;
  HRESULT hr = E_FAIL;
  if (data) {
    char* copy = detail_d3d_object::DuplicateText(file);
    delete[] path;
    path = copy;
    // Has to precede the parse, which creates its mesh containers through this same allocator.
    alloc.LoadMaterialNames(data, size);
    // Managed pools are never used.
    if (!(options & (D3DXMESH_VB_WRITEONLY | D3DXMESH_VB_DYNAMIC))) {
      // With neither write-only nor dynamic asked for, the buffer goes to system memory. Options
      // of 0 thus become 0x110 once the index half below has run.
      options = (options & ~D3DXMESH_VB_MANAGED) | D3DXMESH_VB_SYSTEMMEM;
    } else {
      options &= ~D3DXMESH_VB_MANAGED;
    }
    if (!(options & (D3DXMESH_IB_WRITEONLY | D3DXMESH_IB_DYNAMIC))) {
      options = (options & ~D3DXMESH_IB_MANAGED) | D3DXMESH_IB_SYSTEMMEM;
    } else {
      options &= ~D3DXMESH_IB_MANAGED;
    }
    IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
    D3DXFRAME* loaded = nullptr;
    std::vector<KeyframedAnimationSet> sets;
    hr = detail_d3d_object::LoadHierarchy(data, size, options, device, &alloc, &user, &loaded, &sets);
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) {
      // The masks cover the system-memory and managed bits of each buffer. A retry makes sense
      // only if one of them is not yet in system memory: 0x440, both write-only, is tried again as
      // 0x550, whereas 0x110 fails at once.
      const bool vertexBit = (options & 0x30) != 0, indexBit = (options & 0x300) != 0;
      if (!(vertexBit && indexBit)) {
        if (vertexBit) {
          options |= D3DXMESH_IB_SYSTEMMEM;
        } else {
          options |= D3DXMESH_VB_SYSTEMMEM;
          if (!indexBit) options |= D3DXMESH_IB_SYSTEMMEM;
        }
        hr = detail_d3d_object::LoadHierarchy(data, size, options, device, &alloc, &user, &loaded, &sets);
      }
    }
    if (SUCCEEDED(hr)) {
      if (root && --root->refCount <= 0) D3DXFrameDestroy(root, &alloc);
      // Must be set before SetAnimationSets, which counts the frames under root and binds the
      // controller to their matrices.
      root = static_cast<MeshFrame*>(loaded);
      SetAnimationSets(std::move(sets));
      hr = BindBoneMatrices(root);
      // A name given before the load wins over the one taken from the file.
      if (!name) SetName(std::string(varune::sjis::base_name(file)).c_str());
      if (controller && setIndexMap.empty()) detail_d3d_object::FillSetIndexMap(this);
    }
    sys::LocalFree(data);
  }
  if (FAILED(hr)) detail_d3d_object::LogLoadFailure("D3DObject::LoadObject", hr, file);
  return hr;
}

// Three stages, each raising the flag for the last: animation, world matrix, frame matrices. An
// object that is neither animated nor moved skips all of them.
HRESULT D3DObject::Update(double seconds) {
  // The flag forces a pass even at zero seconds, so a set chosen by SetAnimation shows its first
  // pose on the next update.
  if (controller && (seconds > 0.0 || (flags & kApplyAnimation))) {
    AdvanceAnimation(seconds);
    flags = (flags & ~kApplyAnimation) | kUpdateFrames;
  }
  if (flags & kRebuildWorld) {
    D3DXMATRIX s, ry, rx, rz, t;
    D3DXMatrixScaling(&s, scale[0], scale[1], scale[2]);
    D3DXMatrixRotationY(&ry, rotation[1]);
    D3DXMatrixRotationX(&rx, rotation[0]);
    D3DXMatrixRotationZ(&rz, rotation[2]);
    D3DXMatrixTranslation(&t, position[0], position[1], position[2]);
    // Direct3D multiplies row vectors from the left, so the base matrix acts first, then scale,
    // the turns about Y, X and Z, and last the translation.
    worldMatrix = baseMatrix * s * ry * rx * rz * t;
    flags = (flags & ~kRebuildWorld) | kUpdateFrames;
  }
  if (flags & kUpdateFrames) {
    UpdateFrameMatrices(root, &worldMatrix);
    flags &= ~kUpdateFrames;
  }
  return S_OK;
}

HRESULT D3DObject::Render() {
  // Drawing has to wait for the skinning results.
  if (SkinningPending()) WaitSkinning();
  const HRESULT hr = D3DMesh::Draw(root);
  if (FAILED(hr)) LogFailure("D3DObject::Render", hr);
  return hr;
}

// Takes effect when AssignEvent next builds the sets. The set name is matched there exactly, case
// included.
void D3DObject::AddEventTable(const char* setName, const AnimationEventTable& table) {
  if (!setName) return;
  auto copy = std::make_shared<AnimationEventTableCopy>();
  copy->playbackType = table.playbackType;
  copy->events.reserve(table.events.size());
  for (const AnimationEvent& e : table.events) {
    // The device generation is stored with the event so that live_sound can later tell whether the
    // buffer still exists.
    AnimationEventCopy c{e.time, e.kind, e.value, nullptr, DirectSound::Generation()};
    if (e.kind == 0) {
      char name[16];
      // Kind 0 is a sound event: value 7 looks up "se007". If the sound cannot be made, the
      // pointer stays null and ResetAnimation passes the event to eventCallback instead.
      std::snprintf(name, sizeof name, "se%03u", static_cast<unsigned>(e.value));
      const char* file = GetFilePath(CurrentDataPathTable ? CurrentDataPathTable : DataPathTable, 9, name);
      if (file && *file && DirectSound::Instance()) {
        DSSound* sound = nullptr;
        if (SUCCEEDED(DirectSound::CreateWaveBuffer(file, &sound, 128, 0, 1.0f))) c.sound = sound;
      }
    }
    copy->events.push_back(c);
  }
  if (!eventTables) eventTables = std::make_unique<std::map<std::string, std::shared_ptr<AnimationEventTableCopy>>>();
  // emplace keeps the first table of a name; a later one is dropped and its destructor releases
  // its sounds.
  eventTables->emplace(setName, std::move(copy));
}

void D3DObject::SetAnimationSets(std::vector<KeyframedAnimationSet> sets) {
  animationSets = std::move(sets);
  controller.reset();
  // A file without sets leaves the object with no controller, which the other methods treat as not
  // animated.
  if (animationSets.empty()) return;
  UINT frames = 0;
  // The frame count becomes the controller's limit of outputs. The lambda returns true to keep the
  // walk going.
  if (root) ForEachFrameInOrder(root, [&](D3DXFRAME*) { return ++frames, true; });
  controller = std::make_unique<ID3DXAnimationController>(frames, static_cast<UINT>(animationSets.size()),
                                                          detail_d3d_object::kTracks, 30);
  for (const KeyframedAnimationSet& set : animationSets) {
    controller->RegisterAnimationSet(ID3DXAnimationSet::FromKeyframes(set));
  }
  // Ties the outputs to the frame matrices by name, so that advancing time writes straight into
  // the hierarchy.
  if (root) D3DXFrameRegisterNamedMatrices(root, controller.get());
}

void D3DObject::AdvanceAnimation(double seconds) {
  if (!controller) return;
  animationClock += seconds;
  // Long gaps are cut into steps of one frame, so no single call moves further than that: 0.05 s
  // becomes one step of 1/30 s and a rest of 1/60 s.
  const double r = std::fmod(seconds, detail_d3d_object::kFrame);
  const int steps = static_cast<int>((seconds - r) / detail_d3d_object::kFrame);
  for (int i = 0; i < steps; ++i) controller->AdvanceTime(detail_d3d_object::kFrame, handler.get());
  // Also called with a rest of zero, which is how a forced update at zero seconds still applies
  // the pose.
  controller->AdvanceTime(r, handler.get());
}

HRESULT D3DObject::AssignEvent() {
  if (!controller) {
    LogFailure("D3DObject::AssignEvent", E_FAIL);
    return E_FAIL;
  }
  detail_d3d_object::BuildEventAnimationSets(controller.get(), eventTables.get());
  flags |= kEventSetsBuilt | kApplyAnimation;
  animationClock = 0.0;
  controller->ResetTime();
  if (!handler) handler = std::make_unique<D3DObjectHandler>(this);
  // Built again because the sets have just been unregistered and registered anew.
  detail_d3d_object::FillSetIndexMap(this);
  return S_OK;
}

// Starts the set on the idle track and fades the old track out, or cuts over when the transition
// is zero or less. The object's own fields change only on success. Choosing the set that is
// already playing restarts it on the other track.
HRESULT D3DObject::SetAnimation(int setIndex, double transition) {
  HRESULT hr = E_FAIL;
  double period = 0.0;
  const UINT current = currentTrack, next = currentTrack ^ 1u;
  if (controller) {
    const double now = controller->GetTime();
    AnimationSetPtr set;
    hr = setIndex < 0 ? D3DERR_INVALIDCALL : controller->GetAnimationSet(static_cast<UINT>(setIndex), &set);
    if (SUCCEEDED(hr)) hr = controller->SetTrackAnimationSet(next, set);
    if (SUCCEEDED(hr)) {
      period = set->GetPeriod();
      // A fade never lasts longer than the new set, and the very first set has nothing to fade
      // from.
      transition = std::min(transition, period);
      if (currentSetIndex == -1) transition = 0.0;
      // Keys left from an unfinished earlier fade would otherwise still switch off or reweight
      // these tracks.
      controller->UnkeyAllTrackEvents(current);
      controller->UnkeyAllTrackEvents(next);
      if (transition <= 0.0) {
        controller->SetTrackEnable(current, FALSE);
        controller->SetTrackSpeed(current, 0.0f);
        controller->SetTrackWeight(current, 0.0f);
        controller->SetTrackEnable(next, TRUE);
        controller->SetTrackPosition(next, 0.0);
        controller->SetTrackSpeed(next, 1.0f);
        hr = controller->SetTrackWeight(next, 1.0f);
      } else {
        D3DXTRACK_DESC desc{};
        if (SUCCEEDED(controller->GetTrackDesc(current, &desc))) {
          const double old = GetAnimationPeriod(currentSetIndex);
          // The old set holds its last pose instead of wrapping.
          if (desc.Position >= old) controller->SetTrackPosition(current, std::max(0.0, std::nextafter(old, -DBL_MAX)));
          // A play-once set that ended has had its track disabled by ResetAnimation; it must be
          // enabled again to take part in the blend.
          if (!desc.Enable) controller->SetTrackEnable(current, TRUE);
        }
        // The old pose stands still while its weight falls. With now at 10 and a transition of
        // 0.2, the weights cross between 10 and 10.2, and the old track is switched off at 10.2.
        controller->SetTrackSpeed(current, 0.0f);
        // The key calls return an event handle, and zero means the event could not be queued.
        if (!controller->KeyTrackEnable(current, FALSE, now + transition) ||
            !controller->KeyTrackWeight(current, 0.0f, now, transition, D3DXTRANSITION_LINEAR)) {
          hr = E_FAIL;
        } else {
          controller->SetTrackEnable(next, TRUE);
          controller->SetTrackPosition(next, 0.0);
          controller->SetTrackSpeed(next, 1.0f);
          hr = controller->KeyTrackWeight(next, 1.0f, now, transition, D3DXTRANSITION_LINEAR) ? S_OK : E_FAIL;
        }
      }
    }
  }
  if (FAILED(hr)) {
    detail_d3d_object::LogAnimationFailure(this, hr, setIndex);
    return hr;
  }
  currentSetIndex = setIndex;
  currentSetPeriod = period;
  animationClock = 0.0;
  // From here on ResetAnimation ignores callbacks of the outgoing track, even while it is still
  // fading.
  trackActive[current] = 0;
  trackActive[next] = 1;
  flags |= kApplyAnimation;
  currentTrack = next;
  return S_OK;
}

// Gives -1 for a null or unknown name; SetAnimation rejects that with D3DERR_INVALIDCALL.
int D3DObject::FindAnimationSet(const char* setName) const {
  if (!setName) return -1;
  std::string key = setName;
  varune::sjis::lower_ascii(key.data(), key.size());
  auto it = setIndexMap.find(key);
  return it == setIndexMap.end() ? -1 : it->second;
}

// A negative index asks for the stored period of the current set. An index the controller cannot
// resolve gives -1.0.
double D3DObject::GetAnimationPeriod(int setIndex) const {
  if (setIndex < 0) return currentSetPeriod;
  AnimationSetPtr set;
  if (!controller || FAILED(controller->GetAnimationSet(static_cast<UINT>(setIndex), &set))) return -1.0;
  return set->GetPeriod();
}

// Reached from inside AdvanceTime through the handler. Null data is the end key; other values,
// except 1, are addresses of an event's kind field. Lookup trouble is answered with S_OK.
HRESULT D3DObject::ResetAnimation(UINT track, void* callbackData) {
  if (track > 1 || !trackActive[track] || !controller) return S_OK;
  AnimationSetPtr set;
  if (FAILED(controller->GetTrackAnimationSet(track, &set))) return S_OK;
  const char* setName = set->GetName();
  if (!callbackData) {
    bool reset = false;
    if (eventTables) {
      auto it = eventTables->find(setName);
      // With event tables the set's own table decides whether it stops at its end; without any,
      // the object's end-mode flags do.
      reset = it != eventTables->end() && it->second->playbackType == D3DXPLAY_ONCE;
    } else {
      reset = (flags & kEndModeMask) == kEndModeHold;
    }
    if (reset) {
      controller->SetTrackEnable(currentTrack, TRUE);
      controller->SetTrackPosition(currentTrack, currentSetPeriod);
      controller->SetTrackSpeed(currentTrack, 1.0f);
      controller->SetTrackWeight(currentTrack, 1.0f);
      const HRESULT hr = controller->SetTrackEnable(currentTrack, FALSE);
      // Further callbacks of this track are ignored until SetAnimation marks a track active again.
      trackActive[currentTrack] = 0;
      if (FAILED(hr)) LogFailure("D3DObject::ResetAnimation", hr);
    }
  }
  if (track != currentTrack) trackActive[track] = 0;
  const auto* event = callbackData && callbackData != reinterpret_cast<void*>(1)
                          ? reinterpret_cast<const AnimationEventCopy*>(static_cast<const char*>(callbackData) -
                                                                        offsetof(AnimationEventCopy, kind))
                          : nullptr;
  if (event && event->kind == 0 && event->sound) {
    // An event whose sound died with its device is dropped silently and does not reach
    // eventCallback.
    if (DSSound* sound = event->live_sound()) sound->Play(0);
  } else if (eventCallback) {
    // The end key arrives here too, with null data and after the track has been stopped.
    eventCallback(this, setName, callbackData, eventCallbackValue);
  }
  return S_OK;
}

D3DObject* D3DObject::Duplicate() {
  auto* copy = new D3DObject;
  if (SkinningPending()) WaitSkinning();
  copy->flags = flags;
  if (name) copy->SetName(name);
  if (path) copy->path = detail_d3d_object::DuplicateText(path);
  // Stays a failure when there is no root, so an object without frames cannot be duplicated.
  HRESULT hr = E_FAIL;
  if (root) {
    copy->root = root->Clone();
    if (copy->root) hr = BindBoneMatrices(copy->root);
  }
  if (SUCCEEDED(hr) && controller) {
    const HRESULT cloned = controller->CloneAnimationController(
        controller->GetMaxNumAnimationOutputs(), controller->GetMaxNumAnimationSets(), controller->GetMaxNumTracks(),
        controller->GetMaxNumEvents(), &copy->controller);
    // The outputs are bound by name to the copy's own frames, so the two objects animate
    // independently.
    if (FAILED(cloned) || FAILED(D3DXFrameRegisterNamedMatrices(copy->root, copy->controller.get()))) {
      // The frames without the animation state.
      copy->controller.reset();
      return copy;
    }
  }
  if (SUCCEEDED(hr)) {
    copy->animationClock = animationClock;
    copy->currentTrack = currentTrack;
    copy->setCount = setCount;
    copy->setIndexMap = setIndexMap;
    if (copy->controller) {
      // The copy starts with nothing playing, although it remembers the current set; SetAnimation
      // has to start one.
      for (UINT t = 0; t < copy->controller->GetMaxNumTracks(); ++t) copy->controller->SetTrackEnable(t, FALSE);
    }
    copy->trackActive[0] = copy->trackActive[1] = 0;
    std::memcpy(copy->position, position, sizeof position);
    std::memcpy(copy->scale, scale, sizeof scale);
    std::memcpy(copy->rotation, rotation, sizeof rotation);
    // The tables are shared: the sets' callback keys point into them.
    if (eventTables) copy->eventTables = std::make_unique<std::map<std::string, std::shared_ptr<AnimationEventTableCopy>>>(*eventTables);
    // A handler of its own, so that callbacks reach the copy and not the original.
    if (handler) copy->handler = std::make_unique<D3DObjectHandler>(copy);
    // The event callback is carried over, but the destroy callback is not.
    copy->eventCallback = eventCallback;
    copy->eventCallbackValue = eventCallbackValue;
    copy->currentSetIndex = currentSetIndex;
    copy->currentSetPeriod = currentSetPeriod;
    copy->baseMatrix = baseMatrix;
    copy->worldMatrix = worldMatrix;
    return copy;
  }
  LogFailure("D3DObject::Duplicate", hr);
  copy->Release();
  return nullptr;
}
