/*
 * Turns a table row and its arguments into a full path. The path functions lead to resolve, which
 * formats the row's name, refuses one that leaves its base folder, adds the folder and the default
 * extension, and moves on to the fallback row while the result does not exist. Narrow and Wide
 * hold what differs between CP932 and wide text. The subfolders and the existence test are shared
 * state: resolve works under path_lock, and the test starts as a plain disk check until
 * InstallFilePathTables extends it to the archives.
 */
#include "platform/file_path.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/text.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace {

constexpr const char* kMakerWord = "QuillfenWorks";
constexpr const wchar_t* kProductIdW = L"brevane_1";
constexpr std::size_t kMaxNameChars = 1024;

}  // namespace

// Each row holds its id, base folder, name format, default extension and fallback id. Row 9 with
// "hit" tries sound/hit.ogg and falls back to row 10, sound/hit.wav. A fallback row is formatted
// with the same arguments, so its format must take the same types. The row with id -1 ends the
// search and must stay last.
const FilePathEntry DataPathTable[] = {
    {0, PathBase::ProgramFolder, "%s", nullptr, -1},
    {1, PathBase::ProgramFolder, "game%02d", ".pak", -1},
    {2, PathBase::ProgramFolder, "music\\bgm%02da", ".wav", -1},
    {3, PathBase::ProgramFolder, "movie\\%s", ".avi", -1},
    {4, PathBase::ProgramFolder, "doc\\%s", nullptr, -1},
    {5, PathBase::ProgramFolder, "data\\%s", ".dat", -1},
    {6, PathBase::ProgramFolder, "sprite\\%s", ".spr", -1},
    {7, PathBase::ProgramFolder, "script\\%s", ".scb", -1},
    {8, PathBase::ProgramFolder, "script\\%s", ".lua", -1},
    {9, PathBase::ProgramFolder, "sound\\%s", ".ogg", 10},
    {10, PathBase::ProgramFolder, "sound\\%s", ".wav", -1},
    {11, PathBase::ProgramFolder, "voice\\%s", ".ogg", 12},
    {12, PathBase::ProgramFolder, "voice\\%s", ".wav", -1},
    {13, PathBase::ProgramFolder, "shader\\%s", ".fxo", 14},
    {14, PathBase::ProgramFolder, "shader\\%s", ".fx", -1},
    {15, PathBase::ProgramFolder, "articulated\\%s", ".capj", 16},
    {16, PathBase::ProgramFolder, "articulated\\%s", ".bpj", -1},
    {17, PathBase::ProgramFolder, "model\\%s", ".rig.json", -1},
    {18, PathBase::ProgramFolder, "bmp\\%s", ".png", 19},
    {19, PathBase::ProgramFolder, "bmp\\%s", ".jpg", -1},
    {20, PathBase::ProgramFolder, "bmp\\effect\\%s", ".png", -1},
    {21, PathBase::ProgramFolder, "mesh\\%s", ".x", -1},
    {22, PathBase::ProgramFolder, "mesh\\map\\%s", ".x", -1},
    {23, PathBase::ProgramFolder, "mesh\\map\\%sway", ".x", -1},
    {24, PathBase::ProgramFolder, "mesh\\map\\%splane", ".x", -1},
    {25, PathBase::ProgramFolder, "mesh\\obj\\%s", ".x", -1},
    {26, PathBase::ProgramFolder, "mesh\\enemy\\%s", ".x", -1},
    {27, PathBase::ProgramFolder, "mesh\\effect\\%s", ".x", -1},
    {28, PathBase::ProgramFolder, "mesh\\bmd\\%s", ".bmd", -1},
    {-1, PathBase::ProgramFolder, nullptr, nullptr, -1},
};

const FilePathEntryW UserPathTable[] = {
    {0, PathBase::UserFolder, L"%ls", nullptr, -1},
    {1, PathBase::UserFolder, L"save\\save%03d", L".dat", -1},
    {2, PathBase::DocumentsFolder, L"save\\save%03d", L".dat", -1},
    {3, PathBase::TempFolder, L"%ls\\%ls", L".tmp", -1},
    {4, PathBase::UserFolder, L"edit\\%ls", nullptr, -1},
    {-1, PathBase::ProgramFolder, nullptr, nullptr, -1},
};

std::wstring UserSubfolder = L"\\QuillfenWorks\\brevane_1\\";
std::wstring DocumentsSubfolder = L"\\";
const FilePathEntry* CurrentDataPathTable = DataPathTable;
const FilePathEntryW* CurrentUserPathTable = UserPathTable;

namespace {

// Recursive, so an existence test or log call that resolves a path on the same thread does not
// deadlock while resolve holds the lock.
std::recursive_mutex& path_lock() {
  static std::recursive_mutex m;
  return m;
}

bool disk_exists(const wchar_t* path) { return sys::FileExists(path); }

std::atomic<FileExistsTest> g_exists_test{&disk_exists};

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Separator handling, per character width. Narrow text is CP932, whose
// second bytes may be '\'.
struct Narrow {
  using Char = char;
  using String = std::string;
  static void to_slashes(String& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      // The second byte of a pair is stepped over unseen. In the pair 0x83 0x5C the 0x5C equals
      // '\', and replacing it would turn the character into another.
      if (is_lead(c) && i + 1 < s.size()) {
        ++i;
      } else if (c == '\\') {
        s[i] = '/';
      }
    }
  }
  // Drops the first byte of a double-byte character that a cut split.
  static void drop_split_character(String& s) {
    // Walks whole characters from the start, since a byte alone does not show whether it is a
    // first or second one. A first byte at index 1023 of 1024 moves i to 1025, past the end, and
    // is dropped.
    std::size_t i = 0;
    while (i < s.size()) i += is_lead(static_cast<unsigned char>(s[i])) ? 2 : 1;
    if (i > s.size()) s.pop_back();
  }
  static String from_wide(const std::wstring& w) {
    return WideToMultiByteString(w.c_str(), static_cast<int>(w.size()), sys::CP_THREAD_ACP);
  }
  static std::wstring to_wide(const String& s) {
    return MultiByteToWideString(s.c_str(), static_cast<int>(s.size()), sys::CP_THREAD_ACP);
  }
  static bool format(String& out, const Char* fmt, va_list args) {
    char buf[kMaxNameChars + 1];
    va_list copy;
    // Formatting uses up a va_list, and resolve formats again for each fallback row, so the work
    // is done on a copy and args stays fresh.
    va_copy(copy, args);
    int n = std::vsnprintf(buf, sizeof(buf), fmt, copy);
    va_end(copy);
    if (n < 0) return false;
    out.assign(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxNameChars));
    if (static_cast<std::size_t>(n) > kMaxNameChars) drop_split_character(out);
    return true;
  }
  static std::size_t length(const Char* s, std::size_t max) { return ::strnlen(s, max); }
};

struct Wide {
  using Char = wchar_t;
  using String = std::wstring;
  static void to_slashes(String& s) {
    for (wchar_t& c : s)
      if (c == L'\\') c = L'/';
  }
  static String from_wide(const std::wstring& w) { return w; }
  static std::wstring to_wide(const String& s) { return s; }
  static bool format(String& out, const Char* fmt, va_list args) {
    // vswprintf gives -1 on truncation: grow until it fits, then cut.
    for (std::size_t size = kMaxNameChars + 1; size <= (1u << 20); size *= 4) {
      std::vector<wchar_t> buf(size);
      va_list copy;
      va_copy(copy, args);
      int n = std::vswprintf(buf.data(), size, fmt, copy);
      va_end(copy);
      if (n >= 0) {
        out.assign(buf.data(), std::min<std::size_t>(static_cast<std::size_t>(n), kMaxNameChars));
        return true;
      }
    }
    return false;
  }
  static std::size_t length(const Char* s, std::size_t max) { return ::wcsnlen(s, max); }
};

template <typename Row>
const Row* find_row(const Row* table, int id) {
  if (!table) return nullptr;
  for (const Row* r = table; r->id >= 0; ++r)
    if (r->id == id) return r;
  return nullptr;
}

// True when a formatted relative name stays inside its folder: no ".."
// component, no absolute part (an empty component before the last, which
// also covers a leading separator) and no drive prefix ("c:").
template <typename S>
bool stays_inside(const S& name) {
  std::size_t start = 0;
  // Needs '/' separators, so it runs after to_slashes. "a//b" is refused for its empty middle
  // component, while "a/" and the empty name pass because their empty component is the last.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/') continue;
    std::size_t n = i - start;
    if (n == 0 && i < name.size()) return false;
    if (n == 2 && name[start] == '.' && name[start + 1] == '.') return false;
    if (n >= 2 && name[start + 1] == ':') {
      auto c = name[start];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    }
    start = i + 1;
  }
  return true;
}

// The start of the extension in the last component ('.' to the end, reset
// by a space), or npos.
template <typename S>
std::size_t find_extension(const S& path) {
  std::size_t last_sep = path.find_last_of('/');
  std::size_t from = last_sep == S::npos ? 0 : last_sep + 1;
  std::size_t dot = S::npos;
  for (std::size_t i = from; i < path.size(); ++i) {
    // In "mr.x 2" the space cancels the dot, so the name counts as having no extension and still
    // receives the default one.
    if (path[i] == ' ') dot = S::npos;
    else if (path[i] == '.') dot = i;
  }
  return dot;
}

std::wstring trim_separators(std::wstring s) {
  while (s.size() > 1 && (s.back() == L'/' || s.back() == L'\\')) s.pop_back();
  return s;
}

std::wstring base_folder(PathBase base) {
  switch (base) {
    case PathBase::ProgramFolder: return trim_separators(sys::ProgramFolder());
    case PathBase::TempFolder: return trim_separators(sys::TempFolder());
    case PathBase::UserFolder:
    case PathBase::DocumentsFolder: {
      // Works on a copy, so the shared string keeps its form. With documents at "/home/u/docs", a
      // subfolder "\a\b\" gives "/home/u/docs/a/b" and "\" gives the documents folder itself.
      std::wstring sub = base == PathBase::UserFolder ? UserSubfolder : DocumentsSubfolder;
      Wide::to_slashes(sub);
      std::wstring folder = trim_separators(sys::DocumentsFolder());
      if (!sub.empty() && sub[0] != L'/') folder += L'/';
      return trim_separators(folder + sub);
    }
  }
  return L".";
}

template <typename W, typename Row>
typename W::Char* resolve(typename W::Char* out, const Row* table, int id, va_list args) {
  using Char = typename W::Char;
  using String = typename W::String;
  std::lock_guard<std::recursive_mutex> lock(path_lock());
  for (int depth = 0;; ++depth) {
    // The depth limit ends a chain whose fallback ids form a circle; it is then reported like a
    // missing row.
    const Row* row = depth < 64 ? find_row(table, id) : nullptr;
    if (!row) {
      String shown = out ? String(out, W::length(out, kFilePathChars)) : String();
      if constexpr (sizeof(Char) == 1) {
        LogPrintf("%s \"%s\"", "Warning: File not found.", out ? shown.c_str() : "(NULL)");
      } else {
        LogPrintfW(L"%ls \"%ls\"", L"Warning: File not found.", out ? shown.c_str() : L"(NULL)");
      }
      return nullptr;
    }
    String name;
    if (!row->name_format || !W::format(name, row->name_format, args)) name.clear();
    W::to_slashes(name);
    if (!stays_inside(name)) {
      if constexpr (sizeof(Char) == 1) {
        LogPrintf("%s \"%s\"", "Warning: File path refused.", name.c_str());
      } else {
        LogPrintfW(L"%ls \"%ls\"", L"Warning: File path refused.", name.c_str());
      }
      return nullptr;
    }
    String path = W::from_wide(base_folder(row->base));
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
    if (find_extension(path) == String::npos && row->default_extension)
      path += row->default_extension;
    // The terminator needs a place too, so a path of exactly kFilePathChars is refused. It is not
    // cut, as a cut path could name another file, and out is left as it was.
    if (path.size() >= kFilePathChars) {
      if constexpr (sizeof(Char) == 1) {
        LogPrintf("%s \"%s\"", "Warning: File path too long.", name.c_str());
      } else {
        LogPrintfW(L"%ls \"%ls\"", L"Warning: File path too long.", name.c_str());
      }
      return nullptr;
    }
    if (!out) return nullptr;
    // The last row of a chain is returned untested, so a result does not prove that the file
    // exists; this also lets the tables name files yet to be written.
    if (row->fallback_id == -1 || g_exists_test.load()(W::to_wide(path).c_str())) {
      std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(Char));
      return out;
    }
    id = row->fallback_id;
  }
}

template <typename Char>
struct PathRing {
  std::unique_ptr<Char[]> buffers[4];
  unsigned counter = 0;
  // A returned path stays valid for three further calls on the same ring; the fourth reuses its
  // buffer. The first character is cleared so that a failed resolve leaves an empty string and not
  // an old path.
  Char* next() {
    if (++counter >= 4) counter = 0;
    if (!buffers[counter]) buffers[counter] = std::make_unique<Char[]>(kFilePathChars);
    buffers[counter][0] = 0;
    return buffers[counter].get();
  }
};

}  // namespace

void InstallFilePathTables() {
  // Keeps resolve on other threads from reading the subfolder strings while they are being
  // replaced.
  std::lock_guard<std::recursive_mutex> lock(path_lock());
  std::wstring product = sys::Cp932ToWide(kMakerWord) + L"\\" + kProductIdW;
  UserSubfolder = product.empty() ? L"\\" : L"\\" + product + L"\\";
  DocumentsSubfolder = L"\\";
  CurrentDataPathTable = DataPathTable;
  CurrentUserPathTable = UserPathTable;
  InstallFileExistsTest();
}

char* ResolveFilePath(char* out, const FilePathEntry* table, int id, va_list args) {
  return resolve<Narrow>(out, table, id, args);
}

wchar_t* ResolveFilePathW(wchar_t* out, const FilePathEntryW* table, int id, va_list args) {
  return resolve<Wide>(out, table, id, args);
}

char* GetFilePath(const FilePathEntry* table, int id, ...) {
  // Each thread has its own ring, so threads do not overwrite each other's results, but a pointer
  // must not outlive its thread.
  thread_local PathRing<char> ring;
  char* out = ring.next();
  va_list args;
  va_start(args, id);
  ResolveFilePath(out, table, id, args);
  va_end(args);
  return out;
}

wchar_t* GetFilePathW(const FilePathEntryW* table, int id, ...) {
  thread_local PathRing<wchar_t> ring;
  wchar_t* out = ring.next();
  va_list args;
  va_start(args, id);
  ResolveFilePathW(out, table, id, args);
  va_end(args);
  return out;
}

char* FormatFilePath(char* out, const FilePathEntry* table, int id, ...) {
  // Failure shows as an empty string, since out itself is returned either way. The buffer must
  // hold kFilePathChars characters.
  if (out) out[0] = 0;
  va_list args;
  va_start(args, id);
  ResolveFilePath(out, table, id, args);
  va_end(args);
  return out;
}

wchar_t* FormatFilePathW(wchar_t* out, const FilePathEntryW* table, int id, ...) {
  if (out) out[0] = 0;
  va_list args;
  va_start(args, id);
  ResolveFilePathW(out, table, id, args);
  va_end(args);
  return out;
}

char* GetDataFilePathW(int id, const wchar_t* name) {
  // The one argument is a string, so rows 1 and 2, whose formats expect a number, must not be used
  // here.
  std::string narrow = name ? WideToMultiByteString(name, -1, sys::CP_THREAD_ACP) : std::string();
  return GetFilePath(DataPathTable, id, narrow.c_str());
}

wchar_t* GetTempFilePathW(wchar_t* out, const char* name) {
  std::wstring wide = name ? MultiByteToWideString(name, -1, sys::CP_THREAD_ACP) : std::wstring();
  // Row 3 takes two strings, the product folder and the name: "shot" becomes "brevane_1/shot.tmp"
  // under the temporary folder. Nothing is created here.
  return FormatFilePathW(out, UserPathTable, 3, kProductIdW, wide.c_str());
}

FileExistsTest SetFileExistsTest(FileExistsTest test) {
  // Swapped in one atomic step without path_lock; the old test comes back so that a caller can
  // restore it, and null selects the disk check.
  return g_exists_test.exchange(test ? test : &disk_exists);
}
