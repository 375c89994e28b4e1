/*
 * Runs saving, loading, returning to the title and quitting as a question followed by an action.
 * The first half plays its voice and pushes a message box; the box's callback gets the answer and
 * does the work in a post_ function. Saves and loads that need no question call that same function
 * at once with Yes, so both ways share one ending. Slot data is reached through save_service(),
 * which can be replaced. Restart and close requests that must wait are posted to the main window.
 */
#include "sysmenu/flows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "adv/story_scene.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "data/slot_ops.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "script/story_sound.h"
#include "sys/codepage.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/host.h"
#include "sysmenu/message_box.h"

namespace varune::sysmenu {
namespace {

constexpr int kFlowAnswerYes = 6;
constexpr unsigned kFlowYesNoBox = 4;
// Silent because declined() plays the sound for No. The restart and quit boxes leave the flag out,
// and their callbacks play nothing on No.
constexpr unsigned kFlowQuestionBox = messagebox_t::kSilent | kFlowYesNoBox;
constexpr sys::UINT kFlowRestartScriptsCommand = 41036;

save_service_t*& installed_service() {
  static save_service_t* service = nullptr;
  return service;
}

const char* const kFlowSaveDoneText = "ゲームデータを保存しました。";
const char* const kFlowLoadDoneText = "ゲームデータをロードしました。";
const char* const kFlowLoadFailedText = "ゲームデータのロードに失敗しました。";
const char* const kFlowRestartQuestionText = "タイトルに戻ってもよろしいですか？";
const char* const kFlowQuitQuestionText = "本当に終了してもよろしいですか？";
const char* const kFlowNoticeText = "お知らせ";
const char* const kFlowWarningText = "警告！";

bool normal_slot(int slot) { return slot >= 0 && slot < data::kFirstAutoSlot; }

// A nonzero command wins over the slot. Otherwise the command is base plus slot, so slot 3 gives
// base + 3, and a slot out of range gives 0.
std::uint32_t command_of(int command, std::uint32_t base, int slot) {
  if (command != 0) return static_cast<std::uint32_t>(command);
  return slot >= 0 && slot < data::kSlotCount ? base + static_cast<std::uint32_t>(slot) : 0;
}

void push_box(bool group, const std::string& body, const char* caption, unsigned type,
              const std::function<void(int)>& callback) {
  push_menu(std::make_shared<messagebox_t>(group, body.c_str(), caption, type, callback));
}

// No to a question: the completion hears -1, and the only cancel sound
// plays (the question box is silent).
bool declined(int answer, const saveload_done_t& done) {
  if (answer == kFlowAnswerYes) return false;
  if (done) done(-1);
  play_system_sound("se002");
  return true;
}

void post_save(int slot, int command, bool group, int notice, const saveload_done_t& done, int answer) {
  if (declined(answer, done)) return;
  const int r = save_service().save(command_of(command, data::kSaveCommandBase, slot));
  // The completion hears the result before any notice is pushed, so it runs without waiting for
  // the player to close that box.
  if (done) done(r);
  if (r == 0) {
    play_system_voice("post_save", "se001");
    // Zero is enough to show the notice here, while post_load wants a value above zero.
    if (notice >= 0) push_box(group, menu_text(kFlowSaveDoneText), menu_text(kFlowNoticeText).c_str(), 0, nullptr);
  } else {
    play_system_sound("se003");
    // The notice names what stands in the way when that is known.
    const int target = command != 0 ? data::slot_of_save_command(static_cast<std::uint32_t>(command)) : slot;
    push_box(group, sys::Utf8ToCp932(data::save_failed_notice(target)), menu_text(kFlowWarningText).c_str(), 0,
             nullptr);
  }
}

// The box's answer does not matter: closing the notice is what leads to the restart, through the
// message queue and not from inside the callback.
void load_failed_callback(int) {
  sys::PostMessage(sys::MainWindow(), sys::WM_COMMAND, kFlowRestartScriptsCommand, 0);
}

void post_load(int slot, int command, bool group, int ask, int notice, const saveload_done_t& done, int answer) {
  if (declined(answer, done)) return;
  save_service_t& saves = save_service();
  const int r = saves.load(command_of(command, data::kLoadCommandBase, slot));
  // Read after load(), since it tells about the latest load. True means the load failed but the
  // running game is still there.
  const bool kept = r != 0 && saves.load_kept_game();
  // A failure with result 3 also counts as a change when the running game was not kept.
  if (r == 0 || (r == 3 && !kept)) set_sysmenu_changed();
  if (done) done(r);
  if (r == 0) {
    play_system_voice("post_load", nullptr);
    if (notice > 0) push_box(group, menu_text(kFlowLoadDoneText), menu_text(kFlowNoticeText).c_str(), 0, nullptr);
  } else if (!kept || ask != kQuietLoad) {
    play_system_sound("se003");
    // Only a load that ended the running game leaves the scripts to start
    // again; a refused one leaves the game where it was.
    push_box(group, menu_text(kFlowLoadFailedText), menu_text(kFlowWarningText).c_str(), 0,
             kept ? nullptr : &load_failed_callback);
  }
}

void post_restart(int answer) {
  if (answer != kFlowAnswerYes) return;
  set_sysmenu_changed();
  adv::restart_game_scripts();
  play_system_voice("post_restart", "se001");
}

void post_quit(int answer) {
  // Undoes the block set by pre_quit and comes before the answer is looked at, so that No also
  // leaves the window closable.
  sys::EnableCloseRequest(true);
  if (answer != kFlowAnswerYes) return;
  const sys::HWND window = sys::MainWindow();
  // With a voice playing, a pause as long as the voice is posted ahead of the close message. In
  // windowed mode the window vanishes meanwhile.
  if (play_system_voice("post_quit", "se001")) {
    const double t = story::voice_time(std::nullopt);
    if (WindowMode) sys::VanishWindow(window);
    sys::PostMessage(window, WM_GAME_PAUSE, static_cast<sys::WPARAM>(quit_wait_ms(t)), 1);
  }
  set_sysmenu_changed();
  sys::PostMessage(window, WM_GAME_CLOSE, 0, 0);
}

}  // namespace

int save_service_t::save(std::uint32_t command) { return data::SaveGameData(command, false, true); }
int save_service_t::load(std::uint32_t command) { return data::LoadGameData(command, false); }
bool save_service_t::load_kept_game() { return data::last_load_kept_game(); }
std::optional<std::string> save_service_t::slot_title(int slot) {
  data::load_slot_headers(false);
  const auto& table = data::slot_table();
  if (slot < 0 || static_cast<std::size_t>(slot) >= table.size() || !table[slot].present) return std::nullopt;
  const auto& title = table[slot].header.title;
  // The title is a fixed array that may be filled to its last byte, so the length is bounded by
  // the array and not by a terminator.
  return std::string(title, strnlen(title, sizeof title));
}
std::string save_service_t::state_title() {
  const auto& title = data::normal_record().header.title;
  return std::string(title, strnlen(title, sizeof title));
}

bool save_service_t::copy_slot(int target, int source) { return data::copy_save_slot(target, source); }
bool save_service_t::exchange_slots(int target, int source) { return data::exchange_save_slots(target, source); }
bool save_service_t::delete_slot(int slot) { return data::delete_save_slot(slot); }
void save_service_t::reread_slots() { data::load_slot_headers(true); }
void install_save_service(save_service_t* service) { installed_service() = service; }
// Falls back to the real service while none is installed; installing null brings it back. The
// installed pointer is not owned and must outlive its use here.
save_service_t& save_service() {
  static save_service_t real;
  return installed_service() ? *installed_service() : real;
}

// Slots count from 0 but are shown from 1 in three digits: slot 4 reads "005". Only the literals
// are converted, so both titles must already be in code page 932.
std::string save_question(const std::string& state_title, int slot, const std::string& slot_title) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", slot + 1);
  return sys::Utf8ToCp932("   『") + state_title + sys::Utf8ToCp932("』を\r\n") + number + sys::Utf8ToCp932("『") +
         slot_title + sys::Utf8ToCp932("』に\r\n上書き保存します。よろしいですか？");
}

std::string load_question(const std::string& slot_title) {
  return sys::Utf8ToCp932("『") + slot_title + sys::Utf8ToCp932("』を\r\nロードします。よろしいですか？");
}

// Turns seconds into whole milliseconds, at most a minute: 2.5 gives 2500 and 90 gives 60000.
// Negative, infinite and NaN lengths give 0. The cap comes before the cast, which keeps the value
// within int.
int quit_wait_ms(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  const double ms = std::min(seconds * 1000.0, 60000.0);
  return static_cast<int>(ms);
}

void save_and_notify(int slot, int command, bool group, int ask, int notice, const saveload_done_t& done) {
  save_service_t& saves = save_service();
  // No title means nothing would be overwritten, so an empty slot is saved without a question, as
  // are a negative ask and slots outside the normal range.
  const std::optional<std::string> stored = ask >= 0 && normal_slot(slot) ? saves.slot_title(slot) : std::nullopt;
  if (!stored) {
    play_system_voice("pre_save_no_ask", nullptr);
    post_save(slot, command, group, notice, done, kFlowAnswerYes);
    return;
  }
  play_system_voice("pre_save", nullptr);
  play_system_sound("se001");
  push_box(group, save_question(saves.state_title(), slot, *stored), GetFileDescription(), kFlowQuestionBox,
           [=](int answer) { post_save(slot, command, group, notice, done, answer); });
}

// Unlike saving, an empty normal slot is still asked about, with an empty title in the question.
void load_and_notify(int slot, int command, bool group, int ask, int notice, const saveload_done_t& done) {
  if (ask < 0 || !normal_slot(slot)) {
    play_system_voice("pre_load_no_ask", nullptr);
    post_load(slot, command, group, ask, notice, done, kFlowAnswerYes);
    return;
  }
  play_system_voice("pre_load", nullptr);
  play_system_sound("se001");
  const std::string stored = save_service().slot_title(slot).value_or("");
  push_box(group, load_question(stored), GetFileDescription(), kFlowQuestionBox,
           [=](int answer) { post_load(slot, command, group, ask, notice, done, answer); });
}

// True says only that the command was a load, not that it succeeded or has even run: the question
// may still be open. Saves and unknown commands give false.
bool save_load_by_command(std::uint32_t command, int ask, int notice) {
  if (const int slot = data::slot_of_save_command(command); slot >= 0) {
    save_and_notify(slot, static_cast<int>(command), false, ask, notice, nullptr);
    return false;
  }
  if (const int slot = data::slot_of_load_command(command); slot >= 0) {
    load_and_notify(slot, static_cast<int>(command), false, ask, notice, nullptr);
    return true;
  }
  play_system_sound("se003");
  return false;
}

bool pre_restart() {
  play_system_voice("pre_restart", nullptr);
  play_system_sound("se001");
  push_box(group_menu_is_open(), menu_text(kFlowRestartQuestionText), GetFileDescription(), kFlowYesNoBox, &post_restart);
  return true;
}

void pre_quit() {
  // A second quit request while the question is open is dropped, so the boxes do not pile up.
  if (end_box_is_open()) return;
  play_system_voice("pre_quit", "se001");
  auto box = std::make_shared<end_messagebox_t>(group_menu_is_open(), menu_text(kFlowQuitQuestionText).c_str(),
                                                GetFileDescription(), kFlowYesNoBox, &post_quit);
  // Close requests stay off while the question is up; post_quit turns them on again.
  sys::EnableCloseRequest(false);
  push_menu(box);
}

}  // namespace varune::sysmenu
