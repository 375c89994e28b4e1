#pragma once
// An action's sub-orders of one type, and the texts of its log parts, in
// order (the battle rule tests read orders through these).
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"

namespace testsupport {

template <class T>
std::vector<const T*> parts_of(const varune::battle::act::action_t& order) {
  std::vector<const T*> out;
  for (const auto& so : order.suborders)
    if (const auto* p = dynamic_cast<const T*>(so.get())) out.push_back(p);
  return out;
}

template <int Kind = 0>
std::vector<std::string> log_texts_of(const varune::battle::act::action_t& order) {
  std::vector<std::string> out;
  for (const auto* log : parts_of<varune::battle::act::show_log_t<Kind>>(order)) {
    const char* text = log->text.c_str();
    out.emplace_back(text ? text : "");
  }
  return out;
}

}  // namespace testsupport
