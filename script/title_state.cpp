/*
 * Tracks which title items have been seen. Item names come from 64-byte records and are split at
 * '+' into parts, each part matched to a bit in its item's flag byte. load_flags needs the names
 * and a non-zero scramble code in place first; it replays the names in the user's flag file
 * through set_me_flag, and save_flags writes the seen list back scrambled. All of this shares the
 * one object from state(), which also holds the page numbers by mode that step_page moves. A small
 * number formatter stands apart from that state.
 */
#include "script/title_state.h"

#include <cstdio>
#include <cstring>

#include "data/save_file.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "sys/codepage.h"
#include "sys/file.h"
#include "sys/local_alloc.h"
#include "vlib/global_xorshift.h"
#include "vlib/sjis.h"

namespace varune::title {

namespace {

constexpr std::size_t kNameRecord = 64;
constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kMagic[4] = {'V', 'T', 'F', '1'};

// A file of the title data folder, whole; empty when it cannot be read.
std::vector<std::uint8_t> load_data_file(std::string_view file) {
  const std::string name(file);
  const char* path = GetFilePath(CurrentDataPathTable, 5, name.c_str());
  if (!path || !*path) return {};
  std::uint32_t size = 0;
  void* block = LoadFileA(path, &size);
  if (!block) return {};
  // The bytes are copied out so that the loaded block can be released here and callers own a plain
  // vector.
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
  sys::LocalFree(block);
  return bytes;
}

// The flag file's number shares the save slots' names: a file there that is
// no flag file but reads as a save is a save.
bool holds_a_save(const std::wstring& path) {
  if (!sys::FileExists(path)) return false;
  sys::LocalBlock file = LoadFileBlockW(path.c_str());
  if (!file.data() || (file.size() >= 4 && std::memcmp(file.data(), kMagic, 4) == 0)) return false;
  // A flag file is no compressed save: the probe says nothing of it.
  return data::holds_save_image(file.data(), file.size());
}

// The text of a record: up to its first zero, or the whole record.
std::string bounded_text(const std::uint8_t* p, std::size_t size) {
  const void* zero = std::memchr(p, 0, size);
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : size;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::uint32_t checksum(const std::uint8_t* p, std::size_t size) {
  // 32-bit FNV-1a: xor the byte, then multiply. Swapping the two steps would make
  // restore_old_flags reject files already written.
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The key stream of a code (xorshift32; a zero state would stay zero).
void apply_key(std::uint8_t* p, std::size_t size, std::uint32_t code) {
  std::uint32_t x = code ? code : 0x9E3779B9u;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the top byte of each step is used. As it is an xor, running the same code over the data
    // again restores it.
    p[i] ^= static_cast<std::uint8_t>(x >> 24);
  }
}

void put32(std::uint8_t* p, std::uint32_t v) {
  // Shifts fix the byte order as least significant first: 2 is stored as 02 00 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool starts_with_star(std::string_view s) { return !s.empty() && s.front() == '*'; }

}  // namespace

std::uint32_t next_title_serial() {
  static std::uint32_t serial = 0;
  // The first call gives 1; 0 comes back only after the counter wraps.
  return ++serial;
}

std::vector<std::uint8_t> load_title_data_file(std::string_view file) { return load_data_file(file); }

bool title_data_file_exists(std::string_view file) {
  const std::string name(file);
  const char* path = GetFilePath(CurrentDataPathTable, 5, name.c_str());
  return path && *path && ResolveExistingPath(path);
}

title_state_t& state() {
  static title_state_t s;
  return s;
}

// Empty parts are kept, so a part's index, which part_bit turns into its flag bit, does not shift:
// "a++b" gives "a", "" and "b", and an empty name gives one empty part. The views point into the
// given text, which must outlive them.
std::vector<std::string_view> item_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = name.find('+', start);
    parts.push_back(name.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

// Marks the part in the first item that has it and adds the name to the seen list. When the bit is
// already set the answer is true as well, but neither the list nor the file changes. A value of 1
// also writes the file; apply_flag_file passes 0, so that loading does not rewrite it for each
// name.
bool set_me_flag(std::string_view name, std::int32_t value) {
  title_state_t& s = state();
  // A placeholder part ("*name") is never marked.
  if (name.empty() || starts_with_star(name) || s.item_names.empty()) return false;
  bool known = false;
  // Both sizes bound the loop because a failed load_flags empties the flag bytes while the names
  // may remain.
  for (std::size_t i = 0; i < s.item_names.size() && i < s.flag_bytes.size(); ++i) {
    const auto parts = item_parts(s.item_names[i]);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (!sjis::iequals(parts[k], name)) continue;
      known = true;
      const std::uint32_t bit = part_bit(k);
      if (bit == 0) {
        LogPrintf("Title: SetMeFlag error: item(\"%s\") fname(\"%.*s\")", s.item_names[i].c_str(),
                  static_cast<int>(name.size()), name.data());
        // Leaves this item only; a later item with the same part can still be marked. `known` is
        // already set, so the message for unknown names below stays out.
        break;
      }
      // The first entry that has the part is the one marked.
      if (s.flag_bytes[i] & bit) return true;
      s.flag_bytes[i] = static_cast<std::uint8_t>(s.flag_bytes[i] | bit);
      s.seen_names.emplace_back(name);
      if (value == 1) save_flags();
      return true;
    }
  }
  if (!known) {
    LogPrintf("Title: SetMeFlag error: item(\"\") fname(\"%.*s\")", static_cast<int>(name.size()), name.data());
  }
  return false;
}

bool load_scramble_code(std::string_view file) {
  const std::vector<std::uint8_t> bytes = load_data_file(file);
  if (bytes.size() < 4) {
    LogPrintf("%s", "Title: LoadScranbleCode error.");
    return false;
  }
  // A code of 0 is accepted here, but load_flags and save_flags both refuse to work with it.
  state().scramble_code = get32(bytes.data());
  return true;
}

bool load_item_names(std::string_view file) {
  const std::vector<std::uint8_t> bytes = load_data_file(file);
  if (bytes.size() < kNameRecord) {
    LogPrintf("%s", "Title: LoadName error.");
    return false;
  }
  state().item_names = parse_item_names(bytes.data(), bytes.size());
  return true;
}

std::vector<std::string> parse_item_names(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> names;
  // A last piece shorter than a record is dropped: 150 bytes give two names and the remaining 22
  // are ignored.
  for (std::size_t at = 0; at + kNameRecord <= size; at += kNameRecord) {
    names.push_back(bounded_text(data + at, kNameRecord));
  }
  return names;
}

bool apply_flag_file(const std::uint8_t* data, std::size_t size) {
  // 8 header bytes, one letter and its zero make 10, so anything shorter holds no name and counts
  // as an empty file, not as a failure.
  if (size < 10) return true;
  std::vector<std::uint8_t> rest(data + kHeaderSize, data + size);
  // The magic picks the format. Read as a number it is 0x31465456, which is none of the modes 0, 1
  // and 2 that the other format starts with, so the two cannot be confused.
  if (std::memcmp(data, kMagic, 4) == 0) {
    if (!restore_old_flags(data, rest.data(), rest.size(), state().scramble_code)) return false;
  } else if (!restore_flags(data, rest.data(), rest.size(), state().scramble_code)) {
    return false;
  }
  // Names lie one after another, each ended by a zero: for "ab", 0, "c", 0 the position goes 0, 3,
  // 5. A last name without its zero moves the position past the end, which also stops the loop.
  for (std::size_t at = 0; at < rest.size();) {
    const std::string name = bounded_text(rest.data() + at, rest.size() - at);
    at += name.size() + 1;
    if (!name.empty()) set_me_flag(name, 0);
  }
  return true;
}

bool load_balloons(std::string_view file) {
  // A missing file is no error and leaves the present list as it is; one that exists but holds
  // less than a record is an error.
  if (!title_data_file_exists(file)) return true;
  const std::vector<std::uint8_t> bytes = load_data_file(file);
  if (bytes.size() < kNameRecord) {
    LogPrintf("%s", "Title: LoadBalloon error.");
    return false;
  }
  state().balloons = parse_item_names(bytes.data(), bytes.size());
  return true;
}

bool load_page_data(std::string_view file) {
  const std::vector<std::uint8_t> bytes = load_data_file(file);
  title_state_t& s = state();
  if (bytes.size() < 4) {
    // Without item names load_flags fails and the flag functions answer false, so a failed page
    // load switches the marks off too.
    s.item_names.clear();
    LogPrintf("%s", "Title: LoadPage error.");
    return false;
  }
  // Number i in the file is the highest page of mode i. Up to three odd bytes at the end are
  // ignored, and entries beyond the file's count keep their old values.
  for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
    set_list_entry(s.page_max, static_cast<std::int32_t>(i), static_cast<std::int32_t>(get32(bytes.data() + 4 * i)));
  }
  // With mode -1 step_page does nothing until a mode is chosen.
  s.mode = -1;
  return true;
}

// Scrambles or restores the payload in place; both directions are the same xor with a number
// stream. The header's first word is the mode and its second the stream's start value. The stream
// depends on `code`, so both directions need the same one.
bool scramble_flag_data(std::uint8_t* header, std::uint8_t* payload, std::size_t size, std::uint32_t code) {
  if (!payload) return false;
  const std::uint32_t mode = get32(header);
  if (mode == 0) return true;
  if (mode != 1 && mode != 2) return false;
  // Mode 2 swaps the halves of the code: 0x12345678 becomes 0x56781234.
  const std::uint32_t renew = mode == 1 ? code : (code << 16 | code >> 16);
  std::uint32_t v = get32(header + 4);
  // Only whole words are changed: of a 10-byte payload the first 8 bytes are, and the last 2 stay
  // as they are in both directions.
  for (std::size_t w = 0; w < size / 4; ++w) {
    // The stream is stirred again at every 256th word, first at word 256 (byte 1024); word 0 is
    // left out because the start value is still fresh there.
    if (w != 0 && w % 256 == 0) v ^= renew;
    v = v * 1664525u + code;
    put32(payload + 4 * w, get32(payload + 4 * w) ^ v);
  }
  // Mode 0 marks the payload as plain, so a second call with this header leaves it alone.
  put32(header, 0);
  return true;
}

std::vector<std::uint8_t> scramble_flags(const std::vector<std::uint8_t>& plain, std::uint32_t code) {
  std::vector<std::uint8_t> out(kHeaderSize + plain.size());
  put32(out.data(), 2);
  put32(out.data() + 4, global_xorshift_next());
  if (!plain.empty()) std::memcpy(out.data() + kHeaderSize, plain.data(), plain.size());
  // A copy goes in because the call sets the mode to 0; the header in `out` must keep mode 2 and
  // the start value for restore_flags to read.
  std::uint8_t header[kHeaderSize];
  std::memcpy(header, out.data(), kHeaderSize);
  scramble_flag_data(header, out.data() + kHeaderSize, plain.size(), code);
  return out;
}

bool restore_flags(const std::uint8_t* header, std::uint8_t* data, std::size_t size, std::uint32_t code) {
  std::uint8_t copy[kHeaderSize];
  std::memcpy(copy, header, kHeaderSize);
  return scramble_flag_data(copy, data, size, code);
}

bool restore_old_flags(const std::uint8_t* header, std::uint8_t* data, std::size_t size, std::uint32_t code) {
  if (std::memcmp(header, kMagic, 4) != 0) return false;
  // The checksum was taken over the plain bytes and mixed with the code, so the key comes off
  // first. When the answer is false, `data` has already been changed.
  apply_key(data, size, code);
  return checksum(data, size) == (get32(header + 4) ^ code);
}

// Path and seen list are replaced before any check, so nothing from an earlier number survives a
// failure. A missing file, or one too short to hold a name, gives true with all flags clear.
bool load_flags(std::int32_t number) {
  title_state_t& s = state();
  const wchar_t* path = GetFilePathW(CurrentUserPathTable, 1, number);
  s.flag_path = path ? path : L"";
  s.seen_names.clear();
  if (s.item_names.empty() || s.scramble_code == 0) {
    s.flag_bytes.clear();
    LogPrintf("%s", "Title: LoadFlag error.");
    return false;
  }
  // One clear byte per item, needed before apply_flag_file because set_me_flag only walks items
  // that have a byte.
  s.flag_bytes.assign(s.item_names.size(), 0);
  if (s.flag_path.empty() || !sys::FileExists(s.flag_path)) return true;
  sys::LocalBlock file = LoadFileBlockW(s.flag_path.c_str());
  if (!file.data() || file.size() < 10) return true;
  if (!apply_flag_file(file.data(), file.size())) {
    LogPrintf("%s", "Title: LoadFlag error.");
    return false;
  }
  // Written back at once, which turns a file of the old format into the present one and drops
  // names that no item has any more. If no name was recognised, save_flags leaves the file alone.
  save_flags();
  return true;
}

bool save_flags() {
  title_state_t& s = state();
  if (s.flag_path.empty() || s.scramble_code == 0) return false;
  // The seen list, not the flag bytes: a byte a script changed lasts for
  // this run only.
  std::vector<std::uint8_t> plain;
  // Each name is followed by a zero, as apply_flag_file expects: "ab" and "c" make 5 bytes, and 13
  // in the file with the header.
  for (const std::string& name : s.seen_names) {
    plain.insert(plain.end(), name.begin(), name.end());
    plain.push_back(0);
  }
  // Nothing seen: nothing to write (a file of another code survives).
  if (plain.empty()) return false;
  if (holds_a_save(s.flag_path)) {
    LogPrintf("Title: SaveFlag refused: %s holds a save.", sys::WideToCp932(s.flag_path).c_str());
    return false;
  }
  const std::vector<std::uint8_t> file = scramble_flags(plain, s.scramble_code);
  // Cuts off the file name to create the folder above it; a path without '/' needs none.
  const std::size_t slash = s.flag_path.find_last_of(L'/');
  if (slash != std::wstring::npos) sys::CreateDirectories(std::wstring_view(s.flag_path).substr(0, slash));
  if (!SaveBufferFile(s.flag_path.c_str(), file.data(), static_cast<std::uint32_t>(file.size()))) {
    LogPrintf("%s", "Title: SaveFlag error.");
    return false;
  }
  return true;
}

bool check_flag(std::string_view part) {
  const title_state_t& s = state();
  if (part.empty() || starts_with_star(part) || s.item_names.empty()) return false;
  for (std::size_t i = 0; i < s.item_names.size() && i < s.flag_bytes.size(); ++i) {
    const auto parts = item_parts(s.item_names[i]);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      // Tested before the comparison, so an item with more parts than bits is logged even if it
      // does not have the wanted part; the search then goes on with the next item.
      if (part_bit(k) == 0) {
        LogPrintf("Title: FindFlag error: item(\"%s\") fname(\"%.*s\")", s.item_names[i].c_str(),
                  static_cast<int>(part.size()), part.data());
        break;
      }
      if (sjis::iequals(parts[k], part)) return (s.flag_bytes[i] & part_bit(k)) != 0;
    }
  }
  return false;
}

// Marks each part of each item except the "*" placeholders. On an error it stops without writing,
// and the parts marked up to then stay marked.
bool set_full_comp_flag(bool write) {
  title_state_t& s = state();
  if (s.item_names.empty()) return false;
  for (std::size_t i = 0; i < s.item_names.size(); ++i) {
    if (i >= s.flag_bytes.size()) {
      LogPrintf("Title: SetFullCompFlag error: %d < %d", static_cast<int>(s.flag_bytes.size()), static_cast<int>(i));
      return false;
    }
    const auto parts = item_parts(s.item_names[i]);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::uint32_t bit = part_bit(k);
      if (bit == 0) {
        LogPrintf("Title: SetFullCompFlag error: item(\"%s\") %d", s.item_names[i].c_str(), static_cast<int>(k));
        return false;
      }
      if (starts_with_star(parts[k])) continue;
      if (!(s.flag_bytes[i] & bit)) {
        s.flag_bytes[i] = static_cast<std::uint8_t>(s.flag_bytes[i] | bit);
        // Added only when the bit was clear, so repeating the call does not make the seen list
        // grow.
        s.seen_names.emplace_back(parts[k]);
      }
    }
  }
  if (write) save_flags();
  return true;
}

bool check_full_comp_flag() {
  const title_state_t& s = state();
  // No items means not complete, although the loop below would find nothing missing.
  if (s.item_names.empty()) return false;
  for (std::size_t i = 0; i < s.item_names.size(); ++i) {
    if (i >= s.flag_bytes.size()) {
      LogPrintf("Title: CheckFullCompFlag error: %d < %d", static_cast<int>(s.flag_bytes.size()),
                static_cast<int>(i));
      return false;
    }
    const auto parts = item_parts(s.item_names[i]);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::uint32_t bit = part_bit(k);
      if (bit == 0) {
        LogPrintf("Title: CheckFullCompFlag error: item(\"%s\") %d", s.item_names[i].c_str(), static_cast<int>(k));
        return false;
      }
      if (!starts_with_star(parts[k]) && !(s.flag_bytes[i] & bit)) return false;
    }
  }
  return true;
}

std::int32_t list_entry(const std::vector<std::int32_t>& list, std::int32_t mode) {
  // -1 stands for "no entry"; step_page relies on it to leave modes without a page count alone.
  if (mode < 0 || static_cast<std::size_t>(mode) >= list.size()) return -1;
  return list[static_cast<std::size_t>(mode)];
}

void set_list_entry(std::vector<std::int32_t>& list, std::int32_t mode, std::int32_t value) {
  if (mode < 0) return;
  // Growing fills the gap with 0: setting mode 3 in an empty list gives 0, 0, 0 and the value.
  if (static_cast<std::size_t>(mode) >= list.size()) list.resize(static_cast<std::size_t>(mode) + 1, 0);
  list[static_cast<std::size_t>(mode)] = value;
}

void step_page(std::int32_t step) {
  title_state_t& s = state();
  if (s.mode < 0) return;
  const std::int32_t max = list_entry(s.page_max, s.mode);
  if (max == -1) return;
  // Added in 64 bits so that a large step cannot overflow. Pages run from 1 to max and wrap to the
  // other end, not by remainder: with max 5, page 5 plus 1 gives 1, page 1 minus 1 gives 5, and
  // page 3 plus 10 gives 1.
  const std::int64_t a = std::int64_t{list_entry(s.page, s.mode)} + step;
  const std::int32_t page = a <= 0 ? max : (a > max ? 1 : static_cast<std::int32_t>(a));
  set_list_entry(s.page, s.mode, page);
}

// Formats one number with a text that may hold several conversions, each given the same number.
// Only integer conversions reach snprintf, since a %s or %n would take the number for a pointer.
std::string format_title_text(std::string_view format, std::int32_t number) {
  constexpr std::size_t kLimit = 263;
  std::string out;
  std::size_t i = 0;
  while (i < format.size() && out.size() <= kLimit) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    // %[flags][width][.precision]conversion, built anew for snprintf.
    std::size_t j = i + 1;
    std::string spec = "%";
    while (j < format.size() && std::strchr("-+ #0", format[j]) && format[j] != '\0') spec.push_back(format[j++]);
    int width_digits = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      // Further digits are counted but not copied; a width of more than three makes the whole
      // conversion plain text. At 999 or less the result fits the 1024-byte buffer. A longer
      // precision is cut to its first three digits.
      if (++width_digits <= 3) spec.push_back(format[j]);
      ++j;
    }
    if (j < format.size() && format[j] == '.') {
      spec.push_back(format[j++]);
      int digits = 0;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        if (++digits <= 3) spec.push_back(format[j]);
        ++j;
      }
    }
    const char conv = j < format.size() ? format[j] : '\0';
    // strchr also finds the closing zero of its list, hence the separate test for the end of the
    // text. Length letters are not accepted: "%ld" comes out unchanged, "%l" from here and "d" as
    // an ordinary character.
    if (conv == '\0' || !std::strchr("diuxXoc", conv) || width_digits > 3) {
      // Not an integer conversion: the text as written.
      out.append(format.substr(i, j < format.size() ? j + 1 - i : j - i));
      i = j < format.size() ? j + 1 : j;
      continue;
    }
    spec.push_back(conv);
    char buffer[1024];
    // These conversions take an unsigned argument: -1 with %x gives ffffffff.
    if (std::strchr("uxXo", conv)) {
      std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned>(number));
    } else {
      std::snprintf(buffer, sizeof buffer, spec.c_str(), number);
    }
    out.append(buffer);  // a %c of 0 ends the text, as in C
    if (conv == 'c' && static_cast<char>(number) == '\0') break;
    i = j + 1;
  }
  // The loop may overshoot by a whole conversion, so the limit is enforced here.
  return std::string(sjis::truncate_to(out, kLimit));
}

}  // namespace varune::title
