#pragma once
// Timelines of the story scene's layers: timed commands (run items) that
// move, scale, rotate, fade, tint, shake, scroll or delete a picture, a
// sprite or a Rig2D stand, play a sound or an animation, or jump back in the
// list. This is the part every runner shares: the item, its eased progress
// and the walk over a timeline; what a command changes is the target's.
#include <cstdint>
#include <string>
#include <vector>

namespace varune::story {

struct run_item_t {
  static constexpr std::uint32_t running = 1, blocking = 2;
  std::uint32_t flags = running;
  std::int32_t command = 0;
  // Float targets (1-3, 5, 6, 8, 14) and integer ones (4, 9, 11, 13, 15,
  // 16; colours as their bits).
  float a = 0, b = 0;
  std::int32_t ia = 0, ib = 0;
  double duration = 0;
  std::int32_t easing = 0;
  std::string label;
  float start_a = 0, start_b = 0;
  std::uint32_t start_colour = 0;
  std::int32_t started = 0;
  double elapsed = 0;
};

using run_items_t = std::vector<run_item_t>;

// A new item: blocking when the duration is above 0, else running at once
// or, for a negative duration, over its length without blocking.
run_item_t make_run_item(std::int32_t command, std::int32_t easing, double duration, float a, float b);
run_item_t make_run_item_int(std::int32_t command, std::int32_t a, double duration);

// The eased progress (0..1) after dt; dt < 0 resets the item. `skipping`
// (the scene skips) makes every item end at once.
float item_progress(run_item_t& item, double dt, bool skipping);
// The easing curve alone at t in [0, 1].
float ease(float t, std::int32_t easing);

// Mode 0: the timeline becomes the source; 1: the source goes first; 2:
// after. The source is emptied.
void merge_run_items(run_items_t& timeline, run_items_t& source, std::int32_t mode);
// Whether an item moves the object (commands 2 and 3).
bool moves_freely(const run_items_t& items);

// What the commands of a timeline change.
class run_target_t {
 public:
  virtual ~run_target_t() = default;
  // Reads the current value into the item's start fields.
  virtual void begin(run_item_t& item) = 0;
  // Sets the value at progress h; `timed` is false for an item of no
  // duration.
  virtual void apply(const run_item_t& item, float h) = 0;
};

// One frame of a timeline (see run_item_t): 0 when a delete item was
// reached (the object is to be removed), else 1.
int run_timeline(run_items_t& items, double dt, run_target_t& target, bool skipping);

}  // namespace varune::story
