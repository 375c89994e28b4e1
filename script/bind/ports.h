#pragma once
// The operations of neighbouring subsystems that script functions call,
// declared here so that the bindings do not depend on them. One program-wide
// ScriptPorts table points at the implementations: the shell installs the
// real ones as their subsystems are built; until then each port is a stub
// that logs "script stub: <method>" once and gives the neutral result. Tests
// install recording fakes (tests/script/recording_ports.h).
//
// Pure state (variable stores, flags, lists) is not behind a port: it is a
// plain record (script/story_state.h) that the bindings change for real.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varune::bind {

// The layout of the user icon as scripts see it (the tolua++ type
// "USERICONINF").
struct USERICONINF {
  std::int32_t div_x = 0;
  std::int32_t div_y = 0;
  std::int32_t size = 0;
};

// Rendering layer: the program-wide user icon (a picture divided into cells,
// drawn by the icon markup of text).
class UserIconPort {
 public:
  virtual ~UserIconPort() = default;
  // Loads the picture at `path` as the user icon with its layout; non-zero
  // when a picture was loaded.
  virtual std::int32_t load_user_icon(const std::string& path, std::int32_t div_x, std::int32_t div_y,
                                      std::int32_t size) = 0;
  virtual void release_user_icon() = 0;
  // "" without an icon.
  virtual std::string user_icon_path() = 0;
  virtual USERICONINF user_icon_info() = 0;
};

// Game data: the system data file that keeps the memory variables.
class GameDataPort {
 public:
  virtual ~GameDataPort() = default;
  // Copies the named memory variable (every one for nullopt) from the script
  // variables into the system data and writes it.
  virtual void redefine_memory_var(std::optional<std::string_view> name) = 0;
};

struct ScriptPorts {
  UserIconPort* user_icon = nullptr;
  GameDataPort* game_data = nullptr;
};

// The ports in use; no member is null.
const ScriptPorts& script_ports();
// Installs a table (a null member: that port's stub) and returns the previous
// one. ScriptPorts{} puts every stub back.
ScriptPorts install_script_ports(const ScriptPorts& ports);

// Logs "script stub: <method>" the first time `method` is called since the
// start or the last reset.
void note_stub_call(const char* method);
void reset_stub_log();

}  // namespace varune::bind
