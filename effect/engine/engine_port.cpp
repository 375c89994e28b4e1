/*
 * Connects the framework's effect port to this engine. InstallEffectEngine fills one operations
 * table with plain functions that forward to the scene, the effect registry, the drawing flag and
 * the update mask, then installs it. The wrappers keep no state of their own, so the port and
 * direct users of those globals see the same values.
 */
#include "effect/engine/engine_port.h"

#include "effect/engine/effect.h"
#include "effect/engine/effect_light.h"
#include "effect/engine/effect_scene.h"
#include "vlib/effect_port.h"

namespace detail_engine_port {

bool apply_scene() { return CEffectScene::Apply(); }
bool update(double seconds) { return UpdateEffects(seconds); }
bool draw(int layer, std::uint32_t mask) { return DrawEffects(layer, mask); }
bool scene_applied() { return CEffectScene::Get().applied != 0; }
void clear_scene_flags() { CEffectScene::Get().ClearFlags(); }
bool drawing() { return EffectDrawingFlag != 0; }
// Stored as exactly 1 or 0, while drawing() accepts any non-zero value.
void set_drawing(bool on) { EffectDrawingFlag = on ? 1 : 0; }
std::uint32_t update_mask() { return EffectUpdateMask; }
void set_update_mask(std::uint32_t mask) { EffectUpdateMask = mask; }

}  // namespace detail_engine_port

void InstallEffectEngine() {
  varune::effect_port::operations_t o;
  o.apply_scene = detail_engine_port::apply_scene;
  o.apply_lights = efEffect::CLight::ApplyAll;
  o.update = detail_engine_port::update;
  o.draw = detail_engine_port::draw;
  o.clear = ClearEffects;
  o.scene_applied = detail_engine_port::scene_applied;
  o.clear_scene_flags = detail_engine_port::clear_scene_flags;
  o.drawing = detail_engine_port::drawing;
  o.set_drawing = detail_engine_port::set_drawing;
  o.update_mask = detail_engine_port::update_mask;
  o.set_update_mask = detail_engine_port::set_update_mask;
  varune::effect_port::install(&o);
}
