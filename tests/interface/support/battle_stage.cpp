/*
 * Runs the battle presentation without a window loop: it builds a scene core and the real
 * presentation core on top of it, then steps the scene's advancer list by hand. Each step moves
 * the stage clock, fills an input record, and writes down every node's name before advancing it.
 * Commands that were stepped are also remembered by weak pointer, so that a trace can tell the
 * ones still waiting from the ones that finished but are still held. The voice clock reads the
 * stage's clock, so the stage has to be torn down before another clock owner relies on it.
 */
#include "tests/interface/support/battle_stage.h"

#include <cmath>
#include <sstream>
#include <typeinfo>

#include "interface/core/voice.h"
#include "vlib/pre_shared.h"
#include "widget/shapes.h"

namespace testsupport {

namespace detail_stage {

class stage_core_t : public varune::core::stepping::core_t {
 public:
  // The constructor wants the shared pointer to the very object being built, so the stage creates
  // it with make_pre_shared and not with make_shared.
  explicit stage_core_t(const std::shared_ptr<stage_core_t>& self)
      : varune::core::stepping::core_t(self, nullptr, nullptr) {}
};

// The first match wins. A traced test node is asked before the real command types, so one that
// derives from such a type still shows its own name; a command of no listed type becomes
// "command".
std::string command_kind(const varune::driver::node_t& node) {
  namespace vi = varune::Interface;
  if (const auto* traced = dynamic_cast<const traced_t*>(&node)) return traced->trace_name();
  if (dynamic_cast<const vi::wait_time_t*>(&node)) return "wait_time";
  if (dynamic_cast<const vi::odd_t*>(&node)) return "odd";
  if (dynamic_cast<const vi::wait_watch_t*>(&node)) return "wait_watch";
  if (dynamic_cast<const vi::waits_watch_t*>(&node)) return "waits_watch";
  if (dynamic_cast<const vi::wait_adv_t*>(&node)) return "wait_adv";
  if (dynamic_cast<const vi::callback_t*>(&node)) return "callback";
  if (dynamic_cast<const varune::driver::stopper_t*>(&node)) return "join";
  if (dynamic_cast<const varune::driver::dummy_t*>(&node)) return "dummy";
  return "command";
}

std::string with_unit(const varune::driver::node_t& node) {
  std::string text = command_kind(node);
  // Only commands that carry an actor get the suffix, for example "odd unit 5".
  if (const auto* one = dynamic_cast<const varune::Interface::has_actor_t*>(&node))
    text += " unit " + std::to_string(one->unit);
  return text;
}

}  // namespace detail_stage

battle_stage_t::battle_stage_t() : bokeh_before_(varune::widget::bokeh_enabled()) {
  scene = varune::pre_shared::make_pre_shared<detail_stage::stage_core_t>();
  // The setup holds plain pointers to the scene and to the request queue, so both must outlive the
  // presentation.
  varune::Interface::core_setup_t setup;
  setup.scene_core = scene.get();
  setup.script_queue = &requests;
  presentation = varune::Interface::make_implement(setup);
  varune::Interface::set_voice_clock([this] { return clock; });
}

battle_stage_t::~battle_stage_t() {
  // The clock function captures this stage, so it is taken back before anything it reads goes
  // away.
  varune::Interface::set_voice_clock(nullptr);
  // The presentation goes before the scene, whose raw pointer it was given.
  presentation.reset();
  scene.reset();
  // The core switched the program-wide backdrop on; later tests of the
  // program find it as it was.
  varune::widget::set_bokeh_enabled(bokeh_before_);
}

std::string battle_stage_t::name_of(const varune::advancer::node_t& node) const {
  namespace vi = varune::Interface;
  // The containers' engines and the core are recognised by address, ahead of the type tests that
  // could give them a general name.
  if (presentation) {
    if (&node == presentation->container_a->engine().get()) return "A";
    if (&node == presentation->container_b->engine().get()) return "B";
    if (&node == static_cast<const varune::advancer::node_t*>(presentation.get())) return "core";
  }
  // This goes by priority alone, so a node of any type with this priority is named wait_drive.
  if (node.priority == vi::kWaitDrivePriority) return "wait_drive";
  if (dynamic_cast<const vi::speak_t*>(&node)) return "speak";
  if (const auto* command = dynamic_cast<const varune::driver::node_t*>(&node)) return detail_stage::with_unit(*command);
  if (const auto* traced = dynamic_cast<const traced_t*>(&node)) return traced->trace_name();
  return "node " + std::to_string(node.priority);
}

void battle_stage_t::step(double dt, flags_t flags) {
  ++frame;
  frames.emplace_back();
  // The clock moves before the nodes run, so a voice query made during this step already sees the
  // new time.
  clock += dt;
  varune::inputter::state_t record;
  record.frame_time = dt;
  // A paused step still reports its frame time but advances by zero: dt 0.1 without running gives
  // 0.1 and 0.0.
  record.advance_time = flags.running ? dt : 0.0;
  record.running = flags.running;
  record.top_running = flags.running && flags.top_running;
  record.top = flags.top_running;
  record.foreground = true;
  varune::advancer::container_t& list = scene->advance_list;
  list.sort_if_changed();
  list.for_each([&](varune::advancer::node_t& node) {
    // The name is taken before the node runs, so a note made by its action comes right after it in
    // the frame.
    frames.back().push_back(name_of(node));
    if (auto* command = dynamic_cast<varune::driver::node_t*>(&node))
      seen_.push_back(std::static_pointer_cast<varune::driver::node_t>(command->shared_from_this()));
    node.advance(record);
  });
  scene->release_kept_until_drawn();
}

int battle_stage_t::run_for(double seconds, double fps, flags_t flags) {
  int steps = 0;
  double done = 0.0;
  // The last step may overshoot: 0.25 s at 10 fps takes 3 steps. Zero or negative seconds take
  // none.
  while (done < seconds) {
    step(1.0 / fps, flags);
    done += 1.0 / fps;
    ++steps;
  }
  return steps;
}

std::string battle_stage_t::trace() const {
  std::ostringstream out;
  const auto list = [&out](const char* name, const varune::driver::container_t& c) {
    for (const auto& entry : c.engine()->nodes.entries()) {
      if (const auto& command = entry; command && !command->finished)
        out << name << ": " << detail_stage::with_unit(*command) << "\n";
    }
  };
  if (presentation) {
    list("A", *presentation->container_a);
    list("B", *presentation->container_b);
  }
  for (const auto& weak : seen_) {
    // A lock that succeeds on a finished command means some owner still keeps it; released
    // commands are skipped silently.
    if (const auto command = weak.lock(); command && command->finished)
      out << "warning: held after it finished: " << detail_stage::with_unit(*command) << "\n";
  }
  return out.str();
}

std::string battle_stage_t::frames_text() const {
  std::ostringstream out;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    out << "frame " << (i + 1) << ":";
    for (const std::string& name : frames[i]) out << " " << name;
    out << "\n";
  }
  return out.str();
}

void battle_stage_t::note(const std::string& line) {
  // A note made before the first step opens a frame of its own, so that step is then listed as
  // frame 2.
  if (frames.empty()) frames.emplace_back();
  frames.back().push_back("[" + line + "]");
}

}  // namespace testsupport
