/*
 * Runs the camp scene as a process and drives the process beneath it. A launch releases the old
 * body and hands a factory to the process holder; the factory makes the scene, whose constructor
 * creates the viewers, hooks up the lower process and opens the facility. From then on the
 * advancer updates the lower process, reordering the process stack around a script's update and
 * restoring it afterwards. The holder, the weak pointer to the latest scene and the dungeon
 * facility maker are function statics shared by all callers.
 */
#include "camp/system.h"

#include <string>

#include "camp/facility.h"
#include "camp/menu_node.h"
#include "camp/viewers.h"
#include "platform/log.h"
#include "script/story_state.h"
#include "vlib/effect_port.h"
#include "vlib/sound_table.h"
#include "vlib/system_menu_port.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

// The process of that name nearest the top, or null.
CProcess* find_process(const char* name) {
  ProcessStack& stack = GetProcessStack();
  const auto found = FindProcess(name);
  // FindProcess answers the position just past the match, and begin() for no match. A process at
  // index 2 is reported as begin() + 3, hence the step back.
  return found == stack.begin() ? nullptr : *(found - 1);
}

// Compares addresses without dereferencing `process`, so it may be asked about a process that has
// already been destroyed.
bool on_stack(const CProcess* process) {
  for (const CProcess* p : GetProcessStack()) {
    if (p == process) return true;
  }
  return false;
}

// Keeps the system-menu listener registered while the scene lives.
class sysmenu_care_t {
 public:
  // The flag makes the destructor undo only a registration that succeeded. The listener merely
  // tests `this` for null, but unregistering needs the same pair of function and pointer, which is
  // why copies are forbidden.
  sysmenu_care_t() : registered(system_menu::register_notification(&on_system_menu_closed, this)) {}
  ~sysmenu_care_t() {
    if (registered) system_menu::unregister_notification(&on_system_menu_closed, this);
  }
  sysmenu_care_t(const sysmenu_care_t&) = delete;
  sysmenu_care_t& operator=(const sysmenu_care_t&) = delete;

  bool registered;
};

dungeon_facility_maker_t& dungeon_facility_maker() {
  static dungeon_facility_maker_t maker;
  return maker;
}

}  // namespace

// ---------------------------------------------------------------------------

process::immediate::process_t<system_t>& camp_process() {
  static process::immediate::process_t<system_t> holder("Camp");
  return holder;
}

system_t* running_camp() {
  auto* body = camp_process().current();
  return body && body->core ? static_cast<system_t*>(body->core.get()) : nullptr;
}

std::weak_ptr<system_t>& current_camp_system() {
  static std::weak_ptr<system_t> scene;
  return scene;
}

void play_sound(const char* name) { sound::play(name, 1.0f, 0.0f); }

// ---------------------------------------------------------------------------

system_t::system_t(const std::shared_ptr<system_t>& self, std::shared_ptr<facilitator_t> facility_in,
                   std::shared_ptr<io_t> io_in)
    : core::core_t(self, nullptr, nullptr),
      io_ref(std::move(io_in)),
      facility_ref(std::move(facility_in)),
      io(io_ref.get()),
      facility(facility_ref.get()) {
  // Set before the facility makes its viewers, so that current_camp_system() already answers this
  // scene during those calls.
  current_camp_system() = self;
  if (facility) {
    status_viewer = facility->make_status_viewer(*this);
    money_viewer = facility->make_money_viewer(*this);
    balloon_viewer = facility->make_balloon(*this);
  }
  switch_player_listeners.clear();
  see_through = true;
  widget::menu::set_default_shadow_color(0xFF000000u);
  // Three outcomes: the script is driven if the facility asks for it, the battle if the facility
  // was not opened by a script, and otherwise nothing beneath the camp runs. A missing process is
  // no error; the scene then opens without an advancer.
  if (facility && facility->drive_script) {
    drive_process(*this, "Script", true);
  } else if (facility && !facility->script_opened) {
    drive_process(*this, "Battle", false);
  }
  kept_for_life.push_back(std::make_shared<sysmenu_care_t>());
  if (status_viewer) status_viewer->refresh();
  // Opened only once the viewers and the advancer are in place, because the facility receives this
  // scene and may use them.
  if (facility) facility->open(*this);
  attach();
}

system_t::~system_t() {
  clear_fresh();
  if (effects_used) effect_port::clear();
  switch_player_listeners = {};
  // The viewers were made by the facility, so they go before it, and the io goes last. The plain
  // pointers `io` and `facility` are not cleared and must not be used after these resets.
  balloon_viewer.reset();
  money_viewer.reset();
  status_viewer.reset();
  facility_ref.reset();
  io_ref.reset();
}

void system_t::on_boost(bool) {}

double system_t::boost_factor() { return 1.0; }

void system_t::notify_switch_player(std::int32_t unit) {
  // Erasing does not advance i, because the next entry slides into the gap: with A, a gone one and
  // C, index 1 is erased and C is then told at index 1. Indexing also stays valid if a listener
  // registers another during its call.
  for (std::size_t i = 0; i < switch_player_listeners.size();) {
    if (std::shared_ptr<on_switch_player_t> listener = switch_player_listeners[i].lock()) {
      listener->on_switch_player(unit);
      ++i;
    } else {
      switch_player_listeners.erase(switch_player_listeners.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// ---------------------------------------------------------------------------

std::shared_ptr<process_advancer_t> drive_process(system_t& scene, const char* name, bool as_script) {
  CProcess* process = find_process(name);
  if (!process) return nullptr;
  auto advancer = std::make_shared<process_advancer_t>(process, as_script);
  scene.advance_list.add(advancer);
  suicider::container_t::adopt(scene.owned, advancer);
  return advancer;
}

void process_advancer_t::advance(const inputter::state_t& step) {
  // The stored pointer is checked against the stack before every use, since the process may have
  // ended since the last step.
  if (!on_stack(process)) {
    // A jump renews the story's screen: the script goes on in the newest.
    CProcess* renewed = as_script ? find_process("Script") : nullptr;
    if (!renewed) {
      suicide();
      return;
    }
    process = renewed;
  }
  // After the update only locals are used, so the restoring steps do not depend on this advancer's
  // members.
  CProcess* const driven = process;
  CProcess* camp = as_script ? find_process("Camp") : nullptr;
  if (!camp) {
    ProcessHold hold(driven);
    driven->Update(step.frame_time);
    return;
  }
  // The extra reference keeps the camp process valid for the restoring lines even if the script's
  // update drops it.
  camp->AddRef();
  int& busy = story::script_busy_depth();
  ++busy;
  const bool was_active = camp->active;
  // The old top must be read before the script is raised. Listed from the bottom, Script, Camp
  // becomes Camp, Script for the update and Script, Camp again afterwards.
  CProcess* const top = GetTopProcess();
  RaiseProcess(driven);
  camp->active = false;
  {
    ProcessHold hold(driven);
    driven->Update(step.frame_time);
  }
  camp->active = was_active;
  RaiseProcess(top);
  --busy;
  camp->Release();
}

// ---------------------------------------------------------------------------

std::shared_ptr<system_t> camp_factory_t::operator()() const { return make_camp_system(io, facility); }

std::shared_ptr<system_t> make_camp_system(std::shared_ptr<io_t> io, std::shared_ptr<facilitator_t> facility) {
  // The argument order turns round here: the constructor takes the facility before the io.
  std::shared_ptr<system_t> scene = pre_shared::make_pre_shared<system_t>(std::move(facility), std::move(io));
  current_camp_system() = scene;
  return scene;
}

int launch_camp_process(std::shared_ptr<io_t> io, std::shared_ptr<facilitator_t> facility) {
  process::immediate::process_t<system_t>& holder = camp_process();
  if (holder.body) holder.body->Release();
  return holder.start(camp_factory_t{std::move(io), std::move(facility)});
}

bool start_camp(std::shared_ptr<facilitator_t> facility) {
  return launch_camp_process(make_camp_io(), std::move(facility)) != 0;
}

void set_dungeon_facility_maker(dungeon_facility_maker_t maker) { dungeon_facility_maker() = std::move(maker); }

std::shared_ptr<system_t> open_camp_in_dungeon(std::shared_ptr<io_t> io, std::int32_t kind, std::int32_t value) {
  // Other kinds are refused before the maker is asked, so it is called with 1 or 10 only. The
  // later null answers play no sound.
  if (kind != 1 && kind != 10) {
    play_sound("se003");
    return nullptr;
  }
  std::shared_ptr<facilitator_t> facility;
  if (dungeon_facility_maker_t& maker = dungeon_facility_maker()) {
    facility = maker(kind, value);
  } else {
    static bool logged = false;
    if (!logged) {
      logged = true;
      LogPrintf("camp: no dungeon facility maker is installed; the dungeon camp does not open");
    }
  }
  if (!facility) return nullptr;
  launch_camp_process(std::move(io), std::move(facility));
  // The launch's own result is not used: whichever camp is running now is answered, including an
  // older body that someone still holds.
  system_t* running = running_camp();
  return running ? std::static_pointer_cast<system_t>(running->shared_from_this()) : nullptr;
}

// ---------------------------------------------------------------------------

void on_system_menu_closed(bool opened, bool changed, void* user, int) {
  if (opened || changed || !user) return;
  // The order of the raises gives the final stack. From Camp, Script, SystemMenu the first raise
  // makes Script, SystemMenu, Camp; the focus is renewed while Camp is on top; the last raise
  // leaves Script, Camp, SystemMenu.
  if (CProcess* camp = find_process("Camp")) RaiseProcess(camp);
  if (GetTopProcess() && camp_process().body) refocus_top();
  if (CProcess* menu = find_process("SystemMenu")) RaiseProcess(menu);
}

}  // namespace varune::camp
