#pragma once
// The battle configuration store: the tuning constants of the rules, read
// once on first use from "data\btConfig.dat" (one packed array; element i is
// configuration id i) into value cells. Everything reads it by id through the
// game data's getters (data::config_int and its kin, data/game_ports.h).
//
// Element tags: false/true → bool cells, signed and unsigned integers →
// 64-bit integer cells, a real → a float cell when it survives the trip
// through float, else a boxed double. Any other element gives an empty cell
// and the line "battle\btConfig(-1): error: unknown config type. <id>:<value>".
//
// Integrity check: after every load the sixteen ids kConfigGuardIds must
// hold the integer kConfigGuardValue; every one that does not is logged
// ("mismatch config id. #<id> checker<n>[ is <value>]"). Data files write
// the guard value at those ids.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/variant.h"
#include "vlib/packed_value.h"

namespace varune {

inline constexpr std::int32_t kConfigGuardIds[16] = {240, 241, 242, 243, 244, 245, 246, 247,
                                                     248, 249, 250, 251, 252, 253, 254, 255};
inline constexpr std::uint32_t kConfigGuardValue = 0x56434647u;

class config_store_t {
 public:
  config_store_t(const char* name, bool lower_keys, bool required)
      : name_(name), lower_keys_(lower_keys), required_(required) {}

  // Loads the store when it is not loaded, then runs the integrity check.
  void verify();
  // The cell of id after verify, or null past the end (a negative id too).
  const variant_t* cell(std::int32_t id);
  // Frees the cells: the next read loads the file again.
  void reset() { cells_.reset(); }
  bool loaded() const { return cells_ != nullptr; }
  std::size_t size() const { return cells_ ? cells_->size() : 0; }
  const char* name() const { return name_; }

  // Loading from the data file, or from bytes already in memory; either
  // way the store ends loaded (empty after a failure, which is logged).
  void load();
  void load_from(const std::uint8_t* data, std::size_t size);

 private:
  void install(const packed_value_t& root);
  void check_integrity() const;

  const char* name_;
  bool lower_keys_;
  bool required_;
  std::unique_ptr<std::vector<variant_t>> cells_;
};

// The program-wide store "btConfig".
config_store_t& config_store();

// One array element as a cell; the counter (the element number of the error
// line) always grows by one.
variant_t read_config_value(const packed_value_t& element, std::uint32_t& counter);

}  // namespace varune
