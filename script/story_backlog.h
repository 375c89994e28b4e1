#pragma once
// The backlog: every message shown or logged while the story scene runs,
// with its speaker name, face, voices, font and lines, oldest first. The
// entry under construction is filled by the page's lines and voices and
// committed when the page ends; scripts, choices and message boxes log whole
// messages with `record_message`. The view over it (adv/backlog_view.h)
// marks the store open while the player reads it; nothing is recorded then.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/story_state.h"

namespace varune::story {

struct backlog_entry_t {
  std::string name;
  std::string face;
  std::vector<std::string> voices;  // in the order played; empty names count
  font_desc_t font;
  std::vector<std::string> lines;

  backlog_entry_t() { lines.reserve(3); }
};

class backlog_t {
 public:
  // The committed messages, oldest first.
  const std::deque<std::unique_ptr<backlog_entry_t>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  backlog_entry_t& current() { return current_; }

  // Logs one whole message: the entry under construction is left as it is.
  void record_message(const char* text, const char* name, const char* voice, const char* face);
  // The pieces of the page being shown (ignored while the view is open).
  void add_voice(std::string_view name);
  void add_line(std::string_view line);
  void set_name(std::string_view name);
  void set_face(std::string_view face);
  void set_font(const font_desc_t& font);
  // Appends the entry under construction when it holds a voice or a line
  // with a character other than a blank one (not while the view is open or
  // DisableRecord is set), then starts a new one.
  void commit_entry();
  // A new entry with the current window's font.
  void clear_entry();
  // Writes the state to the log.
  void dump() const;
  // The lines `dump` writes.
  std::vector<std::string> dump_lines() const;
  // Ends of the story: entries, view and current entry go.
  void reset();

  // The view's state, kept by the view (adv/).
  bool view_open = false;
  // The view's first position and rows (null: empty) for the dump.
  std::int32_t view_top = 0;
  const backlog_entry_t* view_rows[4] = {};

 private:
  std::deque<std::unique_ptr<backlog_entry_t>> entries_;
  backlog_entry_t current_;
};

backlog_t& get_backlog();

// True when a narrow line holds a character other than the five blank ones
// (a double-byte character counts as one).
bool has_printable_char(std::string_view line);

}  // namespace varune::story
