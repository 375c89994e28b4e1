// The facade operations that later parts of the presentation build: handed
// to the stub facade's operations until then.
#include <utility>

#include "interface/core/implement.h"

namespace varune::Interface {

// clang-format off
node_ptr implement_t::milestone(std::int32_t index, bool replay) { return pending_->milestone(index, replay); }
node_ptr implement_t::unit_status_command(UNIT_ID unit) { return pending_->unit_status_command(unit); }
node_ptr implement_t::floor_opening_command() { return pending_->floor_opening_command(); }
node_ptr implement_t::presentation_order(std::int32_t kind, const grid_rect_t& rect) { return pending_->presentation_order(kind, rect); }
node_ptr implement_t::show_floor_flags(std::uint32_t flags) { return pending_->show_floor_flags(flags); }
node_ptr implement_t::show_dungeon_floor_flag(bool flag) { return pending_->show_dungeon_floor_flag(flag); }
node_ptr implement_t::status_gauge(std::int32_t gauge) { return pending_->status_gauge(gauge); }
node_ptr implement_t::status_follow_up() { return pending_->status_follow_up(); }
// clang-format on

}  // namespace varune::Interface
