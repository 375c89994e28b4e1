#pragma once
// The order player as the battle's presentation link: app/ installs it at
// start-up in place of the logging stand-in.
#include <memory>

#include "battle/ports/presentation_link.h"

namespace varune::battle::act {

class order_link_t final : public battle::presentation_link {
 public:
  // Builds the list's commands in a play context of its own.
  void play_orders(Interface::interface_t& iface, const order_list_t& orders) override;
  // The same, then lets the list go.
  void play_now(Interface::interface_t& iface, order_list_t& orders) override;
  // The action sequence of the unit on itself (play_self_action).
  Interface::node_ptr play_self_action(Interface::interface_t& iface, const unit::unit_t& unit) override;
  // The list with its unit chains starting after `chain`, then lets it go.
  void play_after(Interface::interface_t& iface, const Interface::node_ptr& chain, order_list_t& orders) override;
};

// Installs an order_link_t as the battle's presentation link.
void install_order_player();

}  // namespace varune::battle::act
