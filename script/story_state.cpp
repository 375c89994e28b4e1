#include "script/story_state.h"

#include <algorithm>

namespace varune::story {

var_cell var_store::get(std::string_view name) const {
  const auto it = cells_.find(name);
  return it == cells_.end() ? var_cell{} : it->second;
}

void var_store::set(std::string_view name, var_cell cell) {
  const auto it = cells_.find(name);
  if (it != cells_.end()) {
    it->second = cell;
  } else {
    cells_.emplace(std::string(name), cell);
  }
}

void var_store::erase(std::string_view name) {
  const auto it = cells_.find(name);
  if (it != cells_.end()) cells_.erase(it);
}

bool memory_var_names::add(std::string_view name) {
  if (contains(name)) return false;
  names_.emplace_back(name);
  return true;
}

bool memory_var_names::contains(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void memory_var_names::add_defaults() {
  for (const char* name : {"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"}) add(name);
}

variables_t& variables() {
  static variables_t v;
  return v;
}

}  // namespace varune::story
