#pragma once
// Saving, loading, going back to the title and quitting: a question box
// (when one is asked), then the second half in its answer, with the
// system sounds, the scripts' voices and a notice or warning afterwards.
// Slots 0-99 are the player's, 100-109 automatic, 110 the interrupt save;
// 40400 + slot saves and 40200 + slot loads a slot.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varune::sysmenu {

// The save files as the flows see them; the real one goes to the game's
// save data, tests install a recording one.
class save_service_t {
 public:
  virtual ~save_service_t() = default;
  // The save or load command's result: 0 done, else the failure code.
  virtual int save(std::uint32_t command);
  virtual int load(std::uint32_t command);
  // Whether the last load left the running game as it was (refused before
  // it changed anything).
  virtual bool load_kept_game();
  // The stored title (CP932) of a slot that holds a save.
  virtual std::optional<std::string> slot_title(int slot);
  // The title (CP932) a save made now would carry.
  virtual std::string state_title();
  // The save screens' file operations on slots (true when done).
  virtual bool copy_slot(int target, int source);
  virtual bool exchange_slots(int target, int source);
  virtual bool delete_slot(int slot);
  // Reads the slot headers from the save files again (a screen that opens
  // shows the files as they are now).
  virtual void reread_slots();
};
// null: the real service.
void install_save_service(save_service_t* service);
save_service_t& save_service();

// The completion of a flow: -1 declined, 0 done, else the failure code.
using saveload_done_t = std::function<void(int)>;

// ask < 0 never asks; ask >= 0 asks before overwriting a used normal slot.
// notice >= 0 shows the done notice. command 0: 40400 + slot.
void save_and_notify(int slot, int command, bool system_group, int ask, int notice, const saveload_done_t& done);
// ask >= 0 asks for every normal slot; notice > 0 shows the done notice. A
// failed load's warning restarts the scripts however it is closed, unless
// the load was refused before it changed the running game. ask ==
// kQuietLoad never asks, and a load refused that way shows and plays
// nothing (its log line stays): the scripts' _LoadGameData with false.
inline constexpr int kQuietLoad = -2;
void load_and_notify(int slot, int command, bool system_group, int ask, int notice, const saveload_done_t& done);
// A save or load command id; true for a load. Other ids play "se003".
bool save_load_by_command(std::uint32_t command, int ask, int notice);

// Asks whether to go back to the title; Yes restarts the scripts.
bool pre_restart();
// Asks whether to quit (one question at a time); the close button is off
// while the question is open. Yes posts 1034, after 1036 when a voice
// speaks.
void pre_quit();

// The texts of the flows (CP932).
std::string save_question(const std::string& state_title, int slot, const std::string& slot_title);
std::string load_question(const std::string& slot_title);
// The 1036 wait for t seconds of voice left: [0, 60000] ms.
int quit_wait_ms(double seconds);

}  // namespace varune::sysmenu
