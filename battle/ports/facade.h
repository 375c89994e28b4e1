#pragma once
// The battle presentation's facade, seen from the battle: an abstract port.
// The presentation core implements it; the battle scene core holds the one
// made by the installed maker for the whole battle. Every operation builds
// a timeline command (a vlib/driver.h node) that the caller pushes after a
// predecessor; nothing happens until the timeline drives it. Queries answer
// at once. Every argument is copied into the command when it is built
// (names included), so a caller's buffer may change before the command runs.
//
// Types of the presentation (actors, their records, warp plans, auras) are
// only declared here: the battle never looks into them.
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "battle/records/gameid.h"
#include "vlib/basic_string.h"
#include "vlib/driver.h"
#include "vlib/sound_table.h"

namespace varune::core {
class holder_3d_i;
}
namespace varune::battle {
class system_t;
}
namespace varune::stratum {
class floor_holder_t;
}
namespace varune::puppet {
class locater_t;
}

namespace varune::Interface {

class actor_t;
struct actor_init_t;
struct warp_t;
struct warp_plan_t;
struct aura_value_t;

using node_ptr = std::shared_ptr<driver::node_t>;
using gameid::UNIT_ID;

inline constexpr std::int32_t kUnset = INT_MIN;  // 0x80000000: no coordinate

// A grid cell (horizontal_t<int, void>); kUnset = none.
struct cell_t {
  std::int32_t x = kUnset;
  std::int32_t y = kUnset;
  friend bool operator==(const cell_t&, const cell_t&) = default;
};
// A fractional grid point.
struct float_point_t {
  float x = 0.0f;
  float y = 0.0f;
};
// A half-open cell rectangle (left, top, right, bottom); kUnset = none.
struct grid_rect_t {
  std::int32_t x0 = kUnset;
  std::int32_t y0 = kUnset;
  std::int32_t x1 = kUnset;
  std::int32_t y1 = kUnset;
  friend bool operator==(const grid_rect_t&, const grid_rect_t&) = default;
};
// The footer under an actor: look 0 = no footer.
struct footer_value_t {
  std::int32_t look = 0;
  basic_string_t<char> text;
  double maximum = 0.0;
  double current = 0.0;
};
// A valet gauge's place in the cockpit.
struct valet_order_t {
  std::int32_t order = 0;  // rows ascend by order, compared unsigned (-1: none, last)
  bool flag = false;       // late: after every other valet
};
// A fade duration: false/true or seconds.
using duration_t = std::variant<bool, double>;
// Voice replies: kind -> (replying speaker, kind).
using reply_table_t = std::map<std::int32_t, std::pair<UNIT_ID, std::int32_t>>;
using voice_list_t = std::vector<sound::voice_t>;
using unit_set_t = std::set<UNIT_ID>;
// The size of a unit's actor for a mark sized by it; false without an actor.
using actor_size_t = std::function<bool(UNIT_ID unit, std::pair<float, float>& size)>;
// Where an effect that follows an actor is now: the locater it holds, or
// null once the puppet is gone (the effect then stays where it is).
using effect_follow_t = std::function<puppet::locater_t*()>;
// The values the cockpit shows of the player.
struct cockpit_values_t {
  double hp = 0.0;
  double max_hp = 0.0;
  std::int32_t mp = 0;
  std::int32_t max_mp = 0;
  std::int32_t tp = 0;
  std::int32_t max_tp = 0;
  friend bool operator==(const cockpit_values_t&, const cockpit_values_t&) = default;
};

// The battle camera as the camera looks read it: the field's axis, angle
// and distance, the camera's current ones, the default focus range and the
// default distance speed in seconds.
struct camera_state_t {
  std::array<float, 3> defaults{};
  std::array<float, 3> current{};
  float focus_range = 0.0f;
  double distance_speed = 0.0;
};

class interface_t {
 public:
  virtual ~interface_t() = default;

  // --- the core: timelines (B = main, A = blocking) ---
  virtual std::shared_ptr<driver::has_push_t> main_node() = 0;
  virtual std::shared_ptr<driver::has_push_t> blocking_node() = 0;
  // Runs the action once container A has drained (checked every frame).
  virtual std::shared_ptr<void> wait_drive(const std::function<void()>& action) = 0;
  // Queries for a join after the running commands of units: the main
  // container, or the blocking one.
  virtual node_ptr join_after_unit(UNIT_ID unit, bool blocking) = 0;
  virtual node_ptr join_after_units(UNIT_ID first, UNIT_ID second, bool blocking) = 0;
  virtual node_ptr join_after_unit_list(const std::vector<UNIT_ID>& units) = 0;
  // The unit's live actor, or empty.
  virtual std::shared_ptr<actor_t> find_actor(UNIT_ID unit) = 0;

  // --- waits and callbacks ---
  // Finishes on the running step at which the summed step time reaches
  // `seconds`; 0, negative or NaN on the first running step.
  virtual node_ptr make_wait_time(double seconds) = 0;
  // Finishes on the first running step at which `watched` has expired.
  virtual node_ptr make_wait_watch(std::weak_ptr<const void> watched) = 0;
  virtual node_ptr odd_watch(std::weak_ptr<const void> watched) = 0;
  virtual node_ptr make_waits_watch(std::vector<std::weak_ptr<const void>>&& watched) = 0;
  // Finishes once the battle's script request queue is empty.
  virtual node_ptr make_wait_adv() = 0;
  // Releases the object when run.
  virtual node_ptr make_callback(std::shared_ptr<void>&& object) = 0;
  virtual node_ptr make_callback_copy(const std::shared_ptr<void>& object) = 0;
  virtual node_ptr make_release_all_callback(std::vector<std::shared_ptr<void>>&& objects) = 0;
  virtual node_ptr sound(const char* name, float volume) = 0;
  virtual node_ptr sound(const basic_string_t<char>& name, float volume) = 0;
  virtual node_ptr call(const std::function<void()>& action) = 0;
  virtual node_ptr script_request(const basic_string_t<char>& label, const std::function<void()>& first,
                                  const std::function<void()>& second) = 0;
  // Keeps the scene from fast-forwarding while `watched` lives (unless the
  // battle skip setting is on, or `skip`).
  virtual node_ptr block_fast_forward(std::weak_ptr<const void> watched) = 0;
  virtual node_ptr make_fast_forward_blocker(bool skip, std::weak_ptr<const void> watched) = 0;
  // A wait on the main container that finishes once `chain` has been run.
  virtual node_ptr watch_chain(const node_ptr& chain) = 0;

  // --- camera ---
  virtual node_ptr make_focus_callback(UNIT_ID unit) = 0;
  virtual node_ptr make_drop_focus_callback() = 0;
  virtual node_ptr camera_look_at_point(float_point_t point, float height) = 0;
  virtual node_ptr camera_look_at_rect(const grid_rect_t& rect, float height) = 0;
  virtual node_ptr camera_look_at_cell(cell_t cell, float height, float rate) = 0;
  virtual node_ptr make_camera_shake_callback(float strength, double seconds) = 0;
  virtual node_ptr make_camera_orbit_callback(std::array<float, 3> orbit, float rate) = 0;
  virtual node_ptr make_camera_fov_callback(float fov, float rate) = 0;
  virtual node_ptr make_camera_lens_callback(float fov, float aspect, float rate) = 0;

  // --- actor registry, placement and facing ---
  virtual node_ptr add_actor(std::shared_ptr<actor_init_t> init) = 0;
  virtual node_ptr remove_actor(UNIT_ID unit) = 0;
  virtual node_ptr dead(UNIT_ID unit, bool at_once) = 0;
  virtual node_ptr place_at_cell(UNIT_ID unit, cell_t cell) = 0;
  virtual node_ptr place_at_cell_height(UNIT_ID unit, cell_t cell, float height) = 0;
  virtual node_ptr place_at_point(UNIT_ID unit, float_point_t point, float height) = 0;
  virtual node_ptr set_height(UNIT_ID unit, float height) = 0;
  // Directions 0..7; 8 and above keep the facing.
  virtual node_ptr face(UNIT_ID unit, std::uint32_t direction, bool tilt, bool now) = 0;

  // --- size, transparency, visibility ---
  virtual node_ptr scale(UNIT_ID unit, float to, double seconds) = 0;
  virtual node_ptr time_alpha(UNIT_ID unit, double to, double end, double fade_in, double fade_out) = 0;
  virtual node_ptr show(UNIT_ID unit, bool visible, bool immediate) = 0;
  virtual node_ptr fade_back(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed,
                             std::int32_t priority) = 0;
  virtual node_ptr fade_to(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed,
                           std::int32_t priority, double target) = 0;
  virtual bool is_fading(UNIT_ID unit) = 0;
  virtual node_ptr change_appearance(UNIT_ID unit, std::int32_t actor_kind, float size_scale, float alpha,
                                     std::int32_t marker_kind) = 0;
  // Dust puffs around the actor and the sound "sc113".
  virtual node_ptr erase_puff(UNIT_ID unit, std::int32_t size) = 0;

  // --- motions ---
  virtual node_ptr play_motion(UNIT_ID unit, std::int32_t kind, std::weak_ptr<void> key, std::shared_ptr<void> hold) = 0;
  virtual node_ptr crossfade_motion(UNIT_ID unit, const basic_string_t<char>& name, bool flag, double seconds,
                                    std::shared_ptr<void> hold) = 0;
  virtual node_ptr crossfade_kind(UNIT_ID unit, std::int32_t kind, bool flag, double seconds,
                                  std::shared_ptr<void> hold) = 0;
  virtual node_ptr stop_crossfade(UNIT_ID unit) = 0;
  // The actor keeps the hold for as long as it lives.
  virtual node_ptr keep(UNIT_ID unit, std::shared_ptr<void> hold) = 0;
  // {width, height} of the actor plus `extra` height; {0, 0} without one.
  virtual std::pair<float, float> actor_extent(UNIT_ID unit, float extra) = 0;
  virtual double actor_motion_length(UNIT_ID unit, const basic_string_t<char>& motion) = 0;

  // --- timed motions ---
  virtual node_ptr run(UNIT_ID unit, cell_t to, double seconds) = 0;
  virtual node_ptr fly(UNIT_ID unit, cell_t to, double seconds) = 0;
  virtual node_ptr launch(UNIT_ID unit, double seconds) = 0;
  virtual node_ptr subside(UNIT_ID unit, double seconds) = 0;
  virtual node_ptr drop(UNIT_ID unit, float height, double seconds) = 0;
  virtual node_ptr toss(UNIT_ID unit, float height, float end_height, double seconds, double landing) = 0;
  virtual node_ptr hiscale(UNIT_ID unit, std::weak_ptr<const void> token, float height, float scale) = 0;
  virtual node_ptr unit_wait(UNIT_ID unit, std::weak_ptr<const void> token) = 0;
  virtual node_ptr step(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop,
                        double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance,
                        float back_hop) = 0;
  virtual node_ptr step_held(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point,
                             float out_hop, double out_time, double hold, double back_time,
                             std::shared_ptr<warp_t> warp, const float_point_t* target, float back_hop) = 0;
  virtual node_ptr step_hit(UNIT_ID unit, cell_t home, std::int32_t direction, float out_hop, double out_time,
                            double hold, double back_time, std::shared_ptr<warp_t> warp, float distance,
                            float back_hop) = 0;
  virtual node_ptr step_out(UNIT_ID unit, cell_t home, std::int32_t direction, float back_hop, double out_time,
                            double hold, double back_time, float distance) = 0;
  virtual node_ptr stepback(UNIT_ID unit, float_point_t point, std::int32_t direction, float height,
                            double seconds) = 0;
  virtual node_ptr move2(UNIT_ID unit, cell_t to, std::int32_t unused, std::int32_t direction, double seconds,
                         std::uint8_t flag, float arc_height) = 0;
  virtual node_ptr recipro(UNIT_ID unit, cell_t origin, float_point_t point, double go, double stay, double back) = 0;
  virtual node_ptr dynamic(UNIT_ID unit, std::int32_t info_key, std::int32_t direction_a, std::int32_t direction_b,
                           UNIT_ID partner, std::int32_t value, double seconds, std::int32_t zero) = 0;
  virtual node_ptr blur(UNIT_ID unit, std::weak_ptr<const void> token) = 0;
  virtual node_ptr swap(UNIT_ID unit, bool coming, float_point_t point, std::weak_ptr<const void> watched,
                        double seconds) = 0;
  // An empty plan gives a command that does nothing.
  virtual node_ptr warp(UNIT_ID unit, std::shared_ptr<warp_plan_t> plan, std::shared_ptr<void> watched) = 0;

  // --- marks, auras, footers ---
  virtual node_ptr set_aura(UNIT_ID unit, std::shared_ptr<const aura_value_t> value, bool on) = 0;
  virtual node_ptr set_status(UNIT_ID unit, const std::vector<std::int32_t>& icons,
                              const std::vector<std::shared_ptr<const aura_value_t>>& auras) = 0;
  virtual node_ptr set_footer_text(UNIT_ID unit, const basic_string_t<char>& text) = 0;
  virtual node_ptr set_footer_hp(UNIT_ID unit, double current, double maximum, std::int32_t look) = 0;
  virtual node_ptr set_footer(UNIT_ID unit, const basic_string_t<char>& text, std::int32_t look, double maximum,
                              double current) = 0;
  virtual node_ptr freeze_footer_gauges(std::weak_ptr<void> key) = 0;

  // --- markers and the radar reveal ---
  virtual node_ptr list_markers(const unit_set_t& units) = 0;
  virtual node_ptr reset_markers(const unit_set_t& units) = 0;
  virtual node_ptr defer_markers(bool defer) = 0;
  virtual node_ptr set_reveal_flags(std::int32_t flags) = 0;
  virtual node_ptr reveal_markers(bool force) = 0;
  virtual node_ptr add_marker_hold(UNIT_ID unit, std::weak_ptr<void> key) = 0;
  virtual node_ptr add_radar_hold(UNIT_ID unit, std::weak_ptr<void> key) = 0;

  // --- carrying, time stop, colours ---
  virtual node_ptr begin_hug(UNIT_ID unit, UNIT_ID carrier, bool lifted) = 0;
  virtual node_ptr rehug(UNIT_ID unit, UNIT_ID carrier) = 0;
  virtual node_ptr end_hug(UNIT_ID unit) = 0;
  // `on_stop` receives the stop's handle; the stop lasts while a copy lives.
  virtual node_ptr the_world(std::function<void(std::shared_ptr<const void>)> on_stop) = 0;
  virtual node_ptr invert_color_off(UNIT_ID unit, std::shared_ptr<void> key) = 0;
  virtual node_ptr preroll_auras() = 0;

  // --- effects and pop-ups ---
  // A single-effect row from a subject rectangle to each target.
  virtual node_ptr play_singly(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                               const std::vector<grid_rect_t>& target_rects) = 0;
  virtual node_ptr play_singly_effect(std::int32_t row, const grid_rect_t& subject, UNIT_ID target,
                                      const grid_rect_t& target_rect) = 0;
  virtual node_ptr make_singly_at_unit(std::int32_t row, UNIT_ID unit) = 0;
  virtual node_ptr play_effectinf(std::int32_t effect, const grid_rect_t& origin, std::int32_t argument,
                                  const std::vector<float_point_t>& points, const std::vector<cell_t>& cells) = 0;
  // The four times of an effect row, the travel time added when it moves.
  virtual std::array<double, 4> effectinf_timing(std::int32_t effect, const grid_rect_t& origin,
                                                 float_point_t aim) = 0;
  // Number pop-up (effect 701 for a negative amount, 700 for a positive).
  virtual node_ptr show_popup_number(const grid_rect_t& rect, UNIT_ID unit, double amount, bool negative_zero) = 0;
  virtual node_ptr show_popup_696(const grid_rect_t& rect, UNIT_ID unit, float lift) = 0;
  virtual node_ptr show_popup_697(const grid_rect_t& rect, UNIT_ID unit, bool fanfare) = 0;

  // --- voices ---
  virtual node_ptr speak(UNIT_ID speaker, std::int32_t kind, const reply_table_t& replies) = 0;
  virtual node_ptr speak_list(std::shared_ptr<voice_list_t> voices, const reply_table_t& replies) = 0;
  virtual node_ptr speak_voices(voice_list_t&& voices, const reply_table_t& replies) = 0;

  // --- HUD: logs ---
  virtual node_ptr post_log(std::uint64_t stamp, const basic_string_t<char>& text) = 0;
  // Logs nothing when `skip` points to true.
  virtual node_ptr show_log(std::uint64_t stamp, const basic_string_t<char>& text, std::weak_ptr<void> keeper,
                            std::shared_ptr<bool> skip) = 0;
  // --- HUD: message boxes ---
  // A notice box with a text; the token lives while the box is open.
  virtual std::weak_ptr<const void> make_notice_msgbox(const basic_string_t<char>& text) = 0;
  // A question box: `answer` gets the player's choice; the token lives
  // while the box is open.
  virtual std::weak_ptr<const void> make_query_msgbox(const basic_string_t<char>& question,
                                                      const basic_string_t<char>& answer_text,
                                                      std::function<void(bool)> answer, bool default_choice) = 0;
  // --- the command container ---
  // True when no live command is left on either timeline.
  virtual bool commands_idle() = 0;
  // True when the blocking timeline holds no live command: the battle logic
  // waits for this alone; the main timeline runs on beside it.
  virtual bool blocking_drained() = 0;
  // --- HUD: gauges ---
  virtual node_ptr set_hp(double hp, double max_hp, bool immediate) = 0;
  virtual node_ptr set_level(std::int32_t level) = 0;
  virtual node_ptr set_face(std::int32_t face) = 0;
  virtual node_ptr set_mp(std::int32_t mp, std::int32_t max_mp, bool immediate) = 0;
  virtual node_ptr flash_mp_pip(std::int32_t pip) = 0;
  virtual node_ptr set_tp(UNIT_ID unit, std::int32_t tp, std::int32_t max_tp, bool restart) = 0;
  virtual node_ptr set_dp(std::int32_t value, bool immediate) = 0;
  virtual node_ptr update_valet(std::int32_t key, std::int32_t valet, std::int32_t level, double hp, double max_hp,
                                valet_order_t order, bool immediate) = 0;
  virtual node_ptr set_valet_level(std::int32_t valet, std::int32_t level) = 0;
  virtual node_ptr set_linked_valet_level(std::int32_t key, std::int32_t level) = 0;
  virtual node_ptr set_valet_hp(std::int32_t valet, double hp, double max_hp, bool immediate) = 0;
  virtual node_ptr set_linked_valet_hp(std::int32_t key, double hp, double max_hp, bool immediate) = 0;
  virtual node_ptr relocate_valets() = 0;
  // --- HUD: captions, overlays, pop-ups, radar, music ---
  virtual node_ptr show_caption(const basic_string_t<char>& text, std::shared_ptr<void> watch, std::int32_t strip) = 0;
  virtual node_ptr show_caption2(const basic_string_t<char>& text, const basic_string_t<char>& sub_text,
                                 std::weak_ptr<void> watch) = 0;
  virtual node_ptr show_scope(std::int32_t size_class, std::weak_ptr<void> watcher, bool instant) = 0;
  virtual node_ptr set_loss(bool on, bool immediate) = 0;
  virtual node_ptr set_darkness(std::int32_t key, float darkness) = 0;
  virtual node_ptr set_miasma(std::int32_t level, bool immediate) = 0;
  virtual node_ptr show_alert(bool on) = 0;
  virtual node_ptr show_anacoustic(bool on) = 0;
  virtual node_ptr pop_item(std::int32_t info_id, cell_t cell, std::int32_t kind) = 0;
  virtual node_ptr pop_exclamation(cell_t cell) = 0;
  virtual node_ptr popup_kotodama(std::int32_t id, cell_t cell) = 0;
  virtual node_ptr popup_youkon(cell_t cell) = 0;
  virtual node_ptr popup_sprite(std::int32_t actor_kind, cell_t cell) = 0;
  virtual node_ptr touch_radar(const std::vector<std::int32_t>& cells) = 0;
  virtual node_ptr reset_pings(std::int32_t kind) = 0;
  virtual node_ptr music(std::int32_t mode) = 0;
  // A turn milestone of the floor fired (index i; replay: a restored battle
  // catching up, shown without fanfare).
  virtual node_ptr milestone(std::int32_t index, bool replay) = 0;

  // --- least forms asked by the battle ---
  virtual node_ptr ignite(UNIT_ID unit, bool burning, bool with_sound) = 0;
  virtual node_ptr play_motion_for(UNIT_ID unit, std::int32_t kind, double seconds, std::shared_ptr<void> token) = 0;
  virtual node_ptr hud_token(UNIT_ID unit, std::shared_ptr<void> token) = 0;
  virtual bool actor_is_shown(UNIT_ID unit) = 0;
  // A grid point on the 1280 x 720 screen.
  virtual float_point_t project_to_screen(float_point_t grid_point, float height) = 0;
  virtual node_ptr unit_status_command(UNIT_ID unit) = 0;
  virtual node_ptr floor_opening_command() = 0;
  virtual node_ptr presentation_order(std::int32_t kind, const grid_rect_t& rect) = 0;

  // --- floor entry, opening and resource backup (least forms) ---
  // Sets the cockpit up for the player: its unit id, the player-character
  // value, the shown values, the values before the limits, the floor number.
  virtual void setup_cockpit(UNIT_ID player, std::int32_t pc_value, const cockpit_values_t& shown,
                             const cockpit_values_t& unlimited, std::uint16_t floor_number) = 0;
  // The floor-wide flag block and the dungeon's floor flag.
  virtual node_ptr show_floor_flags(std::uint32_t flags) = 0;
  virtual node_ptr show_dungeon_floor_flag(bool flag) = 0;
  // The callback after an MP gain is shown, with the shown MP.
  virtual node_ptr mp_gain_callback(std::int32_t shown_mp) = 0;
  // The status display: the gauge (the status record's gauge value) and
  // its follow-up.
  virtual node_ptr status_gauge(std::int32_t gauge) = 0;
  virtual node_ptr status_follow_up() = 0;
  // Prepares the actor of a unit row ahead of its use.
  virtual void prepare_actor(std::int32_t row_id) = 0;
  // The radar of the floor opening (script variable 5).
  virtual node_ptr make_radar(std::int32_t argument) = 0;
  // Appends the presentation's resources (in its resource list's order) to
  // the backup that outlives the battle.
  virtual void append_backup_resources(std::vector<std::shared_ptr<void>>& resources) = 0;

  // --- asked by the order player ---
  // Operations added after the core's first set: until an implementation
  // overrides them they log "not built yet: interface_t::<operation>" once
  // and return a command that does nothing.
  // A join after the running commands of any unit of the list in the main
  // container (last_actors_command on container B).
  virtual node_ptr join_after_unit_list_main(const std::vector<UNIT_ID>& units);
  // The camera to the centre of the rectangle ("camera_to_rect_center");
  // `value` is the object id the remembered focus belonged to; a NaN height
  // keeps the camera's height.
  virtual node_ptr camera_look_at_rect(std::int32_t value, const grid_rect_t& rect, float height);
  // An actor callback: the unit's actor keeps `object` attached for as long
  // as `token` lives (nothing without an actor).
  virtual node_ptr hold_attachment(UNIT_ID unit, std::shared_ptr<void> object, std::weak_ptr<const void> token);
  // The short orders' forms of operations whose values the battle keeps as
  // plain numbers (set_status and set_aura take the presentation's aura
  // records, play_motion a motion kind):
  // An actor callback: the named motion ("ENTRY") `count` times, tied to
  // `token` when one is given ("play_named_motion").
  virtual node_ptr play_named_motion(UNIT_ID unit, const basic_string_t<char>& name, std::int32_t count,
                                     std::weak_ptr<void> token, double seconds);
  // An actor callback: the actor takes the modification record (three
  // values, a flag and a fourth value) ("modify_actor").
  virtual node_ptr modify_actor(UNIT_ID unit, std::int32_t a, std::int32_t b, std::int32_t c, bool flag,
                                std::int32_t d);
  // An actor callback: the condition marks of the actor from the condition
  // ids and their extra entries ("actor_condition").
  virtual node_ptr actor_condition(UNIT_ID unit, const std::vector<std::int32_t>& conditions,
                                   const std::vector<std::int32_t>& extra);
  // An actor callback: the actor's aura of `kind` changes to `value`
  // ("change_aura").
  virtual node_ptr change_aura(UNIT_ID unit, double value, std::int32_t kind, bool flag);
  // Adds a companion's panel to the cockpit ("add_valet_cockpit").
  virtual node_ptr add_valet_cockpit(UNIT_ID unit, std::int32_t info_key, std::int32_t valet_value, double value_a,
                                     double value_b, std::int32_t panel_value, std::uint8_t panel_flag);

  // --- asked by the unit factories' presentation requests ---
  // The core's direct pusher (immediate presentation) and its second
  // pusher (the sub node beside the main node); the main node unless an
  // implementation has its own.
  virtual std::shared_ptr<driver::has_push_t> direct_pusher() { return main_node(); }
  virtual std::shared_ptr<driver::has_push_t> second_pusher() { return main_node(); }

  // --- asked by the battle state record and the restore ---
  // The ids of the objects that carry a marker (saved as "marker"); the
  // base keeps none.
  virtual std::vector<std::int32_t> marker_ids() { return {}; }
  // The youkon pop-up for an amount obtained: the HUD's youkon pop-up is its
  // image alone (the log line carries the number), so the amount goes unused.
  virtual node_ptr popup_youkon_amount(std::int32_t amount, cell_t cell) {
    (void)amount;
    return popup_youkon(cell);
  }
  // The floor-start reveal of these objects, and an effect by name (its
  // sound cue); a zero wait here.
  virtual node_ptr reveal_objects(const unit_set_t& ids) {
    (void)ids;
    return make_wait_time(0.0);
  }
  virtual node_ptr play_named_effect(const char* name) {
    (void)name;
    return make_wait_time(0.0);
  }
  // --- asked by the action sequence ---
  // The timing of the named motion of the unit's actor ("motion_timing"):
  // {t0, t1, t2, t3, flag}: the first two time points, the later of the next
  // double above t1 and the third point, the length (infinite for a looping
  // motion), the flag byte; all zero when the motion is not found.
  virtual std::array<double, 5> motion_timing(UNIT_ID unit, const basic_string_t<char>& motion);
  // The same of a model (a unit information key) without an actor.
  virtual std::array<double, 5> model_motion_timing(std::int32_t model, const basic_string_t<char>& motion);
  // Clears an indicator of the cockpit.
  virtual node_ptr clear_cockpit_indicator(std::int32_t indicator);
  // --- HUD: the log history and the controls manual ---
  // Writes "<stamp>: <plain text>\r\n" per history entry, sorted by stamp.
  virtual void dump_log(std::ostream& out);
  // The review list of the history (cursor > 0: on the first entry); empty
  // when the history is empty. `on_close` runs once when it closes.
  virtual std::weak_ptr<const void> open_log_history(std::int32_t cursor, std::function<void()> on_close);
  // The controls manual; `on_end` runs once when it closes.
  virtual std::weak_ptr<const void> open_manual(std::function<void()> on_end);
  // --- asked by the action parts ---
  // The size of the unit's actor ("actor_volume"): the information size
  // times the horizontal scale and width factor, and times the vertical
  // scale and height factor (a NaN factor counts as 1); false without one.
  virtual bool actor_volume(UNIT_ID unit, std::pair<float, float>& size);
  // A single-effect row from the subject rectangle to each unit, each mark
  // sized by `size` ("effect_at_units"); the base plays play_singly.
  virtual node_ptr play_singly_sized(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                                     const std::vector<grid_rect_t>& target_rects, actor_size_t size);
  // A locater of the unit's puppet that holds the puppet weakly; null
  // without an actor ("make_puppet_locater").
  virtual std::shared_ptr<puppet::locater_t> make_puppet_locater(UNIT_ID unit);
  // An effect row from the origin toward the aim points, with the multi
  // points, the action's effect state (0..3) and the follow function ("effect");
  // the base plays play_effectinf with copies of the aim points.
  virtual node_ptr play_effectinf_aimed(std::int32_t effect, const grid_rect_t& origin, std::int32_t direction,
                                        const std::vector<const float_point_t*>& aims,
                                        const std::vector<const float_point_t*>& multi, std::int32_t extra,
                                        effect_follow_t follow);
  // --- asked by the floor's population ---
  // An actor callback: the actor's look becomes the picture at the two
  // scales, showing the identity (its text, kind and unit row id; 0 for
  // none) and the big flag ("change_look").
  virtual node_ptr change_look(UNIT_ID unit, std::int32_t picture, float scale, float second_scale,
                               const basic_string_t<char>& identity_text, std::int32_t identity_kind,
                               std::int32_t identity_row, bool big);
  // The name shown for the unit becomes the text ("change_shown_name").
  virtual node_ptr change_shown_name(UNIT_ID unit, const basic_string_t<char>& text);
  // --- asked by the restore ---
  // The saved marker ids have been taken back: the presentation empties its
  // own marker set (the restore hands the translated ids back).
  virtual void clear_marker_ids() {}
  // --- asked by the battle scene's per-frame step ---
  // The battle's three HUD screens go through battle/main/hud_services.h.
  // The battle menu screen; `done` (may be empty) runs once when it closes.
  // Null when none is made. A screen lives while its pointer is held (the
  // window stack holds it).
  virtual std::shared_ptr<void> make_battle_menu(std::function<void()> done);
  // The message log's click wait that scrolls the log by `scroll` lines and
  // runs `done` (may be empty) once when it is clicked away; null when the
  // log has no lines to acknowledge.
  virtual std::shared_ptr<void> make_log_click_wait(std::int32_t scroll, std::function<void()> done);
  // The arc of a thrown item from `start` to `end` (floor coordinates: world
  // x and z), `height` over the chord, with the flight's constant and time;
  // shown while the handle lives, null when none is made.
  virtual std::shared_ptr<void> flight_marker(float_point_t start, float_point_t end, float height, float constant,
                                              double time);
  // The radar is asked for the mode at once; its mode afterwards (1 when
  // there is no radar).
  virtual std::int32_t set_radar_mode(std::int32_t mode);
  // --- asked by the end watch, the closing questions and the set-up completion ---
  // The node closing commands chain onto: a join after every command now
  // queued on the main timeline, so they run once those have finished.
  virtual std::shared_ptr<driver::has_push_t> last_node() {
    const std::shared_ptr<driver::has_push_t> main = main_node();
    return main ? main->then_all() : nullptr;
  }
  // One synchronous step of the command container; true while commands
  // remain.
  virtual bool step_commands(double seconds);
  // --- asked by the after-action phases ---
  // Redraws the radar map: the seen marks cleared unless the map is
  // revealed ("floor_redraw_cmd").
  virtual void redraw_radar(bool revealed);
  // Every unit residue ages by one turn; one that reaches 3 turns goes.
  virtual void age_residues();
  // --- asked by the autosave after a step ---
  // A moment command that sets every registered actor's leftover movement
  // time back to 0.
  virtual node_ptr make_clear_move_carry_callback();
  // --- asked by the cut-ins ---
  // The pop-up of a name id at a cell (the tuisou pick-up's 0x08030000)
  // and the pop-up of a captured companion ("id_popup", "capture_popup").
  virtual node_ptr popup_id(std::int32_t id, cell_t cell);
  virtual node_ptr popup_capture(std::int32_t id, cell_t cell);
  // --- asked by the battle scene's turn mode ---
  // Floor draw nodes shown while their handle lives: the eight turn arrows
  // around a rectangle and the facing arrow of a cell; null when none is
  // made.
  virtual std::shared_ptr<void> make_turn_arrows(const grid_rect_t& rect);
  virtual std::shared_ptr<void> make_facing_arrow(cell_t cell, std::int32_t facing);
  // The highlight of the hovered rectangle and the pointer mark (kind 2
  // plain, 3 toward a target).
  virtual std::shared_ptr<void> make_hover_highlight(const grid_rect_t& rect);
  virtual std::shared_ptr<void> make_pointer_mark(std::int32_t kind);
  // An area mark over floor cells in an ARGB colour, shown while its handle
  // lives; null when none is made.
  virtual std::shared_ptr<void> make_area_mark(const std::vector<cell_t>& cells, std::uint32_t colour);
  // --- asked at a defeat and at the end of a floor's set-up ---
  // The radar is asked for its mode again (made with mode 1 when there is
  // none) and its mode record's flag byte is set.
  virtual void flag_radar();
  // The floor display object, when there is one, takes the display option.
  virtual void set_floor_display_option(bool option);

  // --- asked by the camera looks of floor scripts ---
  virtual camera_state_t camera_state() = 0;
  // The look point moves to the world point over `seconds` (a NaN
  // component keeps the current target), then the camera follows `follow`
  // (0: no unit).
  virtual node_ptr camera_look_over(std::array<float, 3> point, UNIT_ID follow, double seconds) = 0;
  // The field of view over `seconds`.
  virtual node_ptr camera_fov_over(float fov, double seconds) = 0;
  // Axis, angle and distance over `seconds`, a NaN value restoring the
  // field's; `transition`: one move of the eye instead of three values.
  virtual node_ptr camera_angles_over(float axis, float angle, float distance, double seconds, bool transition) = 0;
  // The field of view and the aspect over `seconds` (NaN restores each).
  virtual node_ptr camera_projection_over(float fov, float aspect, double seconds) = 0;
  // The focus effect of the 26-word block while `token` lives, fading in
  // and out over the two times.
  virtual node_ptr focus_effect(std::weak_ptr<const void> token, const std::array<float, 26>& block, double fade_in,
                                double fade_out) = 0;
};

// What the maker is given: the battle scene core, its 3-D holder, the floor
// holder and the handle counter shared with the presentation.
struct presentation_setup_t {
  battle::system_t* scene = nullptr;
  core::holder_3d_i* holder_3d = nullptr;
  stratum::floor_holder_t* floor = nullptr;
  std::shared_ptr<std::int32_t> handle_counter;
};
using presentation_maker_t = std::function<std::unique_ptr<interface_t>(const presentation_setup_t&)>;

// The installed maker; until the presentation is built, a stub facade whose
// operations log "not built yet: interface_t::<operation>" once and return
// empty commands (driver::dummy_t).
void install_presentation_maker(presentation_maker_t maker);
std::unique_ptr<interface_t> make_presentation(const presentation_setup_t& setup);
// The stub itself.
std::unique_ptr<interface_t> make_stub_presentation(const presentation_setup_t& setup);
// The stub's operations without its own "make_presentation" line: the real
// facade hands the operations it does not build yet to it.
std::unique_ptr<interface_t> make_stub_operations();

}  // namespace varune::Interface
