/*
 * Gathers a message piece by piece in current_; commit_entry then moves it to entries_ or drops
 * it, and starts a fresh entry in both cases. record_message sends a whole message down the same
 * path while the unfinished one waits in a local. While view_open is set the adding methods do
 * nothing, and a commit discards what was gathered.
 */
#include "script/story_backlog.h"

#include <cstdio>
#include <utility>

#include "platform/log.h"
#include "script/story_markup.h"
#include "vlib/sjis.h"

namespace varune::story {

namespace {

constexpr std::int32_t kDisableRecord = 6;

void dump_entry(const backlog_entry_t& e, std::vector<std::string>& out) {
  out.push_back(" name  : " + e.name);
  if (!e.face.empty()) out.push_back(" face  : " + e.face);
  for (const std::string& v : e.voices) out.push_back(" voice : " + v);
  for (std::size_t i = 0; i < e.lines.size(); ++i) out.push_back((i == 0 ? " msg   : " : "         ") + e.lines[i]);
}

}  // namespace

bool has_printable_char(std::string_view line) {
  // Stepping by character size keeps the second byte of a double-byte character from being tested
  // on its own. The pair 0x81 0x40 is the full-width space, so a line of only such spaces, like an
  // empty one, gives false.
  for (std::size_t i = 0; i < line.size(); i += sjis::char_size(line, i)) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x81 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x40) continue;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return true;
  }
  return false;
}

backlog_t& get_backlog() {
  static backlog_t backlog;
  return backlog;
}

void backlog_t::add_voice(std::string_view name) {
  if (!view_open) current_.voices.emplace_back(name);
}

void backlog_t::add_line(std::string_view line) {
  if (!view_open) current_.lines.emplace_back(line);
}

void backlog_t::set_name(std::string_view name) {
  if (!view_open) current_.name = name;
}

void backlog_t::set_face(std::string_view face) {
  if (!view_open) current_.face = face;
}

void backlog_t::set_font(const font_desc_t& font) {
  if (!view_open) current_.font = font;
}

void backlog_t::commit_entry() {
  if (!view_open && !system_flag(kDisableRecord)) {
    bool keep = !current_.voices.empty();
    for (const std::string& line : current_.lines) keep = keep || has_printable_char(line);
    // The move leaves current_ in an unspecified state, which clear_entry below replaces.
    if (keep) entries_.push_back(std::make_unique<backlog_entry_t>(std::move(current_)));
  }
  clear_entry();
}

void backlog_t::clear_entry() {
  current_ = backlog_entry_t{};
  current_.font = story().window().font;
}

// The first swap saves the unfinished entry from the clearing at the end of commit_entry, and the
// second puts it back. A null voice is added as an empty name, which is enough for the message to
// be kept even when its text is blank.
void backlog_t::record_message(const char* text, const char* name, const char* voice, const char* face) {
  backlog_entry_t aside;
  std::swap(aside, current_);
  if (!view_open) {
    current_.name = name ? name : "";
    current_.face = face ? face : "";
    add_voice(voice ? voice : "");
    current_.font = story().window().font;
    normalize_recorded_text(text, current_.lines);
  }
  commit_entry();
  std::swap(aside, current_);
}

std::vector<std::string> backlog_t::dump_lines() const {
  std::vector<std::string> out;
  if (entries_.empty()) {
    out.emplace_back("<none>");
    return out;
  }
  // The rows are listed only when the last one is filled: with rows 1 to 3 set, the output has
  // <back 1> to <back 3>, then <new> and the newest entry.
  if (view_open && view_rows[3]) {
    for (int row = 0; row < 4; ++row) {
      if (!view_rows[row]) continue;
      char head[32];
      std::snprintf(head, sizeof head, "<back %d>", row);
      out.emplace_back(head);
      dump_entry(*view_rows[row], out);
    }
    out.emplace_back("<new>");
  }
  dump_entry(*entries_.back(), out);
  return out;
}

void backlog_t::dump() const {
  // The text goes through "%s" so that a percent sign in a message is not read as a format.
  for (const std::string& line : dump_lines()) LogPrintf("%s", line.c_str());
}

void backlog_t::reset() {
  entries_.clear();
  current_ = backlog_entry_t{};
  view_open = false;
  view_top = 0;
  // Clearing entries_ frees the entries, so a row still pointing at one would dangle.
  for (const backlog_entry_t*& row : view_rows) row = nullptr;
}

}  // namespace varune::story
