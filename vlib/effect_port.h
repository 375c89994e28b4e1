#pragma once
// What the layers below the effect engine (the 3-D holder, the field frame,
// the story and battle scenes) call of it: apply the effect scene, update,
// draw and clear the effects, the effect lights, the scene's applied flag
// pair and the effect-drawing flag with the update mask set around an update.
// The effect engine (effect/engine/) installs its operations at start-up;
// until then every call goes to stubs that log "not built yet: effect
// engine" once and do nothing (a clear, with nothing to clear, logs
// nothing).
//
// Main thread only.
#include <cstdint>

namespace varune::effect_port {

struct operations_t {
  bool (*apply_scene)() = nullptr;                          // CEffectScene::Apply
  void (*apply_lights)() = nullptr;                         // CLight::ApplyAll
  bool (*update)(double seconds) = nullptr;                 // UpdateEffects
  bool (*draw)(int layer, std::uint32_t mask) = nullptr;    // DrawEffects
  void (*clear)() = nullptr;                                // ClearEffects
  bool (*scene_applied)() = nullptr;                        // the applied flag
  void (*clear_scene_flags)() = nullptr;                    // the applied flag and the byte after it
  bool (*drawing)() = nullptr;                              // the effect-drawing flag
  void (*set_drawing)(bool on) = nullptr;
  std::uint32_t (*update_mask)() = nullptr;                 // which update masks advance
  void (*set_update_mask)(std::uint32_t mask) = nullptr;
};

// Installs the operations (copied); an operation left null keeps the stub.
// install(nullptr) puts every stub back.
void install(const operations_t* operations);
// True once an engine is installed.
bool installed();

bool apply_scene();
void apply_lights();
bool update(double seconds);
// layer 0..16; mask: the draw mask (all bits: every effect).
bool draw(int layer, std::uint32_t mask = 0xFFFFFFFFu);
void clear();
bool scene_applied();
void clear_scene_flags();
bool drawing();
void set_drawing(bool on);
std::uint32_t update_mask();
void set_update_mask(std::uint32_t mask);

// Sets the drawing flag (and, when given, the update mask) for its scope and
// puts the earlier values back at its end, also when an exception passes.
class drawing_scope_t {
 public:
  explicit drawing_scope_t(bool on = true);
  drawing_scope_t(bool on, std::uint32_t mask);
  ~drawing_scope_t();
  drawing_scope_t(const drawing_scope_t&) = delete;
  drawing_scope_t& operator=(const drawing_scope_t&) = delete;

 private:
  bool drawing_;
  std::uint32_t mask_;
  bool mask_set_;
};

}  // namespace varune::effect_port
