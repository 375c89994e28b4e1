#pragma once
// The tagged value cell of the configuration store and the game's value
// records, with its converters.
//
//   kind 0 empty, 1 bool, 2 signed 64-bit, 3 unsigned 64-bit, 4 float,
//   5 text, 6 array, 7 table (keyed by text, FNV-1a hash), 8 boxed object
//   (`any::detail::any_body_t<T>`)
//
// Copies are deep by kind (texts, arrays and tables copied, boxed objects
// cloned); a moved-from cell is empty. A copy that fails part-way leaves
// nothing allocated behind. Every list-menu row carries one (`any::CAny`).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace any::detail {

template <class T>
class any_body_t;

// The boxed-object base: destructor, clone, type description.
template <>
class any_body_t<void> {
 public:
  virtual ~any_body_t() = default;
  virtual any_body_t* clone() const = 0;
  virtual const std::type_info& type() const = 0;
};

template <class T>
class any_body_t : public any_body_t<void> {
 public:
  explicit any_body_t(T v) : value(std::move(v)) {}
  any_body_t* clone() const override { return new any_body_t(value); }
  const std::type_info& type() const override { return typeid(any_body_t); }
  T value;
};

}  // namespace any::detail

namespace varune {

class variant_table_t;

class variant_t {
 public:
  enum kind_t : std::uint32_t {
    empty = 0,
    boolean = 1,
    signed_integer = 2,
    unsigned_integer = 3,
    single_float = 4,
    text = 5,
    array = 6,
    table = 7,
    boxed = 8,
  };
  using array_t = std::vector<variant_t>;
  using body_t = any::detail::any_body_t<void>;

  variant_t() noexcept { payload_.bits = 0; }
  // Cells of a value: bool kind 1, signed integers kind 2, unsigned kind 3,
  // float kind 4, texts kind 5; a double is boxed (kind 8).
  explicit variant_t(bool v) : variant_t(make_bool(v)) {}
  explicit variant_t(int v) : variant_t(make_int(v)) {}
  explicit variant_t(long v) : variant_t(make_int(v)) {}
  explicit variant_t(long long v) : variant_t(make_int(v)) {}
  explicit variant_t(unsigned v) : variant_t(make_uint(v)) {}
  explicit variant_t(unsigned long v) : variant_t(make_uint(v)) {}
  explicit variant_t(unsigned long long v) : variant_t(make_uint(v)) {}
  explicit variant_t(float v) : variant_t(make_float(v)) {}
  explicit variant_t(double v) : variant_t(box(v)) {}
  explicit variant_t(std::string_view v) : variant_t(make_text(v)) {}
  explicit variant_t(const char* v) : variant_t(make_text(v ? v : "")) {}
  explicit variant_t(const std::string& v) : variant_t(make_text(v)) {}
  variant_t(const variant_t& other);
  variant_t(variant_t&& other) noexcept;
  variant_t& operator=(const variant_t& other);
  variant_t& operator=(variant_t&& other) noexcept;
  ~variant_t() { clear(); }

  static variant_t make_bool(bool v);
  static variant_t make_int(std::int64_t v);
  static variant_t make_uint(std::uint64_t v);
  static variant_t make_float(float v);
  static variant_t make_text(std::string_view v);
  static variant_t make_array(array_t v);
  static variant_t make_table(variant_table_t v);
  // Takes ownership of a body (null gives an empty cell).
  static variant_t make_boxed(body_t* body);
  template <class T>
  static variant_t box(T v) {
    return make_boxed(new any::detail::any_body_t<T>(std::move(v)));
  }
  // A cell of a kind that owns nothing (0-4, or an unknown kind above 8)
  // with the given payload bits; other kinds give an empty cell.
  static variant_t make_raw(std::uint32_t kind, std::uint64_t bits);

  // Frees by kind; the cell becomes empty.
  void clear() noexcept;

  std::uint32_t kind() const noexcept { return kind_; }
  bool has_value() const noexcept { return kind_ != empty; }
  // Whether the cell is a boxed T: the body's type is exactly the body of T
  // (a body of another type, even a convertible one, is not).
  template <class T>
  bool is() const noexcept {
    return kind_ == boxed && payload_.body && payload_.body->type() == typeid(any::detail::any_body_t<T>);
  }
  // The boxed T; std::bad_cast for any other cell.
  template <class T>
  const T& get() const {
    if (!is<T>()) throw std::bad_cast();
    return static_cast<const any::detail::any_body_t<T>*>(payload_.body)->value;
  }
  template <class T>
  T& get() {
    if (!is<T>()) throw std::bad_cast();
    return static_cast<any::detail::any_body_t<T>*>(payload_.body)->value;
  }
  std::uint64_t bits() const noexcept { return owns() ? 0 : payload_.bits; }
  bool as_bool() const noexcept { return kind_ == boolean && (payload_.bits & 0xFF) != 0; }
  std::int64_t as_int() const noexcept { return static_cast<std::int64_t>(payload_.bits); }
  std::uint64_t as_uint() const noexcept { return payload_.bits; }
  float as_float() const noexcept;
  // Null for other kinds.
  const std::string* text_value() const noexcept { return kind_ == text ? payload_.text : nullptr; }
  const array_t* array_value() const noexcept { return kind_ == array ? payload_.array : nullptr; }
  array_t* array_value() noexcept { return kind_ == array ? payload_.array : nullptr; }
  const variant_table_t* table_value() const noexcept { return kind_ == table ? payload_.table : nullptr; }
  variant_table_t* table_value() noexcept { return kind_ == table ? payload_.table : nullptr; }
  const body_t* body() const noexcept { return kind_ == boxed ? payload_.body : nullptr; }

 private:
  bool owns() const noexcept { return kind_ >= text && kind_ <= boxed; }

  std::uint32_t kind_ = empty;
  union {
    std::uint64_t bits;
    std::string* text;
    array_t* array;
    variant_table_t* table;
    body_t* body;
  } payload_;
};

// 32-bit FNV-1a over the bytes (offset basis 0x811C9DC5, prime 16777619).
struct fnv1a_hash_t {
  std::size_t operator()(const std::string& s) const noexcept;
};

// A table cell's members: keys compared byte for byte, iterated in
// insertion order; scanned up to eight members, looked up through an FNV-1a
// hash index beyond (small tables copy without one).
class variant_table_t {
 public:
  using entry_t = std::pair<std::string, variant_t>;

  variant_t* find(std::string_view key);
  const variant_t* find(std::string_view key) const;
  // Adds the member or replaces its value.
  variant_t& set(std::string_view key, variant_t value);
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<entry_t> entries_;
  std::unordered_map<std::string, std::size_t, fnv1a_hash_t> index_;
};

// Boxed numbers.
bool holds_double(const variant_t& cell);
bool holds_long_double(const variant_t& cell);
// Only after holds_long_double.
const long double* long_double_of(const variant_t& cell);
// The boxed double, or null.
const double* double_of(const variant_t& cell);

// Converters (a new cell; the argument is unchanged).
// Integer (kind 2): bool 0/1, signed as is, unsigned reinterpreted, float and
// boxed double / long double truncated toward zero, text parsed as a decimal
// 64-bit integer; other cells copied unchanged.
variant_t value_to_integer(const variant_t& cell);
// Float (kind 4): bool 0/1, integers converted, text parsed as a decimal
// real, boxed double / long double narrowed; other cells copied unchanged.
variant_t value_to_float(const variant_t& cell);
// Boxed double (kind 8): kinds 1-5 converted (text parsed), a boxed long
// double re-boxed; other cells (a boxed double included) copied unchanged.
variant_t value_to_real(const variant_t& cell);
// Bool (kind 1): integers true when non-zero; float, text (parsed as a
// real) and boxed numbers true when at least 0.5; other cells copied
// unchanged.
variant_t value_to_bool(const variant_t& cell);

// The getters' reading of a cell: the converted value, or the fallback for
// no cell, an empty cell and cells that convert to nothing of the wanted
// kind (texts, arrays and tables read as a real among them).
std::int32_t cell_to_int(const variant_t* cell, std::int32_t fallback);
float cell_to_float(const variant_t* cell, float fallback);
double cell_to_real(const variant_t* cell, double fallback);

}  // namespace varune

namespace any {
// The value cell of list-menu rows and item callbacks.
using CAny = varune::variant_t;
}  // namespace any
