/*
 * Loads the speaker table at the first find_speaker that finds none, keeps it in one static
 * optional and answers later lookups from memory. Parsing and installing both replace an empty
 * table by a default record, so record 0 is there for names that match nothing. References
 * returned by find_speaker point into the table and die when it is reset or replaced.
 */
#include "script/story_names.h"

#include <cstring>
#include <optional>

#include "data/fill_text.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "sys/local_alloc.h"

namespace varune::story {

namespace detail_story_names {

std::string bounded(const std::uint8_t* p, std::size_t size) {
  const void* zero = std::memchr(p, 0, size);
  // A field filled to its last byte has no zero, so the whole size is taken.
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : size;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::optional<std::vector<speaker_record_t>>& table() {
  // Empty means not loaded yet; a failed load stores the default record and is not tried again
  // until a reset.
  static std::optional<std::vector<speaker_record_t>> t;
  return t;
}

std::vector<speaker_record_t> load_table() {
  const char* path = GetFilePath(CurrentDataPathTable, 5, "mainName.dat");
  std::uint32_t size = 0;
  void* block = (path && *path) ? LoadFileA(path, &size) : nullptr;
  if (!block) return parse_speaker_table(nullptr, 0);
  // The records copy their strings out, so the block can be freed right after.
  std::vector<speaker_record_t> records = parse_speaker_table(static_cast<const std::uint8_t*>(block), size);
  sys::LocalFree(block);
  return records;
}

}  // namespace detail_story_names
namespace sn = detail_story_names;

std::vector<speaker_record_t> parse_speaker_table(const std::uint8_t* data, std::size_t size) {
  std::vector<speaker_record_t> records;
  // 150 bytes give two records; the last 6 are left over.
  const std::size_t count = data ? size / speaker_record_t::kSize : 0;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data + i * speaker_record_t::kSize;
    speaker_record_t r;
    r.name = sn::bounded(p, 32);
    r.format = sn::bounded(p + 32, 32);
    r.offset = static_cast<std::int32_t>(sn::le32(p + 64));
    r.colour = sn::le32(p + 68);
    records.push_back(std::move(r));
  }
  if (records.empty()) records.push_back({"*", "%s", 0, 0xFFFFFFFF});
  return records;
}

const speaker_record_t& find_speaker_in(const std::vector<speaker_record_t>& t, std::string_view name) {
  static const speaker_record_t fallback{"*", "%s", 0, 0xFFFFFFFF};
  if (t.empty()) return fallback;
  // Record 0 is skipped because it is the answer for unmatched names anyway.
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].name == name) return t[i];
  }
  return t.front();
}

const speaker_record_t& find_speaker(std::string_view name) {
  auto& t = sn::table();
  if (!t) t = sn::load_table();
  return find_speaker_in(*t, name);
}

void reset_speaker_table() { sn::table().reset(); }

void install_speaker_table(std::vector<speaker_record_t> records) {
  if (records.empty()) records = parse_speaker_table(nullptr, 0);
  sn::table() = std::move(records);
}

std::string format_speaker(std::string_view format, std::string_view name) { return data::fill_text(format, name); }

}  // namespace varune::story
