/*
 * Stores one tagged value per cell and reads it back as another type on request. The kind tag
 * decides what the payload union holds, and copying, moving and clearing switch on it or carry it
 * along, so a heap payload has one owning cell. Tables keep their members in a vector and add a
 * hash index of positions once they grow. Converters produce a fresh cell of the wanted kind or a
 * plain copy when there is no conversion, and the getters at the end test that outcome to choose
 * between the value and the caller's fallback.
 */
#include "data/variant.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "vlib/convert.h"

namespace varune {

namespace {

// Tables up to this many members are scanned and carry no hash index.
constexpr std::size_t kScannedMembers = 8;

// Copies the bit pattern through memcpy, which avoids an aliasing cast, and leaves the upper 32
// bits zero: 1.0f gives 0x3F800000. as_float() reverses it.
std::uint64_t float_bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// _atoi64: leading blanks, an optional sign, decimal digits; saturates.
std::int64_t parse_int64(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The negative side reaches one further than the positive, so the magnitude limit depends on the
  // sign.
  const std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  std::uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(s[i] - '0');
    // Tested before multiplying, so v cannot wrap. With the positive limit and v =
    // 922337203685477580, a digit 7 still fits and gives the maximum, while 8 makes the bound
    // 922337203685477579 and saturates.
    if (v > (limit - d) / 10u) {
      v = limit;
      break;
    }
    v = v * 10u + d;
  }
  // Negated while unsigned, because a magnitude of 2^63 has no positive signed form; 0 - v yields
  // exactly the bits of the minimum.
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// atof in the C locale.
double parse_real(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The double inside a boxed double or long double.
bool boxed_number(const variant_t& cell, double* out) {
  if (const double* d = double_of(cell)) {
    *out = *d;
    return true;
  }
  if (holds_long_double(cell)) {
    *out = static_cast<double>(*long_double_of(cell));
    return true;
  }
  return false;
}

}  // namespace

// ---- variant_t ----

variant_t::variant_t(const variant_t& other) : kind_(other.kind_) {
  // If an allocation throws here, the destructor does not run for the unfinished cell, so the kind
  // set above does not make clear() free an unset pointer.
  switch (kind_) {
    case text: payload_.text = new std::string(*other.payload_.text); break;
    case array: payload_.array = new array_t(*other.payload_.array); break;
    case table: payload_.table = new variant_table_t(*other.payload_.table); break;
    case boxed: payload_.body = other.payload_.body->clone(); break;
    default: payload_.bits = other.payload_.bits; break;
  }
}

variant_t::variant_t(variant_t&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
  // The source must give up its tag, or both destructors would delete the same payload.
  other.kind_ = empty;
  other.payload_.bits = 0;
}

variant_t& variant_t::operator=(const variant_t& other) {
  if (this != &other) {
    // The copy is made before the target is touched: if it throws, the old value stays, and a
    // source living inside this cell is read while it still exists.
    variant_t copy(other);
    *this = std::move(copy);
  }
  return *this;
}

variant_t& variant_t::operator=(variant_t&& other) noexcept {
  if (this != &other) {
    // The old content goes only once the new one is in: `other` may live
    // inside it (an element of this array or table).
    variant_t old(std::move(*this));
    // This cell is already empty here, so overwriting it leaks nothing. The previous content is
    // freed when `old` leaves the scope, after `other` has been read and reset.
    kind_ = other.kind_;
    payload_ = other.payload_;
    other.kind_ = empty;
    other.payload_.bits = 0;
  }
  return *this;
}

void variant_t::clear() noexcept {
  switch (kind_) {
    case text: delete payload_.text; break;
    case array: delete payload_.array; break;
    case table: delete payload_.table; break;
    case boxed: delete payload_.body; break;
    default: break;
  }
  // Resetting the tag makes a second call, or the destructor after an explicit clear, do nothing.
  kind_ = empty;
  payload_.bits = 0;
}

// Reads the low 32 bits without checking the kind, so the callers below test for single_float
// first.
float variant_t::as_float() const noexcept {
  const auto b = static_cast<std::uint32_t>(payload_.bits);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

variant_t variant_t::make_bool(bool v) { return make_raw(boolean, v ? 1 : 0); }
variant_t variant_t::make_int(std::int64_t v) { return make_raw(signed_integer, static_cast<std::uint64_t>(v)); }
variant_t variant_t::make_uint(std::uint64_t v) { return make_raw(unsigned_integer, v); }
variant_t variant_t::make_float(float v) { return make_raw(single_float, float_bits(v)); }

variant_t variant_t::make_text(std::string_view v) {
  variant_t c;
  // The tag is set after the allocation succeeds. If new throws, the local cell is still empty and
  // its destructor has nothing to free; the array and table makers keep the same order.
  c.payload_.text = new std::string(v);
  c.kind_ = text;
  return c;
}

variant_t variant_t::make_array(array_t v) {
  variant_t c;
  c.payload_.array = new array_t(std::move(v));
  c.kind_ = array;
  return c;
}

variant_t variant_t::make_table(variant_table_t v) {
  variant_t c;
  c.payload_.table = new variant_table_t(std::move(v));
  c.kind_ = table;
  return c;
}

variant_t variant_t::make_boxed(body_t* body) {
  variant_t c;
  if (!body) return c;
  c.payload_.body = body;
  c.kind_ = boxed;
  return c;
}

variant_t variant_t::make_raw(std::uint32_t kind, std::uint64_t bits) {
  variant_t c;
  // Raw bits under an owning kind would later be deleted as a pointer, so kinds 5 to 8 are
  // refused, while 9 is kept with its bits.
  if (kind >= text && kind <= boxed) return c;
  c.kind_ = kind;
  c.payload_.bits = bits;
  return c;
}

// ---- table ----

std::size_t fnv1a_hash_t::operator()(const std::string& s) const noexcept {
  std::uint32_t h = 0x811C9DC5u;
  // Taking bytes as unsigned char keeps those above 0x7F from being sign-extended into the upper
  // hash bits.
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

variant_t* variant_table_t::find(std::string_view key) {
  return const_cast<variant_t*>(std::as_const(*this).find(key));
}

const variant_t* variant_table_t::find(std::string_view key) const {
  // An empty index means "scan", so a non-empty index has to cover all entries; set() maintains
  // that.
  if (index_.empty()) {
    for (const entry_t& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  const auto it = index_.find(std::string(key));
  // The index holds positions instead of pointers, which stay right when the entry vector
  // reallocates.
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// The returned reference points into the entry vector, so a later call that adds a member can
// invalidate it.
variant_t& variant_table_t::set(std::string_view key, variant_t value) {
  if (variant_t* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  // The size before the append is the position the new entry will take.
  if (!index_.empty()) index_.emplace(std::string(key), entries_.size());
  entries_.emplace_back(std::string(key), std::move(value));
  // The ninth member triggers the build, which covers the earlier eight too; from the tenth on,
  // the line above extends the index.
  if (index_.empty() && entries_.size() > kScannedMembers) {
    // Built aside: a table whose index is empty is scanned, whatever its size.
    std::unordered_map<std::string, std::size_t, fnv1a_hash_t> index;
    for (std::size_t i = 0; i < entries_.size(); ++i) index.emplace(entries_[i].first, i);
    index_.swap(index);
  }
  return entries_.back().second;
}

// ---- boxed numbers ----

bool holds_double(const variant_t& cell) { return cell.is<double>(); }

bool holds_long_double(const variant_t& cell) { return cell.is<long double>(); }

const long double* long_double_of(const variant_t& cell) {
  if (!holds_long_double(cell)) return nullptr;
  // The downcast is valid because the check above matched the body's exact type.
  return &static_cast<const any::detail::any_body_t<long double>*>(cell.body())->value;
}

const double* double_of(const variant_t& cell) {
  if (!holds_double(cell)) return nullptr;
  return &static_cast<const any::detail::any_body_t<double>*>(cell.body())->value;
}

// ---- converters ----

variant_t value_to_integer(const variant_t& cell) {
  switch (cell.kind()) {
    case variant_t::boolean: return variant_t::make_int(cell.as_bool() ? 1 : 0);
    case variant_t::signed_integer: return cell;
    // Values above the signed maximum turn negative: 0xFFFFFFFFFFFFFFFF becomes -1.
    case variant_t::unsigned_integer: return variant_t::make_int(static_cast<std::int64_t>(cell.as_uint()));
    case variant_t::single_float: return variant_t::make_int(to_i64(cell.as_float()));
    // Parsing stops at the first non-digit, so "12.7" gives 12, and text without a leading number
    // gives 0 and not an unchanged cell.
    case variant_t::text: return variant_t::make_int(parse_int64(*cell.text_value()));
    case variant_t::boxed: {
      double d;
      if (boxed_number(cell, &d)) return variant_t::make_int(to_i64(d));
      return cell;
    }
    default: return cell;
  }
}

variant_t value_to_float(const variant_t& cell) {
  switch (cell.kind()) {
    case variant_t::boolean: return variant_t::make_float(cell.as_bool() ? 1.0f : 0.0f);
    // A float carries 24 significant bits, so large integers are rounded: 16777217 becomes
    // 16777216.
    case variant_t::signed_integer: return variant_t::make_float(static_cast<float>(cell.as_int()));
    case variant_t::unsigned_integer: return variant_t::make_float(static_cast<float>(cell.as_uint()));
    case variant_t::single_float: return cell;
    case variant_t::text: return variant_t::make_float(static_cast<float>(parse_real(*cell.text_value())));
    case variant_t::boxed: {
      double d;
      if (boxed_number(cell, &d)) return variant_t::make_float(static_cast<float>(d));
      return cell;
    }
    default: return cell;
  }
}

variant_t value_to_real(const variant_t& cell) {
  switch (cell.kind()) {
    case variant_t::boolean: return variant_t::box(cell.as_bool() ? 1.0 : 0.0);
    case variant_t::signed_integer: return variant_t::box(static_cast<double>(cell.as_int()));
    case variant_t::unsigned_integer: return variant_t::box(static_cast<double>(cell.as_uint()));
    case variant_t::single_float: return variant_t::box(static_cast<double>(cell.as_float()));
    case variant_t::text: return variant_t::box(parse_real(*cell.text_value()));
    case variant_t::boxed:
      if (holds_long_double(cell)) return variant_t::box(static_cast<double>(*long_double_of(cell)));
      return cell;
    default: return cell;
  }
}

variant_t value_to_bool(const variant_t& cell) {
  switch (cell.kind()) {
    case variant_t::signed_integer: return variant_t::make_bool(cell.as_int() != 0);
    case variant_t::unsigned_integer: return variant_t::make_bool(cell.as_uint() != 0);
    // The threshold differs from the integer rule: a float of -1 or 0.4 is false, whereas an
    // integer -1 is true.
    case variant_t::single_float: return variant_t::make_bool(cell.as_float() >= 0.5f);
    case variant_t::text: return variant_t::make_bool(parse_real(*cell.text_value()) >= 0.5);
    case variant_t::boxed: {
      double d;
      if (boxed_number(cell, &d)) return variant_t::make_bool(d >= 0.5);
      return cell;
    }
    default: return cell;
  }
}

std::int32_t cell_to_int(const variant_t* cell, std::int32_t fallback) {
  if (!cell || cell->kind() == variant_t::empty) return fallback;
  const variant_t v = value_to_integer(*cell);
  if (v.kind() != variant_t::signed_integer) return fallback;
  // Keeps the low 32 bits without saturating, so 0x100000001 reads as 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.as_uint()));
}

float cell_to_float(const variant_t* cell, float fallback) {
  if (!cell || cell->kind() == variant_t::empty) return fallback;
  const variant_t v = value_to_float(*cell);
  return v.kind() == variant_t::single_float ? v.as_float() : fallback;
}

double cell_to_real(const variant_t* cell, double fallback) {
  // The values value_to_real would box, without the allocation.
  if (!cell) return fallback;
  switch (cell->kind()) {
    case variant_t::boolean: return cell->as_bool() ? 1.0 : 0.0;
    case variant_t::signed_integer: return static_cast<double>(cell->as_int());
    case variant_t::unsigned_integer: return static_cast<double>(cell->as_uint());
    case variant_t::single_float: return static_cast<double>(cell->as_float());
    case variant_t::boxed: {
      double d;
      return boxed_number(*cell, &d) ? d : fallback;
    }
    // Text ends here as well: "1.5" yields the fallback, although value_to_real would parse it.
    default: return fallback;
  }
}

}  // namespace varune
