/*
 * Builds command chains on track B for units and items in flight. Each presentation takes a start
 * node from the track, then extends a chain for steps that follow one another and hangs side
 * commands on the current end for steps that run together. Crash and scatter move held objects out
 * of their records into callbacks, so a record is good for one play. Scatter also draws flight
 * times and heights from two lazily seeded random sources.
 */
#include "interface/act/knockback.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "battle/logic/thrown.h"
#include "platform/random.h"

namespace varune::battle::act {

namespace detail_knockback {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Unset coordinates become NaN so that later arithmetic and comparisons carry the missing value
// along instead of treating it as a real cell.
float coord(std::int32_t v) { return v == kUnset ? kNaNf : static_cast<float>(v); }

// then: push after the chain end and move it there.
struct chain_t {
  Interface::node_ptr end;
  void then(const Interface::node_ptr& next) { end = end->push(next); }
  // Leaves the chain end where it is, so the next command pushed becomes a sibling of this one.
  void beside(const Interface::node_ptr& next) const { end->push(next); }
};

}  // namespace detail_knockback

float high_scale(float dx, float dy) {
  const float a = std::atan2(std::fabs(dy), std::fabs(dx));
  float s = a / 1.5707964f * 0.375f + 1.125f;
  // Written as a negated comparison so that a NaN angle also lands on 1.125. For dx 3 and dy 3 the
  // angle is a quarter of pi, giving 0.5 * 0.375 + 1.125 = 1.3125.
  if (!(s >= 1.125f)) s = 1.125f;
  if (s > 1.5f) s = 1.5f;
  return s;
}

double scatter_random_t::uniform(double a, double b) {
  if (!seeded) {
    RandomSeed4 seed{};
    GetRandomValue(seed);
    // A xorshift state of zero would yield zero forever, so a zero seed word is replaced by 1.
    engine.x = seed.word[0] ? seed.word[0] : 1u;
    seeded = true;
  }
  return a + (b - a) * engine.draw_unit();
}

scatter_random_t& presentation_random() {
  static scatter_random_t source;
  return source;
}

// Separate from the time source, so drawing a height does not shift the sequence of flight times.
scatter_random_t& scatter_height_random() {
  static scatter_random_t source;
  return source;
}

void play_crash(crash_record_t& c, Interface::interface_t& iface, timing_tracks_t& tracks, const timing_record_t& rec,
                std::uint64_t log_serial) {
  using detail_knockback::coord;
  auto token = std::make_shared<int>(0);
  const UNIT_ID id = c.object_id;
  detail_knockback::chain_t chain{tracks.b.timing_at(rec.lead)};
  chain.then(iface.set_height(id, 3.0f));
  chain.then(iface.hud_token(id, token));
  // The record's held object is empty after this move.
  chain.then(iface.make_callback(std::move(c.held)));
  if (c.blur) chain.beside(iface.blur(id, token));
  const bool high = c.height > 0.01f;
  if (high) {
    // Equal start and landing points give no direction to scale by, so a purely vertical toss
    // skips the height scale.
    if (!(c.start_point == c.landing_point)) {
      const float dx = coord(c.landing_point.x) - coord(c.start_point.x);
      const float dy = coord(c.landing_point.y) - coord(c.start_point.y);
      chain.beside(iface.hiscale(id, token, c.height, high_scale(dx, dy)));
    }
    // Pushed beside, not after, so the toss shares its parent with the fly command below and
    // height and travel run together over rec.base.
    chain.beside(iface.toss(id, c.height, c.kind != 0 ? 3.0f : 0.0f, rec.base, c.landing));
  }
  chain.then(iface.fly(id, c.landing_point, rec.base));
  if (c.kind == 0 || c.kind == 3) {
    if (c.height <= 0.01f || (high && c.landing < static_cast<double>(0.99f))) chain.then(iface.subside(id, 1.0));
    if (c.kind == 3) chain.beside(iface.sound("ef093", 1.0f));
  }
  // Remembers the node before the final placement or removal, so the log text starts alongside
  // that step rather than after it.
  const Interface::node_ptr logged = chain.end;
  if (c.kind == 0) chain.then(iface.place_at_cell(id, c.final_cell));
  else chain.then(iface.remove_actor(id));
  chain.then(iface.make_callback(std::move(token)));
  if (!c.log_text.empty()) logged->push(iface.post_log(log_serial, c.log_text));
}

void play_scatter(scatter_record_t& s, Interface::interface_t& iface, timing_tracks_t& tracks,
                  const timing_record_t& rec, std::uint64_t log_serial) {
  using detail_knockback::coord;
  const Interface::node_ptr start = tracks.b.timing_at(rec.lead);
  for (scatter_entry_t& e : s.entries) {
    auto token = std::make_shared<int>(0);
    const UNIT_ID id = e.object_id;
    // Every entry starts from the same node, so one entry's watch or flight does not delay the
    // next.
    detail_knockback::chain_t chain{start};
    chain.then(iface.make_wait_watch(e.watched));
    chain.then(iface.hud_token(id, token));
    chain.then(iface.make_callback(std::move(e.held)));
    const float dx = coord(e.landing.x) - s.origin.x;
    const float dy = coord(e.landing.y) - s.origin.y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // An unset landing coordinate (NaN) drops in place too.
    if (!(dist > 0.1f)) {
      chain.then(iface.set_height(id, 3.0f));
      chain.then(iface.subside(id, 1.0));
    } else {
      // The power makes time and height grow more slowly than distance. Distance 4 gives a reach
      // of about 3.03, so t lies in about 0.50..1.11 and h in about 7.1..11.1.
      const double reach = std::pow(static_cast<double>(dist), 0.8);
      const double t = 0.2 + presentation_random().uniform(0.1, 0.3) * reach;
      const float h = static_cast<float>(2.0 * reach + scatter_height_random().uniform(1.0, 5.0));
      chain.then(iface.place_at_point(id, s.origin, 0.0f));
      chain.beside(iface.hiscale(id, token, h, high_scale(dx, dy)));
      chain.beside(iface.toss(id, h, 0.0f, t, 1.0));
      chain.then(iface.fly(id, e.landing, t));
    }
    // From here on the commands hang from the end of the subside or the flight, so sound, removal,
    // log and token release belong to the landing.
    chain.beside(iface.sound(e.kind == 1 || e.kind == 2 ? "ef093" : "sc033", 1.0f));
    if (e.kind == 1 || e.kind == 3) chain.beside(iface.remove_actor(id));
    if (!e.log_text.empty()) chain.beside(iface.post_log(log_serial, e.log_text));
    chain.beside(iface.make_callback(std::move(token)));
  }
}

double throw_seconds(const logic::throw_flight_t& flight) {
  // Flight A 0.8 with factor 0.5 gives 0.4 s; without flight A, a length of 5 cells gives 0.5 s.
  if (flight.flight_a > 0.01f) return static_cast<double>(flight.flight_a) * flight.duration_factor;
  return 0.2 + 0.06 * std::max(0.0f, flight.length);
}

float throw_height(const logic::throw_flight_t& flight) {
  if (flight.flight_b > 0.0f) return flight.flight_b;
  // The length is floored at 0 because a negative base with a fractional power is NaN. Length 0
  // gives 2, length 1 gives 4.
  return 2.0f + 2.0f * std::pow(std::max(0.0f, flight.length), 0.8f);
}

void play_throw(const logic::throw_flight_t& flight, Interface::interface_t& iface, timing_tracks_t& tracks,
                const timing_record_t& rec, std::uint64_t log_serial) {
  const UNIT_ID id = flight.object_id;
  if (id == 0) return;
  const double seconds = throw_seconds(flight);
  const Interface::cell_t from{flight.start_cell.x, flight.start_cell.y};
  const Interface::cell_t to{flight.rest_cell.x, flight.rest_cell.y};
  // Counts back from the hit: hit 1.0 and 0.4 s of flight start at 0.6. A flight longer than the
  // hit time starts at 0 and so lands after the hit.
  detail_knockback::chain_t chain{tracks.b.timing_at(std::max(0.0, rec.hit - seconds))};
  chain.then(iface.place_at_cell(id, from));
  chain.beside(iface.toss(id, throw_height(flight), 0.0f, seconds, 1.0));
  chain.then(iface.fly(id, to, seconds));
  for (const auto& text : flight.texts) chain.beside(iface.post_log(log_serial, text));
  if (flight.outcome == logic::throw_flight_t::rested) {
    chain.then(iface.place_at_cell(id, to));
    return;
  }
  if (flight.outcome == logic::throw_flight_t::broke) chain.then(iface.erase_puff(id, 1));
  chain.then(iface.remove_actor(id));
}

void play_item_pops(const std::vector<std::int32_t>& ids, Interface::interface_t& iface, timing_tracks_t& tracks,
                    const rect_t& from, bool late) {
  const double first = late ? 0.35 : 0.2;
  const Interface::node_ptr start = tracks.b.timing_at(first);
  const Interface::cell_t cell{from.x0, from.y0};
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // Waits grow from the common start instead of chaining: the third item waits 1.0, so it pops
    // at 1.2, or 1.35 when late.
    const Interface::node_ptr wait = start->push(iface.make_wait_time(0.5 * static_cast<double>(k)));
    wait->push(iface.pop_item(ids[k], cell, 1));
  }
}

}  // namespace varune::battle::act
