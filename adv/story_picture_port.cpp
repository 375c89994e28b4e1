// The story scene's pictures as the script functions reach them: rule
// transitions, the screen fade, picture stands, the save-point snapshot and
// the automatic save of a save point. Everything else goes on to the port
// that was installed before.
#include "adv/story_picture_port.h"

#include "adv/story_snapshot.h"
#include "adv/story_transitions.h"
#include "data/saveload.h"

namespace varune::adv {

namespace {

// A story port laid over another one. Picture stands, the screen fade, rule transitions, the
// snapshot, the removal of kind 1 and the save are carried out here by the story scene's own
// functions, and the remaining calls are handed unchanged to the port in `next`. with_picture_port
// links the single shared instance to its successor and puts it into a table, which must happen
// before a call is forwarded.
class picture_port_t final : public bind::StoryScenePort {
 public:
  // Not owned. The forwarding methods call through it without a null check, so it must be set
  // before a table with this port is used.
  bind::StoryScenePort* next = nullptr;

  void show_stand(std::string_view name, std::int32_t position, double fade, std::int32_t mode) override {
    place_picture_stand(name, position, fade, mode);
  }
  void fade_screen(double seconds) override { screen_fade(seconds); }
  void remove_kind(std::int32_t kind) override {
    // Only kind 1 is handled here; a call with kind 3, for example, goes on to the next port.
    if (kind == 1) {
      remove_layers_of_kind(kind);
    } else {
      next->remove_kind(kind);
    }
  }
  void set_transition(std::string_view name, std::optional<std::string_view> rule, float vague) override {
    // An absent rule and an empty one look the same to do_trans.
    do_trans(name, rule.value_or(std::string_view()), vague);
  }
  void prepare_snapshot() override { check_save_point_ready(); }
  void take_snapshot() override { publish_save_point_snapshot(); }

  void set_face(std::optional<std::string_view> name) override { next->set_face(name); }
  void rebuild_frames() override { next->rebuild_frames(); }
  void settle_message_windows(bool refresh) override { next->settle_message_windows(refresh); }
  void show_read_mode_indicator(bool shown) override { next->show_read_mode_indicator(shown); }
  void page(std::int32_t n, std::optional<std::string_view> record_label, double seconds) override {
    next->page(n, record_label, seconds);
  }
  void show_rig2d_stand(std::string_view name, std::int32_t position, float fade, std::int32_t mode) override {
    next->show_rig2d_stand(name, position, fade, mode);
  }
  void place_rig2d_model(std::string_view path, std::string_view layer, std::int32_t priority) override {
    next->place_rig2d_model(path, layer, priority);
  }
  void draw_rig2d_models() override { next->draw_rig2d_models(); }
  bool has_margin() override { return next->has_margin(); }
  void set_curtain(bool on, double seconds) override { next->set_curtain(on, seconds); }
  void play_voice(std::string_view name) override { next->play_voice(name); }
  // The automatic save of a save point: the next automatic slot, resumed
  // at the save point's label.
  void save_game(std::string_view label, std::optional<std::string_view> title, bool keep) override {
    (void)keep;
    // A string view need not end in a null character, so both texts are copied before c_str() is
    // taken; the pointers last only for this call.
    const std::string l(label), t(title.value_or(std::string_view()));
    data::save_game(t.c_str(), l.c_str(), true, false, false, 0);
  }
  void raise_skip_counter(std::int32_t n) override { next->raise_skip_counter(n); }
  void stop_skip_mode() override { next->stop_skip_mode(); }
  void run_initialized_script(bool reset) override { next->run_initialized_script(reset); }
  std::int32_t message_length(std::string_view text) override { return next->message_length(text); }
  bool backlog_fixed_columns() override { return next->backlog_fixed_columns(); }
};

picture_port_t& picture_port() {
  static picture_port_t port;
  return port;
}

}  // namespace

bind::ScriptPorts with_picture_port(bind::ScriptPorts ports) {
  picture_port_t& port = picture_port();
  // Wrapping a table twice would make the port its own successor, and a forwarded call would never
  // end.
  if (ports.story == &port) return ports;
  // A table without a story port falls back on the installed one. As the instance is shared, this
  // also changes the successor for tables wrapped earlier.
  port.next = ports.story ? ports.story : bind::script_ports().story;
  if (port.next == &port) return ports;
  ports.story = &port;
  return ports;
}

}  // namespace varune::adv
