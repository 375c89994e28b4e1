/*
 * Lets tests run the script bindings without the game behind them: each port class answers from
 * plain fields that a test sets or reads, and writes down the calls worth checking. Recorder turns
 * arguments into text and appends the call to the port's own list and, when one is set, to a
 * shared journal. Some fakes also keep a small model that later queries see, above all the story
 * port with its list of planes. Simple queries and a few setters leave no record. RecordingPorts
 * owns one of each fake, joins them to one journal and gives out the pointer table to install, so
 * it must outlive that installation.
 */
#pragma once
// Recording fakes of the script ports: every call is appended as
// {method, args...} with its arguments as text; results are set by the test.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_record.h"
#include "script/bind/ports.h"

namespace scripttest {

// Arguments are kept as text so that calls with different signatures fit in one list.
struct Call {
  std::string method;
  std::vector<std::string> args;
  // Compares the method and all arguments in order, so a test can match a whole call list against
  // a literal one.
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << c.method << "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) os << (i ? ", " : "") << '"' << c.args[i] << '"';
  return os << ")";
}

class Recorder {
 public:
  // Calls to this port alone; the order between ports can be seen only in the journal.
  std::vector<Call> calls;
  // Every call of every port, in order, when set.
  std::vector<Call>* journal = nullptr;

 protected:
  // The text overload is chosen per argument by its type, and the texts keep the order of the
  // arguments. A call without arguments gets an empty list.
  template <class... A>
  void record(const char* method, const A&... args) {
    calls.push_back({method, {text(args)...}});
    // The journal gets a copy, so a test may clear one list without changing the other.
    if (journal) journal->push_back(calls.back());
  }

 private:
  static std::string text(std::string_view s) { return std::string(s); }
  static std::string text(const std::string& s) { return s; }
  static std::string text(const char* s) { return s; }
  // Without this overload the template below would print a bool as 1 or 0.
  static std::string text(bool b) { return b ? "true" : "false"; }
  static std::string text(const std::optional<std::string_view>& s) { return s ? std::string(*s) : "<none>"; }
  template <class T>
  static std::string text(const T& v) {
    // A fresh stream has the default format of six significant digits: 0.1f gives 0.1, but
    // 1234567.0 gives 1.23457e+06. Expected texts have to be written that way.
    std::ostringstream os;
    os << v;
    return os.str();
  }
};

class RecordingUserIconPort : public varune::bind::UserIconPort, public Recorder {
 public:
  // The results are independent of the calls: loading an icon changes neither path nor info.
  std::int32_t load_result = 1;
  std::string path;
  varune::bind::USERICONINF info{16, 16, 16};

  std::int32_t load_user_icon(const std::string& p, std::int32_t div_x, std::int32_t div_y,
                              std::int32_t size) override {
    record("load_user_icon", p, div_x, div_y, size);
    return load_result;
  }
  void release_user_icon() override { record("release_user_icon"); }
  std::string user_icon_path() override {
    record("user_icon_path");
    return path;
  }
  varune::bind::USERICONINF user_icon_info() override {
    record("user_icon_info");
    return info;
  }
};

class RecordingGameDataPort : public varune::bind::GameDataPort, public Recorder {
 public:
  void redefine_memory_var(std::optional<std::string_view> name) override { record("redefine_memory_var", name); }
};

// The plane list of a story scene: entries with a name, priority, kind,
// type ("layer", "sprite", "model"), an alpha and a running effect list
// whose opacity steps (kind 4) change the alpha.
struct FakePlane {
  std::string name{};
  std::int32_t priority = 0;
  // show_stand sets 1; remove_kind drops planes by this number.
  std::int32_t kind = 0;
  // typed compares this text exactly, with case, unlike the plane names.
  std::string type = "layer";
  std::string source{};  // picture path, "#<copy>" or colour text
  // Runs from 0 to 255 like the top byte of a colour, but as a fraction while a fade is under way.
  double alpha = 255;
  // The alpha at which the current opacity step began; FakePlaneTarget sets it in begin and reads
  // it in apply.
  double alpha_from = 255;
  bool in_thumbnail = true;
  varune::story::run_items_t items{};

  // Says whether items are left in the list, not whether any of them changes the plane.
  bool running() const { return !items.empty(); }
  // One frame of the timeline: false when it reached a delete item.
  bool run(double seconds);
};

// What the run items change on a fake plane: its alpha and priority.
class FakePlaneTarget : public varune::story::run_target_t {
 public:
  // Holds a reference to the plane and lives for a single run call.
  explicit FakePlaneTarget(FakePlane& p) : p_(p) {}
  void begin(varune::story::run_item_t& item) override {
    // The start value is fixed once here. Reading the current alpha in each apply instead would
    // bend the fade, since apply itself changes it.
    if (item.command == 4) p_.alpha_from = p_.alpha;
  }
  void apply(const varune::story::run_item_t& item, float h) override {
    // Linear from the start value to ia: from 255 to 0 with h = 0.25 the alpha is 191.25, and with
    // h = 1 it is ia itself.
    if (item.command == 4) p_.alpha = p_.alpha_from + (item.ia - p_.alpha_from) * h;
    // The priority takes its new value at once, whatever h is. Other commands leave the fake plane
    // as it is.
    if (item.command == 13) p_.priority = item.ia;
  }

 private:
  FakePlane& p_;
};

// Defined here because it needs the complete FakePlaneTarget. A 0 from run_timeline becomes false,
// which tells the caller to drop the plane.
inline bool FakePlane::run(double seconds) {
  FakePlaneTarget target(*this);
  return varune::story::run_timeline(items, seconds, target, false) != 0;
}

// Compares byte by byte without regard to case. The casts are needed because tolower is undefined
// for negative char values other than EOF.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One object stands for three ports, so scene, layer and link calls work on the same planes and
// land in the same call list.
class RecordingStoryScenePort : public varune::bind::StoryScenePort,
                                public varune::bind::StoryLayerPort,
                                public varune::bind::LinkPort,
                                public Recorder {
 public:
  // Kept in the order of adding, which decides the searches: the first match wins. Pointers from
  // plane, typed and by_prefix point into this vector, so they must not be kept across an add or a
  // removal.
  std::vector<FakePlane> planes;
  bool margin = false;

  // Matches the whole name, whatever the plane's type.
  FakePlane* plane(std::string_view name) {
    for (FakePlane& p : planes)
      if (same_name(p.name, name)) return &p;
    return nullptr;
  }
  FakePlane* typed(std::string_view name, std::string_view type) {
    for (FakePlane& p : planes)
      if (p.type == type && same_name(p.name, name)) return &p;
    return nullptr;
  }
  void add(FakePlane p) {
    // A plane of the same name goes first, whatever its type or case: adding a sprite "bg" drops a
    // layer "BG". The new plane takes the last place in the list, not the old one's.
    std::erase_if(planes, [&](const FakePlane& q) { return same_name(q.name, p.name); });
    planes.push_back(std::move(p));
  }
  // One frame of the planes' effect lists: those that reach their end go.
  void frame(double seconds) {
    // Names are collected first because erasing inside the loop would invalidate its iterators.
    std::vector<std::string> gone;
    for (FakePlane& p : planes)
      if (!p.run(seconds)) gone.push_back(p.name);
    for (const std::string& n : gone) remove_exact(n);
  }
  // Exact means the whole name rather than a prefix; case is still ignored.
  void remove_exact(std::string_view name) {
    std::erase_if(planes, [&](const FakePlane& q) { return same_name(q.name, name); });
  }

  void set_face(std::optional<std::string_view> name) override { record("set_face", name); }
  void rebuild_frames() override { record("rebuild_frames"); }
  void settle_message_windows(bool refresh) override { record("settle_message_windows", refresh); }
  void show_read_mode_indicator(bool shown) override { record("show_read_mode_indicator", shown); }
  void page(std::int32_t page, std::optional<std::string_view> label, double seconds) override {
    record("page", page, label, seconds);
  }
  // Gives the plane's own spelling: the prefix "bg" may return "BG_1". An empty prefix matches the
  // first plane, and no plane at all gives nullopt.
  std::optional<std::string> find_layer(std::string_view prefix) override {
    for (const FakePlane& p : planes)
      if (p.name.size() >= prefix.size() && same_name(std::string_view(p.name).substr(0, prefix.size()), prefix))
        return p.name;
    return std::nullopt;
  }
  // The second search ends at the plane find_layer met, since an earlier one with that name would
  // have matched the prefix already.
  FakePlane* by_prefix(std::string_view prefix) {
    const std::optional<std::string> name = find_layer(prefix);
    return name ? plane(*name) : nullptr;
  }
  // 0 means no such plane, 1 an idle one and 2 one with items left. The whole name must match
  // here, not just a prefix.
  std::int32_t timeline_state(std::string_view name) override {
    for (const char* type : {"layer", "sprite", "model"})
      if (FakePlane* p = typed(name, type)) return p->running() ? 2 : 1;
    return 0;
  }
  bool has_layer(std::string_view name) override { return typed(name, "layer") != nullptr; }
  bool has_sprite(std::string_view name) override { return typed(name, "sprite") != nullptr; }
  void make_colour_layer(std::string_view name, std::uint32_t argb, std::int32_t priority, double w,
                         double h) override {
    std::ostringstream colour;
    // 0x80FF0000 with 640 by 480 becomes "80FF0000 640x480". Leading zeros are not written, so
    // 0x00FF0000 starts with "FF0000".
    colour << std::hex << std::uppercase << argb << std::dec << " " << w << "x" << h;
    record("make_colour_layer", name, colour.str(), priority);
    // The colour's top byte becomes the plane's opacity: 0x80 gives 128.
    add({.name = std::string(name), .priority = priority, .source = colour.str(), .alpha = double(argb >> 24)});
  }
  void make_picture_layer(std::string_view name, std::string_view picture, std::int32_t priority, float tx,
                          float ty, bool from_visual) override {
    record("make_picture_layer", name, picture, priority, tx, ty, from_visual);
    // The offsets and from_visual are kept in the record only; the plane starts at the default
    // alpha of 255.
    add({.name = std::string(name), .priority = priority, .source = std::string(picture)});
  }
  void patch_layer(std::string_view name, std::string_view path, std::int32_t x, std::int32_t y) override {
    record("patch_layer", name, path, x, y);
  }
  bool make_sprite(std::string_view name, std::string_view file, double x, double y) override {
    record("make_sprite", name, file, x, y);
    // The type is what lets has_sprite and start_link_sprite find this plane later.
    add({.name = std::string(name), .type = "sprite", .source = std::string(file)});
    return true;
  }
  void start_sprite_motion(std::string_view name, std::string_view motion, std::uint32_t flags) override {
    record("start_sprite_motion", name, motion, flags);
  }
  void draw_layers() override { record("draw_layers"); }
  void capture_layer(std::optional<std::string_view> name, std::optional<std::string_view> source, double scale,
                     std::int32_t priority) override {
    record("capture_layer", name, source, scale, priority);
    // Without a name the capture replaces the whole scene, leaving a single plane called BG. With
    // a name only the plane of that name is replaced.
    if (!name) planes.clear();
    add({.name = std::string(name.value_or("BG")), .priority = priority});
  }
  void set_live_capture(std::string_view name, double interval) override {
    record("set_live_capture", name, interval);
  }
  void rename_layer(std::string_view prefix, std::string_view new_name) override {
    // Recorded before the search, so a call that matches no plane still shows up, as in the two
    // setters below.
    record("rename_layer", prefix, new_name);
    if (FakePlane* p = by_prefix(prefix)) p->name = new_name;
  }
  void set_layer_priority(std::string_view prefix, std::int32_t priority) override {
    record("set_layer_priority", prefix, priority);
    // The list is not sorted again; searches go on in the order of adding.
    if (FakePlane* p = by_prefix(prefix)) p->priority = priority;
  }
  void set_snapshot_exempt(std::string_view prefix, bool exempt) override {
    record("set_snapshot_exempt", prefix, exempt);
    // The flag is turned round: exempt from the snapshot means not in the thumbnail.
    if (FakePlane* p = by_prefix(prefix)) p->in_thumbnail = !exempt;
  }
  // Three forms: no name clears all planes, "*BG" clears all but BG, and any other text removes
  // the plane with that whole name.
  void clear_layers(std::optional<std::string_view> name) override {
    record("clear_layers", name);
    if (!name) {
      // The test for an empty text must come before the look at its first character; an empty name
      // goes on to the last branch.
      planes.clear();
    } else if (!name->empty() && (*name)[0] == '*') {
      const std::string_view keep = name->substr(1);
      std::erase_if(planes, [&](const FakePlane& q) { return !same_name(q.name, keep); });
    } else {
      remove_exact(*name);
    }
  }
  void commit_run_items(std::string_view target, std::int32_t mode) override {
    varune::story::run_items_t& pending = varune::story::story().pending_run_items;
    // The number of pending items is recorded, not their contents, and it has to be read before
    // the list is cleared.
    record("commit_run_items", target, pending.size(), mode);
    FakePlane* p = by_prefix(target);
    if (p) {
      varune::story::merge_run_items(p->items, pending, mode);
      if (!p->run(0)) remove_exact(p->name);
    }
    // Cleared even when no plane matched, so leftover items cannot reach the target of the next
    // commit.
    pending.clear();
  }
  // Recorded only: the planes do not move on. A test that wants time to pass calls frame itself.
  void step_layers(double seconds) override { record("step_layers", seconds); }
  void show_stand(std::string_view name, std::int32_t position, double fade, std::int32_t mode) override {
    record("show_stand", name, position, fade, mode);
    // Kind 1 marks the plane as a stand, so remove_kind(1) takes it away again.
    add({.name = std::string(name), .kind = 1});
  }
  void fade_screen(double seconds) override { record("fade_screen", seconds); }
  void remove_kind(std::int32_t kind) override {
    record("remove_kind", kind);
    std::erase_if(planes, [&](const FakePlane& q) { return q.kind == kind; });
  }
  void set_transition(std::string_view name, std::optional<std::string_view> rule, float vague) override {
    record("set_transition", name, rule, vague);
  }
  bool has_margin() override { return margin; }
  void set_curtain(bool on, double seconds) override { record("set_curtain", on, seconds); }
  // Only sprites become links.
  bool start_link_sprite(const varune::story::link_t& link) override {
    // Of the state animations only the count is recorded.
    record("start_link_sprite", link.name, link.value, link.state_animations.size());
    // The answer comes from the planes, so a test has to make the sprite before it starts the
    // link.
    return typed(link.name, "sprite") != nullptr;
  }
  // Records how many links exist at the moment of the call, which shows whether the release came
  // before the link list was emptied.
  void release_link_sprites() override { record("release_link_sprites", varune::story::story().links.size()); }
  void show_link_pointer(std::string_view name) override { record("show_link_pointer", name); }
  void prepare_snapshot() override { record("prepare_snapshot"); }
  void take_snapshot() override { record("take_snapshot"); }
  void save_game(std::string_view label, std::optional<std::string_view> title, bool keep) override {
    record("save_game", label, title, keep);
  }
  void raise_skip_counter(std::int32_t n) override { record("raise_skip_counter", n); }
  void stop_skip_mode() override { record("stop_skip_mode"); }

  bool fixed_columns = false;
  bool voice_held = false;
  void run_initialized_script(bool reset) override { record("run_initialized_script", reset); }
  // Counts bytes, so a two-byte CP932 character adds 2.
  std::int32_t message_length(std::string_view text) override { return static_cast<std::int32_t>(text.size()); }
  bool backlog_fixed_columns() override { return fixed_columns; }
};

class RecordingMenuPort : public varune::bind::MenuPort, public Recorder {
 public:
  // Empty until a menu is shown, then a copy of the latest one, for checks on fields that the
  // record leaves out.
  std::optional<varune::story::choice_menu_t> shown;

  void show_choice_menu(const varune::story::choice_menu_t& menu) override {
    std::string items;
    // The item texts become one argument: Yes and No read "[Yes][No]".
    for (const auto& i : menu.items) items += "[" + i.text + "]";
    record("show_choice_menu", menu.id, items, menu.cursor);
    shown = menu;
  }
  void set_default_menu_frame(const std::string& path) override { record("set_default_menu_frame", path); }
  void show_message_box(std::string_view text, std::int32_t y, bool wait) override {
    record("show_message_box", text, y, wait);
  }
};

class RecordingEffectPort : public varune::bind::EffectPort, public Recorder {
 public:
  void apply_scene_and_lights() override { record("apply_scene_and_lights"); }
  void update_effects(double seconds, std::uint32_t mask) override { record("update_effects", seconds, mask); }
  void update_top_process(double seconds) override { record("update_top_process", seconds); }
  void restore_transforms() override { record("restore_transforms"); }
};

// Models by layer name with their speed and lip-sync flag; memo texts by
// group.
class RecordingRig2DPort : public varune::bind::Rig2DPort, public Recorder {
 public:
  struct model_t {
    double speed = 1.0;
    bool lip_sync = true;
  };
  // Filled by the test; make_layer does not add to it.
  std::map<std::string, model_t> models;
  // Shared by all models and looked up with exact case, unlike the model names.
  std::map<std::string, std::string> memos{{"idle", "breathing"}};
  double time_scale = 1.0;

  // A plain walk, because the map's own lookup would tell upper from lower case.
  model_t* get(std::string_view name) {
    for (auto& [k, m] : models)
      if (same_name(k, name)) return &m;
    return nullptr;
  }
  // Returns the key as stored, which may differ in case from the name asked for.
  std::optional<std::string> find_model(std::string_view name) override {
    for (auto& [k, m] : models)
      if (same_name(k, name)) return k;
    return std::nullopt;
  }
  void start_named_motion(std::string_view model, std::string_view group, std::int32_t mode) override {
    record("start_named_motion", model, group, mode);
  }
  void set_expression(std::string_view model, std::string_view expression) override {
    record("set_expression", model, expression);
  }
  std::optional<std::string> motion_memo(std::string_view model, std::string_view group) override {
    record("motion_memo", model, group);
    // An unknown model gives nullopt, while a known model with an unknown group gives an empty
    // string. An empty group stands for "idle", so by default it gives "breathing".
    if (!get(model)) return std::nullopt;
    const auto it = memos.find(std::string(group.empty() ? "idle" : group));
    return it == memos.end() ? std::string() : it->second;
  }
  // Not recorded: the effect is read from the model's field. An unknown model is passed over
  // without a sign.
  void set_speed(std::string_view model, double speed) override {
    if (model_t* m = get(model)) m->speed = speed;
  }
  void set_time_scale(double scale) override { time_scale = scale; }
  void set_lip_sync(std::string_view model, bool on) override {
    if (model_t* m = get(model)) m->lip_sync = on;
  }
  void make_layer(std::string_view source, std::string_view name, std::int32_t priority) override {
    record("make_layer", source, name, priority);
  }
  void place_stand(std::string_view name, std::int32_t slot, float fade, std::int32_t easing) override {
    record("place_stand", name, slot, fade, easing);
  }
  void remove_stands() override { record("remove_stands"); }
  void process_requests(double seconds, const varune::bind::rig2d_input_t& input) override {
    // The input is spread over four arguments after the seconds, as Recorder has no text for the
    // struct.
    record("process_requests", seconds, input.x, input.y, input.pressed, input.active);
  }
};

class RecordingTitlePort : public varune::bind::TitlePort, public Recorder {
 public:
  // Follows the create and release calls below; a test can also set it beforehand.
  bool title_process = false;
  bool add_result = true;
  bool staff_result = true;
  // Counts creations and is not lowered by a release, so it shows a process that was made twice.
  std::int32_t title_processes_made = 0;

  void set_me_flag(std::string_view name, std::int32_t value) override { record("set_me_flag", name, value); }
  bool open_save_menu(std::int32_t source, bool flag) override {
    record("open_save_menu", source, flag);
    return true;
  }
  bool open_load_menu(std::int32_t source) override {
    record("open_load_menu", source);
    return true;
  }
  void create_title_process() override {
    record("create_title_process");
    title_process = true;
    ++title_processes_made;
  }
  void release_title_process() override {
    record("release_title_process");
    title_process = false;
  }
  bool has_title_process() override { return title_process; }
  void activate_title_process() override { record("activate_title_process"); }
  bool add_title_item(std::string_view name, std::string_view file) override {
    record("add_title_item", name, file);
    // A refused item is in the record too, since the call is written down before the result is
    // given.
    return add_result;
  }
  void drop_title_items(std::int32_t count) override { record("drop_title_items", count); }
  void end_title_items() override { record("end_title_items"); }
  bool load_title_balloons() override {
    record("load_title_balloons");
    return true;
  }
  void draw_title() override { record("draw_title"); }
  void open_gallery_popup(const std::vector<popup_entry_t>& entries) override {
    std::string text;
    for (const auto& e : entries) {
      // A new stream for each entry, because std::hex stays in force and would also turn the next
      // entry's flags to hex. Text A with flags 3 and colour 0xff00ff reads "[A|3|ff00ff]".
      std::ostringstream os;
      os << "[" << e.text << "|" << e.flags << "|" << std::hex << e.colour << "]";
      text += os.str();
    }
    record("open_gallery_popup", text);
  }
  void drop_gallery_popup() override { record("drop_gallery_popup"); }
  void create_staff_screen(bool dark, bool skippable) override { record("create_staff_screen", dark, skippable); }
  bool begin_staff_roll(std::string_view file) override {
    record("begin_staff_roll", file);
    return staff_result;
  }
};

class RecordingShellPort : public varune::bind::ShellPort, public Recorder {
 public:
  std::int32_t width = 1280, height = 720;
  bool full_screen = false;
  bool logged_in = false;
  bool update_result = false;

  // The size and state queries leave no record, so a script may ask as often as it likes without
  // changing the expected call list.
  std::int32_t client_width() override { return width; }
  std::int32_t client_height() override { return height; }
  bool is_full_screen() override { return full_screen; }
  void open_settings_dialog(std::uint32_t command) override { record("open_settings_dialog", command); }
  void change_screen_mode() override { record("change_screen_mode"); }
  void refresh_mouse_cursor() override { record("refresh_mouse_cursor"); }
  bool is_logged_in() override { return logged_in; }
  std::string request_game_server(std::string_view path, std::string_view query) override {
    record("request_game_server", path, query);
    // Both arguments come back in the answer, so a test can tell that the script got the reply to
    // its own request.
    return "answer to " + std::string(path) + " with " + std::string(query);
  }
  bool check_update() override {
    record("check_update");
    return update_result;
  }
};

class RecordingEffTestPort : public varune::bind::EffTestPort, public Recorder {
 public:
  bool usable = true;
  bool load_result = true;
  bool add_result = true;
  // Goes up in create and down in release, so 0 at the end means that the two were called equally
  // often.
  std::int32_t live = 0;  // scenes that exist

  bool create() override {
    record("create");
    // Counted even when usable is false: a failed create also needs its release to bring live back
    // to 0.
    ++live;
    return usable;
  }
  void release() override {
    record("release");
    --live;
  }
  bool load_field(std::string_view field, std::string_view second) override {
    record("load_field", field, second);
    return load_result;
  }
  // The reference to an array fixes the length at nine. The values are recorded one by one, which
  // makes ten arguments with the name.
  bool add_object(std::string_view name, const float (&v)[9]) override {
    record("add_object", name, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return add_result;
  }
  void begin() override { record("begin"); }
  void set_enable(bool on) override { record("set_enable", on); }
  void capture() override { record("capture"); }
};

class RecordingSceneEffectPort : public varune::bind::SceneEffectPort, public Recorder {
 public:
  void create() override { record("create"); }
  void destroy() override { record("destroy"); }
  void load_texture(std::optional<std::string_view> path) override { record("load_texture", path); }
  void warm_up(std::int32_t steps) override { record("warm_up", steps); }
};

// The "battle exists" fake: no battle until `battle` is set; switches
// succeed and name the member in variable 0 unless `refuse_switch`.
class RecordingBattleStatePort : public varune::bind::BattleStatePort, public Recorder {
 public:
  // Only exists reads this; the other methods answer the same with or without a battle.
  bool battle = false;
  bool boss = false;
  bool refuse_switch = false;
  std::int32_t next = 0;

  bool exists() override { return battle; }
  bool switch_active_player(std::int32_t id) override {
    record("switch_active_player", id);
    // A refusal, or the id 0, leaves variable 0 as it was. Otherwise id 3 puts 3 into variable 0
    // and returns true.
    if (refuse_switch || id == 0) return false;
    varune::data::set_ivalue(0, id);
    return true;
  }
  std::int32_t next_active_player() override {
    record("next_active_player");
    return next;
  }
  bool boss_alive() override {
    record("boss_alive");
    return boss;
  }
  void on_change_mp() override { record("on_change_mp"); }
  void on_initialized_floor() override { record("on_initialized_floor"); }
};

// The ports keep a pointer to the journal of this same object, which ties them together for its
// whole life.
struct RecordingPorts {
  RecordingUserIconPort user_icon;
  RecordingGameDataPort game_data;
  RecordingStoryScenePort story;
  RecordingMenuPort menu;
  RecordingEffectPort effect;
  RecordingRig2DPort rig2d;
  RecordingTitlePort title;
  RecordingShellPort shell;
  RecordingEffTestPort efftest;
  RecordingSceneEffectPort scene;
  RecordingBattleStatePort battle_state;
  // All ports' calls in the order they were made; the entries do not name their port, so equal
  // method names such as create look alike.
  std::vector<Call> journal;

  RecordingPorts() {
    // The explicit element type converts the different port classes to their Recorder base. A port
    // left out of this list would still fill its own calls but not the journal.
    for (Recorder* r : std::initializer_list<Recorder*>{&user_icon, &game_data, &story, &menu, &effect, &rig2d, &title,
                                                        &shell, &efftest, &scene, &battle_state})
      r->journal = &journal;
  }
  // A copy's ports would go on writing to the journal of the original. Deleting the copies rules
  // out moves as well.
  RecordingPorts(const RecordingPorts&) = delete;
  RecordingPorts& operator=(const RecordingPorts&) = delete;

  varune::bind::ScriptPorts table() {
    // The entries go by position, so their order must follow the fields of ScriptPorts. The story
    // object fills three places, converted to a different base in each, and the two null places
    // have no fake.
    return {&user_icon, &game_data, &story, &menu, &effect, &rig2d, &title, &shell, &efftest, &scene, nullptr,
            &battle_state, nullptr, &story, &story};
  }
};

}  // namespace scripttest
