#pragma once
// The order in which the units of one phase row act: valets standing on an
// occupied cell first, then by their place in the chain; enemies by their
// odd population, their order class, their threat in the player's room,
// their place in a corridor column, and their distance to the player.
// Both orders leave some pairs unordered; the sort (battle_sort) stays
// within the range whatever the comparisons answer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

using unit_handles_t = std::vector<std::weak_ptr<unit::unit_t>>;

// The order class of a unit (its info row's; 0 without one).
std::int32_t unit_order_class(const unit::unit_t& unit);

// One sort: the reference unit P (the player's unit of the step), the
// costly tests and their memos, dropped with the context.
struct unit_order_context_t {
  system_t* system = nullptr;
  std::shared_ptr<unit::unit_t> reference;
  std::function<std::int32_t(const unit::unit_t&)> order_class = unit_order_class;
  // Whether a unit reaches another: the enemy's reach of P, and the basic
  // reach (range kind 2, straight line) of a valet.
  std::function<bool(const unit::unit_t&, const unit::unit_t&)> reaches_reference;
  std::function<bool(const unit::unit_t&, const unit::unit_t&)> reaches_valet;
  bool memoise = true;
  std::int32_t evaluations = 0;  // costly predicate evaluations
  std::map<const unit::unit_t*, bool> shares_memo;
  std::map<const unit::unit_t*, std::int32_t> threat_memo;
};

// The context with the rule core's reach tests.
unit_order_context_t make_unit_order_context(system_t& system, std::shared_ptr<unit::unit_t> reference);

bool shares_cell_with_other(unit_order_context_t& c, const unit::unit_t& unit);
bool valet_in_reach(unit_order_context_t& c, const unit::unit_t& unit);
std::int32_t enemy_threat_score(unit_order_context_t& c, const unit::unit_t& unit);
// Squared distances of a and b to the nearest other valet (INT_MAX none).
std::pair<std::int32_t, std::int32_t> nearest_valet_distances(system_t& system, const unit::unit_t& a,
                                                              const unit::unit_t& b);

bool valet_order_less(unit_order_context_t& c, const std::weak_ptr<unit::unit_t>& a,
                      const std::weak_ptr<unit::unit_t>& b);
bool enemy_order_less(unit_order_context_t& c, const std::weak_ptr<unit::unit_t>& a,
                      const std::weak_ptr<unit::unit_t>& b);

void sort_valets(unit_handles_t& units, unit_order_context_t& c);
void sort_enemies(unit_handles_t& units, unit_order_context_t& c);

}  // namespace varune::battle::step
