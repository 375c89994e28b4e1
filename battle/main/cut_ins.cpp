/*
 * Turns queued gains into callbacks on the presentation's node chain. Each queue function gives
 * chain_batch a maker that packs one gain with the batch's token and a weak reference to the
 * system; chain_batch merges equal entries, empties the queue and links the callbacks one behind
 * another. When a callback runs, it locks the system again, shows what it can and then writes the
 * script variables whether or not there was a view. Only the callbacks keep the token alive once
 * chain_batch has returned, so the weak entry on the scene's wait list expires when the last of
 * them is destroyed.
 */
#include "battle/main/cut_ins.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/main/main.h"
#include "battle/ports/camp.h"
#include "battle/scene/system.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/grid.h"
#include "vlib/driver.h"

namespace varune::battle {

namespace detail_cut_ins {

constexpr double kMessageWaitSeconds = 0.25;
constexpr std::int32_t kYoukonOneEntry = 207;
constexpr std::int32_t kYoukonManyEntry = 208;
constexpr std::int32_t kKotodamaEntry = 206;
constexpr std::int32_t kTuisouEntry = 272;
constexpr std::int32_t kTuisouNameId = 0x08030000;

// The result shares ownership with the core object but points at the system, so holding it keeps
// the whole object alive. The casts are not checked at run time: the weak reference must come from
// a system_t, as it does in the queue functions.
std::shared_ptr<system_t> lock_system(const std::weak_ptr<core::core_t>& self) {
  std::shared_ptr<core::core_t> core = self.lock();
  if (!core) return nullptr;
  auto* system = static_cast<system_t*>(static_cast<core::stepping::core_t*>(core.get()));
  return std::shared_ptr<system_t>(core, system);
}

// The wait, then the message after it, on the main node.
void show_message(Interface::interface_t& view, const text_builder_t& text) {
  const std::shared_ptr<driver::has_push_t> main = view.main_node();
  if (!main) return;
  // The serial is read when the callback runs, not when the gain was queued. The message hangs on
  // the node returned for the wait, which puts it behind the pause.
  main->push(view.make_wait_time(kMessageWaitSeconds))->push(view.post_log(decision_serial(), to_narrow_text(text.text)));
}

// Without a main node the node is simply dropped.
void push_on_main(Interface::interface_t& view, Interface::node_ptr node) {
  if (const std::shared_ptr<driver::has_push_t> main = view.main_node()) main->push(std::move(node));
}

// The view is reached through the system, so the caller must hold keep for as long as it uses the
// returned pointer. Null means that the system has gone or has no interface.
Interface::interface_t* view_of(const std::weak_ptr<core::core_t>& self, std::shared_ptr<system_t>& keep) {
  keep = lock_system(self);
  return keep ? keep->interface.get() : nullptr;
}

// A batch: a 0 s wait on the main node, then one named callback per
// element made by `make` (a 0 s wait in front of each when `spaced`); the
// token's weak reference goes on the scene's wait list.
template <class Queue, class Make>
bool chain_batch(system_t& system, Queue& queue, const char* name, bool spaced, Make&& make) {
  if (queue.empty()) return false;
  // The number in the token is never read; only its lifetime matters.
  const auto token = std::make_shared<int>(0);
  Interface::interface_t* view = system.interface.get();
  const std::shared_ptr<driver::has_push_t> main = view ? view->main_node() : nullptr;
  std::shared_ptr<driver::has_push_t> end = main ? main->push(view->make_wait_time(0.0)) : nullptr;
  const basic_string_t<char> label(name);
  while (!queue.empty()) {
    // Taken by value, because the erase below removes the element it came from.
    const auto front = queue.front();
    // Equal entries become one callback carrying their number: a queue of 7, 7, 9 gives a callback
    // for 7 with 2 and one for 9 with 1. Each pass removes at least the front entry, so the loop
    // ends.
    const auto equal = std::count(queue.begin(), queue.end(), front);
    queue.erase(std::remove(queue.begin(), queue.end(), front), queue.end());
    advance_decision_serial();
    std::function<void()> callback = make(front, static_cast<std::uint32_t>(equal), token);
    // With no chain to hang on, the queue is still drained and the serial still advances, but the
    // callback dies here. The token then expires on return, so the scene has nothing to wait for.
    if (!end) continue;
    if (spaced) end = end->push(view->make_wait_time(0.0));
    end = end->push(view->script_request(label, callback, {}));
  }
  if (const std::shared_ptr<main_t> scene = system.main.lock()) scene->wait_list.push_back(token);
  return true;
}

}  // namespace detail_cut_ins

namespace dci = detail_cut_ins;

Interface::cell_t cut_in_position(std::int32_t cell) {
  const stratum::int_point_t p = stratum::from_grid_no(cell);
  return {p.x, p.y};
}

// A count of 1 uses a text without a number; other counts fill the number placeholder of the
// second text.
void youkon_cut_in_t::operator()() const {
  std::shared_ptr<system_t> keep;
  if (Interface::interface_t* view = dci::view_of(system, keep)) {
    text_builder_t text;
    if (count == 1) {
      expand_text_tags(text, dci::kYoukonOneEntry, 0);
    } else {
      expand_text_tags(text, dci::kYoukonManyEntry, 0);
      text.replace_placeholder(placeholder_num, std::to_wstring(count).c_str(), nullptr);
    }
    dci::show_message(*view, text);
    dci::push_on_main(*view, view->popup_youkon(cut_in_position(cell)));
  }
  // Outside the view test, so the scripts get the count even when nothing could be shown. BtlArg0
  // is left as it was.
  camp().set_story_variable("BtlArg1", static_cast<std::int32_t>(count));
}

void kotodama_cut_in_t::operator()() const {
  std::shared_ptr<system_t> keep;
  if (Interface::interface_t* view = dci::view_of(system, keep)) {
    text_builder_t text;
    expand_text_tags(text, dci::kKotodamaEntry, 0);
    text.replace_name_placeholder(id);
    dci::show_message(*view, text);
    dci::push_on_main(*view, view->popup_kotodama(id, cut_in_position(cell)));
  }
  // The id is split for the scripts: the low 16 bits go to BtlArg0 and bits 20 to 23 to BtlArg1.
  // For 0x00305678 that is 0x5678 and 3; bits 16 to 19 are not passed on. The unsigned copy keeps
  // a negative id from dragging its sign into the shift.
  const auto bits = static_cast<std::uint32_t>(id);
  camp().set_story_variable("BtlArg0", static_cast<std::int32_t>(bits & 0xFFFFu));
  camp().set_story_variable("BtlArg1", static_cast<std::int32_t>((bits >> 20) & 0xFu));
}

// The name is the same fixed id for the text and the pop-up; only the number and the cell vary
// from gain to gain.
void tuisou_cut_in_t::operator()() const {
  std::shared_ptr<system_t> keep;
  if (Interface::interface_t* view = dci::view_of(system, keep)) {
    text_builder_t text;
    expand_text_tags(text, dci::kTuisouEntry, 0);
    text.replace_name_placeholder(dci::kTuisouNameId);
    text.replace_num_placeholder(number);
    dci::show_message(*view, text);
    dci::push_on_main(*view, view->popup_id(dci::kTuisouNameId, cut_in_position(cell)));
  }
  camp().set_story_variable("BtlArg1", number);
}

// Shows a pop-up alone, with no log message, and hands the scripts the whole id, unlike the split
// made for kotodama.
void capture_cut_in_t::operator()() const {
  std::shared_ptr<system_t> keep;
  if (Interface::interface_t* view = dci::view_of(system, keep))
    dci::push_on_main(*view, view->popup_capture(id, cut_in_position(cell)));
  camp().set_story_variable("BtlArg0", id);
}

bool queue_capture_cut_ins(system_t& system) {
  // The maker captures this by reference, which holds because chain_batch calls it before
  // returning; each callback then stores its own copy.
  const std::weak_ptr<core::core_t> self = system.weak_from_this();
  return dci::chain_batch(system, data::dung2_store().captures, "capture", true,
                          [&](const std::pair<std::int32_t, std::uint32_t>& e, std::uint32_t,
                              const std::shared_ptr<int>& token) -> std::function<void()> {
                            return capture_cut_in_t{e.first, static_cast<std::int32_t>(e.second), token, self};
                          });
}

// The queue holds bare cells, so the number of equal entries is the gain at that cell: three
// entries of cell 42 become one cut-in with count 3. The other three queues ignore this number.
bool queue_youkon_cut_ins(system_t& system) {
  const std::weak_ptr<core::core_t> self = system.weak_from_this();
  return dci::chain_batch(system, data::dung2_store().queue, "youkon", false,
                          [&](std::uint32_t cell, std::uint32_t count,
                              const std::shared_ptr<int>& token) -> std::function<void()> {
                            return youkon_cut_in_t{static_cast<std::int32_t>(cell), token, self, count};
                          });
}

// Entries are compared as pairs of id and cell, so one id at two cells gives two cut-ins, while an
// exact repeat is merged.
bool queue_kotodama_cut_ins(system_t& system) {
  const std::weak_ptr<core::core_t> self = system.weak_from_this();
  return dci::chain_batch(system, data::dung2_store().pairs, "kotodama", false,
                          [&](const std::pair<std::int32_t, std::uint32_t>& e, std::uint32_t,
                              const std::shared_ptr<int>& token) -> std::function<void()> {
                            return kotodama_cut_in_t{e.first, static_cast<std::int32_t>(e.second), token, self};
                          });
}

bool queue_tuisou_cut_ins(system_t& system) {
  const std::weak_ptr<core::core_t> self = system.weak_from_this();
  return dci::chain_batch(system, data::dung2_store().pair_queue, "tuisou", false,
                          [&](const std::pair<std::int32_t, std::uint32_t>& e, std::uint32_t,
                              const std::shared_ptr<int>& token) -> std::function<void()> {
                            return tuisou_cut_in_t{e.first, static_cast<std::int32_t>(e.second), token, self};
                          });
}

// An unknown kind returns false, just as an empty queue does, so the caller cannot tell the two
// apart.
bool main_t::queue_cut_ins(const char* kind) {
  if (std::strcmp(kind, "capture") == 0) return queue_capture_cut_ins(*system);
  if (std::strcmp(kind, "youkon") == 0) return queue_youkon_cut_ins(*system);
  if (std::strcmp(kind, "kotodama") == 0) return queue_kotodama_cut_ins(*system);
  if (std::strcmp(kind, "tuisou") == 0) return queue_tuisou_cut_ins(*system);
  return false;
}

}  // namespace varune::battle
