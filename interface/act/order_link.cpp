/*
 * Connects the battle's presentation port to the order player by forwarding each call to a free
 * function; play_now and play_after also empty the caller's list afterwards.
 */
#include "interface/act/order_link.h"

#include "interface/act/action_sequence.h"
#include "interface/act/play_context.h"

namespace varune::battle::act {

void order_link_t::play_orders(Interface::interface_t& iface, const order_list_t& orders) {
  // The list is const, yet playing can still change the orders it points to, for example by
  // clearing fresh.
  act::play_orders(iface, orders);
}

void order_link_t::play_now(Interface::interface_t& iface, order_list_t& orders) {
  act::play_orders(iface, orders);
  orders.clear();
}

Interface::node_ptr order_link_t::play_self_action(Interface::interface_t& iface, const unit::unit_t& unit) {
  return act::play_self_action(iface, unit);
}

void order_link_t::play_after(Interface::interface_t& iface, const Interface::node_ptr& chain, order_list_t& orders) {
  act::play_orders_after(iface, chain, orders);
  orders.clear();
}

void install_order_player() { battle::install_presentation_link(std::make_shared<order_link_t>()); }

}  // namespace varune::battle::act
