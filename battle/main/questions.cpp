// The closing questions of the battle scene and the exit request.
#include "battle/main/questions.h"

#include <utility>

#include "battle/main/hud_services.h"
#include "battle/main/main.h"
#include "battle/ports/facade.h"
#include "data/game_record.h"
#include "platform/log.h"

namespace varune::battle {

namespace detail_questions {

// The exit kind the result record gets for a floor exit.
constexpr std::int32_t kExitResult = 4;
constexpr std::int32_t kLeavingMotion = 9;
// Stands in for watching the box when it has already expired, so the leaving motion still gets a
// hold of fixed length.
constexpr double kBoxGoneHold = 0.5;

void play_se001() {
  if (driver_sounds().play) driver_sounds().play("se001", 1.0f);
}

}  // namespace detail_questions

// Locking main once keeps the scene alive until the end of the function, past its suicide() call.
// A null node or a missing presentation skips only the motion; the result is still recorded and
// the scene still ends.
void exit_request_t::leave_floor(const chain_node_t& node) const {
  const std::shared_ptr<main_t> scene = main.lock();
  // 1. The player's leaving motion, held until the presentation lets go.
  if (scene && ask && unit != 0 && node && scene->presentation) {
    Interface::interface_t& view = *scene->presentation;
    auto token = std::make_shared<int>(0);
    Interface::node_ptr motion = node->push(view.play_motion(unit, detail_questions::kLeavingMotion, token, nullptr));
    // Taken before token is moved into the callback below, since a moved-from pointer would give a
    // watch that has already expired. presentation_waits holds only this weak reference, so the
    // wait counts as over once the last owner of token lets go.
    const std::weak_ptr<const void> watched = token;
    motion->push(view.make_callback(std::move(token)));
    scene->system->presentation_waits.push_back(watched);
  }
  // 2. The exit, unless one is recorded already.
  data::result_t& result = data::result_section_for_change();
  // A first of -1 means no exit is recorded. Any other value keeps both fields, so a later exit
  // cannot replace the destination of an earlier one.
  if (result.first == -1) {
    result.first = detail_questions::kExitResult;
    result.second = destination;
  }
  // 3. The scene ends; the script that started it goes on.
  if (scene) scene->suicide();
}

void exit_request_t::leave_motion(const chain_node_t& node, const std::weak_ptr<const void>& box) const {
  if (unit == 0) return;
  const std::shared_ptr<main_t> scene = main.lock();
  if (!scene || !scene->presentation || !node) return;
  Interface::interface_t& view = *scene->presentation;
  auto token = std::make_shared<int>(0);
  node->push(view.play_motion(unit, detail_questions::kLeavingMotion, token, nullptr));
  // Read after the push, so the wait and the callback that holds token are chained on the
  // presentation's current last node instead of on the node passed in.
  const std::shared_ptr<driver::has_push_t> last = view.last_node();
  if (!last) return;
  Interface::node_ptr wait = box.expired() ? view.make_wait_time(detail_questions::kBoxGoneHold) : view.make_wait_watch(box);
  last->push(std::move(wait))->push(view.make_callback(std::move(token)));
}

void exit_answer_t::answer(bool value) {
  if (value) {
    const std::shared_ptr<main_t> scene = main.lock();
    if (scene && scene->presentation) {
      Interface::interface_t& view = *scene->presentation;
      // The callback carries a copy of this answer because the click wait can outlive the object,
      // which itself lives inside the message box's callback.
      const std::shared_ptr<void> wait =
          make_log_click_wait(&view, 0, [copy = *this]() mutable { copy.run_leave(); });
      if (wait) {
        // The motion now watches the click wait, not the question box that has just been answered.
        if (motion) motion(view.last_node(), std::weak_ptr<const void>(wait));
        scene->show_screen(wait);
        return;
      }
    }
  }
  // Reached on no, and on yes when there is no scene, no presentation or no click wait to show.
  run_leave();
}

void exit_answer_t::run_leave() {
  if (!leave) {
    LogPrintf("battle: a closing question has no leave function.");
    return;
  }
  // Stays null when the scene or its presentation is gone. The leave function is called even so
  // and has to accept a null node.
  chain_node_t node;
  if (const std::shared_ptr<main_t> scene = main.lock(); scene && scene->presentation) {
    node = scene->presentation->main_node();
  }
  leave(node);
}

std::weak_ptr<const void> ask_then_run(main_t& main, const chain_node_t& node, const basic_string_t<char>& question,
                                       const basic_string_t<char>& answer_text, leave_function_t leave,
                                       motion_function_t motion) {
  if (!main.presentation) return {};
  exit_answer_t holder{main.weak_self(), std::move(leave), std::move(motion)};
  // Copied before holder is moved into the box's callback, because the motion is needed again once
  // the box exists.
  const motion_function_t motion_now = holder.motion;
  std::weak_ptr<const void> box = main.presentation->make_query_msgbox(
      question, answer_text, [holder = std::move(holder)](bool value) mutable { holder.answer(value); }, true);
  const std::shared_ptr<const void> live = box.lock();
  if (!live) return {};
  detail_questions::play_se001();
  main.system->push_window(std::const_pointer_cast<void>(live));
  if (motion_now) motion_now(node, box);
  return box;
}

leave_function_t make_leave_function(const exit_request_t& request) {
  return [request](const chain_node_t& node) { request.leave_floor(node); };
}

motion_function_t make_motion_function(const exit_request_t& request) {
  return [request](const chain_node_t& node, const std::weak_ptr<const void>& box) {
    request.leave_motion(node, box);
  };
}

// Unlike exit_answer_t, this neither waits for a log click nor plays a motion against the box, and
// a no leaves everything untouched.
std::function<void(bool)> make_exit_answer_callback(const exit_request_t& request) {
  return [request](bool value) {
    if (!value) return;
    chain_node_t node;
    if (const std::shared_ptr<main_t> scene = request.main.lock(); scene && scene->presentation) {
      node = scene->presentation->last_node();
    }
    request.leave_floor(node);
  };
}

}  // namespace varune::battle
