// The floor entry's and the status refresh's commands, and the late forms
// that the order player and the floor's population ask for.
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "battle/unit/unit.h"
#include "interface/actors/actor.h"
#include "interface/actors/auras.h"
#include "interface/actors/condition_icons.h"
#include "interface/actors/marker.h"
#include "interface/actors/registry.h"
#include "interface/core/cockpit.h"
#include "interface/core/commands.h"
#include "interface/core/implement.h"
#include "interface/hud/radar.h"
#include "puppet/display.h"
#include "puppet/holder.h"
#include "puppet/model_part.h"
#include "puppet/table.h"
#include "stratum/floor.h"

namespace varune::Interface {

namespace detail_floor_operations {

// {t0, t1, t2, t3, flag} of a motion of the puppet; zeros when it has none.
std::array<double, 5> timing_of(puppet::puppet_t* puppet, const basic_string_t<char>& name) {
  if (!puppet || !puppet->impl->holder || name.empty()) return {};
  if (!(puppet->impl->holder->motion_length(name) > 0.0)) return {};
  const puppet::anime_timing_t& t = puppet->impl->resolve_motion(name.view(), false).timing;
  const double third = std::max(std::nextafter(t.mark_h, std::numeric_limits<double>::infinity()), t.mark_d);
  return {t.mark_l, t.mark_h, third, t.length, t.has_hd ? 1.0 : 0.0};
}

}  // namespace detail_floor_operations
namespace df = detail_floor_operations;

// --- the floor entry and the turn milestones ---

node_ptr implement_t::milestone(std::int32_t index, bool replay) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), index, replay] {
    if (life.expired()) return;
    last_milestone = index;
    milestone_replayed = replay;
  });
}

// The floor's detection flags become the reveal flags, and the markers and
// the radar follow them.
node_ptr implement_t::show_floor_flags(std::uint32_t flags) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), flags] {
    if (life.expired()) return;
    reveal_flags = static_cast<std::int32_t>(flags);
    apply_reveal(*this, false);
  });
}

node_ptr implement_t::show_dungeon_floor_flag(bool flag) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), flag] {
    if (!life.expired()) dungeon_floor_flag = flag;
  });
}

// The status record's gauge is the player's DP: the cockpit shows it at once.
node_ptr implement_t::status_gauge(std::int32_t gauge) { return set_dp(gauge, true); }

// The companions' gauges take their places.
node_ptr implement_t::status_follow_up() { return relocate_valets(); }

// The camera takes the player's actor when the floor opens: the home
// actor, or on a fresh floor (no home yet) the battle's active player's,
// which becomes the home.
node_ptr implement_t::floor_opening_command() {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_)] {
    if (life.expired()) return;
    std::shared_ptr<actor_t> player = home.lock();
    if (!player && scene) {
      if (const auto unit = scene->active_player()) player = find_actor(unit->id);
      if (player) home = player;
    }
    if (player) set_focus(*this, player->unit);
  });
}

// The unit's state mark follows the reveal state again.
node_ptr implement_t::unit_status_command(UNIT_ID unit) {
  return make_actor_callback(this, unit, [this](actor_t& actor) { actor.marker.update(*this); });
}

// The effect row of the kind on the rectangle, from its centre.
node_ptr implement_t::presentation_order(std::int32_t kind, const grid_rect_t& rect) {
  if (rect.x0 == kUnset || rect.y0 == kUnset || rect.x1 == kUnset || rect.y1 == kUnset) return make_wait_time(0.0);
  const float_point_t centre{(static_cast<float>(rect.x0) + static_cast<float>(rect.x1)) * 0.5f,
                             (static_cast<float>(rect.y0) + static_cast<float>(rect.y1)) * 0.5f};
  const cell_t cell{static_cast<std::int32_t>(std::floor(centre.x)), static_cast<std::int32_t>(std::floor(centre.y))};
  return play_effectinf(kind, rect, 0, {centre}, {cell});
}

// --- the order player's late forms ---

// The named motion played through once, at least `seconds` long; nothing
// when a given token has already expired.
node_ptr implement_t::play_named_motion(UNIT_ID unit, const basic_string_t<char>& name, std::int32_t count,
                                        std::weak_ptr<void> token, double seconds) {
  (void)count;
  const bool tied = token.owner_before(std::weak_ptr<void>{}) || std::weak_ptr<void>{}.owner_before(token);
  return make_actor_callback(this, unit, [name, token, tied, seconds](actor_t& actor) {
    if (tied && token.expired()) return;
    if (actor.puppet && !name.empty()) actor.puppet->play_direct(name.view(), std::isnan(seconds) ? 0.0 : seconds);
  });
}

// The modification record: the actor kind, the alpha and the scale (as
// bits), the faded flag and the marker kind.
node_ptr implement_t::modify_actor(UNIT_ID unit, std::int32_t a, std::int32_t b, std::int32_t c, bool flag,
                                   std::int32_t d) {
  (void)flag;
  return change_appearance(unit, a, std::bit_cast<float>(c), std::bit_cast<float>(b), d);
}

node_ptr implement_t::actor_condition(UNIT_ID unit, const std::vector<std::int32_t>& conditions,
                                      const std::vector<std::int32_t>& extra) {
  std::vector<std::int32_t> ids = conditions;
  ids.insert(ids.end(), extra.begin(), extra.end());
  return make_actor_callback(this, unit, [ids](actor_t& actor) { set_condition_icons(actor, ids); });
}

node_ptr implement_t::change_aura(UNIT_ID unit, double value, std::int32_t kind, bool flag) {
  auto aura = std::make_shared<aura_value_t>();
  aura->kind = kind;
  aura->scale = unpack_aura_scale(value);
  return set_aura(unit, std::move(aura), flag);
}

node_ptr implement_t::add_valet_cockpit(UNIT_ID unit, std::int32_t info_key, std::int32_t valet_value, double value_a,
                                        double value_b, std::int32_t panel_value, std::uint8_t panel_flag) {
  return update_valet(static_cast<std::int32_t>(unit), info_key, valet_value, value_a, value_b,
                      valet_order_t{panel_value, panel_flag != 0}, false);
}

std::array<double, 5> implement_t::motion_timing(UNIT_ID unit, const basic_string_t<char>& motion) {
  const std::shared_ptr<actor_t> actor = find_actor(unit);
  return actor ? df::timing_of(actor->puppet.get(), motion) : std::array<double, 5>{};
}

std::array<double, 5> implement_t::model_motion_timing(std::int32_t model, const basic_string_t<char>& motion) {
  const std::shared_ptr<preview_t> preview = make_preview_puppet(*this, model);
  return preview ? df::timing_of(preview->first.get(), motion) : std::array<double, 5>{};
}

// The cockpit shows no indicators yet: the command only keeps its place.
node_ptr implement_t::clear_cockpit_indicator(std::int32_t indicator) {
  (void)indicator;
  return make_wait_time(0.0);
}

std::shared_ptr<puppet::locater_t> implement_t::make_puppet_locater(UNIT_ID unit) {
  const std::shared_ptr<actor_t> actor = find_actor(unit);
  if (!actor || !actor->puppet) return nullptr;
  return std::shared_ptr<puppet::locater_t>(actor->puppet->impl->make_locater_at(0));
}

// The picture at its scale with the identity's text as the shown name.
node_ptr implement_t::change_look(UNIT_ID unit, std::int32_t picture, float scale, float second_scale,
                                  const basic_string_t<char>& identity_text, std::int32_t identity_kind,
                                  std::int32_t identity_row, bool big) {
  (void)second_scale;
  (void)identity_kind;
  (void)identity_row;
  (void)big;
  return make_actor_callback(this, unit, [picture, scale, identity_text](actor_t& actor) {
    actor.change_appearance(picture, scale, 1.0f, 0);
    if (!identity_text.empty()) actor.set_footer_text(identity_text);
  });
}

void implement_t::redraw_radar(bool revealed) {
  stratum::floor_holder_t* holder = record.floor;
  if (!holder || !*holder) return;
  stratum::implement_t& floor = *holder->get();
  if (revealed || reveal_state) {
    floor.reveal_radar_map();
    return;
  }
  for (ROGUE::RogueTile& t : floor.map->tiles) {
    if (t.radar_flags & stratum::radar_revealed) floor.state_dirty = true;
    t.radar_flags &= ~stratum::radar_revealed;
  }
  floor.radar.RedrawRadar();
}

// As the radar command does it, at once: the radar is made first when the
// cockpit has none (so the radar key works before the floor opening's
// radar command has run).
std::int32_t implement_t::set_radar_mode(std::int32_t mode) {
  if (!cockpit) return 1;
  if (cockpit->core) cockpit->make_radar(mode);
  return cockpit->radar ? cockpit->radar->mode : 1;
}

void implement_t::flag_radar() { radar_flag = true; }

void implement_t::set_floor_display_option(bool option) {
  if (record.floor && *record.floor) floor_display_option = option;
}

}  // namespace varune::Interface
