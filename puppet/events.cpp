/*
 * Carries out the timed events of a motion: a sound goes to a replaceable player function, a
 * callback to the display's owner, and smoke to the effect port at a named frame of the display's
 * part. An event whose target is absent does nothing.
 */
#include "puppet/events.h"

#include <string>

#include "puppet/effect_port.h"
#include "puppet/model_part.h"
#include "vlib/sound_table.h"

namespace varune::puppet {

namespace detail_events {

void play_from_table(const char* name, float volume, float pan) {
  // Nothing is kept: the new buffers clean up after playing.
  sound::play(name, volume, pan);
}

// The current player is never null: it starts as the table player, and the setter turns null back
// into it.
event_sound_player_t& sound_player() {
  static event_sound_player_t player = play_from_table;
  return player;
}

}  // namespace detail_events

void set_event_sound_player(event_sound_player_t player) {
  detail_events::sound_player() = player ? player : detail_events::play_from_table;
}

void sound_t::fire(void*, owner_t&) {
  // The copy gives the player a null-terminated string.
  const std::string text(name.view());
  detail_events::sound_player()(text.c_str(), volume, 0.0f);
}

void callback_t::fire(void* owner, owner_t& display) {
  if (owner && display.has_event_callback()) display.event_callback(owner, id, value);
}

void smoke_t::fire(void*, owner_t& display) {
  const char* frame = display.locater_name(locater);
  holder_t* part = display.part();
  if (!frame || !part) return;
  std::unique_ptr<locater_t> at = part->find_locater(display.life(), frame);
  if (!at) return;
  // With size 2 and scales 1.5 and 1 the amount is 3, and the large smoke then starts 0.75 above
  // the frame.
  const float amount = size * display.horizontal_scale() * display.base_scale();
  const D3DXVECTOR3 p = at->position();
  // Must stay alive across both branches; its destructor restores the former flag.
  effect_port::update_group_scope_t group(1);
  if (large) {
    const float raised[3] = {p.x, p.y + 0.25f * amount, p.z};
    effect_port::large_smoke(raised, amount, effect_port::kSmokeColour, 0.015f, 1.0f, 0.4f);
  } else {
    const float where[3] = {p.x, p.y, p.z};
    effect_port::dust_puff(where, amount);
  }
}

}  // namespace varune::puppet
