/*
 * Reads a folder into a tree of pakbuild entries and writes it out as one archive. Run parses the
 * options, ScanFolder checks the folder and starts the recursive scan, and pakbuild::Build lays
 * out the bytes. All file contents and the finished archive are held in memory, and the output is
 * opened only when the scan has succeeded.
 */
#include "tools/common/pakpack.h"

#include <cstdlib>

#include "sys/codepage.h"
#include "sys/file.h"

namespace pakpack {

namespace {

// In units of 100 ns: 11644473600 seconds lie between 1601 and 1970, times 10000000.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;  // 1970 in FILETIME

const char* kUsage =
    "usage: pakpack [options] <folder> <archive.pak>\n"
    "  --utf8               names in UTF-8 (default: CP932)\n"
    "  --level=N            deflate level, -1 or 0..9 (default -1)\n"
    "  --mtime=T            every entry's last-write time\n"
    "  --mtime-of=PATH=T    one entry's time (PATH relative, '/' or '\\')\n"
    "  --fault=KIND         damage the archive: bad-magic, offset10, truncated-index,\n"
    "                       index-size, walk-past-index, corrupt-data, data-past-end\n"
    "  T is a FILETIME (100 ns since 1601) or unix:SECONDS\n";

// Handles one folder level and calls itself for subfolders. It stops at the first failure, and
// *out may then hold the entries read so far, so callers must drop it.
bool scan(const std::wstring& folder, const std::string& relative, const ScanOptions& options,
          std::vector<pakbuild::Entry>* out, std::string* message) {
  for (const sys::DirEntry& d : sys::ListDirectory(folder)) {
    std::string utf8_name = sys::WideToUtf8(d.name);
    // Kept in UTF-8 with '/' whatever the archive's encoding, because the keys of times_of and the
    // messages use this form.
    std::string rel = relative.empty() ? utf8_name : relative + "/" + utf8_name;
    pakbuild::Entry e;
    if (options.utf8) {
      e.name = utf8_name;
    } else {
      bool lossy = false;
      // The first call only measures, the second fills the name. The length is passed explicitly,
      // so no terminator is counted.
      int n = sys::WideCharToMultiByte(sys::CP_SJIS, 0, d.name.c_str(), static_cast<int>(d.name.size()), nullptr,
                                       0, nullptr, &lossy);
      e.name.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n > 0)
        sys::WideCharToMultiByte(sys::CP_SJIS, 0, d.name.c_str(), static_cast<int>(d.name.size()), e.name.data(),
                                 n, nullptr, &lossy);
      // A lossy conversion would store a different name from the one on disk, so the scan stops
      // instead.
      if (lossy || e.name.empty()) {
        *message = "pakpack: the name has no CP932 form (use --utf8): " + rel + "\n";
        return false;
      }
    }
    e.directory = d.is_directory;
    e.write_time = options.fixed_time ? options.time : d.write_time;
    // The most specific time wins: a single entry's time over the fixed one, and that over the
    // time on disk.
    if (auto it = options.times_of.find(rel); it != options.times_of.end()) e.write_time = it->second;
    std::wstring path = folder + L"/" + d.name;
    if (d.is_directory) {
      if (!scan(path, rel, options, &e.children, message)) return false;
    } else {
      sys::File file;
      std::size_t done = 0;
      // The buffer takes the size from the directory listing; a file that yields fewer bytes when
      // read is refused.
      e.data.resize(static_cast<std::size_t>(d.size));
      if (!file.Open(path, sys::FileMode::Read) || !file.Read(e.data.data(), e.data.size(), &done) ||
          done != e.data.size()) {
        *message = "pakpack: cannot read " + rel + "\n";
        return false;
      }
    }
    out->push_back(std::move(e));
  }
  return true;
}

// An unknown kind leaves *out as it was.
bool parse_fault(const std::string& kind, pakbuild::Fault* out) {
  static const std::map<std::string, pakbuild::Fault> kinds = {
      {"bad-magic", pakbuild::Fault::BadMagic},
      {"offset10", pakbuild::Fault::Offset10},
      {"truncated-index", pakbuild::Fault::TruncatedIndex},
      {"index-size", pakbuild::Fault::IndexSize},
      {"walk-past-index", pakbuild::Fault::WalkPastIndex},
      {"corrupt-data", pakbuild::Fault::CorruptData},
      {"data-past-end", pakbuild::Fault::DataPastEnd},
  };
  auto it = kinds.find(kind);
  if (it == kinds.end()) return false;
  *out = it->second;
  return true;
}

// Counts folders as well as files: a folder holding two files adds 3.
std::size_t count_entries(const std::vector<pakbuild::Entry>& entries) {
  std::size_t n = entries.size();
  for (const auto& e : entries) n += count_entries(e.children);
  return n;
}

}  // namespace

// For example, "unix:1" gives 116444736010000000, while "1" stays 1 as a FILETIME.
bool ParseTime(const std::string& text, std::uint64_t* out) {
  std::string digits = text.rfind("unix:", 0) == 0 ? text.substr(5) : text;
  // Digits only: std::strtoull would also take blanks and a sign.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
  if (*end) return false;
  *out = text.rfind("unix:", 0) == 0 ? kUnixEpoch + v * 10000000ull : v;
  return true;
}

bool ScanFolder(const std::wstring& folder, const ScanOptions& options, std::vector<pakbuild::Entry>* out,
                std::string* message) {
  if (!sys::DirectoryExists(folder)) {
    *message = "pakpack: no such folder: " + sys::WideToUtf8(folder) + "\n";
    return false;
  }
  return scan(folder, "", options, out, message);
}

int Run(const std::vector<std::string>& args, std::string* out) {
  ScanOptions scan_options;
  pakbuild::Options build;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    // An option whose time or fault kind does not parse matches none of its own branches and ends
    // in the '-' branch, which prints the usage.
    std::uint64_t t = 0;
    if (a == "--utf8") {
      scan_options.utf8 = true;
      // Set together with the scan option, so that the header's flag agrees with the encoding of
      // the names.
      build.utf8 = true;
    } else if (a.rfind("--level=", 0) == 0) {
      build.level = std::atoi(a.c_str() + 8);
      if (build.level < -1 || build.level > 9) {
        *out = kUsage;
        return 2;
      }
    } else if (a.rfind("--mtime=", 0) == 0 && ParseTime(a.substr(8), &t)) {
      scan_options.fixed_time = true;
      scan_options.time = t;
    } else if (a.rfind("--mtime-of=", 0) == 0 && a.find('=', 11) != std::string::npos &&
               ParseTime(a.substr(a.rfind('=') + 1), &t)) {
      // The last '=' separates the time, so a path may contain one: "--mtime-of=a=b.txt=5" sets
      // the time of "a=b.txt" to 5. The prefix is 11 characters long.
      std::string path = a.substr(11, a.rfind('=') - 11);
      for (char& c : path)
        if (c == '\\') c = '/';
      scan_options.times_of[path] = t;
    } else if (a.rfind("--fault=", 0) == 0 && parse_fault(a.substr(8), &build.fault)) {
    } else if (!a.empty() && a[0] == '-') {
      *out = kUsage;
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    *out = kUsage;
    return 2;
  }
  std::vector<pakbuild::Entry> tree;
  // ScanFolder has already put its message in *out.
  if (!ScanFolder(sys::WidePath(positional[0]), scan_options, &tree, out)) return 1;
  std::string bytes = pakbuild::Build(tree, build);
  sys::File file;
  if (!file.Open(sys::WidePath(positional[1]), sys::FileMode::CreateAlways) || !file.Write(bytes.data(), bytes.size())) {
    *out = "pakpack: cannot write " + positional[1] + "\n";
    return 1;
  }
  *out = "pakpack: " + std::to_string(count_entries(tree)) + " entries, " + std::to_string(bytes.size()) +
         " bytes -> " + positional[1] + "\n";
  return 0;
}

}  // namespace pakpack
