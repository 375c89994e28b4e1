#pragma once
// Item-list rules over a store: the store's slots move into a list (which
// sees the store's limit) and back when the rule ends.
#include <cstdint>
#include <utility>
#include <vector>

#include "data/item_lists.h"
#include "data/item_slot.h"

namespace varune::data {

// `change` marks the store changed (its slots for change).
template <class F>
auto with_store_list(item_store_t& store, bool change, F&& f) {
  std::vector<item_t>& slots = change ? item_store_t::slots_for_change(store) : item_store_t::slots(store);
  item_list_t list;
  list.limit = static_cast<std::uint32_t>(store.limit);
  list.slots = std::move(slots);
  struct restore_t {
    std::vector<item_t>& to;
    item_list_t& from;
    ~restore_t() { to = std::move(from.slots); }
  } restore{slots, list};
  return std::forward<F>(f)(list);
}

}  // namespace varune::data
