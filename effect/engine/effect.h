#pragma once
// Effect objects and the effect registry. Every effect of the game is a
// CEffect in one program-wide registry: stepped by UpdateEffects under the
// update masks, drawn layer by layer by DrawEffects with that layer's device
// states, deleted when its update reports that it has ended (or only taken
// out, when another object owns it), and all deleted by ClearEffects.
//
// Main thread only; the registry and the values below are plain globals.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct D3DXVECTOR3;

// Draw layers 0..16; 16 is never drawn.
constexpr int kEffectLayerCount = 17;

class CEffect {
 public:
  enum : std::uint32_t {
    EFFECT_REGISTERED = 0x1,  // sits in the registry
    EFFECT_STARTED = 0x2,     // an update reported that it goes on (or an external effect ended)
    EFFECT_EXTERNAL = 0x4,    // another object owns it: the registry never deletes it when it ends
  };

  // A non-zero register mode registers it at once (see Register). The update
  // mask becomes 2 while EffectSpawnFlag is set, unless all its bits are set.
  CEffect(int layer, std::uint32_t updateMask, std::uint32_t drawMask, double elapsed, int registerMode);
  CEffect(const CEffect&) = delete;
  CEffect& operator=(const CEffect&) = delete;
  // Leaves the registry when still in it; expires the life token.
  virtual ~CEffect();

  virtual void SetPosition(const D3DXVECTOR3* position) { (void)position; }
  virtual void SetScale(float scale) { (void)scale; }
  virtual void SetColor(std::uint32_t argb) { (void)argb; }
  virtual void SetAlpha(int alpha) { (void)alpha; }
  virtual void SetSwitch(int on, int value) { (void)on, (void)value; }
  virtual void SetParam(int a, int b) { (void)a, (void)b; }
  // False when the effect has ended.
  virtual bool Update(double dt) = 0;
  virtual bool Draw() { return true; }
  virtual int Query() { return 1; }
  struct Record {
    std::uint8_t bytes[16];
  };
  virtual void Collect(std::vector<Record>& records) { (void)records; }

  // Modes: 1 a free slot (the last freed) or appended; 2 at the front; 3
  // appended; 4 layers 1 and 2 as 2, others as 1; 5 layers 1 and 2 as 3,
  // others as 1. Others leave it out with slot -1. Nothing when registered.
  // Returns the slot (or -1).
  int Register(int mode);
  // Only when registered: frees its slot; `slot` keeps the old index.
  void Unregister();

  // Expires when the effect is destroyed (also by ClearEffects): owners of
  // an external effect keep this and never touch an effect whose token expired.
  std::weak_ptr<const void> LifeToken() const { return life_; }

  std::int32_t slot = -1;
  std::int32_t layer = 0;
  std::uint32_t flags = 0;
  std::uint32_t updateMask = 0;
  std::uint32_t drawMask = 0;
  std::int32_t volume = 100;
  double elapsed = 0.0;
  // The clock's value at the end of the frame before, as it was stored: the
  // emission clock counts moments from it, not from elapsed − dt, which can
  // round to the other side of a moment.
  double elapsedBefore = 0.0;
  // Moves the clock on by dt, keeping where it stood.
  void Advance(double dt) {
    elapsedBefore = elapsed;
    elapsed += dt;
  }
  std::int32_t spare[3] = {0, 0, 0};

 private:
  std::shared_ptr<const void> life_;
};

// The slot array, its free-slot list (last freed, first reused) and the
// live counter of every layer.
struct EffectRegistry {
  static int Insert(CEffect* effect);
  static void Append(CEffect* effect);
  static int Push(CEffect* effect);
  // Inserts at slot 0: every entry moves up one slot, moved effects get
  // their new `slot`, every free index grows by one.
  static int PushFront(CEffect* effect);
  // Empties the slot array and the free list (the layer counters stay).
  static void Reset();

  static std::vector<CEffect*>& Slots();
  static std::vector<int>& FreeSlots();
  static int Count() { return static_cast<int>(Slots().size()); }
  static int LiveCount() { return static_cast<int>(Slots().size() - FreeSlots().size()); }
  static CEffect* At(int index);
  // Appends into a fresh array one entry longer each time, as the original
  // slot array did (the benchmark compares the two); off by default.
  static bool growByOne;
};

extern int EffectLayerCounts[kEffectLayerCount];

// Program-wide effect values.
extern double EffectFrameTime;        // the frame time while UpdateEffects runs, else 0
extern std::uint32_t EffectUpdateMask; // which update masks advance (all bits)
extern std::uint32_t EffectDrawMask;  // the mask of the DrawEffects call in progress
extern std::int32_t EffectDrawLayer;  // the layer of the DrawEffects call in progress (16)
extern std::uint8_t EffectSpawnFlag;  // new effects take update mask 2 while set
extern std::int32_t EffectSoundVolume; // percent applied to effect sounds (100)
// Set by the 3-D holder around its effect update and its 3-D draw (through
// vlib/effect_port.h) for the effects that read it.
extern std::uint8_t EffectDrawingFlag;

// The recent-sound map: cues that may not start again yet, with their
// remaining seconds.
std::map<std::string, double>& EffectRecentSounds();

// Sets EffectSpawnFlag (or EffectUpdateMask) for a scope and restores the
// earlier value at its end, also when an exception passes.
class EffectSpawnFlagScope {
 public:
  explicit EffectSpawnFlagScope(std::uint8_t value = 1) : saved_(EffectSpawnFlag) { EffectSpawnFlag = value; }
  ~EffectSpawnFlagScope() { EffectSpawnFlag = saved_; }
  EffectSpawnFlagScope(const EffectSpawnFlagScope&) = delete;
  EffectSpawnFlagScope& operator=(const EffectSpawnFlagScope&) = delete;

 private:
  std::uint8_t saved_;
};
class EffectUpdateMaskScope {
 public:
  explicit EffectUpdateMaskScope(std::uint32_t mask) : saved_(EffectUpdateMask) { EffectUpdateMask = mask; }
  ~EffectUpdateMaskScope() { EffectUpdateMask = saved_; }
  EffectUpdateMaskScope(const EffectUpdateMaskScope&) = delete;
  EffectUpdateMaskScope& operator=(const EffectUpdateMaskScope&) = delete;

 private:
  std::uint32_t saved_;
};

// One effect step with EffectFrameTime; true while it goes on.
bool StepEffect(CEffect* effect);
// The camera path tween, then every slot once (entries added above the
// current index in this pass are stepped too), then the recent-sound
// countdown. Always true.
bool UpdateEffects(double dt);
void DrawEffect(CEffect* effect);
void DrawLayerEffects();
// Draws one layer with its device states (layers 2 and 5 also draw layer
// 3); nothing at all when the layer has no live effects. Always true.
bool DrawEffects(int layer, std::uint32_t drawMask);
// Deletes every registered effect (external ones too), resets the registry,
// the recent-sound map, EffectSoundVolume and the camera path.
void ClearEffects();

// True the first time a key is asked in a process (or since the reset): the
// effects' warnings that are logged once.
bool EffectLogOnce(const std::string& key);
// Forgets the keys asked; tests call it so each sees its warnings.
void ResetEffectLogOnce();

// Holds an external effect for its owner: registers it (mode 1 when not
// yet registered) with EFFECT_EXTERNAL set. Ended() once it left the
// registry or was destroyed; Release() deletes it unless ClearEffects
// already did.
class EffectHolder {
 public:
  EffectHolder() = default;
  explicit EffectHolder(CEffect* effect) { Adopt(effect); }
  ~EffectHolder() { Release(); }
  EffectHolder(const EffectHolder&) = delete;
  EffectHolder& operator=(const EffectHolder&) = delete;

  void Adopt(CEffect* effect);
  // The effect, or null once it was destroyed.
  CEffect* Get() const { return life_.expired() ? nullptr : effect_; }
  bool Ended() const;
  void Release();

 private:
  CEffect* effect_ = nullptr;
  std::weak_ptr<const void> life_;
};
