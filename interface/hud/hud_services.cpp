/*
 * Connects the script calls for key texts and operation guides to the functions of this module,
 * through one port object handed to the script layer, and hooks the guide clean-up into the game
 * reset.
 */
#include "interface/hud/hud_services.h"

#include "data/game_reset.h"
#include "interface/hud/key_texts.h"
#include "interface/hud/operation_guides.h"
#include "script/bind/ports.h"

namespace varune::Interface {

namespace detail_hud_services {

class hud_script_port_t final : public bind::HudPort {
 public:
  std::optional<std::string> input_key_text(std::int32_t code, std::int32_t device, bool flag3, bool flag4) override {
    const auto text = script_input_key_text(code, device, flag3, flag4);
    if (!text) return std::nullopt;
    return text->str();
  }
  void set_operation_guide(bool show, float ratio, double fade_time) override {
    Interface::set_operation_guide(show, ratio, fade_time);
  }
  bool is_operation_guide() override { return Interface::is_operation_guide(); }
};

}  // namespace detail_hud_services
using namespace detail_hud_services;

void install_hud_services() {
  // The port is static because its bare address goes into the port table. The current table is
  // read first and only its hud entry replaced, so the other entries survive.
  static hud_script_port_t port;
  bind::ScriptPorts ports = bind::script_ports();
  ports.hud = &port;
  bind::install_script_ports(ports);
  add_reset_hook(reset_hook_t::operation_guides, &clear_operation_guides);
}

}  // namespace varune::Interface
