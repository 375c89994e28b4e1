#pragma once
// The camp scene: the scene core that runs as the process "Camp" on top of
// the process that opened it (the story scene's "Script", or the dungeon's
// "Battle"). It holds the game-state interface the menus work through, the
// facility it was opened for with its panels, and the tree of menu nodes
// that the facility opens. It draws the process beneath it first (the camp
// is an overlay), may keep that process running, and ends in the frame in
// which its last menu node has gone.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/game_io.h"
#include "platform/process.h"
#include "vlib/advancer.h"
#include "vlib/process_body.h"
#include "vlib/scene_core.h"
#include "vlib/suicider.h"

namespace varune::camp {

class facilitator_t;
class status_viewer_t;
class money_viewer_t;
class balloon_viewer_t;
class on_switch_player_t;

// An empty base of the camp scene.
class pre_system_t {};

class system_t : public core::core_t, public pre_system_t {
 public:
  // Made by make_camp_system only.
  system_t(const std::shared_ptr<system_t>& self, std::shared_ptr<facilitator_t> facility,
           std::shared_ptr<io_t> io);
  ~system_t() override;

  // Fast-forward never speeds the camp up.
  void on_boost(bool boosted) override;
  double boost_factor() override;

  // The active party member changed: every live menu node is told, in the
  // order they registered; gone ones leave the list.
  void notify_switch_player(std::int32_t unit);

  std::shared_ptr<io_t> io_ref;
  std::shared_ptr<facilitator_t> facility_ref;
  bool effects_used = false;  // a menu started effects: they are cleared at the end
  io_t* io;
  facilitator_t* facility;
  std::shared_ptr<status_viewer_t> status_viewer;
  std::shared_ptr<money_viewer_t> money_viewer;
  std::shared_ptr<balloon_viewer_t> balloon_viewer;
  std::vector<std::weak_ptr<on_switch_player_t>> switch_player_listeners;
};

// Drives a process that lies beneath the camp, once per camp step. As the
// story's runner (`as_script`), the process is raised to the top for its
// update with the camp inactive and the story's busy depth one higher, so
// that it runs as if on top and leaves the input to the camp. A process
// that has left the stack ends the advancer; a script's screen renewed by a
// jump is followed to the newest "Script".
class process_advancer_t : public suicider::node_t, public advancer::node_t {
 public:
  process_advancer_t(CProcess* process, bool as_script) : process(process), as_script(as_script) {}
  void advance(const inputter::state_t& step) override;

  CProcess* process;
  bool as_script;
};

// Adds an advancer of the newest process of that name to the scene (its
// advance list and owned nodes); null when there is none.
std::shared_ptr<process_advancer_t> drive_process(system_t& scene, const char* name, bool as_script);

// The process holder "Camp" and its current body (none while no camp runs).
process::immediate::process_t<system_t>& camp_process();
// The scene of the running camp body, or null.
system_t* running_camp();
// The scene made last (it expires with the scene).
std::weak_ptr<system_t>& current_camp_system();

// The scene factory of a camp start: holds the game-state interface and the
// facility until it is destroyed; calling it makes the scene from them.
struct camp_factory_t {
  std::shared_ptr<io_t> io;
  std::shared_ptr<facilitator_t> facility;
  std::shared_ptr<system_t> operator()() const;
};

std::shared_ptr<system_t> make_camp_system(std::shared_ptr<io_t> io, std::shared_ptr<facilitator_t> facility);
// Drops one reference of the running camp body (it ends unless someone
// else holds it), then starts a camp body for the facility: 1 when one was
// made, -1 when a body still exists, 0 when no scene could be made.
int launch_camp_process(std::shared_ptr<io_t> io, std::shared_ptr<facilitator_t> facility);
// Opens the camp for a facility the script made, over the battle's
// game-state interface while a battle runs (make_camp_io); true when the
// launch answered non-zero (a new camp process, or one that still exists).
bool start_camp(std::shared_ptr<facilitator_t> facility);
// Opens the camp from inside a dungeon: kind 1 the camp facility, kind 10
// the shortcut facility of `value`; the running scene, or null ("se003"
// for another kind).
std::shared_ptr<system_t> open_camp_in_dungeon(std::shared_ptr<io_t> io, std::int32_t kind, std::int32_t value);
// Makes the facility of a dungeon request (kind 1 or 10); install_camp_port
// sets it. Without one no facility is made (logged once).
using dungeon_facility_maker_t = std::function<std::shared_ptr<facilitator_t>(std::int32_t kind, std::int32_t value)>;
void set_dungeon_facility_maker(dungeon_facility_maker_t maker);

// The camp's system-menu listener: on a normal closing (not `changed`),
// "Camp" goes right below "SystemMenu" and the focused menu is shown again.
void on_system_menu_closed(bool opened, bool changed, void* user, int value);

// Plays a camp sound ("se001" decide, "se002" cancel, "se003" refused) at
// full volume.
void play_sound(const char* name);

}  // namespace varune::camp
