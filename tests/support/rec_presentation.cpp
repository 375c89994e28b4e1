/*
 * Stands in for the battle's presentation: a recorded operation becomes an entry in calls, a label
 * with its arguments as text, and one that yields a command returns a node tied to that entry by
 * index. Pushing the node writes its parent into the entry; starting it writes the time and runs
 * its action. Alone, the recorder owns two timelines that drive() advances, and its queries answer
 * from tables kept beside them. With a real facade set, calls are recorded and then made there,
 * and the returned nodes are tracked so that their parents can still be found.
 */
#include "tests/support/rec_presentation.h"
#include "interface/hud/msgbox.h"

#include "battle/act/describe.h"
#include "puppet/model_part.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <type_traits>
#include <typeinfo>

namespace varune::Interface::recording {

namespace detail_rec_presentation {

// --- arguments as text ---
void put(std::string& s, std::int32_t v) { s += std::to_string(v); }
void put(std::string& s, std::uint32_t v) { s += std::to_string(v); }
void put(std::string& s, std::uint64_t v) { s += std::to_string(v); }
// std::to_string has no overload for eight bits; the cast picks the unsigned one, so a flag byte
// of 200 prints as 200.
void put(std::string& s, std::uint8_t v) { s += std::to_string(static_cast<unsigned>(v)); }
// An exact match for bool keeps flags at 1 and 0. Raw pointers convert to bool as well, so a
// pointer type without an overload of its own would end up here and print just 1 or 0.
void put(std::string& s, bool v) { s += v ? "1" : "0"; }
void put(std::string& s, double v) { s += battle::act::describe_number(v); }
void put(std::string& s, float v) { s += battle::act::describe_number(v); }
// A null name prints as "" and so looks the same in the text as an empty one. Quotes inside the
// string are not escaped.
void put(std::string& s, const char* v) {
  s += '"';
  s += v ? v : "";
  s += '"';
}
void put(std::string& s, const basic_string_t<char>& v) {
  s += '"';
  s += v.view();
  s += '"';
}
void put(std::string& s, const cell_t& v) { s += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")"; }
void put(std::string& s, const float_point_t& v) {
  s += "(";
  put(s, v.x);
  s += ",";
  put(s, v.y);
  s += ")";
}
// Aim points may be absent, so null is spelled out. Without this overload the pointer would
// convert to bool and the coordinates would be lost from the text.
void put(std::string& s, const float_point_t* v) {
  if (v) {
    put(s, *v);
  } else {
    s += "null";
  }
}
void put(std::string& s, const grid_rect_t& v) {
  s += "(" + std::to_string(v.x0) + "," + std::to_string(v.y0) + "," + std::to_string(v.x1) + "," +
       std::to_string(v.y1) + ")";
}
void put(std::string& s, std::uint16_t v) { s += std::to_string(v); }
void put(std::string& s, const std::pair<float, float>& v) {
  s += "(";
  put(s, v.first);
  s += ",";
  put(s, v.second);
  s += ")";
}
// Prints four of the values, without tp and max_tp. A forwarded setup_cockpit shows its two blocks
// this way, while the recorder's own path uses cockpit_text, which names the fields and adds both
// tp values; a test that compares the two modes must allow for that.
void put(std::string& s, const cockpit_values_t& v) {
  s += "{";
  put(s, v.hp);
  s += ",";
  put(s, v.max_hp);
  s += ",";
  put(s, v.mp);
  s += ",";
  put(s, v.max_mp);
  s += "}";
}
void put(std::string& s, const valet_order_t& v) {
  s += "(" + std::to_string(v.order) + "," + (v.flag ? "1" : "0") + ")";
}
// The variant is asked for its bool first, so a flag prints as 1 or 0; otherwise it is read as a
// double, and std::get would throw if it held anything else.
void put(std::string& s, const duration_t& v) {
  if (const bool* b = std::get_if<bool>(&v)) {
    put(s, *b);
  } else {
    put(s, std::get<double>(v));
  }
}
void put(std::string& s, const sound::voice_t& v) {
  s += "(" + std::to_string(v.number) + "," + std::to_string(v.sub) + "," + std::to_string(v.klass) + ")";
}
// Prints the state at the moment of the call, not an address, which keeps the text the same from
// run to run. A weak pointer that never had an object also reads as expired.
template <class T>
void put(std::string& s, const std::weak_ptr<T>& v) {
  s += v.expired() ? "expired" : "live";
}
// Only presence is printed, since an address would differ between runs. This template also serves
// the elements of a vector of shared pointers, giving for example [set,null].
template <class T>
void put(std::string& s, const std::shared_ptr<T>& v) {
  s += v ? "set" : "null";
}
template <class R, class... A>
void put(std::string& s, const std::function<R(A...)>& v) {
  s += v ? "fn" : "none";
}
// Declared ahead of its body because the next overload is an ordinary function, which sees only
// the names declared before it, and it prints its list through this template.
template <class T>
void put(std::string& s, const std::vector<T>& v);
// Being no template, this overload wins over the shared_ptr one above for voice lists, so the text
// shows the voices themselves instead of just "set".
void put(std::string& s, const std::shared_ptr<voice_list_t>& v) {
  if (!v) {
    s += "null";
  } else {
    put(s, *v);
  }
}
// Elements are printed by their own put, so lists nest. An overload added below this template is
// not found for the elements unless argument-dependent lookup reaches it; new element types
// therefore belong above.
template <class T>
void put(std::string& s, const std::vector<T>& v) {
  s += "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ",";
    put(s, v[i]);
  }
  s += "]";
}
template <class T, std::size_t N>
void put(std::string& s, const std::array<T, N>& v) {
  s += "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) s += ",";
    put(s, v[i]);
  }
  s += "]";
}
// The ids come in the set's own iteration order; the flag places a comma before each id but the
// first, and an empty set gives {}.
void put(std::string& s, const unit_set_t& v) {
  s += "{";
  bool first = true;
  for (UNIT_ID id : v) {
    if (!first) s += ",";
    first = false;
    put(s, id);
  }
  s += "}";
}
// Each entry reads kind:(first,second), so a table with the single kind 3 and the reply 5 and 0
// prints as {3:(5,0)}.
void put(std::string& s, const reply_table_t& v) {
  s += "{";
  bool first = true;
  for (const auto& [kind, reply] : v) {
    if (!first) s += ",";
    first = false;
    s += std::to_string(kind) + ":(" + std::to_string(reply.first) + "," + std::to_string(reply.second) + ")";
  }
  s += "}";
}

// Pairs names and values by position: args({"unit", "at_once"}, 7, true) gives "unit=7 at_once=1".
// The comma fold runs from left to right, which the advancing name iterator depends on. The
// iterator is not checked, so there must be at least as many names as values; surplus names are
// ignored.
template <class... A>
std::string args(std::initializer_list<const char*> names, const A&... values) {
  std::string s;
  auto name = names.begin();
  (
      [&](const auto& value) {
        if (!s.empty()) s += " ";
        s += *name++;
        s += "=";
        put(s, value);
      }(values),
      ...);
  return s;
}

// The recording command: records its parent when pushed, marks its call
// ran and runs its action when started; moment commands then finish.
class rec_command_t : public driver::node_t {
 public:
  // The command keeps the index of its record and no reference, so calls may grow while the
  // command waits on a timeline. The index is right only as long as no record is removed while
  // commands are alive, and the owner must outlive them, since it is held as a plain pointer.
  rec_command_t(rec_presentation_t* owner, std::size_t index, UNIT_ID unit, std::function<void()> action, bool moment)
      : owner_(owner), index_(index), unit_(unit), action_(std::move(action)), moment_(moment) {
    owner_->calls[index_].is_command = true;
    owner_->calls[index_].unit = unit;
  }

  // The parent is written before the move, because next is empty afterwards. A null or foreign
  // node is let through unnamed. The overload for a const node copies the pointer and comes here,
  // so both ways of pushing name the parent.
  node_ptr push(node_ptr&& next) override {
    set_parent(next.get(), owner_->calls[index_].label);
    return node_t::push(std::move(next));
  }
  node_ptr push(const node_ptr& next) override { return push(node_ptr(next)); }

  void on_start() override {
    // The record is marked before the action runs, so an action that looks at calls already finds
    // its own command started. The time is the owner's now, which drive() has moved to the end of
    // the current step.
    owner_->calls[index_].ran = true;
    owner_->calls[index_].started_at = owner_->now;
    if (action_) {
      // Taking the action out of the member makes it run at most once, and its captures are
      // released at the end of this block, before the command finishes. The member is set to null
      // because a moved-from std::function has no specified content.
      std::function<void()> action = std::move(action_);
      action_ = nullptr;
      action();
    }
    // The waits pass false for moment and stay running here; they finish themselves from
    // on_drive().
    if (moment_) driver::finish_command(*this);
  }

  // The first parent stays: a command pushed a second time, say under a join, keeps the name it
  // got at the first push. The const_cast is needed because of() serves the joins' predicates too,
  // which see const nodes.
  static void set_parent(driver::node_t* node, const std::string& label) {
    if (auto* command = const_cast<rec_command_t*>(of(node))) {
      if (command->owner_->calls[command->index_].parent.empty()) command->owner_->calls[command->index_].parent = label;
    }
  }
  // The recording command that `node` is, or null: one cross-cast per
  // dynamic type, remembered (the joins ask it of every node they walk).
  static const rec_command_t* of(const driver::node_t* node) {
    if (!node) return nullptr;
    struct slot_t {
      const std::type_info* type = nullptr;
      bool is_command = false;
    };
    // A small direct-mapped cache keyed by the address of the type_info. Types at 0x1000 and
    // 0x1100 both land in slot 0 (0x100 and 0x110 modulo 16); they then displace each other, which
    // costs another cross-cast but never gives a wrong answer, since the stored address is
    // compared first. Being thread_local, it needs no lock.
    thread_local std::array<slot_t, 16> slots{};
    const std::type_info* type = &typeid(*node);
    slot_t& slot = slots[(reinterpret_cast<std::uintptr_t>(type) >> 4) % slots.size()];
    if (slot.type != type) slot = slot_t{type, dynamic_cast<const rec_command_t*>(node) != nullptr};
    // The static cast is right because the remembered answer belongs to the dynamic type: whatever
    // holds for one object of that type holds for all of them.
    return slot.is_command ? static_cast<const rec_command_t*>(node) : nullptr;
  }
  UNIT_ID unit() const { return unit_; }

 protected:
  rec_presentation_t* owner_;

 private:
  std::size_t index_;
  UNIT_ID unit_;
  std::function<void()> action_;
  bool moment_;
};

// Counts down by the owner's step_seconds on each on_drive(), so drive() has to set that value
// before it advances the timelines. A wait of 0.05 driven in steps of 0.02 has about 0.03, then
// 0.01 left, and finishes on the third; the overshoot is not passed on to what follows.
class rec_wait_time_t final : public rec_command_t, public driver::has_on_drive_t {
 public:
  rec_wait_time_t(rec_presentation_t* owner, std::size_t index, double seconds)
      : rec_command_t(owner, index, 0, {}, false), remaining_(seconds) {}
  bool on_drive() override {
    remaining_ -= owner_->step_seconds;
    // Written as a negated comparison so that NaN ends the wait as well. Zero or negative seconds
    // finish at the first on_drive().
    if (!(remaining_ > 0.0)) driver::finish_command(*this);
    return true;
  }

 private:
  double remaining_;
};

// Works in two halves: check() decides at the start of a step whether the wait is due, and
// on_drive() acts on that verdict later in the step. The split makes the outcome independent of
// where in the step an object is released.
class rec_wait_watch_t final : public rec_command_t, public driver::has_on_drive_t {
 public:
  rec_wait_watch_t(rec_presentation_t* owner, std::size_t index, std::vector<std::weak_ptr<const void>> watched)
      : rec_command_t(owner, index, 0, {}, false), watched_(std::move(watched)) {}
  // Finishes when its objects had expired when the step began: an object
  // that expires during a step ends the wait on the next one.
  bool on_drive() override {
    if (due_) driver::finish_command(*this);
    return true;
  }
  // At the start of every step.
  void check() {
    while (!watched_.empty() && watched_.back().expired()) watched_.pop_back();
    // Expired entries are dropped from the back until a live one is met. With [expired, live]
    // nothing is dropped yet; once the second expires too, one check clears both. An empty list is
    // due at its first check, and a wait that has become due stays so.
    due_ = watched_.empty();
  }

 private:
  std::vector<std::weak_ptr<const void>> watched_;
  // False until a check has run, so a wait made in the middle of a step cannot finish within that
  // step, even when its objects are gone already.
  bool due_ = false;
};

// Holds its chain until the queue of script requests is empty. A request enters the queue when a
// script_request command starts and leaves it in run_requests(), so this wait ends at the first
// on_drive() after the queue has been emptied.
class rec_wait_adv_t final : public rec_command_t, public driver::has_on_drive_t {
 public:
  rec_wait_adv_t(rec_presentation_t* owner, std::size_t index) : rec_command_t(owner, index, 0, {}, false) {}
  bool on_drive() override {
    if (owner_->requests.empty()) driver::finish_command(*this);
    return true;
  }
};

}  // namespace detail_rec_presentation

using namespace detail_rec_presentation;

// Pushing onto a timeline (or the join of the last node) names the parent
// "main", "blocking" or "last".
class rec_presentation_t::root_t final : public driver::has_push_t {
 public:
  // Several roots may share a timeline and differ only in their label: "main", "direct" and
  // "second" all lead to main_, and the label is what tells a test which pusher the code used.
  root_t(std::shared_ptr<driver::has_push_t> timeline, std::string label)
      : timeline_(std::move(timeline)), label_(std::move(label)) {}
  node_ptr push(node_ptr&& next) override {
    rec_command_t::set_parent(next.get(), label_);
    return timeline_->push(std::move(next));
  }
  node_ptr push(const node_ptr& next) override { return push(node_ptr(next)); }
  // Only push() names a parent; the joins are handed on to the timeline as they are.
  node_ptr then_matching_or_new(const driver::predicate_t& p) override { return timeline_->then_matching_or_new(p); }
  node_ptr then_matching(const driver::predicate_t& p) override { return timeline_->then_matching(p); }
  node_ptr then_all_or_new() override { return timeline_->then_all_or_new(); }
  node_ptr then_all() override { return timeline_->then_all(); }

 private:
  std::shared_ptr<driver::has_push_t> timeline_;
  std::string label_;
};

// --- forwarding mode ---

namespace detail_rec_presentation {
// "a, b" -> {"a", "b"}
std::vector<std::string> split_names(const char* names) {
  // Cuts the argument list that the macro turned into a string. Spaces are dropped and the end of
  // the string closes the last name, so an empty string gives one empty name. It suits plain
  // parameter names: a comma inside parentheses would split as well.
  std::vector<std::string> out;
  std::string name;
  for (const char* c = names; ; ++c) {
    if (*c == ',' || *c == '\0') {
      out.push_back(name);
      name.clear();
      if (*c == '\0') break;
    } else if (*c != ' ') {
      name += *c;
    }
  }
  return out;
}
}  // namespace detail_rec_presentation

// A pusher of the real facade that names the parent of what is pushed.
class rec_presentation_t::forward_root_t final : public driver::has_push_t {
 public:
  // Made anew for each request by forward_pusher(). It holds the recorder as a plain pointer, so a
  // pusher must not be used once the recorder is gone.
  forward_root_t(rec_presentation_t* owner, std::shared_ptr<driver::has_push_t> real, std::string label)
      : owner_(owner), real_(std::move(real)), label_(std::move(label)) {}
  node_ptr push(node_ptr&& next) override {
    // Links that the real facade's nodes gained meanwhile are read first. If next already hangs
    // below a recorded command, it gets that command's name here and the label below no longer
    // applies.
    owner_->sync_parents();
    const auto found = owner_->tracked_.find(next.get());
    // The address alone is not enough: a tracked node may have died and a new one may have been
    // made in its place. The entry counts only if its weak pointer still leads to this very node.
    // The lookup has to come before next is moved away.
    if (found != owner_->tracked_.end() && found->second.first.lock() == next) {
      std::string& parent = owner_->calls[found->second.second].parent;
      if (parent.empty()) parent = label_;
    }
    return real_ ? real_->push(std::move(next)) : node_ptr();
  }
  node_ptr push(const node_ptr& next) override { return push(node_ptr(next)); }
  node_ptr then_matching_or_new(const driver::predicate_t& p) override { return real_->then_matching_or_new(p); }
  node_ptr then_matching(const driver::predicate_t& p) override { return real_->then_matching(p); }
  node_ptr then_all_or_new() override { return real_->then_all_or_new(); }
  node_ptr then_all() override { return real_->then_all(); }

 private:
  rec_presentation_t* owner_;
  std::shared_ptr<driver::has_push_t> real_;
  std::string label_;
};

// The common path of the forwarded operations: bring the parents up to date, write the text,
// record, make the real call, then look at the result. The text has the same form as that of
// args(), so a dump reads alike in both modes wherever the macro's parameter names equal the names
// given to args().
template <class F, class... A>
decltype(auto) rec_presentation_t::forwarded(const char* label, const char* names, F&& call, const A&... values) {
  sync_parents();
  std::string text;
  // An operation without arguments leaves the text empty; splitting its empty name string would
  // give one nameless entry.
  if constexpr (sizeof...(A) > 0) {
    const std::vector<std::string> list = split_names(names);
    std::size_t n = 0;
    (
        [&](const auto& value) {
          if (!text.empty()) text += " ";
          // Names are matched by position as in args(), but here the count is checked: a value
          // without a name is shown with a question mark in place of the name.
          text += n < list.size() ? list[n] : "?";
          ++n;
          text += "=";
          put(text, value);
        }(values),
        ...);
  }
  // Text and record come before the call for two reasons. The operations that take rvalues move
  // their arguments away inside call(), after which there would be nothing left to print, and
  // whatever the real call records in turn must follow this entry.
  const std::size_t index = record(label, std::move(text));
  using result_t = decltype(call());
  if constexpr (std::is_void_v<result_t>) {
    call();
  } else {
    result_t result = call();
    // Only two result types are followed up: a node is tracked so that its parent can be found
    // later, and a weak const handle is offered to keep_real_box(), which sorts out the message
    // boxes by label. Other results are passed on unseen.
    if constexpr (std::is_same_v<std::decay_t<result_t>, node_ptr>) track(index, result);
    if constexpr (std::is_same_v<std::decay_t<result_t>, std::weak_ptr<const void>>) keep_real_box(label, result);
    return result;
  }
}

// A real node is no rec_command_t, so its record is marked as a command here. Its start is not
// observed, so ran stays unset and trace() shows it as "t=-". The entry is weak and does not
// lengthen the node's life.
void rec_presentation_t::track(std::size_t index, const node_ptr& node) {
  if (!node) return;
  calls[index].is_command = true;
  // Assigning over an old entry matters when a new node is made at the address of a dead one: the
  // address must then lead to the new record.
  tracked_.insert_or_assign(node.get(), std::make_pair(std::weak_ptr<driver::node_t>(node), index));
}

// Runs ahead of each forwarded call and each push on a forwarding root. dump() does not run it, so
// links made since the last of those show up only after another one.
void rec_presentation_t::sync_parents() {
  // From each live forwarded command through the commands pushed after it
  // that were not forwarded, to the forwarded ones.
  std::vector<std::pair<driver::node_t*, std::size_t>> stack;
  // A join can be reached from several commands. Each node is walked once, so the search ends, and
  // the command that gets there first gives the name.
  std::set<const driver::node_t*> seen;
  for (auto it = tracked_.begin(); it != tracked_.end();) {
    const node_ptr node = it->second.first.lock();
    // Entries of dead nodes are dropped on the way, which also keeps the table from growing over a
    // long battle.
    if (!node || node.get() != it->first) {
      it = tracked_.erase(it);
      continue;
    }
    // The stack pairs a node with the record of the nearest recorded command above it. For A, a
    // join and B in a chain, A puts (join, A) on the stack; the join is not recorded, so it passes
    // A on to B; B is recorded and gets A's label as its parent.
    for (const node_ptr& next : node->successors) stack.emplace_back(next.get(), it->second.second);
    ++it;
  }
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    if (!node || !seen.insert(node).second) continue;
    const auto found = tracked_.find(node);
    if (found != tracked_.end()) {
      std::string& named = calls[found->second.second].parent;
      if (named.empty()) named = calls[parent].label;
      // The walk stops at a recorded command, because the loop above has already put its
      // successors on the stack with that command as their parent.
      continue;
    }
    for (const node_ptr& next : node->successors) stack.emplace_back(next.get(), parent);
  }
}

std::shared_ptr<driver::has_push_t> rec_presentation_t::forward_pusher(std::shared_ptr<driver::has_push_t> real,
                                                                       const char* label) {
  return std::make_shared<forward_root_t>(this, std::move(real), label);
}

// The operations: recorded, then made on the real facade.
#define VARUNE_FORWARD(op, ...)                                                                    \
  if (forward_)                                                                                    \
    return forwarded(#op, #__VA_ARGS__, [&]() -> decltype(auto) { return forward_->op(__VA_ARGS__); } \
                     __VA_OPT__(, ) __VA_ARGS__)

// Three of the four roots push onto main_ and one onto blocking_. Members are initialised in the
// order of their declaration, whatever this list says, so the class must declare the two timelines
// ahead of the roots that copy their pointers.
rec_presentation_t::rec_presentation_t()
    : main_(std::make_shared<driver::container_t>(-2147483645)),
      blocking_(std::make_shared<driver::container_t>(-2147483646)),
      main_root_(std::make_shared<root_t>(main_, "main")),
      blocking_root_(std::make_shared<root_t>(blocking_, "blocking")),
      direct_root_(std::make_shared<root_t>(main_, "direct")),
      second_root_(std::make_shared<root_t>(main_, "second")) {}

rec_presentation_t::~rec_presentation_t() = default;

// One step of the recorder's own clock. step_seconds and now are set first, because time waits
// subtract the one and starting commands are stamped with the other. Then come the releases, the
// checks of the watches, the blocking timeline, the main timeline and finally the queued actions.
void rec_presentation_t::drive(double seconds) {
  step_seconds = seconds;
  now += seconds;
  ++steps;
  // An attachment lasts as long as its token, so the objects whose token has expired are let go
  // here, once per step and before the watches are checked. A watch on such an object can
  // therefore become due in the same step.
  std::erase_if(attachments, [](const auto& held) { return held.second.expired(); });
  std::erase_if(watch_waits, [](const std::weak_ptr<void>& w) { return w.expired(); });
  // Checked before either timeline moves, so that what a command releases during this step counts
  // only from the next. The list covers waits that have not started yet as well; their objects may
  // be ticked off early.
  for (const std::weak_ptr<void>& w : watch_waits) {
    // The cast back from void is valid only because the list is filled solely with pointers to
    // rec_wait_watch_t, by the three operations that make such a wait. Nothing else may be put in
    // it.
    if (auto wait = w.lock()) std::static_pointer_cast<rec_wait_watch_t>(wait)->check();
  }
  blocking_->drive(seconds);
  main_->drive(seconds);
  // The actions of wait_drive() are held back until the blocking timeline has nothing left. The
  // list is moved out first, so an action that calls wait_drive() again queues for a later drive
  // and does not disturb this loop.
  if (blocking_->idle() && !drive_actions.empty()) {
    std::vector<std::function<void()>> actions = std::move(drive_actions);
    drive_actions.clear();
    for (auto& action : actions) {
      if (action) action();
    }
  }
}

// Plays the script's part: runs the first and then the second callback of each request in order.
// The request is taken off the queue before its callbacks run, so they may add further requests,
// which this same loop then serves.
void rec_presentation_t::run_requests() {
  while (!requests.empty()) {
    request_t request = std::move(requests.front());
    requests.pop_front();
    if (request.first) request.first();
    if (request.second) request.second();
  }
}

// One line per call in the order of the calls, for example "dead(unit=7 at_once=1) <- main". A
// command that has never been pushed, or a plain query, has no arrow.
std::string rec_presentation_t::dump() const {
  std::string out;
  for (const call_t& call : calls) {
    out += call.label + "(" + call.args + ")";
    if (!call.parent.empty()) out += " <- " + call.parent;
    out += "\n";
  }
  return out;
}

// Lists commands only, in the order they were made and not in the order they started. One started
// at 0.5 reads "t=0.500000 dead unit=7 at_once=1 u=7"; one that has not started has "t=-" in
// front. The fixed six decimals keep the times comparable as text.
std::string rec_presentation_t::trace() const {
  std::string out;
  for (const call_t& call : calls) {
    if (!call.is_command) continue;
    if (call.ran) {
      char time[32];
      std::snprintf(time, sizeof time, "t=%.6f", call.started_at);
      out += time;
    } else {
      out += "t=-";
    }
    out += " " + call.label;
    if (!call.args.empty()) out += " " + call.args;
    if (call.unit != 0) out += " u=" + std::to_string(call.unit);
    out += "\n";
  }
  return out;
}

std::vector<std::string> rec_presentation_t::labels() const {
  std::vector<std::string> out;
  for (const call_t& call : calls) out.push_back(call.label);
  return out;
}

// The recorder is owned by whoever receives the unique_ptr; made gets a plain pointer that is good
// only for that lifetime. The variable behind made is written when the maker is called, not now,
// so it has to live until then. Each further call overwrites it.
presentation_maker_t rec_presentation_t::maker(rec_presentation_t** made) {
  return [made](const presentation_setup_t& setup) -> std::unique_ptr<interface_t> {
    auto rec = std::make_unique<rec_presentation_t>();
    rec->record("make_presentation",
                args({"scene", "holder_3d", "floor", "handle_counter"}, setup.scene != nullptr,
                     setup.holder_3d != nullptr, setup.floor != nullptr,
                     setup.handle_counter ? *setup.handle_counter : 0));
    if (made) *made = rec.get();
    return rec;
  };
}

// Like maker(), with a real facade behind the recorder. When real is empty or makes nothing,
// forward_ stays null and the recorder works alone.
presentation_maker_t rec_presentation_t::forwarding_maker(presentation_maker_t real, rec_presentation_t** made) {
  return [real, made](const presentation_setup_t& setup) -> std::unique_ptr<interface_t> {
    auto rec = std::make_unique<rec_presentation_t>();
    rec->record("make_presentation",
                args({"scene", "holder_3d", "floor", "handle_counter"}, setup.scene != nullptr,
                     setup.holder_3d != nullptr, setup.floor != nullptr,
                     setup.handle_counter ? *setup.handle_counter : 0));
    // The setup is recorded before the real maker runs, so make_presentation is the first entry.
    // forward_owner_ keeps the facade alive, and forward_ is the pointer the operations test and
    // call.
    rec->forward_owner_ = real ? real(setup) : nullptr;
    rec->forward_ = rec->forward_owner_.get();
    if (made) *made = rec.get();
    return rec;
  };
}

// Returns the position of the new entry, which commands keep as their link to it. Entries are only
// appended.
std::size_t rec_presentation_t::record(std::string label, std::string arguments) {
  calls.push_back({std::move(label), std::move(arguments), {}, false});
  return calls.size() - 1;
}

// Makes a moment command: the entry is written now, but the action waits until the timeline starts
// the node. A test thus sees at once that an operation was asked for, while its effect on the
// recorder's state, such as a caption or a log line, appears only when drive() gets there.
node_ptr rec_presentation_t::command(const char* label, std::string arguments, UNIT_ID unit,
                                     std::function<void()> action) {
  const std::size_t index = record(label, std::move(arguments));
  return std::make_shared<rec_command_t>(this, index, unit, std::move(action), true);
}

// --- the core ---

std::shared_ptr<driver::has_push_t> rec_presentation_t::main_node() {
  // Asking for a pusher is not recorded, only what is pushed shows its label. In forwarding mode
  // the wrapper is made anew each time around the pusher the real facade gives at that moment.
  return forward_ ? forward_pusher(forward_->main_node(), "main") : main_root_;
}
std::shared_ptr<driver::has_push_t> rec_presentation_t::last_node() {
  // Unlike the other roots this one cannot be kept: then_all() is asked at each call, so the label
  // "last" goes with the join that main_ gives at that moment.
  return forward_ ? forward_pusher(forward_->last_node(), "last") : std::make_shared<root_t>(main_->then_all(), "last");
}
std::shared_ptr<driver::has_push_t> rec_presentation_t::blocking_node() {
  return forward_ ? forward_pusher(forward_->blocking_node(), "blocking") : blocking_root_;
}
std::shared_ptr<driver::has_push_t> rec_presentation_t::direct_pusher() {
  return forward_ ? forward_pusher(forward_->direct_pusher(), "direct") : direct_root_;
}
std::shared_ptr<driver::has_push_t> rec_presentation_t::second_pusher() {
  return forward_ ? forward_pusher(forward_->second_pusher(), "second") : second_root_;
}

std::shared_ptr<void> rec_presentation_t::wait_drive(const std::function<void()>& action) {
  // With a real facade the macro returns from the function here, so the lines below it run only
  // when the recorder works alone. The same holds wherever it is used: tables and lists such as
  // drive_actions are not touched by a forwarded call.
  VARUNE_FORWARD(wait_drive, action);
  record("wait_drive", args({"action"}, action));
  drive_actions.push_back(action);
  // There is no handle to hold, so a caller cannot cancel the action by dropping the result;
  // drive() runs it once the blocking timeline is idle.
  return nullptr;
}

node_ptr rec_presentation_t::join_after_unit(UNIT_ID unit, bool blocking) {
  VARUNE_FORWARD(join_after_unit, unit, blocking);
  record("join_after_unit", args({"unit", "blocking"}, unit, blocking));
  auto& timeline = blocking ? blocking_ : main_;
  // The predicate is asked about the nodes of one timeline only. A command on the other one is not
  // seen, even for the same unit, and a finished command no longer counts. Since moment commands
  // finish as they start, they matter to a join just as long as they are still waiting.
  return timeline->then_matching([unit](const driver::node_t& node) {
    const auto* command = rec_command_t::of(&node);
    return command && !node.finished && command->unit() == unit;
  });
}

node_ptr rec_presentation_t::join_after_units(UNIT_ID first, UNIT_ID second, bool blocking) {
  VARUNE_FORWARD(join_after_units, first, second, blocking);
  record("join_after_units", args({"first", "second", "blocking"}, first, second, blocking));
  auto& timeline = blocking ? blocking_ : main_;
  return timeline->then_matching([first, second](const driver::node_t& node) {
    const auto* command = rec_command_t::of(&node);
    // Waits and commands without a unit carry 0. The test keeps them out when a caller passes 0
    // for one of the two ids.
    return command && !node.finished && command->unit() != 0 &&
           (command->unit() == first || command->unit() == second);
  });
}

namespace detail_rec_presentation {
// Running commands of any unit of the list.
driver::predicate_t any_unit_of(const std::vector<UNIT_ID>& units) {
  // The list is copied into the predicate, which may be asked after the caller's vector is gone.
  // An empty list matches nothing.
  return [units](const driver::node_t& node) {
    const auto* command = rec_command_t::of(&node);
    if (!command || node.finished) return false;
    for (UNIT_ID u : units) {
      if (u == command->unit()) return true;
    }
    return false;
  };
}
}  // namespace detail_rec_presentation

node_ptr rec_presentation_t::join_after_unit_list(const std::vector<UNIT_ID>& units) {
  VARUNE_FORWARD(join_after_unit_list, units);
  record("join_after_unit_list", args({"units"}, units));
  // Looks at the blocking timeline; join_after_unit_list_main() applies the same predicate to the
  // main one.
  return blocking_->then_matching(any_unit_of(units));
}

std::shared_ptr<actor_t> rec_presentation_t::find_actor(UNIT_ID unit) {
  VARUNE_FORWARD(find_actor, unit);
  record("find_actor", args({"unit"}, unit));
  // Answers from the set of known ids alone. The add_actor and remove_actor commands do not change
  // that set, so a test decides which actors exist.
  if (actors.count(unit) == 0) return nullptr;
  // An opaque handle: the battle never looks into an actor.
  static int handle = 0;
  // The aliasing constructor with an empty owner gives a pointer that tests as set but owns
  // nothing. It must not be dereferenced, as the address is that of an int, and a weak_ptr taken
  // from it is expired from the start.
  return std::shared_ptr<actor_t>(std::shared_ptr<void>(), reinterpret_cast<actor_t*>(&handle));
}

// --- waits and callbacks ---

node_ptr rec_presentation_t::make_wait_time(double seconds) {
  VARUNE_FORWARD(make_wait_time, seconds);
  // The waits go through record() and not through command(), because a moment command would finish
  // as soon as it started.
  const std::size_t index = record("make_wait_time", args({"seconds"}, seconds));
  return std::make_shared<rec_wait_time_t>(this, index, seconds);
}

node_ptr rec_presentation_t::make_wait_watch(std::weak_ptr<const void> watched) {
  VARUNE_FORWARD(make_wait_watch, watched);
  const std::size_t index = record("make_wait_watch", args({"watched"}, watched));
  // The text was made on the line before, while watched still held its pointer; here it is moved
  // into the wait.
  auto wait = std::make_shared<rec_wait_watch_t>(this, index, std::vector<std::weak_ptr<const void>>{std::move(watched)});
  // drive() checks only the waits in this list. A watch left out of it would never become due and
  // would hold its chain for good.
  watch_waits.push_back(wait);
  return wait;
}

node_ptr rec_presentation_t::odd_watch(std::weak_ptr<const void> watched) {
  VARUNE_FORWARD(odd_watch, watched);
  // Behaves as make_wait_watch() does; its own label is what lets a dump tell the two requests
  // apart.
  const std::size_t index = record("odd_watch", args({"watched"}, watched));
  auto wait = std::make_shared<rec_wait_watch_t>(this, index, std::vector<std::weak_ptr<const void>>{std::move(watched)});
  watch_waits.push_back(wait);
  return wait;
}

node_ptr rec_presentation_t::make_waits_watch(std::vector<std::weak_ptr<const void>>&& watched) {
  // Written out instead of using the macro, because the argument has to be moved on to the real
  // facade. It is also passed as a plain value at the end, which is what forwarded() prints before
  // the move happens.
  if (forward_)
    return forwarded("make_waits_watch", "watched", [&]() -> decltype(auto) { return forward_->make_waits_watch(std::move(watched)); }, watched);
  const std::size_t index = record("make_waits_watch", args({"watched"}, watched));
  auto wait = std::make_shared<rec_wait_watch_t>(this, index, std::move(watched));
  watch_waits.push_back(wait);
  return wait;
}

node_ptr rec_presentation_t::make_wait_adv() {
  VARUNE_FORWARD(make_wait_adv);
  const std::size_t index = record("make_wait_adv", "");
  return std::make_shared<rec_wait_adv_t>(this, index);
}

node_ptr rec_presentation_t::make_callback(std::shared_ptr<void>&& object) {
  if (forward_)
    return forwarded("make_callback", "object", [&]() -> decltype(auto) { return forward_->make_callback(std::move(object)); }, object);
  // The object sits in a shared holder so that the action can let go of it: all copies of the
  // std::function point to the same holder, and resetting it releases the object for each of them.
  // Captured directly, the pointer would be const in the lambda and repeated in each copy. A
  // command dropped before it starts releases the object too.
  auto held = std::make_shared<std::shared_ptr<void>>(std::move(object));
  return command("make_callback", args({"object"}, *held), 0, [held] { held->reset(); });
}

node_ptr rec_presentation_t::make_callback_copy(const std::shared_ptr<void>& object) {
  VARUNE_FORWARD(make_callback_copy, object);
  // Takes a reference of its own and leaves the caller's alone, so starting the command ends the
  // object's life only if nobody else still holds it.
  auto held = std::make_shared<std::shared_ptr<void>>(object);
  return command("make_callback_copy", args({"object"}, object), 0, [held] { held->reset(); });
}

node_ptr rec_presentation_t::make_release_all_callback(std::vector<std::shared_ptr<void>>&& objects) {
  if (forward_)
    return forwarded("make_release_all_callback", "objects", [&]() -> decltype(auto) { return forward_->make_release_all_callback(std::move(objects)); }, objects);
  // The whole list moves into one holder, and the text is read back from there. Starting the
  // command clears it, which releases the objects together; until then they all stay alive.
  auto held = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(objects));
  return command("make_release_all_callback", args({"objects"}, *held), 0, [held] { held->clear(); });
}

node_ptr rec_presentation_t::sound(const char* name, float volume) {
  VARUNE_FORWARD(sound, name, volume);
  return command("sound", args({"name", "volume"}, name, volume), 0);
}

// Shares its label and text with the overload above, so a dump does not show which of the two was
// called.
node_ptr rec_presentation_t::sound(const basic_string_t<char>& name, float volume) {
  VARUNE_FORWARD(sound, name, volume);
  return command("sound", args({"name", "volume"}, name, volume), 0);
}

node_ptr rec_presentation_t::call(const std::function<void()>& action) {
  VARUNE_FORWARD(call, action);
  // The action is copied into the command and runs when the timeline reaches it, not during this
  // call. It may itself push commands or make further records.
  return command("call", args({"action"}, action), 0, action);
}

node_ptr rec_presentation_t::script_request(const basic_string_t<char>& label, const std::function<void()>& first,
                                            const std::function<void()>& second) {
  VARUNE_FORWARD(script_request, label, first, second);
  // The label is a reference that may be gone when the command starts, so its text is copied now.
  // Starting the command only queues the request; run_requests() runs the two callbacks, and a
  // make_wait_adv() behind it holds the chain until then.
  std::string text = label.str();
  return command("script_request", args({"label", "first", "second"}, label, first, second), 0,
                 [this, text, first, second] { requests.push_back({text, first, second}); });
}

node_ptr rec_presentation_t::watch_chain(const node_ptr& chain) {
  VARUNE_FORWARD(watch_chain, chain);
  record("watch_chain", args({"chain"}, chain));
  // The token stands for the end of the chain. After the move below, the callback pushed onto the
  // chain holds the only reference; when it starts, the token dies and the wait on the main
  // timeline becomes due at the next step. The weak pointer must be taken before the move. A dump
  // shows three entries: watch_chain, make_callback and make_wait_watch.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<const void> watched = token;
  chain->push(make_callback(std::move(token)));
  return main_root_->push(make_wait_watch(watched));
}

node_ptr rec_presentation_t::the_world(std::function<void(std::shared_ptr<const void>)> on_stop) {
  VARUNE_FORWARD(the_world, on_stop);
  return command("the_world", args({"on_stop"}, on_stop), 0, [this, on_stop] {
    auto overlay = std::make_shared<int>(0);
    // Noted before on_stop gets the overlay, because the move empties the local pointer. The
    // overlay does not exist until the command starts, so a test finds the list unchanged before
    // that.
    world_overlays.push_back(overlay);
    if (on_stop) on_stop(std::move(overlay));
  });
}

// --- queries ---

bool rec_presentation_t::is_fading(UNIT_ID unit) {
  VARUNE_FORWARD(is_fading, unit);
  // Queries are recorded as well but yield an immediate answer and no command. The fade commands
  // do not touch the set, so the answer is whatever the test has put there.
  record("is_fading", args({"unit"}, unit));
  return fading.count(unit) != 0;
}

std::pair<float, float> rec_presentation_t::actor_extent(UNIT_ID unit, float extra) {
  VARUNE_FORWARD(actor_extent, unit, extra);
  record("actor_extent", args({"unit", "extra"}, unit, extra));
  auto found = extents.find(unit);
  if (found == extents.end()) return {0.0f, 0.0f};
  // extra is added to the second value only: an extent of (0.5, 1.0) with extra 0.25 gives (0.5,
  // 1.25). For an unknown unit the answer is (0, 0), without extra.
  return {found->second.first, found->second.second + extra};
}

double rec_presentation_t::actor_motion_length(UNIT_ID unit, const basic_string_t<char>& motion) {
  VARUNE_FORWARD(actor_motion_length, unit, motion);
  record("actor_motion_length", args({"unit", "motion"}, unit, motion));
  auto found = motion_lengths.find(unit);
  if (found == motion_lengths.end()) return 0.0;
  auto length = found->second.find(motion.str());
  // The lookup has two levels, unit and then motion name; missing at either level, the length is
  // 0.
  return length == found->second.end() ? 0.0 : length->second;
}

std::array<double, 4> rec_presentation_t::effectinf_timing(std::int32_t effect, const grid_rect_t& origin,
                                                           float_point_t aim) {
  VARUNE_FORWARD(effectinf_timing, effect, origin, aim);
  record("effectinf_timing", args({"effect", "origin", "aim"}, effect, origin, aim));
  // The table is keyed by the effect alone. origin and aim appear in the record but do not change
  // the answer, and an effect without an entry takes no time at all.
  const auto found = effect_timings.find(effect);
  return found == effect_timings.end() ? std::array<double, 4>{0.0, 0.0, 0.0, 0.0} : found->second;
}

bool rec_presentation_t::actor_is_shown(UNIT_ID unit) {
  VARUNE_FORWARD(actor_is_shown, unit);
  record("actor_is_shown", args({"unit"}, unit));
  return shown.count(unit) != 0;
}

float_point_t rec_presentation_t::project_to_screen(float_point_t grid_point, float height) {
  VARUNE_FORWARD(project_to_screen, grid_point, height);
  record("project_to_screen", args({"grid_point", "height"}, grid_point, height));
  // Without a scripted projection the grid point comes back as it is and height has no influence,
  // which gives tests predictable coordinates.
  return projection ? projection(grid_point, height) : grid_point;
}

// --- every other operation: a recorded moment command ---

vi::node_ptr rec_presentation_t::block_fast_forward(std::weak_ptr<const void> watched) {
  VARUNE_FORWARD(block_fast_forward, watched);
  // Like the other commands below that pass no action, this one only marks its record when it
  // starts. Nothing is really blocked; the dump and the trace are all there is to test. The last
  // argument is the unit the joins match, 0 for none.
  return command("block_fast_forward", args({"watched"}, watched), 0);
}

vi::node_ptr rec_presentation_t::make_fast_forward_blocker(bool skip, std::weak_ptr<const void> watched) {
  VARUNE_FORWARD(make_fast_forward_blocker, skip, watched);
  return command("make_fast_forward_blocker", args({"skip", "watched"}, skip, watched), 0);
}

vi::node_ptr rec_presentation_t::make_focus_callback(UNIT_ID unit) {
  VARUNE_FORWARD(make_focus_callback, unit);
  // Carries the unit's id although it concerns the focus, so the joins for that unit wait for it.
  return command("make_focus_callback", args({"unit"}, unit), unit);
}

vi::node_ptr rec_presentation_t::make_drop_focus_callback() {
  VARUNE_FORWARD(make_drop_focus_callback);
  return command("make_drop_focus_callback", std::string(), 0);
}

vi::node_ptr rec_presentation_t::make_clear_move_carry_callback() {
  VARUNE_FORWARD(make_clear_move_carry_callback);
  return command("make_clear_move_carry_callback", std::string(), 0);
}

vi::node_ptr rec_presentation_t::camera_look_at_point(float_point_t point, float height) {
  VARUNE_FORWARD(camera_look_at_point, point, height);
  return command("camera_look_at_point", args({"point", "height"}, point, height), 0);
}

vi::node_ptr rec_presentation_t::camera_look_at_rect(const grid_rect_t& rect, float height) {
  VARUNE_FORWARD(camera_look_at_rect, rect, height);
  return command("camera_look_at_rect", args({"rect", "height"}, rect, height), 0);
}

vi::node_ptr rec_presentation_t::camera_look_at_cell(cell_t cell, float height, float rate) {
  VARUNE_FORWARD(camera_look_at_cell, cell, height, rate);
  return command("camera_look_at_cell", args({"cell", "height", "rate"}, cell, height, rate), 0);
}

vi::node_ptr rec_presentation_t::make_camera_shake_callback(float strength, double seconds) {
  VARUNE_FORWARD(make_camera_shake_callback, strength, seconds);
  return command("make_camera_shake_callback", args({"strength", "seconds"}, strength, seconds), 0);
}

vi::node_ptr rec_presentation_t::make_camera_orbit_callback(std::array<float, 3> orbit, float rate) {
  VARUNE_FORWARD(make_camera_orbit_callback, orbit, rate);
  return command("make_camera_orbit_callback", args({"orbit", "rate"}, orbit, rate), 0);
}

vi::node_ptr rec_presentation_t::make_camera_fov_callback(float fov, float rate) {
  VARUNE_FORWARD(make_camera_fov_callback, fov, rate);
  return command("make_camera_fov_callback", args({"fov", "rate"}, fov, rate), 0);
}

vi::node_ptr rec_presentation_t::make_camera_lens_callback(float fov, float aspect, float rate) {
  VARUNE_FORWARD(make_camera_lens_callback, fov, aspect, rate);
  return command("make_camera_lens_callback", args({"fov", "aspect", "rate"}, fov, aspect, rate), 0);
}

vi::node_ptr rec_presentation_t::add_actor(std::shared_ptr<actor_init_t> init) {
  VARUNE_FORWARD(add_actor, init);
  // The new actor's id is inside init and is not looked at here; the text says only whether init
  // was given, and the command belongs to no unit.
  return command("add_actor", args({"init"}, init), 0);
}

vi::node_ptr rec_presentation_t::remove_actor(UNIT_ID unit) {
  VARUNE_FORWARD(remove_actor, unit);
  return command("remove_actor", args({"unit"}, unit), unit);
}

vi::node_ptr rec_presentation_t::dead(UNIT_ID unit, bool at_once) {
  VARUNE_FORWARD(dead, unit, at_once);
  return command("dead", args({"unit", "at_once"}, unit, at_once), unit);
}

vi::node_ptr rec_presentation_t::place_at_cell(UNIT_ID unit, cell_t cell) {
  VARUNE_FORWARD(place_at_cell, unit, cell);
  return command("place_at_cell", args({"unit", "cell"}, unit, cell), unit);
}

vi::node_ptr rec_presentation_t::place_at_cell_height(UNIT_ID unit, cell_t cell, float height) {
  VARUNE_FORWARD(place_at_cell_height, unit, cell, height);
  return command("place_at_cell_height", args({"unit", "cell", "height"}, unit, cell, height), unit);
}

vi::node_ptr rec_presentation_t::place_at_point(UNIT_ID unit, float_point_t point, float height) {
  VARUNE_FORWARD(place_at_point, unit, point, height);
  return command("place_at_point", args({"unit", "point", "height"}, unit, point, height), unit);
}

vi::node_ptr rec_presentation_t::set_height(UNIT_ID unit, float height) {
  VARUNE_FORWARD(set_height, unit, height);
  return command("set_height", args({"unit", "height"}, unit, height), unit);
}

vi::node_ptr rec_presentation_t::face(UNIT_ID unit, std::uint32_t direction, bool tilt, bool now) {
  VARUNE_FORWARD(face, unit, direction, tilt, now);
  return command("face", args({"unit", "direction", "tilt", "now"}, unit, direction, tilt, now), unit);
}

vi::node_ptr rec_presentation_t::scale(UNIT_ID unit, float to, double seconds) {
  VARUNE_FORWARD(scale, unit, to, seconds);
  return command("scale", args({"unit", "to", "seconds"}, unit, to, seconds), unit);
}

vi::node_ptr rec_presentation_t::time_alpha(UNIT_ID unit, double to, double end, double fade_in, double fade_out) {
  VARUNE_FORWARD(time_alpha, unit, to, end, fade_in, fade_out);
  return command("time_alpha", args({"unit", "to", "end", "fade_in", "fade_out"}, unit, to, end, fade_in, fade_out), unit);
}

vi::node_ptr rec_presentation_t::show(UNIT_ID unit, bool visible, bool immediate) {
  VARUNE_FORWARD(show, unit, visible, immediate);
  return command("show", args({"unit", "visible", "immediate"}, unit, visible, immediate), unit);
}

vi::node_ptr rec_presentation_t::fade_back(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed, std::int32_t priority) {
  VARUNE_FORWARD(fade_back, unit, key, duration, return_speed, priority);
  // The key is printed as live or expired at the time of the call. If it expires while the command
  // is still waiting, neither the record nor the command changes.
  return command("fade_back", args({"unit", "key", "duration", "return_speed", "priority"}, unit, key, duration, return_speed, priority), unit);
}

vi::node_ptr rec_presentation_t::fade_to(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed, std::int32_t priority, double target) {
  VARUNE_FORWARD(fade_to, unit, key, duration, return_speed, priority, target);
  return command("fade_to", args({"unit", "key", "duration", "return_speed", "priority", "target"}, unit, key, duration, return_speed, priority, target), unit);
}

vi::node_ptr rec_presentation_t::change_appearance(UNIT_ID unit, std::int32_t actor_kind, float size_scale, float alpha, std::int32_t marker_kind) {
  VARUNE_FORWARD(change_appearance, unit, actor_kind, size_scale, alpha, marker_kind);
  return command("change_appearance", args({"unit", "actor_kind", "size_scale", "alpha", "marker_kind"}, unit, actor_kind, size_scale, alpha, marker_kind), unit);
}

vi::node_ptr rec_presentation_t::erase_puff(UNIT_ID unit, std::int32_t size) {
  VARUNE_FORWARD(erase_puff, unit, size);
  return command("erase_puff", args({"unit", "size"}, unit, size), unit);
}

vi::node_ptr rec_presentation_t::play_motion(UNIT_ID unit, std::int32_t kind, std::weak_ptr<void> key, std::shared_ptr<void> hold) {
  VARUNE_FORWARD(play_motion, unit, kind, key, hold);
  return command("play_motion", args({"unit", "kind", "key", "hold"}, unit, kind, key, hold), unit);
}

vi::node_ptr rec_presentation_t::crossfade_motion(UNIT_ID unit, const basic_string_t<char>& name, bool flag, double seconds, std::shared_ptr<void> hold) {
  VARUNE_FORWARD(crossfade_motion, unit, name, flag, seconds, hold);
  return command("crossfade_motion", args({"unit", "name", "flag", "seconds", "hold"}, unit, name, flag, seconds, hold), unit);
}

vi::node_ptr rec_presentation_t::crossfade_kind(UNIT_ID unit, std::int32_t kind, bool flag, double seconds, std::shared_ptr<void> hold) {
  VARUNE_FORWARD(crossfade_kind, unit, kind, flag, seconds, hold);
  return command("crossfade_kind", args({"unit", "kind", "flag", "seconds", "hold"}, unit, kind, flag, seconds, hold), unit);
}

vi::node_ptr rec_presentation_t::stop_crossfade(UNIT_ID unit) {
  VARUNE_FORWARD(stop_crossfade, unit);
  return command("stop_crossfade", args({"unit"}, unit), unit);
}

vi::node_ptr rec_presentation_t::keep(UNIT_ID unit, std::shared_ptr<void> hold) {
  VARUNE_FORWARD(keep, unit, hold);
  const std::string text = args({"unit", "hold"}, unit, hold);
  return command("keep", text, unit, [this, unit, hold] {
    // Whether the actor exists is asked when the command starts, not when it is made. If the actor
    // is unknown or hold is null, nothing is attached, and the command's own reference is released
    // once the action has run.
    if (actors.count(unit) != 0 && hold) attached[unit].push_back(hold);
  });
}

vi::node_ptr rec_presentation_t::run(UNIT_ID unit, cell_t to, double seconds) {
  VARUNE_FORWARD(run, unit, to, seconds);
  return command("run", args({"unit", "to", "seconds"}, unit, to, seconds), unit);
}

vi::node_ptr rec_presentation_t::fly(UNIT_ID unit, cell_t to, double seconds) {
  VARUNE_FORWARD(fly, unit, to, seconds);
  return command("fly", args({"unit", "to", "seconds"}, unit, to, seconds), unit);
}

vi::node_ptr rec_presentation_t::launch(UNIT_ID unit, double seconds) {
  VARUNE_FORWARD(launch, unit, seconds);
  return command("launch", args({"unit", "seconds"}, unit, seconds), unit);
}

vi::node_ptr rec_presentation_t::subside(UNIT_ID unit, double seconds) {
  VARUNE_FORWARD(subside, unit, seconds);
  return command("subside", args({"unit", "seconds"}, unit, seconds), unit);
}

vi::node_ptr rec_presentation_t::drop(UNIT_ID unit, float height, double seconds) {
  VARUNE_FORWARD(drop, unit, height, seconds);
  return command("drop", args({"unit", "height", "seconds"}, unit, height, seconds), unit);
}

vi::node_ptr rec_presentation_t::toss(UNIT_ID unit, float height, float end_height, double seconds, double landing) {
  VARUNE_FORWARD(toss, unit, height, end_height, seconds, landing);
  return command("toss", args({"unit", "height", "end_height", "seconds", "landing"}, unit, height, end_height, seconds, landing), unit);
}

vi::node_ptr rec_presentation_t::hiscale(UNIT_ID unit, std::weak_ptr<const void> token, float height, float scale) {
  VARUNE_FORWARD(hiscale, unit, token, height, scale);
  return command("hiscale", args({"unit", "token", "height", "scale"}, unit, token, height, scale), unit);
}

vi::node_ptr rec_presentation_t::unit_wait(UNIT_ID unit, std::weak_ptr<const void> token) {
  VARUNE_FORWARD(unit_wait, unit, token);
  return command("unit_wait", args({"unit", "token"}, unit, token), unit);
}

vi::node_ptr rec_presentation_t::step(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance, float back_hop) {
  VARUNE_FORWARD(step, unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp, distance, back_hop);
  return command("step", args({"unit", "home", "direction", "return_point", "out_hop", "out_time", "hold", "back_time", "warp", "distance", "back_hop"}, unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp, distance, back_hop), unit);
}

vi::node_ptr rec_presentation_t::step_held(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, const float_point_t* target, float back_hop) {
  // target may be null and is then printed as null. Working alone, the recorder reads through it
  // only while it writes the text, so the point need not outlive this call. step() has a distance
  // in this place.
  VARUNE_FORWARD(step_held, unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp, target, back_hop);
  return command("step_held", args({"unit", "home", "direction", "return_point", "out_hop", "out_time", "hold", "back_time", "warp", "target", "back_hop"}, unit, home, direction, return_point, out_hop, out_time, hold, back_time, warp, target, back_hop), unit);
}

vi::node_ptr rec_presentation_t::step_hit(UNIT_ID unit, cell_t home, std::int32_t direction, float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp, float distance, float back_hop) {
  VARUNE_FORWARD(step_hit, unit, home, direction, out_hop, out_time, hold, back_time, warp, distance, back_hop);
  return command("step_hit", args({"unit", "home", "direction", "out_hop", "out_time", "hold", "back_time", "warp", "distance", "back_hop"}, unit, home, direction, out_hop, out_time, hold, back_time, warp, distance, back_hop), unit);
}

vi::node_ptr rec_presentation_t::step_out(UNIT_ID unit, cell_t home, std::int32_t direction, float back_hop, double out_time, double hold, double back_time, float distance) {
  // The hop stands directly behind the direction here, where step_hit() has its out_hop, and it is
  // the back_hop. The names given to args() follow the same order; moving one without the other
  // would mislabel the numbers in the dump.
  VARUNE_FORWARD(step_out, unit, home, direction, back_hop, out_time, hold, back_time, distance);
  return command("step_out", args({"unit", "home", "direction", "back_hop", "out_time", "hold", "back_time", "distance"}, unit, home, direction, back_hop, out_time, hold, back_time, distance), unit);
}

vi::node_ptr rec_presentation_t::stepback(UNIT_ID unit, float_point_t point, std::int32_t direction, float height, double seconds) {
  VARUNE_FORWARD(stepback, unit, point, direction, height, seconds);
  return command("stepback", args({"unit", "point", "direction", "height", "seconds"}, unit, point, direction, height, seconds), unit);
}

vi::node_ptr rec_presentation_t::move2(UNIT_ID unit, cell_t to, std::int32_t unused, std::int32_t direction, double seconds, std::uint8_t flag, float arc_height) {
  VARUNE_FORWARD(move2, unit, to, unused, direction, seconds, flag, arc_height);
  return command("move2", args({"unit", "to", "unused", "direction", "seconds", "flag", "arc_height"}, unit, to, unused, direction, seconds, flag, arc_height), unit);
}

vi::node_ptr rec_presentation_t::recipro(UNIT_ID unit, cell_t origin, float_point_t point, double go, double stay, double back) {
  VARUNE_FORWARD(recipro, unit, origin, point, go, stay, back);
  return command("recipro", args({"unit", "origin", "point", "go", "stay", "back"}, unit, origin, point, go, stay, back), unit);
}

vi::node_ptr rec_presentation_t::dynamic(UNIT_ID unit, std::int32_t info_key, std::int32_t direction_a, std::int32_t direction_b, UNIT_ID partner, std::int32_t value, double seconds, std::int32_t zero) {
  VARUNE_FORWARD(dynamic, unit, info_key, direction_a, direction_b, partner, value, seconds, zero);
  // partner is part of the text only. The command belongs to unit, so a join for the partner does
  // not wait for it.
  return command("dynamic", args({"unit", "info_key", "direction_a", "direction_b", "partner", "value", "seconds", "zero"}, unit, info_key, direction_a, direction_b, partner, value, seconds, zero), unit);
}

vi::node_ptr rec_presentation_t::blur(UNIT_ID unit, std::weak_ptr<const void> token) {
  VARUNE_FORWARD(blur, unit, token);
  return command("blur", args({"unit", "token"}, unit, token), unit);
}

vi::node_ptr rec_presentation_t::swap(UNIT_ID unit, bool coming, float_point_t point, std::weak_ptr<const void> watched, double seconds) {
  VARUNE_FORWARD(swap, unit, coming, point, watched, seconds);
  return command("swap", args({"unit", "coming", "point", "watched", "seconds"}, unit, coming, point, watched, seconds), unit);
}

vi::node_ptr rec_presentation_t::warp(UNIT_ID unit, std::shared_ptr<warp_plan_t> plan, std::shared_ptr<void> watched) {
  VARUNE_FORWARD(warp, unit, plan, watched);
  return command("warp", args({"unit", "plan", "watched"}, unit, plan, watched), unit);
}

vi::node_ptr rec_presentation_t::set_aura(UNIT_ID unit, std::shared_ptr<const aura_value_t> value, bool on) {
  VARUNE_FORWARD(set_aura, unit, value, on);
  return command("set_aura", args({"unit", "value", "on"}, unit, value, on), unit);
}

vi::node_ptr rec_presentation_t::set_status(UNIT_ID unit, const std::vector<std::int32_t>& icons, const std::vector<std::shared_ptr<const aura_value_t>>& auras) {
  VARUNE_FORWARD(set_status, unit, icons, auras);
  return command("set_status", args({"unit", "icons", "auras"}, unit, icons, auras), unit);
}

vi::node_ptr rec_presentation_t::set_footer_text(UNIT_ID unit, const basic_string_t<char>& text) {
  VARUNE_FORWARD(set_footer_text, unit, text);
  return command("set_footer_text", args({"unit", "text"}, unit, text), unit);
}

vi::node_ptr rec_presentation_t::set_footer_hp(UNIT_ID unit, double current, double maximum, std::int32_t look) {
  VARUNE_FORWARD(set_footer_hp, unit, current, maximum, look);
  return command("set_footer_hp", args({"unit", "current", "maximum", "look"}, unit, current, maximum, look), unit);
}

vi::node_ptr rec_presentation_t::set_footer(UNIT_ID unit, const basic_string_t<char>& text, std::int32_t look, double maximum, double current) {
  // maximum comes before current here, while set_footer_hp() takes current first. Both are
  // doubles, so a swap would compile; the names in the record are the place to notice it.
  VARUNE_FORWARD(set_footer, unit, text, look, maximum, current);
  return command("set_footer", args({"unit", "text", "look", "maximum", "current"}, unit, text, look, maximum, current), unit);
}

vi::node_ptr rec_presentation_t::freeze_footer_gauges(std::weak_ptr<void> key) {
  VARUNE_FORWARD(freeze_footer_gauges, key);
  return command("freeze_footer_gauges", args({"key"}, key), 0);
}

vi::node_ptr rec_presentation_t::list_markers(const unit_set_t& units) {
  VARUNE_FORWARD(list_markers, units);
  return command("list_markers", args({"units"}, units), 0);
}

vi::node_ptr rec_presentation_t::reset_markers(const unit_set_t& units) {
  VARUNE_FORWARD(reset_markers, units);
  return command("reset_markers", args({"units"}, units), 0);
}

vi::node_ptr rec_presentation_t::defer_markers(bool defer) {
  VARUNE_FORWARD(defer_markers, defer);
  return command("defer_markers", args({"defer"}, defer), 0);
}

vi::node_ptr rec_presentation_t::set_reveal_flags(std::int32_t flags) {
  VARUNE_FORWARD(set_reveal_flags, flags);
  return command("set_reveal_flags", args({"flags"}, flags), 0);
}

vi::node_ptr rec_presentation_t::reveal_markers(bool force) {
  VARUNE_FORWARD(reveal_markers, force);
  return command("reveal_markers", args({"force"}, force), 0);
}

vi::node_ptr rec_presentation_t::add_marker_hold(UNIT_ID unit, std::weak_ptr<void> key) {
  VARUNE_FORWARD(add_marker_hold, unit, key);
  return command("add_marker_hold", args({"unit", "key"}, unit, key), unit);
}

vi::node_ptr rec_presentation_t::add_radar_hold(UNIT_ID unit, std::weak_ptr<void> key) {
  VARUNE_FORWARD(add_radar_hold, unit, key);
  return command("add_radar_hold", args({"unit", "key"}, unit, key), unit);
}

vi::node_ptr rec_presentation_t::begin_hug(UNIT_ID unit, UNIT_ID carrier, bool lifted) {
  VARUNE_FORWARD(begin_hug, unit, carrier, lifted);
  // Tied to the carried unit alone: join_after_unit() for the carrier passes it by.
  return command("begin_hug", args({"unit", "carrier", "lifted"}, unit, carrier, lifted), unit);
}

vi::node_ptr rec_presentation_t::rehug(UNIT_ID unit, UNIT_ID carrier) {
  VARUNE_FORWARD(rehug, unit, carrier);
  return command("rehug", args({"unit", "carrier"}, unit, carrier), unit);
}

vi::node_ptr rec_presentation_t::end_hug(UNIT_ID unit) {
  VARUNE_FORWARD(end_hug, unit);
  return command("end_hug", args({"unit"}, unit), unit);
}

vi::node_ptr rec_presentation_t::invert_color_off(UNIT_ID unit, std::shared_ptr<void> key) {
  VARUNE_FORWARD(invert_color_off, unit, key);
  return command("invert_color_off", args({"unit", "key"}, unit, key), unit);
}

vi::node_ptr rec_presentation_t::preroll_auras() {
  VARUNE_FORWARD(preroll_auras);
  return command("preroll_auras", std::string(), 0);
}

vi::node_ptr rec_presentation_t::play_singly(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets, const std::vector<grid_rect_t>& target_rects) {
  VARUNE_FORWARD(play_singly, row, subject, targets, target_rects);
  // Belongs to no unit, even though it has targets. To wait for such an effect a caller has to
  // chain onto the returned node; the joins by unit do not find it.
  return command("play_singly", args({"row", "subject", "targets", "target_rects"}, row, subject, targets, target_rects), 0);
}

vi::node_ptr rec_presentation_t::play_singly_effect(std::int32_t row, const grid_rect_t& subject, UNIT_ID target, const grid_rect_t& target_rect) {
  VARUNE_FORWARD(play_singly_effect, row, subject, target, target_rect);
  return command("play_singly_effect", args({"row", "subject", "target", "target_rect"}, row, subject, target, target_rect), 0);
}

vi::node_ptr rec_presentation_t::make_singly_at_unit(std::int32_t row, UNIT_ID unit) {
  VARUNE_FORWARD(make_singly_at_unit, row, unit);
  // The unit appears in the text, but the command carries 0, as the other effects and the popups
  // below do.
  return command("make_singly_at_unit", args({"row", "unit"}, row, unit), 0);
}

vi::node_ptr rec_presentation_t::play_effectinf(std::int32_t effect, const grid_rect_t& origin, std::int32_t argument, const std::vector<float_point_t>& points, const std::vector<cell_t>& cells) {
  VARUNE_FORWARD(play_effectinf, effect, origin, argument, points, cells);
  return command("play_effectinf", args({"effect", "origin", "argument", "points", "cells"}, effect, origin, argument, points, cells), 0);
}

vi::node_ptr rec_presentation_t::show_popup_number(const grid_rect_t& rect, UNIT_ID unit, double amount, bool negative_zero) {
  VARUNE_FORWARD(show_popup_number, rect, unit, amount, negative_zero);
  return command("show_popup_number", args({"rect", "unit", "amount", "negative_zero"}, rect, unit, amount, negative_zero), 0);
}

vi::node_ptr rec_presentation_t::show_popup_696(const grid_rect_t& rect, UNIT_ID unit, float lift) {
  VARUNE_FORWARD(show_popup_696, rect, unit, lift);
  return command("show_popup_696", args({"rect", "unit", "lift"}, rect, unit, lift), 0);
}

vi::node_ptr rec_presentation_t::show_popup_697(const grid_rect_t& rect, UNIT_ID unit, bool fanfare) {
  VARUNE_FORWARD(show_popup_697, rect, unit, fanfare);
  return command("show_popup_697", args({"rect", "unit", "fanfare"}, rect, unit, fanfare), 0);
}

vi::node_ptr rec_presentation_t::speak(UNIT_ID speaker, std::int32_t kind, const reply_table_t& replies) {
  VARUNE_FORWARD(speak, speaker, kind, replies);
  return command("speak", args({"speaker", "kind", "replies"}, speaker, kind, replies), 0);
}

vi::node_ptr rec_presentation_t::speak_list(std::shared_ptr<voice_list_t> voices, const reply_table_t& replies) {
  VARUNE_FORWARD(speak_list, voices, replies);
  // The list is printed voice by voice, or as null when there is none, through the overload of put
  // made for this type.
  return command("speak_list", args({"voices", "replies"}, voices, replies), 0);
}

vi::node_ptr rec_presentation_t::speak_voices(voice_list_t&& voices, const reply_table_t& replies) {
  // Forwarded by hand for the sake of the move. The stringised names must list both values that
  // follow the lambda, in the same order.
  if (forward_)
    return forwarded("speak_voices", "voices, replies", [&]() -> decltype(auto) { return forward_->speak_voices(std::move(voices), replies); }, voices, replies);
  return command("speak_voices", args({"voices", "replies"}, voices, replies), 0);
}

vi::node_ptr rec_presentation_t::post_log(std::uint64_t stamp, const basic_string_t<char>& text) {
  VARUNE_FORWARD(post_log, stamp, text);
  // Copied now, since the command may start long after the caller's text is gone. The line enters
  // log_lines at the start of the command, and make_log_click_wait() refuses to open as long as
  // that list is empty.
  const std::string line(text.view());
  return command("post_log", args({"stamp", "text"}, stamp, text), 0,
                 [this, stamp, line] { log_lines.push_back({stamp, line, false}); });
}

vi::node_ptr rec_presentation_t::show_log(std::uint64_t stamp, const basic_string_t<char>& text, std::weak_ptr<void> keeper, std::shared_ptr<bool> skip) {
  VARUNE_FORWARD(show_log, stamp, text, keeper, skip);
  // Only recorded: in contrast to post_log() it adds nothing to log_lines, so it does not help a
  // later make_log_click_wait() to open.
  return command("show_log", args({"stamp", "text", "keeper", "skip"}, stamp, text, keeper, skip), 0);
}

std::weak_ptr<const void> rec_presentation_t::make_notice_msgbox(const basic_string_t<char>& text) {
  VARUNE_FORWARD(make_notice_msgbox, text);
  record("make_notice_msgbox", args({"text"}, text));
  auto box = std::make_shared<box_t>();
  box->kind = "notice";
  box->text = std::string(text.view());
  // The box owns the token and the caller gets a weak handle to it. The handle stays live as long
  // as the box keeps the token, so it can be given to make_wait_watch() to hold a chain until the
  // box is gone.
  box->token = std::make_shared<int>(0);
  boxes.push_back(box);
  return box->token;
}

std::weak_ptr<const void> rec_presentation_t::make_query_msgbox(const basic_string_t<char>& question,
                                                                 const basic_string_t<char>& answer_text,
                                                                 std::function<void(bool)> answer,
                                                                 bool default_choice) {
  VARUNE_FORWARD(make_query_msgbox, question, answer_text, answer, default_choice);
  // The text has to be written before answer is moved into the box below, or it would read "none".
  // The recorder names the last value "default", whereas a forwarded call prints the parameter's
  // own name.
  record("make_query_msgbox", args({"question", "answer_text", "answer", "default"}, question, answer_text, answer,
                                   default_choice));
  auto box = std::make_shared<box_t>();
  box->kind = "query";
  box->text = std::string(question.view());
  box->answer_text = std::string(answer_text.view());
  box->on_answer = std::move(answer);
  box->default_choice = default_choice;
  box->token = std::make_shared<int>(0);
  boxes.push_back(box);
  return box->token;
}

void rec_presentation_t::box_t::answer(bool yes) {
  // Closing comes first in both branches, so the callback runs after it and may ask for the next
  // box.
  close();
  // Set only for boxes that a real facade made. Holding the pointer here keeps the real box alive
  // while it removes itself. Resetting real means that a second answer goes to the branch below,
  // where a forwarded box has no callback to run.
  if (const std::shared_ptr<const void> held = real.lock()) {
    real.reset();
    // The real box leaves its scene with the choice made: it plays its
    // sound and calls its callback.
    if (kind == "query") {
      // The handle is a pointer to const void, so the type has to be known from elsewhere: kind,
      // which keep_real_box() derives from the label of the call. A wrong kind would turn this
      // cast into undefined behaviour.
      auto* box = const_cast<Interface::query_msgbox_t*>(static_cast<const Interface::query_msgbox_t*>(held.get()));
      box->answer = yes;
      box->suicide();
    } else {
      auto* box = const_cast<Interface::notice_msgbox_t*>(static_cast<const Interface::notice_msgbox_t*>(held.get()));
      box->decided = yes;
      box->suicide();
    }
    return;
  }
  // Taken out before the call, so a repeated answer does nothing, even when it comes from within
  // the callback.
  std::function<void(bool)> callback = std::move(on_answer);
  on_answer = nullptr;
  if (callback) callback(yes);
}

void rec_presentation_t::keep_real_box(std::string_view label, const std::weak_ptr<const void>& real) {
  // Called for each forwarded result of the type weak_ptr<const void>, so operations other than
  // the two message boxes are turned away here. An expired handle means there is no box to answer,
  // and none is noted.
  if (label != "make_query_msgbox" && label != "make_notice_msgbox") return;
  if (real.expired()) return;
  auto box = std::make_shared<box_t>();
  box->kind = label == "make_query_msgbox" ? "query" : "notice";
  // The caller holds the real facade's handle, not this token. The text and the callback stay
  // empty on this box: the text can be read from the record of the call, and the callback belongs
  // to the real box.
  box->token = std::make_shared<int>(0);
  box->real = real;
  boxes.push_back(box);
}

bool rec_presentation_t::commands_idle() {
  // Not recorded, so code that polls this in a loop does not flood the dump. The same goes for
  // blocking_drained(), which looks at the blocking timeline alone.
  if (forward_) return forward_->commands_idle();
  return main_->idle() && blocking_->idle();
}

bool rec_presentation_t::blocking_drained() {
  if (forward_) return forward_->blocking_drained();
  return blocking_->idle();
}

vi::node_ptr rec_presentation_t::set_hp(double hp, double max_hp, bool immediate) {
  VARUNE_FORWARD(set_hp, hp, max_hp, immediate);
  return command("set_hp", args({"hp", "max_hp", "immediate"}, hp, max_hp, immediate), 0);
}

vi::node_ptr rec_presentation_t::set_level(std::int32_t level) {
  VARUNE_FORWARD(set_level, level);
  return command("set_level", args({"level"}, level), 0);
}

vi::node_ptr rec_presentation_t::set_face(std::int32_t face) {
  VARUNE_FORWARD(set_face, face);
  return command("set_face", args({"face"}, face), 0);
}

vi::node_ptr rec_presentation_t::set_mp(std::int32_t mp, std::int32_t max_mp, bool immediate) {
  VARUNE_FORWARD(set_mp, mp, max_mp, immediate);
  return command("set_mp", args({"mp", "max_mp", "immediate"}, mp, max_mp, immediate), 0);
}

vi::node_ptr rec_presentation_t::flash_mp_pip(std::int32_t pip) {
  VARUNE_FORWARD(flash_mp_pip, pip);
  return command("flash_mp_pip", args({"pip"}, pip), 0);
}

vi::node_ptr rec_presentation_t::set_tp(UNIT_ID unit, std::int32_t tp, std::int32_t max_tp, bool restart) {
  VARUNE_FORWARD(set_tp, unit, tp, max_tp, restart);
  // Unlike set_hp() and set_mp() above, this one names a unit and is found by that unit's joins.
  return command("set_tp", args({"unit", "tp", "max_tp", "restart"}, unit, tp, max_tp, restart), unit);
}

vi::node_ptr rec_presentation_t::set_dp(std::int32_t value, bool immediate) {
  VARUNE_FORWARD(set_dp, value, immediate);
  return command("set_dp", args({"value", "immediate"}, value, immediate), 0);
}

vi::node_ptr rec_presentation_t::update_valet(std::int32_t key, std::int32_t valet, std::int32_t level, double hp, double max_hp, valet_order_t order, bool immediate) {
  VARUNE_FORWARD(update_valet, key, valet, level, hp, max_hp, order, immediate);
  return command("update_valet", args({"key", "valet", "level", "hp", "max_hp", "order", "immediate"}, key, valet, level, hp, max_hp, order, immediate), 0);
}

vi::node_ptr rec_presentation_t::set_valet_level(std::int32_t valet, std::int32_t level) {
  VARUNE_FORWARD(set_valet_level, valet, level);
  return command("set_valet_level", args({"valet", "level"}, valet, level), 0);
}

vi::node_ptr rec_presentation_t::set_linked_valet_level(std::int32_t key, std::int32_t level) {
  VARUNE_FORWARD(set_linked_valet_level, key, level);
  return command("set_linked_valet_level", args({"key", "level"}, key, level), 0);
}

vi::node_ptr rec_presentation_t::set_valet_hp(std::int32_t valet, double hp, double max_hp, bool immediate) {
  VARUNE_FORWARD(set_valet_hp, valet, hp, max_hp, immediate);
  return command("set_valet_hp", args({"valet", "hp", "max_hp", "immediate"}, valet, hp, max_hp, immediate), 0);
}

vi::node_ptr rec_presentation_t::set_linked_valet_hp(std::int32_t key, double hp, double max_hp, bool immediate) {
  VARUNE_FORWARD(set_linked_valet_hp, key, hp, max_hp, immediate);
  return command("set_linked_valet_hp", args({"key", "hp", "max_hp", "immediate"}, key, hp, max_hp, immediate), 0);
}

vi::node_ptr rec_presentation_t::relocate_valets() {
  VARUNE_FORWARD(relocate_valets);
  return command("relocate_valets", std::string(), 0);
}

vi::node_ptr rec_presentation_t::show_caption(const basic_string_t<char>& text, std::shared_ptr<void> watch, std::int32_t strip) {
  VARUNE_FORWARD(show_caption, text, watch, strip);
  // Copied for the action, which makes it the current caption only when the command starts.
  // show_caption2() records its two texts and leaves caption as it was.
  const std::string shown(text.view());
  return command("show_caption", args({"text", "watch", "strip"}, text, watch, strip), 0,
                 [this, shown] { caption = shown; });
}

vi::node_ptr rec_presentation_t::show_caption2(const basic_string_t<char>& text, const basic_string_t<char>& sub_text, std::weak_ptr<void> watch) {
  VARUNE_FORWARD(show_caption2, text, sub_text, watch);
  return command("show_caption2", args({"text", "sub_text", "watch"}, text, sub_text, watch), 0);
}

vi::node_ptr rec_presentation_t::show_scope(std::int32_t size_class, std::weak_ptr<void> watcher, bool instant) {
  VARUNE_FORWARD(show_scope, size_class, watcher, instant);
  return command("show_scope", args({"size_class", "watcher", "instant"}, size_class, watcher, instant), 0);
}

vi::node_ptr rec_presentation_t::set_loss(bool on, bool immediate) {
  VARUNE_FORWARD(set_loss, on, immediate);
  return command("set_loss", args({"on", "immediate"}, on, immediate), 0);
}

vi::node_ptr rec_presentation_t::set_darkness(std::int32_t key, float darkness) {
  VARUNE_FORWARD(set_darkness, key, darkness);
  return command("set_darkness", args({"key", "darkness"}, key, darkness), 0);
}

vi::node_ptr rec_presentation_t::set_miasma(std::int32_t level, bool immediate) {
  VARUNE_FORWARD(set_miasma, level, immediate);
  return command("set_miasma", args({"level", "immediate"}, level, immediate), 0);
}

vi::node_ptr rec_presentation_t::show_alert(bool on) {
  VARUNE_FORWARD(show_alert, on);
  return command("show_alert", args({"on"}, on), 0);
}

vi::node_ptr rec_presentation_t::show_anacoustic(bool on) {
  VARUNE_FORWARD(show_anacoustic, on);
  return command("show_anacoustic", args({"on"}, on), 0);
}

vi::node_ptr rec_presentation_t::pop_item(std::int32_t info_id, cell_t cell, std::int32_t kind) {
  VARUNE_FORWARD(pop_item, info_id, cell, kind);
  return command("pop_item", args({"info_id", "cell", "kind"}, info_id, cell, kind), 0);
}

vi::node_ptr rec_presentation_t::pop_exclamation(cell_t cell) {
  VARUNE_FORWARD(pop_exclamation, cell);
  return command("pop_exclamation", args({"cell"}, cell), 0);
}

vi::node_ptr rec_presentation_t::popup_kotodama(std::int32_t id, cell_t cell) {
  VARUNE_FORWARD(popup_kotodama, id, cell);
  return command("popup_kotodama", args({"id", "cell"}, id, cell), 0);
}

vi::node_ptr rec_presentation_t::popup_youkon(cell_t cell) {
  VARUNE_FORWARD(popup_youkon, cell);
  return command("popup_youkon", args({"cell"}, cell), 0);
}

vi::node_ptr rec_presentation_t::popup_id(std::int32_t id, cell_t cell) {
  VARUNE_FORWARD(popup_id, id, cell);
  return command("popup_id", args({"id", "cell"}, id, cell), 0);
}

vi::node_ptr rec_presentation_t::popup_capture(std::int32_t id, cell_t cell) {
  VARUNE_FORWARD(popup_capture, id, cell);
  return command("popup_capture", args({"id", "cell"}, id, cell), 0);
}

vi::node_ptr rec_presentation_t::popup_sprite(std::int32_t actor_kind, cell_t cell) {
  VARUNE_FORWARD(popup_sprite, actor_kind, cell);
  return command("popup_sprite", args({"actor_kind", "cell"}, actor_kind, cell), 0);
}

vi::node_ptr rec_presentation_t::touch_radar(const std::vector<std::int32_t>& cells) {
  VARUNE_FORWARD(touch_radar, cells);
  return command("touch_radar", args({"cells"}, cells), 0);
}

vi::node_ptr rec_presentation_t::reset_pings(std::int32_t kind) {
  VARUNE_FORWARD(reset_pings, kind);
  return command("reset_pings", args({"kind"}, kind), 0);
}

vi::node_ptr rec_presentation_t::music(std::int32_t mode) {
  VARUNE_FORWARD(music, mode);
  return command("music", args({"mode"}, mode), 0);
}

vi::node_ptr rec_presentation_t::milestone(std::int32_t index, bool replay) {
  VARUNE_FORWARD(milestone, index, replay);
  return command("milestone", args({"index", "replay"}, index, replay), 0);
}

vi::node_ptr rec_presentation_t::ignite(UNIT_ID unit, bool burning, bool with_sound) {
  VARUNE_FORWARD(ignite, unit, burning, with_sound);
  return command("ignite", args({"unit", "burning", "with_sound"}, unit, burning, with_sound), unit);
}

vi::node_ptr rec_presentation_t::play_motion_for(UNIT_ID unit, std::int32_t kind, double seconds, std::shared_ptr<void> token) {
  VARUNE_FORWARD(play_motion_for, unit, kind, seconds, token);
  return command("play_motion_for", args({"unit", "kind", "seconds", "token"}, unit, kind, seconds, token), unit);
}

vi::node_ptr rec_presentation_t::hud_token(UNIT_ID unit, std::shared_ptr<void> token) {
  VARUNE_FORWARD(hud_token, unit, token);
  return command("hud_token", args({"unit", "token"}, unit, token), unit);
}

vi::node_ptr rec_presentation_t::unit_status_command(UNIT_ID unit) {
  VARUNE_FORWARD(unit_status_command, unit);
  return command("unit_status_command", args({"unit"}, unit), unit);
}

vi::node_ptr rec_presentation_t::floor_opening_command() {
  VARUNE_FORWARD(floor_opening_command);
  return command("floor_opening_command", std::string(), 0);
}

vi::node_ptr rec_presentation_t::presentation_order(std::int32_t kind, const grid_rect_t& rect) {
  VARUNE_FORWARD(presentation_order, kind, rect);
  return command("presentation_order", args({"kind", "rect"}, kind, rect), 0);
}

namespace {
// Adds tp and max_tp to the values and names each field; setup_cockpit() uses it once for the
// shown and once for the unlimited values.
std::string cockpit_text(const vi::cockpit_values_t& v) {
  return args({"hp", "max_hp", "mp", "max_mp", "tp", "max_tp"}, v.hp, v.max_hp, v.mp, v.max_mp, v.tp, v.max_tp);
}
}  // namespace

void rec_presentation_t::setup_cockpit(UNIT_ID player, std::int32_t pc_value, const cockpit_values_t& shown,
                                       const cockpit_values_t& unlimited, std::uint16_t floor_number) {
  VARUNE_FORWARD(setup_cockpit, player, pc_value, shown, unlimited, floor_number);
  // The two blocks are wrapped in braces under their own names, as they have the same fields:
  // player=1 pc_value=2 shown{hp=...} unlimited{hp=...} floor=3. There is no command: the call is
  // over when it returns.
  record("setup_cockpit", args({"player", "pc_value"}, player, pc_value) + " shown{" + cockpit_text(shown) +
                              "} unlimited{" + cockpit_text(unlimited) + "} " +
                              args({"floor"}, static_cast<std::int32_t>(floor_number)));
}

vi::node_ptr rec_presentation_t::show_floor_flags(std::uint32_t flags) {
  VARUNE_FORWARD(show_floor_flags, flags);
  return command("show_floor_flags", args({"flags"}, flags), 0);
}

vi::node_ptr rec_presentation_t::show_dungeon_floor_flag(bool flag) {
  VARUNE_FORWARD(show_dungeon_floor_flag, flag);
  return command("show_dungeon_floor_flag", args({"flag"}, flag), 0);
}

vi::node_ptr rec_presentation_t::mp_gain_callback(std::int32_t shown_mp) {
  VARUNE_FORWARD(mp_gain_callback, shown_mp);
  return command("mp_gain_callback", args({"shown_mp"}, shown_mp), 0);
}

vi::node_ptr rec_presentation_t::status_gauge(std::int32_t gauge) {
  VARUNE_FORWARD(status_gauge, gauge);
  return command("status_gauge", args({"gauge"}, gauge), 0);
}

vi::node_ptr rec_presentation_t::status_follow_up() {
  VARUNE_FORWARD(status_follow_up);
  return command("status_follow_up", std::string(), 0);
}

void rec_presentation_t::prepare_actor(std::int32_t row_id) {
  VARUNE_FORWARD(prepare_actor, row_id);
  record("prepare_actor", args({"row"}, row_id));
}

vi::node_ptr rec_presentation_t::make_radar(std::int32_t argument) {
  VARUNE_FORWARD(make_radar, argument);
  // The radar exists for the recorder only once this command has started; set_radar_mode() and
  // flag_radar() change the same state at once.
  return command("make_radar", args({"argument"}, argument), 0, [this, argument] {
    radar.made = true;
    radar.mode = argument;
  });
}

std::shared_ptr<void> rec_presentation_t::make_battle_menu(std::function<void()> done) {
  VARUNE_FORWARD(make_battle_menu, done);
  record("make_battle_menu", std::string());
  // A refusal is still recorded, so a test can see that the menu was asked for. Otherwise the
  // screen and the caller share the token, and done is kept until the screen is closed.
  if (refuse_screens) return nullptr;
  screens.push_back({"battle_menu", 0, std::make_shared<int>(0), std::move(done)});
  return screens.back().token;
}

std::shared_ptr<void> rec_presentation_t::make_log_click_wait(std::int32_t scroll, std::function<void()> done) {
  VARUNE_FORWARD(make_log_click_wait, scroll, done);
  record("make_log_click_wait", args({"scroll"}, scroll));
  // An empty log refuses the wait too, whatever refuse_screens says: there would be nothing to
  // click through. Lines that post_log commands have yet to add do not count.
  if (refuse_screens || log_lines.empty()) return nullptr;
  screens.push_back({"log_click_wait", scroll, std::make_shared<int>(0), std::move(done)});
  return screens.back().token;
}

std::shared_ptr<void> rec_presentation_t::flight_marker(float_point_t start, float_point_t end, float height,
                                                        float constant, double time) {
  VARUNE_FORWARD(flight_marker, start, end, height, constant, time);
  record("flight_marker", args({"x0", "y0", "x1", "y1", "height", "constant", "time"}, start.x, start.y, end.x, end.y,
                               height, constant, time));
  auto handle = std::make_shared<int>(0);
  // Keeps the numbers of the flight together with its handle, so a test can check the arc without
  // reading the text.
  arcs.push_back({start, end, height, constant, time, handle});
  return handle;
}

void rec_presentation_t::close_screen(std::size_t index) {
  // An index out of range or a screen already closed is ignored, so closing twice does not run the
  // completion twice.
  if (index >= screens.size() || !screens[index].open()) return;
  screens[index].token.reset();
  // Moved into a local before it runs: a completion that opens another screen appends to screens,
  // which may move the element that held it. The token is dropped first; a caller that kept its
  // own copy still has a set pointer.
  std::function<void()> done = std::move(screens[index].done);
  screens[index].done = nullptr;
  if (done) done();
}

std::size_t rec_presentation_t::close_screens() {
  std::size_t closed = 0;
  // A completion may open another screen: close only those open now.
  const std::size_t count = screens.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A completion may also have closed a screen further on. That one is skipped and not counted,
    // so the result is the number of screens closed by this loop itself.
    if (!screens[i].open()) continue;
    ++closed;
    close_screen(i);
  }
  return closed;
}

// The battle's way into drive(). The result is true while either timeline still has commands,
// judged after the step and after the queued actions, which may have pushed new ones. With a real
// facade only that one is stepped, and the recorder's own clock stands still.
bool rec_presentation_t::step_commands(double seconds) {
  VARUNE_FORWARD(step_commands, seconds);
  record("step_commands", args({"seconds"}, seconds));
  drive(seconds);
  return !commands_idle();
}

std::shared_ptr<void> rec_presentation_t::make_turn_arrows(const grid_rect_t& rect) {
  VARUNE_FORWARD(make_turn_arrows, rect);
  record("make_turn_arrows", args({"x0", "y0", "x1", "y1"}, rect.x0, rect.y0, rect.x1, rect.y1));
  // The caller is the sole owner of this token, as with the other marks below. It only has to be
  // non-null, and the recorder does not notice when it is released.
  return std::make_shared<int>(0);
}

std::shared_ptr<void> rec_presentation_t::make_facing_arrow(cell_t cell, std::int32_t facing) {
  VARUNE_FORWARD(make_facing_arrow, cell, facing);
  record("make_facing_arrow", args({"x", "y", "facing"}, cell.x, cell.y, facing));
  return std::make_shared<int>(0);
}

std::shared_ptr<void> rec_presentation_t::make_hover_highlight(const grid_rect_t& rect) {
  VARUNE_FORWARD(make_hover_highlight, rect);
  record("make_hover_highlight", args({"x0", "y0", "x1", "y1"}, rect.x0, rect.y0, rect.x1, rect.y1));
  return std::make_shared<int>(0);
}

std::shared_ptr<void> rec_presentation_t::make_pointer_mark(std::int32_t kind) {
  VARUNE_FORWARD(make_pointer_mark, kind);
  record("make_pointer_mark", args({"kind"}, kind));
  return std::make_shared<int>(0);
}

std::shared_ptr<void> rec_presentation_t::make_area_mark(const std::vector<cell_t>& cells, std::uint32_t colour) {
  VARUNE_FORWARD(make_area_mark, cells, colour);
  char head[32];
  // The colour is written in hexadecimal with eight digits and the cells as pairs split by
  // semicolons: 255 with the cells (1,2) and (3,4) gives "colour=0x000000FF cells=1,2;3,4". The
  // head takes 24 characters and fits the buffer. No cells leave the text ending in "cells=".
  std::snprintf(head, sizeof head, "colour=0x%08X cells=", static_cast<unsigned>(colour));
  std::string text = head;
  for (std::size_t i = 0; i < cells.size(); ++i)
    text += (i ? ";" : "") + std::to_string(cells[i].x) + "," + std::to_string(cells[i].y);
  record("make_area_mark", text);
  return std::make_shared<int>(0);
}

std::int32_t rec_presentation_t::set_radar_mode(std::int32_t mode) {
  VARUNE_FORWARD(set_radar_mode, mode);
  record("set_radar_mode", args({"mode"}, mode));
  radar.made = true;
  radar.mode = mode;
  // The requested mode is given back unchanged; no value is refused or clamped.
  return mode;
}

void rec_presentation_t::flag_radar() {
  VARUNE_FORWARD(flag_radar);
  // There is no argument to record, so the entry shows the mode the radar has at this moment.
  record("flag_radar", args({"mode"}, radar.mode));
  radar.made = true;
  radar.flag = true;
}

void rec_presentation_t::set_floor_display_option(bool option) {
  VARUNE_FORWARD(set_floor_display_option, option);
  record("set_floor_display_option", args({"option"}, option));
}

void rec_presentation_t::redraw_radar(bool revealed) {
  VARUNE_FORWARD(redraw_radar, revealed);
  record("redraw_radar", args({"revealed"}, revealed));
}

void rec_presentation_t::dump_log(std::ostream& out) {
  // The stream is no recordable argument: the call is forwarded by hand.
  if (forward_) return forwarded("dump_log", "", [&] { forward_->dump_log(out); });
  // When the recorder works alone nothing is written to the stream; the record is the only trace.
  record("dump_log", std::string());
}

void rec_presentation_t::age_residues() {
  VARUNE_FORWARD(age_residues);
  record("age_residues", std::string());
  for (auto it = residues.begin(); it != residues.end();) {
    // Each call ages the entries by one and removes those that reach three. An entry that starts
    // at 0 survives two calls (1, then 2) and goes on the third. erase() returns the following
    // entry, so the loop advances by hand only when nothing was removed.
    if (++it->second >= 3)
      it = residues.erase(it);
    else
      ++it;
  }
}

void rec_presentation_t::append_backup_resources(std::vector<std::shared_ptr<void>>& resources) {
  VARUNE_FORWARD(append_backup_resources, resources);
  // The record holds the number of resources added here, not the caller's list; a forwarded call
  // prints that list as it was before the real facade added to it. New entries go to the end and
  // the present ones stay.
  record("append_backup_resources", args({"count"}, static_cast<std::int32_t>(backup_resources.size())));
  resources.insert(resources.end(), backup_resources.begin(), backup_resources.end());
}

// --- asked by the order player ---

vi::node_ptr rec_presentation_t::join_after_unit_list_main(const std::vector<UNIT_ID>& units) {
  VARUNE_FORWARD(join_after_unit_list_main, units);
  record("join_after_unit_list_main", args({"units"}, units));
  return main_->then_matching(any_unit_of(units));
}

vi::node_ptr rec_presentation_t::camera_look_at_rect(std::int32_t value, const grid_rect_t& rect, float height) {
  VARUNE_FORWARD(camera_look_at_rect, value, rect, height);
  // Shares its label with the overload for a rectangle and a height; the leading "value=" tells
  // them apart in the dump.
  return command("camera_look_at_rect", args({"value", "rect", "height"}, value, rect, height), 0);
}

vi::node_ptr rec_presentation_t::hold_attachment(UNIT_ID unit, std::shared_ptr<void> object,
                                                 std::weak_ptr<const void> token) {
  VARUNE_FORWARD(hold_attachment, unit, object, token);
  // Object and token are kept in one shared pair, so that the action, which is copyable, can still
  // move them out. From here on the parameters are empty, which is why the text below reads from
  // the pair.
  auto held = std::make_shared<std::pair<std::shared_ptr<void>, std::weak_ptr<const void>>>(std::move(object),
                                                                                            std::move(token));
  return command("hold_attachment", args({"unit", "object", "token"}, unit, held->first, held->second), unit,
                 [this, held] {
                   // Decided at the start of the command. With a live token the pair moves into
                   // attachments, where drive() keeps it until the token expires. With an expired
                   // one nothing is attached, and the reset after this releases the object at
                   // once.
                   if (!held->second.expired()) attachments.push_back(std::move(*held));
                   held->first.reset();
                 });
}

vi::node_ptr rec_presentation_t::play_named_motion(UNIT_ID unit, const basic_string_t<char>& name, std::int32_t count,
                                                   std::weak_ptr<void> token, double seconds) {
  VARUNE_FORWARD(play_named_motion, unit, name, count, token, seconds);
  return command("play_named_motion", args({"unit", "name", "count", "token", "seconds"}, unit, name, count, token, seconds), unit);
}

vi::node_ptr rec_presentation_t::modify_actor(UNIT_ID unit, std::int32_t a, std::int32_t b, std::int32_t c, bool flag,
                                              std::int32_t d) {
  VARUNE_FORWARD(modify_actor, unit, a, b, c, flag, d);
  return command("modify_actor", args({"unit", "a", "b", "c", "flag", "d"}, unit, a, b, c, flag, d), unit);
}

vi::node_ptr rec_presentation_t::actor_condition(UNIT_ID unit, const std::vector<std::int32_t>& conditions,
                                                 const std::vector<std::int32_t>& extra) {
  VARUNE_FORWARD(actor_condition, unit, conditions, extra);
  return command("actor_condition", args({"unit", "conditions", "extra"}, unit, conditions, extra), unit);
}

vi::node_ptr rec_presentation_t::change_aura(UNIT_ID unit, double value, std::int32_t kind, bool flag) {
  VARUNE_FORWARD(change_aura, unit, value, kind, flag);
  return command("change_aura", args({"unit", "value", "kind", "flag"}, unit, value, kind, flag), unit);
}

vi::node_ptr rec_presentation_t::change_look(UNIT_ID unit, std::int32_t picture, float scale, float second_scale,
                                             const basic_string_t<char>& identity_text, std::int32_t identity_kind,
                                             std::int32_t identity_row, bool big) {
  VARUNE_FORWARD(change_look, unit, picture, scale, second_scale, identity_text, identity_kind, identity_row, big);
  return command("change_look",
                 args({"unit", "picture", "scale", "second_scale", "text", "kind", "row", "big"}, unit, picture, scale,
                      second_scale, identity_text, identity_kind, identity_row, big),
                 unit);
}

vi::node_ptr rec_presentation_t::change_shown_name(UNIT_ID unit, const basic_string_t<char>& text) {
  VARUNE_FORWARD(change_shown_name, unit, text);
  return command("change_shown_name", args({"unit", "text"}, unit, text), unit);
}

vi::node_ptr rec_presentation_t::add_valet_cockpit(UNIT_ID unit, std::int32_t info_key, std::int32_t valet_value,
                                                   double value_a, double value_b, std::int32_t panel_value,
                                                   std::uint8_t panel_flag) {
  VARUNE_FORWARD(add_valet_cockpit, unit, info_key, valet_value, value_a, value_b, panel_value, panel_flag);
  return command("add_valet_cockpit",
                 args({"unit", "info_key", "valet_value", "value_a", "value_b", "panel_value", "panel_flag"}, unit,
                      info_key, valet_value, value_a, value_b, panel_value, panel_flag),
                 0);
}

vi::node_ptr rec_presentation_t::popup_youkon_amount(std::int32_t amount, cell_t cell) {
  VARUNE_FORWARD(popup_youkon_amount, amount, cell);
  // Working alone, this uses the label popup_youkon, and the leading amount is what distinguishes
  // it from the operation of that name. A forwarded call is recorded under its own name,
  // popup_youkon_amount.
  return command("popup_youkon", args({"amount", "cell"}, amount, cell), 0);
}

vi::node_ptr rec_presentation_t::reveal_objects(const unit_set_t& ids) {
  VARUNE_FORWARD(reveal_objects, ids);
  return command("reveal_objects", args({"ids"}, ids), 0);
}

vi::node_ptr rec_presentation_t::play_named_effect(const char* name) {
  VARUNE_FORWARD(play_named_effect, name);
  return command("play_named_effect", args({"name"}, name ? name : ""), 0);
}

// --- asked by the action sequence ---
std::array<double, 5> rec_presentation_t::motion_timing(UNIT_ID unit, const basic_string_t<char>& motion) {
  VARUNE_FORWARD(motion_timing, unit, motion);
  record("motion_timing", args({"unit", "motion"}, unit, motion));
  auto found = motion_timings.find(unit);
  // An unknown unit or motion gives five zeros, because empty braces zero a std::array of doubles.
  if (found == motion_timings.end()) return {};
  auto timing = found->second.find(motion.str());
  return timing == found->second.end() ? std::array<double, 5>{} : timing->second;
}

std::array<double, 5> rec_presentation_t::model_motion_timing(std::int32_t model, const basic_string_t<char>& motion) {
  VARUNE_FORWARD(model_motion_timing, model, motion);
  record("model_motion_timing", args({"model", "motion"}, model, motion));
  // Has a table of its own, keyed by model: timings scripted for a unit in motion_timings are not
  // found here, nor the other way round.
  auto found = model_timings.find(model);
  if (found == model_timings.end()) return {};
  auto timing = found->second.find(motion.str());
  return timing == found->second.end() ? std::array<double, 5>{} : timing->second;
}

vi::node_ptr rec_presentation_t::clear_cockpit_indicator(std::int32_t indicator) {
  VARUNE_FORWARD(clear_cockpit_indicator, indicator);
  return command("clear_cockpit_indicator", args({"indicator"}, indicator), 0);
}

// --- the action parts ---

namespace detail_rec_presentation {
// A locater of a puppet double: the double's position while it lives; the
// identity once it is gone.
class rec_locater_t final : public puppet::locater_t {
 public:
  // Holds the puppet weakly, so a locater does not keep it alive. Nothing is cached from the
  // puppet: the position is read again at each request, and a test may move the puppet between two
  // of them.
  explicit rec_locater_t(std::weak_ptr<rec_presentation_t::rec_puppet_t> puppet) : puppet_(std::move(puppet)) {
    D3DXMatrixIdentity(&matrix_);
    D3DXQuaternionIdentity(&rotation_);
  }
  // The way to tell a lost puppet from one standing at the origin, as both report the position (0,
  // 0, 0).
  bool attached() override { return !puppet_.expired(); }
  const D3DXMATRIX& matrix() override {
    // Rebuilt as identity plus position at each call; a puppet at (1, 2, 3) gives _41 = 1, _42 = 2
    // and _43 = 3, the translation row of a D3DX matrix. The returned reference is to a member, so
    // a later call changes what it shows.
    D3DXMatrixIdentity(&matrix_);
    const D3DXVECTOR3& p = position();
    matrix_._41 = p.x;
    matrix_._42 = p.y;
    matrix_._43 = p.z;
    return matrix_;
  }
  const D3DXVECTOR3& position() override {
    if (const auto p = puppet_.lock()) {
      position_ = {p->x, p->y, p->z};
    } else {
      position_ = {0.0f, 0.0f, 0.0f};
    }
    return position_;
  }
  const D3DXVECTOR3& forward() override { return forward_; }
  const D3DXVECTOR3& scale() override { return scale_; }
  const D3DXQUATERNION& rotation() override { return rotation_; }
  const D3DXVECTOR3& translation() override { return position(); }
  // Each of the three targets may be null and is then skipped. Scale and rotation are always
  // neutral, and the result is true even after the puppet is gone.
  bool decompose(D3DXVECTOR3* s, D3DXQUATERNION* r, D3DXVECTOR3* t) override {
    if (s) *s = scale_;
    if (r) *r = rotation_;
    if (t) *t = position();
    return true;
  }

 private:
  std::weak_ptr<rec_presentation_t::rec_puppet_t> puppet_;
  D3DXMATRIX matrix_;
  D3DXVECTOR3 position_{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 forward_{0.0f, 0.0f, 1.0f};
  D3DXVECTOR3 scale_{1.0f, 1.0f, 1.0f};
  D3DXQUATERNION rotation_;
};
}  // namespace detail_rec_presentation

bool rec_presentation_t::actor_volume(UNIT_ID unit, std::pair<float, float>& size) {
  VARUNE_FORWARD(actor_volume, unit, size);
  record("actor_volume", args({"unit"}, unit));
  const auto found = volumes.find(unit);
  // size is an output and is left as it was for an unknown unit, so the caller has to look at the
  // result first. The standalone record leaves it out for the same reason.
  if (found == volumes.end()) return false;
  size = found->second;
  return true;
}

node_ptr rec_presentation_t::play_singly_sized(std::int32_t row, const grid_rect_t& subject,
                                               const std::vector<UNIT_ID>& targets,
                                               const std::vector<grid_rect_t>& target_rects, actor_size_t size) {
  VARUNE_FORWARD(play_singly_sized, row, subject, targets, target_rects, size);
  // The size callback is asked during this call, once per target and in their order, and its
  // answers go into the record. This shows not only that a callback was given but also what it
  // says.
  std::vector<std::string> sizes;
  for (UNIT_ID unit : targets) {
    // Reset for each target, so that one target's size cannot show up for the next. A target the
    // callback declines, or any target when there is no callback, gets "-"; two targets of which
    // only the first answers give [WxH,-], with its two numbers in place of W and H.
    std::pair<float, float> wh{0.0f, 0.0f};
    if (size && size(unit, wh)) {
      std::string text;
      put(text, wh.first);
      text += "x";
      put(text, wh.second);
      sizes.push_back(text);
    } else {
      sizes.emplace_back("-");
    }
  }
  std::string sizes_text = "[";
  for (std::size_t i = 0; i < sizes.size(); ++i) sizes_text += (i ? "," : "") + sizes[i];
  sizes_text += "]";
  return command("play_singly_sized",
                 args({"row", "subject", "targets", "target_rects"}, row, subject, targets, target_rects) +
                     " sizes=" + sizes_text,
                 0);
}

std::shared_ptr<puppet::locater_t> rec_presentation_t::make_puppet_locater(UNIT_ID unit) {
  VARUNE_FORWARD(make_puppet_locater, unit);
  record("make_puppet_locater", args({"unit"}, unit));
  const auto found = puppets.find(unit);
  if (found == puppets.end()) return nullptr;
  // Null is returned for a unit without a puppet. Otherwise the locater gets only a weak
  // reference: when the test drops the puppet, attached() turns false.
  return std::make_shared<detail_rec_presentation::rec_locater_t>(found->second);
}

node_ptr rec_presentation_t::play_effectinf_aimed(std::int32_t effect, const grid_rect_t& origin,
                                                  std::int32_t direction,
                                                  const std::vector<const float_point_t*>& aims,
                                                  const std::vector<const float_point_t*>& multi,
                                                  std::int32_t extra, effect_follow_t follow) {
  VARUNE_FORWARD(play_effectinf_aimed, effect, origin, direction, aims, multi, extra, follow);
  // Stored when the operation is called and not when its command starts, so a test can run the
  // callback straight away. The entry is added even when follow is empty, so the positions match
  // the order of the calls.
  follows.push_back(follow);
  return command("play_effectinf_aimed",
                 args({"effect", "origin", "direction", "aims", "multi", "extra", "follow"}, effect, origin,
                      direction, aims, multi, extra, follow),
                 0);
}

vi::camera_state_t rec_presentation_t::camera_state() {
  VARUNE_FORWARD(camera_state);
  record("camera_state", "");
  // Answers the state the test has set. The camera commands are only recorded and do not move it.
  return camera;
}

vi::node_ptr rec_presentation_t::camera_look_over(std::array<float, 3> point, UNIT_ID follow, double seconds) {
  VARUNE_FORWARD(camera_look_over, point, follow, seconds);
  // follow is an id in the text only. The command carries no unit, so the joins for the followed
  // unit do not wait for the camera.
  return command("camera_look_over", args({"point", "follow", "seconds"}, point, follow, seconds), 0);
}

vi::node_ptr rec_presentation_t::camera_fov_over(float fov, double seconds) {
  VARUNE_FORWARD(camera_fov_over, fov, seconds);
  return command("camera_fov_over", args({"fov", "seconds"}, fov, seconds), 0);
}

vi::node_ptr rec_presentation_t::camera_angles_over(float axis, float angle, float distance, double seconds,
                                                    bool transition) {
  VARUNE_FORWARD(camera_angles_over, axis, angle, distance, seconds, transition);
  return command("camera_angles_over",
                 args({"axis", "angle", "distance", "seconds", "transition"}, axis, angle, distance, seconds,
                      transition),
                 0);
}

vi::node_ptr rec_presentation_t::camera_projection_over(float fov, float aspect, double seconds) {
  VARUNE_FORWARD(camera_projection_over, fov, aspect, seconds);
  return command("camera_projection_over", args({"fov", "aspect", "seconds"}, fov, aspect, seconds), 0);
}

vi::node_ptr rec_presentation_t::focus_effect(std::weak_ptr<const void> token, const std::array<float, 26>& block,
                                              double fade_in, double fade_out) {
  VARUNE_FORWARD(focus_effect, token, block, fade_in, fade_out);
  // All 26 numbers of the block are printed in order, without names, so a change in any of them
  // shows up in a dump comparison.
  return command("focus_effect", args({"token", "block", "fade_in", "fade_out"}, token, block, fade_in, fade_out), 0);
}

}  // namespace varune::Interface::recording
