#include <memory>

#include "battle/ports/facade.h"
#include "battle/ports/not_built.h"

namespace varune::Interface {

node_ptr interface_t::join_after_unit_list_main(const std::vector<UNIT_ID>&) {
  varune::battle::not_built_yet("interface_t", "join_after_unit_list_main");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::camera_look_at_rect(std::int32_t, const grid_rect_t&, float) {
  varune::battle::not_built_yet("interface_t", "camera_look_at_rect");
  return std::make_shared<driver::dummy_t>();
}

node_ptr interface_t::hold_attachment(UNIT_ID, std::shared_ptr<void>, std::weak_ptr<const void>) {
  varune::battle::not_built_yet("interface_t", "hold_attachment");
  return std::make_shared<driver::dummy_t>();
}

}  // namespace varune::Interface
