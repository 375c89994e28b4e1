/*
 * Cuts a recorded message down to at most three lines. normalize_recorded_text drives the rest: it
 * widens the narrow text, removes icon tags, splits at line breaks and strips prefix codes; if
 * more than three lines remain, it drops blank ones and folds what is still too long around the
 * widest. Scanning wide text keeps the second byte of a double-byte character from passing for a
 * mark, while widths are measured on narrow text. The functions share no state.
 */
#include "script/story_markup.h"

#include <algorithm>

#include "platform/text.h"
#include "render/font.h"

namespace varune::story {

namespace {

constexpr unsigned kCodePage = 3;  // the thread's ANSI code page (CP932)

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  return MultiByteToWideString(text.data(), static_cast<int>(text.size()), kCodePage);
}

std::string to_narrow(std::wstring_view text) {
  if (text.empty()) return {};
  return WideToMultiByteString(text.data(), static_cast<int>(text.size()), kCodePage);
}

bool is_hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

bool is_word(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
}

// The drawn text of a narrow line: colour and icon tags and escape
// backslashes taken out.
std::string drawn_text(const std::string& line) {
  // The buffer is the line's length plus a zero, which is enough as long as the copy does not
  // lengthen the text; the resize then cuts it at the first zero.
  std::string out(line.size() + 1, '\0');
  CopyTextNewlines(out.data(), line.data(), line.data() + line.size(), 0);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace

std::wstring_view blank_chars() { return L"\u3000 \t\r\n"; }

bool is_blank_char(wchar_t c) { return blank_chars().find(c) != std::wstring_view::npos; }

bool is_space_or_blank(wchar_t c) {
  switch (c) {
    case L' ': case L'\t': case L'\n': case L'\v': case L'\f': case L'\r':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::wstring remove_icon_tags(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == L'{') {
      // Only a brace closed right after hex digits is a tag: a{1F}b{xyz} becomes ab{xyz}.
      // Otherwise the brace alone is copied and the scan goes on behind it.
      std::size_t j = i + 1;
      while (j < text.size() && is_hex(text[j])) ++j;
      if (j < text.size() && text[j] == L'}') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

bool has_line_break(std::wstring_view text) { return text.find_first_of(L"\r\n") != std::wstring_view::npos; }

std::wstring unify_line_breaks(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r') {
      out.push_back(L'\n');
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::wstring> split_nonempty_lines(std::wstring_view text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    if (end > start) lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::wstring strip_prefix_codes_once(std::wstring_view line) {
  std::size_t i = 0;
  // An & that starts no full code stays in the text; &-1*Hi! becomes Hi.
  if (!line.empty() && line[0] == L'&') {
    if (line.size() >= 3 && line[1] == L'-' && is_word(line[2])) {
      i = 3;
    } else if (line.size() >= 2 && is_word(line[1])) {
      i = 2;
    }
  }
  std::wstring out;
  out.reserve(line.size() - i);
  for (; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c != L'*' && c != L'@' && c != L'+' && c != L'!') out.push_back(c);
  }
  return out;
}

std::wstring strip_prefix_codes(std::wstring_view line) {
  std::wstring current(line);
  for (;;) {
    // One pass can bring a new code to the front: *&aHi gives &aHi, then Hi. Going on requires a
    // shorter line, so the loop ends.
    std::wstring next = strip_prefix_codes_once(current);
    if (next.size() >= current.size()) return current;
    current = std::move(next);
  }
}

bool is_blank_line(std::wstring_view line) {
  return !line.empty() && std::all_of(line.begin(), line.end(), is_space_or_blank);
}

skip_result_t skip_blanks_and_tags(std::wstring_view text, wchar_t open, wchar_t close) {
  skip_result_t r;
  std::size_t i = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (is_blank_char(c)) {
      ++i;
    } else if (c == open) {
      const std::size_t end = text.find(close, i + 1);
      // A tag without its close ends the walk and stays in rest.
      if (end == std::wstring_view::npos) break;
      r.last_tag.assign(text.substr(i + 1, end - i - 1));
      r.found_tag = true;
      i = end + 1;
    } else {
      break;
    }
  }
  // rest is a view into the caller's text, which must outlive the result; last_tag is a copy.
  r.rest = text.substr(i);
  return r;
}

std::wstring trim_line_keep_colour(std::wstring_view line) {
  const skip_result_t lead = skip_blanks_and_tags(line, L'[', L']');
  // Reversing lets the same walk trim the tail, with the brackets swapped because a tag now begins
  // at its closing one. The line [ff0000] [00ff00]Hi[] comes out as [00ff00]Hi.
  std::wstring reversed(lead.rest.rbegin(), lead.rest.rend());
  const skip_result_t trail = skip_blanks_and_tags(reversed, L']', L'[');
  std::wstring trimmed(trail.rest.rbegin(), trail.rest.rend());
  if (!lead.found_tag) return trimmed;
  return L"[" + lead.last_tag + L"]" + trimmed;
}

std::wstring join_lines(const std::vector<std::wstring>& lines, std::size_t first, std::size_t last) {
  // The range is half open and cut to the list's size; an empty range gives an empty string.
  if (first >= last || first >= lines.size()) return {};
  last = std::min(last, lines.size());
  std::wstring out = trim_line_keep_colour(lines[first]);
  for (std::size_t i = first + 1; i < last; ++i) {
    out += L" []";
    out += trim_line_keep_colour(lines[i]);
  }
  return out;
}

void remove_blank_lines(std::vector<std::string>& lines) {
  std::erase_if(lines, [](const std::string& line) {
    const std::string drawn = drawn_text(line);
    // is_blank_line answers false for an empty line, so a line whose mark-up leaves nothing needs
    // the separate test.
    return drawn.empty() || is_blank_line(to_wide(drawn));
  });
}

std::vector<std::size_t> measure_line_widths(const std::vector<std::string>& lines) {
  std::vector<std::size_t> widths;
  widths.reserve(lines.size());
  // These are CP932 bytes, so a full-width character counts two and an ASCII one counts one.
  for (const std::string& line : lines) widths.push_back(drawn_text(line).size());
  return widths;
}

void normalize_recorded_text(const char* text, std::vector<std::string>& lines) {
  // Cut into lines.
  if (!text || !*text) {
    lines.emplace_back();
  } else {
    const std::wstring wide = remove_icon_tags(to_wide(text));
    if (has_line_break(wide)) {
      for (const std::wstring& line : split_nonempty_lines(unify_line_breaks(wide))) lines.push_back(to_narrow(line));
    } else {
      lines.push_back(to_narrow(wide));
    }
  }
  // Prefix codes.
  std::vector<std::wstring> wide_lines;
  wide_lines.reserve(lines.size());
  // Codes go before the blank test, since a line made up of codes alone becomes empty here.
  for (std::string& line : lines) {
    line = to_narrow(strip_prefix_codes(to_wide(line)));
  }
  // Messages of three lines or fewer keep their blank lines.
  if (lines.size() > 3) remove_blank_lines(lines);
  if (lines.size() <= 3) return;
  // Fold around the widest line.
  const std::vector<std::size_t> widths = measure_line_widths(lines);
  const std::size_t widest = *std::max_element(widths.begin(), widths.end());
  const std::size_t f = static_cast<std::size_t>(std::find(widths.begin(), widths.end(), widest) - widths.begin());
  const std::size_t l =
      widths.size() - 1 - static_cast<std::size_t>(std::find(widths.rbegin(), widths.rend(), widest) - widths.rbegin());
  for (const std::string& line : lines) wide_lines.push_back(to_wide(line));
  const std::size_t n = wide_lines.size();
  std::vector<std::wstring> folded;
  if (f == 0) {
    folded = {wide_lines[0], join_lines(wide_lines, 1, n)};
  } else if (l == n - 1) {
    folded = {join_lines(wide_lines, 0, n - 1), wide_lines[n - 1]};
  } else {
    folded = {join_lines(wide_lines, 0, f), wide_lines[f], join_lines(wide_lines, f + 1, n)};
  }
  lines.clear();
  for (const std::wstring& line : folded) lines.push_back(to_narrow(line));
}

}  // namespace varune::story
