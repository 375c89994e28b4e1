// Motion requests, the choice of the running motion, and the compilation
// and playing of a motion's timeline.
#include <algorithm>
#include <cmath>

#include "puppet/display.h"

namespace varune::puppet {

namespace detail_puppet_motion {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double next_above(double t) { return std::nextafter(t, kInfinity); }

// Adds a part to the timeline at t, or just after its last time.
void add_at(std::multimap<double, anime_part_t>& timeline, double t, const anime_part_t& part) {
  if (!timeline.empty()) {
    const double last = std::prev(timeline.end())->first;
    // Keeps finite times strictly rising, so parts of no length still run in list order: two parts
    // at 0 get the keys 0 and the smallest double above it. Behind a last time of infinity the new
    // key is infinity too, and the end hint places it last. t is a copy, so the caller's running
    // time does not move.
    if (!(last < t)) t = next_above(last);
  }
  timeline.emplace_hint(timeline.end(), t, part);
}

// Lets reselect keep the running motion when another request asks for exactly what is playing. A
// payload on either side rules that out, so such a request matches by identity alone.
bool same_request(const passive_t& a, const passive_t& b) {
  return a.restart_at_end == b.restart_at_end && a.priority == b.priority && a.random_start == b.random_start &&
         a.name == b.name && !a.payload && !b.payload;
}

// Runs of deferred choices after one outer operation: a motion that ends as
// soon as it starts and restarts at its end would otherwise choose for ever.
constexpr int kDeferredChoices = 16;

}  // namespace detail_puppet_motion

using namespace detail_puppet_motion;

// ---------------------------------------------------------------------------
// The running motion

play_state_t::play_state_t(std::shared_ptr<anime_inf_t> inf, double min_end) : motion(std::move(inf)) {
  parts.reserve(motion->timeline.size());
  // The entries point into the motion's own timeline and events, so the state must hold motion for
  // as long as they are used. The end part becomes a null entry, which advance steps over without
  // calling apply.
  for (const auto& [t, part] : motion->timeline)
    parts.emplace_back(t, (part.mask & anime_part_t::kEnd) ? nullptr : &part);
  events.reserve(motion->events.size());
  for (const auto& [t, event] : motion->events) events.emplace_back(t, event.get());
  // Starts just past the first part's time, so an advance by 0.0 already finds that part due and
  // start_motion can tell whether it took.
  elapsed = parts.empty() ? 0.0 : next_above(std::max(0.0, parts.front().first));
  const double length = std::isnan(motion->timing.length) ? 0.0 : motion->timing.length;
  end = std::max(length, std::isnan(min_end) ? 0.0 : min_end);
}

bool play_state_t::advance(void* owner, owner_t& display, const std::function<bool(const anime_part_t&)>& apply,
                           double dt) {
  elapsed += dt;
  while (next_event < events.size() && events[next_event].first <= elapsed) {
    event_t* event = events[next_event++].second;
    if (event) event->fire(owner, display);
  }
  bool result = false;
  while (next_part < parts.size()) {
    if (parts[next_part].first > elapsed) return result;
    const anime_part_t* part = parts[next_part++].second;
    if (part && apply(*part)) result = true;
    // apply_part reads this flag through running, so clearing it after the first entry limits the
    // random start to the opening part.
    random_start = false;
    const std::size_t left = parts.size() - next_part;
    // Counts as finished when no part is left, or just one at kEndOfTime or later, as with the end
    // entry behind an endless last part.
    finished = left == 0 || (left == 1 && parts[next_part].first >= kEndOfTime);
  }
  return result;
}

implement_t::choice_scope_t::~choice_scope_t() {
  if (--self.busy_ != 0) return;
  for (int i = 0; i < kDeferredChoices && self.deferred_; ++i) {
    const bool force = self.deferred_force_;
    // Both flags are taken down before the choice, so a reselect put off while it runs registers
    // as a new demand.
    self.deferred_ = false;
    self.deferred_force_ = false;
    self.reselect(force);
  }
  self.deferred_ = false;
  self.deferred_force_ = false;
}

bool implement_t::advance_running(double dt) {
  // Held for the whole advance: an event's callback may choose another
  // motion or drop the request; that choice waits until the advance returns.
  std::shared_ptr<play_state_t> hold = running;
  if (!hold) return false;
  choice_scope_t scope(*this);
  const bool result =
      hold->advance(owner, *this, [this](const anime_part_t& part) { return apply_part(&part); }, dt);
  // The end is handled here if the advance left this state running and no choice is waiting;
  // otherwise an event has already settled what comes next. The scope is still open, so a reselect
  // from apply_part is put off until it closes.
  if (running == hold && !deferred_ && hold->at_end()) apply_part(nullptr);
  return result;
}

// ---------------------------------------------------------------------------
// Requests and the choice

request_token_t implement_t::request(std::string_view name, std::unique_ptr<payload_t> payload,
                                     std::int32_t priority, bool looping) {
  if (name.empty()) return std::make_shared<passive_t>();
  // An equal live request is shared, not doubled. The payload takes no part in the comparison, and
  // the one handed in is destroyed when the old token is returned.
  for (const std::weak_ptr<passive_t>& w : requests) {
    std::shared_ptr<passive_t> r = w.lock();
    if (r && r->priority == priority && r->random_start == looping && r->name == name) return r;
  }
  auto r = std::make_shared<passive_t>();
  r->name = std::string(name);
  r->payload = std::move(payload);
  r->priority = priority;
  r->random_start = looping;
  r->restart_at_end = looping;
  // The list holds weak pointers, so the returned token is what keeps the request alive. Entering
  // at the front puts the newest first among equal priorities, because the sort in reselect is
  // stable.
  requests.push_front(r);
  requests_dirty = true;
  if (!running || !running->direct) reselect(false);
  return r;
}

// Tries the live requests from the highest priority down until one starts. Without force it
// returns on meeting the request already current, so a running motion goes on undisturbed; with
// force that one starts afresh, which is how a looping request repeats.
void implement_t::reselect(bool force) {
  if (busy_ > 0) {
    deferred_ = true;
    deferred_force_ = deferred_force_ || force;
    return;
  }
  choice_scope_t scope(*this);
  if (running) running->direct = false;
  if (requests_dirty) {
    requests_dirty = false;
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [](const std::weak_ptr<passive_t>& w) { return w.expired(); }),
                   requests.end());
    // Priorities are copied out beside the pointers, so the order stays consistent while sorting.
    // Requests made as A (0), B (5), C (0) lie as C, B, A and come out as B, C, A.
    std::vector<std::pair<std::int32_t, std::weak_ptr<passive_t>>> order;
    order.reserve(requests.size());
    for (const std::weak_ptr<passive_t>& w : requests) {
      std::shared_ptr<passive_t> r = w.lock();
      order.emplace_back(r ? r->priority : std::numeric_limits<std::int32_t>::min(), w);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < order.size(); ++i) requests[i] = std::move(order[i].second);
  }
  std::shared_ptr<passive_t> now = current.lock();
  for (std::size_t i = 0; i < requests.size();) {
    std::shared_ptr<passive_t> r = requests[i].lock();
    if (!r) {
      ++i;
      continue;
    }
    if (now && !force) {
      if (r == now || same_request(*r, *now)) return;
    }
    auto state = std::make_shared<play_state_t>(resolve_shared(r->name, true), 0.0);
    state->direct = false;
    state->random_start = r->random_start;
    state->restart_at_end = r->restart_at_end;
    state->request = r;
    running = state;
    if (start_motion()) {
      current = r;
      return;
    }
    // A request whose motion does not start leaves the list even if its token lives on. i stays,
    // because the next request slides into its place.
    requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
  }
  running.reset();
  if (holder) holder->stop();
  current.reset();
}

std::pair<bool, const anime_timing_t*> implement_t::play_direct(std::string_view name, double min_end) {
  std::shared_ptr<anime_inf_t> motion = resolve_shared(name, false);
  const anime_timing_t* timing = &motion->timing;
  auto state = std::make_shared<play_state_t>(std::move(motion), min_end);
  state->direct = true;
  running = state;
  if (!start_motion()) {
    reselect(false);
    return {false, timing};
  }
  // With current cleared, the reselect at this motion's end starts the best request anew instead
  // of taking it for still running.
  if (running && running->direct) current.reset();
  return {true, timing};
}

bool implement_t::crossfade(std::string_view name, bool flag, double seconds) {
  if (!holder || name.empty() || !(holder->motion_length(string_t(name)) > 0.0)) return false;
  auto made = std::make_shared<transition_t>();
  made->seconds = seconds;
  made->second = flag;
  transition = made;  // the previous transition's request goes with it
  made->token = request(name, nullptr, std::numeric_limits<std::int32_t>::max(), false);
  requests_dirty = true;
  reselect(false);
  return true;
}

void implement_t::stop_transition(int) {
  if (!transition || !transition->running) return;
  transition->running = 0;
  transition->token.reset();
  requests_dirty = true;
  reselect(false);
}

void implement_t::step_transition(double seconds) {
  if (!transition || !transition->running) return;
  transition->elapsed += seconds;
  // The negated test also ends a transition whose duration is NaN. With seconds 0.5 and steps of
  // 0.2 it stops on the third step, at 0.6.
  if (!(transition->elapsed < transition->seconds)) stop_transition(0);
}

double implement_t::timeline_length(std::string_view name) {
  anime_inf_t& motion = resolve_motion(name, false);
  return motion.timeline.empty() ? 0.0 : std::prev(motion.timeline.end())->first;
}

bool implement_t::start_motion() {
  std::shared_ptr<play_state_t> state = running;
  if (!state) return false;
  motion_bias = state->motion->bias;
  apply_base_bias();
  if (state->direct) {
    // A motion started from a request leaves follow alone: the follow-up runs that way itself, and
    // clearing the token then could let its own request expire. The request made below waits in
    // the list, since running is already direct.
    follow.reset();
    if (!state->motion->follow_up.empty()) {
      request_token_t token = request(state->motion->follow_up.view(), nullptr, 0, false);
      if (token && !token->name.empty()) {
        follow = std::make_unique<follow_t>();
        follow->token = std::move(token);
      }
    }
  }
  return advance_running(0.0);
}

bool implement_t::apply_part(const anime_part_t* part) {
  // Null means the motion has ended. A direct motion gives way to the requests and a looping one
  // is started again by force. Otherwise playing stops but current stays set, so an unforced
  // choice does not replay the request.
  if (!part) {
    std::shared_ptr<play_state_t> state = running;
    if (!state) return false;
    if (state->direct) {
      reselect(false);
    } else if (state->restart_at_end) {
      reselect(true);
    } else {
      running.reset();
      if (holder) holder->stop();
    }
    return false;
  }
  if (!holder) return false;
  if (!(part->mask & anime_part_t::kName)) {
    holder->stop();
    return true;
  }
  if (part->mask & anime_part_t::kCount) {
    const double at = (part->mask & anime_part_t::kOffset) ? part->offset : 0.0;
    return holder->play_repeat(part->name, at, part->count);
  }
  if (part->mask & anime_part_t::kOffset) return holder->play_at(part->name, part->offset);
  return holder->play(part->name, running && running->random_start);
}

// ---------------------------------------------------------------------------
// Resolution and compilation

anime_inf_t& implement_t::resolve_motion(std::string_view name, bool queued) { return *resolve_shared(name, queued); }

// Looks first at the entry's own motions, then borrows the parts of another entry of the same
// kind, and last makes a motion of one part that bears the name. The result is compiled on first
// use, so callers get a ready timeline.
std::shared_ptr<anime_inf_t> implement_t::resolve_shared(std::string_view name, bool queued) {
  const string_t key(name);
  std::shared_ptr<anime_inf_t> m;
  if (auto found = entry->motions.find(key); found != entry->motions.end()) m = found->second;
  const bool usable = m && (!m->source || m->source->parts);
  if (!usable) {
    puppet_entry_t* fallback = table->find(kind, string_t());
    if (fallback && fallback != entry) {
      auto d = fallback->motions.find(key);
      if (d != fallback->motions.end() && d->second && d->second->source) {
        std::shared_ptr<anime_inf_t>& slot = entry->motions[key];
        if (!slot) slot = std::make_shared<anime_inf_t>();
        if (slot->source) slot->source->parts = d->second->source->parts;
        m = slot;
      }
    }
  }
  if (!m) {
    // One name needs two versions: for a clip of 0.8 seconds the queued one ends at infinity and
    // the other plays once and ends at 0.8. A motion listed without parts does not come here and
    // keeps an empty timeline.
    motion_map_t& cache = queued ? entry->synthetic_own : entry->synthetic_once;
    auto found = cache.find(key);
    if (found != cache.end() && !found->second) {
      cache.erase(found);
      found = cache.end();
    }
    if (found != cache.end()) {
      m = found->second;
    } else {
      m = std::make_shared<anime_inf_t>();
      anime_part_t part;
      part.name = key;
      part.mask = queued ? anime_part_t::kName : (anime_part_t::kName | anime_part_t::kCount);
      part.count = queued ? 0 : 1;
      m->source->parts = std::make_shared<std::vector<anime_part_t>>(1, part);
      cache[key] = m;
    }
  }
  if (m->source) compile(*m);
  return m;
}

double implement_t::part_duration(const anime_part_t& part, int count) const {
  const double a = holder ? holder->motion_length(part.name) : 0.0;
  if (!(part.mask & anime_part_t::kOffset)) return count * a;
  double at = part.offset;
  normalise_time(at, count, a);
  if (count < 1) return 0.0;
  // The first play is shortened by the offset and the others run in full: with a length of 2, a
  // count of 3 and at = 0.5 this gives 4 + 1.5 = 5.5.
  return (count - 1) * a + (a - at);
}

void implement_t::compile(anime_inf_t& motion) {
  // Taking the source out marks the motion as compiled. resolve_shared tests for it, and a second
  // run would add the parts again.
  std::unique_ptr<anime_src_t> source = std::move(motion.source);
  double t = 0.0;
  if (source->parts && !source->parts->empty()) {
    const std::vector<anime_part_t>& list = *source->parts;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const anime_part_t& p = list[i];
      add_at(motion.timeline, t, p);
      // A stated duration wins, then the length of the named motion; a part with neither holds for
      // 0.5. A named part of 1.2 seconds, a nameless one and an uncounted last part land at 0, 1.2
      // and 1.7, with the end at infinity.
      if (p.mask & anime_part_t::kDuration) {
        t += p.duration;
      } else if (p.mask & anime_part_t::kName) {
        t += part_duration(p, (p.mask & anime_part_t::kCount) ? p.count : 1);
      } else {
        t += 0.5;
      }
    }
    const anime_part_t& last = list.back();
    add_at(motion.timeline, t, last);
    if (last.mask & anime_part_t::kDuration) {
      t += last.duration;
    } else if ((last.mask & anime_part_t::kCount) && (last.mask & anime_part_t::kName)) {
      t += part_duration(last, last.count);
    } else if (!(last.mask & anime_part_t::kCount)) {
      t = kInfinity;
    }
    anime_part_t end;
    end.mask = anime_part_t::kEnd;
    add_at(motion.timeline, t, end);
  }
  motion.timing.length = motion.timeline.empty() ? 0.0 : std::prev(motion.timeline.end())->first;
  motion.timing.mark_l = source->L;
  motion.timing.has_hd = source->has_hd;
  motion.timing.mark_h = source->H;
  // mark_d comes out after mark_h when both are given: H = 1 and D = 0.5 yield the next double
  // above 1. Without D it equals H.
  motion.timing.mark_d = std::isnan(source->D) ? source->H : std::max(source->D, next_above(source->H));
}

}  // namespace varune::puppet
