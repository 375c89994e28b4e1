// The story scene as the script functions reach it: every operation of the
// story and effect ports has its body here.
#include "adv/story_port.h"

#include <algorithm>
#include <string>

#include "adv/backlog_view.h"
#include "adv/message_buttons.h"
#include "adv/message_frame.h"
#include "adv/read_modes.h"
#include "adv/script_process.h"
#include "adv/story_scene.h"
#include "adv/story_snapshot.h"
#include "adv/story_transitions.h"
#include "data/saveload.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "script/story_layout.h"
#include "script/story_state.h"

namespace varune::adv {

namespace {

// The buttons' enabled states and the indicator's animation follow the
// read mode again.
void refresh_read_mode_display() {
  button_bar().refresh();
  if (story_input_port_t* input = scene_ports().input) input->refresh_buttons();
  show_mode_indicator();
}

class story_port_t final : public bind::StoryScenePort {
 public:
  void set_face(std::optional<std::string_view> name) override { adv::set_face(name); }
  void rebuild_frames() override { release_frames(); }
  void settle_message_windows(bool refresh) override { story::hide_windows(refresh); }
  void show_read_mode_indicator(bool shown) override { set_indicator_shown(shown); }
  // The binding laid the page out and set its wait; the buttons and the
  // indicator take the read mode in force.
  void page(std::int32_t, std::optional<std::string_view>, double) override { refresh_read_mode_display(); }

  void show_stand(std::string_view name, std::int32_t position, double fade, std::int32_t mode) override {
    place_picture_stand(name, position, fade, mode);
  }
  void fade_screen(double seconds) override { screen_fade(seconds); }
  void remove_kind(std::int32_t kind) override { remove_layers_of_kind(kind); }
  void set_transition(std::string_view name, std::optional<std::string_view> rule, float vague) override {
    do_trans(name, rule.value_or(std::string_view()), vague);
  }
  // The display rectangle leaves bars on the back buffer.
  bool has_margin() override { return DrawingRectangle.left > 0 || DrawingRectangle.top > 0; }
  void set_curtain(bool on, double seconds) override {
    story::story().curtain_closed = on ? 1 : 0;
    story::story().curtain_time = seconds;
  }

  void prepare_snapshot() override { check_save_point_ready(); }
  void take_snapshot() override { publish_save_point_snapshot(); }
  // The automatic save of a save point: the next automatic slot, resumed
  // at the save point's label.
  void save_game(std::string_view label, std::optional<std::string_view> title, bool keep) override {
    (void)keep;
    const std::string l(label), t(title.value_or(std::string_view()));
    data::save_game(t.c_str(), l.c_str(), true, false, false, 0);
  }
  void raise_skip_counter(std::int32_t n) override {
    FrameState& frame = GetFrameState();
    frame.skip_counter = std::max(frame.skip_counter, n);
  }
  void stop_skip_mode() override {
    story::story_t& s = story::story();
    s.skip_mode = false;
    s.skip_active = false;
    s.system_flags[14] = 0;
    refresh_read_mode_display();
  }

  void run_initialized_script(bool reset) override { init_script_vars(reset, false); }
  std::int32_t message_length(std::string_view text) override {
    return static_cast<std::int32_t>(story::message_length(text));
  }
  bool backlog_fixed_columns() override { return backlog_view() != nullptr; }
};

// _skip's jump ahead: the same steps as a frame of the story scene.
class story_effect_port_t final : public bind::EffectPort {
 public:
  void apply_scene_and_lights() override { apply_effect_scene(); }
  void update_effects(double seconds, std::uint32_t group_mask) override { update_effect_group(seconds, group_mask); }
  void update_top_process(double seconds) override { update_process_beneath(seconds); }
  void restore_transforms() override { RestoreDeviceTransforms(); }
};

}  // namespace

bind::ScriptPorts with_story_ports(bind::ScriptPorts ports) {
  static story_port_t story;
  static story_effect_port_t effect;
  ports.story = &story;
  ports.effect = &effect;
  return ports;
}

}  // namespace varune::adv
