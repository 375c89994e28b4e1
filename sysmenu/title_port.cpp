/*
 * Puts two ports in front of the scripts' title port: a call enters title_port_t, which opens the
 * save, load and staff screens itself, and passes the rest through screen_port_t.
 */
#include "sysmenu/title_port.h"

#include "sysmenu/saveload.h"
#include "sysmenu/staff_roll.h"
#include "sysmenu/title/screen.h"

namespace varune::sysmenu {

bool title_port_t::open_save_menu(std::int32_t source, bool flag) {
  return sysmenu::open_save_menu(source == 1, flag);
}

bool title_port_t::open_load_menu(std::int32_t source) { return sysmenu::open_load_menu(source == 1); }

void title_port_t::create_staff_screen(bool dark, bool skippable) { sysmenu::create_staff_screen(dark, skippable); }
bool title_port_t::begin_staff_roll(std::string_view file) { return sysmenu::begin_staff_roll(file); }

bind::ScriptPorts with_title_port(bind::ScriptPorts ports) {
  // Statics: both keep the port given on the first call.
  static title::screen_port_t screen(ports.title);
  static title_port_t port(&screen);
  ports.title = &port;
  return ports;
}

}  // namespace varune::sysmenu
