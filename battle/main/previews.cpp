// The battle interface's previews: where a use or a throw from a menu would
// reach, marked on the floor while the menu holds the handle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "battle/logic/actions/valet_places.h"
#include "battle/logic/reach.h"
#include "battle/logic/rules.h"
#include "battle/logic/targets.h"
#include "battle/main/battle_io.h"
#include "battle/main/floor_markers.h"
#include "battle/main/hud_services.h"
#include "battle/main/main.h"
#include "battle/step/effect_helpers.h"
#include "battle/logic/view_refresh.h"
#include "battle/logic/visibility.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"
#include "stratum/floor.h"
#include "stratum/grid.h"

namespace varune::battle {

namespace detail_previews {

using logic::point_list_t;
using stratum::cell_rect_t;
using stratum::int_point_t;

// A cell off every floor, where units wait while a preview runs.
constexpr std::int32_t kParkCell = 327670;
// These two values are compared both with an entry's action id and with effect families, so they
// are shared by preview_cells_of and shatter_reach.
constexpr std::int32_t kWholeFloor = 0x220000F0;
constexpr std::int32_t kFloorButSelf = 0x220000F5;
// The effect kind for which a throw preview also draws a flight arc.
constexpr std::int32_t kThrowKind = 1;
constexpr std::int32_t kRegroupKind = 55;

// Such an entry parks a different set of units and has no unit cells marked from its reach.
bool repos_preview(const info::skillinf_t& e) { return e.has(info::fields::skill::repos); }
// For such an entry the reach groups are not marked; only whole-floor family cells and regrouping
// cells can appear.
bool targets_cells(const info::skillinf_t& e) { return e.has(info::fields::skill::at_cells); }
bool own_skill(const info::skillinf_t& e) { return e.has(info::fields::skill::basic_attack); }

// A unit is placed by the low corner of its rectangle: one of size 2 on columns 4 to 5 and rows 7
// to 8 gives (4, 7).
int_point_t cell_of(const unit::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

// The far edges are exclusive: a rectangle from (2, 3) to (4, 5) gives (2, 3), (3, 3), (2, 4) and
// (3, 4). This row by row order also settles ties for the landing cell.
void add_rect_cells(point_list_t& out, const cell_rect_t& r) {
  // 64-bit counters let the loop end even when an edge is the largest 32-bit value.
  for (std::int64_t y = r.y0; y < r.y1; ++y)
    for (std::int64_t x = r.x0; x < r.x1; ++x)
      out.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
}

bool contains(const point_list_t& cells, int_point_t c) {
  return std::find(cells.begin(), cells.end(), c) != cells.end();
}

// The square is enough for comparing distances and avoids a root. It needs 64 bits: a difference
// of 327670 squares to about 107 billion.
std::int64_t distance_sq(int_point_t a, int_point_t b) {
  const std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x, dy = static_cast<std::int64_t>(a.y) - b.y;
  return dx * dx + dy * dy;
}

// Units moved off the floor for a preview; each goes back to its exact
// rectangle when this ends.
class parked_t {
 public:
  parked_t() = default;
  // A copy would put the units back a second time, at a moment when they may have moved on.
  parked_t(const parked_t&) = delete;
  parked_t& operator=(const parked_t&) = delete;
  ~parked_t() {
    for (const auto& [unit, area] : saved_) {
      unit->has_area_t::area.x0 = area.x0;
      unit->has_area_t::area.y0 = area.y0;
      // The far edges are rebuilt from the unit's size, so the saved rectangle must have been a
      // square of that size and the size must not change while the unit is parked.
      unit->has_area_t::area.x1 = area.x0 + unit->size;
      unit->has_area_t::area.y1 = area.y0 + unit->size;
    }
  }
  // Park a unit only once per object. Areas are restored in the order they were saved, so a second
  // entry would hold the parking cell and put the unit back there.
  void park(const std::shared_ptr<unit::unit_t>& unit) {
    saved_.push_back({unit, unit->has_area_t::area});
    unit->has_area_t::area = {kParkCell, kParkCell, kParkCell + unit->size, kParkCell + unit->size};
  }

 private:
  // Holds shared handles, so a parked unit stays alive until its area has been restored.
  std::vector<std::pair<std::shared_ptr<unit::unit_t>, unit::area_t>> saved_;
};

// Parks the units the entry's target classes leave out, when they are
// outside the zone.
void park_units(parked_t& parked, system_t& system, const info::skillinf_t& entry,
                const view_zone_t& zone) {
  // An unused zone sets no limit on what is seen, so no unit has to be moved.
  if (!zone.used) return;
  const bool repos = repos_preview(entry);
  if (!repos && !targets_cells(entry)) return;
  for (const auto& [id, object] : system.units) {
    const std::shared_ptr<unit::unit_t> u = std::dynamic_pointer_cast<unit::unit_t>(object);
    if (!u) continue;
    const std::uint32_t flags = u->type_word().friend_flags();
    // Chooses who may be parked. A repos entry leaves units with any friend flag in place; the
    // others leave only those with bit 0x01. A unit with flags 0x02 thus stays for a repos entry
    // and is a candidate for a cell entry.
    if (repos ? flags != 0 : (flags & 0x01) != 0) continue;
    // Parking changes the unit's area and not the unit map, so the loop over the map stays valid.
    if (!zone.touches(*u)) parked.park(u);
  }
}

// The order of the tests matters: the cell is read only once a floor exists and the point is known
// to lie on it. A missing floor or an outside point counts as closed.
bool cell_open(const system_t& system, int_point_t c) {
  if (!system.stratum || !*system.stratum) return false;
  const stratum::implement_t& floor = *system.stratum->get();
  if (floor.cell_of(c) < 0) return false;
  return system.stratum->cell_at(c).walkable != 0;
}

bool unit_hidden(const unit::unit_t& u) { return u.hidden_query(); }

logic::reach_t reach_of(const unit::unit_t& player, const info::skillinf_t& entry) {
  // Only the player's own skills have their range worked out from the entry. Any other entry gets
  // the plain reach, which depends on the player and the facing alone.
  if (own_skill(entry))
    return logic::reach_query(entry, entry.has(info::fields::skill::line), player, player.dir,
                              logic::default_random_source(entry));
  return logic::plain_reach(player, player.dir);
}

// Rows come before columns, so (9, 1) sorts before (0, 2). The binary searches below need lists
// sorted in exactly this order, which sort_unique_cells must produce.
bool cell_less(int_point_t a, int_point_t b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// The category of the goods that shatter where they land.
constexpr std::int32_t kShatteringCategory = 0x21000061;

// Where a thrown good that shatters spreads its effect: a second reach from
// the entry's range with the area of the good's own effect. No groups for
// any other item, or a good whose effect covers the whole floor, the plain
// area or the floor around the player.
logic::reach_t shatter_reach(const unit::unit_t& player, const info::skillinf_t& entry, const data::item_t& item) {
  // The row attached to the item is preferred; the table is searched by id only when there is
  // none.
  const info::unitinf_t* row = item.info ? item.info : info::unit_table().find(item.id);
  if (!row || row->type() != 10 || row->second_id() != kShatteringCategory) return {};
  const info::skillinf_t* own = info::skill_table().find(item.id);
  // A good without a skill row gets kind 0 and leaves at the next line with no groups.
  const std::int32_t kind = own ? logic::effect_id_family(*own) : 0;
  if (kind == 0 || kind == kWholeFloor || kind == logic::range_id::area_default || kind == kFloorButSelf) return {};
  logic::range_record_t record;
  record.action_id = entry.action_id();
  unit::passive_set_t rows;
  player.passives_of_kind(rows, 86);
  // Each passive row is entered with a count of 1 in the local record.
  for (const info::passiveinf_t* r : rows) record.counts[r] = 1;
  logic::random_source_t source;
  source.kind = kind;
  // The random state starts from the same seed at each call, so repeating a preview for an
  // unchanged floor does not shift the result through chance.
  source.state.x = logic::standard_seed;
  return logic::reach_query(entry, record, entry.has(info::fields::skill::line), player, player.dir, source);
}

}  // namespace detail_previews

// Gives the cells that the valets would take, sorted and without duplicates. The list is cleared
// first, so it is empty whenever this returns false.
bool regroup_cells(unit::unit_t& player, const info::skillinf_t& entry, logic::point_list_t& cells) {
  cells.clear();
  if (entry.effect_kind() != detail_previews::kRegroupKind || !player.system) return false;
  // A first gathering keeps the valets' positions in the dungeon record;
  // a preview performs nothing, so the record stays as it was.
  const bool kept_before = !logic::valet_positions().empty();
  logic::valet_place_map_t places;
  const bool applies = logic::reposition_valets(player, places, entry);
  // This comes before the early return, so the record is restored even when the regrouping does
  // not apply. Positions that were already there are left alone.
  if (!kept_before && !logic::valet_positions().empty())
    data::dungeon_store_t::body_for_change(data::dungeon_store()).rows.clear();
  if (!applies) return false;
  for (const auto& [id, place] : places) cells.push_back({place.x, place.y});
  logic::sort_unique_cells(cells);
  return true;
}

// Turns a reach into three sorted lists: reach, target and unit cells. The reach is taken by value
// because groups are dropped and extended on the way. A null zone means no limit of view. Units
// must already be parked if they are to be kept out, since the reach arrives complete.
preview_cells_t preview_cells_of(const system_t& system, const unit::unit_t& player, const info::skillinf_t& entry,
                                 logic::reach_t reach, bool throwing, const view_zone_t* zone,
                                 const data::item_t* item) {
  using namespace detail_previews;
  const int_point_t home = cell_of(player);
  // The family cells: every cell of every target of a whole-floor use.
  point_list_t family;
  const std::int32_t first = entry.action_id();
  if ((first == kWholeFloor || first == kFloorButSelf) && logic::effect_id_family(entry) == kWholeFloor) {
    // Collected from all groups, so this has to run before the next step cuts them down to one.
    for (const logic::reach_group_t& g : reach.groups)
      for (const auto& t : g.targets) add_rect_cells(family, logic::rect_of(logic::area_of(*t)));
    logic::sort_unique_cells(family);
  }
  // A range round the user keeps only the group the player stands in.
  if (reach.own_group && reach.groups.size() > 1) {
    const auto mine = std::find_if(reach.groups.begin(), reach.groups.end(),
                                   [&](const logic::reach_group_t& g) { return contains(g.cells, home); });
    // When no group holds the player's cell, all groups stay, and the test for a single group
    // below then marks none of them.
    if (mine != reach.groups.end()) {
      // The group is moved out first because the iterator points into the vector that is about to
      // be cleared.
      logic::reach_group_t kept = std::move(*mine);
      reach.groups.clear();
      reach.groups.push_back(std::move(kept));
    }
  }
  const bool zoned = zone && zone->used;
  point_list_t thrown, targets, units;
  if (!targets_cells(entry)) {
    // A throw gathers its range apart from the targets, so it can be shown as reach; any other use
    // shows the range itself as target cells.
    point_list_t& dest = throwing ? thrown : targets;
    // Several groups leave the range unmarked, because the preview cannot say which one would
    // apply.
    if (reach.groups.size() == 1 && !reach.groups[0].cells.empty()) {
      logic::reach_group_t& g = reach.groups[0];
      dest.insert(dest.end(), g.cells.begin(), g.cells.end());
      // The landing cell: the target cell inside the group nearest the
      // player; the first one met on ties.
      bool landed = false;
      int_point_t landing{};
      if (throwing) {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const auto& t : g.targets) {
          // A target outside the zone is passed over, so the landing mark does not point to it.
          if (zoned && !zone->touches(*t)) continue;
          point_list_t cells;
          add_rect_cells(cells, logic::rect_of(logic::area_of(*t)));
          for (const int_point_t& c : cells) {
            if (!contains(g.cells, c)) continue;
            const std::int64_t d = distance_sq(c, home);
            // The strict comparison keeps the first cell on a tie. From home (5, 5), (5, 7) scores
            // 4 and a later (7, 5), also 4, does not replace it, but (6, 6) with 2 does.
            if (d < best) {
              best = d;
              landing = c;
              landed = true;
            }
          }
        }
      }
      // Only the range itself is filtered for open cells. The landing, spread and family cells are
      // added afterwards and are kept whether open or not.
      dest.erase(std::remove_if(dest.begin(), dest.end(), [&](int_point_t c) { return !cell_open(system, c); }),
                 dest.end());
      if (!g.targets.empty() && landed) targets.push_back(landing);
      // A good that shatters also shows the area its effect covers.
      if (throwing && item) {
        logic::reach_t spread = shatter_reach(player, entry, *item);
        if (spread.groups.size() == 1 && !spread.groups[0].cells.empty()) {
          logic::reach_group_t& more = spread.groups[0];
          dest.insert(dest.end(), more.cells.begin(), more.cells.end());
          // Joining the spread's targets to the group lets the unit loop below mark them too, so
          // this must come before it. A unit found by both reaches is harmless, as duplicate cells
          // are removed later.
          g.targets.insert(g.targets.end(), more.targets.begin(), more.targets.end());
        }
      }
      if (!g.targets.empty()) {
        if (!repos_preview(entry)) {
          for (const auto& t : g.targets) {
            // Hidden units and units outside the zone get no mark, so the preview does not show
            // where they are.
            if (unit_hidden(*t) || (zoned && !zone->touches(*t))) continue;
            add_rect_cells(units, logic::rect_of(logic::area_of(*t)));
          }
        }
      }
    }
    dest.insert(dest.end(), family.begin(), family.end());
  } else if (!family.empty()) {
    // A cell entry shows targets only from the family list; without one the target list stays
    // empty.
    targets = family;
    std::sort(targets.begin(), targets.end(),
              [&](int_point_t a, int_point_t b) { return distance_sq(a, home) < distance_sq(b, home); });
  }
  preview_cells_t out;
  logic::sort_unique_cells(thrown);
  // The targets must be sorted before the reach is built, since the search below depends on it.
  logic::sort_unique_cells(targets);
  logic::sort_unique_cells(units);
  // Targets win over reach, so a cell gets only one of the two colours: thrown (4, 5) and (5, 5)
  // with target (5, 5) leaves (4, 5) as reach.
  for (const int_point_t& c : thrown)
    if (!std::binary_search(targets.begin(), targets.end(), c, cell_less)) out.reach.push_back(c);
  // The valets' new cells of a regrouping: unit cells, and reach cells
  // where they are not targets. The player is only read: every valet is
  // back on its cell when the computation returns.
  point_list_t regrouped;
  if (regroup_cells(const_cast<unit::unit_t&>(player), entry, regrouped)) {
    units.insert(units.end(), regrouped.begin(), regrouped.end());
    // Appending breaks the order and can repeat a cell where a valet stays put, so the list is
    // sorted again.
    logic::sort_unique_cells(units);
    for (const int_point_t& c : regrouped)
      if (!std::binary_search(targets.begin(), targets.end(), c, cell_less)) out.reach.push_back(c);
    logic::sort_unique_cells(out.reach);
  }
  out.targets = std::move(targets);
  out.units = std::move(units);
  // More than one row past the player's counts as below: from row 7, row 8 does not and row 9
  // does. Widening first keeps the addition from overflowing. Unit cells are not considered.
  const auto low = [&](int_point_t c) { return static_cast<std::int64_t>(c.y) > static_cast<std::int64_t>(home.y) + 1; };
  out.below = std::any_of(out.reach.begin(), out.reach.end(), low) ||
              std::any_of(out.targets.begin(), out.targets.end(), low);
  return out;
}

view_zone_t view_zone(const system_t& system, const unit::unit_t& player) {
  view_zone_t z;
  // The zone keeps a bare pointer, so it must not outlive the player's unit.
  z.player = &player;
  z.room = step::room_of(system, stratum::to_grid_no(detail_previews::cell_of(player)));
  const step::sight_t sight = step::sight_of(player);
  z.range = sight.range;
  z.blind = sight.blind;
  // The limit applies outside a room, where the room is -1, and to a blinded player anywhere. A
  // seeing player in a room has no limit.
  z.used = z.room == -1 || z.blind;
  return z;
}

bool view_zone_t::touches(const unit::unit_t& unit) const {
  // A zone without a player touches nothing. The area test uses the player's current cell, not one
  // saved when the zone was made.
  return player && logic::areas_touch(*player, unit, room, {range, blind});
}

// Works out how far, how high and how long the marker flies. With facing 0, range 10 and m 1 the
// throw is long: 9.85 times 0.8 gives a reach of 7.88, a height of 7.5 and a time of 1. With range
// 5 and m 0.5 it is short: 4.1 is capped at 4, the height is 3.75 and the time about 0.56.
throw_arc_t throw_arc(std::int32_t facing, float m, std::int32_t range) {
  throw_arc_t arc;
  arc.short_throw = std::fabs(m) < 1.0f;
  float t = static_cast<float>(range) - (arc.short_throw ? 0.9f : 0.15f);
  // Facings 2 and 6 keep the plain length. The others cap a short throw, and only 0 and 4 also
  // scale a long one.
  switch (facing) {
    case 0: t = arc.short_throw ? std::min(t, 4.0f) : t * 0.8f; break;
    case 1:
    case 7: if (arc.short_throw) t = std::min(t, 4.0f); break;
    case 3:
    case 5: if (arc.short_throw) t = std::min(t, 3.75f); break;
    case 4: t = arc.short_throw ? std::min(t, 3.75f) : t * 1.2f; break;
    default: break;
  }
  arc.reach = t;
  arc.height = 5.0f * (arc.short_throw ? 0.75f : 1.5f);
  const double time = std::pow(static_cast<double>(m), 0.8333333);
  // A negative m gives NaN here, which std::max would pass through as its first argument, so it is
  // tested apart. An m of 0 is raised to 0.01 as well.
  arc.time = std::isnan(time) ? 0.01 : std::max(time, 0.01);
  return arc;
}

// Null when there is no system or active player; otherwise the caller receives the handle of the
// mark on the player's cell.
std::shared_ptr<void> io_t::mark_player_cell() {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = s ? s->active_player() : nullptr;
  if (!p) return nullptr;
  return mark_cells(*s, kTargetCellColour, {detail_previews::cell_of(*p)});
}

preview_cells_t io_t::preview_cells(const info::skillinf_t* entry, const data::item_t* item, bool throwing) {
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = s ? s->active_player() : nullptr;
  if (!p || !entry) return {};
  const view_zone_t zone = view_zone(*s, *p);
  // Only computes cells and marks nothing. No units are parked here, so the reach is taken with
  // all units where they stand, which can differ from what preview shows.
  return preview_cells_of(*s, *p, *entry, detail_previews::reach_of(*p, *entry), throwing, &zone, item);
}

namespace detail_previews {

io_t::preview_record_t record_of(preview_t preview) {
  io_t::preview_record_t out;
  // Read before the preview is moved into the handle below. The handle stays null when there is
  // neither a marker nor an arc to keep alive.
  out.below = preview.below;
  if (preview.markers || preview.arc) out.handle = std::make_shared<preview_t>(std::move(preview));
  return out;
}

}  // namespace detail_previews

io_t::preview_record_t io_t::preview_use(const info::skillinf_t* entry, std::int32_t) {
  return detail_previews::record_of(preview(entry, nullptr, false));
}

io_t::preview_record_t io_t::preview_throw(const info::skillinf_t* entry, const data::item_t* item) {
  return detail_previews::record_of(preview(entry, item, true));
}

preview_t io_t::preview(const info::skillinf_t* entry, const data::item_t* item, bool throwing) {
  using namespace detail_previews;
  const std::shared_ptr<system_t> s = locked_system();
  const auto p = s ? s->active_player() : nullptr;
  if (!p || !entry) return {};
  const view_zone_t zone = view_zone(*s, *p);
  preview_cells_t cells;
  {
    // The units are parked only inside this block. The reach has to be computed while they are
    // away, and they must be back before the markers are made. The destructor also restores them
    // if the computation throws.
    parked_t parked;
    park_units(parked, *s, *entry, zone);
    cells = preview_cells_of(*s, *p, *entry, reach_of(*p, *entry), throwing, &zone, item);
  }
  preview_t out;
  // One shared array owns the four marker handles, so they are released together.
  out.markers = std::make_shared<std::array<std::shared_ptr<void>, 4>>();
  (*out.markers)[0] = floor_overlay(*s);
  (*out.markers)[1] = mark_cells(*s, kReachCellColour, cells.reach);
  (*out.markers)[2] = mark_cells(*s, kTargetCellColour, cells.targets);
  (*out.markers)[3] = mark_unit_cells(*s, cells.units);
  out.below = cells.below;
  // The arc needs both a throw from the menu and an entry of this effect kind; other throws show
  // cells only.
  if (throwing && entry->effect_kind() == kThrowKind) {
    const std::int32_t d = p->dir;
    const throw_arc_t arc = throw_arc(d, entry->get(info::fields::throw_params::flight_a), entry->get(info::fields::throw_params::range));
    const int_point_t step = stratum::dir_offset(d);
    const int_point_t home = cell_of(*p);
    // Turns a length along the facing into a floor position: from (4, 7) with step (1, 0), 2.5
    // gives cell position (6.5, 7). Only world x and z are used, as the arc's height is passed
    // separately.
    const auto floor_point = [&](float along) {
      const D3DXVECTOR3 w = stratum::grid_to_world(
          {static_cast<float>(home.x) + along * static_cast<float>(step.x),
           static_cast<float>(home.y) + along * static_cast<float>(step.y)});
      return Interface::float_point_t{w.x, w.z};
    };
    // The scene may already be gone; the marker is then requested with a null presentation.
    const std::shared_ptr<main_t> scene = locked_main();
    out.arc = flight_marker(scene ? scene->presentation : nullptr, floor_point(arc.start), floor_point(arc.reach),
                            arc.height, 3.75f, arc.time);
    // For these three facings the preview counts as below even when no marked cell lies that far
    // down.
    if (d == 3 || d == 4 || d == 5) out.below = true;
  }
  return out;
}

basic_string_t<char> io_t::entry_caption(const info::skillinf_t* entry) {
  if (!entry) return {};
  const std::int32_t id = entry->id();
  // A skill of the player's own: while his skill record for it is not
  // flagged, the group-8 text its value names.
  if (detail_previews::own_skill(*entry)) {
    const std::shared_ptr<system_t> s = locked_system();
    if (const auto p = s ? s->active_player() : nullptr) {
      for (const info::skill_entry_ref_t& choice : p->skill_list().choices) {
        if (!choice.entry || choice.entry->skill_id() != id) continue;
        if (choice.flag == 0) {
          const basic_string_t<char>& text = data::text_find(8, choice.value);
          if (!text.empty()) return text;
        }
        // The first match ends the search. If it is flagged or its text is empty, the general
        // texts below are used instead.
        break;
      }
    }
  }
  const basic_string_t<char>& third = data::text_list_item(1, id, 3);
  if (!third.empty() && valet_present(id)) {
    // The valet text needs all three: a non-empty text, the valet being present, and at least one
    // row of the entry with effect kind 75. Otherwise the ordinary text is returned.
    const auto rows = step::equal_range_skillinf(*entry);
    if (std::any_of(rows.begin(), rows.end(), [](const info::skillinf_t& r) { return r.effect_kind() == 75; }))
      return third;
  }
  return data::text_list_item(1, id, 1);
}

}  // namespace varune::battle
