/*
 * Keeps a table of script variables for display: free text is parsed into names and comments, each
 * entry becomes a row, and the rows get their values from the script by name. Opening reads the
 * index once, copies the entries into rows and leaves the decimal and hexadecimal columns to the
 * refresh. One static list holds it all, and opening, refreshing and closing end by handing that
 * list to the installed display.
 */
#include "script/variable_list.h"

#include <cstdio>
#include <cstring>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "sys/local_alloc.h"
#include "script/story_layout.h"
#include "script/story_state.h"
#include "vlib/sjis.h"

namespace varune::story {

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The longest result in use, -2147483648, takes 11 characters and the closing zero, which fits in
// 16.
std::string format_int(const char* format, std::int32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

void show() {
  if (auto& display = variable_list_display()) display(variable_list());
}

}  // namespace

std::vector<variable_entry_t> parse_variable_index(std::string_view text) {
  std::vector<variable_entry_t> out;
  // The list starts after the piece (between CR, LF and TAB) that is the
  // header.
  const std::string header = narrow("グローバル変数インデックス");
  std::size_t at = std::string_view::npos;
  // Splitting byte by byte works here because CR, LF and TAB cannot be the second byte of a CP932
  // character.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\t') ++end;
    if (text.substr(i, end - i) == header) {
      at = end;
      break;
    }
    i = end + 1;
  }
  if (at == std::string_view::npos) return out;
  std::size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '/') {
      while (i < text.size() && !is_line_end(text[i])) i += sjis::char_size(text, i);
      continue;
    }
    // Letters, unlike the slash, can be the second byte of a CP932 character, so other characters
    // are stepped whole; otherwise half of one could start a name.
    if (!is_name_start(c)) {
      i += sjis::char_size(text, i);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_name_char(text[end])) ++end;
    variable_entry_t e;
    e.name = std::string(text.substr(i, end - i));
    if (e.name == "end") break;
    // The rest of the line: a comment after "/".
    i = end;
    while (i < text.size() && !is_line_end(text[i]) && text[i] != '/') i += sjis::char_size(text, i);
    // A line "hp // life" gives the name "hp" and the comment "life", since the run of slashes and
    // blanks is skipped.
    if (i < text.size() && text[i] == '/') {
      while (i < text.size() && (text[i] == '/' || text[i] == ' ' || text[i] == '\t')) ++i;
      const std::size_t from = i;
      while (i < text.size() && !is_line_end(text[i])) i += sjis::char_size(text, i);
      e.comment = std::string(text.substr(from, std::min(i, text.size()) - from));
    }
    out.push_back(std::move(e));
  }
  return out;
}

variable_list_t& variable_list() {
  static variable_list_t list;
  return list;
}

bool open_variable_list() {
  variable_list_t& list = variable_list();
  if (list.open) return false;
  list = variable_list_t{};
  list.open = true;
  if (const char* path = GetFilePath(CurrentDataPathTable, 7, "_variable.esc")) {
    const std::string p = path;
    FileBytes bytes{nullptr, 0};
    LoadFileBytes(&bytes, p.c_str());
    if (bytes.first) {
      list.entries = parse_variable_index(std::string_view(static_cast<const char*>(bytes.first), bytes.second));
      // The entries hold copies of the text, so the buffer can go once parsing is done.
      sys::LocalFree(bytes.first);
    }
  }
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    variable_row_t row;
    row.number = format_int("%d", static_cast<std::int32_t>(i));
    row.name = list.entries[i].name;
    row.comment = list.entries[i].comment;
    list.rows.push_back(std::move(row));
  }
  // Needs `open` to be set already, or dec and hex would stay empty.
  refresh_variable_list();
  return true;
}

void refresh_variable_list() {
  variable_list_t& list = variable_list();
  if (!list.open) return;
  for (variable_row_t& row : list.rows) {
    const std::int32_t v = variables().script.get_int(row.name);
    row.dec = format_int("%d", v);
    row.hex = format_int("%08x", v);
  }
  show();
}

void close_variable_list() {
  variable_list() = variable_list_t{};
  show();
}

bool check_variable_list_command(bool windowed) {
  if (!windowed) return false;
  constexpr std::string_view word = "checkvar";
  // The bound keeps the length within the array even if it holds no zero.
  const std::string_view typed(TypedText, ::strnlen(TypedText, sizeof TypedText));
  if (typed.size() < word.size()) return false;
  const std::string_view tail = typed.substr(typed.size() - word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = tail[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) return false;
  }
  // Emptied even when the list is open already, so the same typing does not match again at the
  // next check.
  TypedText[0] = 0;
  return open_variable_list();
}

std::function<void(const variable_list_t&)>& variable_list_display() {
  static std::function<void(const variable_list_t&)> display;
  return display;
}

}  // namespace varune::story
