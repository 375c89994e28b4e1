#include "data/game_reset.h"

#include "data/game_ports.h"
#include "data/info_tables.h"

namespace varune {

void reset_game_state() {
  data::reset_config_store();
  info::unload_info_tables();
  data::reset_text_table();
}

}  // namespace varune
