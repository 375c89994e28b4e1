#pragma once
// The recording presentation: a facade whose operations build real
// vlib/driver.h commands and record {label, converted arguments, parent
// label}; the parent label is the label of the command (or "main",
// "blocking") the command was pushed after, set when it is pushed. A call
// is marked ran when the timeline starts it. drive(seconds) steps both
// timelines once with that step time.
//
// Waits finish on the running step at which their summed step time reaches
// their time (0, negative or NaN: the first step; +inf never); watch waits
// on the first step after their object expired (an object that expires
// during a step ends the wait on the next step). Callbacks run when they
// start. Queries answer from a scripted actor table.
//
// In forwarding mode (forwarding_maker) each facade call is recorded the
// same way and then passed on to a real facade, whose answer (its command,
// its query result) is returned; the recording's own timelines stay empty.
// A forwarded command's parent is the recorded call it was pushed after,
// found in the real commands' successors (sync_parents, also run before
// every recorded call), or the pusher it was pushed onto.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "battle/ports/facade.h"

namespace varune::Interface::recording {

namespace vi = varune::Interface;

class rec_presentation_t : public vi::interface_t {
 public:
  struct call_t {
    std::string label;
    std::string args;
    std::string parent;  // "" until pushed
    bool ran = false;
    bool is_command = false;  // a timeline command, not a query
    vi::UNIT_ID unit = 0;     // the unit a command acts on
    double started_at = -1.0;  // the drive time when it started; -1 never
  };
  struct request_t {
    std::string label;
    std::function<void()> first;
    std::function<void()> second;
  };

  rec_presentation_t();
  ~rec_presentation_t() override;

  // One step of both timelines (the blocking one first), then the pending
  // wait_drive actions once the blocking timeline is idle.
  void drive(double seconds);
  // Runs and drops the queued script requests, oldest first.
  void run_requests();
  // The same for the named callbacks ("win_event", the cut-ins).
  void run_named_callbacks() { run_requests(); }
  // "label(args) <- parent" per call, one per line.
  std::string dump() const;
  // The labels of the calls, in order.
  std::vector<std::string> labels() const;
  // The start-time trace: "t=<drive time> label args [u=<unit>]" per
  // command ("t=-" for one never started), one per line.
  std::string trace() const;

  // A maker that builds a rec_presentation_t and hands its address to
  // `made` (when given); it records the maker call as "make_presentation".
  static vi::presentation_maker_t maker(rec_presentation_t** made = nullptr);
  // The same in forwarding mode: `real` makes the facade the calls go on to.
  static vi::presentation_maker_t forwarding_maker(vi::presentation_maker_t real, rec_presentation_t** made = nullptr);
  // The real facade of forwarding mode (null otherwise).
  vi::interface_t* forwarded_to() const { return forward_; }
  // Names the parents of the forwarded commands pushed since the last call.
  void sync_parents();

  std::vector<call_t> calls;
  double step_seconds = 0.0;
  // The scripted actor table.
  std::map<vi::UNIT_ID, std::map<std::string, double>> motion_lengths;
  std::map<vi::UNIT_ID, std::pair<float, float>> extents;
  std::set<vi::UNIT_ID> shown;
  std::set<vi::UNIT_ID> fading;
  // The scripted camera: the screen point of a grid point (none: the
  // identity).
  std::function<float_point_t(float_point_t, float)> projection;
  std::deque<request_t> requests;
  std::vector<std::function<void()>> drive_actions;
  // The drive time (summed step times) and the number of steps so far.
  double now = 0.0;
  std::int64_t steps = 0;
  // What hold_attachment callbacks attached: each object lives while its
  // token does (checked at every step).
  std::vector<std::pair<std::shared_ptr<void>, std::weak_ptr<const void>>> attachments;
  // The watch waits, checked at the start of every step.
  std::vector<std::weak_ptr<void>> watch_waits;

  // --- the facade ---
  std::shared_ptr<driver::has_push_t> main_node() override;
  // A join after the main timeline's last commands; the parent is "last".
  std::shared_ptr<driver::has_push_t> last_node() override;
  std::shared_ptr<driver::has_push_t> blocking_node() override;
  // Onto the main timeline, the parent named "direct" or "second".
  std::shared_ptr<driver::has_push_t> direct_pusher() override;
  std::shared_ptr<driver::has_push_t> second_pusher() override;
  std::shared_ptr<void> wait_drive(const std::function<void()>& action) override;
  node_ptr join_after_unit(UNIT_ID unit, bool blocking) override;
  node_ptr join_after_units(UNIT_ID first, UNIT_ID second, bool blocking) override;
  node_ptr join_after_unit_list(const std::vector<UNIT_ID>& units) override;
  std::shared_ptr<actor_t> find_actor(UNIT_ID unit) override;
  node_ptr make_wait_time(double seconds) override;
  node_ptr make_wait_watch(std::weak_ptr<const void> watched) override;
  node_ptr odd_watch(std::weak_ptr<const void> watched) override;
  node_ptr make_waits_watch(std::vector<std::weak_ptr<const void>>&& watched) override;
  node_ptr make_wait_adv() override;
  node_ptr make_callback(std::shared_ptr<void>&& object) override;
  node_ptr make_callback_copy(const std::shared_ptr<void>& object) override;
  node_ptr make_release_all_callback(std::vector<std::shared_ptr<void>>&& objects) override;
  node_ptr sound(const char* name, float volume) override;
  node_ptr sound(const basic_string_t<char>& name, float volume) override;
  node_ptr call(const std::function<void()>& action) override;
  node_ptr script_request(const basic_string_t<char>& label, const std::function<void()>& first, const std::function<void()>& second) override;
  node_ptr block_fast_forward(std::weak_ptr<const void> watched) override;
  node_ptr make_fast_forward_blocker(bool skip, std::weak_ptr<const void> watched) override;
  node_ptr watch_chain(const node_ptr& chain) override;
  node_ptr make_focus_callback(UNIT_ID unit) override;
  node_ptr make_drop_focus_callback() override;
  node_ptr make_clear_move_carry_callback() override;
  node_ptr camera_look_at_point(float_point_t point, float height) override;
  node_ptr camera_look_at_rect(const grid_rect_t& rect, float height) override;
  node_ptr camera_look_at_cell(cell_t cell, float height, float rate) override;
  node_ptr make_camera_shake_callback(float strength, double seconds) override;
  node_ptr make_camera_orbit_callback(std::array<float, 3> orbit, float rate) override;
  node_ptr make_camera_fov_callback(float fov, float rate) override;
  node_ptr make_camera_lens_callback(float fov, float aspect, float rate) override;
  node_ptr add_actor(std::shared_ptr<actor_init_t> init) override;
  node_ptr remove_actor(UNIT_ID unit) override;
  node_ptr dead(UNIT_ID unit, bool at_once) override;
  node_ptr place_at_cell(UNIT_ID unit, cell_t cell) override;
  node_ptr place_at_cell_height(UNIT_ID unit, cell_t cell, float height) override;
  node_ptr place_at_point(UNIT_ID unit, float_point_t point, float height) override;
  node_ptr set_height(UNIT_ID unit, float height) override;
  node_ptr face(UNIT_ID unit, std::uint32_t direction, bool tilt, bool now) override;
  node_ptr scale(UNIT_ID unit, float to, double seconds) override;
  node_ptr time_alpha(UNIT_ID unit, double to, double end, double fade_in, double fade_out) override;
  node_ptr show(UNIT_ID unit, bool visible, bool immediate) override;
  node_ptr fade_back(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed, std::int32_t priority) override;
  node_ptr fade_to(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed, std::int32_t priority, double target) override;
  bool is_fading(UNIT_ID unit) override;
  node_ptr change_appearance(UNIT_ID unit, std::int32_t actor_kind, float size_scale, float alpha, std::int32_t marker_kind) override;
  node_ptr erase_puff(UNIT_ID unit, std::int32_t size) override;
  node_ptr play_motion(UNIT_ID unit, std::int32_t kind, std::weak_ptr<void> key, std::shared_ptr<void> hold) override;
  node_ptr crossfade_motion(UNIT_ID unit, const basic_string_t<char>& name, bool flag, double seconds, std::shared_ptr<void> hold) override;
  node_ptr crossfade_kind(UNIT_ID unit, std::int32_t kind, bool flag, double seconds, std::shared_ptr<void> hold) override;
  node_ptr stop_crossfade(UNIT_ID unit) override;
  node_ptr keep(UNIT_ID unit, std::shared_ptr<void> hold) override;
  std::pair<float, float> actor_extent(UNIT_ID unit, float extra) override;
  double actor_motion_length(UNIT_ID unit, const basic_string_t<char>& motion) override;
  node_ptr run(UNIT_ID unit, cell_t to, double seconds) override;
  node_ptr fly(UNIT_ID unit, cell_t to, double seconds) override;
  node_ptr launch(UNIT_ID unit, double seconds) override;
  node_ptr subside(UNIT_ID unit, double seconds) override;
  node_ptr drop(UNIT_ID unit, float height, double seconds) override;
  node_ptr toss(UNIT_ID unit, float height, float end_height, double seconds, double landing) override;
  node_ptr hiscale(UNIT_ID unit, std::weak_ptr<const void> token, float height, float scale) override;
  node_ptr unit_wait(UNIT_ID unit, std::weak_ptr<const void> token) override;
  node_ptr step(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance, float back_hop) override;
  node_ptr step_held(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, const float_point_t* target, float back_hop) override;
  node_ptr step_hit(UNIT_ID unit, cell_t home, std::int32_t direction, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance, float back_hop) override;
  node_ptr step_out(UNIT_ID unit, cell_t home, std::int32_t direction, float back_hop, double out_time, double hold, double back_time, float distance) override;
  node_ptr stepback(UNIT_ID unit, float_point_t point, std::int32_t direction, float height, double seconds) override;
  node_ptr move2(UNIT_ID unit, cell_t to, std::int32_t unused, std::int32_t direction, double seconds, std::uint8_t flag, float arc_height) override;
  node_ptr recipro(UNIT_ID unit, cell_t origin, float_point_t point, double go, double stay, double back) override;
  node_ptr dynamic(UNIT_ID unit, std::int32_t info_key, std::int32_t direction_a, std::int32_t direction_b, UNIT_ID partner, std::int32_t value, double seconds, std::int32_t zero) override;
  node_ptr blur(UNIT_ID unit, std::weak_ptr<const void> token) override;
  node_ptr swap(UNIT_ID unit, bool coming, float_point_t point, std::weak_ptr<const void> watched, double seconds) override;
  node_ptr warp(UNIT_ID unit, std::shared_ptr<warp_plan_t> plan, std::shared_ptr<void> watched) override;
  node_ptr set_aura(UNIT_ID unit, std::shared_ptr<const aura_value_t> value, bool on) override;
  node_ptr set_status(UNIT_ID unit, const std::vector<std::int32_t>& icons, const std::vector<std::shared_ptr<const aura_value_t>>& auras) override;
  node_ptr set_footer_text(UNIT_ID unit, const basic_string_t<char>& text) override;
  node_ptr set_footer_hp(UNIT_ID unit, double current, double maximum, std::int32_t look) override;
  node_ptr set_footer(UNIT_ID unit, const basic_string_t<char>& text, std::int32_t look, double maximum, double current) override;
  node_ptr freeze_footer_gauges(std::weak_ptr<void> key) override;
  node_ptr list_markers(const unit_set_t& units) override;
  node_ptr reset_markers(const unit_set_t& units) override;
  node_ptr defer_markers(bool defer) override;
  node_ptr set_reveal_flags(std::int32_t flags) override;
  node_ptr reveal_markers(bool force) override;
  node_ptr add_marker_hold(UNIT_ID unit, std::weak_ptr<void> key) override;
  node_ptr add_radar_hold(UNIT_ID unit, std::weak_ptr<void> key) override;
  node_ptr begin_hug(UNIT_ID unit, UNIT_ID carrier, bool lifted) override;
  node_ptr rehug(UNIT_ID unit, UNIT_ID carrier) override;
  node_ptr end_hug(UNIT_ID unit) override;
  node_ptr the_world(std::function<void(std::shared_ptr<const void>)> on_stop) override;
  node_ptr invert_color_off(UNIT_ID unit, std::shared_ptr<void> key) override;
  node_ptr preroll_auras() override;
  node_ptr play_singly(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets, const std::vector<grid_rect_t>& target_rects) override;
  node_ptr play_singly_effect(std::int32_t row, const grid_rect_t& subject, UNIT_ID target, const grid_rect_t& target_rect) override;
  node_ptr make_singly_at_unit(std::int32_t row, UNIT_ID unit) override;
  node_ptr play_effectinf(std::int32_t effect, const grid_rect_t& origin, std::int32_t argument, const std::vector<float_point_t>& points, const std::vector<cell_t>& cells) override;
  std::array<double, 4> effectinf_timing(std::int32_t effect, const grid_rect_t& origin, float_point_t aim) override;
  node_ptr show_popup_number(const grid_rect_t& rect, UNIT_ID unit, double amount, bool negative_zero) override;
  node_ptr show_popup_696(const grid_rect_t& rect, UNIT_ID unit, float lift) override;
  node_ptr show_popup_697(const grid_rect_t& rect, UNIT_ID unit, bool fanfare) override;
  node_ptr speak(UNIT_ID speaker, std::int32_t kind, const reply_table_t& replies) override;
  node_ptr speak_list(std::shared_ptr<voice_list_t> voices, const reply_table_t& replies) override;
  node_ptr speak_voices(voice_list_t&& voices, const reply_table_t& replies) override;
  node_ptr post_log(std::uint64_t stamp, const basic_string_t<char>& text) override;
  node_ptr show_log(std::uint64_t stamp, const basic_string_t<char>& text, std::weak_ptr<void> keeper, std::shared_ptr<bool> skip) override;
  std::weak_ptr<const void> make_notice_msgbox(const basic_string_t<char>& text) override;
  std::weak_ptr<const void> make_query_msgbox(const basic_string_t<char>& question,
                                              const basic_string_t<char>& answer_text,
                                              std::function<void(bool)> answer, bool default_choice) override;
  bool commands_idle() override;
  bool blocking_drained() override;
  node_ptr set_hp(double hp, double max_hp, bool immediate) override;
  node_ptr set_level(std::int32_t level) override;
  node_ptr set_face(std::int32_t face) override;
  node_ptr set_mp(std::int32_t mp, std::int32_t max_mp, bool immediate) override;
  node_ptr flash_mp_pip(std::int32_t pip) override;
  node_ptr set_tp(UNIT_ID unit, std::int32_t tp, std::int32_t max_tp, bool restart) override;
  node_ptr set_dp(std::int32_t value, bool immediate) override;
  node_ptr update_valet(std::int32_t key, std::int32_t valet, std::int32_t level, double hp, double max_hp, valet_order_t order, bool immediate) override;
  node_ptr set_valet_level(std::int32_t valet, std::int32_t level) override;
  node_ptr set_linked_valet_level(std::int32_t key, std::int32_t level) override;
  node_ptr set_valet_hp(std::int32_t valet, double hp, double max_hp, bool immediate) override;
  node_ptr set_linked_valet_hp(std::int32_t key, double hp, double max_hp, bool immediate) override;
  node_ptr relocate_valets() override;
  node_ptr show_caption(const basic_string_t<char>& text, std::shared_ptr<void> watch, std::int32_t strip) override;
  node_ptr show_caption2(const basic_string_t<char>& text, const basic_string_t<char>& sub_text, std::weak_ptr<void> watch) override;
  node_ptr show_scope(std::int32_t size_class, std::weak_ptr<void> watcher, bool instant) override;
  node_ptr set_loss(bool on, bool immediate) override;
  node_ptr set_darkness(std::int32_t key, float darkness) override;
  node_ptr set_miasma(std::int32_t level, bool immediate) override;
  node_ptr show_alert(bool on) override;
  node_ptr show_anacoustic(bool on) override;
  node_ptr pop_item(std::int32_t info_id, cell_t cell, std::int32_t kind) override;
  node_ptr pop_exclamation(cell_t cell) override;
  node_ptr popup_kotodama(std::int32_t id, cell_t cell) override;
  node_ptr popup_youkon(cell_t cell) override;
  node_ptr popup_sprite(std::int32_t actor_kind, cell_t cell) override;
  node_ptr touch_radar(const std::vector<std::int32_t>& cells) override;
  node_ptr reset_pings(std::int32_t kind) override;
  node_ptr music(std::int32_t mode) override;
  node_ptr milestone(std::int32_t index, bool replay) override;
  node_ptr ignite(UNIT_ID unit, bool burning, bool with_sound) override;
  node_ptr play_motion_for(UNIT_ID unit, std::int32_t kind, double seconds, std::shared_ptr<void> token) override;
  node_ptr hud_token(UNIT_ID unit, std::shared_ptr<void> token) override;
  bool actor_is_shown(UNIT_ID unit) override;
  float_point_t project_to_screen(float_point_t grid_point, float height) override;
  node_ptr unit_status_command(UNIT_ID unit) override;
  node_ptr floor_opening_command() override;
  node_ptr presentation_order(std::int32_t kind, const grid_rect_t& rect) override;
  void setup_cockpit(UNIT_ID player, std::int32_t pc_value, const cockpit_values_t& shown,
                     const cockpit_values_t& unlimited, std::uint16_t floor_number) override;
  node_ptr show_floor_flags(std::uint32_t flags) override;
  node_ptr show_dungeon_floor_flag(bool flag) override;
  node_ptr mp_gain_callback(std::int32_t shown_mp) override;
  node_ptr status_gauge(std::int32_t gauge) override;
  node_ptr status_follow_up() override;
  void prepare_actor(std::int32_t row_id) override;
  node_ptr make_radar(std::int32_t argument) override;
  void append_backup_resources(std::vector<std::shared_ptr<void>>& resources) override;
  node_ptr join_after_unit_list_main(const std::vector<UNIT_ID>& units) override;
  node_ptr camera_look_at_rect(std::int32_t value, const grid_rect_t& rect, float height) override;
  node_ptr hold_attachment(UNIT_ID unit, std::shared_ptr<void> object, std::weak_ptr<const void> token) override;
  node_ptr play_named_motion(UNIT_ID unit, const basic_string_t<char>& name, std::int32_t count, std::weak_ptr<void> token, double seconds) override;
  node_ptr modify_actor(UNIT_ID unit, std::int32_t a, std::int32_t b, std::int32_t c, bool flag, std::int32_t d) override;
  node_ptr actor_condition(UNIT_ID unit, const std::vector<std::int32_t>& conditions, const std::vector<std::int32_t>& extra) override;
  node_ptr change_aura(UNIT_ID unit, double value, std::int32_t kind, bool flag) override;
  node_ptr add_valet_cockpit(UNIT_ID unit, std::int32_t info_key, std::int32_t valet_value, double value_a, double value_b, std::int32_t panel_value, std::uint8_t panel_flag) override;
  // The action sequence's queries: motion timings per actor and per model
  // (zeros when not scripted), and the cockpit indicator command.
  std::array<double, 5> motion_timing(UNIT_ID unit, const basic_string_t<char>& motion) override;
  std::array<double, 5> model_motion_timing(std::int32_t model, const basic_string_t<char>& motion) override;
  node_ptr clear_cockpit_indicator(std::int32_t indicator) override;
  node_ptr change_look(UNIT_ID unit, std::int32_t picture, float scale, float second_scale,
                       const basic_string_t<char>& identity_text, std::int32_t identity_kind, std::int32_t identity_row,
                       bool big) override;
  node_ptr change_shown_name(UNIT_ID unit, const basic_string_t<char>& text) override;
  std::map<vi::UNIT_ID, std::map<std::string, std::array<double, 5>>> motion_timings;
  std::map<std::int32_t, std::map<std::string, std::array<double, 5>>> model_timings;
  // A notice or query box: open until the test closes or answers it.
  struct box_t {
    std::string kind;  // "notice" or "query"
    std::string text;
    std::string answer_text;
    std::function<void(bool)> on_answer;
    bool default_choice = false;
    std::shared_ptr<const void> token;  // the box's life
    // Forwarding: the real presentation's box, which answer() closes with
    // the choice as its menu would (the real box calls the callback).
    std::weak_ptr<const void> real;
    bool open() const { return token != nullptr; }
    void close() { token.reset(); }
    // Closes the box, then hands the choice to the callback (once).
    void answer(bool yes);
  };
  std::vector<std::shared_ptr<box_t>> boxes;
  // The battle log as the log-line commands wrote it when they ran, with
  // the serial and whether the line was running (not yet finished).
  struct log_line_t {
    std::uint64_t serial = 0;
    std::string text;
    bool running = false;
  };
  std::vector<log_line_t> log_lines;
  // The radar's mode record (mode word, default 1) and the caption shown
  // last, both set when their commands run.
  struct radar_t {
    std::int32_t mode = 1;
    bool made = false;
    bool flag = false;
  };
  radar_t radar;
  std::string caption;
  // Residues of units (unit id -> turn count), kept by the test.
  std::map<vi::UNIT_ID, std::int32_t> residues;
  // What keep() handed to each unit's actor, in order (the actors of
  // `actors`: find_actor answers a live actor only for them).
  std::set<vi::UNIT_ID> actors;
  std::map<vi::UNIT_ID, std::vector<std::shared_ptr<void>>> attached;
  // What append_backup_resources adds.
  std::vector<std::shared_ptr<void>> backup_resources;
  // The overlay objects the_world commands handed over, watched.
  std::vector<std::weak_ptr<const void>> world_overlays;

  // Internal: a new call record; returns its index.
  std::size_t record(std::string label, std::string args);
  vi::node_ptr command(const char* label, std::string args, vi::UNIT_ID unit, std::function<void()> action = {});

  // --- the battle state's restore and the floor-initialised event ---
  node_ptr popup_youkon_amount(std::int32_t amount, cell_t cell) override;
  node_ptr reveal_objects(const unit_set_t& ids) override;
  node_ptr play_named_effect(const char* name) override;

  // --- the action parts ---
  // actor_volume answers from `volumes` (false for a unit without one);
  // effectinf_timing from `effect_timings` (zeros for an effect without a
  // row). play_singly_sized records each unit's size as its callback
  // answers it ("-" without one). make_puppet_locater gives a locater of
  // the unit's puppet double in `puppets` (null without one); the locater
  // holds the double weakly and reads its position.
  struct rec_puppet_t {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
  };
  std::map<vi::UNIT_ID, std::pair<float, float>> volumes;
  std::map<std::int32_t, std::array<double, 4>> effect_timings;
  std::map<vi::UNIT_ID, std::shared_ptr<rec_puppet_t>> puppets;
  bool actor_volume(UNIT_ID unit, std::pair<float, float>& size) override;
  node_ptr play_singly_sized(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                             const std::vector<grid_rect_t>& target_rects, actor_size_t size) override;
  std::shared_ptr<puppet::locater_t> make_puppet_locater(UNIT_ID unit) override;
  node_ptr play_effectinf_aimed(std::int32_t effect, const grid_rect_t& origin, std::int32_t direction,
                                const std::vector<const float_point_t*>& aims,
                                const std::vector<const float_point_t*>& multi, std::int32_t extra,
                                effect_follow_t follow) override;
  // The follow functions the aimed effects were handed, in order.
  std::vector<effect_follow_t> follows;
  // The marker set: what `marker_ids` answers; `clear_marker_ids` empties it.
  std::vector<std::int32_t> markers;
  std::vector<std::int32_t> marker_ids() override { return forward_ ? forward_->marker_ids() : markers; }
  void clear_marker_ids() override {
    if (forward_) forward_->clear_marker_ids();
    markers.clear();
  }
  // The battle menu, the log's click wait and the flight marker: recorded.
  // The menu and the click wait are screens kept in `screens` (null while
  // `refuse_screens`; the click wait also null while `log_lines` is empty);
  // close_screen(i) drops screen i and runs its completion once,
  // close_screens() closes them all in order and answers how many were
  // open. Each flight marker is kept in `arcs` with its handle.
  // set_radar_mode records and sets the radar record at once.
  std::shared_ptr<void> make_battle_menu(std::function<void()> done) override;
  std::shared_ptr<void> make_log_click_wait(std::int32_t scroll, std::function<void()> done) override;
  std::shared_ptr<void> flight_marker(float_point_t start, float_point_t end, float height, float constant,
                                      double time) override;
  std::int32_t set_radar_mode(std::int32_t mode) override;
  // Both record at once; age_residues ages `residues`.
  void redraw_radar(bool revealed) override;
  // Records the call; in forwarding mode the real facade writes the log.
  void dump_log(std::ostream& out) override;
  void age_residues() override;
  node_ptr popup_id(std::int32_t id, cell_t cell) override;
  node_ptr popup_capture(std::int32_t id, cell_t cell) override;
  struct screen_t {
    std::string kind;  // "battle_menu" or "log_click_wait"
    std::int32_t scroll = 0;
    std::shared_ptr<int> token;
    std::function<void()> done;
    bool open() const { return token != nullptr; }
  };
  std::vector<screen_t> screens;
  bool refuse_screens = false;
  void close_screen(std::size_t index);
  std::size_t close_screens();
  struct arc_t {
    float_point_t start;
    float_point_t end;
    float height = 0.0f;
    float constant = 0.0f;
    double time = 0.0;
    std::weak_ptr<int> handle;
  };
  std::vector<arc_t> arcs;
  // step_commands drives one step.
  bool step_commands(double seconds) override;
  // The turn-mode draw nodes: recorded; each handle is a new token.
  std::shared_ptr<void> make_turn_arrows(const grid_rect_t& rect) override;
  std::shared_ptr<void> make_facing_arrow(cell_t cell, std::int32_t facing) override;
  std::shared_ptr<void> make_hover_highlight(const grid_rect_t& rect) override;
  std::shared_ptr<void> make_pointer_mark(std::int32_t kind) override;
  std::shared_ptr<void> make_area_mark(const std::vector<cell_t>& cells, std::uint32_t colour) override;
  // flag_radar makes the radar when absent and sets its flag.
  void flag_radar() override;
  void set_floor_display_option(bool option) override;
  // The camera looks: recorded; camera_state answers `camera`.
  vi::camera_state_t camera;
  camera_state_t camera_state() override;
  node_ptr camera_look_over(std::array<float, 3> point, UNIT_ID follow, double seconds) override;
  node_ptr camera_fov_over(float fov, double seconds) override;
  node_ptr camera_angles_over(float axis, float angle, float distance, double seconds, bool transition) override;
  node_ptr camera_projection_over(float fov, float aspect, double seconds) override;
  node_ptr focus_effect(std::weak_ptr<const void> token, const std::array<float, 26>& block, double fade_in,
                        double fade_out) override;

 private:
  class root_t;
  class forward_root_t;
  // Records a forwarded call, then makes it on the real facade.
  template <class F, class... A>
  decltype(auto) forwarded(const char* label, const char* names, F&& call, const A&... values);
  void track(std::size_t index, const node_ptr& node);
  // Forwarding: a message box the real presentation made, kept in `boxes`
  // so that a harness can answer it.
  void keep_real_box(std::string_view label, const std::weak_ptr<const void>& real);
  std::shared_ptr<driver::has_push_t> forward_pusher(std::shared_ptr<driver::has_push_t> real, const char* label);

  std::unique_ptr<vi::interface_t> forward_owner_;
  vi::interface_t* forward_ = nullptr;
  // The forwarded commands: the command -> its call index.
  std::map<const driver::node_t*, std::pair<std::weak_ptr<driver::node_t>, std::size_t>> tracked_;
  std::shared_ptr<varune::driver::container_t> main_;
  std::shared_ptr<varune::driver::container_t> blocking_;
  std::shared_ptr<root_t> main_root_;
  std::shared_ptr<root_t> blocking_root_;
  std::shared_ptr<root_t> direct_root_;
  std::shared_ptr<root_t> second_root_;
};

}  // namespace varune::Interface::recording

namespace testsupport {
using rec_presentation_t = varune::Interface::recording::rec_presentation_t;
}  // namespace testsupport
