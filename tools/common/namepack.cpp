/*
 * Packs a text list into fixed-size binary records. Run reads the whole input and hands it to
 * Encode, which checks and converts line by line and calls Write once every line has passed. A bad
 * line therefore leaves the output bytes untouched, and Run opens the output file only after
 * Encode succeeds, so an existing file survives a faulty list.
 */
#include "tools/common/namepack.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/text.h"

namespace namepack {

namespace {

// Lowest byte first on any host: 0x11223344 becomes 44 33 22 11.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Fills exactly 32 bytes: a shorter text is padded with zeros, a longer one cut, and one of 32
// bytes gets no terminator.
void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
  for (std::size_t i = 0; i < 32; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

bool parse_int(const std::string& word, std::int64_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix select hexadecimal. A value too large for 64 bits is clamped to the
  // type's limit, which Encode's range checks then refuse.
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

std::string to_cp932(const std::string& utf8) {
  if (utf8.empty()) return {};
  // Goes through UTF-16, from code page 65001 (UTF-8) to 932.
  const std::wstring wide = MultiByteToWideString(utf8.data(), static_cast<int>(utf8.size()), 65001);
  return WideToMultiByteString(wide.data(), static_cast<int>(wide.size()), 932);
}

}  // namespace

std::vector<std::uint8_t> Write(const std::vector<Record>& records) {
  std::vector<std::uint8_t> out;
  out.reserve(records.size() * 72);
  for (const Record& r : records) {
    put_text(out, r.name);
    put_text(out, r.format);
    put32(out, static_cast<std::uint32_t>(r.offset));
    put32(out, r.colour);
  }
  return out;
}

bool Encode(const std::string& text, std::vector<std::uint8_t>* out, std::string* message) {
  std::vector<Record> records;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Run opens the input in binary mode, so CRLF line ends arrive with their '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string name, format, offset_text, colour_text, extra;
    words >> name >> format >> offset_text >> colour_text;
    std::int64_t offset = 0, colour = 0;
    // An empty fourth word means too few fields, a readable fifth too many. Colours may be
    // negative: -1 is stored as 0xFFFFFFFF.
    if (colour_text.empty() || (words >> extra) || !parse_int(offset_text, &offset) ||
        !parse_int(colour_text, &colour) || offset < INT32_MIN || offset > INT32_MAX || colour < INT32_MIN ||
        colour > UINT32_MAX) {
      *message = "line " + std::to_string(number) + ": expected <name> <format> <offset> <colour>\n";
      return false;
    }
    Record r{to_cp932(name), to_cp932(format), static_cast<std::int32_t>(offset),
             static_cast<std::uint32_t>(colour)};
    // The limit of 31 leaves room for a zero byte. A text that was not empty before conversion but
    // is afterwards could not be converted.
    if (r.name.size() > 31 || r.format.size() > 31 || (r.name.empty() != name.empty()) ||
        (r.format.empty() != format.empty())) {
      *message = "line " + std::to_string(number) + ": a name or format too long or not convertible\n";
      return false;
    }
    records.push_back(std::move(r));
  }
  if (records.empty()) {
    *message = "no records\n";
    return false;
  }
  *out = Write(records);
  return true;
}

int Run(const std::vector<std::string>& args, std::string* message) {
  if (args.size() != 2) {
    *message = "usage: namepack <input.txt> <output.dat>\n";
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    *message = "cannot read " + args[0] + "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> bytes;
  if (!Encode(text, &bytes, message)) return 1;
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test covers both a failed open and a failed write.
  if (!out) {
    *message = "cannot write " + args[1] + "\n";
    return 1;
  }
  return 0;
}

}  // namespace namepack
