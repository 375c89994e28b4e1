#include "data/game_reset.h"

#include <array>

#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "data/table_list.h"
#include "data/valets.h"

namespace varune {

namespace detail_game_reset {

constexpr std::size_t kHookCount = static_cast<std::size_t>(reset_hook_t::count_);

std::array<std::function<void()>, kHookCount>& hooks() {
  static std::array<std::function<void()>, kHookCount> h;
  return h;
}

void run(reset_hook_t step) {
  if (const auto& hook = hooks()[static_cast<std::size_t>(step)]) hook();
}

}  // namespace detail_game_reset

void set_reset_hook(reset_hook_t step, std::function<void()> hook) {
  detail_game_reset::hooks()[static_cast<std::size_t>(step)] = std::move(hook);
}

void reset_game_state() {
  detail_game_reset::run(reset_hook_t::release_scenes);
  detail_game_reset::run(reset_hook_t::pending_battle);
  // The record first: its variable 14 reads the store before it is freed.
  data::set_ivalue(32, 0);
  data::reset_record_state();
  data::reset_config_store();
  data::unload_program_tables();
  data::set_param_store(nullptr);
  data::reset_rule_caches();
  data::reset_valet_caches();
  data::reset_text_table();
  detail_game_reset::run(reset_hook_t::scene_lists);
  detail_game_reset::run(reset_hook_t::presentation_tables);
  detail_game_reset::run(reset_hook_t::operation_guides);
}

void run_reset_hook(reset_hook_t step) {
  if (step != reset_hook_t::count_) detail_game_reset::run(step);
}

}  // namespace varune
