// The battle scene's watch for the end of the battle: the player gone
// (defeat: a closing question, then the scene ends) or nothing left that
// keeps the battle going (victory: "win_event" for the scripts).
#include <memory>
#include <string>
#include <utility>

#include "battle/records/btText.h"
#include "battle/main/main.h"
#include "battle/main/questions.h"
#include "battle/main/scene_callbacks.h"
#include "battle/ports/facade.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "vlib/format_restricted.h"

namespace varune::battle {

namespace detail_end_watch {

constexpr std::int32_t kDefeatQuestion = 26;
constexpr std::int32_t kDefeatAnswer = 27;
constexpr double kAutoEndWait = 2.0;

std::string text_of(std::int32_t group, std::int32_t id) {
  const text_handle_t* text = bt_text_find(group, id);
  return text ? std::string(text->view()) : std::string();
}

// The defeat question: the player's name (group 1, script variable 0) in
// the question text, taken as a format of one text only.
basic_string_t<char> defeat_question() {
  const std::string name = text_of(1, data::get_ivalue(0));
  return basic_string_t<char>(format_restricted(text_of(0, kDefeatQuestion), {name}));
}

// A unit of the floor that keeps the battle going (a nonzero foe byte).
bool battle_goes_on(const system_t& system) {
  for (const auto& [id, object] : system.units) {
    const auto* unit = dynamic_cast<const unit::unit_t*>(object.get());
    if (unit && unit->type_word().foe_flags() != 0) return true;
  }
  return false;
}

}  // namespace detail_end_watch

void main_t::check_battle_end(frame_input_t& frame) {
  using namespace detail_end_watch;
  // Ending the scene must not free it under this call.
  const std::shared_ptr<main_t> keep = weak_self().lock();
  const bool had_control = in_control;
  update_control(frame);

  // Defeat, once per scene.
  if (defeat_watch && input_ready && !in_control && !system->has_player()) {
    defeat_watch = false;
    const chain_node_t last = presentation ? presentation->last_node() : nullptr;
    if (system->auto_end) {
      suicide();
    } else {
      const std::weak_ptr<main_t> weak = weak_self();
      leave_function_t leave = [weak](const chain_node_t&) {
        if (const std::shared_ptr<main_t> scene = weak.lock()) scene->suicide();
      };
      const std::weak_ptr<const void> box =
          ask_then_run(*this, last, defeat_question(), basic_string_t<char>(text_of(0, kDefeatAnswer)),
                       std::move(leave), motion_function_t{});
      if (box.expired())
        suicide();
      else
        wait_list.push_back(box);
    }
    if (presentation) presentation->flag_radar();
    system->requests.push_back(script_request_t{});
    update_control(frame);
  }

  // Victory: at the next gain of control, or at once for a request above 1.
  const std::int32_t request = system->win_event;
  if (request != 0 && in_control && (!had_control || request > 1)) {
    if (battle_goes_on(*system)) {
      system->win_event = 1;
      return;
    }
    system->win_event = 0;
    double wait = 0.0;
    std::function<void()> on_end;
    if (system->auto_end) {
      const auto self = std::static_pointer_cast<system_t>(system->weak_from_this().lock());
      on_end = make_end_of_battle_callback(self);
      wait = kAutoEndWait;
    }
    if (presentation) {
      if (const chain_node_t last = presentation->last_node()) {
        last->push(presentation->make_wait_time(wait))
            ->push(presentation->script_request(basic_string_t<char>("win_event"), {}, on_end));
      }
    }
    update_control(frame);
  }
}

}  // namespace varune::battle
