#pragma once
// The containers of scene nodes. A container holds references to one protocol
// subobject of its nodes (weak references for the role containers, so that a
// node leaves every role as soon as its last owner lets it go) in a list.
// Expired entries are unlinked lazily: by the next outermost pass, or by
// the purge at the ends that every add makes while no pass runs. Passes are
// re-entrant on one thread: a node may add nodes, remove itself or start a
// nested pass over the same container from inside its operation.
//
// `Container` is the concrete container class, which gives the sort order and
// the role's change counter (see advancer.h), or `none_key` for a plain list
// that is never sorted. A container may also give `self_kept(const Node&)`:
// true for a node that never touches itself after its operation may have
// released its last owner, which a pass then calls without taking a reference;
// and `strict_weak_less = true` when its less is a strict weak order, so that
// a list already in order is not sorted again. A pass's op may give
// `at_rest(Node&)`: true when it did the node's work without calling out.
//
// The entries lie in one array in their order (a pass reads them in a row).
// Each keeps the node's address beside its reference, so that removal,
// sorting and the calls of self-kept nodes need no reference counting; the
// address is only used while the reference has not expired. The array keeps
// its capacity, so that adds after removals mostly allocate nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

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
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

 public:
  using node_type = Node;
  // A reference with the node's address beside it.
  struct entry_type : Ptr {
    Node* node = nullptr;  // the referred node while the reference has not expired
    std::uint32_t id = 0;  // the entry's handle
    bool drop = false;     // found expired by the running outermost pass
  };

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

  // The handle of one entry, for remove_entry. It stays usable while the
  // container lives, also after the entry was unlinked or its handle reused.
  using handle_type = std::uint32_t;
  // add for a non-null node, returning its entry's handle.
  template <class T>
  handle_type add_entry(const std::shared_ptr<T>& node) {
    purge_ends();
    return link(node);
  }
  // Resets the entry of `handle` when it still refers to `node`, as remove
  // does, without searching the list.
  void remove_entry(handle_type handle, const Node* node) {
    if (!node || handle >= where_.size()) return;
    const std::uint32_t at = where_[handle];
    if (at != npos && entries_[at].node == node) reset(entries_[at]);
  }

  // One pass over the entries, calling op(Node&) on every live node. The
  // outermost pass unlinks the entries it found expired (when it ends) and
  // notes whether an entry was the last before the call, so a node appended
  // by the last visited node waits for the next pass; a nested pass never
  // unlinks. The strong reference taken for the call keeps the node alive
  // until the call returns (self-kept nodes are called without one).
  template <class Op>
  void for_each(Op&& op) {
    pass_guard_t guard(*this);
    if (pass_depth_ == 1) {
      bool dropped = false;
      std::size_t i = head_;
      std::size_t n = entries_.size();  // only a call of op changes it
      while (i < n) {
        const bool last = i + 1 == n;
        const call_t result = call(i, op);
        if (result == call_t::expired) {
          reset(entries_[i]);
          entries_[i].drop = true;
          dropped = true;
        }
        ++i;
        if (last) break;
        if (result == call_t::called) n = entries_.size();
      }
      if (dropped) compact();
    } else {
      for (std::size_t i = head_, end = entries_.size(); i < end; ++i) call(i, op);
    }
  }

  // Resets every entry that refers to `node` to an empty reference; the
  // entries stay linked until a pass or an add unlinks them, so this is safe
  // during a pass.
  void remove(const Node* node) {
    if (!node) return;
    for (std::size_t i = head_; i < entries_.size(); ++i)
      if (entries_[i].node == node) reset(entries_[i]);
  }

  // Sorts (stable) when the role's change counter moved since the last sort
  // and no pass runs.
  void sort_if_changed() {
    if constexpr (sorted) {
      const std::uint32_t counter = Container::change_counter();
      if (sort_stamp_ == counter || pass_depth_ != 0) return;
      sort_stamp_ = counter;
      pass_guard_t guard(*this);
      compact();
      const std::size_t n = entries_.size();
      if (n < 2) return;
      if constexpr (requires { requires Container::strict_weak_less; }) {
        // For a strict weak order, the stable sort of a list whose
        // neighbours are in order changes nothing.
        if (in_order()) return;
      }
      std::vector<entry_type> buffer(n);
      merge_sort(entries_.data(), buffer.data(), n);
      for (std::size_t i = 0; i < n; ++i) where_[entries_[i].id] = static_cast<std::uint32_t>(i);
    }
  }

  // Erases expired entries from the back, then from the front, while no pass
  // runs. Expired entries in the middle stay.
  void purge_ends() {
    if (pass_depth_ != 0) return;
    while (size() != 0 && traits::expired(entries_.back())) {
      release_id(entries_.back());
      entries_.pop_back();
    }
    purge_front();
  }
  // Erases expired entries from the front only (while no pass runs).
  void purge_front() {
    if (pass_depth_ != 0) return;
    while (head_ < entries_.size() && traits::expired(entries_[head_])) release_id(entries_[head_++]);
    if (head_ == entries_.size()) {
      entries_.clear();
      head_ = 0;
    } else if (head_ >= 64 && head_ * 2 >= entries_.size()) {
      compact();
    }
  }

  // Empties the list; during a pass the entries are only reset. Handles stay
  // usable.
  void clear() {
    if (pass_depth_ == 0) {
      for (std::size_t i = head_; i < entries_.size(); ++i) release_id(entries_[i]);
      entries_.clear();
      head_ = 0;
    } else {
      for (std::size_t i = head_; i < entries_.size(); ++i) reset(entries_[i]);
    }
  }

  bool in_pass() const { return pass_depth_ != 0; }
  int pass_depth() const { return pass_depth_; }
  std::uint32_t sort_stamp() const { return sort_stamp_; }
  // Number of entries, expired ones included.
  std::uint32_t size() const { return static_cast<std::uint32_t>(entries_.size() - head_); }
  bool empty() const { return size() == 0; }
  // True when no entry refers to a live node.
  bool all_expired() const {
    for (std::size_t i = head_; i < entries_.size(); ++i)
      if (!traits::expired(entries_[i])) return false;
    return true;
  }
  // The entries in order, expired ones included.
  std::span<const entry_type> entries() const { return {entries_.data() + head_, entries_.size() - head_}; }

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

  enum class call_t { expired, called, at_rest };
  // Calls op on the node of entry i, unless the entry has expired or op
  // finds the node at rest (op.at_rest(node), when op has it, does the
  // node's work without calling out). The call may append entries (and
  // move the list): nothing of the entry is read after it.
  template <class Op>
  call_t call(std::size_t i, Op& op) {
    const entry_type& entry = entries_[i];
    if (traits::expired(entry)) return call_t::expired;
    Node* node = entry.node;
    if constexpr (requires { op.at_rest(*node); }) {
      if (op.at_rest(*node)) return call_t::at_rest;
    }
    if (kept_by_itself(*node)) {
      op(*node);
      return call_t::called;
    }
    const std::shared_ptr<Node> keep = traits::lock(entry);
    if (!keep) return call_t::expired;
    op(*keep);
    return call_t::called;
  }

  static void reset(entry_type& entry) {
    static_cast<Ptr&>(entry) = Ptr();
    entry.node = nullptr;
  }
  void release_id(entry_type& entry) {
    reset(entry);
    where_[entry.id] = npos;
    free_ids_.push_back(entry.id);
  }
  template <class T>
  handle_type link(const std::shared_ptr<T>& node) {
    std::uint32_t id;
    if (free_ids_.empty()) {
      id = static_cast<std::uint32_t>(where_.size());
      where_.push_back(npos);
    } else {
      id = free_ids_.back();
      free_ids_.pop_back();
    }
    where_[id] = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(entry_type{Ptr(node), node.get(), id, false});
    if constexpr (sorted) Container::added(std::shared_ptr<Node>(node));
    return id;
  }

  // Unlinks the entries before the head and those marked by a pass, keeping
  // the order of the others.
  void compact() {
    std::size_t kept = 0;
    for (std::size_t i = head_; i < entries_.size(); ++i) {
      entry_type& entry = entries_[i];
      if (entry.drop) {
        entry.drop = false;
        release_id(entry);
        continue;
      }
      if (kept != i) entries_[kept] = std::move(entry);
      where_[entries_[kept].id] = static_cast<std::uint32_t>(kept);
      ++kept;
    }
    entries_.resize(kept);
    head_ = 0;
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

  // True when no entry goes strictly before the one ahead of it.
  bool in_order() const {
    for (std::size_t i = head_ + 1; i < entries_.size(); ++i)
      if (before(entries_[i], entries_[i - 1])) return false;
    return true;
  }

  // Stable top-down merge sort: halve, sort both halves, merge (an entry of
  // the second run moves ahead only when it goes strictly before). Safe for
  // comparators that are not strict weak orders.
  static void merge_sort(entry_type* first, entry_type* buffer, std::size_t n) {
    if (n < 2) return;
    const std::size_t half = n / 2;
    merge_sort(first, buffer, half);
    merge_sort(first + half, buffer, n - half);
    for (std::size_t i = 0; i < half; ++i) buffer[i] = std::move(first[i]);
    std::size_t left = 0, right = half, out = 0;
    while (left < half && right < n) {
      if (before(first[right], buffer[left]))
        first[out++] = std::move(first[right++]);
      else
        first[out++] = std::move(buffer[left++]);
    }
    while (left < half) first[out++] = std::move(buffer[left++]);
  }

  std::vector<entry_type> entries_;
  std::size_t head_ = 0;               // entries before it are unlinked
  std::vector<std::uint32_t> where_;     // handle -> index in entries_ (npos: unlinked)
  std::vector<std::uint32_t> free_ids_;  // handles for reuse
  int pass_depth_ = 0;
  std::uint32_t sort_stamp_ = 0;
};

}  // namespace ptr_container
}  // namespace varune
