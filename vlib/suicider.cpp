/*
 * Moves owning references between node lists while each node's back pointer names the list holding
 * it. detach leaves that pointer set, so both callers here overwrite it straight away.
 */
#include "vlib/suicider.h"

#include <utility>

namespace varune::suicider {

void container_t::adopt_node(list_t& list, std::shared_ptr<node_t> node) {
  if (!node || node->container == &list) return;
  if (node->container) detach(*node);
  node->container = &list;
  list.push_back(std::move(node));
}

std::shared_ptr<node_t> container_t::detach(node_t& node) {
  list_t* list = node.container;
  if (!list) return nullptr;
  for (auto it = list->end(); it != list->begin();) {
    --it;
    if (it->get() == &node) {
      std::shared_ptr<node_t> owner = std::move(*it);
      list->erase(it);
      return owner;
    }
  }
  return nullptr;
}

void container_t::release_all(list_t& list) {
  while (!list.empty()) {
    std::shared_ptr<node_t> node = std::move(list.back());
    // Shrunk before the hook runs, so a hook may take out further nodes.
    list.pop_back();
    if (!node) continue;
    node->container = nullptr;
    if (auto* hook = dynamic_cast<has_on_suicide*>(node.get())) hook->on_suicide(true);
  }
}

bool node_t::suicide() {
  if (!container) return false;
  // This may be the last reference: it keeps the node alive through its own hook.
  std::shared_ptr<node_t> keep = container_t::detach(*this);
  container = nullptr;
  if (auto* hook = dynamic_cast<has_on_suicide*>(this)) hook->on_suicide(false);
  keep.reset();
  return true;
}

}  // namespace varune::suicider
