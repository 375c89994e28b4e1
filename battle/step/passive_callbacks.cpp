/*
 * Builds closures that look at one passive row at a time and either answer through their bool or
 * leave results in the caller's variables. ivalue and rvalue turn an index into a column, so a
 * rule can choose its column at run time. The captured variables must outlive the callback and are
 * not reset here, so collecting callbacks add to or narrow what is already there. Where a random
 * source is passed in, row order decides which draw each row gets.
 */
#include "battle/step/passive_callbacks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/ports/ai.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace {
constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();
}  // namespace

std::int32_t ivalue(const info::passiveinf_t& row, std::size_t i) {
  switch (i) {
    case 0: return row.value_a();
    case 1: return row.value_b();
    case 2: return row.value_c();
    case 3: return row.value_d();
    default: return kUnset;
  }
}

float rvalue(const info::passiveinf_t& row, std::size_t i) {
  switch (i) {
    case 0: return row.x();
    case 1: return row.y();
    case 2: return row.z();
    default: return std::numeric_limits<float>::quiet_NaN();
  }
}

passive_callback_t find_106(std::int32_t key, std::int32_t& value, bool& flag) {
  return [key, &value, &flag](const info::passiveinf_t& r) {
    if (r.value_a() != key) return false;
    value = r.value_b();
    // A row whose value_c is unset still sets the flag, since the unset marker is not 0; find_104
    // reads the same row as false.
    flag = r.value_c() != 0;
    return true;
  };
}

passive_callback_t find_104(std::int32_t key, std::int32_t& value, bool& flag) {
  return [key, &value, &flag](const info::passiveinf_t& r) {
    if (r.value_a() != key) return false;
    value = r.value_b();
    flag = r.value_c() == 0;
    return true;
  };
}

passive_callback_t cells_keeping_object(std::int32_t key, system_t& system, std::vector<stratum::int_point_t>& cells) {
  return [key, &system, &cells](const info::passiveinf_t& r) {
    if (r.value_a() != key || r.value_c() != 1) return false;
    const std::int32_t id = r.value_b();
    const auto keeps = [id](const unit::lower_t& o) { return o.current_row && o.current_row->id() == id; };
    // Each matching row filters the list left by the row before, so with ids 10 and 11 a cell
    // stays only if both objects lie on it. Without a matching row the list is untouched.
    std::erase_if(cells, [&](stratum::int_point_t p) {
      return !system.lowers.any_at_cell(stratum::to_grid_no(p), keeps);  // the lookup refreshes the index
    });
    return false;
  };
}

passive_callback_t object_points(std::int32_t key, const system_t& system, std::vector<D3DXVECTOR3>& points) {
  return [key, &system, &points](const info::passiveinf_t& r) {
    if (r.value_a() != key || r.value_c() != 1) return false;
    // Entries with no object or no current row are passed over. An object in cell (3, 4) gives
    // (3.5, 0, 4.5), and two matching rows with one id append it twice.
    for (const auto& entry : system.lowers.entries) {
      const unit::lower_t* o = entry.object.get();
      if (o && o->current_row && o->current_row->id() == r.value_b())
        points.emplace_back(static_cast<float>(o->cell_x) + 0.5f, 0.0f, static_cast<float>(o->cell_z) + 0.5f);
    }
    return false;
  };
}

passive_callback_t state_bit(std::uint32_t bit) {
  return [bit](const info::passiveinf_t& r) { return (static_cast<std::uint32_t>(r.value_a()) & bit) != 0; };
}

passive_callback_t state_mask_union(std::uint32_t& mask) {
  return [&mask](const info::passiveinf_t& r) {
    mask |= static_cast<std::uint32_t>(r.value_a());
    return false;
  };
}

passive_callback_t state_mask_removal(std::uint32_t& mask, bool also_0002) {
  const std::uint32_t removable = 0x0008u | 0x0010u | 0x0020u | 0x0100u | 0x0200u | 0x0400u | 0x0800u |
                                  (also_0002 ? 0x0002u : 0u);
  return [&mask, removable](const info::passiveinf_t& r) {
    // A mask of 0x0019 and a row value of 0x0011 leave 0x0009: 0x0010 is removable, 0x0001 is not.
    mask &= ~(static_cast<std::uint32_t>(r.value_a()) & removable);
    return false;
  };
}

passive_callback_t largest_value(double& total) {
  return [&total](const info::passiveinf_t& r) {
    // std::max returns its first argument when the comparison fails, so a NaN x leaves the total
    // alone; swapping the arguments would let NaN in.
    total = std::max(total, static_cast<double>(r.x()));
    return false;
  };
}

passive_callback_t nonzero_ids(std::vector<std::int32_t>& out) {
  return [&out](const info::passiveinf_t& r) {
    if (r.value_a() != 0) out.push_back(r.value_a());
    return false;
  };
}

passive_callback_t conditional_sum(const unit::unit_t& unit, double& total) {
  return [&unit, &total](const info::passiveinf_t& r) {
    if (r.value_b() != 0 && unit.find_int_record(r.value_b())) return false;
    if (r.value_a() != 0 && !unit.find_int_record(r.value_a())) return false;
    total += r.x();
    return false;
  };
}

passive_callback_t weighted_sum_by_kind(const unit::unit_t& target, std::size_t index, double& total) {
  return [&target, index, &total](const info::passiveinf_t& r) {
    const info::unitinf_t* row = target.current_row;
    const bool applies = (r.value_a() == kUnset && row && row->has(info::fields::creature::takes_unkeyed_passives)) ||
                         (row && r.value_a() == row->id());
    if (!applies) return false;
    const double v = rvalue(r, index);
    // The row that ends the walk is counted too: 0.25 then 1.0 gives 1.25.
    total += v;
    return v >= 1.0;
  };
}

passive_callback_t ids_by_key(std::int32_t key, std::vector<std::int32_t>& out) {
  return [key, &out](const info::passiveinf_t& r) {
    if (r.value_b() == key) out.push_back(r.value_a());
    return false;
  };
}

passive_callback_t override_112(std::int32_t key, std::int32_t& value) {
  return [key, &value](const info::passiveinf_t& r) {
    if (r.value_a() != key) return false;
    value = r.value_b();
    return true;
  };
}

passive_callback_t chance_list(std::size_t index, xorshift64_t& source, std::vector<const info::passiveinf_t*>& out) {
  return [index, &source, &out](const info::passiveinf_t& r) {
    const double v = rvalue(r, index);
    // A number is drawn only when v lies strictly between 0 and 1; drawing for other rows too
    // would shift the source's later results. The list holds pointers, so the rows must outlive
    // it.
    if (v >= 1.0 || (v > 0.0 && source.draw_unit() < v)) out.push_back(&r);
    return false;
  };
}

namespace {
// Keeps negative <= 0 <= positive when both start at 0. NaN is not below 0 and std::max then keeps
// the old bound, so an unset value changes neither.
void widen(factor_bounds_t& b, double v) {
  if (v < 0.0) b.negative = std::min(b.negative, v);
  else b.positive = std::max(b.positive, v);
}
}  // namespace

passive_callback_t factor_bounds(factor_bounds_t& bounds) {
  return [&bounds](const info::passiveinf_t& r) {
    widen(bounds, r.y());
    return false;
  };
}

passive_callback_t filtered_factor_bounds(std::int32_t key, std::uint32_t flags, factor_bounds_t& bounds) {
  return [key, flags, &bounds](const info::passiveinf_t& r) {
    if (r.value_b() != kUnset && r.value_b() != key) return false;
    const bool applies = (r.value_a() == 1 && (flags & 0x01u) != 0) || (r.value_a() == 3 && (flags & 0x02u) != 0);
    if (applies) widen(bounds, r.y());
    return false;
  };
}

passive_callback_t chance_percentage(const percentage_rule_t& rule, xorshift64_t& source, double& total) {
  return [rule, &source, &total](const info::passiveinf_t& r) {
    if (!rule.accept_keyed && r.value_a() != 0) return false;
    double x = rvalue(r, rule.index);
    // With scale, value_c is a percentage of the chance: x 0.5 and value_c 50 give 0.25. A hit
    // with value_b 20 and base 200 adds 40. Only a chance strictly between 0 and 1 takes a draw.
    if (rule.scale) x = r.value_c() * x / 100.0;
    if (x >= 1.0 || (x > 0.0 && x > source.draw_unit())) total += r.value_b() * rule.base / 100.0;
    return false;
  };
}

passive_callback_t sum_by_key(std::int32_t key, std::int32_t& total) {
  return [key, &total](const info::passiveinf_t& r) {
    if (r.value_a() == key) total += r.value_b();
    return false;
  };
}

passive_callback_t fixed_condition(std::set<std::int32_t>& ids) {
  return [&ids](const info::passiveinf_t&) {
    ids.insert(0x2400002B);
    return false;
  };
}

passive_callback_t valued_check(const unit::unit_t& unit, std::int32_t key) {
  return [&unit, key](const info::passiveinf_t& r) {
    if (r.value_b() != key) return false;
    const bool held = unit.find_int_record(r.value_a());
    // False here only moves the walk to the next row, so one satisfied row among several with this
    // key is enough.
    return r.value_c() != 0 ? held : !held;
  };
}

passive_callback_t id_match(std::int32_t key, std::int32_t other_id, bool& flag) {
  return [key, other_id, &flag](const info::passiveinf_t& r) {
    if (r.value_a() != key) return false;
    std::int32_t values[6];
    for (std::size_t i = 0; i < 3; ++i) {
      // value_a is left out because it holds the key. Since unset reads as 0, an other_id of 0
      // matches any unset slot.
      const std::int32_t v = ivalue(r, i + 1);
      values[i] = v == kUnset ? 0 : v;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      // double holds both limits below exactly. In float, -2147483649 would round to -2147483648
      // and the test would refuse the smallest int32. A value of 12.9 becomes 12.
      const double f = rvalue(r, i);
      // NaN and values beyond int32 read as 0 (a float cast would be undefined).
      values[3 + i] = std::isnan(f) || !(f > -2147483649.0 && f < 2147483648.0) ? 0 : static_cast<std::int32_t>(f);
    }
    for (std::int32_t v : values) {
      if (v == other_id) {
        flag = true;
        return true;
      }
    }
    return false;
  };
}

passive_callback_t presence_by_value(std::int32_t key) {
  return [key](const info::passiveinf_t& r) { return r.value_b() == key; };
}

passive_callback_t collect_141(std::set<std::int32_t>& out) {
  return [&out](const info::passiveinf_t& r) {
    out.insert(r.value_a());
    return false;
  };
}

passive_callback_t skill_swap(const info::floorinf_t* stage, system_t& system,
                              std::vector<info::skill_entry_ref_t>& candidates,
                              std::vector<skill_swap_entry_t>& extra) {
  return [stage, &system, &candidates, &extra](const info::passiveinf_t& r) {
    // Rebuilt for each row, but it points at the same battle and lists, so changes made for one
    // row are there for the next.
    const skill_swap_t swap{stage, &system, &candidates, &extra};
    return ai().replace_skill_by_passive(swap, r);
  };
}

}  // namespace varune::battle::step
