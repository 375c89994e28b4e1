// The facade operations that later parts of the presentation build: handed
// to the stub facade's operations until then.
#include <utility>

#include "interface/core/implement.h"

namespace varune::Interface {

// clang-format off
node_ptr implement_t::add_actor(std::shared_ptr<actor_init_t> init) { return pending_->add_actor(init); }
node_ptr implement_t::remove_actor(UNIT_ID unit) { return pending_->remove_actor(unit); }
node_ptr implement_t::dead(UNIT_ID unit, bool at_once) { return pending_->dead(unit, at_once); }
node_ptr implement_t::place_at_cell(UNIT_ID unit, cell_t cell) { return pending_->place_at_cell(unit, cell); }
node_ptr implement_t::place_at_cell_height(UNIT_ID unit, cell_t cell, float height) { return pending_->place_at_cell_height(unit, cell, height); }
node_ptr implement_t::place_at_point(UNIT_ID unit, float_point_t point, float height) { return pending_->place_at_point(unit, point, height); }
node_ptr implement_t::set_height(UNIT_ID unit, float height) { return pending_->set_height(unit, height); }
node_ptr implement_t::face(UNIT_ID unit, std::uint32_t direction, bool tilt, bool now) { return pending_->face(unit, direction, tilt, now); }
node_ptr implement_t::scale(UNIT_ID unit, float to, double seconds) { return pending_->scale(unit, to, seconds); }
node_ptr implement_t::time_alpha(UNIT_ID unit, double to, double end, double fade_in, double fade_out) { return pending_->time_alpha(unit, to, end, fade_in, fade_out); }
node_ptr implement_t::show(UNIT_ID unit, bool visible, bool immediate) { return pending_->show(unit, visible, immediate); }
node_ptr implement_t::fade_back(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed, std::int32_t priority) { return pending_->fade_back(unit, key, duration, return_speed, priority); }
node_ptr implement_t::fade_to(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed, std::int32_t priority, double target) { return pending_->fade_to(unit, key, duration, return_speed, priority, target); }
bool implement_t::is_fading(UNIT_ID unit) { return pending_->is_fading(unit); }
node_ptr implement_t::change_appearance(UNIT_ID unit, std::int32_t actor_kind, float size_scale, float alpha, std::int32_t marker_kind) { return pending_->change_appearance(unit, actor_kind, size_scale, alpha, marker_kind); }
node_ptr implement_t::erase_puff(UNIT_ID unit, std::int32_t size) { return pending_->erase_puff(unit, size); }
node_ptr implement_t::play_motion(UNIT_ID unit, std::int32_t kind, std::weak_ptr<void> key, std::shared_ptr<void> hold) { return pending_->play_motion(unit, kind, key, hold); }
node_ptr implement_t::crossfade_motion(UNIT_ID unit, const basic_string_t<char>& name, bool flag, double seconds, std::shared_ptr<void> hold) { return pending_->crossfade_motion(unit, name, flag, seconds, hold); }
node_ptr implement_t::crossfade_kind(UNIT_ID unit, std::int32_t kind, bool flag, double seconds, std::shared_ptr<void> hold) { return pending_->crossfade_kind(unit, kind, flag, seconds, hold); }
node_ptr implement_t::stop_crossfade(UNIT_ID unit) { return pending_->stop_crossfade(unit); }
node_ptr implement_t::keep(UNIT_ID unit, std::shared_ptr<void> hold) { return pending_->keep(unit, hold); }
node_ptr implement_t::run(UNIT_ID unit, cell_t to, double seconds) { return pending_->run(unit, to, seconds); }
node_ptr implement_t::fly(UNIT_ID unit, cell_t to, double seconds) { return pending_->fly(unit, to, seconds); }
node_ptr implement_t::launch(UNIT_ID unit, double seconds) { return pending_->launch(unit, seconds); }
node_ptr implement_t::subside(UNIT_ID unit, double seconds) { return pending_->subside(unit, seconds); }
node_ptr implement_t::drop(UNIT_ID unit, float height, double seconds) { return pending_->drop(unit, height, seconds); }
node_ptr implement_t::toss(UNIT_ID unit, float height, float end_height, double seconds, double landing) { return pending_->toss(unit, height, end_height, seconds, landing); }
node_ptr implement_t::hiscale(UNIT_ID unit, std::weak_ptr<const void> token, float height, float scale) { return pending_->hiscale(unit, token, height, scale); }
node_ptr implement_t::unit_wait(UNIT_ID unit, std::weak_ptr<const void> token) { return pending_->unit_wait(unit, token); }
node_ptr implement_t::step(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance, float back_hop) { return pending_->step(unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp, distance, back_hop); }
node_ptr implement_t::step_held(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, const float_point_t* target, float back_hop) { return pending_->step_held(unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp, target, back_hop); }
node_ptr implement_t::step_hit(UNIT_ID unit, cell_t home, std::int32_t direction, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance, float back_hop) { return pending_->step_hit(unit, home, direction, out_hop, out_time, hold, back_time, warp, distance, back_hop); }
node_ptr implement_t::step_out(UNIT_ID unit, cell_t home, std::int32_t direction, float back_hop, double out_time, double hold, double back_time, float distance) { return pending_->step_out(unit, home, direction, back_hop, out_time, hold, back_time, distance); }
node_ptr implement_t::stepback(UNIT_ID unit, float_point_t point, std::int32_t direction, float height, double seconds) { return pending_->stepback(unit, point, direction, height, seconds); }
node_ptr implement_t::move2(UNIT_ID unit, cell_t to, std::int32_t unused, std::int32_t direction, double seconds, std::uint8_t flag, float arc_height) { return pending_->move2(unit, to, unused, direction, seconds, flag, arc_height); }
node_ptr implement_t::recipro(UNIT_ID unit, cell_t origin, float_point_t point, double go, double stay, double back) { return pending_->recipro(unit, origin, point, go, stay, back); }
node_ptr implement_t::dynamic(UNIT_ID unit, std::int32_t info_key, std::int32_t direction_a, std::int32_t direction_b, UNIT_ID partner, std::int32_t value, double seconds, std::int32_t zero) { return pending_->dynamic(unit, info_key, direction_a, direction_b, partner, value, seconds, zero); }
node_ptr implement_t::blur(UNIT_ID unit, std::weak_ptr<const void> token) { return pending_->blur(unit, token); }
node_ptr implement_t::swap(UNIT_ID unit, bool coming, float_point_t point, std::weak_ptr<const void> watched, double seconds) { return pending_->swap(unit, coming, point, watched, seconds); }
node_ptr implement_t::warp(UNIT_ID unit, std::shared_ptr<warp_plan_t> plan, std::shared_ptr<void> watched) { return pending_->warp(unit, plan, watched); }
node_ptr implement_t::set_aura(UNIT_ID unit, std::shared_ptr<const aura_value_t> value, bool on) { return pending_->set_aura(unit, value, on); }
node_ptr implement_t::set_status(UNIT_ID unit, const std::vector<std::int32_t>& icons, const std::vector<std::shared_ptr<const aura_value_t>>& auras) { return pending_->set_status(unit, icons, auras); }
node_ptr implement_t::set_footer_text(UNIT_ID unit, const basic_string_t<char>& text) { return pending_->set_footer_text(unit, text); }
node_ptr implement_t::set_footer_hp(UNIT_ID unit, double current, double maximum, std::int32_t look) { return pending_->set_footer_hp(unit, current, maximum, look); }
node_ptr implement_t::set_footer(UNIT_ID unit, const basic_string_t<char>& text, std::int32_t look, double maximum, double current) { return pending_->set_footer(unit, text, look, maximum, current); }
node_ptr implement_t::freeze_footer_gauges(std::weak_ptr<void> key) { return pending_->freeze_footer_gauges(key); }
node_ptr implement_t::list_markers(const unit_set_t& units) { return pending_->list_markers(units); }
node_ptr implement_t::reset_markers(const unit_set_t& units) { return pending_->reset_markers(units); }
node_ptr implement_t::defer_markers(bool defer) { return pending_->defer_markers(defer); }
node_ptr implement_t::set_reveal_flags(std::int32_t flags) { return pending_->set_reveal_flags(flags); }
node_ptr implement_t::reveal_markers(bool force) { return pending_->reveal_markers(force); }
node_ptr implement_t::add_marker_hold(UNIT_ID unit, std::weak_ptr<void> key) { return pending_->add_marker_hold(unit, key); }
node_ptr implement_t::add_radar_hold(UNIT_ID unit, std::weak_ptr<void> key) { return pending_->add_radar_hold(unit, key); }
node_ptr implement_t::begin_hug(UNIT_ID unit, UNIT_ID carrier, bool lifted) { return pending_->begin_hug(unit, carrier, lifted); }
node_ptr implement_t::rehug(UNIT_ID unit, UNIT_ID carrier) { return pending_->rehug(unit, carrier); }
node_ptr implement_t::end_hug(UNIT_ID unit) { return pending_->end_hug(unit); }
node_ptr implement_t::the_world(std::function<void(std::shared_ptr<const void>)> on_stop) { return pending_->the_world(on_stop); }
node_ptr implement_t::invert_color_off(UNIT_ID unit, std::shared_ptr<void> key) { return pending_->invert_color_off(unit, key); }
node_ptr implement_t::preroll_auras() { return pending_->preroll_auras(); }
node_ptr implement_t::speak(UNIT_ID speaker, std::int32_t kind, const reply_table_t& replies) { return pending_->speak(speaker, kind, replies); }
node_ptr implement_t::speak_list(std::shared_ptr<voice_list_t> voices, const reply_table_t& replies) { return pending_->speak_list(voices, replies); }
node_ptr implement_t::speak_voices(voice_list_t&& voices, const reply_table_t& replies) { return pending_->speak_voices(std::move(voices), replies); }
node_ptr implement_t::post_log(std::uint64_t stamp, const basic_string_t<char>& text) { return pending_->post_log(stamp, text); }
node_ptr implement_t::show_log(std::uint64_t stamp, const basic_string_t<char>& text, std::weak_ptr<void> keeper, std::shared_ptr<bool> skip) { return pending_->show_log(stamp, text, keeper, skip); }
node_ptr implement_t::set_hp(double hp, double max_hp, bool immediate) { return pending_->set_hp(hp, max_hp, immediate); }
node_ptr implement_t::set_level(std::int32_t level) { return pending_->set_level(level); }
node_ptr implement_t::set_face(std::int32_t face) { return pending_->set_face(face); }
node_ptr implement_t::set_mp(std::int32_t mp, std::int32_t max_mp, bool immediate) { return pending_->set_mp(mp, max_mp, immediate); }
node_ptr implement_t::flash_mp_pip(std::int32_t pip) { return pending_->flash_mp_pip(pip); }
node_ptr implement_t::set_tp(UNIT_ID unit, std::int32_t tp, std::int32_t max_tp, bool restart) { return pending_->set_tp(unit, tp, max_tp, restart); }
node_ptr implement_t::set_dp(std::int32_t value, bool immediate) { return pending_->set_dp(value, immediate); }
node_ptr implement_t::update_valet(std::int32_t key, std::int32_t valet, std::int32_t level, double hp, double max_hp, valet_order_t order, bool immediate) { return pending_->update_valet(key, valet, level, hp, max_hp, order, immediate); }
node_ptr implement_t::set_valet_level(std::int32_t valet, std::int32_t level) { return pending_->set_valet_level(valet, level); }
node_ptr implement_t::set_linked_valet_level(std::int32_t key, std::int32_t level) { return pending_->set_linked_valet_level(key, level); }
node_ptr implement_t::set_valet_hp(std::int32_t valet, double hp, double max_hp, bool immediate) { return pending_->set_valet_hp(valet, hp, max_hp, immediate); }
node_ptr implement_t::set_linked_valet_hp(std::int32_t key, double hp, double max_hp, bool immediate) { return pending_->set_linked_valet_hp(key, hp, max_hp, immediate); }
node_ptr implement_t::relocate_valets() { return pending_->relocate_valets(); }
node_ptr implement_t::show_caption(const basic_string_t<char>& text, std::shared_ptr<void> watch, std::int32_t strip) { return pending_->show_caption(text, watch, strip); }
node_ptr implement_t::show_caption2(const basic_string_t<char>& text, const basic_string_t<char>& sub_text, std::weak_ptr<void> watch) { return pending_->show_caption2(text, sub_text, watch); }
node_ptr implement_t::show_scope(std::int32_t size_class, std::weak_ptr<void> watcher, bool instant) { return pending_->show_scope(size_class, watcher, instant); }
node_ptr implement_t::set_loss(bool on, bool immediate) { return pending_->set_loss(on, immediate); }
node_ptr implement_t::set_darkness(std::int32_t key, float darkness) { return pending_->set_darkness(key, darkness); }
node_ptr implement_t::set_miasma(std::int32_t level, bool immediate) { return pending_->set_miasma(level, immediate); }
node_ptr implement_t::show_alert(bool on) { return pending_->show_alert(on); }
node_ptr implement_t::show_anacoustic(bool on) { return pending_->show_anacoustic(on); }
node_ptr implement_t::pop_item(std::int32_t info_id, cell_t cell, std::int32_t kind) { return pending_->pop_item(info_id, cell, kind); }
node_ptr implement_t::pop_exclamation(cell_t cell) { return pending_->pop_exclamation(cell); }
node_ptr implement_t::popup_kotodama(std::int32_t id, cell_t cell) { return pending_->popup_kotodama(id, cell); }
node_ptr implement_t::popup_youkon(cell_t cell) { return pending_->popup_youkon(cell); }
node_ptr implement_t::popup_sprite(std::int32_t actor_kind, cell_t cell) { return pending_->popup_sprite(actor_kind, cell); }
node_ptr implement_t::touch_radar(const std::vector<std::int32_t>& cells) { return pending_->touch_radar(cells); }
node_ptr implement_t::reset_pings(std::int32_t kind) { return pending_->reset_pings(kind); }
node_ptr implement_t::music(std::int32_t mode) { return pending_->music(mode); }
node_ptr implement_t::milestone(std::int32_t index, bool replay) { return pending_->milestone(index, replay); }
node_ptr implement_t::ignite(UNIT_ID unit, bool burning, bool with_sound) { return pending_->ignite(unit, burning, with_sound); }
node_ptr implement_t::play_motion_for(UNIT_ID unit, std::int32_t kind, double seconds, std::shared_ptr<void> token) { return pending_->play_motion_for(unit, kind, seconds, token); }
node_ptr implement_t::hud_token(UNIT_ID unit, std::shared_ptr<void> token) { return pending_->hud_token(unit, token); }
bool implement_t::actor_is_shown(UNIT_ID unit) { return pending_->actor_is_shown(unit); }
float_point_t implement_t::project_to_screen(float_point_t grid_point, float height) { return pending_->project_to_screen(grid_point, height); }
node_ptr implement_t::unit_status_command(UNIT_ID unit) { return pending_->unit_status_command(unit); }
node_ptr implement_t::floor_opening_command() { return pending_->floor_opening_command(); }
node_ptr implement_t::presentation_order(std::int32_t kind, const grid_rect_t& rect) { return pending_->presentation_order(kind, rect); }
void implement_t::setup_cockpit(UNIT_ID player, std::int32_t pc_value, const cockpit_values_t& shown, const cockpit_values_t& unlimited, std::uint16_t floor_number) { pending_->setup_cockpit(player, pc_value, shown, unlimited, floor_number); }
node_ptr implement_t::show_floor_flags(std::uint32_t flags) { return pending_->show_floor_flags(flags); }
node_ptr implement_t::show_dungeon_floor_flag(bool flag) { return pending_->show_dungeon_floor_flag(flag); }
node_ptr implement_t::mp_gain_callback(std::int32_t shown_mp) { return pending_->mp_gain_callback(shown_mp); }
node_ptr implement_t::status_gauge(std::int32_t gauge) { return pending_->status_gauge(gauge); }
node_ptr implement_t::status_follow_up() { return pending_->status_follow_up(); }
void implement_t::prepare_actor(std::int32_t row_id) { pending_->prepare_actor(row_id); }
node_ptr implement_t::make_radar(std::int32_t argument) { return pending_->make_radar(argument); }
void implement_t::append_backup_resources(std::vector<std::shared_ptr<void>>& resources) { pending_->append_backup_resources(resources); }
// clang-format on

}  // namespace varune::Interface
