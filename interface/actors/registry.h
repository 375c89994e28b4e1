#pragma once
// The actor registry of the presentation core: makes, finds and removes the
// actors of units by id, answers questions about a unit's body (also for a
// unit without an actor, through preview puppets) and keeps the camera on
// the focus actor. The registry's fields live on implement_t; these are its
// operations. Main thread only.
#include <cstdint>
#include <memory>
#include <utility>

#include "interface/actors/actor.h"
#include "interface/core/implement.h"

namespace varune::Interface {

// Makes the actor of `init` and registers it under its unit (replacing an
// actor already there). Empty for an empty record, unit 0, an actor kind
// without a row, or a record that is not a unit_actor_init_t.
std::shared_ptr<actor_t> add_actor(implement_t& core, const std::shared_ptr<actor_init_t>& init);
// Drops the registry's owner of the unit's actor (its body turns invisible
// for whatever time it still lives) and unlinks the unit's valet gauge.
void remove_actor(implement_t& core, UNIT_ID unit);
// The live actor's informer, else the unit's residuum, else null.
action_informer_t* find_action_informer(implement_t& core, UNIT_ID unit);
// The actor's position, or three NaN without an actor.
const D3DXVECTOR3& actor_position_of(implement_t& core, UNIT_ID unit);

// The preview puppet of an actor kind (puppet, alpha handle), made on first
// use; empty when the kind has no row or no puppet results.
using preview_t = std::pair<std::shared_ptr<puppet::puppet_t>, std::shared_ptr<double>>;
std::shared_ptr<preview_t> make_preview_puppet(implement_t& core, std::int32_t kind);
void preload_puppet(implement_t& core, std::int32_t kind);
// The named motion's length on the kind's preview puppet (0 when none).
double preview_motion_length(implement_t& core, std::int32_t kind, const string_t& name);

// The camera follow: the focus actor (id 0 or a unit without an actor clears
// it) and whether the camera follows it now.
void set_focus(implement_t& core, UNIT_ID unit);
bool camera_following(implement_t& core);
// The home actor's screen point minus the camera look point's, or (0, 0).
std::pair<float, float> home_screen_offset(implement_t& core);

}  // namespace varune::Interface
