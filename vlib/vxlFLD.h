#pragma once
// Table files and typed tables.
//
// A table file is a flat array of fixed-size little-endian rows behind a
// short header:
//
//   offset 0  "FLD0" or "FLD1"
//   offset 4  u32 total file size, header included
//   offset 8  FLD1 only: u32 row size     (FLD0: rows start here)
//   offset 12 FLD1 only: u32 row count    (FLD1: rows start at 16)
//
// `fld_t<T, Less, Order>` is the typed table over one such file: one
// program-wide instance per row type, loaded on first use under its own
// mutex, passed over by Order (file order), stable-sorted by Less, searched
// by binary search. Rows are used in place inside the loaded file, so row
// types are byte records (alignment 1) with accessors that read their
// fields at fixed offsets.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <type_traits>

#include "sys/local_alloc.h"

namespace varune {

namespace fld_detail {

// As Less: no sort. As Order: nothing done over the rows.
struct no_operate {};

// Little-endian fields at byte offsets of a row.
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t load_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(load_u32(p)); }
inline std::uint16_t load_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::int16_t load_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(load_u16(p)); }
inline std::uint64_t load_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32(p)) | static_cast<std::uint64_t>(load_u32(p + 4)) << 32;
}
inline float load_f32(const std::uint8_t* p) {
  const std::uint32_t bits = load_u32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void store_i32(std::uint8_t* p, std::int32_t v) { store_u32(p, static_cast<std::uint32_t>(v)); }
inline void store_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_i16(std::uint8_t* p, std::int16_t v) { store_u16(p, static_cast<std::uint16_t>(v)); }
inline void store_f32(std::uint8_t* p, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  store_u32(p, bits);
}

}  // namespace fld_detail

// The rows found by the header checks: the first row and the count; first
// is null when the file has no usable rows.
struct fld_rows_t {
  std::uint8_t* first = nullptr;
  std::uint32_t count = 0;
};

// The header checks over a loaded file of `end - data` bytes. Problems are
// logged ("vlib\vxlFLD(4294967295): error: ..." naming the table) and give
// no rows; a recorded count that differs from the rows present gives a
// warning and the smaller of the two.
fld_rows_t fld_load(std::uint8_t* data, const std::uint8_t* end, const char* name, std::uint32_t row_size);

// A table file as read: the whole file and the rows inside it (both null
// when there are none).
struct fld_file_t {
  sys::LocalBlock data;
  std::uint8_t* begin = nullptr;
  std::uint8_t* end = nullptr;
};
// Reads "data\<name>.dat" and finds its rows (the whole file is rows when it
// has no header).
fld_file_t fld_read_file(const char* name, bool has_header, std::uint32_t row_size);

// The whole data file "data\<name>.dat" (file id 5) through the file layer;
// empty when it is missing (the file layer logs that).
sys::LocalBlock load_data_file(const char* name);

// The error lines of this reader: "vlib\vxlFLD(4294967295): error: " (or
// "warning: "), the text, CR LF.
void fld_log_line(bool warning, const char* text);

template <class T = void, class Less = fld_detail::no_operate, class Order = fld_detail::no_operate>
class fld_t;

// The untyped part of every table.
template <>
class fld_t<void, fld_detail::no_operate, fld_detail::no_operate> {
 public:
  fld_t(const fld_t&) = delete;
  fld_t& operator=(const fld_t&) = delete;
  virtual ~fld_t() = default;

  // Loads the table once (also when the file is missing: it then stays
  // empty until unloaded). Every reader calls it before using the rows.
  void ensure_loaded() {
    if (!needs_load_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!needs_load_.load(std::memory_order_relaxed)) return;
    load();
    needs_load_.store(false, std::memory_order_release);
  }
  // Marks the table for loading again and frees its rows. Only while no
  // other thread uses them.
  void unload() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!needs_load_.load(std::memory_order_relaxed)) {
      needs_load_.store(true, std::memory_order_release);
      release();
    }
  }

  const char* name() const { return name_; }
  bool has_header() const { return has_header_; }
  // The bytes of the file after the rows (loading first); empty without rows.
  std::span<const std::uint8_t> trailing_bytes() {
    ensure_loaded();
    if (!end_ || !data_) return {};
    const std::uint8_t* file_end = data_.data() + data_.size();
    return {end_, static_cast<std::size_t>(file_end - end_)};
  }
  bool needs_load() const { return needs_load_.load(std::memory_order_acquire); }

 protected:
  explicit fld_t(const char* name, bool has_header = true) : name_(name), has_header_(has_header) {}

  // Slot 0: reads the file and keeps its rows.
  virtual void load() = 0;
  // Slot 1: frees the file and empties the table.
  virtual void release() {
    data_.reset();
    begin_ = nullptr;
    end_ = nullptr;
  }

  // Keeps a file read by fld_read_file (releasing the previous one).
  void adopt(fld_file_t&& file) {
    data_ = std::move(file.data);
    begin_ = file.begin;
    end_ = file.end;
    if (!begin_) {
      data_.reset();
      end_ = nullptr;
    }
  }

  const char* name_;
  std::mutex mutex_;
  bool has_header_;
  std::atomic<bool> needs_load_{true};
  sys::LocalBlock data_;
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// A typed table. T is a byte record of the row size (alignment 1); Less
// orders two rows and compares a row with a key (both ways); Order is
// called as Order{}(rows, count) on the rows in file order before the sort.
template <class T, class Less, class Order>
class fld_t : public fld_t<> {
  static_assert(alignof(T) == 1 && std::is_trivially_copyable_v<T>, "rows are byte records used in place");

 public:
  static constexpr std::uint32_t row_size = sizeof(T);

  explicit fld_t(const char* name, bool has_header = true) : fld_t<>(name, has_header) {}

  // The rows, loading first; valid until the table is unloaded.
  std::span<T> rows() {
    ensure_loaded();
    if (!begin_) return {};
    return {reinterpret_cast<T*>(begin_), static_cast<std::size_t>(end_ - begin_) / sizeof(T)};
  }
  T* begin() { return rows().data(); }
  T* end() {
    const std::span<T> r = rows();
    return r.data() + r.size();
  }
  std::size_t size() { return rows().size(); }

  // The first row whose key equals `key` (lower bound under Less), or null.
  template <class K>
  const T* find(const K& key) {
    static_assert(!std::is_same_v<Less, fld_detail::no_operate>, "a table without order has no find");
    const std::span<T> r = rows();
    const Less less{};
    const auto it = std::lower_bound(r.begin(), r.end(), key, less);
    if (it == r.end() || less(key, *it)) return nullptr;
    return &*it;
  }

 protected:
  void load() override {
    fld_file_t file = fld_read_file(name_, has_header_, row_size);
    if (file.begin) {
      T* first = reinterpret_cast<T*>(file.begin);
      const std::size_t count = static_cast<std::size_t>(file.end - file.begin) / sizeof(T);
      if constexpr (!std::is_same_v<Order, fld_detail::no_operate>) Order{}(first, count);
      if constexpr (!std::is_same_v<Less, fld_detail::no_operate>) std::stable_sort(first, first + count, Less{});
    }
    adopt(std::move(file));
  }
};

// Orders rows by a key read from the row; also compares a row with a key.
template <class T, class K, K (*Key)(const T&)>
struct fld_key_less_t {
  bool operator()(const T& a, const T& b) const { return Key(a) < Key(b); }
  bool operator()(const T& a, const K& k) const { return Key(a) < k; }
  bool operator()(const K& k, const T& b) const { return k < Key(b); }
};

}  // namespace varune
