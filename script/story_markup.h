#pragma once
// Message mark-up as the backlog keeps it: a recorded message is cut into a
// short list of lines without icon tags, prefix codes and blank lines, and
// folded into two or three lines when it is longer than three. The scanners
// below work on wide text (UTF-16 code units in wchar_t) and run in time
// linear in the text, without recursion: a text of any length is safe.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varune::story {

// The five blank characters: ideographic space, space, tab, CR, LF.
std::wstring_view blank_chars();
bool is_blank_char(wchar_t c);
// White space as a "\s" class reads it, or one of the blank characters.
bool is_space_or_blank(wchar_t c);

// Every icon tag "{hex digits}" (also "{}") removed; ruby groups stay.
std::wstring remove_icon_tags(std::wstring_view text);
bool has_line_break(std::wstring_view text);
// Every CR LF and lone CR becomes one LF.
std::wstring unify_line_breaks(std::wstring_view text);
// The runs between LFs; empty runs give no line.
std::vector<std::wstring> split_nonempty_lines(std::wstring_view text);
// One pass: at most one "&" code ("&", an optional "-", one ASCII word
// character) at the very start, and every "*", "@", "+" and "!".
std::wstring strip_prefix_codes_once(std::wstring_view line);
// Passes until one no longer shortens the line.
std::wstring strip_prefix_codes(std::wstring_view line);
// The whole line is white space or blank characters (and not empty).
bool is_blank_line(std::wstring_view line);

// Walks over blank characters and complete tags open..close from the start;
// returns the rest and the content of the last tag walked over (the second
// is false when none was).
struct skip_result_t {
  std::wstring_view rest;
  std::wstring last_tag;
  bool found_tag = false;
};
skip_result_t skip_blanks_and_tags(std::wstring_view text, wchar_t open, wchar_t close);
// Blanks and colour tags trimmed from both ends; the last leading colour tag
// is kept in front ("[ff0000]word").
std::wstring trim_line_keep_colour(std::wstring_view line);
// The lines trimmed and joined with " []" between them.
std::wstring join_lines(const std::vector<std::wstring>& lines, std::size_t first, std::size_t last);

// Lines of more than three: blank ones removed (their drawn text empty or
// all white space).
void remove_blank_lines(std::vector<std::string>& lines);
// The drawn width of each line in bytes (mark-up taken out).
std::vector<std::size_t> measure_line_widths(const std::vector<std::string>& lines);

// The whole normalisation of a recorded message (CP932 text) appended to
// `lines`, then prefix codes stripped, blank lines dropped and long
// messages folded; the result replaces `lines`.
void normalize_recorded_text(const char* text, std::vector<std::string>& lines);

}  // namespace varune::story
