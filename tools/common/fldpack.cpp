/*
 * Encodes a line-based text description of fixed-size rows into a little-endian binary table with
 * a header of 16, 8 or 0 bytes. Encode strips each line's comment, splits the line into words and
 * acts on the first; for a row, put_field appends one kind:value word after another. Rows and tail
 * bytes gather in separate buffers, and the header is made after the last line, when size and
 * count are known. The first bad line ends the work with a message.
 */
#include "tools/common/fldpack.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "sys/codepage.h"
#include "tools/common/tool_files.h"

namespace fldpack {

namespace {

constexpr const char* kUsage = "usage: fldpack <input.txt> <output.dat>\n";

// Keeps the low width bytes, lowest first: 0x1234 at width 2 gives 34 12. Negative numbers arrive
// as two's complement, so -2 gives FE FF.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The lower limit is signed and the upper one unsigned so that one function serves i64 and u64
// alike; a negative result comes back as 64-bit two's complement.
bool parse_int(const std::string& s, std::int64_t lo, std::uint64_t hi, std::uint64_t* out) {
  if (s.empty()) return false;
  std::string body = s;
  bool negative = false;
  if (body[0] == '-' || body[0] == '+') {
    negative = body[0] == '-';
    body = body.substr(1);
  }
  if (body.empty()) return false;
  // Without the prefix the base is 10, so "010" is ten; a bare "0x" stops at the x and fails.
  const bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  errno = 0;
  char* end = nullptr;
  const unsigned long long m = std::strtoull(body.c_str(), &end, hex ? 16 : 10);
  if (*end || errno == ERANGE) return false;
  if (negative) {
    // Builds the magnitude of lo without negating INT64_MIN, which would overflow. For i8 it is
    // 127 + 1 = 128, so -128 passes and -129 fails; a lo of 0 refuses a minus sign.
    if (lo >= 0 || m > static_cast<std::uint64_t>(-(lo + 1)) + 1) return false;
    *out = 0 - static_cast<std::uint64_t>(m);
  } else {
    if (m > hi) return false;
    *out = m;
  }
  return true;
}

bool parse_hex(const std::string& s, std::vector<std::uint8_t>* out) {
  if (s.size() % 2) return false;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = s.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    out->push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// Splits a line into fields; a quoted part keeps its blanks.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    // The quotes stay in the field, since put_field looks for them: str:8:"a b" comes out as one
    // word.
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct Field {
  const char* name;
  std::size_t width;
  std::int64_t lo;
  std::uint64_t hi;
};
// i8 and i16 keep to the signed range, so i8:200 fails, while i64, like i32, also takes the
// unsigned one.
constexpr Field kInts[] = {
    {"i8", 1, -128, 127},
    {"u8", 1, 0, 0xFF},
    {"i16", 2, -32768, 32767},
    {"u16", 2, 0, 0xFFFF},
    {"i32", 4, -2147483648LL, 0xFFFFFFFFu},  // also takes unsigned spellings such as 0x80000000
    {"u32", 4, 0, 0xFFFFFFFFu},
    {"i64", 8, INT64_MIN, 0xFFFFFFFFFFFFFFFFull},
    {"u64", 8, 0, 0xFFFFFFFFFFFFFFFFull},
};

// One field into the row; an error text or empty.
std::string put_field(const std::string& field, std::vector<std::uint8_t>& row) {
  const std::size_t colon = field.find(':');
  if (colon == std::string::npos) return "a field is kind:value: " + field;
  const std::string kind = field.substr(0, colon);
  const std::string value = field.substr(colon + 1);
  for (const Field& f : kInts) {
    if (kind != f.name) continue;
    std::uint64_t v = 0;
    if (!parse_int(value, f.lo, f.hi, &v)) return "bad " + kind + " value: " + value;
    put_le(row, v, f.width);
    return {};
  }
  if (kind == "f32" || kind == "f64") {
    char* end = nullptr;
    const double d = std::strtod(value.c_str(), &end);
    if (*end || value.empty()) return "bad real: " + value;
    if (kind == "f32") {
      // Going through an integer makes the byte order independent of the host: f32:1 has the bits
      // 0x3F800000 and is stored as 00 00 80 3F.
      const float f = static_cast<float>(d);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put_le(row, bits, 4);
    } else {
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      put_le(row, bits, 8);
    }
    return {};
  }
  if (kind == "hex") {
    std::vector<std::uint8_t> bytes;
    if (!parse_hex(value, &bytes)) return "bad hex bytes: " + value;
    row.insert(row.end(), bytes.begin(), bytes.end());
    return {};
  }
  if (kind == "pad" || kind == "at") {
    std::uint64_t n = 0;
    // The cap bounds what one field can add, because Encode compares the row with row_size only
    // after the field is in.
    if (!parse_int(value, 0, 1u << 20, &n)) return "bad count: " + value;
    if (kind == "pad") {
      row.resize(row.size() + n, 0);
    } else {
      // The value is an offset from the row's start: after six bytes, at:16 adds ten zeros, at:6
      // adds none and at:4 fails.
      if (n < row.size()) return "at:" + value + " goes back";
      row.resize(n, 0);
    }
    return {};
  }
  if (kind == "str") {
    const std::size_t second = value.find(':');
    std::uint64_t width = 0;
    if (second == std::string::npos || !parse_int(value.substr(0, second), 0, 1u << 20, &width))
      return "str needs str:N:\"text\": " + field;
    std::string text = value.substr(second + 1);
    // The size test keeps a lone quote from passing as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return "str text must be quoted: " + field;
    text = sys::Utf8ToCp932(text.substr(1, text.size() - 2));
    // The width counts CP932 bytes and may be filled: str:4:"abcd" has no terminating zero,
    // str:4:"ab" gets two.
    if (text.size() > width) return "text longer than its field: " + field;
    text.resize(width, '\0');
    row.insert(row.end(), text.begin(), text.end());
    return {};
  }
  return "unknown field kind: " + kind;
}

}  // namespace

bool Encode(const std::string& text, std::vector<std::uint8_t>* out, std::string* message) {
  enum class Format { fld0, fld1, raw } format = Format::fld1;
  // The recorded values replace only numbers in the header; rows are still laid out by row_size.
  std::optional<std::uint64_t> row_size, recorded_size, recorded_row_size, recorded_count;
  std::vector<std::uint8_t> rows, tail;
  std::uint64_t count = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    *message = "fldpack: line " + std::to_string(number) + ": " + what + "\n";
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    bool quoted = false;
    // A '#' inside quotes is text, so str:4:"a#b" stays whole.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == '#' && !quoted) {
        line.resize(i);
        break;
      }
    }
    const std::vector<std::string> words = split(line);
    if (words.empty()) continue;
    const std::string& directive = words[0];
    auto number_arg = [&](std::optional<std::uint64_t>* to) {
      std::uint64_t v = 0;
      if (words.size() != 2 || !parse_int(words[1], 0, 0xFFFFFFFFu, &v)) return false;
      *to = v;
      return true;
    };
    if (directive == "format") {
      if (words.size() != 2) return fail("format FLD0|FLD1|raw");
      if (words[1] == "FLD0") format = Format::fld0;
      else if (words[1] == "FLD1") format = Format::fld1;
      else if (words[1] == "raw") format = Format::raw;
      else return fail("unknown format " + words[1]);
    } else if (directive == "row_size") {
      if (!number_arg(&row_size) || *row_size == 0) return fail("row_size needs a positive number");
    } else if (directive == "recorded_size") {
      if (!number_arg(&recorded_size)) return fail("recorded_size needs a number");
    } else if (directive == "recorded_row_size") {
      if (!number_arg(&recorded_row_size)) return fail("recorded_row_size needs a number");
    } else if (directive == "recorded_count") {
      if (!number_arg(&recorded_count)) return fail("recorded_count needs a number");
    } else if (directive == "row") {
      if (!row_size) return fail("row before row_size");
      std::vector<std::uint8_t> row;
      for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string error = put_field(words[i], row);
        if (!error.empty()) return fail(error);
        if (row.size() > *row_size) return fail("the row is longer than row_size");
      }
      // Short rows are filled with zeros: with row_size 8, "row u16:1" gives 01 00 and six zeros,
      // and a bare "row" gives eight.
      row.resize(*row_size, 0);
      rows.insert(rows.end(), row.begin(), row.end());
      ++count;
    } else if (directive == "tail") {
      // Tail lines add up in order and land after the last row wherever they stand; they count in
      // the total size but not in the row count.
      for (std::size_t i = 1; i < words.size(); ++i)
        if (!parse_hex(words[i], &tail)) return fail("bad hex bytes: " + words[i]);
    } else {
      return fail("unknown directive " + directive);
    }
  }
  if (!row_size) return fail("no row_size");
  // Cleared only once the input is accepted, so a failed call leaves the caller's bytes as they
  // were.
  out->clear();
  const std::size_t header = format == Format::fld1 ? 16 : format == Format::fld0 ? 8 : 0;
  // Two rows of 8 bytes and a tail of 4 give 16 + 16 + 4 = 36 under FLD1.
  const std::uint64_t total = header + rows.size() + tail.size();
  if (format != Format::raw) {
    const char* magic = format == Format::fld1 ? "FLD1" : "FLD0";
    out->insert(out->end(), magic, magic + 4);
    put_le(*out, recorded_size.value_or(total), 4);
    if (format == Format::fld1) {
      put_le(*out, recorded_row_size.value_or(*row_size), 4);
      put_le(*out, recorded_count.value_or(count), 4);
    }
  }
  out->insert(out->end(), rows.begin(), rows.end());
  out->insert(out->end(), tail.begin(), tail.end());
  return true;
}

int Run(const std::vector<std::string>& args, std::string* message) {
  return toolfiles::PackTextFile("fldpack", kUsage, args, &Encode, message);
}

}  // namespace fldpack
