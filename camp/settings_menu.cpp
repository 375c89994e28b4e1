/*
 * Runs the settings menu and the options menu below it, which changes battle settings held in
 * global variables. A decision there writes the variable and the registry, then rebuilds the rows,
 * because their marks are drawn from the variables at build time. Row values do double duty:
 * positive ones are text ids that also give the balloon text, -1 to -4 are the tidy choices, and 0
 * means a row without a function. In a dungeon both menus swap the back row for a close button.
 */
#include "camp/settings_menu.h"

#include <regex>
#include <string>
#include <vector>

#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/key_config_menu.h"
#include "camp/viewers.h"
#include "data/battle_options.h"
#include "data/game_io.h"
#include "platform/registry.h"
#include "sys/codepage.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

// The tidy choices in the order of their values, and the description they
// share (one line per choice after its name and tabs, the Shift note last).
constexpr const char* kTidyNames[4] = {"整頓しない", "ダンジョンでは整頓しない", "整頓できる", "自動で整頓する"};
constexpr const char* kTidyHelpText =
    "道具を整頓するかどうかを決めます。\n\n"
    "整頓しない\t\t整頓コマンドが表示されません。\n"
    "ダンジョンでは整頓しない\tダンジョン内では整頓コマンドが表示されません。\n"
    "整頓できる\t\t整頓コマンドが表示されます。\n"
    "自動で整頓する\t\t道具一覧を開くたびに自動で整頓します。\n\n"
    "Shiftキーを押しながら道具一覧を開いたときは この設定を無視し、整頓コマンドを表示します。";

// Holds the help text as wide characters, so the patterns match whole characters and not the bytes
// of a multi-byte encoding.
struct tidy_help_t {
  std::wstring text = sys::Utf8ToWide(kTidyHelpText);
  // Needs the tabs before a description. The opening sentence and the closing note have none,
  // which leaves four matches in the order of the choices; a tab added elsewhere in the text would
  // shift the indices.
  std::wregex description{L"\t+([^\t\r\n]+)"};
  // The dot can't cross a line break, so a match that ends at the end of the text is its last
  // line, the note about Shift.
  std::wregex last_line{L"([^\t\r\n].+)\\s*$"};
  std::wregex line_break{L"[\r\n]+"};
};

const tidy_help_t& tidy_help() {
  // Built on the first call and then kept, so the patterns are compiled once.
  static const tidy_help_t help;
  return help;
}

std::string as_game_text(const std::wstring& text) { return sys::WideToCp932(text); }

}  // namespace

// Headings carry an empty value and come out as 0, as does a null pointer, so callers need a
// single test for rows that do nothing.
std::int32_t settings_row_value(const any::CAny* value) {
  const bool integer =
      value && (value->kind() == any::CAny::signed_integer || value->kind() == any::CAny::unsigned_integer);
  return integer ? static_cast<std::int32_t>(value->as_int()) : 0;
}

// Indenting adds one more {00} in front, and the mark after the backquote gets the same addition.
// A marked label X becomes "{00} X`{20}", or "{00}{00} X`{00}{20}" when indented.
std::string option_row_text(const std::string& label, bool marked, bool indented) {
  std::string text = std::string(indented ? "{00}" : "") + "{00} " + label;
  if (marked) text += indented ? "`{00}{20}" : "`{20}";
  return text;
}

void store_option(const char* name, std::int32_t value, std::int32_t fallback) {
  WriteRegistryDwordIfChanged("main", name, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(fallback));
}

// Any value but 0 counts as on and turns to 0. The variable changes before the registry is
// written, so the running game sees the new setting at once.
void toggle_setting(const char* name, std::int32_t& variable, std::int32_t fallback) {
  variable = variable == 0 ? 1 : 0;
  store_option(name, variable, fallback);
}

// Indexed by the value of BtlSortMode. The names are converted to code page 932 once and then
// shared by the rows and the balloon titles.
const std::array<std::string, 4>& tidy_option_names() {
  static const std::array<std::string, 4> names = {
      sys::Utf8ToCp932(kTidyNames[0]), sys::Utf8ToCp932(kTidyNames[1]), sys::Utf8ToCp932(kTidyNames[2]),
      sys::Utf8ToCp932(kTidyNames[3])};
  return names;
}

std::string tidy_choice_description(int index) {
  const tidy_help_t& help = tidy_help();
  std::vector<std::wstring> descriptions;
  for (std::wsregex_iterator it(help.text.begin(), help.text.end(), help.description), end; it != end; ++it) {
    descriptions.push_back((*it)[1].str());
  }
  std::wstring body = L"{00}";
  // An index out of range adds no description and leaves just the note.
  if (index >= 0 && static_cast<std::size_t>(index) < descriptions.size()) {
    body += descriptions[static_cast<std::size_t>(index)];
  }
  std::wsmatch last;
  // Choice 2 goes without the note: it says that Shift brings up the tidy command, which that
  // choice shows anyway.
  if (index != 2 && std::regex_search(help.text, last, help.last_line)) {
    if (!body.empty()) body += L"\n";
    body += last[1].str();
  }
  // A run of line breaks, blank lines included, turns into a single "/{00}". Choice 0 thus reads
  // as its description, the separator and the note.
  return as_game_text(std::regex_replace(body, help.line_break, L"/{00}"));
}

// ---------------------------------------------------------------------------

settings_node_t::settings_node_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : menu_node_t(self, scene, parent_path), anchor(child_anchor()) {
  if (scene.balloon_viewer) balloon_show = scene.balloon_viewer->show();
}

// Drops the handle before the other members are destroyed.
settings_node_t::~settings_node_t() { balloon_show.reset(); }

// ---------------------------------------------------------------------------

config_menu_t::config_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : settings_node_t(self, scene, parent_path) {
  build();
}

void config_menu_t::build() {
  // Read at each build and captured by value, so the rows and the close button below agree on it.
  const bool dungeon = io && io->in_dungeon();
  make_menu_at(kSettingsFontSize, anchor, -1, -1, 0, [dungeon](menu_t& m, store_t&) {
    m.add_text_row(2, game_text(0, kSettingsCommand).str(), any::CAny(), kHeadingColour, kHeadingFlags);
    for (std::int32_t id : {kKeyConfigRow, kOptionsRow, kManualRow}) {
      m.add_text_row(2, game_text(0, id).str(), any::CAny(id), kSettingsRowColour, 0);
    }
    if (!dungeon) m.add_text_row(2, game_text(0, kBackRow).str(), any::CAny(kBackRow), kSettingsRowColour, 0);
  });
  if (dungeon) add_close_button();
}

void config_menu_t::on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                              bool by_pointer) {
  const std::int32_t id = settings_row_value(value);
  switch (id) {
    case kBackRow:
      on_cancel(state, by_pointer);
      return;
    case kKeyConfigRow:
      open_child_node<key_config_menu_t>(*this, entry, state);
      return;
    case kOptionsRow:
      open_child_node<any_config_menu_t>(*this, entry, state);
      return;
    case kManualRow:
      open_manual(state, by_pointer);
      return;
    default:
      play_sound("se003");
      return;
  }
}

// Takes one of two ways out. In a camp opened by a script it leaves a result for the caller and
// closes the whole stack; otherwise it asks io and closes this menu with the answer.
void config_menu_t::open_manual(inputter::state_t& state, bool by_pointer) {
  auto* camp = dynamic_cast<camp_t*>(facility);
  if (camp && camp->script_opened) {
    camp->result = kManualResult;
    play_sound("se001");
    // Input goes off before the menus close, so the rest of this input state doesn't act on what
    // lies behind them.
    state.input_enabled = false;
    close_all();
    return;
  }
  // Without io the answer is a refusal, which plays the error sound and leaves the menu open.
  const io_t::result_id answer =
      io ? io->apply_battle_option(state.input_enabled ? 1 : 0, by_pointer ? 1 : 0) : io_t::refused;
  if (answer == io_t::refused) {
    play_sound("se003");
    return;
  }
  close(answer, state);
}

void config_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu && entry ? menu->value_of(entry) : nullptr;
  std::shared_ptr<system_t> scene = this->scene();
  const std::int32_t id = settings_row_value(value);
  if (id == 0 || !scene || !scene->balloon_viewer) return;
  attachments.push_back(scene->balloon_viewer->show_text_id(id));
}

// ---------------------------------------------------------------------------

any_config_menu_t::any_config_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : settings_node_t(self, scene, parent_path) {
  build();
}

// Removes the restore callback first, while the rest of the menu still exists.
any_config_menu_t::~any_config_menu_t() { settings_listener.reset(); }

void any_config_menu_t::build() {
  const bool dungeon = io && io->in_dungeon();
  make_menu_at(kSettingsFontSize, anchor, dungeon ? kDungeonRows : kCampRows, kWidth, 0,
               [dungeon](menu_t& m, store_t&) {
                 m.add_text_row(2, game_text(0, kOptionsRow).str(), any::CAny(), kHeadingColour, kHeadingFlags);
                 const std::pair<std::int32_t, std::int32_t> toggles[] = {
                     {kSkipRow, BtlSkipEnable}, {kTextVisibleRow, BtlTextVisible}, {kExclamationRow, BtlExclamation}};
                 for (auto [id, variable] : toggles) {
                   m.add_text_row(2, option_row_text(game_text(0, id).str(), variable != 0, false), any::CAny(id),
                                  kSettingsRowColour, 0);
                 }
                 m.add_text_row(2, game_text(0, kTidyHeading).str(), any::CAny(), kSubHeadingColour, kHeadingFlags);
                 for (std::int32_t mode = 0; mode < 4; ++mode) {
                   m.add_text_row(2, option_row_text(tidy_option_names()[mode], BtlSortMode == mode, true),
                                  any::CAny(-mode - 1), kSettingsRowColour, 0);
                 }
                 if (!dungeon) m.add_text_row(2, game_text(0, kBackRow).str(), any::CAny(kBackRow), kSettingsRowColour, 0);
               });
  if (dungeon) add_close_button();
  // A rebuild passes through here again, so the test keeps a second callback from being added. The
  // callback holds the menu weakly; a strong reference would keep it alive for as long as the
  // scene held the callback.
  if (!settings_listener) {
    if (std::shared_ptr<system_t> scene = this->scene()) {
      const std::weak_ptr<any_config_menu_t> self =
          std::static_pointer_cast<any_config_menu_t>(shared_from_this());
      settings_listener = scene->add_restore_callback(hold_weakly(self, [](any_config_menu_t& m) { m.rebuild(); }));
    }
  }
}

void any_config_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state,
                                  bool by_pointer) {
  const std::int32_t id = settings_row_value(value);
  // Undoes the shift made in build: -1 gives mode 0 and -4 gives mode 3.
  if (id < 0 && id >= -4) {
    BtlSortMode = -id - 1;
    store_option("BtlSortMode", BtlSortMode, kBtlSortModeDefault);
  } else if (id == kSkipRow) {
    toggle_setting("BtlSkipEnable", BtlSkipEnable, kBtlSkipEnableDefault);
  } else if (id == kTextVisibleRow) {
    toggle_setting("BtlTextVisible", BtlTextVisible, kBtlTextVisibleDefault);
  } else if (id == kExclamationRow) {
    toggle_setting("BtlExclamation", BtlExclamation, kBtlExclamationDefault);
  } else if (id == kBackRow) {
    // Goes before on_cancel, so a restore during closing can't rebuild a menu that is on its way
    // out.
    settings_listener.reset();
    on_cancel(state, by_pointer);
    return;
  } else {
    play_sound("se003");
    return;
  }
  // Reached only after a setting has changed; the back row and unknown values have returned by
  // now.
  rebuild();
  play_sound("se001");
}

void any_config_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const any::CAny* value = menu && entry ? menu->value_of(entry) : nullptr;
  std::shared_ptr<system_t> scene = this->scene();
  const std::int32_t id = settings_row_value(value);
  if (id == 0 || !scene || !scene->balloon_viewer) return;
  if (id > 0) {
    attachments.push_back(scene->balloon_viewer->show_text_id(id));
    return;
  }
  const int index = -id - 1;
  // A negative id gives an index of at least 0, so just the upper end needs a test: -5 would give
  // 4, one past the last name.
  if (index > 3) return;
  attachments.push_back(scene->balloon_viewer->show_text(tidy_option_names()[static_cast<std::size_t>(index)],
                                                         tidy_choice_description(index), false, false));
}

bool open_settings_menu(menu_node_t& parent, menu2::CMenu2Item* entry, inputter::state_t& state) {
  return open_child_node<config_menu_t>(parent, entry, state) != nullptr;
}

}  // namespace varune::camp
