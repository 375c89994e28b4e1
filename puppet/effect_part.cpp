/*
 * Keeps one live effect in step with its puppet. A visible pose dispatches the stored request, and
 * later poses send only changes of position and scale. A nonzero request id means a dispatch is
 * pending; zero means it was spent.
 */
#include "puppet/effect_part.h"

#include <cmath>

namespace varune::puppet {

effect_t::effect_t(std::int32_t id, bool fresh, std::int32_t sub_kind, float first, float second)
    : saved_id(id), fresh(fresh) {
  effect_request.id = id;
  effect_request.sub_kind = sub_kind;
  effect_request.parameter[0] = first;
  effect_request.parameter[1] = second;
}

effect_t::~effect_t() { drop(); }

void effect_t::drop() {
  effect_port::effect_t* e = live_effect;
  live_effect = nullptr;
  if (!e) return;
  // A registered effect is unregistered first and destroyed only if owned; an unregistered one is
  // destroyed regardless.
  if (effect_port::is_registered(e)) {
    effect_port::unregister(e);
    if (effect_port::owned(e)) effect_port::destroy(e);
  } else {
    effect_port::destroy(e);
  }
}

void effect_t::pose(const render_context_t*, const float position[3], const float scale[2], double, float,
                    std::uint32_t colour) {
  // Alpha, the top byte, at 16 or less ends the effect and restores the id, so a later pose at 17
  // starts it anew.
  if ((colour >> 24) <= 16) {
    drop();
    effect_request.id = saved_id;
    return;
  }
  if (live_effect) {
    float* p = effect_request.position;
    // NaN counts as different.
    if (!(p[0] == position[0]) || !(p[1] == position[1]) || !(p[2] == position[2])) {
      p[0] = position[0];
      p[1] = position[1];
      p[2] = position[2];
      effect_port::set_position(live_effect, p);
    }
    if (!(effect_request.scale == scale[1])) {
      effect_request.scale = scale[1];
      effect_port::set_scale(live_effect, effect_request.scale);
    }
    return;
  }
  if (effect_request.id == 0) return;
  saved_id = effect_request.id;
  for (int i = 0; i < 3; ++i) effect_request.position[i] = position[i];
  effect_request.scale = scale[1];
  // Facing is read only at dispatch; the update path above does not send later turns.
  effect_request.angle = facing;
  effect_port::effect_t* made = nullptr;
  {
    effect_port::update_group_scope_t group(fresh ? 0 : 1);
    made = effect_port::dispatch(effect_request);
  }
  drop();
  live_effect = made;
  // Cleared even when dispatch gave null, so the next visible pose does not retry.
  effect_request.id = 0;
  if (!made) return;
  if (!effect_port::is_registered(made)) effect_port::register_effect(made);
  effect_port::set_owned(made, true);
  effect_port::set_position(made, effect_request.position);
  effect_port::set_scale(made, effect_request.scale);
}

}  // namespace varune::puppet
