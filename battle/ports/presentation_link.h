#pragma once
// Where the battle hands its orders to the presentation player. The base
// class is the stand-in: it logs once and drops the orders.
#include <memory>

#include "battle/ports/facade.h"
#include "battle/ports/order_list.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle {

class presentation_link {
 public:
  virtual ~presentation_link() = default;
  // Plays a list: builds the commands, nothing is shown until driven.
  virtual void play_orders(Interface::interface_t& iface, const act::order_list_t& orders);
  // Plays a list at once, outside the turn's list.
  virtual void play_now(Interface::interface_t& iface, act::order_list_t& orders);
  // Plays an action of the unit on itself, outside the turn's list; returns
  // the command after which the action starts.
  virtual Interface::node_ptr play_self_action(Interface::interface_t& iface, const unit::unit_t& unit);
  // Plays a list after `chain`: an order that follows its unit's chain
  // starts after that command, the others take their usual place.
  virtual void play_after(Interface::interface_t& iface, const Interface::node_ptr& chain, act::order_list_t& orders);
};

presentation_link& presentation();
void install_presentation_link(std::shared_ptr<presentation_link> link);

}  // namespace varune::battle
