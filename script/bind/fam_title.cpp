// The title screen and the gallery: the title script makes the title data
// and the "Title" process, fills the screen's items in batches, switches
// modes and pages, captures the screen, and from the gallery calls the
// scripts that show what the player has unlocked.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/file_path.h"
#include "platform/log.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"
#include "script/runner.h"
#include "script/script_host_port.h"
#include "script/story_state.h"
#include "script/title_state.h"

namespace varune::bind {

namespace ops_title {
namespace {

// Runs the title screen for its script: InitTitle makes fresh data, _ExecTitle creates the process
// that shows it, and ExitTitle raises a flag in the data. Items added between BeginAddTitleItem
// and EndAddTitleItem replace the older ones, both in the local list and on the screen. The
// gallery functions pick an entry from the loaded item names and start a script at a label, with
// _MeMenu remembering the item that _MeCall later uses. Functions that work on the title data test
// that it exists first.
title::title_state_t& ts() { return title::state(); }
TitlePort& port() { return *script_ports().title; }
ShellPort& shell() { return *script_ports().shell; }

void clear_selection(title::title_data_t& d) {
  // Run by InitMouse and again at the end of a batch, when the items may have moved to other
  // positions.
  for (std::int32_t& s : d.selection) s = -1;
}

// The path of a script (file id 7).
std::string script_path(std::string_view name) {
  const std::string n(name);
  const char* path = GetFilePath(CurrentDataPathTable, 7, n.c_str());
  // A failed lookup becomes an empty string, which the callers test before they start a script.
  return path ? path : "";
}

void init_title() {
  // An old process is released before its data is replaced, so it does not go on running over the
  // new data. No new process is made until _ExecTitle.
  if (port().has_title_process()) port().release_title_process();
  ts().data.emplace();
}

void exec_title() {
  // A process that already exists is kept, so a second call does not create another.
  if (!port().has_title_process()) port().create_title_process();
  if (ts().data) {
    // Clears the script variable, so that a result left from before is not read as the outcome of
    // this title.
    story::variables().script.set_int("Result", 0);
    shell().refresh_mouse_cursor();
  }
}

void exit_title() {
  // Only a request: the process is not released here.
  if (ts().data) ts().data->exit = true;
}

void capture_title() {
  // Drawn first, so that the captured layer holds the present state of the title.
  port().draw_title();
  script_ports().layers->capture_layer("title", std::nullopt, 1.0, 0);
}

void init_mouse() {
  if (ts().data) clear_selection(*ts().data);
}

// Before _ExecTitle there is no process to wake.
void active_mouse() {
  shell().refresh_mouse_cursor();
  if (port().has_title_process()) port().activate_title_process();
}

// The screen's own count when it keeps the items (one call may make many).
std::int32_t item_count(const title::title_data_t& d) {
  const std::int32_t n = port().title_item_count();
  // A negative count means that the screen does not keep the items, so the local list is counted;
  // 0 is a real count.
  return n >= 0 ? n : static_cast<std::int32_t>(d.items.size());
}

void begin_add_title_item() {
  // Remembers how many items came before the batch; those are the ones that the end of the batch
  // removes from the front.
  if (ts().data) ts().data->add_mark = item_count(*ts().data);
}

void end_add_title_item() {
  if (title::title_data_t* d = ts().data ? &*ts().data : nullptr) {
    // With 5 items before and 3 added, the count 8 is above the mark 5, so the first 5 go and 3
    // remain. A batch that added nothing leaves the old items standing.
    if (d->add_mark != 0 && item_count(*d) > d->add_mark) {
      // The mark may come from the screen's own count and exceed the local list; the minimum keeps
      // the erase inside it.
      d->items.erase(d->items.begin(),
                     d->items.begin() + std::min<std::size_t>(d->items.size(), static_cast<std::size_t>(d->add_mark)));
      port().drop_title_items(d->add_mark);
    }
    // Without this a second end call could drop items again.
    d->add_mark = 0;
    port().end_title_items();
    clear_selection(*d);
  }
  // Outside the test, so an open popup closes even when there is no title data.
  port().drop_gallery_popup();
}

bool add_title_item(std::string_view name, std::int32_t number, std::string_view file) {
  if (!ts().data) return false;
  std::string n(name), f(file);
  // A number of 0 or more is formatted into both the name and the file; a negative one leaves them
  // as given.
  if (number >= 0) {
    n = title::format_title_text(name, number);
    f = title::format_title_text(file, number);
  }
  // The screen is asked first, so an item it refuses does not enter the local list either.
  if (!port().add_title_item(n, f)) {
    LogPrintf("%s", "Title: AddItem error.");
    return false;
  }
  ts().data->items.emplace_back(std::move(n), std::move(f));
  return true;
}

void capture_visual(std::int32_t) {}

void call_visual(std::int32_t index, std::string_view, std::string_view, std::string_view) {
  if (index < 0 || static_cast<std::size_t>(index) >= ts().item_names.size()) return;
  port().drop_gallery_popup();
  const std::string path = script_path("title_cg");
  // "normal" is the fallback label below, so a script without it is not started at all.
  if (path.empty() || !script_label_exists(path.c_str(), "normal")) return;
  const std::string& item = ts().item_names[static_cast<std::size_t>(index)];
  // The part before the first '+' is the label: "a01+a02" gives "a01". Without a '+' find returns
  // npos and the whole name is taken.
  std::string label = item.substr(0, item.find('+'));
  if (label.empty() || !script_label_exists(path.c_str(), label.c_str())) label = "normal";
  call_script_label(path.c_str(), label.c_str());
}

// One part: nothing to choose, the title enters "_mecall" with 0. Two to
// eight: the screen's memory menu, the unseen parts disabled. An index
// outside the items or their flags, or nine parts, open nothing.
void me_menu(std::int32_t index, std::string_view s2, std::string_view s3, std::string_view s4, std::string_view s5,
             std::string_view s6, std::string_view s7, std::string_view s8, std::string_view s9) {
  // Stored before any check, even when the index is invalid, so me_call has to test it again.
  ts().gallery_item = index;
  if (index < 0 || static_cast<std::size_t>(index) >= ts().item_names.size()) return;
  const auto parts = title::item_parts(ts().item_names[static_cast<std::size_t>(index)]);
  if (parts.size() <= 1) {
    ts().memory_chosen = 0;
    return;
  }
  if (static_cast<std::size_t>(index) >= ts().flag_bytes.size()) return;
  port().drop_gallery_popup();
  // The old popup is already closed at this point. The limit also keeps k inside the eight texts
  // and the eight bits of the flag byte.
  if (parts.size() > 8) return;
  const std::string_view texts[8] = {s2, s3, s4, s5, s6, s7, s8, s9};
  const std::uint8_t flags = ts().flag_bytes[static_cast<std::size_t>(index)];
  std::vector<TitlePort::popup_entry_t> entries;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const bool seen = (flags & title::part_bit(k)) != 0;
    // An unseen part stays in the list, greyed out, so that entry k still stands for part k.
    entries.push_back({std::string(texts[k]), seen ? 0u : 8u, seen ? 0xFFFFFFFFu : 0xFF808080u});
  }
  port().open_gallery_popup(entries);
}

void me_call(std::int32_t n, std::string_view label) {
  const std::int32_t item = ts().gallery_item;
  if (item < 0 || static_cast<std::size_t>(item) >= ts().item_names.size()) return;
  const auto parts = title::item_parts(ts().item_names[static_cast<std::size_t>(item)]);
  // n counts the parts of the item last given to _MeMenu, from 0; the chosen part is also the name
  // of the script to start.
  if (n < 0 || static_cast<std::size_t>(n) >= parts.size()) return;
  port().drop_gallery_popup();
  const std::string path = script_path(parts[static_cast<std::size_t>(n)]);
  if (path.empty()) return;
  const std::string l(label);
  call_script_label(path.c_str(), l.c_str());
}

void set_title_mode(std::int32_t mode) { ts().mode = mode; }
std::int32_t get_title_mode() { return ts().mode; }
// Stored under the current mode, as the page is, so the mode has to be set before either of them.
void set_title_page_max(std::int32_t count) { title::set_list_entry(ts().page_max, ts().mode, count); }
void set_title_page(std::int32_t page) { title::set_list_entry(ts().page, ts().mode, page); }
std::int32_t get_title_page() { return title::list_entry(ts().page, ts().mode); }
void back_title_page() { title::step_page(-1); }
void next_title_page() { title::step_page(+1); }

}  // namespace
}  // namespace ops_title

namespace {

// _CallVisual takes three strings that its function ignores, and the eight strings of _MeMenu are
// the texts of parts 0 to 7.
constexpr Binding kTitle[] = {
    BIND("InitTitle", ops_title::init_title),
    BIND("_ExecTitle", ops_title::exec_title),
    BIND("ExitTitle", ops_title::exit_title),
    BIND("CaptureTitle", ops_title::capture_title),
    BIND("InitMouse", ops_title::init_mouse),
    BIND("ActiveMouse", ops_title::active_mouse),
    BIND("BeginAddTitleItem", ops_title::begin_add_title_item),
    BIND("EndAddTitleItem", ops_title::end_add_title_item),
    BIND("_AddTitleItem", ops_title::add_title_item, Str, I32, Str),
    BIND("CaptureVisual", ops_title::capture_visual, I32),
    BIND("_CallVisual", ops_title::call_visual, I32, Str, Str, Str),
    BIND("_MeMenu", ops_title::me_menu, I32, Str, Str, Str, Str, Str, Str, Str, Str),
    BIND("_MeCall", ops_title::me_call, I32, Str),
    BIND("SetTitleMode", ops_title::set_title_mode, I32),
    BIND("GetTitleMode", ops_title::get_title_mode),
    BIND("SetTitlePageMax", ops_title::set_title_page_max, I32),
    BIND("SetTitlePage", ops_title::set_title_page, I32),
    BIND("GetTitlePage", ops_title::get_title_page),
    BIND("BackTitlePage", ops_title::back_title_page),
    BIND("NextTitlePage", ops_title::next_title_page),
};

}  // namespace

// Defined with extern because a const object would otherwise be visible in this source file alone.
extern const Family fam_title{"title", kTitle};

}  // namespace varune::bind
