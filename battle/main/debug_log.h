#pragma once
// The debug traces of the battle scene: the floor line behind a command
// tag, and the state dump of the word "log" (units, floor objects, grid,
// the floor's drop tables), written to the log in blocks.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vlib/input_dispatch.h"

namespace varune::battle {

class system_t;
class main_t;
namespace unit {
class unit_t;
class lower_t;
}  // namespace unit

// The current floor's fields, style, entries, maze number, difficulty and
// turn counts after the tag, as one log line.
void log_floor_line(const system_t& system, const char* tag);
// The same line's text without the line end.
std::string floor_line_text(const system_t& system, const char* tag);

// The dump text, flushed to the log in blocks.
struct dump_context_t {
  static constexpr std::size_t kBlock = 16383;

  dump_context_t();
  std::ostringstream text;
  std::size_t line_start = 0;  // where the current line starts in the text
  std::size_t peak = 0;        // the largest size the text reached
  std::size_t blocks = 0;      // blocks written to the log
};

// "\r\n"; past kBlock characters the text is flushed.
void dump_line_end(dump_context_t& context);
// Writes the text as one block when it is not empty and logging is on,
// then empties it either way.
void dump_flush(dump_context_t& context);
// " word" for a non-empty word; a line longer than 150 characters ends.
void dump_word(dump_context_t& context, const std::string& word);
// " L:+a+b" of a stat-modifier pair (each moved one unit in the last
// place away from zero, then truncated); nothing when both give 0.
void dump_modifier(std::ostream& out, char letter, double a, double b);

// Sort keys of the dump.
struct unit_dump_key_t {
  std::int32_t order = 0;
  bool devil = false;
  std::int32_t id = 0;
};
unit_dump_key_t unit_dump_key(const unit::unit_t& unit);
bool unit_dump_order(const unit_dump_key_t& a, const unit_dump_key_t& b);

struct lower_dump_key_t {
  std::int32_t definition = 0;
  bool item = false;
  std::int32_t item_id = 0;
  std::uint32_t flags = 0;
  std::int32_t second = 0;  // an item's count
  std::int32_t third = 0;   // an item's level word
  double real = 0.0;        // an item's rot
  std::string name;
  std::int32_t serial = 0;
};
lower_dump_key_t lower_dump_key(const unit::lower_t& object);
// A strict weak order also with NaN reals (NaN after every number).
bool lower_dump_order(const lower_dump_key_t& a, const lower_dump_key_t& b);

// The state dump of the word "log"; the text of the context reaches the
// log ("se001" is the caller's).
void run_state_dump(const main_t& scene, dump_context_t& context);
void run_state_dump(const main_t& scene);

// The debug-save switch the word "save" flips; process-wide, it outlives
// battles.
bool& debug_save_switch();

// The debug words of the battle scene, once a frame: true when the scene
// has ended itself (the caller returns at once).
bool run_debug_commands(main_t& scene, frame_input_t& frame);

}  // namespace varune::battle
