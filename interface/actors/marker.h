#pragma once
// The radar marker of an actor: whether the radar shows its unit, and
// whether the unit is marked (stays shown for the rest of the battle). The
// core keeps the set of marked units, which the battle backup saves under
// "marker". While holds keep a listed marker back, a watcher node settles
// it again once they are gone.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/records/gameid.h"
#include "vlib/advancer.h"
#include "vlib/suicider.h"

namespace varune::Interface {

class actor_t;
class implement_t;
using gameid::UNIT_ID;

// The battle backup store: the battle's saved values under text keys.
using backup_store_t = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

struct marker_t {
  class watcher_t;

  // Settles `active` and `marked`.
  void update(implement_t& core);
  // Inactive; unmarked (and out of the core's set) unless of kind 13.
  void reset(implement_t& core);

  std::int32_t requested_kind = 0;
  std::int32_t kind = 0;  // 0 none, 1..12, 13 always shown
  bool active = false;
  bool listed = false;
  bool marked = false;
  std::vector<std::weak_ptr<const void>> holds;
  std::vector<std::weak_ptr<const void>> radar_holds;
  std::int32_t grid_x = INT32_MIN;
  std::int32_t grid_y = INT32_MIN;
  std::int32_t room = -2;
  UNIT_ID unit = 0;
  std::weak_ptr<actor_t> owner;
  std::weak_ptr<watcher_t> watcher;
};

class marker_t::watcher_t : public suicider::node_t, public advancer::node_t {
 public:
  watcher_t(std::weak_ptr<actor_t> actor, marker_t* marker, implement_t* core);
  void advance(const inputter::state_t& step) override;

  std::weak_ptr<actor_t> actor;
  marker_t* marker;
  implement_t* core;
};

// The process-wide defer flag: while set, listed markers wait for their
// watchers.
std::uint8_t& marker_defer_flag();

// Whether reveal flags show a marker kind: bit 1 kinds 7..12, bit 2 kind 1,
// bit 3 kind 4, bit 4 kind 3, bit 5 kind 2, bit 6 kinds 5 and 6.
bool reveal_shows(std::int32_t flags, std::int32_t kind);

// The core's marker set operations.
void apply_marker_set(implement_t& core, const std::set<UNIT_ID>& listed, bool flag);
// Every marker updated once more; when reveal bit 0 differs from the kept
// state, the floor map is revealed (bit set, or `flag`) or its reveal is
// cleared, and the radar redrawn. An unchanged bit leaves the radar alone.
void apply_reveal(implement_t& core, bool flag);
void backup_marker_set(implement_t& core, backup_store_t& store);
// The set stored under "marker" (empty without one, or for malformed bytes
// with one log line); the core's set is left empty.
std::set<UNIT_ID> restore_marker_set(implement_t& core, const backup_store_t& store);

}  // namespace varune::Interface
