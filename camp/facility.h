#pragma once
// What the camp scene was opened for (a facility: the camp itself, a shop,
// the refinery, ...) and the information panels it gives the scene. The
// scene asks the facility for its panels, then lets it open the first menu
// node; the facility lives as long as the scene.
#include <cstdint>
#include <memory>

namespace varune::camp {

class system_t;

// The status panel (leader, values, equipment).
class status_viewer_t {
 public:
  virtual ~status_viewer_t() = default;
  // Reads the game state again.
  virtual void refresh() = 0;
};

// The money, youkon or reminiscence panel.
class money_viewer_t {
 public:
  virtual ~money_viewer_t() = default;
};

// The description balloon under the menus.
class balloon_viewer_t {
 public:
  virtual ~balloon_viewer_t() = default;
  // A token that keeps the balloon shown while it is held.
  virtual std::shared_ptr<const void> show() = 0;
  // A token that shows the command's title (0, id) and description (item 1
  // of the id's text list) while it is held.
  virtual std::shared_ptr<const void> show_text_id(std::int32_t id) = 0;
};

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
