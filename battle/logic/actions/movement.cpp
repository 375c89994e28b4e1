#include "battle/logic/actions/movement.h"

#include <utility>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/btText.h"
#include "battle/logic/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_movement {

using stratum::int_point_t;

bool gripping(const unit::unit_t& u) { return u.hug != nullptr && u.hug_partner.expired(); }

void move_origin(unit::unit_t& u, int_point_t p) { u.has_area_t::area = {p.x, p.y, p.x + u.size, p.y + u.size}; }

bool kind5_trap(const unit::lower_t& object) {
  const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object);
  return trap && trap->current_row && trap->current_row->i32(20) == 5;
}

// The per-axis rule of a swap: where the user and the target go.
std::pair<std::int32_t, std::int32_t> swap_axis(std::int32_t u0, std::int32_t t0, std::int32_t t1) {
  if (t1 - t0 == 1) return {t0, u0};
  const std::int32_t e = t1 - 1;
  if (u0 < t0) return {e, u0};
  if (u0 > e) return {t0, t0 + 1};
  return {u0, t0};
}

// Lifts two units off the floor and puts both back on leaving.
class lifted_pair_t {
 public:
  lifted_pair_t(unit::unit_t& a, unit::unit_t& b) : a_(a), b_(b), a_at_{*a.x0, *a.y0}, b_at_{*b.x0, *b.y0} {
    move_origin(a_, {-100, -100});
    move_origin(b_, {-100, -100});
  }
  ~lifted_pair_t() {
    move_origin(a_, a_at_);
    move_origin(b_, b_at_);
  }
  lifted_pair_t(const lifted_pair_t&) = delete;
  lifted_pair_t& operator=(const lifted_pair_t&) = delete;

 private:
  unit::unit_t& a_;
  unit::unit_t& b_;
  int_point_t a_at_;
  int_point_t b_at_;
};

bool fits(unit::unit_t& u, int_point_t p) {
  if (!u.system || !u.current_row) return false;
  return can_place(*u.system, p, u.current_row->id(), u.size, u.current_row->type(), false);
}

}  // namespace detail_movement

namespace dm = detail_movement;

// --- remove ---

bool remove_t::global_before_compute(combatant_list_t&) {
  if (!system || !effect || !user || !user->unit) return true;
  const std::int32_t p1 = row_view::param_i32<0>(*effect), p2 = row_view::param_i32<4>(*effect);
  const bool on_trap = on_kind5_trap_cached(*user);
  const unit::area_t& own = user->unit->has_area_t::area;
  const bool one_cell = own.x1 == own.x0 + 1 && own.y1 == own.y0 + 1;
  std::vector<gameid::UNIT_ID> removed;
  auto& entries = system->lowers.entries;
  for (std::size_t i = 0; i < entries.size();) {
    const std::shared_ptr<unit::lower_t>& object = entries[i].object;
    if (!object) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const std::int32_t kind = object->initial_row ? object->initial_row->type() : 0;
    bool candidate = true;
    if (kind == 3 || kind == 12)
      candidate = false;
    else if (kind == 4)
      candidate = (p1 & 0x08) != 0;
    else if (kind == 5)
      candidate = (p1 & 0x10) != 0;
    else if (kind >= 6 && kind <= 11)
      candidate = (p1 & 0x20) != 0;
    if (candidate) {
      const unit::area_t* at = object->area();
      if (!on_trap) {
        // Looked up without refreshing the index, which would reorder it
        // under the walk.
        for (const auto& other : entries) {
          const unit::area_t* o = other.object ? other.object->area() : nullptr;
          if (at && o && o->x0 == at->x0 && o->y0 == at->y0 && dm::kind5_trap(*other.object)) candidate = false;
        }
      } else {
        candidate = one_cell && at && at->x0 == own.x0 && at->y0 == own.y0;
      }
    }
    if (!candidate) {
      ++i;
      continue;
    }
    removed.push_back(object->id);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (!removed.empty()) {
    if (order) {
      auto so = std::make_unique<act::erase_actors_t>();
      so->units = removed;
      order->suborders.push_back(std::move(so));
    }
    system->lowers.bump_version();
  }
  if (p2 != 0 && order) {
    text_builder_t b;
    expand_text_tags(b, p2, 0);
    step::push_show_log5(*order, to_narrow_text(b.text));
  }
  return true;
}

bool remove_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!effect || !target.unit) return false;
  const unit::unit_t& t = *target.unit;
  if (act_unit.outcome < 2 || (row_view::param_i32<0>(*effect) & 0x02) == 0 || t.life() < 1.0 ||
      t.type_word().friend_flags() != 0 || (t.type_word().foe_flags() & 0x02) != 0)
    return false;
  act_unit.doa_value = -2147483647 - 1;
  if (order) {
    auto so = std::make_unique<act::hide_actor_t>();
    so->unit = t.id;
    so->option_a = 1;
    so->option_b = 1;
    order->suborders.push_back(std::move(so));
  }
  return true;
}

// --- swap ---

bool swap_allowed(const unit::unit_t& user, const unit::unit_t& target) {
  if (&user == &target || target.is_static() || dm::gripping(user) || dm::gripping(target)) return false;
  return step::rect_touches(step::to_rect(*user.area()), step::to_rect(*target.area())) && user.current_row &&
         user.current_row->i32(16) == 1;
}

swap_places_t swap_positions(unit::unit_t& user, unit::unit_t& target) {
  const unit::area_t u = *user.area(), t = *target.area();
  const auto [ux, tx] = dm::swap_axis(u.x0, t.x0, t.x1);
  const auto [uy, ty] = dm::swap_axis(u.y0, t.y0, t.y1);
  swap_places_t out{{ux, uy}, {tx, ty}, false};
  const dm::lifted_pair_t lifted(user, target);
  out.fits = dm::fits(user, out.user) && dm::fits(target, out.target);
  return out;
}

std::int32_t swap_verdict(unit::unit_t& user, unit::unit_t& target) {
  return swap_allowed(user, target) && swap_positions(user, target).fits ? 0 : 2;
}

bool swap_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!effect || !user || !user->unit || !target.unit) return false;
  unit::unit_t& u = *user->unit;
  unit::unit_t& t = *target.unit;
  if (!swap_allowed(u, t)) return false;
  const swap_places_t places = swap_positions(u, t);
  if (!places.fits) return false;
  const std::int32_t p1 = row_view::param_i32<0>(*effect), p2 = row_view::param_i32<4>(*effect);
  std::int32_t dir = u.dir;
  if (p1 == 0) {
    const auto a = stratum::rect_center(step::to_rect(*u.area()));
    const auto b = stratum::rect_center(step::to_rect(*t.area()));
    dir = step::direction_index_of(b.x - a.x, b.y - a.y);
  }
  if (places.user.x != *u.x0 || places.user.y != *u.y0) {
    dm::move_origin(u, places.user);
    u.dir = dir;
    if (order) {
      order->user.facing = dir;
      order->user.to = step::unit_rect(u);
      order->area_units[static_cast<std::int32_t>(u.id)] = step::unit_rect(u);
      if (p2 != 0) {
        auto so = std::make_unique<act::dash_actor_t>();
        so->word = static_cast<std::int32_t>(u.id);
        so->direction = dir;
        so->cell_x = places.user.x;
        so->cell_y = places.user.y;
        so->camera = (u.type_word().friend_flags() & 0x01) != 0;
        so->unit = u.id;
        order->suborders.push_back(std::move(so));
      }
    }
    follow_hug_reported(*this, u);
  }
  if (places.target.x != *t.x0 || places.target.y != *t.y0) {
    if (const auto holder = unit::hug_holder_of(t)) {
      const std::vector<condition_id> before = holder->condition_ids();
      if (holder->find_int_record(0x24000007)) {
        holder->remove_condition(0x24000007);
        if (order) turn_step().push_condition_change_parts(*order, *holder, before, holder->condition_ids(), 0);
      }
    }
    dm::move_origin(t, places.target);
    t.dir = ((dir + 4) % 8 + 8) % 8;
    act_unit.turned_dir = t.dir;
    act_unit.to = step::unit_rect(t);
  }
  return true;
}

std::unique_ptr<action_t> make_remove_action(const action_args_t& a) {
  return std::make_unique<remove_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_swap_action(const action_args_t& a) {
  return std::make_unique<swap_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
