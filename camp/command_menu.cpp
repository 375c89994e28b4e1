/*
 * Builds the command list a facility supplies and carries out the decided command. The sign of a
 * row's value links the two halves: an enabled command carries its id, a disabled one the negated
 * id, which on_decide() turns into a refusal with a reason. Most commands only open another menu;
 * saving, loading and the return to the title are handled here. The return to the title runs
 * through a question, a notice and finally restart_at_title_label(), each started from the
 * callback of the one before.
 */
#include "camp/command_menu.h"

#include <string>
#include <utility>

#include "battle/records/btText.h"
#include "battle/scene/lifecycle.h"
#include "battle/scene/system.h"
#include "battle/floor/floor_select.h"
#include "camp/belongings.h"
#include "camp/buildup_menu.h"
#include "camp/companion_rows.h"
#include "camp/lower_menu.h"
#include "camp/record_menu.h"
#include "camp/facilities.h"
#include "camp/refine_menu.h"
#include "camp/settings_menu.h"
#include "camp/shop_menus.h"
#include "camp/skill_menus.h"
#include "camp/shortcuts_menu.h"
#include "camp/storage_menus.h"
#include "camp/target_menus.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "camp/youkon_menus.h"
#include "camp/youriki_menus.h"
#include "data/game_record.h"
#include "data/saveload.h"
#include "interface/hud/msgbox.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "script/runner.h"
#include "script/story_hook.h"
#include "script/story_state.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/format_restricted.h"
#include "vlib/inputter_state.h"

namespace varune::camp {

// Gives back a copy, empty when the text is missing, so callers can chain .str() or .c_str()
// without a null test.
basic_string_t<char> game_text(std::int32_t group, std::int32_t id) {
  const basic_string_t<char>* text = bt_text_find(group, id);
  return text ? *text : basic_string_t<char>();
}

basic_string_t<char> game_text_item(std::int32_t group, std::int32_t id, std::int32_t index) {
  const basic_string_t<char>* text = bt_text_list_item(group, id, index);
  return text ? *text : basic_string_t<char>();
}

namespace {

// The dungeon scene, or null outside a dungeon.
battle::system_t* dungeon_scene() { return battle::current_system(); }

// False for null too, so a true answer means as_int() may be called on the value.
bool is_integer(const any::CAny* value) {
  return value && (value->kind() == any::CAny::signed_integer || value->kind() == any::CAny::unsigned_integer);
}

}  // namespace

// commands is null when the scene's facility is not a command facility; the methods test it before
// use, and such a menu has no rows.
command_menu_t::command_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : menu_node_t(self, scene, parent_path), commands(dynamic_cast<command_facilitator_t*>(scene.facility)) {
  // The token is kept as long as the menu lives, so the balloon does not depend on a row being
  // hovered.
  if (commands && commands->describes_commands() && scene.balloon_viewer) {
    balloon_token = scene.balloon_viewer->show();
  }
  if (commands) commands->reset_lists();
}

command_menu_t::~command_menu_t() { balloon_token.reset(); }

void command_menu_t::build() {
  // The facility's lists are filled anew by list_commands(), so a rebuild has to start from empty
  // ones.
  if (commands) commands->reset_lists();
  // Filled by reference from inside the lambda and read after make_menu_at(), which therefore has
  // to run the lambda before it returns.
  bool close_button = false;
  make_menu_at(kDefaultFontSize, {kCommandMenuX, kCommandMenuY}, -1, -1, 0, [this, &close_button](menu_t& m, store_t&) {
    if (!commands || !io) return;
    const bool dungeon = io->in_dungeon();
    commands->list_commands(*io, [&](std::int32_t id, bool enabled, std::uint32_t colour) {
      // Command 33 gets the value 33 when enabled and -33 when disabled, so a single number holds
      // both the command and its state.
      const any::CAny value(enabled ? id : -id);
      // In a dungeon command 41 becomes the close button instead of a row; when it is disabled
      // there is neither.
      if (id == 41 && dungeon) {
        close_button = close_button || enabled;
        return;
      }
      m.add_text_row(2, game_text(0, id).str(), value, enabled ? colour : kGrey, 0);
    });
  });
  if (close_button) add_close_button();
}

void command_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  if (!entry || !commands || !commands->describes_commands()) return;
  const any::CAny* value = menu ? menu->value_of(entry) : nullptr;
  std::shared_ptr<system_t> scene = this->scene();
  // Zero names no command. The value is passed on with its sign, so a disabled row asks for its
  // negative id.
  if (!is_integer(value) || value->as_int() == 0 || !scene || !scene->balloon_viewer) return;
  attachments.push_back(scene->balloon_viewer->show_text_id(static_cast<std::int32_t>(value->as_int())));
}

void command_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool by_pointer) {
  const bool integer = is_integer(value);
  // A null or non-integer value becomes 0 and takes the same refusal path as a disabled command.
  const std::int32_t id = integer ? static_cast<std::int32_t>(value->as_int()) : 0;
  if (id <= 0) {
    play_sound("se003");
    if (std::shared_ptr<system_t> scene = this->scene()) {
      // The reason is item 3 of the command's own text: a value of -33 looks up item 3 of text 33.
      Interface::make_notice_msgbox(*scene, game_text_item(0, integer ? -id : 0, 3), nullptr);
    }
    return;
  }
  switch (id) {
    case 38:
      save_or_load(false, state);
      return;
    case 39:
      save_or_load(true, state);
      return;
    case 40:
      return_to_title(state);
      return;
    case 41:
      // Leaves the menu the same way as the cancel input.
      on_cancel(state, by_pointer);
      return;
    case 33:
    case 34:
      open_belongings(*this, id, state);
      return;
    case 35:
      open_lower_menu(*this, commands ? commands->lower_lists() : nullptr, state);
      return;
    case kRefineCommand:
      open_refine_list(*this, state);
      return;
    case kBuyCommand:
    case kSellCommand:
    case kExchangeCommand:
      open_shop_list(*this, id, state);
      return;
    case kEntrustCommand:
    case kWithdrawCommand:
    case kDeliveryCommand:
      open_store_list(*this, id, state);
      return;
    case kAppraiseCommand:
      open_target_list(*this, kAppraiseKind, {kAppraiseItem, 0}, false, state);
      return;
    case kTransferCommand:
      open_target_list(*this, kTransferKind, {kTransferItem, 0}, false, state);
      return;
    case kSettingsCommand:
      open_settings_menu(*this, current_entry(), state);
      return;
    case kRecordCommand:
      open_record_menu(*this, current_entry(), state);
      return;
    case kSummonCommand:
      open_summon_list(*this, state);
      return;
    case kSkillCommand:
    case kDevilCommand:
    case kReposCommand:
      open_skill_list(*this, id, state);
      return;
    case kShortcutsCommand:
      open_shortcuts_list(*this, 0, state);
      return;
    case kBuildupCommand:
      open_buildup_list(*this, state);
      return;
    case kYoukonCommand:
      open_youkon_list(*this, state);
      return;
    case kYourikiCommand:
      open_youriki_list(*this, state);
      return;
    default:
      // A value that names no command of the table: refused.
      play_sound("se003");
      return;
  }
}

// Handles commands 38 (load) and 39 (save). A save writes the automatic record first, if it may,
// and then both go on to the script's result or the title's menu.
void command_menu_t::save_or_load(bool save, inputter::state_t& state) {
  if (save) {
    battle::system_t* dungeon = dungeon_scene();
    const bool allowed = story::system_flag(1);
    // Either system flag 1 or a running dungeon is enough for the save, but a dungeon with saving
    // disabled blocks it even when the flag is set.
    if ((allowed || dungeon) && !(dungeon && dungeon->save_disabled)) {
      if (allowed && dungeon) {
        data::save_game("*", "", false, true, false, 0);
      } else {
        // Reached with the flag set outside a dungeon, or in a dungeon without the flag.
        data::save_game(nullptr, nullptr, false, true, false, 0);
      }
    }
    // Saved or not, no automatic save is owed any more.
    battle::save_pending() = false;
  }
  auto* camp = dynamic_cast<camp_t*>(facility);
  // A camp opened by a script shows no save or load menu itself: it leaves 1 for save or 2 for
  // load as its result and closes, so the script can act on it.
  if (camp && camp->script_opened) {
    camp->result = save ? 1 : 2;
    play_sound("se001");
    state.input_enabled = false;
    close_all();
    return;
  }
  bind::TitlePort* title = bind::script_ports().title;
  // Without a title port, or when the menu does not open, the input stays enabled and the refusal
  // sound plays.
  const bool opened = title && (save ? title->open_save_menu(0, false) : title->open_load_menu(0));
  if (opened) {
    play_sound("se001");
    state.input_enabled = false;
  } else {
    play_sound("se003");
  }
}

void command_menu_t::return_to_title(inputter::state_t& state) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene) return;
  // The answer comes after this function has returned, when the menu may be gone; a weak pointer
  // lets the handlers notice that without keeping the menu alive.
  const std::weak_ptr<command_menu_t> self =
      std::static_pointer_cast<command_menu_t>(shared_from_this());
  // The caller's state is only a reference, so the later handlers share a copy of it.
  auto copy = std::make_shared<inputter::state_t>(state);
  auto on_answer = [self, copy](bool yes) {
    std::shared_ptr<command_menu_t> menu = self.lock();
    if (!yes || !menu) return;
    // Only a dungeon that allows saving is saved here; elsewhere the return goes on without a
    // save.
    if (battle::system_t* dungeon = dungeon_scene(); dungeon && !dungeon->save_disabled) {
      const std::string floor = battle::get_floor_name_ex(data::get_ivalue(7));
      // The label is text 99 with the floor name put in, or text 19 when the floor has no name.
      const std::string label = floor.empty() ? game_text(0, 19).str()
                                              : format_restricted(game_text(0, 99).view(), {floor});
      data::save_game(label.c_str(), "", true, false, true, 1);
    }
    battle::save_pending() = false;
    std::shared_ptr<system_t> scene = menu->scene();
    if (!scene) return;
    // The restart waits until the notice is closed. It runs even if this menu has gone by then;
    // only close_all() needs the menu.
    Interface::make_notice_msgbox(*scene, game_text(0, 32), [self, copy] {
      copy->input_enabled = false;
      if (std::shared_ptr<command_menu_t> alive = self.lock()) alive->close_all();
      restart_at_title_label();
    });
  };
  // An expired handle means that no question box was made.
  const bool made = !Interface::make_query_msgbox(*scene, game_text(0, 30), game_text(0, 31), on_answer, true)
                         .expired();
  if (made) {
    play_sound("se001");
    state.input_enabled = false;
  } else {
    play_sound("se003");
  }
}

void restart_at_title_label() {
  // The path is copied into a string before script_init(), because the fallback reads it from the
  // frames of the script host that is about to be initialised again.
  const char* found = GetFilePath(CurrentDataPathTable, 7, "battle");
  std::string file = found && ResolveExistingPath(found) ? std::string(found) : std::string();
  if (file.empty()) {
    if (ScriptStack* runner = script_stack(); runner && !runner->frames.empty()) file = runner->frames.back().path;
  }
  ::script_init();
  // The story counts the wheel from the devices' present value, as when the
  // program starts the script.
  const DIApplication* in = DIApplication::Current();
  story::story().wheel_accumulator = in ? in->wheel_rearm : 0;
  // A successful jump ends here; the window command is the way out when there is no file or the
  // jump fails.
  if (!file.empty() && CallScript(file.c_str(), "return_title", ": CallScript:")) return;
  sys::SendMessage(sys::MainWindow(), sys::WM_COMMAND, kRestartScriptsCommand, 0);
}

}  // namespace varune::camp
