/*
 * Forwards each read to whichever port is registered at that moment, held in one atomic pointer
 * per store. Every read or reset loads its pointer once into a local, so the null test and the
 * call see the same port even if another thread exchanges it in between. The pointers are not
 * owned here: a port must outlive its registration and the calls still running on it.
 */
#include "data/game_ports.h"

#include <atomic>

namespace varune::data {

namespace {

std::atomic<config_port_t*> g_config{nullptr};
std::atomic<text_port_t*> g_text{nullptr};

// A static object, so the returned reference stays valid after the call.
const basic_string_t<char>& no_text() {
  static const basic_string_t<char> empty;
  return empty;
}

}  // namespace

config_port_t* set_config_port(config_port_t* port) { return g_config.exchange(port); }
text_port_t* set_text_port(text_port_t* port) { return g_text.exchange(port); }

const variant_t* config_cell(std::int32_t id) {
  config_port_t* port = g_config.load();
  return port ? port->cell(id) : nullptr;
}

std::int32_t config_int(std::int32_t id, std::int32_t fallback) { return cell_to_int(config_cell(id), fallback); }
float config_float(std::int32_t id, float fallback) { return cell_to_float(config_cell(id), fallback); }
double config_real(std::int32_t id, double fallback) { return cell_to_real(config_cell(id), fallback); }

const basic_string_t<char>& text_find(std::int32_t group, std::int32_t id) {
  text_port_t* port = g_text.load();
  return port ? port->find(group, id) : no_text();
}

const basic_string_t<char>& text_list_item(std::int32_t group, std::int32_t id, std::int32_t index) {
  text_port_t* port = g_text.load();
  return port ? port->list_item(group, id, index) : no_text();
}

void reset_config_store() {
  if (config_port_t* port = g_config.load()) port->reset();
}

void reset_text_table() {
  if (text_port_t* port = g_text.load()) port->reset();
}

}  // namespace varune::data
