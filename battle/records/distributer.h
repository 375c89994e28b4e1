#pragma once
// Weighted random pickers of the battle. distributer_t<void> holds the
// entries (weight, value), the pick range and the engine; prepare()
// shuffles the entries with a copy of the engine, moves the heaviest to the
// end and sets the range; pick() walks the entries with one draw.
// hitcheck_distributer_t adds a second engine and a margin that the spawn
// rules read. The battle's enemy-race picker derives from them.
#include <cstdint>
#include <vector>

#include "vlib/rng.h"

namespace varune::battle {

template <class T>
class distributer_t;

template <>
class distributer_t<void> {
 public:
  struct entry_t {
    double weight = 0.0;
    std::int32_t value = 0;
  };

  explicit distributer_t(const Xorshift::xorshift_t<64>& source) : engine(source) {}
  virtual ~distributer_t() = default;
  distributer_t(const distributer_t&) = default;
  distributer_t& operator=(const distributer_t&) = default;

  // A positive total gives the range [0, total - 1]; otherwise nothing
  // changes.
  virtual void set_total(double total);
  // Shuffles (three entries or more; the engine itself does not advance),
  // rotates the heaviest entry (the last of equal ones) to the end, then
  // sets the total of the weights.
  void prepare();
  // One draw e in [low, high): the first entry whose weight is above what
  // remains of e; `fallback` when the walk ends.
  std::int32_t pick_value(std::int32_t fallback);

  Xorshift::xorshift_t<64> engine;
  double low = 0.0;
  double high = 1.0;
  std::vector<entry_t> entries;
};

template <class T>
class hitcheck_distributer_t;

template <>
class hitcheck_distributer_t<void> : public distributer_t<void> {
 public:
  // Both engines are engine_from_seeds(seeds, a, 0).
  hitcheck_distributer_t(const xorshift128_t& seeds, std::int32_t a);

  // As the base; the margin becomes 0.1 for a positive total, else 0.0.
  void set_total(double total) override;

  Xorshift::xorshift_t<64> hit_engine;
  double margin = 0.5;
};

template <class T>
class hitcheck_distributer_t : public hitcheck_distributer_t<void> {
 public:
  using hitcheck_distributer_t<void>::hitcheck_distributer_t;

  void add(double weight, T value) { entries.push_back({weight, static_cast<std::int32_t>(value)}); }
  T pick(T fallback) { return static_cast<T>(pick_value(static_cast<std::int32_t>(fallback))); }
};

}  // namespace varune::battle
