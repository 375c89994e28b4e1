#include "data/game_reset.h"

#include "data/game_ports.h"
#include "data/table_list.h"

namespace varune {

void reset_game_state() {
  data::reset_config_store();
  data::unload_program_tables();
  data::reset_text_table();
}

}  // namespace varune
