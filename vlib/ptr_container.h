#pragma once
// The containers of scene nodes. A container holds references to one protocol
// subobject of its nodes (weak references for the role containers, so that a
// node leaves every role as soon as its last owner lets it go) in a linked
// list. Expired entries are unlinked lazily: by the next outermost pass, or by
// the purge at the ends that every add makes while no pass runs. Passes are
// re-entrant on one thread: a node may add nodes, remove itself or start a
// nested pass over the same container from inside its operation.
//
// `Container` is the concrete container class, which gives the sort order and
// the role's change counter (see advancer.h), or `none_key` for a plain list
// that is never sorted. A container may also give `self_kept(const Node&)`:
// true for a node that never touches itself after its operation may have
// released its last owner, which a pass then calls without taking a reference.
//
// Each entry keeps the node's address beside its reference, so that removal,
// sorting and the calls of self-kept nodes need no reference counting; the
// address is only used while the reference has not expired. Unlinked entries
// are kept for reuse, so that adds after removals allocate nothing.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <type_traits>

#include "vlib/noncopyable.h"

namespace varune {

struct none_key {};

namespace ptr_container {

template <class Ptr>
struct entry_traits;

template <class N>
struct entry_traits<std::weak_ptr<N>> {
  static std::shared_ptr<N> lock(const std::weak_ptr<N>& p) { return p.lock(); }
  static bool expired(const std::weak_ptr<N>& p) { return p.expired(); }
};

template <class N>
struct entry_traits<std::shared_ptr<N>> {
  static std::shared_ptr<N> lock(const std::shared_ptr<N>& p) { return p; }
  static bool expired(const std::shared_ptr<N>& p) { return !p; }
};

template <class Node, class Container = none_key, class Ptr = std::weak_ptr<Node>>
class container_t : public noncopyable {
  using traits = entry_traits<Ptr>;
  static constexpr bool sorted = !std::is_same_v<Container, none_key>;

 public:
  using node_type = Node;
  // A reference with the node's address beside it.
  struct entry_type : Ptr {
    Node* node = nullptr;  // the referred node while the reference has not expired
  };
  using list_type = std::list<entry_type>;

  container_t() {
    if constexpr (sorted) sort_stamp_ = Container::change_counter();
  }

  // Purges expired entries at the ends (only while no pass runs), then appends
  // a reference to the node's protocol subobject. Returns the node, so that a
  // creator can keep the result as its own reference. A null node adds nothing.
  template <class T>
  std::shared_ptr<T> add(const std::shared_ptr<T>& node) {
    purge_ends();
    if (node) link(node);
    return node;
  }

  // The place of one entry, for remove_entry. It stays usable while the
  // container lives (entries are never freed before), also after the entry
  // was unlinked or reused.
  using handle_type = typename list_type::iterator;
  // add for a non-null node, returning its entry's handle.
  template <class T>
  handle_type add_entry(const std::shared_ptr<T>& node) {
    purge_ends();
    return link(node);
  }
  // Resets the entry of `handle` when it still refers to `node`, as remove
  // does, without searching the list.
  void remove_entry(handle_type handle, const Node* node) {
    if (node && handle->node == node) reset(*handle);
  }

  // One pass over the entries, calling op(Node&) on every live node. The
  // outermost pass unlinks expired entries and reads each entry's successor
  // before the call, so a node appended by the last visited node waits for the
  // next pass; a nested pass never unlinks. The strong reference taken for
  // the call keeps the node alive until the call returns (self-kept nodes
  // are called without one).
  template <class Op>
  void for_each(Op&& op) {
    pass_guard_t guard(*this);
    if (pass_depth_ == 1) {
      for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (!call(*it, op)) unlink(it);
        it = next;
      }
    } else {
      for (auto it = entries_.begin(); it != entries_.end(); ++it) call(*it, op);
    }
  }

  // Resets every entry that refers to `node` to an empty reference; the
  // entries stay linked until a pass or an add unlinks them, so this is safe
  // during a pass.
  void remove(const Node* node) {
    if (!node) return;
    for (auto& entry : entries_)
      if (entry.node == node) reset(entry);
  }

  // Sorts (stable) when the role's change counter moved since the last sort
  // and no pass runs.
  void sort_if_changed() {
    if constexpr (sorted) {
      const std::uint32_t counter = Container::change_counter();
      if (sort_stamp_ == counter || pass_depth_ != 0) return;
      sort_stamp_ = counter;
      pass_guard_t guard(*this);
      merge_sort(entries_, entries_.size());
    }
  }

  // Erases expired entries from the back, then from the front, while no pass
  // runs. Expired entries in the middle stay.
  void purge_ends() {
    if (pass_depth_ != 0) return;
    while (!entries_.empty() && traits::expired(entries_.back())) unlink(std::prev(entries_.end()));
    purge_front();
  }
  // Erases expired entries from the front only (while no pass runs).
  void purge_front() {
    if (pass_depth_ != 0) return;
    while (!entries_.empty() && traits::expired(entries_.front())) unlink(entries_.begin());
  }

  // Empties the list; during a pass the entries are only reset. The entries
  // are kept for reuse (handles stay usable).
  void clear() {
    if (pass_depth_ == 0) {
      list_type old;
      old.splice(old.end(), entries_);
      for (auto& entry : old) reset(entry);
      spare_.splice(spare_.begin(), old);
    } else {
      for (auto& entry : entries_) reset(entry);
    }
  }

  bool in_pass() const { return pass_depth_ != 0; }
  int pass_depth() const { return pass_depth_; }
  std::uint32_t sort_stamp() const { return sort_stamp_; }
  // Number of entries, expired ones included.
  std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  // True when no entry refers to a live node.
  bool all_expired() const {
    for (const auto& entry : entries_)
      if (!traits::expired(entry)) return false;
    return true;
  }
  const list_type& entries() const { return entries_; }

 private:
  struct pass_guard_t {
    explicit pass_guard_t(container_t& c) : c(c) { ++c.pass_depth_; }
    ~pass_guard_t() { --c.pass_depth_; }
    pass_guard_t(const pass_guard_t&) = delete;
    pass_guard_t& operator=(const pass_guard_t&) = delete;
    container_t& c;
  };

  static bool kept_by_itself(const Node& node) {
    if constexpr (requires { Container::self_kept(node); })
      return Container::self_kept(node);
    else
      return false;
  }

  // Calls op on the entry's node; false when the entry has expired.
  template <class Op>
  static bool call(const entry_type& entry, Op& op) {
    if (traits::expired(entry)) return false;
    if (kept_by_itself(*entry.node)) {
      op(*entry.node);
      return true;
    }
    const std::shared_ptr<Node> keep = traits::lock(entry);
    if (!keep) return false;
    op(*keep);
    return true;
  }

  static void reset(entry_type& entry) {
    static_cast<Ptr&>(entry) = Ptr();
    entry.node = nullptr;
  }
  template <class T>
  handle_type link(const std::shared_ptr<T>& node) {
    Node* raw = node.get();
    if (spare_.empty())
      entries_.push_back(entry_type{Ptr(node), raw});
    else {
      entries_.splice(entries_.end(), spare_, spare_.begin());
      static_cast<Ptr&>(entries_.back()) = Ptr(node);
      entries_.back().node = raw;
    }
    if constexpr (sorted) Container::added(std::shared_ptr<Node>(node));
    return std::prev(entries_.end());
  }

  // Moves an expired or reset entry to the spare entries.
  void unlink(typename list_type::iterator it) {
    reset(*it);
    spare_.splice(spare_.begin(), entries_, it);
  }

  // Live entries compare by the role's keys; when either has expired, the
  // greater node address goes first, which puts live entries before expired
  // ones.
  static bool before(const entry_type& a, const entry_type& b) {
    Node* na = traits::expired(a) ? nullptr : a.node;
    Node* nb = traits::expired(b) ? nullptr : b.node;
    if (na && nb) return Container::less(*na, *nb);
    return reinterpret_cast<std::uintptr_t>(na) > reinterpret_cast<std::uintptr_t>(nb);
  }

  // Stable merge sort of the linked list: halve, sort both halves, merge by
  // splicing (an entry of the second run moves ahead only when it goes
  // strictly before). Safe for comparators that are not strict weak orders.
  static void merge_sort(list_type& list, std::size_t n) {
    if (n < 2) return;
    const std::size_t half = n / 2;
    list_type right;
    right.splice(right.begin(), list, std::next(list.begin(), static_cast<std::ptrdiff_t>(half)), list.end());
    merge_sort(list, half);
    merge_sort(right, n - half);
    auto it = list.begin();
    while (!right.empty()) {
      if (it == list.end()) {
        list.splice(list.end(), right);
        break;
      }
      if (before(right.front(), *it))
        list.splice(it, right, right.begin());
      else
        ++it;
    }
  }

  list_type entries_;
  list_type spare_;  // unlinked entries, reset, reused by add
  int pass_depth_ = 0;
  std::uint32_t sort_stamp_ = 0;
};

}  // namespace ptr_container
}  // namespace varune
