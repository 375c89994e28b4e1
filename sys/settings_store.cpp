/*
 * Keeps registry-style values in one text file per key. A query or a change takes the store mutex,
 * load_key turns the key path into a file name and parses that file into a Key, and a change edits
 * the Key and hands it to save_key, which replaces the whole file. A malformed line does not fail
 * the load: keep_damaged copies the file's bytes aside and leaves a note in pending_damage. The
 * calling function passes that note on through tell_damage, which has to run after the mutex is
 * released. The failure record and the note are per thread.
 */
#include "sys/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sys/codepage.h"
#include "sys/file.h"

namespace sys {

namespace {

// File layout, UTF-8 text:
//   varune-settings 1
//   <type> <hex bytes, or "-" when empty> <name>
// The name runs to the end of the line; '%', control characters and DEL
// are written as %XX.
constexpr std::string_view kHeader = "varune-settings 1";
// Applies to reads only: a larger file is refused with EFBIG instead of being loaded into memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;

struct Value {
  std::wstring name;  // wide, for comparisons
  DWORD type = REG_NONE;
  std::string bytes;
};

// Values stay in file order and names are unique without regard to case; parse_key and set_value
// both look a name up before adding it.
struct Key {
  std::vector<Value> values;
};

// Held over a whole load, edit and save, so that two threads changing one key cannot overwrite
// each other's value. It is not recursive: code that runs under it must not call the public
// functions.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// The last failed change of this thread.
thread_local SettingsFailure last_failure;

// Hands the code back so that a caller can record and return in one statement; read_file passes 0
// and ignores the result.
DWORD record_failure(const std::string& file, int err, DWORD code) {
  last_failure = {file, std::strerror(err)};
  return code;
}

// The index is the type number, so the order must not change: entry 4 is REG_DWORD and entry 11 is
// REG_QWORD.
const char* const kTypeNames[] = {
    "REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN",
    "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR",
    "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD",
};

// Types beyond the table keep their number: 12 becomes "TYPE:12", which parse_type reads back.
std::string type_tag(DWORD type) {
  if (type < std::size(kTypeNames)) return kTypeNames[type];
  return "TYPE:" + std::to_string(type);
}

bool parse_type(std::string_view tag, DWORD* type) {
  for (DWORD i = 0; i < std::size(kTypeNames); ++i) {
    if (tag == kTypeNames[i]) {
      *type = i;
      return true;
    }
  }
  // At most ten digits may follow the five characters of "TYPE:", enough for 4294967295, so the
  // 64-bit sum below cannot overflow before its range check.
  if (tag.substr(0, 5) != "TYPE:" || tag.size() == 5 || tag.size() > 15) return false;
  std::uint64_t v = 0;
  for (char c : tag.substr(5)) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *type = static_cast<DWORD>(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, high half first: "0aFF" gives 0x0A, 0xFF. Empty data must be written
// as "-"; an empty field or an odd number of digits is malformed. On failure *out may hold the
// bytes read so far.
bool parse_hex(std::string_view text, std::string* out) {
  out->clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0) return false;
  out->reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

bool unescape_name(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, while "%4" is
      // refused.
      if (i + 2 >= text.size()) return false;
      int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out->push_back(c);
    }
  }
  return true;
}

// Works on UTF-8 bytes, so a newline becomes "%0A" and cannot end the line early, and '%' becomes
// "%25" so that unescape_name restores it. Bytes from 0x80 up and spaces stay as they are. The
// cast to unsigned keeps those high bytes from comparing as negative.
std::string escape_name(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The pointer goes into key.values and is good only until that vector is changed.
Value* find_value(Key& key, const std::wstring& name) {
  for (Value& v : key.values)
    if (CompareNoCase(v.name, name) == 0) return &v;
  return nullptr;
}

// Parses a key file; malformed lines are skipped (*damaged, when given,
// tells of one), a later duplicate of a name is ignored.
Key parse_key(std::string_view bytes, bool* damaged = nullptr) {
  Key key;
  auto malformed = [&] {
    if (damaged) *damaged = true;
  };
  std::size_t pos = 0;
  bool first = true;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    // Only the first line may be the header. A first line that differs is parsed as a value, so a
    // file without a header still loads, while another header text counts as malformed.
    if (first) {
      first = false;
      if (line == kHeader) continue;
    }
    if (line.empty()) continue;
    // Only the first two spaces separate fields. In "REG_DWORD 01000000 my font" they are at 9 and
    // 18, and the name is "my font". A line ending right after the second space has the empty
    // name.
    std::size_t s1 = line.find(' ');
    std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    Value v;
    std::string name_utf8;
    if (s2 == std::string_view::npos || !parse_type(line.substr(0, s1), &v.type) ||
        !parse_hex(line.substr(s1 + 1, s2 - s1 - 1), &v.bytes) || !unescape_name(line.substr(s2 + 1), &name_utf8)) {
      malformed();
      continue;
    }
    v.name = Utf8ToWide(name_utf8);
    if (find_value(key, v.name)) continue;
    key.values.push_back(std::move(v));
  }
  return key;
}

std::string format_key(const Key& key) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(kHeader);
  out.push_back('\n');
  for (const Value& v : key.values) {
    out += type_tag(v.type);
    out.push_back(' ');
    if (v.bytes.empty()) out.push_back('-');
    for (char ch : v.bytes) {
      auto c = static_cast<unsigned char>(ch);
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    out.push_back(' ');
    out += escape_name(WideToUtf8(v.name));
    out.push_back('\n');
  }
  return out;
}

// Splits a key path into its components; false when one is refused.
bool split_key(std::wstring_view key, std::vector<std::wstring>* parts) {
  parts->clear();
  std::size_t pos = 0;
  // The <= lets a trailing backslash yield one more, empty component, which is refused; an empty
  // key path is refused the same way.
  while (pos <= key.size()) {
    std::size_t next = key.find(L'\\', pos);
    if (next == std::wstring_view::npos) next = key.size();
    std::wstring comp(key.substr(pos, next - pos));
    // Components become folder and file names, so these could leave the settings folder or cut the
    // path short. The explicit length 2 makes the NUL part of the searched set.
    if (comp.empty() || comp == L"." || comp == L".." ||
        comp.find_first_of(std::wstring_view(L"/\0", 2)) != std::wstring::npos)
      return false;
    parts->push_back(std::move(comp));
    if (next == key.size()) break;
    pos = next + 1;
  }
  // The implied component is dropped in first place only. "Software" alone leaves nothing and is
  // refused.
  if (!parts->empty() && CompareNoCase((*parts)[0], L"Software") == 0) parts->erase(parts->begin());
  return !parts->empty();
}

// An empty result means the key path was refused; callers test for that before using it.
std::wstring key_file_wide(std::wstring_view key) {
  std::vector<std::wstring> parts;
  if (!split_key(key, &parts)) return {};
  std::wstring path = ConfigFolder();
  for (const std::wstring& p : parts) path += L"/" + p;
  return path + L".cfg";
}

enum class ReadResult { Ok, Missing, Failed };

// Missing is kept apart from Failed because set_value may create a missing file but must not
// replace one it could not read. O_NOFOLLOW makes a symbolic link at the last component fail to
// open.
ReadResult read_file(const std::string& native, std::string* bytes) {
  bytes->clear();
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;
    SetLastError(ErrorFromErrno(errno));
    record_failure(native, errno, 0);
    return ReadResult::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    // Saved before close, which may change errno. st starts zeroed, so a mode of 0 means fstat
    // itself failed; otherwise a regular file was too large and anything else is reported as
    // EISDIR.
    const int err = errno;
    ::close(fd);
    record_failure(native, st.st_mode == 0 ? err : S_ISREG(st.st_mode) ? EFBIG : EISDIR, 0);
    return ReadResult::Failed;
  }
  char buf[8192];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof(buf));
    if (r < 0) {
      if (errno == EINTR) continue;
      record_failure(native, errno, 0);
      ::close(fd);
      return ReadResult::Failed;
    }
    if (r == 0) break;
    bytes->append(buf, static_cast<std::size_t>(r));
    // The file may grow after fstat, so the limit is checked again on what was really read.
    if (bytes->size() > kMaxFileBytes) {
      record_failure(native, EFBIG, 0);
      ::close(fd);
      return ReadResult::Failed;
    }
  }
  ::close(fd);
  return ReadResult::Ok;
}

SettingsDamageReport damage_report = nullptr;
// A damaged file found under the store lock, told once the lock is free.
thread_local std::optional<SettingsDamage> pending_damage;

// Writes the file through a temporary file in the same folder. The system's
// error and errno come back on failure.
DWORD write_file(const std::string& native, const std::string& text, int* reason);

// A key file that does not read whole keeps its bytes in "<file>.damaged"
// (the newest only) before the store writes it anew; each damaged content is
// told once a run.
void keep_damaged(const std::string& native, const std::string& bytes) {
  // Last damaged content told for each file, guarded by the store mutex that load_key's callers
  // hold. The same bytes again return early; other bytes replace the entry and are told anew.
  static std::map<std::string, std::string> told;
  auto it = told.find(native);
  if (it != told.end() && it->second == bytes) return;
  told[native] = bytes;
  const SettingsFailure failure = last_failure;  // the copy is no change of a key
  SettingsDamage damage{native, native + ".damaged", true};
  std::string before;
  // A copy from an earlier run with the same bytes is left alone, and saved stays true. This read
  // can record a failure of its own, so last_failure is put back afterwards.
  if (read_file(damage.kept, &before) != ReadResult::Ok || before != bytes) {
    int reason = 0;
    damage.saved = write_file(damage.kept, bytes, &reason) == ERROR_SUCCESS;
  }
  last_failure = failure;
  pending_damage = std::move(damage);
}

void tell_damage() {
  if (!pending_damage) return;
  // Taken out and cleared before the call, so a report that uses the store again does not find the
  // same note and repeat it.
  const SettingsDamage damage = std::move(*pending_damage);
  pending_damage.reset();
  if (damage_report) damage_report(damage);
}

// *native is set even when the file is missing, which lets set_value create it; it stays untouched
// for a refused path. Damage still gives ERROR_SUCCESS, with the readable lines in *key. Call it
// with the store mutex held.
DWORD load_key(std::wstring_view key_path, std::string* native, Key* key) {
  std::wstring wide = key_file_wide(key_path);
  if (wide.empty()) return ERROR_INVALID_PARAMETER;
  *native = NativePath(wide);
  std::string bytes;
  switch (read_file(*native, &bytes)) {
    case ReadResult::Missing: return ERROR_FILE_NOT_FOUND;
    case ReadResult::Failed: return ERROR_ACCESS_DENIED;
    case ReadResult::Ok: break;
  }
  bool damaged = false;
  *key = parse_key(bytes, &damaged);
  if (damaged) keep_damaged(*native, bytes);
  return ERROR_SUCCESS;
}

// Makes the rename itself durable. Failure is ignored, as the new file is already in place.
void sync_folder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The order matters: all bytes are written and synced before the rename, so the target name refers
// to either the old content or the complete new one. The temporary file shares the folder because
// rename cannot cross file systems. After an error it is removed and the old file stays.
DWORD write_file(const std::string& native, const std::string& text, int* reason) {
  *reason = 0;
  auto slash = native.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : native.substr(0, slash);
  if (!CreateDirectories(WidePath(dir), true)) {
    *reason = errno;
    return GetLastError();
  }
  std::string tmpl = dir + "/.settings-XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = ::mkstemp(name.data());  // 0600, O_EXCL
  if (fd < 0) {
    *reason = errno;
    return ErrorFromErrno(errno);
  }
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  DWORD err = ERROR_SUCCESS;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so done moves on by w. A result of 0 would loop
    // forever and is treated as a full disk.
    if (w <= 0) {
      *reason = w < 0 ? errno : ENOSPC;
      err = w < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (err == ERROR_SUCCESS && ::fsync(fd) != 0) {
    *reason = errno;
    err = ErrorFromErrno(errno);
  }
  if (::close(fd) != 0 && err == ERROR_SUCCESS) {
    *reason = errno;
    err = ErrorFromErrno(errno);
  }
  if (err == ERROR_SUCCESS && ::rename(name.data(), native.c_str()) != 0) {
    *reason = errno;
    err = ErrorFromErrno(errno);
  }
  if (err != ERROR_SUCCESS) {
    ::unlink(name.data());
    return err;
  }
  sync_folder(dir);
  return ERROR_SUCCESS;
}

// Writes the key file through a temporary file in the same folder.
DWORD save_key(const std::string& native, const Key& key) {
  int reason = 0;
  if (DWORD err = write_file(native, format_key(key), &reason)) return record_failure(native, reason, err);
  last_failure = {};
  return ERROR_SUCCESS;
}

// Null and "" both give the empty name, so they address the same value.
std::wstring wide_name(const char* name) {
  if (!name || !*name) return {};
  return Cp932ToWide(name);
}

}  // namespace

SettingsFailure SettingsLastFailure() { return last_failure; }

std::string SettingsKeyFile(std::wstring_view key) {
  std::wstring wide = key_file_wide(key);
  return wide.empty() ? std::string() : NativePath(wide);
}

// The inner block ends the lock before tell_damage runs.
DWORD SettingsOpenKey(std::wstring_view key_path) {
  DWORD e;
  {
    std::lock_guard<std::mutex> lock(store_mutex());
    std::string native;
    Key key;
    e = load_key(key_path, &native, &key);
  }
  tell_damage();
  return e;
}

namespace {

DWORD query_value(std::wstring_view key_path, const char* name, DWORD* type, void* data, DWORD* size) {
  std::lock_guard<std::mutex> lock(store_mutex());
  std::string native;
  Key key;
  if (DWORD e = load_key(key_path, &native, &key)) return e;
  Value* v = find_value(key, wide_name(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  // Set before the size check, so a caller that gets ERROR_MORE_DATA also learns the type. For a
  // 6-byte value and *size 4, *size becomes 6 and the buffer stays untouched.
  if (type) *type = v->type;
  auto needed = static_cast<DWORD>(v->bytes.size());
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, v->bytes.data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

DWORD set_value(std::wstring_view key_path, const char* name, DWORD type, const void* data, DWORD size) {
  std::lock_guard<std::mutex> lock(store_mutex());
  std::string native;
  Key key;
  DWORD e = load_key(key_path, &native, &key);
  if (e == ERROR_INVALID_PARAMETER) return record_failure(WideToUtf8(std::wstring(key_path)), EINVAL, e);
  // A missing file goes on with an empty Key and is created by save_key. Any other error stops
  // here, since saving would replace content that was never read.
  if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) return e;
  std::wstring wname = wide_name(name);
  std::string bytes(static_cast<const char*>(data), size);
  if (Value* v = find_value(key, wname)) {
    // The same value again: the file already holds it.
    if (e == ERROR_SUCCESS && v->type == type && v->bytes == bytes) {
      last_failure = {};
      return ERROR_SUCCESS;
    }
    v->type = type;
    v->bytes = std::move(bytes);
  } else {
    key.values.push_back(Value{std::move(wname), type, std::move(bytes)});
  }
  return save_key(native, key);
}

DWORD delete_value(std::wstring_view key_path, const char* name) {
  std::lock_guard<std::mutex> lock(store_mutex());
  std::string native;
  Key key;
  if (DWORD e = load_key(key_path, &native, &key)) return e;
  std::wstring wname = wide_name(name);
  // Returns right after erase, which invalidates the iterator. Deleting the last value leaves a
  // file with only the header, so the key still exists.
  for (auto it = key.values.begin(); it != key.values.end(); ++it) {
    if (CompareNoCase(it->name, wname) == 0) {
      key.values.erase(it);
      return save_key(native, key);
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace

DWORD SettingsQueryValue(std::wstring_view key_path, const char* name, DWORD* type, void* data, DWORD* size) {
  // With a buffer, *size is read as its capacity, so it may not be null; without one, both may be
  // null.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const DWORD e = query_value(key_path, name, type, data, size);
  tell_damage();
  return e;
}

DWORD SettingsSetValue(std::wstring_view key_path, const char* name, DWORD type, const void* data, DWORD size) {
  // Null data is accepted for an empty value only.
  if (size && !data) return ERROR_INVALID_PARAMETER;
  const DWORD e = set_value(key_path, name, type, data, size);
  tell_damage();
  return e;
}

DWORD SettingsDeleteValue(std::wstring_view key_path, const char* name) {
  const DWORD e = delete_value(key_path, name);
  tell_damage();
  return e;
}

void SetSettingsDamageReport(SettingsDamageReport report) { damage_report = report; }

// Works on memory alone, without lock or damage note: malformed lines and later duplicates simply
// drop out.
std::string SettingsNormalizeFile(std::string_view file_bytes) {
  return format_key(parse_key(file_bytes));
}

}  // namespace sys
