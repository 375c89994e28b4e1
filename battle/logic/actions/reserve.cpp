/*
 * Puts an effect off by storing a record in the dungeon's pending store, or calls such records
 * off, depending on the sign of the row's second parameter. A record carries the acting unit's id,
 * a key and a remaining count; calling off matches on kind and key, not on the unit. Kind 3 also
 * stores the user's position and parks the unit.
 */
#include "battle/logic/actions/reserve.h"

#include <climits>
#include <utility>

#include "battle/act/action.h"
#include "battle/logic/leader_defeat.h"
#include "battle/logic/parked_units.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "vlib/log_stream.h"

namespace varune::battle::logic {

namespace detail_reserve {

// Clears bit 23 of a row id: 8388613 becomes 5.
constexpr std::uint32_t kKeyIdMask = ~(1u << 23);

template <int N>
std::unique_ptr<data::reserve_t<0>> make_record(const info::skillinf_t& row, const unit::unit_t& user,
                                                std::int32_t delay) {
  auto record = std::make_unique<data::reserve_t<N>>();
  record->id = user.id;
  record->first = reserve_key(row);
  record->second = reserve_remaining(delay);
  if constexpr (N == 2) record->third = row.get(info::fields::skill_params::third);
  if constexpr (N == 3) {
    record->third = user.has_area_t::area.x0;
    record->fourth = user.has_area_t::area.y0;
  }
  return record;
}

// Calls off the records of kind N and key k, in map order.
template <int N>
void call_off(std::int32_t key, act::action_t* order) {
  auto& pending = data::dung2_store().pending;
  for (auto it = pending.begin(); it != pending.end();) {
    const data::reserve_t<0>* r = it->second.get();
    if (!r || r->kind != N || r->first != key) {
      ++it;
      continue;
    }
    // The record leaves the map before its call-off runs, and the local pointer keeps it alive
    // until then. Without an order it is simply dropped.
    std::unique_ptr<data::reserve_t<0>> record = std::move(it->second);
    it = pending.erase(it);
    if (order) call_off_pending_effect(*record, *order);
  }
}

}  // namespace detail_reserve

std::int32_t reserve_remaining(std::int32_t delay) {
  // A delay of 0 gives 1 and 3 gives 7. The sum is done in 64 bits so a large delay is capped at
  // INT_MAX instead of overflowing.
  const std::int64_t n = 2 * static_cast<std::int64_t>(delay) + 1;
  return n > INT_MAX ? INT_MAX : static_cast<std::int32_t>(n);
}

std::int32_t reserve_key(const info::skillinf_t& row) {
  const std::int32_t field = row.get(info::fields::skill_params::first);
  if (field != 0) return field;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(row.id()) & detail_reserve::kKeyIdMask);
}

template <int N>
bool reserve_t<N>::global_before_compute(combatant_list_t&) {
  if (!effect) return true;
  const std::int32_t delay = effect->get(info::fields::skill_params::second);
  if (delay < 0) {
    // Uses the raw field, not reserve_key: to call off a record keyed by its row id, the field
    // must hold that id with bit 23 cleared.
    detail_reserve::call_off<N>(effect->get(info::fields::skill_params::first), order);
    return true;
  }
  if (!user || !user->unit) {
    LOG::logstream() << "battle\\logic: a put-off effect without an acting unit puts nothing off\r\n" << std::flush;
    return true;
  }
  // Made before park_unit runs, so a kind 3 record holds the position the user had until then.
  data::dung2_store().pending.emplace(N, detail_reserve::make_record<N>(*effect, *user->unit, delay));
  if constexpr (N == 3) {
    if (order) park_unit(*order, user->unit);
  }
  return true;
}

// The member template is defined in this source file, so each kind in use needs its instantiation
// here to link elsewhere.
template class reserve_t<1>;
template class reserve_t<2>;
template class reserve_t<3>;

std::unique_ptr<action_t> make_reserve_1_action(const action_args_t& a) {
  return std::make_unique<reserve_t<1>>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_reserve_2_action(const action_args_t& a) {
  return std::make_unique<reserve_t<2>>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
std::unique_ptr<action_t> make_reserve_3_action(const action_args_t& a) {
  return std::make_unique<reserve_t<3>>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}

}  // namespace varune::battle::logic
