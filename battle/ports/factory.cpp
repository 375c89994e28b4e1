/*
 * Keeps one process-wide slot for the unit factory and hands the battle whatever is in it. Callers
 * go through unit_factory, which picks the installed port or, when there is none, the base-class
 * object kept beside it, so they get a usable reference either way. The base methods report
 * through not_built_yet and the makers among them return null, so a caller must expect null.
 */
#include "battle/ports/factory.h"

#include "battle/ports/not_built.h"

namespace varune::battle {

namespace detail_factory {

struct slot_t {
  std::shared_ptr<unit_factory_port> installed;
  unit_factory_port stand_in;
};

slot_t& slot() {
  static slot_t s;
  return s;
}

}  // namespace detail_factory

std::shared_ptr<unit::unit_t> unit_factory_port::make_player(const unit::object_init_t&, const unit::unit_t*) {
  not_built_yet("unit_factory_port", "make_player");
  return nullptr;
}
std::shared_ptr<unit::unit_t> unit_factory_port::make_valet(const unit::object_init_t&, const valet_extra_t&) {
  not_built_yet("unit_factory_port", "make_valet");
  return nullptr;
}
std::shared_ptr<unit::unit_t> unit_factory_port::make_enemy(const unit::object_init_t&, std::int32_t, std::int32_t) {
  not_built_yet("unit_factory_port", "make_enemy");
  return nullptr;
}
std::shared_ptr<unit::lower_t> unit_factory_port::make_lower(const lower_request_t&) {
  not_built_yet("unit_factory_port", "make_lower");
  return nullptr;
}
void unit_factory_port::set_trap_hidden(unit::lower_t&, bool) { not_built_yet("unit_factory_port", "set_trap_hidden"); }
std::shared_ptr<unit::litem_t> unit_factory_port::make_item(const item_request_t&) {
  not_built_yet("unit_factory_port", "make_item");
  return nullptr;
}

unit_factory_port& unit_factory() {
  detail_factory::slot_t& s = detail_factory::slot();
  return s.installed ? *s.installed : s.stand_in;
}

// Fetch the port again after this call: the slot gives up its share of the old one, which may end
// its life.
void install_unit_factory(std::shared_ptr<unit_factory_port> port) { detail_factory::slot().installed = std::move(port); }

}  // namespace varune::battle
