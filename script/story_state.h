#pragma once
// Plain state records of the story scene that the script functions read and
// write: the script variable store, the global variable store and the list
// of memory variable names. The story scene adopts these records; it does not
// keep copies of its own.
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varune::story {

static_assert(std::endian::native == std::endian::little, "variable cells are kept in little-endian byte order");

// An 8-byte variable cell, read as one int32 (bytes 0-3), as two int32
// (bytes 0-3 and 4-7) or as one double (all eight). The readings are
// reinterpretations of the same bytes, not conversions.
struct var_cell {
  std::uint64_t bits = 0;

  static constexpr var_cell of_int(std::int32_t v) { return {static_cast<std::uint32_t>(v)}; }
  static constexpr var_cell of_pair(std::int32_t first, std::int32_t second) {
    return {static_cast<std::uint32_t>(first) | (std::uint64_t{static_cast<std::uint32_t>(second)} << 32)};
  }
  static constexpr var_cell of_double(double d) { return {std::bit_cast<std::uint64_t>(d)}; }

  constexpr std::int32_t as_int() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }
  constexpr std::int32_t second() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)); }
  constexpr double as_double() const { return std::bit_cast<double>(bits); }

  bool operator==(const var_cell&) const = default;
};

// Named cells; names compare byte by byte (case-sensitive). An absent name
// reads as 0 in every form.
class var_store {
 public:
  using map_type = std::map<std::string, var_cell, std::less<>>;

  var_cell get(std::string_view name) const;
  std::int32_t get_int(std::string_view name) const { return get(name).as_int(); }
  std::pair<std::int32_t, std::int32_t> get_pair(std::string_view name) const {
    const var_cell c = get(name);
    return {c.as_int(), c.second()};
  }
  double get_double(std::string_view name) const { return get(name).as_double(); }

  // Creates the variable when needed.
  void set(std::string_view name, var_cell cell);
  void set_int(std::string_view name, std::int32_t v) { set(name, var_cell::of_int(v)); }
  void set_pair(std::string_view name, std::int32_t first, std::int32_t second) {
    set(name, var_cell::of_pair(first, second));
  }
  void set_double(std::string_view name, double d) { set(name, var_cell::of_double(d)); }

  bool has(std::string_view name) const { return cells_.find(name) != cells_.end(); }
  void erase(std::string_view name);
  void clear() { cells_.clear(); }

  // In name order (for saves and the variable dump).
  const map_type& cells() const { return cells_; }

 private:
  map_type cells_;
};

// Names of the memory variables, whose values the system data keeps across
// games; no duplicates, in the order added. Made with the four names that
// every script initialisation puts there.
class memory_var_names {
 public:
  memory_var_names() { add_defaults(); }
  // Appends unless present; true when it was appended.
  bool add(std::string_view name);
  bool contains(std::string_view name) const;
  // "SystemFlag", "CompleteFlag", "MazeClear", "MazeID".
  void add_defaults();
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

struct variables_t {
  var_store script;  // saved with the game
  var_store global;  // the second store of the same form
  memory_var_names memory;
};

// The program-wide records (main thread only).
variables_t& variables();

}  // namespace varune::story
