/*
 * Encodes values into one growing byte buffer, giving numbers, lengths and table indexes a small
 * size class that still holds them. Each tag goes through value_write_tag, which can fold it into
 * the end marker left by a container closed just before. The writer classes add nesting: a
 * constructor writes the container's tag and raises the buffer's open count, close() appends the
 * marker and lowers it. Texts are offered to the string table first, if there is one, and written
 * inline when it declines. The table collects its bytes apart from the body, so finish() can put
 * it in front once no more texts can arrive.
 */
#include "vlib/packed_writer.h"

#include <cassert>
#include <cstring>

#include "platform/log.h"
#include "vlib/convert.h"

namespace varune {

namespace {

// Width 0 appends nothing, so a zero payload costs only its tag. With width 2, 300 becomes 0x2C
// 0x01.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Class of an unsigned 32-bit payload: 0 for 0, then 1, 2 or 4 bytes.
unsigned class_of_u32(std::uint32_t v) {
  if (v == 0) return 0;
  if (v <= 0xFFu) return 1;
  if (v <= 0xFFFFu) return 2;
  return 3;
}

// The limits are those of signed types: 200 takes two bytes, because a single signed byte would
// hold it as -56.
unsigned class_of_i32(std::int32_t v) {
  if (v == 0) return 0;
  if (v >= -128 && v <= 127) return 1;
  if (v >= -32768 && v <= 32767) return 2;
  return 3;
}

// Classes 1 to 4 give 1, 2, 4 and 8 bytes. Class 0 needs its own case, as size_class - 1 would
// wrap around.
constexpr std::size_t width_of(unsigned size_class) { return size_class == 0 ? 0 : std::size_t{1} << (size_class - 1); }

// A string or binary: tag, length field, bytes.
void write_bytes(value_buffer_t& buffer, unsigned type, const void* data, std::size_t length) {
  if (length > 0xFFFFFFFFu) {
    LogPrintf("packed value: a %s of %zu bytes is too long to write", type == packed_binary ? "binary" : "string",
              length);
    // An empty value is still written, so the elements or key/value pairs around it keep their
    // places.
    length = 0;
  }
  const unsigned c = class_of_u32(static_cast<std::uint32_t>(length));
  value_write_tag(buffer, type, c);
  append_le(buffer.bytes, length, width_of(c));
  if (length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    buffer.bytes.insert(buffer.bytes.end(), p, p + length);
  }
}

}  // namespace

// ---- string table ----

std::int32_t value_string_table_t::intern(std::string_view text, const basic_string_t<char>* shared) {
  auto it = map_.find(text);
  if (it != map_.end()) return it->second;
  // The table stores each length in one byte, and a zero there would read as its terminator; the
  // caller writes such texts inline.
  if (text.empty() || text.size() > 255) return -1;
  // Taken before the insertion, so indexes run from 0 in the order in which the texts are appended
  // to bytes_.
  const auto index = static_cast<std::int32_t>(map_.size());
  basic_string_t<char> key = shared && shared->view() == text ? *shared : basic_string_t<char>(text);
  map_.emplace(std::move(key), index);
  // The leading 0x00 arrives with the first text, so a table nobody used stays empty and finish()
  // omits it.
  if (bytes_.empty()) {
    bytes_.reserve(4096);
    bytes_.push_back(0x00);
  }
  bytes_.push_back(static_cast<std::uint8_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return index;
}

// The map must go together with the bytes, since the next document numbers its texts from 0 again.
// For the same reason, two writers with unfinished documents must not share a table.
std::vector<std::uint8_t> value_string_table_t::take_bytes() {
  std::vector<std::uint8_t> out = std::move(bytes_);
  bytes_.clear();
  map_.clear();
  return out;
}

// ---- writing into a buffer ----

void value_write_tag(value_buffer_t& buffer, unsigned type, unsigned size_class) {
  const std::uint8_t tag = packed_make_tag(type, size_class);
  // After a nested container closes, an int 5 turns the trailing 0x80 into 0x94, followed by 0x05.
  // The flag is then cleared, or the next tag would overwrite that payload byte.
  if (buffer.merge_pending && !buffer.bytes.empty()) {
    buffer.bytes.back() = static_cast<std::uint8_t>(packed_end_marker | tag);
  } else {
    buffer.bytes.push_back(tag);
  }
  buffer.merge_pending = false;
}

std::int32_t value_intern(value_buffer_t& buffer, std::string_view text, const basic_string_t<char>* shared) {
  if (!buffer.strings) return -1;
  return buffer.strings->intern(text, shared);
}

void value_write_null(value_buffer_t& buffer) { value_write_tag(buffer, packed_null, 0); }

void value_write(value_buffer_t& buffer, bool value) {
  value_write_tag(buffer, value ? packed_true : packed_false, 0);
}

void value_write(value_buffer_t& buffer, std::int32_t value) {
  const unsigned c = class_of_i32(value);
  value_write_tag(buffer, packed_int, c);
  append_le(buffer.bytes, static_cast<std::uint32_t>(value), width_of(c));
}

void value_write(value_buffer_t& buffer, std::int64_t value) {
  // Values that survive the round trip through 32 bits take the shorter form; 2147483648 wraps to
  // a negative number, differs, and gets eight bytes.
  const auto low = static_cast<std::int32_t>(value);
  if (static_cast<std::int64_t>(low) == value) {
    value_write(buffer, low);
    return;
  }
  value_write_tag(buffer, packed_int, 4);
  append_le(buffer.bytes, static_cast<std::uint64_t>(value), 8);
}

void value_write(value_buffer_t& buffer, std::uint32_t value) {
  const unsigned c = class_of_u32(value);
  value_write_tag(buffer, packed_uint, c);
  append_le(buffer.bytes, value, width_of(c));
}

void value_write(value_buffer_t& buffer, std::uint64_t value) {
  if ((value >> 32) == 0) {
    value_write(buffer, static_cast<std::uint32_t>(value));
    return;
  }
  value_write_tag(buffer, packed_uint, 4);
  append_le(buffer.bytes, value, 8);
}

void value_write(value_buffer_t& buffer, float value) {
  // A float equal to its truncated integer is stored as packed_int: 3.0 becomes the int 3, while
  // 0.5 stays real. NaN compares unequal to everything and so stays real too.
  const std::int32_t truncated = to_i32(value);
  if (static_cast<float>(truncated) == value) {
    value_write(buffer, truncated);
    return;
  }
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  value_write_tag(buffer, packed_real, 3);
  append_le(buffer.bytes, bits, 4);
}

void value_write(value_buffer_t& buffer, double value) {
  const std::int64_t truncated = to_i64(value);
  if (static_cast<double>(truncated) == value) {
    value_write(buffer, truncated);
    return;
  }
  const float narrow = static_cast<float>(value);
  // Infinity and NaN give NaN when subtracted from themselves, so this is false for them and they
  // take four bytes. Of finite values, 0.5 survives narrowing to float and also takes four; 0.1
  // does not and takes eight.
  const bool finite = value - value == 0.0;
  if (!finite || static_cast<double>(narrow) == value) {
    std::uint32_t bits;
    std::memcpy(&bits, &narrow, 4);
    value_write_tag(buffer, packed_real, 3);
    append_le(buffer.bytes, bits, 4);
    return;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  value_write_tag(buffer, packed_real, 4);
  append_le(buffer.bytes, bits, 8);
}

void value_write(value_buffer_t& buffer, const char* text, std::ptrdiff_t length, const basic_string_t<char>* shared) {
  std::size_t n = 0;
  if (text) n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  const std::string_view view(text ? text : "", n);
  const std::int32_t index = value_intern(buffer, view, shared);
  if (index < 0) {
    write_bytes(buffer, packed_string, view.data(), view.size());
    return;
  }
  // Index 0 is class 0, so the first text in the table is referred to by a tag alone.
  const unsigned c = class_of_u32(static_cast<std::uint32_t>(index));
  value_write_tag(buffer, packed_string_ref, c);
  append_le(buffer.bytes, static_cast<std::uint32_t>(index), width_of(c));
}

void value_write_binary(value_buffer_t& buffer, const void* begin, const void* end) {
  std::size_t n = 0;
  // A null begin, or an end not past begin, yields an empty binary.
  if (begin && end > begin) n = static_cast<std::size_t>(static_cast<const char*>(end) - static_cast<const char*>(begin));
  write_bytes(buffer, packed_binary, begin, n);
}

// ---- writers ----

value_writer_base_t::value_writer_base_t(value_buffer_t* buffer, unsigned container_type) : buffer_(buffer) {
  value_write_tag(*buffer_, container_type, 0);
  close_pending_ = true;
  // The count after opening is this container's depth; check_innermost() compares the two later.
  depth_ = ++buffer_->open;
}

value_writer_base_t::value_writer_base_t(value_writer_base_t&& other) noexcept
    : buffer_(other.buffer_), close_pending_(other.close_pending_), depth_(other.depth_) {
  // The source must forget the buffer, or its destructor would close the same container a second
  // time.
  other.buffer_ = nullptr;
  other.close_pending_ = false;
}

value_writer_base_t& value_writer_base_t::operator=(value_writer_base_t&& other) noexcept {
  buffer_ = other.buffer_;
  close_pending_ = other.close_pending_;
  depth_ = other.depth_;
  other.buffer_ = nullptr;
  other.close_pending_ = false;
  return *this;
}

// With a scope open inside the root, open is 2 and the root's depth 1, so root writes fail until
// the scope closes. Builds with NDEBUG drop the assert, leaving the order to the caller.
void value_writer_base_t::check_innermost() const {
  // Writing into a container while a scope opened inside it is still open
  // would corrupt the document.
  assert(buffer_ && close_pending_ && buffer_->open == depth_);
}

void value_writer_base_t::write_null() {
  check_innermost();
  value_write_null(*buffer_);
}

void value_writer_base_t::write(const char* text, std::ptrdiff_t length, const basic_string_t<char>* shared) {
  check_innermost();
  value_write(*buffer_, text, length, shared);
}

void value_writer_base_t::write(const basic_string_t<char>& text) {
  check_innermost();
  value_write(*buffer_, text.data(), static_cast<std::ptrdiff_t>(text.length()), &text);
}

void value_writer_base_t::write_binary(const void* begin, const void* end) {
  check_innermost();
  value_write_binary(*buffer_, begin, end);
}

value_writer_scope_t value_writer_base_t::open_array() {
  check_innermost();
  return value_writer_scope_t(buffer_, packed_array);
}

value_writer_scope_t value_writer_base_t::open_object() {
  check_innermost();
  return value_writer_scope_t(buffer_, packed_object);
}

// The key is written through the parent before the nested tag, as the parent may not write again
// until the returned scope closes.
value_writer_scope_t value_writer_base_t::member_array(std::string_view key) {
  write(key);
  return open_array();
}

value_writer_scope_t value_writer_base_t::member_object(std::string_view key) {
  write(key);
  return open_object();
}

void value_writer_base_t::close() {
  // Makes an early explicit close() harmless to the later one from a destructor or finish(), and
  // covers moved-from writers.
  if (!close_pending_ || !buffer_) return;
  close_pending_ = false;
  buffer_->bytes.push_back(packed_end_marker);
  buffer_->merge_pending = true;
  --buffer_->open;
}

// The buffer lives on the heap so that the pointers held by scopes stay valid when the root writer
// is moved.
value_writer_t::value_writer_t(unsigned container_type, value_string_table_t* strings)
    : value_writer_base_t(new value_buffer_t{strings, {}, false, 0}, container_type) {}

value_writer_t::value_writer_t(value_writer_t&& other) noexcept : value_writer_base_t(std::move(other)) {}

// Scopes still open must be closed before this, because their close() writes into the buffer.
value_writer_t::~value_writer_t() { delete buffer_; }

// Nested scopes must be closed first: the marker appended here ends whichever container is
// innermost. A second call appends no body, as the root is already closed and the bytes are gone.
void value_writer_t::finish(std::vector<std::uint8_t>& append_to) {
  if (!buffer_) return;
  close();
  value_buffer_t& b = *buffer_;
  if (b.strings && !b.strings->bytes().empty()) {
    std::vector<std::uint8_t> table = b.strings->take_bytes();
    table.push_back(0x00);
    append_to.insert(append_to.end(), table.begin(), table.end());
  }
  append_to.insert(append_to.end(), b.bytes.begin(), b.bytes.end());
  b.bytes.clear();
  b.merge_pending = false;
}

std::vector<std::uint8_t> value_writer_t::finish() {
  std::vector<std::uint8_t> out;
  if (!buffer_) return out;
  close();
  value_buffer_t& b = *buffer_;
  if (b.strings && !b.strings->bytes().empty()) {
    out = b.strings->take_bytes();
    out.push_back(0x00);
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    b.bytes.clear();
  } else {
    // Without table bytes to put in front, the body is moved out instead of copied.
    out = std::move(b.bytes);
    b.bytes.clear();
  }
  b.merge_pending = false;
  return out;
}

std::vector<std::uint8_t> value_writer_finish(value_writer_t& writer) { return writer.finish(); }
void value_writer_finish(value_writer_t& writer, std::vector<std::uint8_t>& append_to) { writer.finish(append_to); }

}  // namespace varune
