#pragma once
// What a change of a unit's conditions means beyond each condition's own
// rule: the unit's look and life when a transforming condition comes or
// goes, the hug partner's release, the level the end of condition
// 0x2400002d gives, and the log line of every condition that ended. Every
// consequence is reported through a callback; the two callback sets that
// turn them into orders are in battle/step/state_orders.h.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "battle/records/gameid.h"
#include "data/levels.h"
#include "vlib/basic_string.h"

namespace varune::info {
struct unitinf_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The footer a look change shows: the shown identity's name (empty unless
// the unit shows a dormant identity), the life (NaN until set), its
// maximum and whether the unit is in danger.
struct look_footer_t {
  basic_string_t<char> text;
  double current = 0.0;
  double maximum = 0.0;
  std::int32_t danger = 0;
};

struct condition_change_callbacks_t {
  // text, timing, with-second-unit
  std::function<void(const basic_string_t<char>&, std::int32_t, bool)> log;
  std::function<void(bool)> spare;
  // appearance id, alpha, scale, faded look, not noticed, marker, footer
  std::function<void(std::int32_t, float, float, bool, bool, std::int32_t, const look_footer_t&)> look;
  std::function<void(bool)> condition_6;
  // the partner, released (true) or taken (false)
  std::function<void(unit::unit_t&, bool)> hug_partner;
  std::function<void(bool)> aura;
  // true: the look step is skipped
  std::function<bool()> condition_28_ended;
  std::function<void(const info::level_result_t&, const basic_string_t<char>&)> level;
};

using condition_ids_t = std::vector<condition_id>;

// `before` and `after` are sorted; the ended ids of `extra` are not logged.
void apply_condition_change(unit::unit_t& unit, const condition_ids_t& before, const condition_ids_t& after,
                            const std::set<condition_id>& extra, std::uint8_t text_flag,
                            const condition_change_callbacks_t& callbacks);

// The end-of-condition log line of one id: text, timing, with-second-unit.
struct condition_end_text_t {
  basic_string_t<char> text;
  std::int32_t timing = 0;
  bool with_second = false;
};
condition_end_text_t condition_text(const unit::unit_t& unit, condition_id id, std::uint8_t text_flag);
// The message number of an id's end text (0: none).
std::int32_t condition_end_message(condition_id id, std::uint8_t text_flag);

// The identity a dormant enemy shows: its name, marker 3 and its row; empty
// text, 0 and null without one.
struct dormant_identity_t {
  basic_string_t<char> text;
  std::int32_t marker = 0;
  const info::unitinf_t* row = nullptr;
};
dormant_identity_t dormant_identity_text(unit::unit_t& enemy);

struct footer_look_t {
  float scale = 1.0f;
  float alpha = 1.0f;
  std::int32_t appearance = 0;
};
footer_look_t footer_look(const unit::unit_t& unit, bool has_35, bool has_19);

// The row a unit under condition 0x24000011 takes: 0x122 for a plain look,
// else 0x123, 0x124 or 0x125 by rank.
std::int32_t transformed_row_id(bool plain, std::int32_t rank);

}  // namespace varune::battle::step
