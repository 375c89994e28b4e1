/*
 * Keeps the program-wide array of effects and runs them through their life: construction or
 * Register puts an effect in a slot, UpdateEffects steps it, DrawEffects draws it by layer, and
 * its end removes or deletes it. Removal empties a slot instead of closing the gap, so loops by
 * index survive effects that end or start during a pass. StepEffect publishes the running effect's
 * volume and spawn flag in globals, which the CEffect constructor reads, so effects created inside
 * an update inherit them. EffectHolder pairs a raw pointer with a life token so that an owner
 * notices when ClearEffects has deleted its effect.
 */
#include "effect/engine/effect.h"

#include <algorithm>
#include <set>
#include <string>

#include "effect/engine/effect_scene.h"
#include "render/d3d_app.h"
#include "render/render_state.h"

int EffectLayerCounts[kEffectLayerCount] = {};
double EffectFrameTime = 0.0;
std::uint32_t EffectUpdateMask = 0xFFFFFFFFu;
std::uint32_t EffectDrawMask = 0xFFFFFFFFu;
std::int32_t EffectDrawLayer = 16;
std::uint8_t EffectSpawnFlag = 0;
std::int32_t EffectSoundVolume = 100;
std::uint8_t EffectDrawingFlag = 0;

namespace detail_effect {

// Every index in the free list names a null slot, and LiveCount relies on this by subtracting one
// size from the other.
struct registry_t {
  std::vector<CEffect*> slots;
  std::vector<int> free;
};
registry_t& registry() {
  // Built on first use, so an effect created during static initialisation still finds it.
  static registry_t r;
  return r;
}

void count(int layer, int delta) {
  // Layers outside the table are accepted but not counted.
  if (layer >= 0 && layer < kEffectLayerCount) EffectLayerCounts[layer] += delta;
}

// Puts back the values StepEffect changes around an update.
struct step_values_t {
  // Captured on construction, so the object must exist before StepEffect sets the effect's own
  // volume.
  std::int32_t volume = EffectSoundVolume;
  ~step_values_t() {
    EffectSpawnFlag = 0;
    EffectSoundVolume = volume;
  }
};

}  // namespace detail_effect

std::map<std::string, double>& EffectRecentSounds() {
  static std::map<std::string, double> m;
  return m;
}

// --- CEffect ---

CEffect::CEffect(int layer_, std::uint32_t updateMask_, std::uint32_t drawMask_, double elapsed_, int registerMode)
    : layer(layer_),
      updateMask(EffectSpawnFlag && updateMask_ != 0xFFFFFFFFu ? 2u : updateMask_),
      drawMask(drawMask_),
      volume(EffectSoundVolume),
      elapsed(elapsed_),
      elapsedBefore(elapsed_),
      life_(std::make_shared<char>(0)) {
  // The derived part is not built yet; this is fine because Register only stores the pointer and
  // reads the layer, without a virtual call.
  if (registerMode) Register(registerMode);
}

CEffect::~CEffect() {
  Unregister();
  // This runs after the derived destructors, so the token is still valid while they work.
  life_.reset();
}

int CEffect::Register(int mode) {
  if (flags & EFFECT_REGISTERED) return slot;
  const bool frontLayer = layer == 1 || layer == 2;
  // Modes 4 and 5 are resolved to a plain mode first: layer 2 with mode 4 goes to the front, layer
  // 3 with mode 4 takes a free slot.
  if (mode == 4) mode = frontLayer ? 2 : 1;
  if (mode == 5) mode = frontLayer ? 3 : 1;
  switch (mode) {
    case 1:
      slot = EffectRegistry::Insert(this);
      break;
    case 2:
      slot = EffectRegistry::PushFront(this);
      break;
    case 3:
      slot = EffectRegistry::Push(this);
      break;
    default:
      slot = -1;
      // Neither the flag nor the layer count is touched, so a later Unregister does nothing.
      return -1;
  }
  flags |= EFFECT_REGISTERED;
  detail_effect::count(layer, 1);
  return slot;
}

void CEffect::Unregister() {
  if (!(flags & EFFECT_REGISTERED)) return;
  // Clearing the flag first makes a second call, such as the destructor's after an early
  // Unregister, return at once and not lower the count twice.
  flags &= ~EFFECT_REGISTERED;
  auto& r = detail_effect::registry();
  // After a Reset the slot may be gone or belong to another effect; then only the layer count is
  // lowered.
  if (slot >= 0 && static_cast<std::size_t>(slot) < r.slots.size() && r.slots[slot] == this) {
    r.slots[slot] = nullptr;
    r.free.push_back(slot);
  }
  detail_effect::count(layer, -1);
}

// --- EffectRegistry ---

std::vector<CEffect*>& EffectRegistry::Slots() { return detail_effect::registry().slots; }
std::vector<int>& EffectRegistry::FreeSlots() { return detail_effect::registry().free; }

CEffect* EffectRegistry::At(int index) {
  auto& s = Slots();
  return index >= 0 && static_cast<std::size_t>(index) < s.size() ? s[index] : nullptr;
}

int EffectRegistry::Insert(CEffect* effect) {
  auto& r = detail_effect::registry();
  if (!r.free.empty()) {
    const int index = r.free.back();
    r.free.pop_back();
    r.slots[index] = effect;
    return index;
  }
  return Push(effect);
}

bool EffectRegistry::growByOne = false;

void EffectRegistry::Append(CEffect* effect) {
  auto& slots = detail_effect::registry().slots;
  if (!growByOne) {
    slots.push_back(effect);
    return;
  }
  std::vector<CEffect*> longer;
  // Reserving first fixes the capacity, so neither the assign nor the push_back has to reallocate.
  longer.reserve(slots.size() + 1);
  longer.assign(slots.begin(), slots.end());
  longer.push_back(effect);
  slots.swap(longer);
}

int EffectRegistry::Push(CEffect* effect) {
  // The count before the append is the index the new entry gets.
  const int index = Count();
  Append(effect);
  return index;
}

int EffectRegistry::PushFront(CEffect* effect) {
  auto& r = detail_effect::registry();
  r.slots.insert(r.slots.begin(), effect);
  // Starts at 1 because the new effect's own slot is set by Register from the returned 0.
  for (std::size_t i = 1; i < r.slots.size(); ++i) {
    if (r.slots[i]) r.slots[i]->slot = static_cast<std::int32_t>(i);
  }
  // The empty slots moved up too: a free index 2 now names slot 3. Left alone, Insert would
  // overwrite a live effect.
  for (int& index : r.free) ++index;
  return 0;
}

void EffectRegistry::Reset() {
  auto& r = detail_effect::registry();
  r.slots.clear();
  r.slots.shrink_to_fit();
  r.free.clear();
}

// --- Stepping and drawing ---

bool StepEffect(CEffect* effect) {
  if (!effect) return false;
  // A masked effect is still updated, but with dt 0, so its clock stands still.
  double dt = (effect->updateMask & EffectUpdateMask) ? EffectFrameTime : 0.0;
  // A negative clock is a start delay. From -0.05 with dt 0.02 it moves to -0.03 and the effect
  // waits without an update. On reaching 0 the overshoot is dropped, so the effect begins at
  // exactly 0.
  if (effect->elapsed < 0.0) {
    effect->elapsed += dt;
    effect->elapsedBefore = effect->elapsed;
    if (effect->elapsed < 0.0) return true;
    effect->elapsed = effect->elapsedBefore = 0.0;
  }
  // Until one update has reported that it goes on, updates get dt 0, so the first frame shows the
  // effect at its starting time.
  if (!(effect->flags & CEffect::EFFECT_STARTED)) dt = 0.0;
  bool goesOn;
  {
    detail_effect::step_values_t restore;
    EffectSoundVolume = effect->volume;
    // Effects constructed during this update then take update mask 2 as well, and are held or
    // advanced with their parent.
    if (effect->updateMask & 2u) EffectSpawnFlag = 1;
    // The clock moves before Update, so Update sees the new time in elapsed and the old one in
    // elapsedBefore.
    effect->Advance(dt);
    goesOn = effect->Update(dt);
    if (goesOn) {
      effect->flags |= CEffect::EFFECT_STARTED;
    } else if (effect->flags & CEffect::EFFECT_EXTERNAL) {
      // The owner keeps the object; only its slot is given up. The started flag lets a DrawEffect
      // call by the owner still pass, even if the effect ended in its first update.
      effect->Unregister();
      effect->flags |= CEffect::EFFECT_STARTED;
    } else {
      // The destructor still runs under this effect's volume and spawn flag. Nothing may touch the
      // effect after this, which is why the result sits in a local.
      delete effect;
    }
  }
  return goesOn;
}

bool UpdateEffects(double dt) {
  EffectCameraPath& path = EffectCameraPath::Get();
  // The camera is settled before the effects, so their updates see this frame's view.
  if (path.duration != 0.0) path.Step(dt);
  path.Apply();
  EffectFrameTime = dt;
  // A destructor does the reset, so the frame time returns to 0 even when an update throws.
  struct frame_time_reset_t {
    ~frame_time_reset_t() { EffectFrameTime = 0.0; }
  } reset;
  // The count is taken once: an effect appended during the pass waits for the next frame, while
  // one put into a free slot further on is stepped in this pass.
  const int count = EffectRegistry::Count();
  for (int i = 0; i < count; ++i) StepEffect(EffectRegistry::At(i));
  // A paused frame leaves the sound countdown alone.
  if (dt != 0.0) {
    auto& recent = EffectRecentSounds();
    for (auto it = recent.begin(); it != recent.end();) {
      it->second -= dt;
      it = it->second <= 0.0 ? recent.erase(it) : std::next(it);
    }
  }
  return true;
}

void DrawEffect(CEffect* effect) {
  if (!effect || effect->elapsed < 0.0 || !(effect->drawMask & EffectDrawMask) || effect->layer != EffectDrawLayer ||
      !(effect->flags & CEffect::EFFECT_STARTED)) {
    return;
  }
  effect->Draw();
}

void DrawLayerEffects() {
  const int count = EffectRegistry::Count();
  for (int i = 0; i < count; ++i) DrawEffect(EffectRegistry::At(i));
}

namespace detail_effect {

// The world transform read at the start of a draw, put back (on the device
// and in the wrapper's cache) at its end when the read worked.
struct world_restore_t {
  D3DXMATRIX saved;
  bool read = false;
  world_restore_t() {
    if (g_d3dApp && g_d3dApp->device) read = SUCCEEDED(g_d3dApp->device->GetTransform(D3DTS_WORLD, &saved));
  }
  ~world_restore_t() {
    if (!read || !g_d3dApp || !g_d3dApp->device) return;
    g_d3dApp->device->SetTransform(D3DTS_WORLD, &saved);
    g_d3dApp->world = saved;
  }
};

struct state_t {
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// Layer 2 and 5 passes: the layer, then layer 3 over it.
void draw_with_layer3(int layer, bool modulate2x) {
  {
    // The guard is optional, hence the pointer. Its block ends before layer 3 is drawn, so layer 3
    // does not get the doubled colour.
    std::unique_ptr<varune::graphic::texture_stage_guard_t> colour;
    if (modulate2x) colour = std::make_unique<varune::graphic::texture_stage_guard_t>(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X, varune::graphic::guard_set::if_read);
    DrawLayerEffects();
  }
  // DrawEffect compares each effect with this global, so switching it selects the second layer.
  EffectDrawLayer = 3;
  DrawLayerEffects();
  EffectDrawLayer = layer;
}

}  // namespace detail_effect

bool DrawEffects(int layer, std::uint32_t drawMask) {
  if (layer < 0 || layer >= kEffectLayerCount) return true;
  const bool withLayer3 = layer == 2 || layer == 5;
  // Layers 2 and 5 go on when only layer 3 has effects, since they draw it too.
  if (EffectLayerCounts[layer] == 0 && !(withLayer3 && EffectLayerCounts[3] != 0)) return true;
  // The layer counters survive a Reset, so they alone do not prove that an effect is left.
  if (EffectRegistry::LiveCount() == 0) return true;
  CEffectScene::Apply();
  {
    detail_effect::world_restore_t world;
    EffectDrawLayer = layer;
    EffectDrawMask = drawMask;
    switch (layer) {
      case 0: {
        // The guards last until the end of this case, so the states hold for the whole layer and
        // are put back before the next one.
        varune::graphic::render_state_guard_t ref(D3DRS_ALPHAREF, 8, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t func(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t test(D3DRS_ALPHATESTENABLE, TRUE, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, varune::graphic::guard_set::if_read);
        DrawLayerEffects();
        break;
      }
      case 2:
        detail_effect::draw_with_layer3(2, false);
        break;
      case 5:
        detail_effect::draw_with_layer3(5, true);
        break;
      case 4: {
        varune::graphic::texture_stage_guard_t colour(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X, varune::graphic::guard_set::if_read);
        DrawLayerEffects();
        break;
      }
      case 7: {
        varune::graphic::render_state_guard_t specular(D3DRS_SPECULARENABLE, FALSE, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t fog(D3DRS_FOGENABLE, FALSE, varune::graphic::guard_set::if_read);
        varune::graphic::render_state_guard_t lighting(D3DRS_LIGHTING, FALSE, varune::graphic::guard_set::if_read);
        DrawLayerEffects();
        break;
      }
      default:
        DrawLayerEffects();
        break;
    }
  }
  CEffectScene& scene = CEffectScene::Get();
  if (scene.applied) scene.ClearFlags();
  return true;
}

void ClearEffects() {
  // A destructor may start another effect (a spell's field fade back) in a
  // slot already passed: go round again until nothing is left.
  for (int round = 0; round < 8 && EffectRegistry::LiveCount() > 0; ++round) {
    // Count is read again on each turn because a destructor may append an effect.
    for (int i = 0; i < EffectRegistry::Count(); ++i) {
      if (CEffect* e = EffectRegistry::At(i)) delete e;
    }
  }
  // Must follow the deletions, as each destructor adds its slot to the free list.
  EffectRegistry::Reset();
  EffectRecentSounds().clear();
  EffectSoundVolume = 100;
  EffectCameraPath::Get().Reset();
}

namespace detail_effect {
std::set<std::string>& log_keys() {
  static std::set<std::string> keys;
  return keys;
}
}  // namespace detail_effect

bool EffectLogOnce(const std::string& key) { return detail_effect::log_keys().insert(key).second; }
void ResetEffectLogOnce() { detail_effect::log_keys().clear(); }

// --- EffectHolder ---

void EffectHolder::Adopt(CEffect* effect) {
  // The effect held before is deleted first, so a holder owns at most one.
  Release();
  effect_ = effect;
  if (!effect) return;
  life_ = effect->LifeToken();
  if (!(effect->flags & CEffect::EFFECT_REGISTERED)) effect->Register(1);
  // Without this flag StepEffect would delete the effect at its end while the holder still owns
  // it.
  effect->flags |= CEffect::EFFECT_EXTERNAL;
}

bool EffectHolder::Ended() const {
  CEffect* e = Get();
  return !e || !(e->flags & CEffect::EFFECT_REGISTERED);
}

void EffectHolder::Release() {
  // Get returns null when ClearEffects was faster, which prevents a second delete. The destructor
  // also takes the effect out of the registry.
  if (CEffect* e = Get()) delete e;
  effect_ = nullptr;
  life_.reset();
}
