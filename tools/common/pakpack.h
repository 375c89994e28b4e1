#pragma once
// pakpack: makes a PAK archive of a folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/common/pak_build.h"

namespace pakpack {

struct ScanOptions {
  bool utf8 = false;
  // When set, every entry gets this last-write time (FILETIME).
  bool fixed_time = false;
  std::uint64_t time = 0;
  // Times of single entries by relative path ('/'-separated, as on disk).
  std::map<std::string, std::uint64_t> times_of;
};

// The folder's tree as archive entries, names in CP932 or UTF-8, sorted
// case-insensitively. False (with a message) when it cannot be read.
bool ScanFolder(const std::wstring& folder, const ScanOptions& options, std::vector<pakbuild::Entry>* out,
                std::string* message);

// "123" (FILETIME) or "unix:SECONDS".
bool ParseTime(const std::string& text, std::uint64_t* out);

// The command line: pakpack [options] <folder> <archive>. Returns the exit
// status; what it reports goes to *out.
int Run(const std::vector<std::string>& args, std::string* out);

}  // namespace pakpack
