/*
 * Turns experience into levels and lists the skills a unit has at a level. Setting experience
 * finds the level it reaches in the level rows and hands it to the level setter, which applies the
 * cap, clamps the experience to the level's band and reports the change against the highest level
 * held before. The skill lists point at entries inside the table rows, and building the skill set
 * also rewrites the entries of deviltry rows whose rebuild marker is set.
 */
#include "data/levels.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "data/game_ports.h"

namespace varune::info {

std::int32_t levelinf_threshold(std::int32_t n) {
  if (n < 1) return 0;
  const auto rows = level_table().rows();
  if (static_cast<std::size_t>(n) >= rows.size()) return INT_MAX;
  return rows[static_cast<std::size_t>(n)].experience();
}

std::int32_t level_cap(std::int32_t kind) {
  if (kind == 0) return data::config_int(6, 100);
  if (kind == 2) return 32767;
  return data::config_int(8, 100);
}

void level_state_t::clamp_exp(std::int32_t mode) {
  if (mode == 1) experience = 0;
  const std::int32_t lo = levelinf_threshold(level);
  // Adding 1 to INT_MAX would overflow. From the number of level rows on, both thresholds are
  // INT_MAX, so hi becomes INT_MAX - 1 and the check below lifts it back to lo.
  const std::int32_t next = level == INT_MAX ? INT_MAX : levelinf_threshold(level + 1);
  std::int32_t hi = next == INT_MIN ? INT_MIN : next - 1;
  if (hi < lo) hi = lo;
  if (experience > hi) {
    experience = hi;
  } else if (experience < lo) {
    experience = lo;
  }
  highest = std::max(highest, level);
}

level_result_t level_state_t::set_level(level_result_t& out, std::int32_t cap, std::int32_t new_level,
                                        std::int32_t mode) {
  const std::int32_t old_level = level;
  // Read before clamp_exp raises the highest level itself, which would hide a new record. With
  // level 5 and highest 8, going to 7 gives rose with 8 and 8, going to 10 gives new_highest with
  // 8 and 10.
  const std::int32_t old_highest = highest;
  if (cap <= 0) {
    level = 1;
    experience = 0;
  } else {
    const std::int32_t capped = std::min(new_level, cap);
    if (capped != old_level) {
      level = capped;
      clamp_exp(mode);
    } else if (mode != 0) {
      clamp_exp(mode);
    }
  }
  level_result_t result;
  if (old_highest < level) {
    result = {static_cast<std::int32_t>(level_result::new_highest), old_highest, level};
    highest = level;
  } else if (level > old_level) {
    result = {static_cast<std::int32_t>(level_result::rose), old_highest, highest};
  } else if (level < old_level) {
    result = {static_cast<std::int32_t>(level_result::fell), old_highest, highest};
  }
  out = result;
  return result;
}

level_result_t level_state_t::set_exp(level_result_t& out, std::int32_t new_experience, std::int32_t cap) {
  experience = std::max(new_experience, 0);
  const auto rows = level_table().rows();
  // The rows must ascend by experience. The row before the first one above the value is the level
  // reached: with 0, 0, 10, 30 a value of 10 stops at index 3 and gives level 2.
  const auto first_above = std::upper_bound(rows.begin(), rows.end(), experience,
                                            [](std::int32_t e, const levelinf_t& row) { return e < row.experience(); });
  const std::int32_t reached = std::max<std::int32_t>(static_cast<std::int32_t>(first_above - rows.begin()) - 1, 1);
  return set_level(out, cap, reached, 0);
}

namespace {

std::int32_t skill_order_key(const skill_entry_ref_t& ref) {
  if (!ref.entry) return INT_MAX;
  const skillinf_t* row = skill_table().find(ref.entry->skill_id());
  return row ? row->file_position() : INT_MAX;
}

}  // namespace

bool skill_entry_ref_less(const skill_entry_ref_t& a, const skill_entry_ref_t& b) {
  return skill_order_key(a) < skill_order_key(b);
}

std::vector<skill_entry_ref_t> master_entries_at(std::int32_t id, std::int32_t level, std::int32_t rank) {
  std::vector<skill_entry_ref_t> out;
  if (id == 0) return out;
  out.reserve(10);
  const masterinf_t* row = master_table().find(id);
  if (!row) return out;
  for (int i = 0; i < 10; ++i) {
    const skill_entry_t& e = row->entry(i);
    if (e.skill_id() == 0) continue;
    if (e.from() <= level && level < e.to()) {
      out.push_back({&e, 0, 1});
      continue;
    }
    const std::int32_t unlocked_at = e.from() == 32767 ? e.to() : 32767;
    if (unlocked_at <= rank) out.push_back({&e, 0, 1});
  }
  return out;
}

skill_set_t skill_set_t::build_for_level(std::int32_t level) {
  skill_set_t set;
  std::vector<skill_entry_ref_t> flagged;
  std::map<std::int32_t, std::uint32_t> order_of_key;
  std::uint32_t t = 0;
  for (deviltryinf_t& row : deviltry_table().rows()) {
    // Compared unsigned, so a negative needed level counts as huge and leaves the row out for a
    // level of 0 or more.
    if (static_cast<std::uint32_t>(row.level_needed()) > static_cast<std::uint32_t>(level)) continue;
    const skillinf_t* skill = skill_table().find(row.skill_id());
    if (!skill) continue;
    if (row.rebuild_marker() != 0) {
      row.entry().set(row.skill_id(), 0, 32767, 1.0f);
      row.clear_rebuild_marker();
    }
    if (skill->has(fields::skill::no_dp_cost)) {
      flagged.push_back({&row.entry(), 0, 1});
      continue;
    }
    set.skills.push_back({&row.entry(), 0, 1});
    const std::int32_t key = skill->set_key();
    set.highest_key = std::max(set.highest_key, key);
    // Keeps t strictly rising in row order: order values 5, 3, 10 give 5, 6, 10. No two keys then
    // share a value, so the divisor below is not 0.
    t = std::max<std::uint32_t>(row.order_value(), t + 1);
    std::uint32_t& slot = order_of_key[key];
    slot = std::max(slot, t);
  }
  std::int32_t previous_key = 0;
  std::uint32_t previous_value = 0;
  for (const auto& [key, value] : order_of_key) {
    // The rise of the key per unit of value since the key before: 10 at 5 and 30 at 10 give 2 and
    // 4. Taking the next float up keeps the rounding to single precision from storing less than
    // the ratio.
    const double ratio = (static_cast<double>(key) - static_cast<double>(previous_key)) /
                         (static_cast<double>(value) - static_cast<double>(previous_value));
    set.steps.emplace(key, std::nextafter(static_cast<float>(ratio), INFINITY));
    previous_key = key;
    previous_value = value;
  }
  std::stable_sort(set.skills.begin(), set.skills.end(), skill_entry_ref_less);
  set.skills.insert(set.skills.end(), flagged.begin(), flagged.end());
  return set;
}

skill_set_holder_t& skill_set_holder() {
  static skill_set_holder_t holder;
  return holder;
}

}  // namespace varune::info
