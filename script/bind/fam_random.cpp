// Random numbers, the weighted draw list and registry values for scripts.
// Draws come from the program-wide generator (shared with the floor
// generator and the effects); values live in the section "Main" of the
// program's registry key, the settings' "main".
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "script/bind/registry.h"
#include "vlib/global_xorshift.h"

namespace varune::bind {

namespace ops {
namespace {

constexpr const char* kValueSection = "Main";

// The draw list: (value, weight) pairs in the order added.
struct lot_t {
  std::int32_t value;
  std::int32_t weight;
};
std::vector<lot_t>& lots() {
  static std::vector<lot_t> list;
  return list;
}

std::int64_t lot_total() {
  std::int64_t sum = 0;
  for (const lot_t& l : lots()) sum += l.weight;
  return sum;
}

// a == b: 0 for 0, else r % a (0 to |a| - 1). Otherwise lo + r % span with
// the span hi - lo + 1 wrapped to 32 bits and read as signed (a span of 2^32
// wraps to 0 and gives lo).
std::int32_t random_int(std::int32_t a, std::int32_t b) {
  if (a == b) return a == 0 ? 0 : global_int_draw() % a;
  const std::int32_t lo = a < b ? a : b;
  const std::int32_t hi = a < b ? b : a;
  const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo) + 1u);
  if (span == 0) return lo;
  const std::int32_t r = global_int_draw() % span;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + static_cast<std::uint32_t>(r));
}

// a == b: a times a unit draw; otherwise a draw in [min, max).
float frandom(float a, float b) {
  if (a == b) return a * global_unit_draw();
  return a < b ? global_float_draw(a, b) : global_float_draw(b, a);
}

void clear_lot() { lots().clear(); }
void set_lot(std::int32_t value, std::int32_t weight) { lots().push_back({value, weight}); }
double total_lot() { return static_cast<double>(lot_total()); }

// -1 for an empty list or a total not above 0, and when negative weights
// leave no pair past the drawn point.
std::int32_t get_lot() {
  const std::int64_t total = lot_total();
  if (lots().empty() || total <= 0) return -1;
  const std::int64_t point = global_int_draw() % total;
  std::int64_t running = 0;
  for (const lot_t& l : lots()) {
    if (l.weight == 0) continue;
    running += l.weight;
    if (running > point) return l.value;
  }
  return -1;
}

// 0 when the value is missing or larger than 4 bytes.
std::int32_t get_registry(std::string_view name) {
  const std::string n(name);
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  if (!ReadRegistryValue(HKEY_CURRENT_USER, kValueSection, n.c_str(), &value, sizeof(value), &size)) return 0;
  return static_cast<std::int32_t>(value);
}

void set_registry(std::string_view name, std::int32_t value) {
  const std::string n(name);
  const auto v = static_cast<std::uint32_t>(value);
  WriteRegistryValue(HKEY_CURRENT_USER, kValueSection, n.c_str(), sys::REG_DWORD, &v, sizeof(v));
}

}  // namespace
}  // namespace ops

namespace {

constexpr Binding kRandom[] = {
    BIND("_random", ops::random_int, I32, I32),
    BIND("_frandom", ops::frandom, F32, F32),
    BIND("_clearlot", ops::clear_lot),
    BIND("_setlot", ops::set_lot, I32, I32),
    BIND("_totallot", ops::total_lot),
    BIND("_getlot", ops::get_lot),
    BIND("_getregistry", ops::get_registry, Str),
    BIND("_setregistry", ops::set_registry, Str, I32),
};

}  // namespace

extern const Family fam_random{"random and registry", kRandom};

}  // namespace varune::bind
