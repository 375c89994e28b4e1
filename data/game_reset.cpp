/*
 * Keeps one list of callbacks per reset step and runs them around the data layer's own resets, so
 * other modules can clear their state here without being called by name. The lists sit in one
 * function-local table shared by the add, clear and run functions. A full reset runs two steps,
 * then the record, configuration, table and cache resets, then the other three steps.
 */
#include "data/game_reset.h"

#include <array>
#include <vector>

#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "data/table_list.h"
#include "data/valets.h"

namespace varune {

namespace detail_game_reset {

constexpr std::size_t kHookCount = static_cast<std::size_t>(reset_hook_t::count_);

using hook_list_t = std::vector<std::function<void()>>;

// Built on the first call, so a hook registered from another file's static initialiser still finds
// the table.
std::array<hook_list_t, kHookCount>& hooks() {
  static std::array<hook_list_t, kHookCount> h;
  return h;
}

void run(reset_hook_t step) {
  // A hook may add another: the list is walked by a copy.
  const hook_list_t list = hooks()[static_cast<std::size_t>(step)];
  // A hook added during the run waits for the next run, and one cleared during it is still called.
  for (const auto& hook : list) hook();
}

using plain_t = void (*)();

// Only targets stored as exactly void (*)() compare equal; a lambda gives null here, so adding one
// twice runs it twice.
bool same_plain_function(const std::function<void()>& a, const std::function<void()>& b) {
  const plain_t* x = a.target<plain_t>();
  const plain_t* y = b.target<plain_t>();
  return x && y && *x == *y;
}

}  // namespace detail_game_reset

void add_reset_hook(reset_hook_t step, std::function<void()> hook) {
  // As an index, count_ would be one past the end of the table.
  if (!hook || step == reset_hook_t::count_) return;
  detail_game_reset::hook_list_t& list = detail_game_reset::hooks()[static_cast<std::size_t>(step)];
  for (const auto& existing : list) {
    if (detail_game_reset::same_plain_function(existing, hook)) return;
  }
  list.push_back(std::move(hook));
}

void clear_reset_hooks(reset_hook_t step) {
  if (step != reset_hook_t::count_) detail_game_reset::hooks()[static_cast<std::size_t>(step)].clear();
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
