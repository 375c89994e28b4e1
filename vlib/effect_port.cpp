/*
 * Sends every effect call through one table of function pointers that is filled with stubs when
 * first used, so the forwarding functions call their entry without a null check. Installing
 * replaces the entries one by one and puts a stub wherever an operation was left null. The stubs
 * share one record of flags, which lets setters and getters agree before an engine is there. The
 * scope class works through the same forwarding functions, so it saves and restores the flags of
 * whichever operations are installed.
 */
#include "vlib/effect_port.h"

#include "platform/log.h"

namespace varune::effect_port {

namespace detail_effect_port {

// One flag serves every stub that calls this: after update has logged, a draw logs nothing more.
void not_built() {
  static bool logged = false;
  if (!logged) {
    logged = true;
    LogPrintf("not built yet: effect engine");
  }
}

// The stubs keep the flags so that callers see what they set.
struct stub_values_t {
  // These values live outside the port, so putting the stubs back does not reset them.
  bool applied = false;
  bool drawing = false;
  std::uint32_t mask = 0xFFFFFFFFu;
};
stub_values_t& stub_values() {
  static stub_values_t v;
  return v;
}

bool stub_apply() {
  not_built();
  // scene_applied() then reads true until clear_scene_flags(), as if a scene had been applied.
  stub_values().applied = true;
  return true;
}
void stub_lights() { not_built(); }
bool stub_update(double) {
  not_built();
  return true;
}
bool stub_draw(int, std::uint32_t) {
  not_built();
  return true;
}
// Without an engine no effect was made: clearing (as every shutdown does,
// also one before the game started) has nothing to do and says nothing.
void stub_clear() {}
bool stub_applied() { return stub_values().applied; }
void stub_clear_flags() { stub_values().applied = false; }
bool stub_drawing() { return stub_values().drawing; }
void stub_set_drawing(bool on) { stub_values().drawing = on; }
std::uint32_t stub_mask() { return stub_values().mask; }
void stub_set_mask(std::uint32_t mask) { stub_values().mask = mask; }

operations_t stubs() {
  operations_t o;
  o.apply_scene = stub_apply;
  o.apply_lights = stub_lights;
  o.update = stub_update;
  o.draw = stub_draw;
  o.clear = stub_clear;
  o.scene_applied = stub_applied;
  o.clear_scene_flags = stub_clear_flags;
  o.drawing = stub_drawing;
  o.set_drawing = stub_set_drawing;
  o.update_mask = stub_mask;
  o.set_update_mask = stub_set_mask;
  return o;
}

struct port_t {
  operations_t ops = stubs();
  bool installed = false;
};
port_t& port() {
  static port_t p;
  return p;
}

template <typename F>
void take(F& into, F from, F stub) {
  // A null operation selects the stub, not the entry installed before, so a second install does
  // not merge with the first.
  into = from ? from : stub;
}

}  // namespace detail_effect_port

void install(const operations_t* operations) {
  using namespace detail_effect_port;
  port_t& p = port();
  const operations_t s = stubs();
  if (!operations) {
    p.ops = s;
    p.installed = false;
    return;
  }
  take(p.ops.apply_scene, operations->apply_scene, s.apply_scene);
  take(p.ops.apply_lights, operations->apply_lights, s.apply_lights);
  take(p.ops.update, operations->update, s.update);
  take(p.ops.draw, operations->draw, s.draw);
  take(p.ops.clear, operations->clear, s.clear);
  take(p.ops.scene_applied, operations->scene_applied, s.scene_applied);
  take(p.ops.clear_scene_flags, operations->clear_scene_flags, s.clear_scene_flags);
  take(p.ops.drawing, operations->drawing, s.drawing);
  take(p.ops.set_drawing, operations->set_drawing, s.set_drawing);
  take(p.ops.update_mask, operations->update_mask, s.update_mask);
  take(p.ops.set_update_mask, operations->set_update_mask, s.set_update_mask);
  // Set even when some entries fell back to stubs; only install(nullptr) clears it.
  p.installed = true;
}

bool installed() { return detail_effect_port::port().installed; }

bool apply_scene() { return detail_effect_port::port().ops.apply_scene(); }
void apply_lights() { detail_effect_port::port().ops.apply_lights(); }
bool update(double seconds) { return detail_effect_port::port().ops.update(seconds); }
bool draw(int layer, std::uint32_t mask) { return detail_effect_port::port().ops.draw(layer, mask); }
void clear() { detail_effect_port::port().ops.clear(); }
bool scene_applied() { return detail_effect_port::port().ops.scene_applied(); }
void clear_scene_flags() { detail_effect_port::port().ops.clear_scene_flags(); }
bool drawing() { return detail_effect_port::port().ops.drawing(); }
void set_drawing(bool on) { detail_effect_port::port().ops.set_drawing(on); }
std::uint32_t update_mask() { return detail_effect_port::port().ops.update_mask(); }
void set_update_mask(std::uint32_t mask) { detail_effect_port::port().ops.set_update_mask(mask); }

// The old flag is read in the initialiser list, before the body changes it. The 0 in mask_ is a
// filler that mask_set_ = false keeps from being written back.
drawing_scope_t::drawing_scope_t(bool on) : drawing_(drawing()), mask_(0), mask_set_(false) { set_drawing(on); }

drawing_scope_t::drawing_scope_t(bool on, std::uint32_t mask)
    : drawing_(drawing()), mask_(update_mask()), mask_set_(true) {
  set_drawing(on);
  set_update_mask(mask);
}

// Nested scopes must end in reverse order, as block scopes do: with the flag false, an outer
// scope(true) and an inner scope(false) give back true, then false.
drawing_scope_t::~drawing_scope_t() {
  if (mask_set_) set_update_mask(mask_);
  set_drawing(drawing_);
}

}  // namespace varune::effect_port
