#pragma once
// Self-removing nodes and the suicider list, the scene's owned-node list: a
// plain vector of owning references. A node is in at most one list; its
// `container` field points at it.
#include <memory>
#include <vector>

#include "vlib/noncopyable.h"

namespace varune::suicider {

class node_t;
using list_t = std::vector<std::shared_ptr<node_t>>;

class node_t : public noncopyable {
 public:
  virtual ~node_t() = default;

  // Leaves the owning list and calls on_suicide(false) when the node has the
  // mixin; the node may be destroyed before this returns true, so the caller
  // must not touch it afterwards unless it holds its own reference. False
  // (and nothing happens) when the node is in no list.
  bool suicide();

  list_t* container = nullptr;  // the owning list, null while in none
};

// Mixin of nodes that want to know when they leave their list.
class has_on_suicide {
 public:
  virtual ~has_on_suicide() = default;
  // by_owner: true when the owner released every node (scene teardown).
  virtual void on_suicide(bool by_owner) = 0;
};

struct container_t {
  // Appends the node's owning reference to `list`, moving it out of a previous
  // list (without on_suicide). Null nodes and nodes already in `list` are
  // left alone.
  template <class T>
  static void adopt(list_t& list, const std::shared_ptr<T>& node) {
    adopt_node(list, std::shared_ptr<node_t>(node));
  }
  static void adopt_node(list_t& list, std::shared_ptr<node_t> node);

  // Takes the node's owning reference out of its list (searched from the
  // back), keeping the order of the others. Null when the node is in no list.
  static std::shared_ptr<node_t> detach(node_t& node);

  // Empties the list from the back, calling on_suicide(true) on every node
  // that has the mixin.
  static void release_all(list_t& list);
};

}  // namespace varune::suicider
