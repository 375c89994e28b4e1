#pragma once
// Orderings of battle lists: the one sort every battle rule uses, and the
// comparators of the lists the rules order.
//
// battle_sort is a merge sort (runs of 8 by insertion, merged bottom-up
// through a buffer). It keeps equal elements in input order, so it serves
// the lists that must stay stable and the ones that need not; every index
// it touches is bounded by the range, whatever the comparator answers (the
// unit-order comparators are not strict weak orderings), and its result
// depends only on the comparator's answers, never on the build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "stratum/grid.h"

namespace varune::battle::step {

template <class It, class Less>
void battle_sort(It first, It last, Less less) {
  using value_t = typename std::iterator_traits<It>::value_type;
  using diff_t = typename std::iterator_traits<It>::difference_type;
  const diff_t n = last - first;
  if (n < 2) return;
  constexpr diff_t run = 8;
  for (diff_t lo = 0; lo < n; lo += run) {
    const diff_t hi = std::min(lo + run, n);
    for (diff_t k = lo + 1; k < hi; ++k) {
      value_t v = std::move(first[k]);
      diff_t j = k;
      for (; j > lo && less(v, first[j - 1]); --j) first[j] = std::move(first[j - 1]);
      first[j] = std::move(v);
    }
  }
  std::vector<value_t> left;
  left.reserve(static_cast<std::size_t>(std::min(n, n / 2 + run)));
  for (diff_t width = run; width < n; width *= 2) {
    for (diff_t lo = 0; lo < n - width; lo += 2 * width) {
      const diff_t mid = lo + width;
      const diff_t hi = std::min(lo + 2 * width, n);
      left.clear();
      for (diff_t i = lo; i < mid; ++i) left.push_back(std::move(first[i]));
      std::size_t i = 0;
      diff_t j = mid;
      diff_t k = lo;
      // k < j while the left run has elements, so nothing unread is
      // overwritten.
      while (i < left.size() && j < hi) {
        if (less(first[j], left[i]))
          first[k++] = std::move(first[j++]);
        else
          first[k++] = std::move(left[i++]);
      }
      while (i < left.size()) first[k++] = std::move(left[i++]);
    }
  }
}
template <class Range, class Less>
void battle_sort(Range& range, Less less) {
  battle_sort(std::begin(range), std::end(range), less);
}

// ---- comparators ----

// Candidate cells of the valet repositioning, by the acting unit's facing:
// 0 x up; 1 (x, y) up; 2 y up; 3 y up then x down; 4 x down; 5 (x, y) down;
// 6 y down; 7 y down then x up. Any other facing compares nothing.
struct valet_cell_less_t {
  std::int32_t direction = 0;
  bool operator()(const stratum::int_point_t& a, const stratum::int_point_t& b) const;
};

// Squared distance (float) of a cell to a reference point, nearest first.
struct cell_distance_less_t {
  stratum::float_point_t reference;
  static float distance_sq(const stratum::int_point_t& c, const stratum::float_point_t& p) {
    const float dx = static_cast<float>(c.x) - p.x;
    const float dy = static_cast<float>(c.y) - p.y;
    return dx * dx + dy * dy;
  }
  bool operator()(const stratum::int_point_t& a, const stratum::int_point_t& b) const {
    return distance_sq(a, reference) < distance_sq(b, reference);
  }
};

// Grid points row first, then column.
struct grid_point_less_t {
  bool operator()(const stratum::int_point_t& a, const stratum::int_point_t& b) const {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  }
};

// Records ordered by the value the rule's id map gives their key; a key
// missing from the map counts as 2147483647 (stable: equal values keep
// their order).
template <class Key>
struct mapped_key_less_t {
  const std::map<Key, std::int32_t>* ids = nullptr;
  std::int32_t value_of(const Key& key) const {
    if (!ids) return std::numeric_limits<std::int32_t>::max();
    auto found = ids->find(key);
    return found == ids->end() ? std::numeric_limits<std::int32_t>::max() : found->second;
  }
  bool operator()(const Key& a, const Key& b) const { return value_of(a) < value_of(b); }
};

// Records of three ints (a, b, c) by (b, a, c).
struct summon_record_less_t {
  template <class R>
  bool operator()(const R& x, const R& y) const {
    if (x[1] != y[1]) return x[1] < y[1];
    if (x[0] != y[0]) return x[0] < y[0];
    return x[2] < y[2];
  }
};

// (real value, byte): the value down, then the byte down.
struct weighted_choice_greater_t {
  bool operator()(const std::pair<double, std::uint8_t>& a, const std::pair<double, std::uint8_t>& b) const {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  }
};

}  // namespace varune::battle::step
