// Choices, links, branches by number, label tests and included scripts.
// The answer of a choice reaches the script through "Result" (the item's
// position) and "Code" (its value); a replay takes the recorded answers.
#include <cctype>
#include <string>

#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "script/bind/registry.h"
#include "script/bind/story_calls.h"
#include "script/runner.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_marks.h"
#include "vlib/sjis.h"

namespace varune::bind {

namespace {

// Live choices, cancels and replayed menu answers all pass through here, so a script reads the
// same two variables in each case.
void set_answer(story::answer_t a) {
  story::variables().script.set_int("Result", a.result);
  story::variables().script.set_int("Code", a.code);
}

// _param adds items to the pending menu and _select completes it, so whichever comes first creates
// it. A new menu forgets the cursor remembered for an earlier one.
story::choice_menu_t& menu_under_construction() {
  story::story_t& s = st();
  if (!s.menu) {
    s.menu.emplace();
    s.remembered_cursor = -1;
  }
  return *s.menu;
}

void drop_choice_menu() {
  st().menu.reset();
  st().remembered_cursor = -1;
}

// The sprites are released before the list of links is emptied, so that neither outlives the other
// for long.
void clear_links() {
  script_ports().links->release_link_sprites();
  st().links.clear();
}

// The answer goes into the backlog under "選択", after the question that
// was shown with the menu.
void record_choice(const char* text) {
  // Lines still open in the current entry are closed off first, so the answer gets an entry of its
  // own.
  if (!story::get_backlog().current().lines.empty()) end_backlog_entry();
  story::get_backlog().record_message(text, story::narrow("選択").c_str(), nullptr, nullptr);
}

// No link choice runs.
void reset_link_choice(story::story_t& s) {
  s.link_mode = 0;
  s.link_cancellable = false;
  s.cancel_latch = false;
}

}  // namespace

// Ends the menu with the item at this position; false means there is no menu or no such item, and
// nothing has changed. Picking the second item with value 7 sets "Result" to 1 and "Code" to 7,
// and the same pair is added to the recorded answers for a replay.
bool choose_menu_item(std::size_t position) {
  story::story_t& s = st();
  if (!s.menu || position >= s.menu->items.size()) return false;
  // A copy, because the text is still needed for the backlog after the menu has been destroyed.
  const story::choice_item_t item = s.menu->items[position];
  const story::answer_t a{static_cast<std::int32_t>(position), item.value};
  const char* stem = frame_name_at(0);
  // Must come before the reset below, as it reads the menu's id.
  story::mark_option_picked(stem ? stem : "", s.menu->id, item.value);
  set_answer(a);
  s.replay.answers.push_back(a);
  s.menu.reset();
  record_choice(item.text.c_str());
  return true;
}

// Works only on a menu that allows it. A cancel is stored as -1 in both variables and recorded
// like any other answer, which keeps the replay list in step with the choices.
bool cancel_menu() {
  story::story_t& s = st();
  if (!s.menu || !s.menu->cancel) return false;
  const story::answer_t a{-1, -1};
  set_answer(a);
  s.replay.answers.push_back(a);
  s.menu.reset();
  record_choice(story::narrow("キャンセル").c_str());
  return true;
}

// Calls the script function named by a '$' text in _select, with the given position and the value
// of the item under the cursor. Without a menu, a function name, a valid cursor or a script stack
// it returns false.
bool call_menu_function(double position, std::size_t cursor) {
  const story::story_t& s = st();
  ScriptStack* stack = script_stack();
  if (!s.menu || s.menu->function_name.empty() || cursor >= s.menu->items.size() || !stack) return false;
  // Copied, so the name stays valid even if the called function closes the menu.
  const std::string name = s.menu->function_name;
  const std::vector<script_value> args = {script_value::of_number(position),
                                          script_value::of_number(s.menu->items[cursor].value)};
  return stack->CallFunction({name.c_str(), nullptr, 0, &args});
}

// Looks the key up in the map filled by _param, where letters are stored in upper case. An unknown
// key changes nothing.
bool press_menu_key(int key) {
  const story::story_t& s = st();
  if (!s.menu) return false;
  const auto it = s.menu->keys.find(key);
  return it != s.menu->keys.end() && choose_menu_item(it->second);
}

namespace ops_story_choice {
namespace {

void select(std::int32_t id, bool cancel, std::int32_t cursor, std::string_view s1, std::string_view s2,
            std::string_view s3, std::string_view s4, std::string_view s5, std::string_view s6, std::string_view s7,
            std::string_view s8, std::string_view s9, std::string_view s10, std::string_view s11,
            std::string_view s12, std::string_view s13, std::string_view s14, std::string_view s15,
            std::string_view s16) {
  story::story_t& s = st();
  // A replay that is to stop here is marked as interrupted and goes on to build the real menu. An
  // ordinary replay takes the next recorded answer and shows no menu; if none is left, it logs
  // this and leaves "Result" and "Code" as they were.
  if (s.replay.stop_replay_at_choice) {
    s.replay.replay_interrupted = true;
  } else if (s.replay.replaying) {
    if (const auto a = s.replay.next_answer()) {
      set_answer(*a);
    } else {
      LogPrintf("Script Loading Error. select(%d)", id);
    }
    return;
  }
  request_snapshot_again();
  story::choice_menu_t& menu = menu_under_construction();
  const std::string_view texts[16] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16};
  std::size_t first = 0;
  menu.function_name.clear();
  // A first text starting with '$' names a function and is no item, so the items then begin with
  // the second text.
  if (!s1.empty() && s1[0] == '$') {
    menu.function_name = s1.substr(1);
    first = 1;
  }
  // The first empty text ends the list, even if later ones are filled. Values count from 0 without
  // the '$' text: "$f", "Yes", "No" gives Yes 0 and No 1. Items added earlier by _param stay in
  // front, so position and value can differ.
  for (std::size_t i = first; i < 16 && !texts[i].empty(); ++i) {
    story::choice_item_t item;
    item.text = " " + std::string(texts[i]) + " ";
    item.value = static_cast<std::int32_t>(i - first);
    menu.items.push_back(std::move(item));
  }
  menu.id = id;
  menu.cancel = cancel;
  // A cursor above 0 wins, then the item marked with '!' in _param, then the first. A script
  // passing 0 therefore gets the marked item, if there is one.
  std::int32_t start = cursor > 0 ? cursor : (s.remembered_cursor >= 0 ? s.remembered_cursor : 0);
  const auto n = static_cast<std::int32_t>(menu.items.size());
  if (n > 0) {
    if (start >= n) start = 0;
    // Moves on from items with flag 8, wrapping at the end: with three items, start 2 and the last
    // one flagged, the cursor goes to 0. If all are flagged it stays at start.
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t at = (start + k) % n;
      if (!(menu.items[static_cast<std::size_t>(at)].flags & 8)) {
        start = at;
        break;
      }
    }
  }
  menu.cursor = start;
  script_ports().menu->show_choice_menu(menu);
}

// Adds one item to the pending menu. An ordinary replay builds nothing, since _select will then
// take a recorded answer. An empty text discards the whole pending menu, including the items added
// before.
void param(std::string_view text, std::int32_t value, std::string_view extra) {
  story::story_t& s = st();
  if (s.replay.stop_replay_at_choice) {
    s.replay.replay_interrupted = true;
  } else if (s.replay.replaying) {
    return;
  }
  story::choice_menu_t& menu = menu_under_construction();
  if (text.empty()) {
    drop_choice_menu();
    return;
  }
  story::choice_item_t item;
  // The position this item will have once it is pushed at the end; the marked cursor and the key
  // map both refer to it.
  const std::size_t index = menu.items.size();
  int key = 0;
  bool key_shown = false;
  std::size_t i = 0;
  // Leading markup, in any order and number.
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 64) {
    const char c = text[i];
    if (c == '!') {
      s.remembered_cursor = static_cast<std::int32_t>(index);
      ++i;
    } else if (c == '&') {
      ++i;
      bool shown = true;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        shown = text[i] == '+';
        ++i;
      }
      if (i >= text.size()) break;
      key = static_cast<unsigned char>(text[i]);
      key_shown = shown;
      ++i;
    } else if (c == '*') {
      item.flags |= 8;
      item.colour = 0xFF0090FF;
      ++i;
    } else if (c == '+') {
      item.flags |= 4;
      ++i;
    } else if (c == '@') {
      item.flags |= 16;
      item.colour = 0xFF0090FF;
      ++i;
    } else {
      // Other low characters, such as a space or a digit, belong to the text and end the markup.
      break;
    }
  }
  // A text that ends within its markers throws the pending menu away.
  if (i >= text.size()) {
    drop_choice_menu();
    return;
  }
  const std::string rest(text.substr(i));
  // Only printable ASCII keys are written after the text; others still work without being shown.
  if (key_shown && key >= 0x20 && key < 0x7F) {
    item.text = " " + rest + "(" + static_cast<char>(key) + ") ";
  } else {
    item.text = " " + rest + " ";
  }
  item.value = value;
  if (!extra.empty()) item.extra = std::string(extra);
  if (key != 0) {
    // emplace keeps an existing entry, so if two items ask for the same key the first one has it.
    // A digit is entered a second time 48 higher: '1' is stored as 49 and as 97, and both choose
    // this item.
    const int upper = std::toupper(key);
    menu.keys.emplace(upper, index);
    if (key >= '0' && key <= '9') menu.keys.emplace(key + 48, index);
  }
  menu.items.push_back(std::move(item));
}

// Picks one of 16 labels by an index from 0 to 15. An index outside that range is logged and an
// empty label is passed over; in both cases no jump is made and the script runs on.
void branch(std::int32_t index, std::string_view s1, std::string_view s2, std::string_view s3, std::string_view s4,
            std::string_view s5, std::string_view s6, std::string_view s7, std::string_view s8, std::string_view s9,
            std::string_view s10, std::string_view s11, std::string_view s12, std::string_view s13,
            std::string_view s14, std::string_view s15, std::string_view s16) {
  const std::string_view labels[16] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16};
  if (index < 0 || index > 15) {
    LogPrintf("Branch(%d): error no. (%d)", 16, index);
    return;
  }
  const std::string_view label = labels[index];
  if (!label.empty()) JumpScript(std::string(label).c_str());
}

// Without a name, or with an empty one, it asks whether there are any links at all.
bool haslink(std::optional<std::string_view> name) {
  const auto& links = st().links;
  if (!name || name->empty()) return !links.empty();
  for (const story::link_t& l : links)
    if (sjis::iequals(l.name, *name)) return true;
  return false;
}

void clearlink() { clear_links(); }

void setlink(std::string_view name, std::int32_t value, std::string_view s3, std::string_view s4,
             std::string_view s5, std::string_view s6, std::string_view s7) {
  story::story_t& s = st();
  if (s.replay.stop_replay_at_choice) s.replay.replay_interrupted = true;
  story::link_t link{std::string(name), value, {}};
  for (std::string_view t : {s3, s4, s5, s6, s7}) {
    // The first empty name ends the animations, so later ones are ignored.
    if (t.empty()) break;
    link.state_animations.emplace_back(t);
  }
  // A link whose sprite can't be started is not listed, and the state of the link choice is left
  // alone.
  if (!script_ports().links->start_link_sprite(link)) return;
  // Adding a link takes back a choice set up by an earlier _startlink, so the script calls
  // _startlink after its links are in place.
  reset_link_choice(s);
  s.links.push_back(std::move(link));
}

// Opens the choice among the links set so far, or in an ordinary replay takes the recorded answer
// and returns without showing anything.
void startlink(bool cancellable, std::string_view cursor_link, std::string_view cancel_link) {
  story::story_t& s = st();
  request_snapshot_again();
  if (s.replay.replaying && !s.replay.stop_replay_at_choice) {
    // The recorded pair: the link's index (negative for a cancel) and "Code".
    std::int32_t index = 0;
    if (const auto a = s.replay.next_answer()) {
      index = a->result;
      story::variables().script.set_int("Code", a->code);
    } else {
      LogPrintf("Script Loading Error. startlink");
    }
    // A recorded cancel keeps the links when this call allows cancelling. In all other cases they
    // are cleared, also when no record is left, as index then stays 0.
    if (!(cancellable && index < 0)) clear_links();
    s.cancel_link_name.clear();
    reset_link_choice(s);
    s.selected_link = -1;
    return;
  }
  if (s.replay.stop_replay_at_choice) s.replay.replay_interrupted = true;
  // The live choice begins here: message windows are settled and the read mode indicator is hidden
  // before the link pointer appears.
  scene().settle_message_windows(true);
  s.indicator_shown = false;
  scene().show_read_mode_indicator(false);
  ++s.link_busy;
  // The pointer gets a link to start at only if CursorAutoMove is on; otherwise it is given an
  // empty name.
  script_ports().links->show_link_pointer(CursorAutoMove ? cursor_link : std::string_view());
  s.selected_link = -1;
  s.link_mode = 1;
  s.link_cancellable = cancellable;
  s.cancel_latch = cancellable;
  s.cancel_link_name = std::string(cancel_link);
}

// The path of a script by name (file id 7); null without the tables.
const char* script_path(std::string_view name) {
  return GetFilePath(CurrentDataPathTable, 7, std::string(name).c_str());
}

// False when there is no script stack, when no path is found, or when loading fails.
bool include(std::string_view script) {
  if (!script_stack()) return false;
  const char* path = script_path(script);
  return path && LoadScript(path);
}

bool is_exist_label(std::string_view label, std::string_view script) {
  if (!script_stack()) return false;
  const std::string l(label);
  // An empty script name or one starting with '*' means no other file: null is passed in place of
  // a path. Any other name must first resolve to a path, or the answer is false.
  if (script.empty() || script[0] == '*') return script_label_exists(nullptr, l.c_str());
  const char* path = script_path(script);
  return path && script_label_exists(path, l.c_str());
}

}  // namespace
}  // namespace ops_story_choice

namespace {

// _select and _branch need 16 StrOrNone each, one for each text parameter. Adding a text means
// changing the function, its array and this row together.
constexpr Binding kStoryChoice[] = {
    // The texts of _select, the balloon text of _param and the labels of
    // _branch may be left out.
    BIND("_select", ops_story_choice::select, I32, Bool, I32, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone,
         StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone,
         StrOrNone),
    BIND("_param", ops_story_choice::param, Str, I32, StrOrNone),
    BIND("_branch", ops_story_choice::branch, I32, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone,
         StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone, StrOrNone),
    BIND("_haslink", ops_story_choice::haslink, OptStr),
    BIND("_clearlink", ops_story_choice::clearlink),
    BIND("_setlink", ops_story_choice::setlink, Str, I32, Str, Str, Str, Str, Str),
    BIND("_startlink", ops_story_choice::startlink, Bool, Str, Str),
    BIND("_include", ops_story_choice::include, Str),
    BIND("_is_exist_label", ops_story_choice::is_exist_label, Str, Str),
};

}  // namespace

extern const Family fam_story_choice{"choices and links", kStoryChoice};

}  // namespace varune::bind
