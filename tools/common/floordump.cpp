/*
 * Turns command-line words into one generated floor, printed as text. Run checks the arguments
 * with parse_word and parse_mode, loads the optional row, then lets stratum choose a generator and
 * runs it on an empty map. The program-wide generator is reset before the choice and read after
 * the build, so the order of those steps decides the last line printed.
 */
#include "tools/common/floordump.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "stratum/floor_build.h"
#include "stratum/floor_dump.h"
#include "stratum/room_text.h"
#include "tools/common/tool_files.h"
#include "vlib/global_xorshift.h"

namespace floordump {

namespace {

constexpr const char* kUsage = "usage: floordump --seed X Y Z W [--row FILE] [--mode N]\n";

// Accepts a word only if the whole of it is a number of at most 32 bits; *out is written on
// success alone. A bare "0x" takes the decimal path, where only the "0" is read, and so fails the
// length check.
bool parse_word(const std::string& s, std::uint32_t* out) {
  if (s.empty()) return false;
  std::size_t used = 0;
  unsigned long long v = 0;
  try {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      // Ten characters are the prefix and eight digits, the most that 32 bits need.
      if (s.size() > 10) return false;
      v = std::stoull(s.substr(2), &used, 16);
      // The prefix was cut off before parsing, so it is added back for the comparison with the
      // full length.
      used += 2;
    } else {
      // std::stoull would skip leading blanks and take a minus sign, wrapping the value around.
      if (s[0] < '0' || s[0] > '9') return false;
      v = std::stoull(s, &used, 10);
    }
  } catch (const std::exception&) {
    return false;
  }
  if (used != s.size() || v > 0xFFFFFFFFull) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool parse_mode(const std::string& s, std::int32_t* out) {
  std::size_t used = 0;
  long long v = 0;
  try {
    // An empty or non-numeric word throws here, so it needs no check of its own.
    v = std::stoll(s, &used, 10);
  } catch (const std::exception&) {
    return false;
  }
  if (used != s.size() || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

char tile_char(const varune::ROGUE::RogueTile& t) {
  using namespace varune::ROGUE;
  if (t.kind == TILE_WALL) return '#';
  if (t.kind == TILE_PASSAGE) return '.';
  if (t.kind != TILE_ROOM) return '?';
  if (t.room >= 1 && t.room <= 9) return static_cast<char>('0' + t.room);
  // Room 10 gives 'a' and room 35 gives 'z'; a number outside 1 to 35 falls through to '*'.
  if (t.room >= 10 && t.room <= 35) return static_cast<char>('a' + (t.room - 10));
  return '*';
}

}  // namespace

int Run(const std::vector<std::string>& args, std::string* out, std::string* err) {
  using namespace varune;
  out->clear();
  err->clear();
  std::uint32_t seed[4] = {};
  bool have_seed = false;
  std::string row_file;
  std::int32_t mode = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--seed") {
      // The last word sits at i + 4: with --seed first, five arguments are the least that pass.
      if (i + 4 >= args.size()) {
        *err = "floordump: --seed needs four words\n" + std::string(kUsage);
        return 2;
      }
      for (int k = 0; k < 4; ++k) {
        if (!parse_word(args[i + 1 + k], &seed[k])) {
          *err = "floordump: bad seed word '" + args[i + 1 + k] + "' (decimal or 0x-hexadecimal, 32 bits)\n";
          return 2;
        }
      }
      have_seed = true;
      // Skips the four words; the loop's own step then passes --seed itself.
      i += 4;
    } else if (a == "--row") {
      if (i + 1 >= args.size()) {
        *err = "floordump: --row needs a file\n" + std::string(kUsage);
        return 2;
      }
      row_file = args[++i];
    } else if (a == "--mode") {
      if (i + 1 >= args.size() || !parse_mode(args[i + 1], &mode)) {
        *err = "floordump: --mode needs a whole number\n" + std::string(kUsage);
        return 2;
      }
      ++i;
    } else {
      *err = "floordump: unknown argument '" + a + "'\n" + std::string(kUsage);
      return 2;
    }
  }
  if (!have_seed) {
    *err = "floordump: --seed is required\n" + std::string(kUsage);
    return 2;
  }

  std::vector<stratum::roominf_t> rows;
  std::uint32_t key = 0;
  if (!row_file.empty()) {
    std::string text;
    if (!toolfiles::ReadAll(row_file, &text)) {
      *err = "floordump: cannot read " + row_file + "\n";
      return 2;
    }
    stratum::roominf_t row = stratum::roominf_t::builtin();
    std::string message;
    if (!stratum::parse_room_row(text, row, message)) {
      *err = "floordump: " + row_file + ": " + message + "\n";
      return 2;
    }
    key = row.key_value();
    rows.push_back(row);
  }

  // In place before the seeding, choice and build, so that their log lines reach err.
  toolfiles::LogToText log(err);
  // The program-wide generator as the program starts.
  global_xorshift_seed(xorshift128_t{});
  const stratum::floor_seed_t floor_seed = stratum::floor_seed_from({seed[0], seed[1], seed[2], seed[3]});
  const stratum::floor_choice_t choice =
      stratum::choose_floor_generator(floor_seed, mode, key, stratum::make_room_rows(std::move(rows)));
  ROGUE::CRogueMap map;
  // Only std::domain_error counts as a failed build; its text replaces the map. Other exceptions
  // leave Run.
  try {
    choice.generator(map);
  } catch (const std::domain_error& e) {
    *out = std::string(e.what()) + "\n";
    return 1;
  }

  for (const std::string& line : stratum::rogue_map_lines(map)) *out += line + "\n";
  *out += "\n";
  for (std::int32_t y = 0; y < map.height; ++y) {
    std::string line;
    line.reserve(static_cast<std::size_t>(map.width) + 1);
    for (std::int32_t x = 0; x < map.width; ++x)
      line += tile_char(map.tiles[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                                  static_cast<std::size_t>(x)]);
    *out += line + "\n";
  }
  *out += "\n";
  const xorshift128_t s = global_xorshift_state();
  char last[64];
  // The line takes 56 characters and the terminator, which fits the 64 bytes.
  std::snprintf(last, sizeof(last), "floor_random after: %08x %08x %08x %08x\n", s.x, s.y, s.z, s.w);
  *out += last;
  return 0;
}

}  // namespace floordump
