/*
 * Gives each glyph a due time at the cursor when it is scheduled and shows it once step has moved
 * the clock that far. The script's draw time or the TextSpeed setting sets the distance between
 * glyphs. clear empties the schedule and restarts clock and cursor, and complete_all brings
 * pending glyphs forward for the next ready step.
 */
#include "script/story_reveal.h"

#include <algorithm>
#include <cmath>

#include "platform/shell_settings.h"
#include "script/story_state.h"

namespace varune::story {

namespace detail_story_reveal {
constexpr double kSpeeds[13] = {0.115, 0.095, 0.08, 0.065, 0.05, 0.04, 0.03, 0.02, 0.015, 0.01, 0.005, 0.0025, 0.0};
}  // namespace detail_story_reveal
namespace sr = detail_story_reveal;

double text_speed_seconds(int speed) { return sr::kSpeeds[std::clamp(speed, 0, 12)]; }

double glyph_delay() {
  const double t = story().text_draw_time;
  return t >= 0 ? t : text_speed_seconds(TextSpeed);
}

void reveal_t::clear() {
  entries_.clear();
  clock_ = 0;
  cursor_ = 0;
}

void reveal_t::schedule(reveal_entry_t entry, bool advance, std::int32_t glyph_width, std::int32_t default_width,
                        std::int32_t line_offset) {
  // With a delay of 0.05, three advancing glyphs are due at 0, 0.05 and 0.1, and the cursor ends
  // at 0.15.
  entry.due = cursor_;
  const std::int32_t x = entry.x, y = entry.y;
  // Two bytes count as one character: a two-byte text at x 100 with width 24 ends at 1.75 * 24 +
  // 100 = 142.
  const std::size_t n = entry.text.size() / 2;
  entries_.push_back(std::move(entry));
  if (advance) cursor_ += glyph_delay();
  if (freeze_text_end) return;
  const double w = glyph_width > 0 ? glyph_width : default_width;
  end_x_ = static_cast<std::int32_t>(std::trunc((static_cast<double>(n) + 0.75) * w + x));
  end_y_ = y + line_offset;
}

bool reveal_t::done() const {
  return std::none_of(entries_.begin(), entries_.end(), [](const reveal_entry_t& e) { return e.pending(); });
}

void reveal_t::complete_all() {
  for (reveal_entry_t& e : entries_) {
    if (e.pending()) e.due = 0;
  }
}

std::size_t reveal_t::step(double seconds, bool ready) {
  // The clock runs even when not ready, so overdue glyphs appear together at the next ready step.
  clock_ += seconds;
  if (!ready) return 0;
  std::size_t shown = 0;
  // A show function may schedule nothing, but keep to indexes all the same.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    reveal_entry_t& e = entries_[i];
    if (!e.pending() || e.due > clock_) continue;
    e.due = -1.0;
    if (e.show) e.show(e);
    entries_[i].holder.reset();
    ++shown;
  }
  return shown;
}

reveal_t& reveal() {
  static reveal_t r;
  return r;
}

std::uint32_t reveal_rest_millis() {
  // The max covers a cursor still at 0, where the subtraction can go below zero.
  const double r = std::max(0.0, reveal().cursor() - glyph_delay());
  // A hair over the product keeps sums of decimal delays from losing a
  // millisecond to rounding (0.15 - 0.015 is 134.99999… ms).
  return static_cast<std::uint32_t>(std::min(r * 1000.0 + 1e-6, 4294967295.0));
}

}  // namespace varune::story
