// Fuzz target of the PAK archive reader. The first byte chooses the input's
// shape: odd, the bytes are a whole archive file; even, bytes 1-4 are the
// top-level count, byte 5 the name encoding flag and the rest an inflated
// index, which is wrapped into an archive (so that the index walk itself is
// reached). The archive is mounted, every entry is found by walking the
// searches, and every file is read, into a buffer and into a growing block.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/log.h"
#include "sys/file.h"
#include "tools/common/pak_build.h"

namespace {

const std::string& DataArea() {
  static const std::string area = [] {
    std::string data;
    for (int i = 0; i < 8; ++i) data += pakbuild::Deflate(std::string(100 + i * 50, static_cast<char>('a' + i)));
    return data;
  }();
  return area;
}

// The file each input is written to (and removed after).
const std::wstring& ArchivePath() {
  static const std::wstring path = sys::TempFolder() + L"/fuzz_pak_index_" +
                                   std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count()) +
                                   L".pak";
  return path;
}

void Walk(const std::wstring& folder, int depth) {
  if (depth > kArchiveMaxDepth + 1) std::abort();  // deeper than any accepted index
  FileFindRecord record;
  std::wstring pattern = folder.empty() ? L"*" : folder + L"\\*";
  std::vector<std::pair<std::wstring, bool>> found;
  for (int ok = FindArchiveFile(&record, pattern.c_str()); ok && found.size() < 4096;
       ok = FindArchiveFile(&record, nullptr))
    found.emplace_back(record.path, (record.attributes & kArchiveDirectoryAttribute) != 0);
  for (const auto& [name, is_folder] : found) {
    std::wstring path = folder.empty() ? name : folder + L"\\" + name;
    if (is_folder) {
      Walk(path, depth + 1);
      continue;
    }
    std::uint32_t size = 0;
    if (!ReadArchiveEntry(path, nullptr, 0, &size)) continue;
    const std::uint32_t limit = std::min<std::uint32_t>(size, 1u << 20);
    std::vector<std::uint8_t> buffer(limit + 1);
    std::uint32_t got = 0;
    const int read = ReadArchiveEntry(path, buffer.data(), limit, &got);
    if (read && got > limit) std::abort();
    // The growing load gives the same bytes, or fails alike.
    sys::LocalBlock block = LoadArchiveEntry(path, limit);
    if (static_cast<bool>(block) != (read != 0)) std::abort();
    if (block && (block.size() != got || std::memcmp(block.data(), buffer.data(), got) != 0 ||
                  std::memcmp(block.data() + got, "\0\0\0\0", 4) != 0))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  if (size < 1) return 0;
  std::string file;
  if (data[0] & 1) {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    if (size < 6) return 0;
    std::uint32_t top = data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<std::uint32_t>(data[4]) << 24);
    pakbuild::Options options;
    options.utf8 = data[5] & 1;
    file = pakbuild::Assemble(std::string(reinterpret_cast<const char*>(data + 6), size - 6), top, DataArea(),
                              options);
  }
  sys::File out;
  if (!out.Open(ArchivePath(), sys::FileMode::CreateAlways) || !out.Write(file.data(), file.size())) std::abort();
  out.Close();
  if (OpenArchive(ArchivePath())) Walk(L"", 0);
  CloseArchives();
  sys::DeleteFile(ArchivePath());
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using pakbuild::Entry;
  std::vector<Entry> tree = {
      Entry::Folder("data", {Entry::File("a.dat", "alpha", 5), Entry::File("\x95\x5c.txt", "hyou"),
                             Entry::Folder("sub", {Entry::File("b.bin", std::string(300, 'b'))})}),
      Entry::File("readme", "top", 9),
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  std::string whole = "\x01" + pakbuild::Build(tree);
  seeds.emplace_back(whole.begin(), whole.end());
  // The same tree as a bare index whose entries point into the fixed data area.
  std::string index, unused;
  pakbuild::EncodeEntries(tree, index, unused, -1);
  std::string raw = std::string("\x00\x02\x00\x00\x00\x00", 6) + index;
  seeds.emplace_back(raw.begin(), raw.end());
  std::string utf8 = std::string("\x00\x01\x00\x00\x00\x01", 6) +
                     pakbuild::EncodeRecord(0, 1, 10, pakbuild::kFolderAttribute, 0, 0, 0, "\xE8\xA1\xA8") +
                     pakbuild::EncodeRecord(40, 150, 30, pakbuild::kFileAttribute, 0, 0, 0, "x");
  seeds.emplace_back(utf8.begin(), utf8.end());
  return seeds;
}
