#include "data/game_reset.h"

#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "data/table_list.h"

namespace varune {

void reset_game_state() {
  // The record first: its variable 14 reads the store before it is freed.
  data::reset_record_state();
  data::reset_config_store();
  data::unload_program_tables();
  data::reset_text_table();
  data::reset_rule_caches();
  data::set_param_store(nullptr);
}

}  // namespace varune
