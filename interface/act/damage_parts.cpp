/*
 * Turns a damage or hit-mark part into commands hung under the second node of preds. A damage play
 * walks the reached units, pushing turns, motions and holds that carry weak references to shared
 * tokens. Its release step comes last and moves the owned tokens into callbacks behind waits, so
 * their lifetime follows the timing record rather than the C++ scope. Hit marks need no tokens:
 * one target gets a direct effect, several are gathered into unit and rectangle lists.
 */
#include "interface/act/damage_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "interface/act/play_context.h"
#include "interface/actors/actor.h"

namespace varune::battle::act {

namespace detail_damage_parts {

using token_t = std::shared_ptr<int>;

bool defeats(const motion_record_t* m) { return m && m->defeat == 1; }

// The state of one damage play; the commands hold what must outlive it.
class damage_play_t {
 public:
  damage_play_t(const damage_t& part, Interface::interface_t& iface, const action_t& action,
                const timing_record_t& timing, double t)
      : part_(part), i_(iface), action_(action), timing_(timing), t_(t) {
    // Time from this part to point2, at least half a second: point2 2.0 at t 0.5 gives 1.5, point2
    // 1.2 at t 0.9 gives 0.5.
    gap = std::max(timing.point2 - t, 0.5);
    last = gap;
  }

  // Units without an NPC trait are skipped. The first one that qualifies creates the token and the
  // others share it, so release can tell from a null show_hold that there is nothing to end.
  void show_actor_hold(const pre_unit_t& u, const Interface::node_ptr& pred) {
    if (!u.npc_trait_copy && !u.npc_trait) return;
    if (!show_hold) show_hold = std::make_shared<int>(0);
    // Counted from the part's own time: point1 1.0 and t 0.25 give a wait of 0.5. A point1 already
    // past gives 0, not a negative wait.
    const double v = std::max(0.0, timing_.point1 - t_ - 0.25);
    pred->push(i_.make_wait_time(v))
        ->push(i_.fade_back(u.object_id, std::weak_ptr<void>(show_hold), false, false, 0));
  }

  // A NaN s means the unit has no hit offset of its own; it selects which token or wait bounds the
  // motion.
  void show_hit(const Interface::node_ptr& pred, std::int32_t direction, const pre_unit_t& u, bool killed,
                bool shown, double s) {
    const std::int32_t mode = part_.mode;
    if ((mode & 2) && direction != -1)
      pred->push(i_.face(u.object_id, static_cast<std::uint32_t>(direction), false, false));
    if ((mode & 1) && (shown || killed)) {
      const std::int32_t kind = damage_motion_kind(part_.motion_offset);
      // The acting unit gets a named motion ended by an explicit crossfade stop, so this branch
      // uses no token.
      if (u.object_id == action_.user.object_id) {
        const double until = std::isnan(s) ? gap : std::max(s + timing_.end, gap);
        pred->push(i_.play_named_motion(u.object_id, Interface::actor_motion_name(static_cast<std::uint32_t>(kind)),
                                        0, {}, until))
            ->push(i_.make_wait_time(until))
            ->push(i_.stop_crossfade(u.object_id));
      } else if (!std::isnan(s)) {
        const double until = std::max(s + timing_.end, gap);
        // The key is the exact end time, so units ending together share a token. The lookup
        // inserts a null token for a new time, which the next line fills. A NaN s has been ruled
        // out by the branch.
        token_t& k = motion_waits[until];
        if (!k) k = std::make_shared<int>(0);
        pred->push(i_.play_motion(u.object_id, kind, std::weak_ptr<void>(k), nullptr));
      } else {
        pred->push(i_.play_motion(u.object_id, kind, std::weak_ptr<void>(token), nullptr));
      }
    }
    if (killed && !(mode & 8)) {
      // This token is local, and the motion receives just a weak reference. Passing the strong one
      // to keep is what can carry it past this block; release does not know about it.
      token_t d = std::make_shared<int>(0);
      pred->push(i_.play_motion(u.object_id, 4, std::weak_ptr<void>(d), nullptr))->push(i_.keep(u.object_id, d));
    }
    show_actor_hold(u, pred);
  }

  void multi_target(const subject_t& r, const Interface::node_ptr& b) {
    if (!r.pileup) {
      const bool killed = r.defeat_state == 1 || defeats(r.motion.get());
      const bool shown = (r.value_d & 0xff) == 0 || r.motion != nullptr;
      show_hit(b, r.direction, r, killed, shown, r.hit_offset);
      return;
    }
    // The defeated ids are collected over the whole chain before anything is shown, because the
    // motion or crash of a later entry may name a unit shown earlier.
    std::set<UNIT_ID> defeated;
    if (r.defeat_state == 1) defeated.insert(r.object_id);
    if (defeats(r.motion.get())) defeated.insert(r.motion->unit);
    for (const pileup_t* p = r.pileup.get(); p; p = p->pileup.get()) {
      if (defeats(p->motion.get())) defeated.insert(p->motion->unit);
      if (defeats(p->crash.get())) defeated.insert(p->crash->unit);
    }
    show_hit(b, r.direction, r, defeated.count(r.object_id) != 0, true, r.hit_offset);
    for (const pileup_t* p = r.pileup.get(); p; p = p->pileup.get()) {
      // The release of the common token moves out to cover the latest pileup hit: hit_time 0.4
      // with gap 0.5 gives 0.9.
      last = std::max(last, p->hit_time + gap);
      // The waits all hang from b rather than from one another, so hit_time counts from b and does
      // not add up along the chain.
      const Interface::node_ptr wait = b->push(i_.make_wait_time(p->hit_time + 1.0 / 15.0));
      show_hit(wait, p->direction, *p, defeated.count(p->object_id) != 0, true, 0.0);
    }
  }

  void special_target(const subject_t& r, const Interface::node_ptr& b) {
    if ((part_.mode & 2) && r.direction != -1)
      b->push(i_.face(r.object_id, static_cast<std::uint32_t>(r.direction), false, false));
    if (!(part_.mode & 1)) return;
    // Without a hit offset the hit falls at point2. The span then has a floor: end 0.6, offset 0.3
    // and point1 0.5 give 0.4, raised to 0.625.
    const double hit_at = std::isnan(r.hit_offset) ? timing_.point2 : timing_.end + r.hit_offset;
    const double span = std::max(hit_at - timing_.point1, 0.625);
    b->push(i_.play_named_motion(r.object_id, basic_string_t<char>("FIRE"), 1, {}, 0.0));
    // The opposite of eight directions: 6 becomes 2. Values outside 0..7 become -1.
    const std::int32_t knock = r.direction >= 0 && r.direction < 8 ? (r.direction + 4) % 8 : -1;
    b->push(i_.step_hit(r.object_id, {r.to.x0, r.to.y0}, knock, 0.0f, 0.1, span, 0.2, nullptr, 0.3f,
                        std::numeric_limits<float>::quiet_NaN()));
  }

  // Call once, after the last target: the tokens are moved out here, so a later show_hit would
  // pass on an empty reference.
  void release(const Interface::node_ptr& b) {
    if (show_hold) {
      // The hold ends at least 0.075 before gap: point2 1.0, point3 1.5 and gap 1.0 give min(1.25,
      // 0.925) = 0.925.
      const double w = std::max(0.0, std::min(std::max(timing_.point3 - 0.25, timing_.point2), gap - 0.075));
      b->push(i_.make_wait_time(w))->push(i_.make_callback(std::move(show_hold)));
    }
    b->push(i_.make_wait_time(last))->push(i_.make_callback(std::move(token)));
    for (auto& [x, k] : motion_waits) b->push(i_.make_wait_time(x))->push(i_.make_callback(std::move(k)));
  }

  token_t token = std::make_shared<int>(0);
  token_t show_hold;
  double gap = 0.5;
  double last = 0.5;
  std::map<double, token_t> motion_waits;

 private:
  // References to the caller's objects, so a run must not outlive the play call that builds it.
  const damage_t& part_;
  Interface::interface_t& i_;
  const action_t& action_;
  const timing_record_t& timing_;
  double t_;
};

}  // namespace detail_damage_parts

std::int32_t damage_motion_kind(std::int32_t motion_offset) {
  // Widening first keeps an offset near the 32-bit maximum from wrapping negative; it ends at 109.
  // An offset of -3 gives 6, raised to 9.
  const std::int64_t kind = 9 + static_cast<std::int64_t>(motion_offset);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(kind, 9, 109));
}

damage_t::damage_t(cell_cursor_t& cells) {
  mode = cells.integer(3);
  motion_offset = cells.integer(0);
}

part_ptr make_damage_part(cell_cursor_t& cells) { return std::make_shared<damage_t>(cells); }

void damage_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double time,
                    timing_record_t* timing, const motion_t*, bool) {
  if (!preds || !preds->second || !ctx || !ctx->interface || !action || !timing) return;
  // Leaving early avoids queueing token releases that no unit would use. The lists differ by mode:
  // 0 reads the full target list, other modes the multi and special lists.
  if (mode != 0 && action->multi_targets.empty() && action->special_targets.empty()) return;
  if (mode == 0 && action->targets.empty()) return;
  const Interface::node_ptr& b = preds->second;
  detail_damage_parts::damage_play_t run(*this, *ctx->interface, *action, *timing, time);
  if (mode == 0) {
    for (const subject_t& r : action->targets) run.show_actor_hold(r, b);
  } else {
    for (const subject_t* r : action->multi_targets)
      if (r) run.multi_target(*r, b);
    for (const subject_t* r : action->special_targets)
      if (r) run.special_target(*r, b);
  }
  run.release(b);
}

hitmark_t::hitmark_t(cell_cursor_t& cells) {
  mark = cells.integer(0);
  at_user = cells.flag(21);
}

part_ptr make_hitmark_part(cell_cursor_t& cells) { return std::make_shared<hitmark_t>(cells); }

void hitmark_t::play(const pred_pair_t* preds, play_context_t* ctx, action_t* action, double, timing_record_t*,
                     const motion_t*, bool) {
  if (mark == 0 || !preds || !preds->second || !ctx || !ctx->interface || !action) return;
  Interface::interface_t& iface = *ctx->interface;
  const bool on_user = at_user || action->targets_given;
  const Interface::node_ptr& b = preds->second;
  if (action->multi_targets.size() == 1 && !on_user && action->multi_targets.front()) {
    const subject_t& r = *action->multi_targets.front();
    std::int32_t id = mark;
    // With mark 52, flag_a wins and gives 51; otherwise repeat 2 gives 52 and repeat 3 gives 50.
    if (mark == 52) id = r.flag_a ? 51 : (r.repeat < 3 ? 52 : 50);
    b->push(iface.play_singly_effect(id, action->user.from, r.object_id, r.from));
    return;
  }
  // The lambda copies this pointer, so it does not refer to a local of play if it is called after
  // play returns. The interface itself must still exist then.
  Interface::interface_t* owner = &iface;
  const Interface::actor_size_t volume = [owner](UNIT_ID unit, std::pair<float, float>& size) {
    return owner->actor_volume(unit, size);
  };
  struct list_t {
    std::vector<UNIT_ID> units;
    std::vector<rect_t> rects;
    void add(const subject_t& r, const rect_t& rect) {
      units.push_back(r.object_id);
      rects.push_back(rect);
    }
  };
  list_t all, few, many;
  for (const subject_t* r : action->multi_targets) {
    if (!r) continue;
    const rect_t& rect = on_user ? action->user.to : r->to;
    // For mark 52 the units split by repeat: counts 1, 2 and 5 put two units in few and one in
    // many. Unlike the single-target path, flag_a is not consulted.
    if (mark != 52) all.add(*r, rect);
    else if (r->repeat < 3) few.add(*r, rect);
    else many.add(*r, rect);
  }
  if (mark != 52) {
    b->push(iface.play_singly_sized(mark, action->user.from, all.units, all.rects, volume));
    return;
  }
  if (!few.units.empty()) b->push(iface.play_singly_sized(52, action->user.from, few.units, few.rects, volume));
  if (!many.units.empty()) b->push(iface.play_singly_sized(50, action->user.from, many.units, many.rects, volume));
}

}  // namespace varune::battle::act
