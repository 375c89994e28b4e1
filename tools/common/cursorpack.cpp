/*
 * Turns a text description of cursor sets into raw binary records, or draws a sample cursor sheet
 * as a PNG. Run picks the mode from its first argument, builds the bytes in memory and writes them
 * last. For a description, Parse fills the records line by line and Encode copies their memory out
 * as it stands, so the layout of CursorRecord is the file format.
 */
#include "tools/common/cursorpack.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sys/codepage.h"
#include "sys/image.h"

namespace cursorpack {

namespace {

// A carriage return counts as blank because Run opens the description in binary mode, where a CRLF
// line still carries it.
std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Wants exactly count numbers: for two, "32 32" passes, while "32" and "32 32 1" fail.
bool Ints(const std::string& text, int count, long* out) {
  std::istringstream in(text);
  for (int i = 0; i < count; ++i) {
    if (!(in >> out[i])) return false;
  }
  std::string rest;
  return !(in >> rest);
}

}  // namespace

bool Parse(const std::string& text, std::vector<varune::app::CursorRecord>* sets, std::string* error) {
  sets->clear();
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line;
    // The cut comes before any other test, so a name or file can't contain '#'.
    const std::string l = Trim(raw.substr(0, raw.find('#')));
    if (l.empty()) continue;
    if (l == "[set]") {
      varune::app::CursorRecord r;
      // Encode writes the record byte for byte, so unset fields need a fixed value. The animations
      // then start at one frame, which stands for types without an anim line.
      std::memset(&r, 0, sizeof r);
      for (auto& a : r.animation) a.frames = 1;
      sets->push_back(r);
      continue;
    }
    if (sets->empty()) return fail("a value before the first [set]");
    varune::app::CursorRecord& r = sets->back();
    const std::size_t eq = l.find('=');
    if (eq == std::string::npos) return fail("no '='");
    const std::string key = Trim(l.substr(0, eq)), value = Trim(l.substr(eq + 1));
    long v[2] = {0, 0};
    if (key == "name" || key == "file") {
      const std::string stored = key == "name" ? sys::Utf8ToCp932(value) : value;
      const std::size_t room = key == "name" ? sizeof r.name : sizeof r.file;
      // The length counts after conversion to CP932, and one byte stays free for the terminating
      // zero: a 64-byte array takes 63.
      if (stored.size() >= room) return fail(key + " is longer than " + std::to_string(room - 1) + " bytes");
      std::memcpy(key == "name" ? r.name : r.file, stored.c_str(), stored.size() + 1);
    } else if (key == "cell") {
      if (!Ints(value, 2, v) || v[0] <= 0 || v[1] <= 0 || v[0] > 256 || v[1] > 256) {
        return fail("cell wants a width and a height of 1 to 256");
      }
      r.width = static_cast<std::int32_t>(v[0]);
      r.height = static_cast<std::int32_t>(v[1]);
    } else if (key.rfind("hot ", 0) == 0 || key.rfind("anim ", 0) == 0) {
      // The key was trimmed, so a bare "hot" lacks the prefix's blank and ends as an unknown key.
      const bool hot = key[0] == 'h';
      char* end = nullptr;
      const std::string number = Trim(key.substr(hot ? 4 : 5));
      const long type = std::strtol(number.c_str(), &end, 10);
      if (number.empty() || *end || type < 0 || type > 15) return fail("the type is 0 to 15");
      if (!Ints(value, 2, v) || v[0] < 0 || v[1] < 0) return fail(key + " wants two numbers of 0 or more");
      if (hot) {
        r.hot_spot[type] = {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])};
      } else {
        r.animation[type] = {static_cast<std::int32_t>(v[0]), static_cast<std::uint32_t>(v[1])};
      }
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  if (sets->empty()) {
    *error = "no [set]";
    return false;
  }
  return true;
}

std::vector<std::uint8_t> Encode(const std::vector<varune::app::CursorRecord>& sets) {
  std::vector<std::uint8_t> bytes(sets.size() * sizeof(varune::app::CursorRecord));
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (!sets.empty()) std::memcpy(bytes.data(), sets.data(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> DemoSheetPng() {
  constexpr int kCell = 32, kColumns = 5, kFrames = 3;
  constexpr int kWidth = kCell * kColumns, kHeight = kCell * kFrames;
  std::vector<std::uint32_t> pixels(kWidth * kHeight, 0);
  // An arrow with its tip at (1, 1): a white body with a dark outline; the
  // columns differ in colour, the frames of column 0 in brightness.
  const std::uint32_t body[kColumns] = {0xFFF4F0E0u, 0xFFFFD060u, 0xFF80C8FFu, 0xFFA0F0A0u, 0xFFF4F0E0u};
  for (int column = 0; column < kColumns; ++column) {
    for (int frame = 0; frame < kFrames; ++frame) {
      std::uint32_t fill = body[column];
      if (column == 0 && frame > 0) fill = frame == 1 ? 0xFFFFFFC0u : 0xFFFFE8A0u;
      for (int y = 0; y < 22; ++y) {
        // Rows 0 to 15 widen into the head, rows 16 to 21 narrow as the shaft: row 10 covers x 0
        // to 10, row 18 covers x 0 to 4.
        const int span = y < 16 ? y / 1 : 22 - y;
        for (int x = 0; x <= span && x < 16; ++x) {
          const bool edge = x == 0 || x == span || y == 21 || (y < 16 && x == y);
          // Offsets reach 16 across and 22 down, so an arrow stays inside its 32-pixel cell. The
          // tip in column 2, frame 1 is at 33 * 160 + 65 = 5345.
          pixels[(frame * kCell + 1 + y) * kWidth + column * kCell + 1 + x] = edge ? 0xFF202020u : fill;
        }
      }
    }
  }
  std::vector<std::uint8_t> png;
  sys::EncodePng(pixels.data(), kWidth, kHeight, true, &png);
  return png;
}

// Returns 2 for a wrong argument count, 1 when reading, parsing or writing fails, and 0 with the
// size in the message.
int Run(const std::vector<std::string>& args, std::string* message) {
  const std::string usage = "usage: cursorpack <sets.txt> <mainCursor.dat> | cursorpack --sheet <sheet.png>\n";
  if (args.size() != 2) {
    *message = usage;
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (args[0] == "--sheet") {
    bytes = DemoSheetPng();
  } else {
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
      *message = args[0] + ": cannot be read\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<varune::app::CursorRecord> sets;
    std::string error;
    if (!Parse(text.str(), &sets, &error)) {
      *message = args[0] + ": " + error + "\n";
      return 1;
    }
    bytes = Encode(sets);
  }
  // Opening truncates the target, so it waits until the bytes are ready; a bad description leaves
  // an old file as it was.
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    *message = args[1] + ": cannot be written\n";
    return 1;
  }
  *message = args[1] + ": " + std::to_string(bytes.size()) + " bytes\n";
  return 0;
}

}  // namespace cursorpack
