// The cockpit's own operations on its gauges, valet registry and captions.
#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "interface/core/cockpit.h"
#include "interface/hud/gauges.h"
#include "interface/hud/relocater.h"
#include "interface/hud/status.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_cockpit_hud {

// Takes a movable drawer out of the scene's owned list (a setup replacing it).
template <class T>
void retire(const std::shared_ptr<T>& drawer) {
  if (drawer && drawer->container) drawer->suicide();
}

// A gauge sliding out after remove_valet is still registered but no longer shown, so it counts as
// gone here; lookup tests registration alone.
bool live(const std::shared_ptr<vl_drawer_t>& gauge) { return gauge && gauge->shown && gauge->registered(); }

vl_drawer_t* lookup(std::map<int, std::weak_ptr<vl_drawer_t>>& map, int key) {
  if (key == 0) return nullptr;
  const auto it = map.find(key);
  if (it == map.end()) return nullptr;
  // An expired entry is erased on the way. The pointer handed out carries no ownership, because
  // this lock ends on return, so callers should use it at once and not store it.
  const std::shared_ptr<vl_drawer_t> gauge = it->second.lock();
  if (!gauge) {
    map.erase(it);
    return nullptr;
  }
  return gauge->registered() ? gauge.get() : nullptr;
}

}  // namespace detail_cockpit_hud
using namespace detail_cockpit_hud;

void cockpit_t::setup(int face, int level, const current_t* cur, const maximum_t* max, int floor_no) {
  // Null figures fall back to value-initialised ones, so setup can run before any are known.
  const current_t now = cur ? *cur : current_t{};
  const maximum_t top = max ? *max : maximum_t{};
  // Overwriting pc would only drop the cockpit's own reference; the old gauge has to leave the
  // scene's owned list as well.
  retire(pc);
  pc = pre_shared::make_pre_shared<pc_drawer_t>(*core, face, level, true, now.hp, top.hp);
  mp = pre_shared::make_pre_shared<mp_drawer_t>(*core, now.mp, top.mp, true);
  tp = pre_shared::make_pre_shared<tp_drawer_t>(*core, now.tp, top.tp, true);
  floor = pre_shared::make_pre_shared<floor_drawer_t>(*core, floor_no, true);
  captions[0] = pre_shared::make_pre_shared<caption_drawer_t>(*core, false);
  captions[1] = pre_shared::make_pre_shared<caption_drawer_t>(*core, true);
}

vl_drawer_t* cockpit_t::find_valet(int id) { return lookup(valets, id); }

vl_drawer_t* cockpit_t::find_linked_valet(int key) { return lookup(links, key); }

void cockpit_t::update_valet(int id, int level, bool immediate, double hp, double max_hp) {
  if (id == 0) return;
  // Creates an empty slot for a new id, which then fails the live test and falls through to
  // building a gauge. The slot is weak, so the map does not keep the gauge alive.
  std::weak_ptr<vl_drawer_t>& slot = valets[id];
  if (const std::shared_ptr<vl_drawer_t> gauge = slot.lock(); live(gauge)) {
    if (gauge->level != level) {
      gauge->level = level;
      gauge->show_level(false);
    }
    // Redraws only when set_hp reports a change. An existing gauge keeps its row, so no relocation
    // is requested on this path.
    if (gauge->set_hp(hp, max_hp, immediate)) gauge->refresh(false);
    return;
  }
  slot = pre_shared::make_pre_shared<vl_drawer_t>(*core, id, level, hp, max_hp, true);
  request_relocate(immediate);
}

// Works in two directions. With *id zero it unlinks the key and writes the id of the gauge it
// pointed to back through id, which remove_valet relies on; otherwise it links the key to a gauge
// that update_valet has already made, and does nothing for an unknown id.
void cockpit_t::link_valet(int key, const valet_order_t* order, int* id, bool immediate) {
  if (key == 0 || !id) return;
  if (*id == 0) {
    if (const auto it = links.find(key); it != links.end()) {
      if (const std::shared_ptr<vl_drawer_t> gauge = it->second.lock()) {
        *id = gauge->valet_id;
        // run_pass compares the order as unsigned, so -1 becomes 4294967295 and the unlinked gauge
        // sorts behind the ordered ones, yet still ahead of those whose flag is set.
        gauge->order = valet_order_t{-1, false};
      }
      links.erase(it);
    }
    request_relocate(immediate);
    return;
  }
  const auto it = valets.find(*id);
  if (it == valets.end()) return;
  const std::shared_ptr<vl_drawer_t> gauge = it->second.lock();
  if (!live(gauge)) {
    valets.erase(it);
    return;
  }
  // Stored before the link is compared, so repeating an existing link still updates the order.
  if (order) gauge->order = *order;
  std::weak_ptr<vl_drawer_t>& link = links[key];
  if (link.lock() == gauge) return;
  link = gauge;
  request_relocate(immediate);
}

void cockpit_t::remove_valet(int key, bool immediate) {
  int id = 0;
  // A zero id selects the unlinking branch, which fills id in; it stays zero when the key is zero
  // or has no living gauge, and then there is nothing to remove.
  link_valet(key, nullptr, &id, immediate);
  if (id == 0) return;
  const auto it = valets.find(id);
  const std::shared_ptr<vl_drawer_t> gauge = it == valets.end() ? nullptr : it->second.lock();
  if (live(gauge)) {
    // Cleared before the slide so that live() rejects the gauge at once: an update for the same id
    // during the slide builds a new gauge instead of reviving this one.
    gauge->shown = false;
    const float out[2] = {-300, gauge->position[1]};
    // Slides out to the left at its current height and removes itself on arrival, even when
    // immediate is set; that flag affects only the gauges that remain.
    gauge->move_to(out, false, true);
  }
  // Several keys may point at one gauge, so every link to it goes, not just the one given.
  // Dropping the valets entry next keeps run_pass from placing the gauge again and cancelling its
  // slide.
  std::erase_if(links, [&](const auto& entry) { return gauge && entry.second.lock() == gauge; });
  if (it != valets.end()) valets.erase(it);
  request_relocate(immediate);
}

// At most one pass is pending, so several changes before the next step share one layout. A later
// request can raise the pass to immediate but not lower it again.
void cockpit_t::request_relocate(bool immediate) {
  if (const std::shared_ptr<valet_relocater_t> pass = relocater.lock(); pass && pass->container) {
    if (immediate) pass->immediate = true;
    return;
  }
  auto pass = std::make_shared<valet_relocater_t>(this, immediate);
  core->advance_list.add(pass);
  suicider::container_t::adopt(core->owned, pass);
  relocater = pass;
}

void cockpit_t::flush_relocation() {
  // Ending the pass early runs the layout now through on_suicide instead of at the next step.
  if (const std::shared_ptr<valet_relocater_t> pass = relocater.lock(); pass && pass->container) pass->suicide();
  relocater.reset();
}

void cockpit_t::show_caption(const string_t& text, const string_t& sub_text,
                             std::weak_ptr<const void> watch, int strip) {
  // A line going to strip 1 first drops the watch of entries in strip 0 that carry the same text
  // and no sub text.
  if (strip == 1 && captions[0]) {
    for (caption_entry_t& entry : captions[0]->entries) {
      if (entry.text == text && entry.sub_text.empty()) entry.watch.reset();
    }
  }
  if (strip < 0 || strip > 1 || !captions[strip]) return;
  if (text.empty() && sub_text.empty()) return;
  captions[strip]->push(caption_entry_t{text, sub_text, strip == 1, std::move(watch)});
}

// ---------------------------------------------------------------------------

valet_relocater_t::valet_relocater_t(cockpit_t* owner, bool at_once)
    : cockpit(owner), cockpit_life(owner->weak_from_this()), immediate(at_once) {}

void valet_relocater_t::advance(const inputter::state_t&) {
  if (container) suicide();
}

bool valet_relocater_t::on_drive() {
  if (container) suicide();
  return true;
}

void valet_relocater_t::on_suicide(bool by_owner) {
  // The layout hangs on the end of the node, so advance, on_drive and flush_relocation all lead
  // here, and pending lets only the first of them run it. An end by the owner runs none.
  if (by_owner || !pending) return;
  pending = false;
  // cockpit is a raw pointer, so the weak reference has to be tested before run_pass follows it.
  if (cockpit_life.expired()) return;
  run_pass();
}

void valet_relocater_t::run_pass() {
  struct record_t {
    std::uint32_t order;
    bool late;
    int id;
    std::shared_ptr<vl_drawer_t> gauge;
  };
  std::vector<record_t> records;
  for (const auto& [id, weak] : cockpit->valets) {
    // The braced initialiser evaluates left to right, so the order and flag are read before the
    // gauge is moved into the record.
    if (std::shared_ptr<vl_drawer_t> gauge = weak.lock())
      records.push_back({static_cast<std::uint32_t>(gauge->order.order), gauge->order.flag, id, std::move(gauge)});
  }
  // Flagged gauges come last, then order, id and address decide. Orders 2 and -1 without the flag
  // and 0 with it are placed as 2, -1, 0.
  std::sort(records.begin(), records.end(), [](const record_t& a, const record_t& b) {
    return std::tuple(a.late, a.order, a.id, a.gauge.get()) < std::tuple(b.late, b.order, b.id, b.gauge.get());
  });
  std::shared_ptr<dp_drawer_t> dp = cockpit->dp.lock();
  // With no valets left the DP gauge goes too, at once or after a timer of 0.1; a timer already
  // running is not restarted.
  if (records.empty()) {
    if (!dp) return;
    if (immediate)
      dp->hide(true);
    else if (dp->hide_timer < 0)
      dp->hide_timer = 0.1;
    return;
  }
  if (!dp || !dp->registered()) {
    dp = pre_shared::make_pre_shared<dp_drawer_t>(*cockpit->core, cockpit->hud_alpha());
    cockpit->dp = dp;
    dp->show(immediate);
  } else if (dp->hide_timer >= 0) {
    dp->show(immediate);
  }
  dp->set_value(cockpit->dp_value, false);
  int row = 1;
  for (const record_t& r : records) r.gauge->place(row++, immediate);
}

}  // namespace varune::Interface
