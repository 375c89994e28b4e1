#pragma once
// A scripted effect for the engine tests, and a fixture that leaves the
// registry and the program-wide effect values as it found them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"

namespace effecttest {

// Calls of every TestEffect: "update <id> <dt>", "draw <id>", "gone <id>".
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

class TestEffect : public CEffect {
 public:
  TestEffect(int id_, int layer_, std::uint32_t update, double elapsed_, int mode, int lifeFrames = 1000)
      : CEffect(layer_, update, 1, elapsed_, mode), id(id_), framesLeft(lifeFrames) {}
  ~TestEffect() override { Journal().push_back("gone " + std::to_string(id)); }
  bool Update(double dt) override {
    char text[64];
    std::snprintf(text, sizeof text, "update %d %.3f", id, dt);
    Journal().push_back(text);
    if (onUpdate) onUpdate(*this, dt);
    return --framesLeft > 0;
  }
  bool Draw() override {
    Journal().push_back("draw " + std::to_string(id));
    if (onDraw) onDraw(*this);
    return true;
  }

  int id;
  int framesLeft;
  std::function<void(TestEffect&, double)> onUpdate;
  std::function<void(TestEffect&)> onDraw;
};

class EngineTest : public ::testing::Test {
 public:
  static void Reset() {
    ClearEffects();
    ResetEffectLogOnce();
    EffectUpdateMask = 0xFFFFFFFFu;
    EffectDrawMask = 0xFFFFFFFFu;
    EffectDrawLayer = 16;
    EffectSpawnFlag = 0;
    EffectFrameTime = 0.0;
    Journal().clear();
  }

 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static int LayerTotal() {
    int n = 0;
    for (int c : EffectLayerCounts) n += c;
    return n;
  }
};

}  // namespace effecttest
