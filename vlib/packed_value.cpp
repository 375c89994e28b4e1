/*
 * Turns a packed byte buffer into a tree of values and converts its leaves to numbers, text and
 * booleans. packed_parse reads the optional string table, then walks the tags; arrays and objects
 * become owned containers, while other values stay views of their bytes, decoded anew at each
 * request. The buffer must therefore outlive the tree, whereas the values share ownership of the
 * string table. Failed reads show in an ok flag or an empty optional, and a damaged document
 * yields the part built so far.
 */
#include "vlib/packed_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <type_traits>
#include <utility>

#include "vlib/convert.h"
#include "vlib/sjis.h"

namespace varune {

namespace {

// Payload width of a size class (0 for class 0).
constexpr std::size_t class_width(unsigned size_class) {
  // Classes 1, 2, 3 and 4 give 1, 2, 4 and 8 bytes. Class 0 needs its own case because size_class
  // - 1 would wrap round and make the shift invalid.
  return size_class == 0 ? 0 : std::size_t{1} << (size_class - 1);
}

// Needs data <= end; the other way round the difference would become a huge size.
std::size_t remaining(const std::uint8_t* data, const std::uint8_t* end) {
  return static_cast<std::size_t>(end - data);
}

// Guards the read of a tag byte, which an empty range does not have. read_field and text_view
// dereference data without asking again, so their callers check first.
bool readable(const std::uint8_t* data, const std::uint8_t* end) { return data && end && data < end; }

// Puts the lowest byte first whatever the host's byte order or the alignment of p: the bytes 34 12
// give 0x1234. Callers pass widths of 1 to 8.
std::uint64_t load_unsigned(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// Moves the payload's top bit up to bit 63 and shifts back, which spreads the sign: the single
// byte FE goes up by 56 bits and comes back as -2. Width 0 would shift by 64, so class 0 has to be
// handled before the call.
std::int64_t load_signed(const std::uint8_t* p, std::size_t width) {
  const std::uint64_t u = load_unsigned(p, width);
  if (width >= 8) return static_cast<std::int64_t>(u);
  const unsigned shift = static_cast<unsigned>(64 - 8 * width);
  return static_cast<std::int64_t>(u << shift) >> shift;
}

// The unsigned payload of classes 1-4 (the length of a string or binary, the
// index of a string reference); class 0 is 0. Empty when unreadable.
std::optional<std::uint64_t> read_field(const std::uint8_t* data, const std::uint8_t* end) {
  const unsigned c = packed_tag_class(*data);
  if (c == 0) return 0;
  if (c > 4) return std::nullopt;
  const std::size_t w = class_width(c);
  // The 1 stands for the tag byte, which is present because data < end, so the subtraction cannot
  // wrap.
  if (remaining(data, end) - 1 < w) return std::nullopt;
  return load_unsigned(data + 1, w);
}

// The characters of a string (type 7) or string reference (type 11).
std::optional<std::string_view> text_view(const std::uint8_t* data, const std::uint8_t* end,
                                          const packed_string_table_t* strings) {
  // The result copies nothing: it points into the buffer or into a table entry and lasts only as
  // long as they do.
  const unsigned type = packed_tag_type(*data);
  const auto field = read_field(data, end);
  if (!field) return std::nullopt;
  if (type == packed_string) {
    const std::size_t start = 1 + class_width(packed_tag_class(*data));
    // read_field has already found the tag and the length field inside the data, so the
    // subtraction cannot wrap. Comparing with what is left, instead of adding to a pointer, keeps
    // a huge length from overflowing.
    if (*field > remaining(data, end) - start) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(*field));
  }
  // Indexes count from 0, and without a table no reference can be resolved.
  if (!strings || *field >= strings->size()) return std::nullopt;
  return (*strings)[static_cast<std::size_t>(*field)].view();
}

// atoi / _atoi64: leading white space, an optional sign, decimal digits;
// saturates at the limits of the type.
template <class T>
T parse_decimal(std::string_view s) {
  // Text with no digits gives 0, and whatever follows the digits is ignored: "12ab" gives 12. The
  // result does not tell such text from a genuine 0.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  using U = std::make_unsigned_t<T>;
  // The magnitude is gathered unsigned because the negative side reaches one further: for 32 bits
  // the limit is 2147483647, or 2147483648 after a minus.
  const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                           : static_cast<U>(std::numeric_limits<T>::max());
  U value = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const U digit = static_cast<U>(s[i] - '0');
    // Tests before multiplying whether value * 10 + digit would pass the limit. At the last digit
    // of 2147483648, value is 214748364 and (2147483647 - 8) / 10 is 214748363, so it saturates;
    // after a minus the quotient is 214748364 and the digit fits.
    if (overflow || value > (limit - digit) / 10u) {
      overflow = true;
      continue;
    }
    value = value * 10u + digit;
  }
  if (overflow) value = limit;
  // Negating in the unsigned type avoids signed overflow at the lowest value, whose magnitude has
  // no positive counterpart in T.
  return negative ? static_cast<T>(U(0) - value) : static_cast<T>(value);
}

// atof in the C locale.
double parse_real(std::string_view s) {
  // strtod reads up to a terminator, which a view into the buffer need not have; the copy supplies
  // one.
  const std::string copy(s);
  return std::strtod(copy.c_str(), nullptr);
}

// C conversions without undefined behaviour.
template <class T, class S>
T convert(S v) {
  // A plain cast of a floating value outside the integer's range is undefined, so these cases go
  // through the to_ helpers. Types narrower than 32 bits use to_i32 and then keep the low bits.
  if constexpr (std::is_floating_point_v<S> && std::is_integral_v<T>) {
    const double d = static_cast<double>(v);
    if constexpr (std::is_same_v<T, std::int32_t>) return to_i32(d);
    else if constexpr (std::is_same_v<T, std::int64_t>) return to_i64(d);
    else if constexpr (std::is_same_v<T, std::uint64_t>) return to_u64(d);
    else if constexpr (std::is_same_v<T, std::uint32_t>) return to_u32(d);
    else return static_cast<T>(to_i32(d));
  } else {
    // Integer to integer keeps the low bits: 65537 converted to 16 bits gives 1.
    return static_cast<T>(v);
  }
}

// The decoder behind all the numeric accessors. Stored numbers convert to T whatever their own
// type, strings and references are parsed as decimal text, and null, booleans and containers fail.
// With raw, a string or binary yields its length field instead, without a check that the contents
// are all there.
template <class T>
packed_result_t<T> read_number(const std::uint8_t* data, const std::uint8_t* end,
                               const packed_string_table_t* strings, bool raw) {
  if (!readable(data, end)) return {};
  const unsigned type = packed_tag_type(*data);
  const unsigned c = packed_tag_class(*data);
  switch (type) {
    case packed_int:
    case packed_uint:
    case packed_real: {
      // Class 0 has no payload; the tag alone means zero.
      if (c == 0) return {T(0), true};
      if (c > 4) return {};
      const std::size_t w = class_width(c);
      if (remaining(data, end) - 1 < w) return {};
      const std::uint8_t* p = data + 1;
      if (type == packed_int) return {convert<T>(load_signed(p, w)), true};
      if (type == packed_uint) return {convert<T>(load_unsigned(p, w)), true};
      // Reals are decoded at 4 or 8 bytes only; widths of 1 and 2 end in the failure below. memcpy
      // is needed because p may be unaligned.
      if (w == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return {convert<T>(f), true};
      }
      if (w == 8) {
        double d;
        std::memcpy(&d, p, 8);
        return {convert<T>(d), true};
      }
      return {};
    }
    case packed_string:
    case packed_binary:
      if (raw) {
        const auto field = read_field(data, end);
        if (!field) return {};
        return {static_cast<T>(*field), true};
      }
      if (type == packed_binary) return {};
      [[fallthrough]];
    case packed_string_ref: {
      const auto text = text_view(data, end, strings);
      if (!text) return {};
      if constexpr (std::is_floating_point_v<T>) {
        return {static_cast<T>(parse_real(*text)), true};
      } else if constexpr (sizeof(T) == 8) {
        // An unsigned T is parsed as signed too, so "-1" becomes 18446744073709551615 and larger
        // texts stop at 9223372036854775807.
        return {static_cast<T>(parse_decimal<std::int64_t>(*text)), true};
      } else {
        // A 16-bit T saturates at the 32-bit limits and then keeps the low half, so "65537" gives
        // 1.
        return {static_cast<T>(parse_decimal<std::int32_t>(*text)), true};
      }
    }
    default:
      return {};
  }
}

// Works on a fresh allocation, so the key passed in, which may have come from the string table,
// keeps its case.
basic_string_t<char> lowered(const basic_string_t<char>& key) {
  if (key.empty()) return key;
  basic_string_t<char> copy = basic_string_t<char>::allocate(key.length());
  std::memcpy(copy.mutable_data(), key.data(), key.length());
  sjis::lower_ascii(copy.mutable_data(), copy.length());
  return copy;
}

}  // namespace

// ---- packed_value_t ----

packed_value_t::packed_value_t(const packed_value_t& other)
    : view_(nullptr), kind_or_end_(other.kind_or_end_), strings_(other.strings_) {
  // A container is cloned with everything below it, while a view copies only its pointers and goes
  // on reading the same buffer.
  if (other.is_array())
    array_ = new array_t(*other.array_);
  else if (other.is_object())
    object_ = new object_t(*other.object_);
  else
    view_ = other.view_;
}

// Takes the pointer and the kind together and leaves the source empty, so that only one of the two
// deletes the container.
packed_value_t::packed_value_t(packed_value_t&& other) noexcept
    : view_(other.view_), kind_or_end_(other.kind_or_end_), strings_(std::move(other.strings_)) {
  other.view_ = nullptr;
  other.kind_or_end_ = 0;
}

packed_value_t& packed_value_t::operator=(const packed_value_t& other) {
  if (this != &other) {
    // Copying first leaves this value intact if an allocation throws. It also allows assigning
    // from inside the value's own tree, such as an array from its own element, which destroy()
    // would otherwise delete before it was read.
    packed_value_t copy(other);
    *this = std::move(copy);
  }
  return *this;
}

packed_value_t& packed_value_t::operator=(packed_value_t&& other) noexcept {
  if (this != &other) {
    destroy();
    view_ = other.view_;
    kind_or_end_ = other.kind_or_end_;
    strings_ = std::move(other.strings_);
    other.view_ = nullptr;
    other.kind_or_end_ = 0;
  }
  return *this;
}

packed_value_t::~packed_value_t() { destroy(); }

// Deletes through the member that matches the kind, then goes back to the empty state so that a
// second call deletes nothing.
void packed_value_t::destroy() noexcept {
  if (is_array())
    delete array_;
  else if (is_object())
    delete object_;
  view_ = nullptr;
  kind_or_end_ = 0;
}

packed_value_t packed_value_t::make_array(packed_strings_ptr strings) {
  packed_value_t v;
  v.array_ = new array_t;
  // kind_or_end_ does double duty: 0 is empty, 1 an array, 2 an object, and anything else the end
  // address of a view. It is set after the allocation, so a throwing new leaves v empty.
  v.kind_or_end_ = 1;
  v.strings_ = std::move(strings);
  return v;
}

packed_value_t packed_value_t::make_object(packed_strings_ptr strings) {
  packed_value_t v;
  v.object_ = new object_t;
  v.kind_or_end_ = 2;
  v.strings_ = std::move(strings);
  return v;
}

packed_value_t packed_value_t::make_view(const std::uint8_t* data, const std::uint8_t* end,
                                         packed_strings_ptr strings) {
  packed_value_t v;
  // Unreadable bytes give an empty value. A view made here therefore has at least its tag byte,
  // which type() and is_string() read unchecked.
  if (!readable(data, end)) return v;
  v.view_ = data;
  v.kind_or_end_ = reinterpret_cast<std::uintptr_t>(end);
  v.strings_ = std::move(strings);
  return v;
}

packed_value_t::kind_t packed_value_t::kind() const noexcept {
  switch (kind_or_end_) {
    case 0: return kind_t::empty;
    case 1: return kind_t::array;
    case 2: return kind_t::object;
    default: return kind_t::view;
  }
}

// An empty value reports packed_end, just as a view of an end tag does; kind() tells the two
// apart.
unsigned packed_value_t::type() const noexcept {
  switch (kind_or_end_) {
    case 0: return packed_end;
    case 1: return packed_array;
    case 2: return packed_object;
    default: return packed_tag_type(*view_);
  }
}

// Counts direct children only. A view gives 0, even when it holds a long string.
std::size_t packed_value_t::size() const noexcept {
  if (is_array()) return array_->size();
  if (is_object()) return object_->size();
  return 0;
}

// The pointer belongs to the array and must not be kept across a change to it.
const packed_value_t* packed_value_t::at(std::size_t i) const noexcept {
  if (!is_array() || i >= array_->size()) return nullptr;
  return &(*array_)[i];
}

// The key is looked up as given. A parse with lower_keys stores lowered names, so the caller has
// to pass the name in that form.
const packed_value_t* packed_value_t::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &it->second;
}

bool packed_value_t::is_string() const noexcept {
  if (!is_view()) return false;
  const unsigned t = packed_tag_type(*view_);
  return t == packed_string || t == packed_string_ref;
}

// This accessor and those below answer for views only; an array, an object or an empty value gives
// a result that is not ok.
packed_result_t<basic_string_t<char>> packed_value_t::text() const {
  if (!is_view()) return {};
  return value_to_text(data(), end(), strings());
}
packed_result_t<bool> packed_value_t::as_bool() const {
  if (!is_view()) return {};
  return value_to_bool(data(), end(), strings());
}
packed_result_t<std::int32_t> packed_value_t::as_int32() const {
  if (!is_view()) return {};
  return value_as_int32(data(), end(), strings());
}
packed_result_t<std::int64_t> packed_value_t::as_int64() const {
  if (!is_view()) return {};
  return value_as_int64(data(), end(), strings());
}
packed_result_t<std::uint64_t> packed_value_t::as_uint64() const {
  if (!is_view()) return {};
  return value_as_uint64(data(), end(), strings());
}
packed_result_t<float> packed_value_t::as_float() const {
  if (!is_view()) return {};
  return value_as_float(data(), end(), strings());
}
packed_result_t<double> packed_value_t::as_double() const {
  if (!is_view()) return {};
  return value_as_double(data(), end(), strings());
}
packed_bytes_t packed_value_t::binary() const {
  if (!is_view()) return {};
  return value_binary_view(data(), end());
}

// ---- accessors ----

packed_result_t<bool> value_to_bool(const std::uint8_t* data, const std::uint8_t* end,
                                    const packed_string_table_t* strings) {
  if (!readable(data, end)) return {};
  const unsigned type = packed_tag_type(*data);
  switch (type) {
    case packed_true: return {true, true};
    case packed_false: return {false, true};
    case packed_int:
    case packed_uint: {
      // A negative integer sign-extends to a large unsigned value, so it counts as nonzero and
      // therefore true.
      const auto v = read_number<std::uint64_t>(data, end, strings, false);
      return {v.ok && v.value != 0, v.ok};
    }
    case packed_real: {
      const auto v = read_number<double>(data, end, strings, false);
      return {v.ok && v.value != 0.0, v.ok};
    }
    case packed_string:
    // Strings are not converted: the value only tells whether the tag has a length field, and ok
    // stays false.
    case packed_binary: return {packed_tag_class(*data) != 0, false};
    case packed_string_ref: return {true, false};
    default: return {};
  }
}

packed_result_t<std::uint16_t> value_as_uint16(const std::uint8_t* data, const std::uint8_t* end,
                                               const packed_string_table_t* strings) {
  return read_number<std::uint16_t>(data, end, strings, false);
}
packed_result_t<std::uint32_t> value_as_uint32(const std::uint8_t* data, const std::uint8_t* end,
                                               const packed_string_table_t* strings, bool raw) {
  // The only accessor that lets a caller choose raw; with it, a string of 5 bytes gives 5 whatever
  // its characters are.
  return read_number<std::uint32_t>(data, end, strings, raw);
}
packed_result_t<std::int32_t> value_as_int32(const std::uint8_t* data, const std::uint8_t* end,
                                             const packed_string_table_t* strings) {
  return read_number<std::int32_t>(data, end, strings, false);
}
packed_result_t<std::uint64_t> value_as_uint64(const std::uint8_t* data, const std::uint8_t* end,
                                               const packed_string_table_t* strings) {
  return read_number<std::uint64_t>(data, end, strings, false);
}
packed_result_t<std::int64_t> value_as_int64(const std::uint8_t* data, const std::uint8_t* end,
                                             const packed_string_table_t* strings) {
  return read_number<std::int64_t>(data, end, strings, false);
}
packed_result_t<float> value_as_float(const std::uint8_t* data, const std::uint8_t* end,
                                      const packed_string_table_t* strings) {
  return read_number<float>(data, end, strings, false);
}
packed_result_t<double> value_as_double(const std::uint8_t* data, const std::uint8_t* end,
                                        const packed_string_table_t* strings) {
  return read_number<double>(data, end, strings, false);
}

packed_result_t<basic_string_t<char>> value_to_text(const std::uint8_t* data, const std::uint8_t* end,
                                                    const packed_string_table_t* strings) {
  using text_t = basic_string_t<char>;
  if (!readable(data, end)) return {};
  const unsigned type = packed_tag_type(*data);
  const unsigned c = packed_tag_class(*data);
  char buf[32];
  switch (type) {
    case packed_null: return {text_t("null"), true};
    case packed_false: return {text_t("false"), true};
    case packed_true: return {text_t("true"), true};
    case packed_int: {
      const auto v = read_number<std::int64_t>(data, end, strings, false);
      if (!v.ok) return {};
      // Only class 4 needs 64 bits. Narrower payloads fit an int, so the cast below loses nothing.
      if (c == 4)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.value));
      else
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v.value));
      return {text_t(buf), true};
    }
    case packed_uint: {
      const auto v = read_number<std::uint64_t>(data, end, strings, false);
      if (!v.ok) return {};
      if (c == 4)
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.value));
      else
        std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v.value));
      return {text_t(buf), true};
    }
    case packed_real: {
      if (c == 0) return {text_t("0"), true};
      if (c != 3 && c != 4) return {};
      // The stream's default of six significant digits applies: 1234567.0 comes out as
      // 1.23457e+06.
      std::ostringstream out;
      if (c == 3) {
        const auto v = read_number<float>(data, end, strings, false);
        if (!v.ok) return {};
        out << v.value;
      } else {
        const auto v = read_number<double>(data, end, strings, false);
        if (!v.ok) return {};
        out << v.value;
      }
      return {text_t(out.str()), true};
    }
    case packed_string: {
      const auto text = text_view(data, end, strings);
      if (!text) return {};
      return {text_t(*text), true};
    }
    case packed_string_ref: {
      const auto field = read_field(data, end);
      // Returns the table's string object itself instead of building one from its characters,
      // hence the range check of its own.
      if (!field || !strings || *field >= strings->size()) return {};
      return {(*strings)[static_cast<std::size_t>(*field)], true};
    }
    // From here on the text is a placeholder and ok is false. packed_parse takes a key's text
    // without looking at ok, so a binary key of 3 bytes is stored under binary(size:3).
    case packed_array: return {text_t("(array?)"), false};
    case packed_object: return {text_t("(object?)"), false};
    case packed_binary: {
      const auto field = read_field(data, end);
      std::snprintf(buf, sizeof buf, "binary(size:%llu)", static_cast<unsigned long long>(field ? *field : 0));
      return {text_t(buf), false};
    }
    default: return {text_t("unknown"), false};
  }
}

packed_bytes_t value_binary_view(const std::uint8_t* data, const std::uint8_t* end) {
  if (!readable(data, end) || packed_tag_type(*data) != packed_binary) return {};
  const auto field = read_field(data, end);
  if (!field) return {};
  const std::size_t start = 1 + class_width(packed_tag_class(*data));
  if (*field > remaining(data, end) - start) return {};
  const std::uint8_t* begin = data + start;
  // The pointers lead into the caller's data. A length of 0 gives an empty range that is still ok.
  return {begin, begin + *field, true};
}

// ---- reading a document ----

packed_strings_ptr packed_read_string_table(const std::uint8_t*& cursor, const std::uint8_t* end) {
  // A leading 0 byte announces a table. Without it the cursor stays put and null is returned,
  // which packed_parse does not treat as an error.
  if (!readable(cursor, end) || *cursor != 0) return nullptr;
  auto table = std::make_shared<packed_string_table_t>();
  ++cursor;
  while (cursor < end) {
    // An entry is one length byte and that many characters, so 255 at most, and a length of 0
    // closes the table. The bytes 00 02 68 69 00 give the single entry "hi" at index 0 and leave
    // the cursor behind the last 0.
    const std::size_t length = *cursor++;
    if (length == 0) break;
    if (length > remaining(cursor, end)) {
      // An entry that runs past the data ends the table there.
      cursor = end;
      break;
    }
    table->emplace_back(reinterpret_cast<const char*>(cursor), static_cast<std::ptrdiff_t>(length));
    cursor += length;
  }
  return table;
}

void packed_skip(const std::uint8_t*& cursor, const std::uint8_t* end) {
  if (!readable(cursor, end)) return;
  const unsigned type = packed_tag_type(*cursor);
  std::uint64_t advance = 1;
  // A container advances by its tag alone, so that the next read meets its first child. Other
  // values are stepped over whole: a string of class 1 and length 5 takes 1 + 1 + 5 = 7 bytes.
  if (type != packed_array && type != packed_object) {
    advance += class_width(packed_tag_class(*cursor));
    if (type == packed_string || type == packed_binary) {
      // A length near 2^64 must not wrap the step round to nothing.
      const auto field = read_field(cursor, end);
      if (field) advance = *field > UINT64_MAX - advance ? UINT64_MAX : advance + *field;
    }
  }
  // The step is at least 1 on readable data and is cut off at the end, so a loop over this call
  // terminates and the cursor never passes end.
  const std::size_t left = remaining(cursor, end);
  cursor += advance < left ? static_cast<std::size_t>(advance) : left;
}

// Builds the tree without recursion, with the open containers on a stack, innermost last. Each
// early break returns what has been built, with no error mark; the cursor shows where reading
// stopped.
packed_value_t packed_parse(const std::uint8_t*& cursor, const std::uint8_t* end, bool lower_keys) {
  packed_value_t root;
  packed_strings_ptr strings = packed_read_string_table(cursor, end);
  const packed_string_table_t* table = strings.get();
  if (!readable(cursor, end)) return root;
  // The pointers lead into the tree and stay valid because only the top container grows: by the
  // time an outer array takes another element and perhaps moves its storage, the pointers to its
  // earlier elements have been popped.
  std::vector<packed_value_t*> stack;
  while (cursor < end) {
    std::uint8_t tag = *cursor;
    // The high bit closes the innermost container before the rest of the tag is looked at. One
    // byte closes one level.
    if (tag & 0x80) {
      if (!stack.empty()) stack.pop_back();
      // Closing the root ends the document, with the closing byte consumed.
      if (stack.empty()) {
        ++cursor;
        break;
      }
      // An end tag does nothing but close. With another type, the same byte also begins the next
      // item of the parent and goes on to the code below.
      if (packed_tag_type(tag) == packed_end) {
        ++cursor;
        continue;
      }
    }
    packed_value_t* context = stack.empty() ? nullptr : stack.back();
    basic_string_t<char> key;
    // In an object an item is a key followed by a value. The key may be of other types than
    // string, since its text is used: the integer 7 becomes "7".
    if (context && context->is_object()) {
      key = value_to_text(cursor, end, table).value;
      if (lower_keys) key = lowered(key);
      packed_skip(cursor, end);
      if (cursor >= end) break;
      // The type below must come from the member's value, not from its key.
      tag = *cursor;
    }
    const unsigned type = packed_tag_type(tag);
    if (type == packed_array || type == packed_object) {
      // The limit also bounds the recursion when the tree is later copied, dumped or destroyed.
      if (stack.size() >= packed_max_depth) break;
      packed_value_t made = type == packed_array ? packed_value_t::make_array(strings)
                                                 : packed_value_t::make_object(strings);
      packed_value_t* opened;
      if (!context) {
        if (!root.is_empty()) break;
        root = std::move(made);
        opened = &root;
      } else if (context->is_array()) {
        context->array()->push_back(std::move(made));
        opened = &context->array()->back();
      } else {
        auto [it, inserted] = context->object()->try_emplace(std::move(key), std::move(made));
        // A repeated key that already holds a container opens that one again, so the new items
        // join the old ones and its kind stays even if the new tag names the other. A repeated key
        // that holds a leaf ends the parse.
        if (!inserted && !it->second.is_container()) break;
        opened = &it->second;
      }
      stack.push_back(opened);
    } else {
      // A document has to begin with a container; a bare value leaves the root empty.
      if (!context) break;
      // The view's end is that of the whole document. The accessors work out the value's own
      // length from its tag.
      packed_value_t leaf = packed_value_t::make_view(cursor, end, strings);
      // For a repeated key the earlier member stays, as try_emplace does not overwrite.
      if (context->is_array())
        context->array()->push_back(std::move(leaf));
      else
        context->object()->try_emplace(std::move(key), std::move(leaf));
    }
    packed_skip(cursor, end);
  }
  return root;
}

// ---- dump ----

namespace {

// Needs a view, since the tag is read at once. Container tags print as markers because a view has
// no children to walk; packed_parse opens containers instead of making such views, but make_view
// accepts them.
void dump_view(const packed_value_t& v, std::ostream& out) {
  const std::uint8_t* data = v.data();
  const std::uint8_t* end = v.end();
  const unsigned type = packed_tag_type(*data);
  switch (type) {
    case packed_end: out << "(unknown)"; break;
    case packed_null: out << "null"; break;
    case packed_false: out << "false"; break;
    case packed_true: out << "true"; break;
    case packed_int: out << value_as_int64(data, end, v.strings()).value; break;
    case packed_uint: out << value_as_uint64(data, end, v.strings()).value; break;
    case packed_real: out << value_as_double(data, end, v.strings()).value; break;
    case packed_string:
    case packed_string_ref: out << '"' << value_to_text(data, end, v.strings()).value.view() << '"'; break;
    case packed_array: out << "(array?)"; break;
    case packed_object: out << "(object?)"; break;
    case packed_binary: {
      const auto field = read_field(data, end);
      out << "(binary:" << (field ? *field : 0) << ")";
      break;
    }
    default: out << "(error)"; break;
  }
}

}  // namespace

// Calls itself for each child and puts the comma before every item but the first, giving for
// example {"a":[1,2],"b":null}.
void packed_dump(const packed_value_t& value, std::ostream& out) {
  switch (value.kind()) {
    case packed_value_t::kind_t::empty: out << "(empty)"; break;
    case packed_value_t::kind_t::array: {
      out << '[';
      bool first = true;
      for (const auto& element : *value.array()) {
        if (!first) out << ',';
        first = false;
        packed_dump(element, out);
      }
      out << ']';
      break;
    }
    case packed_value_t::kind_t::object: {
      out << '{';
      bool first = true;
      for (const auto& [key, member] : *value.object()) {
        if (!first) out << ',';
        first = false;
        out << '"' << key.view() << "\":";
        packed_dump(member, out);
      }
      out << '}';
      break;
    }
    case packed_value_t::kind_t::view: dump_view(value, out); break;
  }
}

std::string packed_dump(const packed_value_t& value) {
  std::ostringstream out;
  packed_dump(value, out);
  return out.str();
}

// ---- converters ----

std::optional<double> packed_value_to_real(const packed_value_t& value) {
  // Text counts as a number here: "1.5" gives 1.5, and "abc" gives 0 and is still ok. Null,
  // booleans, containers and truncated numbers give nothing.
  const auto v = value.as_double();
  if (!v.ok) return std::nullopt;
  return v.value;
}
// The fallback replaces a failed conversion only; a stored 0 is returned as 0.
double packed_value_to_real(const packed_value_t& value, double fallback) {
  return packed_value_to_real(value).value_or(fallback);
}
std::optional<float> packed_value_to_float(const packed_value_t& value) {
  const auto v = value.as_float();
  if (!v.ok) return std::nullopt;
  return v.value;
}
float packed_value_to_float(const packed_value_t& value, float fallback) {
  return packed_value_to_float(value).value_or(fallback);
}
std::int32_t packed_value_to_integer_or(const packed_value_t& value, std::int32_t fallback) {
  // A wide integer keeps its low 32 bits, so 4294967297 gives 1 and not the fallback.
  const auto v = value.as_int32();
  return v.ok ? v.value : fallback;
}

// Follows the same rules as text inside a document: an empty text gives 0, " -7x" gives -7, and
// 99999999999 stops at 2147483647.
std::int32_t packed_text_to_int32(std::string_view text) { return parse_decimal<std::int32_t>(text); }

}  // namespace varune
