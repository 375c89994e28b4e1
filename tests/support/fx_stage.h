#pragma once
// The stage of the effect catalogue tests: the real effect engine, the
// dispatcher and the built catalogue on the recording device (Null) or the
// OpenGL device headless, with the demo's effect pictures, a fixed camera,
// the registry empty, the sound cues recorded and the generator seeded.
//
//   seed(x, y, z, w)      the program-wide xorshift state
//   run({Frames(n), Long(0.25)})   n frames of 1/64 s, one long frame
//   trace()               a line per part or effect in registry order, then
//                         the cues played: class or kind, layer, masks,
//                         texture, template, life, elapsed, depth test, the
//                         channels (function, ease, A, B); floats %.9g,
//                         doubles %.17g
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

class D3DTexture;

#include "effect/engine/effect.h"
#include "tests/render/render_test_app.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

class CBillboard;

namespace testsupport {

struct FxStep {
  double seconds = 1.0 / 64.0;
  int count = 1;
};
inline FxStep Frames(int n) { return {1.0 / 64.0, n}; }
inline FxStep Long(double seconds) { return {seconds, 1}; }

// One cell of a picture sheet: what to spawn at the origin's stand and how
// long to run it (1/64 s frames after a still first frame).
struct FxCell {
  std::function<void()> spawn;
  double seconds = 0.0;
};

class FxStage : public rendertest::AppTest {
 public:
  // The names of the cues played.
  static std::vector<std::string>& Cues();

 protected:
  void SetUp() override;
  void TearDown() override;

  static void seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w);
  // Whether the texture was loaded from a file of that name.
  static bool HasTexture(const D3DTexture* t, const std::string& name);
  // Steps the engine (UpdateEffects) by each step in turn.
  static void run(const std::vector<FxStep>& schedule);
  // The registry's parts and effects and the cues played since the last
  // ClearTrace, one line each.
  std::string trace() const;
  std::vector<std::string> traceLines() const;
  // Each builder in turn from an empty registry, no cues and the same seed;
  // their traces under "## <name>" headings (`after` runs after each), for
  // one golden text.
  using NamedBuilder = std::pair<const char*, std::function<void()>>;
  std::string TraceEach(const std::vector<NamedBuilder>& builders, const std::function<void()>& after = {}) const;
  static void ClearCues() { Cues().clear(); }
  // The parts held by the managers, in manager and slot order.
  static std::vector<CBillboard*> Parts();
  // The parts whose texture has that name, in manager and slot order.
  static std::vector<CBillboard*> PartsTextured(const char* name);
  // The registered effects of a class, in registry order.
  template <class T>
  static std::vector<T*> Effects() {
    std::vector<T*> out;
    for (CEffect* e : RegistrySlots())
      if (auto* t = dynamic_cast<T*>(e)) out.push_back(t);
    return out;
  }
  static const std::vector<CEffect*>& RegistrySlots();
  // Whether the effect is still in the registry.
  static bool Registered(const CEffect* e) {
    const auto& slots = RegistrySlots();
    return std::find(slots.begin(), slots.end(), e) != slots.end();
  }
  // The registered effects of a class not returned by an earlier call (by
  // address; a new effect at an ended one's address is told apart by its
  // life token). ForgetFresh starts over.
  template <class T>
  std::vector<T*> FreshEffects() {
    std::vector<T*> out;
    for (T* e : Effects<T>()) {
      if (auto old = freshTokens_.find(e); old != freshTokens_.end() && old->second.expired()) freshSeen_.erase(e);
      if (freshSeen_.insert(e).second) {
        out.push_back(e);
        freshTokens_[e] = e->LifeToken();
      }
    }
    return out;
  }
  void ForgetFresh() {
    freshSeen_.clear();
    freshTokens_.clear();
  }
  // The parts of a texture not returned by an earlier call (by serial: a
  // new part at the address of an old one is new); ForgetNewParts starts
  // over.
  std::vector<CBillboard*> NewParts(const char* texture);
  void ForgetNewParts() { newPartsSeen_.clear(); }
  // A case starts afresh: no effects, no cues, nothing seen fresh or new.
  void Restart() {
    ClearEffects();
    ClearCues();
    ForgetFresh();
    ForgetNewParts();
  }
  // The parts of a texture not yet stepped by an update.
  static int Fresh(const char* texture);
  // How many times a cue was played.
  static int CueCount(const std::string& name) {
    return static_cast<int>(std::count(Cues().begin(), Cues().end(), name));
  }
  // Each cell's effect at its time in a 320 × 240 cell of the 1280 × 720
  // back buffer (left to right, top to bottom; a grey floor, the camera 30
  // units back along +z, the generator seeded alike for every cell),
  // compared with tests/data/effect/golden/<family>.png.
  ::testing::AssertionResult render_sheet(const std::string& family, const std::vector<FxCell>& cells);
  // One part or effect as its trace line.
  static std::string PartLine(const CBillboard& b);
  static std::string EffectLine(CEffect& e);

  TempDir data;
  ScopedEnv program{"VARUNE_PROGRAM_DIR", data.path().string()};

 private:
  std::int32_t savedLevel_ = 0;
  std::set<const void*> freshSeen_;
  std::map<const void*, std::weak_ptr<const void>> freshTokens_;
  std::map<std::string, std::set<std::uint64_t>> newPartsSeen_;
};

// "%.9g" and "%.17g".
std::string F9(float v);
std::string D17(double v);
// The name a channel function or an easing curve is known by ("?" else).
std::string ChannelName(const void* fn);
std::string EaseName(const void* fn);

}  // namespace testsupport
