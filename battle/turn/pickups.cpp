/*
 * Asks the scene driver which floor objects the unit walked over and turns the answer into orders
 * on the caller's list. A taken object gives four orders in a fixed sequence: pop, actor removal,
 * sound, log line. The log lines of objects left behind come after all of those, and the driver's
 * deferred flag is handed back untouched.
 */
#include "battle/turn/pickups.h"

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/ports/driver.h"
#include "battle/step/order_makers.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"

namespace varune::battle::step {

namespace detail_pickups {

template <class Order>
std::shared_ptr<Order> subject_order(const unit::unit_t& unit) {
  auto order = std::make_shared<Order>(0);
  order->unit = unit.id;
  order->follow_chain = false;
  order->wait_idle = false;
  return order;
}

// The text of text_id is expanded first and the object's name goes into the same builder behind
// it; 9 serves taken objects, 109 those left.
void push_object_log(act::order_list_t& orders, const unit::unit_t& unit, const unit::lower_t& object,
                     std::int32_t text_id) {
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  unit::lower_display_name(b, object);
  orders.push_back(make_unit_log(unit, to_narrow_text(b.text)));
}

}  // namespace detail_pickups

namespace dpk = detail_pickups;

bool push_pickup_orders(act::order_list_t& orders, unit::unit_t& unit) {
  const walk_over_result_t result = driver().walk_over_items(unit);
  for (const std::shared_ptr<unit::lower_t>& object : result.taken) {
    if (!object) continue;
    auto pop = std::make_shared<act::pop_item_t>(0);
    pop->follow_chain = false;
    pop->wait_idle = false;
    const auto* floor_item = dynamic_cast<const unit::litem_t*>(object.get());
    // An object that is no litem_t gets key 0, and its pop order is still made.
    pop->item_key = floor_item ? floor_item->item.id : 0;
    pop->cell = {*unit.x0, *unit.y0};
    pop->alternate = true;
    orders.push_back(std::move(pop));
    auto del = dpk::subject_order<act::del_unit_actor_t>(unit);
    del->target = object->id;
    orders.push_back(std::move(del));
    auto sound = dpk::subject_order<act::se_speak_t>(unit);
    sound->sound = basic_string_t<char>("sb050");
    orders.push_back(std::move(sound));
    dpk::push_object_log(orders, unit, *object, 9);
  }
  for (const std::shared_ptr<unit::lower_t>& object : result.left)
    if (object) dpk::push_object_log(orders, unit, *object, 109);
  return result.deferred;
}

}  // namespace varune::battle::step
