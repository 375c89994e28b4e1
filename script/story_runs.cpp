/*
 * Builds timed run items, joins them into timelines and steps a timeline by one frame.
 * run_timeline walks the items in order, takes each one's eased progress from item_progress and
 * hands it to the target, which makes the actual change. An item keeps its own clock in started
 * and elapsed, and a blocking item holds back what follows it. A negative dt resets that clock, so
 * a frame time must be 0 or more.
 */
#include "script/story_runs.h"

#include <algorithm>
#include <iterator>

#include "platform/log.h"

namespace varune::story {

run_item_t make_run_item(std::int32_t command, std::int32_t easing, double duration, float a, float b) {
  run_item_t item;
  item.command = command;
  item.easing = easing;
  item.a = a;
  item.b = b;
  if (duration > 0) {
    item.flags = run_item_t::running | run_item_t::blocking;
  } else {
    // A duration of -0.5 is stored as 0.5 without the blocking flag.
    item.flags = run_item_t::running;
    duration = -duration;
  }
  item.duration = duration;
  item_progress(item, -1, false);
  return item;
}

run_item_t make_run_item_int(std::int32_t command, std::int32_t a, double duration) {
  run_item_t item = make_run_item(command, 0, duration, 0, 0);
  item.ia = a;
  return item;
}

float ease(float t, std::int32_t easing) {
  if (easing == 0) return t;
  // Easing 0 has returned already, since e would be 1 and e - 1 a zero divisor. Easing 1 gives e =
  // 0.5, so t = 0.5 becomes about 0.33; easing -1 gives e = 2 and about 0.67.
  const float e = easing < 0 ? 1.0f - static_cast<float>(easing) : 1.0f / (static_cast<float>(easing) + 1.0f);
  return 1.0f - (e / ((e - 1.0f) * t + 1.0f) - 1.0f) / (e - 1.0f);
}

float item_progress(run_item_t& item, double dt, bool skipping) {
  if (item.duration == 0 || skipping) return 1.0f;
  if (dt < 0) {
    item.started = 0;
    item.elapsed = 0;
    return 0.0f;
  }
  item.elapsed += dt;
  // The first step yields 0 whatever dt is, so the target can read its start value, yet that dt
  // already counts in elapsed.
  if (!item.started) {
    item.started = 1;
    return 0.0f;
  }
  if (item.elapsed >= item.duration) return 1.0f;
  const float t = static_cast<float>(std::min(1.0, item.elapsed / item.duration));
  return ease(t, item.easing);
}

void merge_run_items(run_items_t& timeline, run_items_t& source, std::int32_t mode) {
  if (mode == 1) {
    timeline.insert(timeline.begin(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
  } else if (mode == 2) {
    timeline.insert(timeline.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
  } else {
    timeline = std::move(source);
  }
  source.clear();
}

bool moves_freely(const run_items_t& items) {
  return std::any_of(items.begin(), items.end(), [](const run_item_t& i) { return i.command == 2 || i.command == 3; });
}

namespace {

void rearm(run_item_t& item) {
  item.flags |= run_item_t::running;
  item_progress(item, -1, false);
}

// Re-arms the items after the label the rewind names (every item when it
// names none, or a label no item carries).
void rewind(run_items_t& items, const std::string& label) {
  std::size_t from = 0;
  if (!label.empty()) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const run_item_t& i) { return i.command == 17 && i.label == label; });
    if (it == items.end()) {
      LogPrintf("rewind error. is not found label [%s]", label.c_str());
    } else {
      from = static_cast<std::size_t>(it - items.begin()) + 1;
    }
  }
  for (std::size_t i = from; i < items.size(); ++i) rearm(items[i]);
}

}  // namespace

int run_timeline(run_items_t& items, double dt, run_target_t& target, bool skipping) {
  bool any_running = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    run_item_t& item = items[i];
    const float h = item_progress(item, dt, skipping);
    if (!(item.flags & run_item_t::running)) continue;
    if (h == 1.0f) item.flags &= ~run_item_t::running;
    const bool still = (item.flags & run_item_t::running) != 0;
    if (item.command == 10) return 0;
    if (item.command == 12) {
      rewind(items, item.label);
      // The walk ends here; the re-armed items start on the next frame.
      return 1;
    }
    if (item.duration == 0 || h == 0.0f || item.started == 0) target.begin(item);
    target.apply(item, h);
    if (item.flags & run_item_t::blocking) {
      if (still) return 1;
      // The time left over goes to the next items: a 0.5 s item that reaches 0.6 leaves 0.1. While
      // skipping this can be negative, but item_progress then returns before it looks at dt.
      dt = item.elapsed - item.duration;
    }
    any_running = any_running || still;
  }
  if (!any_running) items.clear();
  return 1;
}

}  // namespace varune::story
