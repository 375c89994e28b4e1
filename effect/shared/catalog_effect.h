#pragma once
// The frame every class of the effect catalogues is built on: a CEffect on
// its layer (16 for the classes that draw nothing themselves), registered at
// once with mode 1 (update mask 2 under EffectSpawnFlag, draw mask 1), that
// takes a reference to each texture its parts will use when it is built and
// keeps them for its life, so that spawning never loads from disk in the
// middle of an effect. Its destructor releases them before the CEffect part
// unregisters it; a class that owns nothing more needs no destructor.
//
// Main thread only.
#include <initializer_list>

#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"

namespace efEffect {

class CCatalogEffect : public CEffect {
 public:
  // Register mode 0 leaves it out of the registry (its owner registers it).
  explicit CCatalogEffect(int layer_ = 16, double elapsed_ = 0.0, int registerMode = 1)
      : CEffect(layer_, 1, 1, elapsed_, registerMode) {}
  ~CCatalogEffect() override = default;

  // Loads each named effect texture and keeps its reference; a picture that
  // cannot be loaded is skipped (its parts are drawn untextured).
  void Preload(std::initializer_list<const char*> names);

  CEffectResources resources;
};

}  // namespace efEffect
