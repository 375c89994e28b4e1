#pragma once
// What the camp scene was opened for (a facility: the camp itself, a shop,
// the refinery, ...) and the information panels it gives the scene. The
// scene asks the facility for its panels, then lets it open the first menu
// node; the facility lives as long as the scene.
#include <cstdint>
#include <memory>

namespace varune::camp {

class system_t;

class status_viewer_t;
class money_viewer_t;
class balloon_viewer_t;

class facilitator_t {
 public:
  virtual ~facilitator_t() = default;

  // The panels of the scene; none by default.
  virtual std::shared_ptr<status_viewer_t> make_status_viewer(system_t& scene);
  virtual std::shared_ptr<money_viewer_t> make_money_viewer(system_t& scene);
  virtual std::shared_ptr<balloon_viewer_t> make_balloon(system_t& scene);
  // Opens the first menu node (normally the facility's command menu).
  virtual void open(system_t& scene) = 0;
  // Whether the command menu describes the command under its cursor.
  virtual bool describes_commands() { return true; }

  // Opened by the script (not from inside a dungeon).
  bool script_opened = false;
  // The scene runs the "Script" process beneath it every frame.
  bool drive_script = false;
};

}  // namespace varune::camp
