/*
 * Answers the script layer's questions about the running battle and passes its floor and MP
 * notifications on. The port object has no fields: methods that need the system fetch it when
 * called, so nothing here can outlive a battle. install_data_script_port puts the object's address
 * into the script bindings' port table.
 */
#include "battle/script/data_script_port.h"

#include "battle/floor/floor_initialized.h"
#include "battle/scene/lifecycle.h"
#include "battle/setup/player_switch.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "script/bind/ports.h"

namespace varune::battle {

namespace detail_data_script_port {

class battle_state_port_t final : public bind::BattleStatePort {
 public:
  bool exists() override { return current_system() != nullptr; }
  bool switch_active_player(std::int32_t id) override { return battle::switch_active_player(id).ok; }
  std::int32_t next_active_player() override {
    const next_player_t next = do_BTL_NextActivePlayer();
    return next.ok ? next.member_id : 0;
  }
  bool boss_alive() override {
    system_t* system = current_system();
    if (!system) return false;
    for (const auto& [id, object] : system->units) {
      // Objects that are not units cast to null and are passed over. The life limit is 1.0, so a
      // boss left with 0.5 no longer counts as alive.
      const auto unit = std::dynamic_pointer_cast<unit::unit_t>(object);
      if (unit && unit->type_word().is_boss() && unit->life() >= 1.0) return true;
    }
    return false;
  }
  void on_change_mp() override { do_BTL_OnChangeMP(); }
  // The difficulty's floor-start reveal flags go into the dungeon record
  // (its not-saved word); then the floor-initialised event: ageing, reveals.
  void on_initialized_floor() override {
    system_t* system = current_system();
    if (!system) return;
    const std::uint32_t flags = difficulty_reveal_flags(*system);
    // The flags are worked out once and stored before either event runs, so the record already
    // holds the same word that the second event receives.
    data::dungeon_store_t::body_for_change(data::dungeon_store()).unsaved_word = flags;
    do_BTL_OnInitializedFloor_a(*system);
    do_BTL_OnInitializedFloor_b(*system, flags);
  }
};

}  // namespace detail_data_script_port

bind::BattleStatePort& data_script_port() {
  static detail_data_script_port::battle_state_port_t port;
  return port;
}

void install_data_script_port() {
  bind::ScriptPorts ports = bind::script_ports();
  ports.battle_state = &data_script_port();
  bind::install_script_ports(ports);
}

}  // namespace varune::battle
