#pragma once
// The making of the battle system and the small callbacks it hands out
// while it sets up and plays: the battle main's starter, the marker
// refresh of an object and the player of a list of orders.
#include <functional>
#include <memory>

#include "battle/act/order.h"

namespace varune::battle {

class system_t;
namespace unit {
class object_t;
}

// One allocation holds the constructed flag and the object; the owner's
// deleter runs the destructor only for a constructed object. The object's
// weak self points at the owner. A throwing constructor leaves nothing.
// The defeat reports' order makers are installed first.
std::shared_ptr<system_t> make_battle_system(bool no_entry, bool mp_gained);

// Drops the caller's hold on the current body, hides the operation guide,
// empties the restore bytes, regenerates one MP when `regenerate`, and
// makes a new battle (skipping the floor entry when `no_entry`). Always
// true: a body another owner keeps alive stays the current battle (one
// warning line in the log).
bool do_BTL_Initialize(bool no_entry, bool regenerate);

// Makes the battle main for the system unless a live one exists; the
// system keeps only a weak pointer to it. Does nothing once the system
// has gone. A given busy token (`hold`) goes to the main made, which keeps
// it while it lives; otherwise it is dropped when the starter runs.
std::function<void()> battle_main_starter(system_t& system, std::shared_ptr<const void> hold = nullptr);

// Refreshes the object's marker, or does nothing once the object has gone.
std::function<void()> marker_refresh(std::weak_ptr<unit::object_t> object);

// Plays the orders on the system's presentation link (nothing once the
// system or its presentation has gone).
std::function<void()> order_player(system_t& system, act::order_list_t orders);

}  // namespace varune::battle
