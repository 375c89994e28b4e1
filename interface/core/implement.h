#pragma once
// The battle presentation core: one per battle, made by the installed
// presentation maker while the battle scene core is built. It implements the
// facade (battle/ports/facade.h) and owns the two timeline containers that
// every presentation command runs in:
//
//   container A (blocking_node): the battle logic waits until it has drained
//   container B (main_node):     runs alongside, holds nothing up
//
// Frame order on the scene's advancer list (signed keys, equal keys in the
// order they were added): A 0x80000002, B 0x80000003, every wait_drive
// 0x80000004, the running commands and holders 0, the core's camera follow
// 0x7FFFFFFD. A command started inside the pass (a successor of one that
// finished there) is appended at the end and stepped later in the same pass,
// after the core; from the next frame on it runs in its key-0 place.
//
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/ports/facade.h"
#include "battle/scene/system.h"
#include "data/game_record.h"
#include "render/field_port_registration.h"
#include "vlib/advancer.h"
#include "vlib/d3dx_math.h"
#include "vlib/keep_alive.h"
#include "vlib/scene_core.h"

namespace varune::core {
class has_3d_t;
}
namespace varune::puppet {
class puppet_t;
}

namespace varune::Interface {

class cockpit_t;
class arrow_t;
struct actorinf_t;

inline constexpr std::int32_t kContainerAPriority = static_cast<std::int32_t>(0x80000002u);
inline constexpr std::int32_t kContainerBPriority = static_cast<std::int32_t>(0x80000003u);
inline constexpr std::int32_t kWaitDrivePriority = static_cast<std::int32_t>(0x80000004u);
inline constexpr std::int32_t kCorePriority = 0x7FFFFFFD;

using script_queue_t = std::deque<battle::script_request_t>;

// The battle's link to the presentation: the current floor, typed.
struct link_record_t {
  stratum::floor_holder_t* floor = nullptr;
};

// Questions about a unit's body, also after its actor is gone.
class action_informer_t {
 public:
  virtual ~action_informer_t() = default;
  virtual const actorinf_t* info() const = 0;
  virtual const D3DXVECTOR3& position() const = 0;
  virtual const D3DXVECTOR3& center() const = 0;
  virtual const D3DXVECTOR3& base() const = 0;
  virtual std::array<float, 2> scale2d() const = 0;
  virtual float depth_value() const = 0;
};

// Where an actor's body was when it went: kept per unit after the actor is
// destroyed, so that commands running later can still ask.
struct residuum_t : action_informer_t {
  const actorinf_t* row = nullptr;
  D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};      // the body's position
  D3DXVECTOR3 ground{0.0f, 0.0f, 0.0f};  // its base
  std::array<float, 2> scale{1.0f, 1.0f};
  float lower = 0.0f;
  std::int32_t turns = 0;  // the scene driver's count; 0 when kept

  const actorinf_t* info() const override { return row; }
  const D3DXVECTOR3& position() const override { return at; }
  const D3DXVECTOR3& center() const override { return at; }
  const D3DXVECTOR3& base() const override { return ground; }
  std::array<float, 2> scale2d() const override { return scale; }
  float depth_value() const override { return lower; }
};
using residua_t = std::map<UNIT_ID, residuum_t>;
// A preview puppet of an actor kind and its alpha handle.
using preview_t = std::pair<std::shared_ptr<puppet::puppet_t>, std::shared_ptr<double>>;

// What the core is made with.
struct core_setup_t {
  core::core_t* scene_core = nullptr;    // its lists: advancer, draw, owned nodes
  battle::system_t* battle = nullptr;    // null on a test stage
  core::has_3d_t* holder3d = nullptr;    // camera, lights, render list
  script_queue_t* script_queue = nullptr;
  link_record_t record;
};

class implement_t final : public interface_t, public advancer::node_t {
 public:
  explicit implement_t(const core_setup_t& setup);
  ~implement_t() override;

  // The camera follow; nothing else moves here.
  void advance(const inputter::state_t& step) override;
  void follow_camera();

  // Whether container A has no unfinished command.
  bool drained() const;
  // Whether neither container holds an unfinished command.
  bool commands_idle() override;
  bool blocking_drained() override { return drained(); }
  // One step of `seconds` of the scene's advance list (both containers and
  // their waits), outside the frame; true while either container still
  // holds a command.
  bool step_commands(double seconds) override;
  // Keeps the first record of a unit: an existing entry is never replaced.
  bool keep_residuum(UNIT_ID unit, const residuum_t& residuum);
  // Every residuum ages by one turn; one that reaches 3 turns is erased.
  void age_residues() override;
  // The floor's radar map: revealed when the map or the core's reveal state
  // says so, else its revealed marks are cleared; then redrawn.
  void redraw_radar(bool revealed) override;
  // Starts a time stop: every world actor freezes while the handle given
  // to `on_stop` (or a copy of it) lives.
  void stop_the_world(const std::function<void(std::shared_ptr<const void>)>& on_stop);
  const std::shared_ptr<const void>& life() const { return life_; }

  // --- the core's state ---
  core::core_t* scene_core;
  battle::system_t* scene;
  core::has_3d_t* holder3d;
  script_queue_t* script_queue;
  link_record_t record;
  std::shared_ptr<driver::container_t> container_a;
  std::shared_ptr<driver::container_t> container_b;
  std::shared_ptr<cockpit_t> cockpit;
  std::shared_ptr<residua_t> residua;
  driver::container_t* raw_a;
  driver::container_t* raw_b;
  cockpit_t* raw_cockpit;
  residua_t* raw_residua;
  // The actor registry (filled by the actor parts) and its look-up cache.
  std::map<UNIT_ID, std::shared_ptr<actor_t>> actors;
  std::uint32_t actors_added = 0;
  struct recent_t {
    UNIT_ID unit = 0;
    std::weak_ptr<actor_t> actor;
  };
  std::array<recent_t, 2> recent{};
  std::weak_ptr<actor_t> home;
  // Camera follow.
  std::int32_t follow_state = 0;
  bool lead_valid = false;
  std::array<float, 3> lead{};
  std::array<float, 3> last_position{};
  std::weak_ptr<actor_t> focus;
  std::vector<std::weak_ptr<const void>> focus_holds;
  // The look-point rates of a camera that follows from near by (scaled by
  // the distance; the default look-point rates are the holder's).
  std::array<float, 3> follow_rates{1.0f, 1.0f, 1.0f};
  std::weak_ptr<std::tuple<std::shared_ptr<const void>, std::shared_ptr<const void>>> world_stop;
  // What the live stops share: the world token and the colour inversion.
  std::weak_ptr<int> world_token;
  std::weak_ptr<void> world_inversion;
  // The draw-hook user of the field models that a stop inverted (its state
  // is the live inversion), and those models: the core unhooks them when
  // it goes.
  invert_texture_user_t world_invert_user;
  std::vector<std::weak_ptr<CModel>> inverted_models;
  bool reveal_state = false;
  std::array<bool, 5> camera_overrides{};  // axis, angle, distance, field of view, aspect
  // Markers: the marked units (saved as the "marker" bytes of the battle
  // backup) and the reveal flags (bit 0 the floor map, bits 1..6 kinds).
  data::lazy_section_t<data::id_set_t> marker_set;
  std::int32_t reveal_flags = 0;
  // Preview puppets by actor kind (interface/actors/registry.cpp).
  std::unique_ptr<std::map<std::int32_t, std::shared_ptr<preview_t>>> previews;
  // The last turn milestone shown (-1 none) and whether it was a replay;
  // the dungeon's floor flag as the floor entry showed it.
  std::int32_t last_milestone = -1;
  bool milestone_replayed = false;
  bool dungeon_floor_flag = false;
  // The radar mode record's byte flag (set at a defeat) and the floor
  // display option given at the end of a floor's set-up.
  bool radar_flag = false;
  bool floor_display_option = false;
  // The focus effects of the camera looks: each block while its token lives.
  std::vector<std::pair<std::weak_ptr<const void>, std::array<float, 26>>> focus_effects;

  // --- the facade: the core, its waits and callbacks ---
  std::shared_ptr<driver::has_push_t> main_node() override;
  std::shared_ptr<driver::has_push_t> blocking_node() override;
  std::shared_ptr<driver::has_push_t> second_pusher() override;
  std::shared_ptr<void> wait_drive(const std::function<void()>& action) override;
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
  node_ptr script_request(const basic_string_t<char>& label, const std::function<void()>& first,
                          const std::function<void()>& second) override;
  node_ptr block_fast_forward(std::weak_ptr<const void> watched) override;
  node_ptr make_fast_forward_blocker(bool skip, std::weak_ptr<const void> watched) override;
  node_ptr watch_chain(const node_ptr& chain) override;

  // The HUD's boxes, log history and manual (interface/hud/).
  // The arc arrow from `from` to `to` over `height`, in the 3-D holder's
  // render list while the caller keeps it.
  std::shared_ptr<arrow_t> make_arrow(const float from[3], const float to[3], float height);
  // The floor marks (interface/hud/floor_marks.cpp): translucent shapes in
  // the 3-D holder's render list while the caller keeps the handle.
  std::shared_ptr<void> make_hover_highlight(const grid_rect_t& rect) override;
  std::shared_ptr<void> make_pointer_mark(std::int32_t kind) override;
  std::shared_ptr<void> make_area_mark(const std::vector<cell_t>& cells, std::uint32_t colour) override;
  std::shared_ptr<void> make_turn_arrows(const grid_rect_t& rect) override;
  std::shared_ptr<void> make_facing_arrow(cell_t cell, std::int32_t facing) override;
  std::weak_ptr<const void> make_notice_msgbox(const basic_string_t<char>& text) override;
  std::weak_ptr<const void> make_query_msgbox(const basic_string_t<char>& question,
                                              const basic_string_t<char>& answer_text,
                                              std::function<void(bool)> answer, bool default_choice) override;
  void dump_log(std::ostream& out) override;
  std::weak_ptr<const void> open_log_history(std::int32_t cursor, std::function<void()> on_close) override;
  std::weak_ptr<const void> open_manual(std::function<void()> on_end) override;
  // The battle's screens (interface/hud/screens.cpp).
  std::shared_ptr<void> make_log_click_wait(std::int32_t scroll, std::function<void()> done) override;
  std::shared_ptr<void> make_battle_menu(std::function<void()> done) override;
  std::shared_ptr<void> flight_marker(float_point_t start, float_point_t end, float height, float constant,
                                      double time) override;

  // The actor registry's queries and the join queries (interface/actors/).
  std::pair<float, float> actor_extent(UNIT_ID unit, float extra) override;
  double actor_motion_length(UNIT_ID unit, const basic_string_t<char>& motion) override;
  node_ptr join_after_unit(UNIT_ID unit, bool blocking) override;
  node_ptr join_after_units(UNIT_ID first, UNIT_ID second, bool blocking) override;
  node_ptr join_after_unit_list(const std::vector<UNIT_ID>& units) override;
  // The camera commands (interface/core/camera.cpp).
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
  // The ids that carry a marker, for the battle's saved record
  // (interface/actors/marker.cpp).
  std::vector<std::int32_t> marker_ids() override;
  void clear_marker_ids() override;
  // The floor-start reveal: the objects' markers are listed (the others
  // keep theirs) and settle; an effect by name plays its sound cue
  // (interface/core/actor_operations.cpp).
  node_ptr reveal_objects(const unit_set_t& ids) override;
  node_ptr play_named_effect(const char* name) override;

  // The effect commands and pop-ups (interface/actors/effect_commands.cpp).
  node_ptr play_singly(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                       const std::vector<grid_rect_t>& target_rects) override;
  node_ptr play_singly_effect(std::int32_t row, const grid_rect_t& subject, UNIT_ID target,
                              const grid_rect_t& target_rect) override;
  node_ptr play_singly_sized(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                             const std::vector<grid_rect_t>& target_rects, actor_size_t size) override;
  node_ptr make_singly_at_unit(std::int32_t row, UNIT_ID unit) override;
  node_ptr play_effectinf(std::int32_t effect, const grid_rect_t& origin, std::int32_t argument,
                          const std::vector<float_point_t>& points, const std::vector<cell_t>& cells) override;
  node_ptr play_effectinf_aimed(std::int32_t effect, const grid_rect_t& origin, std::int32_t direction,
                                const std::vector<const float_point_t*>& aims,
                                const std::vector<const float_point_t*>& multi, std::int32_t extra,
                                effect_follow_t follow) override;
  std::array<double, 4> effectinf_timing(std::int32_t effect, const grid_rect_t& origin, float_point_t aim) override;
  node_ptr show_popup_number(const grid_rect_t& rect, UNIT_ID unit, double amount, bool negative_zero) override;
  node_ptr show_popup_696(const grid_rect_t& rect, UNIT_ID unit, float lift) override;
  node_ptr show_popup_697(const grid_rect_t& rect, UNIT_ID unit, bool fanfare) override;
  // The cut-ins' pop-ups by id and of a capture (interface/hud/hud_operations.cpp).
  node_ptr popup_id(std::int32_t id, cell_t cell) override;
  node_ptr popup_capture(std::int32_t id, cell_t cell) override;
  bool actor_volume(UNIT_ID unit, std::pair<float, float>& size) override;
  // The order player's late operations (interface/core/actor_operations.cpp).
  node_ptr join_after_unit_list_main(const std::vector<UNIT_ID>& units) override;
  node_ptr camera_look_at_rect(std::int32_t value, const grid_rect_t& rect, float height) override;
  node_ptr hold_attachment(UNIT_ID unit, std::shared_ptr<void> object, std::weak_ptr<const void> token) override;
  node_ptr change_shown_name(UNIT_ID unit, const basic_string_t<char>& text) override;
  // The late forms (interface/core/floor_operations.cpp).
  node_ptr play_named_motion(UNIT_ID unit, const basic_string_t<char>& name, std::int32_t count,
                             std::weak_ptr<void> token, double seconds) override;
  node_ptr modify_actor(UNIT_ID unit, std::int32_t a, std::int32_t b, std::int32_t c, bool flag,
                        std::int32_t d) override;
  node_ptr actor_condition(UNIT_ID unit, const std::vector<std::int32_t>& conditions,
                           const std::vector<std::int32_t>& extra) override;
  node_ptr change_aura(UNIT_ID unit, double value, std::int32_t kind, bool flag) override;
  node_ptr add_valet_cockpit(UNIT_ID unit, std::int32_t info_key, std::int32_t valet_value, double value_a,
                             double value_b, std::int32_t panel_value, std::uint8_t panel_flag) override;
  std::array<double, 5> motion_timing(UNIT_ID unit, const basic_string_t<char>& motion) override;
  std::array<double, 5> model_motion_timing(std::int32_t model, const basic_string_t<char>& motion) override;
  node_ptr clear_cockpit_indicator(std::int32_t indicator) override;
  std::shared_ptr<puppet::locater_t> make_puppet_locater(UNIT_ID unit) override;
  node_ptr change_look(UNIT_ID unit, std::int32_t picture, float scale, float second_scale,
                       const basic_string_t<char>& identity_text, std::int32_t identity_kind,
                       std::int32_t identity_row, bool big) override;
  std::int32_t set_radar_mode(std::int32_t mode) override;
  void flag_radar() override;
  void set_floor_display_option(bool option) override;
  // The camera looks (interface/core/camera.cpp).
  camera_state_t camera_state() override;
  node_ptr camera_look_over(std::array<float, 3> point, UNIT_ID follow, double seconds) override;
  node_ptr camera_fov_over(float fov, double seconds) override;
  node_ptr camera_angles_over(float axis, float angle, float distance, double seconds, bool transition) override;
  node_ptr camera_projection_over(float fov, float aspect, double seconds) override;
  node_ptr focus_effect(std::weak_ptr<const void> token, const std::array<float, 26>& block, double fade_in,
                        double fade_out) override;

#include "interface/core/pending_operations.inc"

 private:
  std::shared_ptr<const void> life_;  // expires first when the core goes
};

// Keep-alive holders of commands that must keep an object beyond their own
// end: for `seconds` of running steps, or until `watched` has expired. Both
// join the scene's advancer list (key 0) and its owned nodes.
std::shared_ptr<general::unsell_t> make_unsell(core::core_t& scene, double seconds, std::shared_ptr<void> held);
std::shared_ptr<general::watcher_1_t> make_watcher(core::core_t& scene, std::weak_ptr<const void> watched,
                                                   std::shared_ptr<void> held);

// Makes the core and adds it and its containers to the scene's advancer list.
std::unique_ptr<implement_t> make_implement(const core_setup_t& setup);
// The presentation maker of the program (app/ installs it): a core on the
// battle scene core, its script request queue and floor.
std::unique_ptr<interface_t> make_battle_presentation(const presentation_setup_t& setup);

}  // namespace varune::Interface
