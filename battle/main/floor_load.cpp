// Floor loading into the battle and the start of the battle main.
#include <string>

#include "data/game_ports.h"
#include "battle/floor/floor_select.h"
#include "battle/main/main.h"
#include "battle/ports/driver.h"
#include "battle/main/set_up.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_floor_load {

// build and generate use this seed for the layout and finish_stratum takes it again for the stage,
// so system.seeds has to stay unchanged between the two steps.
stratum::floor_seed_t seed_of(const system_data_t& system) { return stratum::floor_seed_from(system.seeds); }

// Two addresses within one system, as integers. The static_cast to the has_3d_t base has to come
// before the integer cast, because it moves the pointer to that base, which need not sit at the
// start of the object.
std::uintptr_t owner_a(const system_t& system) { return reinterpret_cast<std::uintptr_t>(&system); }
std::uintptr_t owner_b(const system_t& system) {
  return reinterpret_cast<std::uintptr_t>(static_cast<const core::has_3d_t*>(&system));
}

}  // namespace detail_floor_load

// Takes the floor's word, serial and level from script variables, resets what belonged to the
// floor before, then lets the floor type choose between load_stratum and generate_stratum. False
// means no table row or a failed build.
bool system_t::do_BTL_LoadStratum(bool keep) {
  floor_entry.floor_word = data::get_ivalue(kFloorWordVariable);
  stage_mode = static_cast<std::uint8_t>(floor_type_of(floor_entry.floor_word));
  capture_enabled = capture_allowed_on_floor();
  summon_block = data::game_mode_state().summon_block != 0;
  floor_entry.floor_serial = data::get_ivalue(kFloorSerialVariable);
  floor_entry.floor_level = data::get_ivalue(kFloorLevelVariable);
  floor_entry.floor_row = info::floor_table().find(floor_entry.floor_serial);
  // Without a row the terrain is the default one, and the condition word is still rolled with it.
  const floor_terrain_t terrain =
      floor_entry.floor_row ? terrain_of(floorinf_terrain(*floor_entry.floor_row)) : floor_terrain_t{};
  roll_condition_word(condition_word, floor_entry, terrain);
  clear_floor_optionals();
  if (renemy) {
    renemy->entries.clear();
    renemy->prepare();
  }
  const info::floorinf_t* row = floor_entry.floor_row;
  // By this point the floor entry, stage mode, condition word and cleared tables already belong to
  // the new floor, so a false return does not restore the old state.
  if (!row) return false;
  const basic_string_t<char> name(floor_row_stage_name(*row));
  const std::int16_t width = floor_row_width(*row);
  const std::int16_t height = floor_row_height(*row);
  switch (floor_type_of(floor_entry.floor_word)) {
    case floor_monster:
    case floor_event: return load_stratum(2, floor_row_stratum(*row), name, 2, keep);
    case floor_rest: return generate_stratum(data::config_int(84, 5), data::config_int(85, 5), name, 2, keep);
    // A boss floor is generated when its row gives a height and loaded by key when the height is
    // 0: 12 x 10 calls generate_stratum(12, 10, ...), while 12 x 0 calls load_stratum with kind 1.
    case floor_boss:
      if (height != 0) return generate_stratum(width, height, name, 2, keep);
      return load_stratum(1, floor_row_stratum(*row), name, 2, keep);
    case floor_rescue: return generate_stratum(data::config_int(86, 9), data::config_int(87, 9), name, 2, keep);
    default:
      // The row's size counts just when the kFloorSized flag is set as well; a height without the
      // flag still loads by key.
      if ((floor_flags_of(floor_entry.floor_word) & kFloorSized) != 0 && height != 0)
        return generate_stratum(width, height, name, 2, keep);
      return load_stratum(0, floor_row_stratum(*row), name, 2, keep);
  }
}

void system_t::clear_floor_optionals() {
  enemy_table_row.reset();
  object_table_row.reset();
  reward_table_row.reset();
  extra_table_row.reset();
}

bool system_t::load_stratum(std::int32_t kind, std::int32_t key, const basic_string_t<char>& name,
                            std::int32_t variant, bool keep) {
  namespace d = detail_floor_load;
  // The size is known after build_floor has filled it in. Zeroing it first means a failed build
  // leaves 0 x 0 and not the size of the previous floor.
  floor_entry.width = 0;
  floor_entry.height = 0;
  stratum_desc = std::make_unique<stratum_desc_t>(stratum_desc_t{1, variant, key, 0, 0, name});
  stratum::int_point_t size{0, 0};
  if (!stratum->build_floor(d::seed_of(*this), d::owner_a(*this), d::owner_b(*this), kind,
                            static_cast<std::uint32_t>(key), &size))
    return false;
  floor_entry.width = size.x;
  floor_entry.height = size.y;
  return finish_stratum(name, variant, keep);
}

bool system_t::generate_stratum(std::int32_t width, std::int32_t height, const basic_string_t<char>& name,
                                std::int32_t variant, bool keep) {
  namespace d = detail_floor_load;
  // The size is the caller's here, so unlike in load_stratum it is recorded before the build and
  // stays in the entry if the build fails.
  floor_entry.width = width;
  floor_entry.height = height;
  stratum_desc = std::make_unique<stratum_desc_t>(
      stratum_desc_t{2, variant, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), name});
  if (!stratum->build(d::seed_of(*this), d::owner_a(*this), d::owner_b(*this), stratum::CreateOpenMap(width, height)))
    return false;
  return finish_stratum(name, variant, keep);
}

bool system_t::finish_stratum(const basic_string_t<char>& name, std::int32_t variant, bool /*keep*/) {
  const stratum::floor_seed_t seed = detail_floor_load::seed_of(*this);
  // The callback gets the holder's address and looks inside when it runs, so an emptied holder
  // makes it return false. The holder itself must outlive the callback.
  stratum::floor_holder_t* holder = stratum.get();
  // A copy for the capture, so the callback does not depend on the caller's reference.
  const basic_string_t<char> stage = name;
  load_field([holder, seed, stage, variant](core::field_work_t& work) {
    if (!*holder) return false;
    return (*holder)->assemble_stage(work, seed, variant, stage.c_str() ? stage.c_str() : "");
  });
  // Read after load_field. Bit 0 of the field's flags selects 5; a clear bit or an empty holder
  // gives 1. holder_mode() hands this value out.
  const bool marked = *stratum && ((*stratum)->field.flags() & 0x01) != 0;
  impl->shadow_phase = marked ? 5 : 1;
  graphic::update_camera_snapshot();
  return true;
}

std::int32_t system_t::holder_mode() const { return impl->shadow_phase; }

// ---- the start of the battle main ----

void system_t::begin_main() {
  on_initialized();
  run_booster.reset();
  // The first player unit of the unit map.
  const std::shared_ptr<unit::unit_t> player = active_player();
  // Initialization and the booster reset are done even without an interface; just the opening
  // chain is left out.
  if (!interface) return;
  Interface::interface_t& view = *interface;
  // From here the scene stays busy (a stepping scene without a live busy
  // token is suspended under the story screens at its next draw): the
  // opening chain carries a token to the battle main, which keeps it until
  // it ends, and control then goes back to the script.
  auto hold = std::make_shared<std::int32_t>(1);
  // The token has to be listed before the next line, which moves hold into the starter and leaves
  // it empty here.
  busy_tokens.tokens.push_back(hold);
  Interface::node_ptr make_main = view.call(battle_main_starter(*this, std::move(hold)));
  // With no player there is no caption, wait or radar, and the battle main hangs directly from the
  // main node.
  if (!player) {
    view.main_node()->push(std::move(make_main));
    return;
  }
  // The floor opening: the caption with the floor's name, a wait, the
  // opening command, the radar, then the battle main.
  const basic_string_t<char> caption(get_floor_name(data::get_ivalue(kFloorSerialVariable)));
  // Each later push goes to the node returned by the one before, so the steps form one sequence;
  // pushing them all on the main node would lose that order.
  Interface::node_ptr node = view.main_node()->push(view.show_caption(caption, nullptr, 0));
  node = node->push(view.make_wait_time(1.0));
  node = node->push(view.floor_opening_command());
  // Variable 5 is the radar mode that the radar keys write back in take_commands, so the last
  // chosen mode carries over to this floor.
  node = node->push(view.make_radar(data::get_ivalue(5)));
  node->push(std::move(make_main));
}

}  // namespace varune::battle
