#pragma once
// The speaker-name table ("mainName.dat"): how a speaker's name is shown
// above the text — a decoration around the name, a shift and a colour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varune::story {

// One 72-byte record: name (32 bytes), format (32), offset in units of the
// default font height, ARGB colour.
struct speaker_record_t {
  static constexpr std::size_t kSize = 72;
  std::string name;
  std::string format;
  std::int32_t offset = 0;
  std::uint32_t colour = 0xFFFFFFFF;
};

// The records of a file's bytes (whole records only; a shorter tail is
// ignored); the single default record {"*", "%s", 0, white} when none.
std::vector<speaker_record_t> parse_speaker_table(const std::uint8_t* data, std::size_t size);

// The record for a speaker: the first of records 1, 2, … with that exact
// name, else record 0. Reads "data\mainName.dat" at the first use.
const speaker_record_t& find_speaker(std::string_view name);
// The same over a table of records (record 0 first).
const speaker_record_t& find_speaker_in(const std::vector<speaker_record_t>& table, std::string_view name);
// Forgets the loaded table (the next lookup reads the file again), or puts
// the given one in its place (tests).
void reset_speaker_table();
void install_speaker_table(std::vector<speaker_record_t> table);

// The shown name: the first "%s" of the format takes the name, "%%" gives
// "%", every other "%" is copied as it is (the format is data, never a
// printf format).
std::string format_speaker(std::string_view format, std::string_view name);

}  // namespace varune::story
