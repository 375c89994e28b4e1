/*
 * Puts a floor object on the acting unit's own area; the target matters just for the hit answer.
 * apply asks is_hit again, finds the info row named by the effect, lets the system create the
 * object at the area's low corner, and then queues a discard suborder and log text 95. If one of
 * those steps fails it falls through to text 94 and answers false.
 */
#include "battle/logic/actions/zone.h"

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_zone {

const unit::area_t* user_area(const action_t& a) {
  return a.user && a.user->unit ? &a.user->unit->has_area_t::area : nullptr;
}

// The bounds are half-open, so {3, 4, 4, 5} is the single cell (3, 4) and goes through the cell
// index; larger areas need the rectangle query.
bool area_taken(battle::system_t& system, const unit::area_t& area) {
  if (area.x1 - area.x0 == 1 && area.y1 - area.y0 == 1)
    return !system.lowers.objects_at_cell(unit::lower_index_t::cell_of(area.x0, area.y0)).empty();
  return system.lowers.any_in_rect(area);
}

// Text 94 naming the first floor object in the area, when there is one.
void log_taken(action_t& a, const unit::area_t& area) {
  if (!a.order || !a.system) return;
  const std::vector<std::shared_ptr<unit::lower_t>> objects = a.system->lowers.objects_in_rect(area);
  // apply also comes here when the outcome or the row failed, so the area may well be empty; then
  // nothing is logged.
  if (objects.empty() || !objects.front()) return;
  text_builder_t b;
  expand_text_tags(b, 94, 0);
  unit::lower_display_name(b, *objects.front());
  b.replace_colour_placeholder(kTextDefaultColour);
  basic_string_t<char> text = to_narrow_text(b.text);
  if (text.size() != 0) step::push_show_log4_moved(*a.order, std::move(text));
}

}  // namespace detail_zone

namespace dz = detail_zone;

bool add_zone_t::is_hit(combatant_t& target) {
  const unit::area_t* area = dz::user_area(*this);
  if (system && area && dz::area_taken(*system, *area)) return false;
  // Reached only on a clear area, so a refusal because of an object leaves no entry here.
  // try_emplace keeps a stored answer and inserts 0, the hit value, for a new target.
  const auto [it, made] = hit_cache.try_emplace(target.unit.get(), 0);
  return it->second == 0;
}

bool add_zone_t::apply(act::unit_t& act_unit, combatant_t& target) {
  const unit::area_t* area = dz::user_area(*this);
  if (!system || !area || !effect) return false;
  if (act_unit.outcome >= 2 && is_hit(target)) {
    const info::unitinf_t* row = info::unit_table().find(effect->get(info::fields::zone_params::zone));
    if (row) {
      auto zone = std::make_shared<std::int32_t>(0);
      const battle::system_t::made_lower_t made = system->add_lower(*row, {area->x0, area->y0}, 0, 0, nullptr, 0);
      if (made.object) {
        // Without an order the object still stands and the answer is still true; just the suborder
        // and the text are left out.
        if (order) {
          auto so = std::make_unique<act::discard_object_t<3>>();
          so->object = std::move(zone);
          order->suborders.push_back(std::move(so));
          text_builder_t b;
          expand_text_tags(b, 95, 0);
          unit::unit_colored_name(b, *user->unit);
          b.replace_colour_placeholder(kTextDefaultColour);
          basic_string_t<char> text = to_narrow_text(b.text);
          if (text.size() != 0) step::push_show_log4_moved(*order, std::move(text));
        }
        return true;
      }
    }
  }
  dz::log_taken(*this, *area);
  return false;
}

std::unique_ptr<action_t> make_add_zone_action(const action_args_t& a) {
  return std::make_unique<add_zone_t>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
