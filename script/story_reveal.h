#pragma once
// The reveal schedule of the story text: the glyphs of a page wait here with
// the time at which each appears, and the scene update shows them as the
// reveal clock passes that time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varune::story {

// Seconds per character for a TextSpeed (0 slowest … 12 instant; above 12
// as 12, below 0 as 0).
double text_speed_seconds(int speed);
// The per-glyph delay in force: the script's draw time when not negative,
// else the TextSpeed setting's.
double glyph_delay();

struct reveal_entry_t;
// Draws a glyph whose time has come (into the window's text canvas).
using reveal_show_t = std::function<void(const reveal_entry_t&)>;

struct reveal_entry_t {
  double due = 0;  // on the reveal clock; -1 once shown
  reveal_show_t show;
  std::int32_t x = 0, y = 0;
  // What the glyph is drawn with (the line's font); kept while pending.
  std::shared_ptr<const void> holder;
  std::uint32_t value = 0;  // the colour
  std::string text;

  bool pending() const { return due >= 0; }
};

class reveal_t {
 public:
  // Empties the schedule; clock and cursor back to 0.
  void clear();
  // Appends a glyph due at the cursor; with `advance` the cursor moves on by
  // the glyph delay. `glyph_width` (0: the default height L) and
  // `line_offset` give the text end that the click-wait indicator follows.
  void schedule(reveal_entry_t entry, bool advance, std::int32_t glyph_width, std::int32_t default_width,
                std::int32_t line_offset);
  // No glyph is pending.
  bool done() const;
  // Every pending glyph becomes due now (an advance during the reveal).
  void complete_all();
  // The clock moves on by `seconds`; with `ready` (the message layers can
  // be drawn into) every pending glyph due by the clock is shown, in the
  // order scheduled. The number shown.
  std::size_t step(double seconds, bool ready = true);

  double clock() const { return clock_; }
  double cursor() const { return cursor_; }
  std::int32_t end_x() const { return end_x_; }
  std::int32_t end_y() const { return end_y_; }
  const std::vector<reveal_entry_t>& entries() const { return entries_; }
  // The text end stays put while a backlog view exists (the view sets and
  // clears it).
  bool freeze_text_end = false;

 private:
  std::vector<reveal_entry_t> entries_;
  double clock_ = 0, cursor_ = 0;
  std::int32_t end_x_ = 0, end_y_ = 0;
};

// The program-wide schedule (main thread only).
reveal_t& reveal();

// What is left of a page's reveal when the last glyph is scheduled, in whole
// milliseconds: the cursor stands one delay after the last glyph.
std::uint32_t reveal_rest_millis();

}  // namespace varune::story
