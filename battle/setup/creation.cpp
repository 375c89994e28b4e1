// Units and floor objects made at run time: enemies and NPCs, traps and
// plain floor objects, their handles and seeds, and the gated race pick.
#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "battle/scene/actor_setup.h"
#include "data/game_ports.h"
#include "battle/setup/creation.h"
#include "battle/ports/factory.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "data/dungeon_modes.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_creation {

// The first kind-0x31 entry of the row's mutant list whose unit has a row.
const info::unitinf_t* mutant_form(std::int32_t id) {
  for (const info::mutantinf_t& entry : info::mutant_table().rows()) {
    if (entry.id() != id || entry.kind() != 0x31) continue;
    // A matching entry whose unit has no row does not end the search; later entries still get
    // their chance.
    if (const info::unitinf_t* row = info::unit_table().find(entry.unit_id())) return row;
  }
  return nullptr;
}

// Difficulty level offset: the band table of normal or rank units.
std::int32_t difficulty_offset(const info::difficultyinf_t* difficulty, std::int32_t level, bool rank) {
  if (!difficulty) return 0;
  namespace f = info::fields::difficulty;
  // The block is read as 16-bit numbers, from the boss table for rank units and the normal one
  // otherwise. Without a difficulty the offset is 0.
  const auto* pairs = reinterpret_cast<const std::int16_t*>(difficulty->block(rank ? f::boss_exp_bands : f::exp_bands));
  static const std::int16_t none = 0;
  return *data::band_lookup(level, pairs, &none);
}

}  // namespace detail_creation

// Turns the four generator words by amounts taken from the cell, without advancing the generator,
// so the same state and cell give the same seed. Cell (3, 5) rotates by 6, 3, 5 and 8 bits. The
// unsigned casts and the mask keep each amount within 0 to 31, even for negative coordinates.
std::array<std::uint32_t, 4> unit_seed(const xorshift128_t& seeds, std::int32_t x, std::int32_t y) {
  const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
  return {std::rotl(seeds.x, static_cast<int>((ux ^ uy) & 31u)), std::rotl(seeds.y, static_cast<int>(ux & 31u)),
          std::rotl(seeds.z, static_cast<int>(uy & 31u)), std::rotl(seeds.w, static_cast<int>((ux + uy) & 31u))};
}

gameid::UNIT_ID system_t::next_object_handle() {
  if (!stratum_token) stratum_token = std::make_shared<std::int32_t>(1);
  return unit::next_object_id(*stratum_token);
}

system_t::entered_unit_t system_t::make_npc_unit(const info::unitinf_t& first_row, stratum::int_point_t point,
                                                 std::int32_t dir, std::int32_t kind, std::int32_t level, bool rank,
                                                 bool mutant, bool quiet, const Interface::node_ptr& chain,
                                                 std::uint8_t flag, std::int32_t extra) {
  const info::unitinf_t* row = &first_row;
  // The mutant form, followed while it names a row not visited yet.
  if (mutant) {
    // The first row counts as visited, which ends loops: with A leading to B and B back to A, the
    // walk stops at B.
    std::set<std::int32_t> visited{row->id()};
    while (row->has(info::fields::creature::has_mutant)) {
      const info::unitinf_t* form = detail_creation::mutant_form(row->id());
      if (!form || !visited.insert(form->id()).second) break;
      row = form;
    }
  }
  // The smallest 32-bit integer stands for the floor's own level, so 0 remains usable as a real
  // level.
  std::int32_t lv = level == static_cast<std::int32_t>(0x80000000u) ? floor_entry.floor_level : level;
  // The band is looked up with the level before the mutant bonus, so adding configuration 112
  // earlier could select another band.
  if (kind == 1) lv += detail_creation::difficulty_offset(difficulty, lv, rank);
  std::uint32_t type = rank ? 0x200u : 0x100u;
  if (mutant) {
    // Type and bonus depend on the request alone: a mutant whose row has no further form still
    // gets them.
    type = rank ? 0xE00u : 0xC00u;
    lv += data::config_int(112, 0);
  }
  const std::array<std::uint32_t, 4> seed = unit_seed(seeds, point.x, point.y);
  const std::uint32_t words[4] = {seed[0], seed[1], seed[2], seed[3]};
  // The token is dereferenced in the next call, so it must exist by now. next_object_handle
  // creates it in the same way, and both draw on the one token.
  if (!stratum_token) stratum_token = std::make_shared<std::int32_t>(1);
  unit::object_init_t init =
      unit::unit_init_from_parameters(this, *stratum_token, words, row, point.x, point.y, dir, type, nullptr);
  init.general = flag;
  // The lower limit is -2147483647, so the value that means the floor's level above is never
  // passed to the factory as a level.
  std::shared_ptr<unit::unit_t> made = unit_factory().make_enemy(init, std::max(lv, -0x7FFFFFFF), extra);
  // A failed creation leaves before the unit map, the staying list and the version are touched.
  if (!made) return {};
  units[made->id] = made;
  // A boss keeps the battle staying (the amounts' configuration-52 factor),
  // as on a restored floor.
  if (made->type_word().is_boss()) staying_units.push_back(made);
  // The step from -1 goes to 1, so counting up through the negative numbers never lands on 0.
  units_version = units_version == -1 ? 1 : units_version + 1;
  if (row->has(info::fields::creature::standing)) blocking_unit_cells.reset();
  Interface::node_ptr appearance;
  // A quiet creation returns a null appearance and pushes nothing. Otherwise the unit is presented
  // even without a chain; the show command needs both a chain and an interface.
  if (!quiet) {
    appearance = unit::present_enemy(*this, *made, false);
    if (chain && interface) chain->push(interface->show(made->id, true, false));
  }
  return {made, appearance};
}

system_t::made_lower_t system_t::add_lower(const info::unitinf_t& row, stratum::int_point_t point,
                                           std::int32_t level, std::int32_t hidden,
                                           const Interface::node_ptr& chain, std::int32_t look) {
  const std::int32_t kind = row.type();
  // Types 6 to 11 are refused before a handle is requested.
  if (kind >= 6 && kind <= 11) return {};
  lower_request_t request;
  request.row = &row;
  request.handle = next_object_handle();
  request.x = point.x;
  request.z = point.y;
  request.trap = kind == 3 || kind == 4 || kind == 5 || kind == 12;
  if (request.trap) {
    // Here 0 selects the row's own level, unlike make_npc_unit, where 0 is a level in itself.
    request.level = level == 0 ? row.get(info::fields::object::level) : level;
    request.hidden = row.has(info::fields::object::hidden);
    // Only sub-kind 5 takes its value from the row; other traps get the largest 32-bit integer.
    request.value = row.get(info::fields::object::sub_kind) == 5 ? row.get(info::fields::object::value) : 0x7FFFFFFF;
  }
  std::shared_ptr<unit::lower_t> object = unit_factory().make_lower(request);
  if (!object) return {};
  lowers.add(object);
  // Zero keeps the state from the request. A negative value hides the trap only if its row has the
  // hidden field, and a positive one shows it: -1 with the field gives true, 2 gives false.
  if (hidden != 0 && request.trap) unit_factory().set_trap_hidden(*object, row.has(info::fields::object::hidden) && hidden < 1);
  // The remembered marker cells are dropped after the object has joined the list, so a rebuild can
  // include it.
  if (row.id() == 0x3F7) marker_object_cells.reset();
  Interface::node_ptr command;
  if (interface) {
    command = unit::present_lower(*this, *object, look != 0);
    if (chain) chain->push(interface->make_wait_time(0.0));
  }
  return {object, request.handle, command};
}

made_item_t add_select_item(system_t& system, const info::unitinf_t& row, stratum::int_point_t point,
                            std::int32_t mode, data::item_t item, const Interface::node_ptr& chain) {
  // The known-item mark: a kind the dungeon record holds revealed and seen
  // lies on the floor revealed.
  const std::uint32_t reveal = (item.flags >> 3) & 3u;
  const bool marks = mode == 0 || mode == 2 || mode == 3 || mode == 4 || (mode == 5 && reveal == 0);
  if (marks && item.id != 0) {
    const bool plain = (data::item_rules_t::row_flags(item) & data::item_always_identified) == 0;
    if ((reveal == 0 && plain) || reveal == 1) {
      // The low byte must be exactly 2 and the high byte non-zero: 0x0102 passes, 0x0002 does not.
      // The flags then get bit 4 without bit 3, making the reveal number 2. This has to happen
      // before the item is copied into the request, and it changes only this function's own copy.
      const std::uint16_t known = data::keyed_c_count(data::dungeon_store(), item.id);
      if ((known & 0xFFu) == 2 && (known >> 8) != 0) item.flags = (item.flags | 0x10u) & ~0x08u;
    }
  }
  item_request_t request;
  request.row = &row;
  request.handle = system.next_object_handle();
  request.x = point.x;
  request.z = point.y;
  request.item = item;
  std::shared_ptr<unit::litem_t> object = unit_factory().make_item(request);
  if (!object) return {};
  system.lowers.add(object);
  Interface::node_ptr command;
  if (system.interface) {
    command = unit::present_item(system, *object);
    if (chain) chain->push(system.interface->make_wait_time(0.0));
  }
  return {object, command};
}

std::int32_t floor_level_band(const system_t& system, std::int32_t level, bool boss) {
  return detail_creation::difficulty_offset(system.difficulty, level, boss);
}

system_data_t::race_distributer_t& enemy_races(system_t& system) {
  system_data_t::race_distributer_t& races = system.race_distributer();
  const floor_entry_t& floor_entry = system.floor_entry;
  // Filled on first use, then reused while it has entries. The row keyed by the smallest integer
  // supplies the race of each column, and the floor's row supplies its weight; columns with no
  // positive weight are left out.
  if (races.entries.empty() && floor_entry.floor_row) {
    const info::floorinf_t* header = info::floor_table().find(static_cast<std::int32_t>(0x80000000u));
    for (int column = 1; column <= 16 && header; ++column) {
      const float weight = floor_entry.floor_row->weight(column);
      const float race = header->weight(column);
      // Truncated; a number outside the integers names no race.
      const bool whole = std::isfinite(race) && race >= -2147483648.0f && race < 2147483648.0f;
      if (weight > 0.0f) races.add(weight, whole ? static_cast<gameid::RACE_ID>(race) : 0);
    }
    races.prepare();
  }
  return races;
}

std::int32_t gated_race_pick(gated_pick_t& context, system_data_t::race_distributer_t& distributer) {
  // The decision is stored in the context, so later picks with the same context do not count
  // again, even if units were added in between.
  if (!context.answer) {
    if (context.force || !context.system) {
      // Without a system and without force the answer is false, and the function returns 0.
      context.answer = context.force;
    } else {
      system_t& system = *context.system;
      std::int32_t count = 0;
      for (const auto& [id, object] : system.units) {
        const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
        if (!u || (u->unit_class != unit::unit_class_t::enemy && u->unit_class != unit::unit_class_t::npc)) continue;
        if (u->current_row && u->current_row->has(info::fields::creature::standing)) continue;
        // Written as a negated comparison so that a life that is not a number is left out too.
        if (!(u->life() >= 1.0)) continue;
        ++count;
      }
      const std::uint32_t rooms = system.stratum && *system.stratum ? system.stratum->get()->room_count : 0;
      // With configuration 88 at 0.5 and 5 rooms the product is 2.5, which the default rounding
      // mode takes to the even 2: one counted unit allows a pick, two do not. Without a stratum
      // the limit is 0 and no pick is allowed.
      const double limit = std::nearbyint(data::config_real(88, 1.0) * static_cast<double>(rooms));
      context.answer = static_cast<double>(count) < limit;
    }
  }
  return *context.answer ? distributer.pick(0) : 0;
}

}  // namespace varune::battle
