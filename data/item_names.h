#pragma once
// Display names and description lines of items, built from the game text
// table: the kind's name or its appearance, append texts, a plus value and
// inline tags for an icon ("{%02x}") and the warning colour ("[ff8080]").
#include <cstdint>

#include "data/item_slot.h"
#include "vlib/basic_string.h"

namespace varune::data {

struct item_name_params_t {
  std::int32_t name_index = 0;
  std::int32_t first_index_7 = 3;
  std::int32_t first_index_8 = 8;
  std::int32_t next_index_7 = 3;
  std::int32_t next_index_8 = 8;
  bool icon = false;
  bool bonus = false;
  bool real = false;
};

// The parameter sets in use.
item_name_params_t short_name_params();
item_name_params_t long_name_params();
item_name_params_t battle_name_params();
item_name_params_t description_title_params(const item_t& slot);

// The text id of append value v (group 0), 0 for none; the special append
// uses 0x101.
std::int32_t append_text_id(std::int32_t v);

string_t format_item_name(const item_t& slot, std::int32_t name_index, std::int32_t first_index_7,
                          std::int32_t first_index_8, std::int32_t next_index_7, std::int32_t next_index_8, bool icon,
                          bool bonus, bool real);
string_t format_item_name(const item_t& slot, const item_name_params_t& params);

string_t item_description(const item_t& slot);
string_t item_description_or_default(const item_t& slot);

}  // namespace varune::data
