#pragma once
// The camp and story hooks of the battle. The camp installs its port at
// start-up; the base class answers for a battle without one (tests): the
// operations that need the camp log once, story variables read 0.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vlib/basic_string.h"

namespace varune::camp {
class io_t;
}

namespace varune::battle {

// The camp's shortcut facility as the battle sees it: its caption text and
// its node (empty when nothing was made).
struct shortcut_facility_t {
  basic_string_t<char> caption;
  std::shared_ptr<void> node;
};

// A camp facility a script asks to open: the kind (1 the camp, 2 and 6 a
// shop, 3 the refinery, 4 the storage, 5 the delivery, 7 the barn), the
// shop's mode and the ids it offers.
struct facility_request_t {
  std::int32_t kind = 0;
  std::int32_t mode = 0;
  std::vector<std::int32_t> ids;
};

class camp_port {
 public:
  virtual ~camp_port() = default;
  // The battle has ended and hands control back to the camp.
  virtual void on_battle_end(std::int32_t result);
  virtual std::int32_t story_variable(const char* name);
  virtual void set_story_variable(const char* name, std::int32_t value);
  // The story layer's save-allowed flag (system flag 1).
  virtual bool save_allowed();
  // The automatic save into the ring of automatic slots; `label`: the
  // runner's current label and the marker of a named save, else none.
  virtual void automatic_save(const char* label);
  // The story layer's refresh of what can be saved: asks for a save-point
  // snapshot for the automatic save's thumbnail.
  virtual void refresh_save_availability();
  // Hides every shown entry of the operation guide at once.
  virtual void hide_operation_guide();
  // The display setting that prepares the companions' actors ahead.
  virtual bool valet_preparation_setting();
  // The game-mode flag that hides the status display.
  virtual bool status_hidden();
  // The story's music: faded out over the seconds, stopped, or number n
  // started (looping, full volume).
  virtual void fade_story_music(double seconds);
  virtual void stop_story_music();
  virtual void play_story_music(std::int32_t number);
  // Whether the camp process exists (the base answers false).
  virtual bool camp_open();
  // The camp's switch-player hook: the active party member changed.
  virtual void player_switched(std::int32_t member_id);
  // Makes the facility and opens its command menu over the running
  // battle's game-state interface, or the camp's; whether it opened.
  virtual bool open_facility(const facility_request_t& request);
  // Makes the camp's shortcut facility over a game-state interface (the
  // battle's, or null): kind 1 and position 0 from the shortcut menu, kind
  // 10 and the position 0-9 from a number key.
  virtual shortcut_facility_t make_shortcut_facility(std::shared_ptr<camp::io_t> io, std::int32_t kind,
                                                     std::int32_t position);
};

camp_port& camp();
void install_camp(std::shared_ptr<camp_port> port);

// The story layer as the camp port's story answers reach it; the script
// bindings install it (battle/script/script_port.cpp). While it is not
// installed the variables read 0 and the music calls do nothing (each logs
// once), and saving is not allowed.
struct story_access_t {
  std::function<bool(std::int32_t n)> system_flag;
  std::function<std::int32_t(const char* name)> variable;
  std::function<void(const char* name, std::int32_t value)> set_variable;
  std::function<void()> request_snapshot;
  std::function<void(std::int32_t volume, double seconds)> music_volume;
  std::function<void()> stop_music;
  std::function<void(std::int32_t number, std::uint32_t mode, std::int32_t volume)> play_music;
};
void install_story_access(story_access_t access);

// Registers the battle's game-state interface with the camp's factory:
// while a battle runs, the camp's menus get the battle's (make_battle_io),
// so no camp code includes a battle header (battle/main/battle_io.cpp).
void install_battle_io_hook();

}  // namespace varune::battle
