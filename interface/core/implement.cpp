/*
 * Runs the presentation's commands on two timelines, the blocking container A and the main
 * container B, both stepped by the scene's advance list. The command makers return nodes whose
 * effects happen when a timeline starts them, so what they capture is fixed early and what they
 * read through the core is read late. Such commands may outlive the core, so those that use its
 * members first check a weak copy of its life token. Work outside the timelines, such as
 * wait_drive, follows them by asking whether A is idle.
 */
#include "interface/core/implement.h"

#include <string>
#include <utility>

#include "data/battle_options.h"
#include "interface/core/cockpit.h"
#include "interface/core/commands.h"
#include "render/field/field_model.h"
#include "vlib/holder_3d.h"
#include "vlib/inputter_state.h"
#include "vlib/sound_table.h"
#include "vlib/suicider.h"
#include "widget/shapes.h"

namespace varune::Interface {

namespace detail_implement {

// Runs its action once, on the first frame at which container A is found
// drained (after both containers stepped), then leaves the scene. It goes
// without firing when the core is destroyed first.
class wait_drive_t final : public suicider::node_t, public advancer::node_t {
 public:
  // A is held weakly, so a waiting node does not keep the timeline alive, and an expired reference
  // tells advance that the core is gone.
  wait_drive_t(std::weak_ptr<driver::container_t> blocking, std::function<void()> run)
      : advancer::node_t(kWaitDrivePriority), container_a(std::move(blocking)), action(std::move(run)) {}

  void advance(const inputter::state_t&) override {
    if (fired) return;
    // The local reference keeps A alive while the action runs, even if the action ends the battle.
    const std::shared_ptr<driver::container_t> a = container_a.lock();
    if (a && !a->idle()) return;
    // Set before the action runs: if the action steps the scene again, the node returns at once
    // instead of firing twice.
    fired = true;
    std::function<void()> run = std::move(action);
    action = nullptr;
    if (a && run) run();
    suicide();  // may destroy this node: nothing after it
  }

  std::weak_ptr<driver::container_t> container_a;
  std::function<void()> action;
  bool fired = false;
};

}  // namespace detail_implement

implement_t::implement_t(const core_setup_t& setup)
    : advancer::node_t(kCorePriority),
      scene_core(setup.scene_core),
      scene(setup.battle),
      holder3d(setup.holder3d),
      script_queue(setup.script_queue),
      record(setup.record),
      life_(std::make_shared<int>(0)) {
  container_a = std::make_shared<driver::container_t>(kContainerAPriority);
  container_b = std::make_shared<driver::container_t>(kContainerBPriority);
  // Without a scene core the containers are on no list, and step_commands has to drive them
  // directly.
  if (scene_core) {
    scene_core->advance_list.add(container_a->engine());
    scene_core->advance_list.add(container_b->engine());
  }
  cockpit = std::make_shared<cockpit_t>(*this);
  residua = std::make_shared<residua_t>();
  // Non-owning aliases of the four objects; ownership stays with the shared pointers.
  raw_a = container_a.get();
  raw_b = container_b.get();
  raw_cockpit = cockpit.get();
  raw_residua = residua.get();
  // From the first battle on, list menus and frame boxes stand on the
  // blurred backdrop.
  widget::set_bokeh_enabled(true);
  // The core joins the list through its life token: the entry expires as
  // soon as the core starts going.
  if (scene_core)
    scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(life_, static_cast<advancer::node_t*>(this)));
}

implement_t::~implement_t() {
  // Commands outliving the core see it gone from here on.
  life_.reset();
  for (const std::weak_ptr<CModel>& weak : inverted_models) {
    const std::shared_ptr<CModel> model = weak.lock();
    // The hook is removed only while it still carries this core's user pointer; a hook that
    // someone else has installed since then stays.
    if (model && model->hook_user == &world_invert_user) {
      model->draw_hook = nullptr;
      model->hook_user = nullptr;
    }
  }
  world_stop.reset();
  focus_holds.clear();
  focus.reset();
  home.reset();
  recent = {};
  actors.clear();
  previews.reset();
  residua.reset();
  cockpit.reset();
  // A caller that still holds a container from main_node or blocking_node keeps it past this
  // point, and its commands then find the life token expired.
  container_b.reset();
  container_a.reset();
}

// The core's own step only moves the camera; the timelines are separate entries of the advance
// list.
void implement_t::advance(const inputter::state_t&) { follow_camera(); }

// follow_camera is the actor registry's (interface/actors/registry.cpp).

bool implement_t::drained() const { return !container_a || container_a->idle(); }

// Asks both timelines, where drained asks only the blocking one. A missing container counts as
// idle.
bool implement_t::commands_idle() { return drained() && (!container_b || container_b->idle()); }

// Returns true while commands remain after the step, and false when there was nothing to step, the
// work is finished or the core was destroyed on the way.
bool implement_t::step_commands(double seconds) {
  if (commands_idle()) return false;
  // One step of the scene's advance list: the containers and the waits
  // their commands enrolled there. A command may end the battle and with
  // it this core.
  const std::weak_ptr<const void> life = life_;
  inputter::state_t step;
  step.frame_time = seconds;
  step.advance_time = seconds;
  // Both running flags are set so that waits on either clock count this step: a 0.5 second wait
  // finishes on its third counted step of 0.2.
  step.foreground = step.top = step.running = step.top_running = true;
  if (scene_core) {
    scene_core->advance_list.run(step);
  } else {
    // The local copy keeps the container alive during its own drive, and the life check comes
    // before container_b is read, since a command in A may destroy the core.
    if (const std::shared_ptr<driver::container_t> a = container_a) a->drive(seconds);
    if (life.expired()) return false;
    if (const std::shared_ptr<driver::container_t> b = container_b) b->drive(seconds);
  }
  if (life.expired()) return false;
  return !commands_idle();
}

// The first residuum of a unit wins: a second one leaves the stored entry unchanged and returns
// false.
bool implement_t::keep_residuum(UNIT_ID unit, const residuum_t& residuum) {
  return residua && residua->emplace(unit, residuum).second;
}

// Counts one turn for each residuum and drops it on reaching three: one stored with 0 turns
// survives two calls and goes on the third.
void implement_t::age_residues() {
  constexpr std::int32_t kResiduumTurns = 3;
  if (!residua) return;
  for (auto it = residua->begin(); it != residua->end();) {
    if (++it->second.turns >= kResiduumTurns)
      it = residua->erase(it);
    else
      ++it;
  }
}

std::shared_ptr<driver::has_push_t> implement_t::main_node() { return container_b; }
std::shared_ptr<driver::has_push_t> implement_t::blocking_node() { return container_a; }
// The sub node: the busy orders' waits and what follows them run on the
// blocking timeline, which the battle logic waits for.
std::shared_ptr<driver::has_push_t> implement_t::second_pusher() { return container_a; }

// The scene owns the node, so the caller may drop the result. Even if A is already idle, the
// action waits for the node's next advance and does not run inside this call.
std::shared_ptr<void> implement_t::wait_drive(const std::function<void()>& action) {
  auto node = std::make_shared<detail_implement::wait_drive_t>(container_a, action);
  if (!scene_core) return node;
  scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
  suicider::container_t::adopt(scene_core->owned, node);
  return node;
}

// Looks in a two-entry cache, newest first, before the map. The entries are weak, so the cache
// keeps no actor alive. Looking up 5, 7, 5 leaves {7, 5} after two calls; the third hits the
// second slot and swaps to {5, 7} without a map search.
std::shared_ptr<actor_t> implement_t::find_actor(UNIT_ID unit) {
  if (unit == 0) return nullptr;
  if (recent[0].unit == unit) {
    if (std::shared_ptr<actor_t> actor = recent[0].actor.lock()) return actor;
  }
  if (recent[1].unit == unit) {
    if (std::shared_ptr<actor_t> actor = recent[1].actor.lock()) {
      std::swap(recent[0], recent[1]);
      return actor;
    }
  }
  const auto found = actors.find(unit);
  if (found == actors.end() || !found->second) return nullptr;
  if (recent[0].unit != 0) recent[1] = recent[0];
  recent[0] = {unit, found->second};
  return found->second;
}

// The `Interface::` qualifier selects the free maker; the bare name would find this member
// instead.
node_ptr implement_t::make_wait_time(double seconds) { return Interface::make_wait_time(this, seconds); }
node_ptr implement_t::make_wait_watch(std::weak_ptr<const void> watched) {
  return Interface::make_wait_watch(this, std::move(watched));
}
node_ptr implement_t::odd_watch(std::weak_ptr<const void> watched) {
  return Interface::make_odd_watch(this, std::move(watched));
}
node_ptr implement_t::make_waits_watch(std::vector<std::weak_ptr<const void>>&& watched) {
  return Interface::make_waits_watch(this, std::move(watched));
}
node_ptr implement_t::make_wait_adv() { return Interface::make_wait_adv(this); }

// The command takes over the caller's reference and drops it when it starts, which lets waits
// watching the object finish at that point of the timeline.
node_ptr implement_t::make_callback(std::shared_ptr<void>&& object) {
  return Interface::make_callback(this, [held = std::move(object)]() mutable { held.reset(); });
}
// The caller keeps its own reference here, so the object expires only after both are gone.
node_ptr implement_t::make_callback_copy(const std::shared_ptr<void>& object) {
  return Interface::make_callback(this, [held = object]() mutable { held.reset(); });
}
node_ptr implement_t::make_release_all_callback(std::vector<std::shared_ptr<void>>&& objects) {
  return Interface::make_callback(this, [held = std::move(objects)]() mutable { held.clear(); });
}

// The name is copied: the caller's buffer may change before the command runs.
node_ptr implement_t::sound(const char* name, float volume) {
  return Interface::make_callback(this, [text = std::string(name ? name : ""), volume] {
    sound::play(text.c_str(), volume, 0.0f);
  });
}
node_ptr implement_t::sound(const basic_string_t<char>& name, float volume) {
  return Interface::make_callback(this, [text = name, volume] { sound::play(text.empty() ? "" : text.c_str(), volume, 0.0f); });
}

// The command keeps its own copy of the function (the caller's may change
// before it runs) and calls it when not empty.
node_ptr implement_t::call(const std::function<void()>& action) { return Interface::make_callback(this, action); }

// The request enters the queue when the command starts, so requests queue in timeline order, and a
// make_wait_adv command placed after it waits until the queue is empty.
node_ptr implement_t::script_request(const basic_string_t<char>& label, const std::function<void()>& first,
                                     const std::function<void()>& second) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), label, first, second] {
    if (life.expired() || !script_queue) return;
    script_queue->push_back(battle::script_request_t{label, first, second});
  });
}

// BtlSkipEnable is read when the command starts, not when it is made; a nonzero value adds no
// blocker.
node_ptr implement_t::block_fast_forward(std::weak_ptr<const void> watched) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), watched] {
    if (life.expired() || BtlSkipEnable != 0 || !scene_core) return;
    scene_core->state->add_boost_blocker(watched);
  });
}

// Here the skip choice is fixed when the command is made.
node_ptr implement_t::make_fast_forward_blocker(bool skip, std::weak_ptr<const void> watched) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), skip, watched] {
    if (life.expired() || skip || !scene_core) return;
    scene_core->state->add_boost_blocker(watched);
  });
}

// Puts a wait on the main timeline that lasts until the chain releases a token. The callback
// pushed onto the chain holds the only lasting reference, so the wait ends when that callback runs
// or is destroyed with the chain.
node_ptr implement_t::watch_chain(const node_ptr& chain) {
  auto token = std::make_shared<int>(0);
  node_ptr wait = Interface::make_wait_watch(this, token);
  if (chain) chain->push(make_callback(std::move(token)));
  // Matters when there is no chain: it drops the last reference, and the wait finishes on its
  // first running step.
  token.reset();
  return container_b->push(std::move(wait));
}

std::shared_ptr<general::unsell_t> make_unsell(core::core_t& scene, double seconds, std::shared_ptr<void> held) {
  auto holder = std::make_shared<general::unsell_t>(seconds);
  // The holder receives its object before it is attached, so the scene never has it empty.
  holder->keep(std::move(held));
  return general::attach(scene, std::move(holder));
}

std::shared_ptr<general::watcher_1_t> make_watcher(core::core_t& scene, std::weak_ptr<const void> watched,
                                                   std::shared_ptr<void> held) {
  auto holder = std::make_shared<general::watcher_1_t>(std::move(watched));
  holder->keep(std::move(held));
  return general::attach(scene, std::move(holder));
}

std::unique_ptr<implement_t> make_implement(const core_setup_t& setup) { return std::make_unique<implement_t>(setup); }

// One scene object fills the battle, scene core and 3D roles. A null scene leaves the queue
// pointer null too, which script_request checks for.
std::unique_ptr<interface_t> make_battle_presentation(const presentation_setup_t& setup) {
  core_setup_t core;
  core.battle = setup.scene;
  core.scene_core = setup.scene;
  core.holder3d = setup.scene ? static_cast<core::has_3d_t*>(setup.scene) : nullptr;
  core.script_queue = setup.scene ? &setup.scene->requests : nullptr;
  core.record.floor = setup.floor;
  return make_implement(core);
}

}  // namespace varune::Interface
