#pragma once
// Ports to the battle configuration store and the game text table. Both
// live with the battle (battle/btConfig, battle/btText) and register
// themselves here when they are linked in; the game data reads them only
// through these ports. With no port registered, configuration reads give
// the caller's default and text reads the empty text.
#include <cstdint>

#include "data/variant.h"
#include "vlib/basic_string.h"

namespace varune::data {

class config_port_t {
 public:
  virtual ~config_port_t() = default;
  // The cell of a configuration id (loading the store on first use), or
  // null past the end.
  virtual const variant_t* cell(std::int32_t id) = 0;
  // Frees the cells; the next read loads the store again.
  virtual void reset() = 0;
};

class text_port_t {
 public:
  virtual ~text_port_t() = default;
  // The single text of (group, id); the empty text when absent.
  virtual const basic_string_t<char>& find(std::int32_t group, std::int32_t id) = 0;
  // Index 0 the single text, n >= 1 element n of the id's list.
  virtual const basic_string_t<char>& list_item(std::int32_t group, std::int32_t id, std::int32_t index) = 0;
  // Drops the table; the next lookup loads it again.
  virtual void reset() = 0;
};

// Registration (null removes); returns the previous port.
config_port_t* set_config_port(config_port_t* port);
text_port_t* set_text_port(text_port_t* port);

// Configuration reads through the port (the rules of config_int,
// config_float and config_real).
std::int32_t config_int(std::int32_t id, std::int32_t fallback);
float config_float(std::int32_t id, float fallback);
double config_real(std::int32_t id, double fallback);
const variant_t* config_cell(std::int32_t id);

// Text reads through the port.
const basic_string_t<char>& text_find(std::int32_t group, std::int32_t id);
const basic_string_t<char>& text_list_item(std::int32_t group, std::int32_t id, std::int32_t index);

// The resets of the game-state reset.
void reset_config_store();
void reset_text_table();

}  // namespace varune::data
