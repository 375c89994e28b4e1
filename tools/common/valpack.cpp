/*
 * Turns JSON-like text into packed bytes in one pass, with no tree in between: the
 * recursive-descent parser hands each key and value to a writer as soon as it is read. Document
 * opens the root, Members and Elements loop over its contents, and Value picks the form by the
 * next character or word and recurses for nested containers. They share the read position and the
 * first error text, which Document turns into a message with line and column. Run writes the
 * output file only after the whole text has parsed.
 */
#include "tools/common/valpack.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sys/codepage.h"
#include "tools/common/tool_files.h"
#include "vlib/packed_writer.h"

namespace valpack {

namespace {

constexpr const char* kUsage = "usage: valpack [--strings] [--raw] <input.txt> <output.dat>\n";
// Bounds the recursion through Value, Members and Elements, and so the stack. The root is level 1,
// so 256 levels including the root are accepted and the 257th is refused.
constexpr int kMaxDepth = 256;

class Parser {
 public:
  Parser(const std::string& text, const Options& options) : text_(text), options_(options) {}

  bool Document(std::vector<std::uint8_t>* out, std::string* message) {
    SkipSpace();
    const char c = Peek();
    if (c != '{' && c != '[') return Fail("the document must be an object or an array", message);
    // Declared before the root writer, which is given its address, so that it is destroyed after
    // it.
    varune::value_string_table_t table;
    varune::value_writer_t root(c == '{' ? varune::packed_object : varune::packed_array,
                                options_.string_table ? &table : nullptr);
    ++pos_;
    if (!(c == '{' ? Members(root, 1) : Elements(root, 1))) return Fail(error_, message);
    SkipSpace();
    if (pos_ < text_.size()) return Fail("text after the document", message);
    *out = root.finish();
    return true;
  }

 private:
  // The end of the text reads as '\0', which matches no token, so callers can test a character
  // without a bounds check.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // The first error wins, because the innermost one is the most exact. For an unclosed bin text
  // RawString records "unterminated text", and Value's later "bin needs a quoted hex text" is
  // dropped.
  bool Error(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  bool Fail(const std::string& what, std::string* message) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    *message = "valpack: line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what + "\n";
    return false;
  }

  // After '{': members up to '}'.
  bool Members(varune::value_writer_base_t& w, int depth) {
    for (;;) {
      SkipSpace();
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      std::string key;
      if (Peek() == '"') {
        if (!String(&key)) return false;
      } else if (!Word(&key) || key.empty()) {
        return Error("a key expected");
      }
      SkipSpace();
      if (Peek() != ':') return Error("':' expected");
      ++pos_;
      w.write(std::string_view(key));
      if (!Value(w, depth)) return false;
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() != '}') {
        return Error("',' or '}' expected");
      }
    }
  }

  // After '[': elements up to ']'.
  bool Elements(varune::value_writer_base_t& w, int depth) {
    for (;;) {
      SkipSpace();
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      if (!Value(w, depth)) return false;
      SkipSpace();
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() != ']') {
        return Error("',' or ']' expected");
      }
    }
  }

  bool Value(varune::value_writer_base_t& w, int depth) {
    SkipSpace();
    const char c = Peek();
    if (c == '{' || c == '[') {
      // Checked before the bracket is consumed, so the message points at the bracket that goes too
      // deep.
      if (depth >= kMaxDepth) return Error("nested too deeply");
      ++pos_;
      auto scope = c == '{' ? w.open_object() : w.open_array();
      return c == '{' ? Members(scope, depth + 1) : Elements(scope, depth + 1);
    }
    if (c == '"') {
      std::string s;
      if (!String(&s)) return false;
      w.write(std::string_view(s));
      return true;
    }
    std::string word;
    if (!Word(&word) || word.empty()) return Error("a value expected");
    // Keywords must match the whole word in lower case. "True" falls through to Number, where its
    // 'e' makes it a real, and it ends as "bad number".
    if (word == "true" || word == "false") {
      w.write(word == "true");
      return true;
    }
    if (word == "null") {
      w.write_null();
      return true;
    }
    if (word == "bin") {
      std::string hex;
      // No space is skipped here: the quote must follow bin directly.
      if (Peek() != '"' || !RawString(&hex)) return Error("bin needs a quoted hex text");
      std::vector<std::uint8_t> bytes;
      if (!Hex(hex, &bytes)) return Error("bad hex digits");
      w.write_binary(bytes.data(), bytes.data() + bytes.size());
      return true;
    }
    return Number(word, w);
  }

  // Blanks between digits are dropped first, so "0A ff" gives the bytes 0x0A and 0xFF; an odd
  // number of remaining characters fails.
  static bool Hex(const std::string& hex, std::vector<std::uint8_t>* out) {
    std::string digits;
    for (char ch : hex)
      if (ch != ' ') digits += ch;
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      char* end = nullptr;
      const std::string pair = digits.substr(i, 2);
      const long v = std::strtol(pair.c_str(), &end, 16);
      if (*end) return false;
      out->push_back(static_cast<std::uint8_t>(v));
    }
    return true;
  }

  bool Number(const std::string& word, varune::value_writer_base_t& w) {
    std::string body = word;
    std::string sign;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
      sign = body.substr(0, 1);
      body = body.substr(1);
    }
    // Decided before the test for a real, since hexadecimal digits include 'e': 0x1e is the
    // integer 30, not an exponent form.
    const bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    const bool is_unsigned = !body.empty() && (body.back() == 'u' || body.back() == 'U');
    if (is_unsigned) body.pop_back();
    const bool real = !hex && (body.find_first_of(".eE") != std::string::npos || body == "inf" || body == "nan");
    if (real) {
      if (is_unsigned) return Error("a real cannot be unsigned: " + word);
      char* end = nullptr;
      const std::string all = sign + body;
      const double d = std::strtod(all.c_str(), &end);
      if (*end) return Error("bad number: " + word);
      w.write(d);
      return true;
    }
    // strtoull would itself accept a further sign, so a decimal body must be digits only; "--5"
    // stops here.
    if (body.empty() || (!hex && body.find_first_not_of("0123456789") != std::string::npos))
      return Error("bad value: " + word);
    // strtoull reports overflow only through errno, and its overflow result is also a valid 64-bit
    // value, so errno must be cleared first.
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(body.c_str(), &end, hex ? 16 : 10);
    if (*end || errno == ERANGE) return Error("bad number: " + word);
    if (is_unsigned) {
      if (sign == "-") return Error("an unsigned number cannot be negative: " + word);
      w.write(static_cast<std::uint64_t>(magnitude));
      return true;
    }
    if (sign == "-") {
      // The negative range reaches one further than the positive one, so 2^63 itself is allowed.
      if (magnitude > 9223372036854775808ull) return Error("out of range: " + word);
      // The subtraction is done unsigned, where wrapping is defined: 5 becomes 2^64 - 5, which
      // converts to -5. This also covers the lowest value, whose magnitude has no signed form.
      w.write(static_cast<std::int64_t>(0 - magnitude));
      return true;
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
      return Error("out of range (use the u suffix): " + word);
    w.write(static_cast<std::int64_t>(magnitude));
    return true;
  }

  // Takes the longest run of word characters. Signs and '.' belong to it so that a number such as
  // -1.5e+3 arrives in one piece.
  bool Word(std::string* out) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '+' || c == '-';
      if (!ok) break;
      out->push_back(c);
      ++pos_;
    }
    return true;
  }

  // A quoted text without escapes or conversion (hex digits of bin).
  bool RawString(std::string* out) {
    // Steps over the opening quote, which the caller has already seen; String begins the same way.
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') out->push_back(text_[pos_++]);
    if (pos_ >= text_.size()) return Error("unterminated text");
    ++pos_;
    return true;
  }

  // Ordinary text collects in pending and is converted in runs, while a \x byte goes straight to
  // the output, so conversion cannot change it.
  bool String(std::string* out) {
    ++pos_;
    std::string pending;  // UTF-8 still to convert
    auto flush = [&] {
      *out += options_.raw ? pending : sys::Utf8ToCp932(pending);
      pending.clear();
    };
    // Testing single bytes works for UTF-8, because the bytes of a multi-byte character are all
    // 0x80 or above and cannot look like a quote or backslash.
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c != '\\') {
        pending.push_back(c);
        continue;
      }
      // A backslash as the very last character leaves the loop and is reported below as
      // unterminated text.
      if (pos_ >= text_.size()) break;
      c = text_[pos_++];
      switch (c) {
        case '"':
        case '\\':
        case '/': pending.push_back(c); break;
        case 'n': pending.push_back('\n'); break;
        case 'r': pending.push_back('\r'); break;
        case 't': pending.push_back('\t'); break;
        case '0': pending.push_back('\0'); break;
        case 'x': {
          if (pos_ + 2 > text_.size()) return Error("\\x needs two hex digits");
          std::vector<std::uint8_t> byte;
          if (!Hex(text_.substr(pos_, 2), &byte)) return Error("\\x needs two hex digits");
          pos_ += 2;
          // The text before the escape must go out first, or the byte would land ahead of it.
          flush();
          out->push_back(static_cast<char>(byte[0]));
          break;
        }
        default: return Error(std::string("unknown escape \\") + c);
      }
    }
    if (pos_ >= text_.size()) return Error("unterminated text");
    ++pos_;
    flush();
    return true;
  }

  // A reference, so the text must outlive the parser.
  const std::string& text_;
  Options options_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool Encode(const std::string& text, const Options& options, std::vector<std::uint8_t>* out, std::string* message) {
  Parser parser(text, options);
  return parser.Document(out, message);
}

int Run(const std::vector<std::string>& args, std::string* message) {
  Options options;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "--strings") {
      options.string_table = true;
    } else if (a == "--raw") {
      // Options may stand before, between or after the two paths.
      options.raw = true;
    } else if (!a.empty() && a[0] == '-') {
      *message = kUsage;
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    *message = kUsage;
    return 2;
  }
  std::string text;
  if (!toolfiles::ReadAll(positional[0], &text)) {
    *message = "valpack: cannot read " + positional[0] + "\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  if (!Encode(text, options, &bytes, message)) return 1;
  if (!toolfiles::WriteAll(positional[1], bytes.data(), bytes.size())) {
    *message = "valpack: cannot write " + positional[1] + "\n";
    return 1;
  }
  *message = "valpack: " + std::to_string(bytes.size()) + " bytes -> " + positional[1] + "\n";
  return 0;
}

}  // namespace valpack
