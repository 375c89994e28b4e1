/*
 * Decides whether an actor's marker is active and keeps the core's set of marked units. Lists,
 * reveal changes and new holds all lead to marker_t::update, which tries the fixed cases first,
 * then the listed case with its holds, and last the reveal flags. A held listed marker gets a
 * watcher node that calls update again once its holds have expired. Code that edits the marked set
 * also zeroes saved_valid, so that the next backup encodes the set afresh.
 */
#include "interface/actors/marker.h"

#include "data/game_record.h"
#include "interface/actors/actor.h"
#include "interface/core/implement.h"
#include "stratum/floor.h"
#include "vlib/packed_writer.h"

namespace varune::Interface {

namespace detail_marker {

data::id_set_t& marked_units(implement_t& core) { return data::keyed_section_t::entries_b(core.marker_set); }

// Trims from the back only, so a dead entry under a live one stays. The list still ends up empty
// exactly when no hold is alive, which is what update and the watcher test.
void pop_expired(std::vector<std::weak_ptr<const void>>& holds) {
  while (!holds.empty() && holds.back().expired()) holds.pop_back();
}

}  // namespace detail_marker

std::uint8_t& marker_defer_flag() {
  static std::uint8_t flag = 0;
  return flag;
}

// Kinds 0 and 13 give false here; update settles them before it asks. Flags of 0x06 show kind 1
// (0x04) and kinds 7 to 12 (0x02), and no others.
bool reveal_shows(std::int32_t flags, std::int32_t kind) {
  switch (kind) {
    case 1: return (flags & 0x04) != 0;
    case 2: return (flags & 0x20) != 0;
    case 3: return (flags & 0x10) != 0;
    case 4: return (flags & 0x08) != 0;
    case 5:
    case 6: return (flags & 0x40) != 0;
    default: return kind >= 7 && kind <= 12 && (flags & 0x02) != 0;
  }
}

void marker_t::update(implement_t& core) {
  if (kind == 0) {
    active = false;
    return;
  }
  if (kind == 13 || marked) {
    active = true;
    return;
  }
  if (listed) {
    bool held = true;
    if (!marker_defer_flag()) {
      detail_marker::pop_expired(holds);
      active = holds.empty();
      if (active) {
        // Kinds 7 to 12 become active without being marked, so a later hold can still affect them.
        if (kind >= 1 && kind <= 6) {
          marked = true;
          detail_marker::marked_units(core).insert(unit);
          core.marker_set.saved_valid = 0;
        }
        return;
      }
    }
    // The marker keeps only a weak reference, so the node lives through the scene core. Without a
    // scene core it dies at the end of this block and a later update makes another.
    if (held && !owner.expired() && watcher.expired()) {
      auto node = std::make_shared<watcher_t>(owner, this, &core);
      watcher = node;
      if (core.scene_core) {
        core.scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(node));
        suicider::container_t::adopt(core.scene_core->owned, node);
      }
    }
  }
  // A held listed marker gets here too, so the reveal flags can show it in spite of its holds.
  active = core.reveal_flags != 0 && reveal_shows(core.reveal_flags, kind);
}

void marker_t::reset(implement_t& core) {
  active = false;
  // Kind 13 is marked without entering the core's set, so it has nothing to erase.
  if (kind == 13) {
    marked = true;
    return;
  }
  if (marked) {
    marked = false;
    detail_marker::marked_units(core).erase(unit);
    core.marker_set.saved_valid = 0;
  }
}

marker_t::watcher_t::watcher_t(std::weak_ptr<actor_t> actor, marker_t* marker, implement_t* core)
    : advancer::node_t(0), actor(std::move(actor)), marker(marker), core(core) {}

void marker_t::watcher_t::advance(const inputter::state_t&) {
  if (std::shared_ptr<actor_t> keep = actor.lock()) {
    detail_marker::pop_expired(marker->holds);
    if (!marker->holds.empty()) return;
    const std::uint8_t saved = marker_defer_flag();
    // With the flag set, update would skip the holds and settle nothing, so it is cleared for this
    // one call and then put back.
    marker_defer_flag() = 0;
    marker->update(*core);
    marker_defer_flag() = saved;
  }
  suicide();
}

void actor_t::add_marker_hold(std::weak_ptr<const void> key) {
  if (key.expired()) return;
  detail_marker::pop_expired(marker.holds);
  marker.holds.push_back(std::move(key));
  if (core) marker.update(*core);
}

void actor_t::add_radar_hold(std::weak_ptr<const void> key) {
  if (key.expired()) return;
  detail_marker::pop_expired(marker.radar_holds);
  marker.radar_holds.push_back(std::move(key));
}

void apply_marker_set(implement_t& core, const std::set<UNIT_ID>& listed, bool flag) {
  detail_marker::marked_units(core).clear();
  core.marker_set.saved_valid = 0;
  for (auto& [unit, actor] : core.actors) {
    if (!actor) continue;
    actor->marker.listed = listed.count(unit) != 0;
    actor->marker.update(core);
  }
  apply_reveal(core, flag);
}

void apply_reveal(implement_t& core, bool flag) {
  for (auto& [unit, actor] : core.actors)
    if (actor) actor->marker.update(core);
  const bool reveal = (core.reveal_flags & 1) != 0;
  if (reveal == core.reveal_state) return;
  core.reveal_state = reveal;
  stratum::floor_holder_t* holder = core.record.floor;
  if (!holder || !*holder) return;
  stratum::implement_t& floor = *holder->get();
  if (reveal || flag) {
    floor.reveal_radar_map();
  } else {
    for (ROGUE::RogueTile& t : floor.map->tiles) {
      if (t.radar_flags & stratum::radar_revealed) floor.state_dirty = true;
      t.radar_flags &= ~stratum::radar_revealed;
    }
    floor.radar.RedrawRadar();
  }
  floor.radar.RedrawRadar();
}

void backup_marker_set(implement_t& core, backup_store_t& store) {
  data::lazy_section_t<data::id_set_t>& section = core.marker_set;
  // The ids are encoded only after a change; two backups in a row without one store the same
  // bytes.
  if (!section.saved_valid) {
    value_writer_t writer(packed_array);
    for (std::int32_t unit : detail_marker::marked_units(core)) writer.write(unit);
    section.saved_bytes = writer.finish();
    section.saved_valid = 1;
  }
  store["marker"] = section.saved_bytes;
}

std::vector<std::int32_t> implement_t::marker_ids() {
  const data::id_set_t& marked = detail_marker::marked_units(*this);
  return std::vector<std::int32_t>(marked.begin(), marked.end());
}

// Empties the core's set alone; the marked flags inside the actors stay as they are.
void implement_t::clear_marker_ids() {
  detail_marker::marked_units(*this).clear();
  marker_set.saved_valid = 0;
}

std::set<UNIT_ID> restore_marker_set(implement_t& core, const backup_store_t& store) {
  auto it = store.find("marker");
  if (it == store.end()) return {};
  core.marker_set.saved_bytes = it->second;
  core.marker_set.saved_valid = 1;
  // Cleared before marked_units is called, so that the set comes from the new bytes. The swap then
  // empties it, and saved_valid is dropped because the bytes no longer match.
  core.marker_set.decoded = 0;
  std::set<UNIT_ID> out;
  out.swap(detail_marker::marked_units(core));
  core.marker_set.saved_valid = 0;
  return out;
}

}  // namespace varune::Interface
