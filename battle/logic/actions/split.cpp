/*
 * Replaces a target unit with new ones described by the records it carries.
 * build_units_from_target picks the builder; each builder parks the target, creates units through
 * create_from_record, sets their life and lets present_made_unit write their parts into the order.
 * Once the target is back in place, close_target marks the subject and queues the erasure and the
 * log line. The builders append to order.targets, so anything needed from the subject is read
 * beforehand or reached through subject_ref_t. If no unit was made, the builder returns before
 * close_target and the order is left as it was.
 */
#include "battle/logic/actions/split.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "battle/act/suborders.h"
#include "battle/btText.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/step/state_orders.h"
#include "battle/logic/steps.h"
#include "battle/system.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace varune::battle::logic {

namespace detail_split {

using stratum::int_point_t;

// Parks the target at (0, 0, size, size) so that its cells count as free,
// and puts it back at its saved origin on every exit.
class parked_target_t {
 public:
  // The origin is saved in the initialiser list, before the body overwrites the area it is read
  // from.
  explicit parked_target_t(unit::unit_t& unit)
      : unit_(unit), at_{unit.has_area_t::area.x0, unit.has_area_t::area.y0} {
    unit_.has_area_t::area = {0, 0, unit_.size, unit_.size};
  }
  // Rebuilds the rectangle from the saved origin and the unit's size, so the size must not change
  // while the unit is parked.
  ~parked_target_t() { unit_.has_area_t::area = {at_.x, at_.y, at_.x + unit_.size, at_.y + unit_.size}; }
  // A copy would run the destructor twice and could put the unit back at the old origin after it
  // had moved on.
  parked_target_t(const parked_target_t&) = delete;
  parked_target_t& operator=(const parked_target_t&) = delete;
  int_point_t at() const { return at_; }

 private:
  unit::unit_t& unit_;
  int_point_t at_;
};

// The placement search of a creation record: kind 0, its unit id, size and
// placement kind, tested by can_place.
step::cell_search_t record_search(system_t& system, const creation_record_t& record) {
  step::cell_search_t search;
  search.kind = 0;
  search.a = record.kind;
  search.b = std::max(record.size, 1);
  search.c = record.place_kind;
  search.system = &system;
  const bool keep = record.keep_doorways != 0;
  // The doorway flag is captured by value and the rest travels in the search itself, so the
  // predicate does not depend on the record staying alive.
  search.accepts = [keep](const step::cell_search_t& s, int_point_t p) {
    return s.system && can_place(*s.system, p, s.a, s.b, s.c, keep);
  };
  return search;
}

// One unit of the record on the nearest free cell around the centre.
std::shared_ptr<unit::unit_t> create_from_record(system_t& system, const unit::unit_t& target,
                                                 const creation_record_t& record, int_point_t center, std::int32_t d,
                                                 const std::shared_ptr<std::int32_t>& /*placement*/) {
  // Null comes back when the id has no row, when no cell is free or when the unit could not be
  // made; callers skip that record and go on.
  const info::unitinf_t* row = info::unit_table().find(record.kind);
  if (!row) return nullptr;
  const step::cell_found_t found = step::nearest_free_cell(center, d, record_search(system, record), 0, std::nullopt);
  if (!found.found) return nullptr;
  const std::uint32_t foe_bits = target.type & 0x600u;  // population bits 1 and 2
  std::shared_ptr<unit::unit_t> made =
      system.make_npc_unit(*row, found.cell, target.dir, 0, target.level(), (foe_bits & 0x200u) != 0, false, false,
                           nullptr, 0, 0)
          .unit;
  if (!made) return nullptr;
  // Overwrites both population bits with the target's. The creation call is told only about 0x200,
  // so a target with 0x400 passes false there and gets its exact bits here.
  made->type = (made->type & ~0x600u) | foe_bits;
  return made;
}

// The life of a unit that either keeps a fixed 1.0 or reports its maximum.
double max_life_of(const unit::unit_t& unit) {
  // Units whose row has the breakable field are measured against 1.0 instead of their reported
  // maximum.
  if (unit.current_row && unit.current_row->has(info::fields::placed::breakable)) return 1.0;
  return unit.max_life();
}

// The second argument is true when the value reaches the maximum: 30 of 50 passes false, 50 of 50
// passes true.
void set_life(unit::unit_t& unit, double value) { unit.set_life(value, !(max_life_of(unit) > value)); }

// Steps 5c-5f for one made unit.
void present_made_unit(act::action_t& order, std::int32_t pre_direction, unit::unit_t& target,
                       const std::shared_ptr<unit::unit_t>& made) {
  // Conditions come first because the condition part below is written only if the new unit already
  // holds some. The life must also be set before this call, as the life display reads it.
  give_conditions(target, *made, 0);
  // Growing the vector may move its elements, so a plain reference to a subject of this order is
  // no longer valid afterwards.
  order.targets.emplace_back(*made);
  order.targets.back().direction = pre_direction;
  push_show_hp(order, *made, made->life(), made->max_life(), made->in_pinch() ? 1 : 0, 1);
  const unit::condition_map_t* held = made->conditions();
  if (held && !held->empty()) step::push_actor_condition_part(order, *made, 0);
  step::note_made(made);
}

// Step 7: the marker, the erasure and the log line.
void close_target(act::action_t& order, act::subject_t* subject, const unit::unit_t& target,
                  const std::shared_ptr<std::int32_t>& placement, std::int32_t number, std::int32_t text_id,
                  const unit::unit_t& named) {
  // The subject may be null when its index no longer fits the order; the erasure and the log line
  // are written regardless.
  if (subject) subject->doa_value = INT32_MIN;
  push_target_erasure(order, target.id, placement, true, number);
  text_builder_t b;
  expand_text_tags(b, text_id, 0);
  // The named unit differs by caller: the new unit when a target turns into one, the target itself
  // when it splits or shrinks.
  unit::unit_colored_name(b, named);
  basic_string_t<char> text = to_narrow_text(b.text);
  if (text.c_str() && *text.c_str()) step::push_show_log4_moved(order, std::move(text));
}

// The subject stays addressable while parts are added: by index when it is
// one of the order's own.
struct subject_ref_t {
  act::action_t& order;
  act::subject_t* outside = nullptr;
  // Counts only while outside is null. New subjects are appended at the end, so a subject at index
  // 1 is still at index 1 after three more are added, even if the vector has moved.
  std::size_t index = 0;
  subject_ref_t(act::action_t& o, act::subject_t& s) : order(o) {
    const act::subject_t* first = o.targets.data();
    if (!o.targets.empty() && &s >= first && &s < first + o.targets.size())
      index = static_cast<std::size_t>(&s - first);
    else
      outside = &s;
  }
  act::subject_t* get() const { return outside ? outside : (index < order.targets.size() ? &order.targets[index] : nullptr); }
};

// The row's size wins over the unit's own, and either is raised to at least 1.
std::int32_t row_size(const unit::unit_t& unit) {
  return unit.current_row ? std::max(unit.current_row->get(info::fields::placed::size), 1) : std::max(unit.size, 1);
}

}  // namespace detail_split

namespace dsp = detail_split;

// --- sub-orders ---

void push_show_hp(act::action_t& order, const unit::unit_t& unit, double life, double max_life, std::int32_t down,
                  std::uint8_t flag) {
  auto so = std::make_unique<act::show_hp_t>();
  // Only the low byte of the unit's type goes into the display field.
  so->display = static_cast<std::uint8_t>(unit.type);
  so->unit = unit.id;
  so->hp = life;
  so->hp_max = max_life;
  so->gauge_kind = down;
  so->immediate = flag != 0;
  order.suborders.push_back(std::move(so));
}

void push_shake(act::action_t& order, double strength, double seconds, bool flag, double value) {
  auto so = std::make_unique<act::shake_so>();
  so->strength = strength;
  so->seconds = seconds;
  so->use_hit = flag;
  so->lead_fraction = value;
  order.suborders.push_back(std::move(so));
}

void push_target_erasure(act::action_t& order, gameid::UNIT_ID target, const std::shared_ptr<std::int32_t>& placement,
                         bool flag, std::int32_t number) {
  auto so = std::make_unique<act::erase_actors_t>();
  so->units = {target};
  so->held = placement;
  so->use_hit = flag;
  so->vanish = number;
  order.suborders.push_back(std::move(so));
}

double size_shake_strength(std::int32_t size) {
  // Sizes up to 2 give 0.5; 3 and above give 1.0.
  return std::clamp(static_cast<double>(size) - 2.0, 0.0, 1.0) * 0.5 + 0.5;
}

basic_string_t<char> shrink_sound_name(std::int32_t id) {
  std::string digits = std::to_string(id);
  // Pads with leading zeros to three digits: 7 gives "sc007", 42 gives "sc042", and 1234 stays
  // "sc1234".
  if (id >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  if (id < 0 && digits.size() < 4) digits.insert(1, 4 - digits.size(), '0');
  return basic_string_t<char>(("sc" + digits).c_str());
}

float shrink_sound_volume(std::int32_t size) {
  // Size 1 gives 0.75, size 2 gives 0.875, and 3 or more gives 1.0.
  return static_cast<float>(std::clamp((static_cast<double>(size) - 1.0) * 0.5, 0.0, 1.0) * 0.25 + 0.75);
}

std::vector<std::int32_t> give_conditions(const unit::unit_t& from, unit::unit_t& to, std::int32_t skip) {
  // Keyed by condition id, not by the key of the held map, so entries that share an id merge. Two
  // entries of id 5 with values 3 and 8 become one with 8. The map's ordering also makes the
  // returned ids sorted.
  std::map<std::int32_t, std::pair<const info::conditioninf_t*, double>> wanted;
  if (const unit::condition_map_t* held = from.conditions()) {
    for (const auto& [kind, entry] : *held) {
      if (!entry.condition || entry.condition->id() == skip) continue;
      auto [it, fresh] = wanted.try_emplace(entry.condition->id(), entry.condition, entry.value);
      if (!fresh) it->second.second = std::max(it->second.second, entry.value);
    }
  }
  std::vector<std::int32_t> given;
  for (const auto& [id, condition] : wanted)
    if (to.add_condition(*condition.first, condition.second).changed) given.push_back(id);
  return given;
}

// --- builders ---

void make_unit_from_target(act::action_t& order, act::subject_t& subject, combatant_t& target) {
  unit::unit_t* t = target.unit.get();
  if (!t || !t->system || !target.creation) return;
  const dsp::subject_ref_t ref(order, subject);
  // Read before any subject is added, since the reference may not survive the growth of
  // order.targets.
  const std::int32_t pre_direction = subject.direction;
  const auto placement = std::make_shared<std::int32_t>(0);
  std::shared_ptr<unit::unit_t> made;
  {
    const dsp::parked_target_t parked(*t);
    // The opposite direction on the eight-way compass: 6 becomes (6 + 4) % 8 = 2.
    const std::int32_t d = (t->dir + 4) % 8;
    made = dsp::create_from_record(*t->system, *t, *target.creation, parked.at(), d, placement);
    if (made) {
      // The new unit takes over the target's life, raised to at least 1.0 so that a target already
      // at 0 does not yield a unit without life.
      dsp::set_life(*made, std::max(t->life(), 1.0));
      dsp::present_made_unit(order, pre_direction, *t, made);
    }
  }
  if (!made) return;
  // Here the erasure gets the size from the target's row; the other two builders pass 0.
  const std::int32_t number = t->current_row ? t->current_row->get(info::fields::placed::size) : 0;
  dsp::close_target(order, ref.get(), *t, placement, number, 165, *made);
}

void split_target(act::action_t& order, act::subject_t& subject, combatant_t& target) {
  unit::unit_t* t = target.unit.get();
  if (!t || !t->system || target.split.empty()) return;
  const dsp::subject_ref_t ref(order, subject);
  const std::int32_t pre_direction = subject.direction;
  const auto placement = std::make_shared<std::int32_t>(0);
  std::int32_t made_count = 0;
  std::int32_t largest = 0;
  {
    const dsp::parked_target_t parked(*t);
    const std::int32_t d = (t->dir + 4) % 8;
    // Half the life, rounded to the nearest whole with halves going up, and at least 1: 9 gives 5,
    // 8 gives 4, 0 gives 1. Each new unit gets this same amount, however many records there are.
    const double life = std::max(std::floor((std::max(t->life(), 1.0) + 1.0) * 0.5), 1.0);
    for (const creation_record_t& record : target.split) {
      std::shared_ptr<unit::unit_t> made = dsp::create_from_record(*t->system, *t, record, parked.at(), d, placement);
      if (!made) continue;
      ++made_count;
      // Only records that produced a unit count, so the shake below matches what really appeared.
      largest = std::max(largest, record.size);
      dsp::set_life(*made, life);
      dsp::present_made_unit(order, pre_direction, *t, made);
    }
  }
  if (made_count == 0) return;
  dsp::close_target(order, ref.get(), *t, placement, 0, 158, *t);
  // Units of size 1 cause neither shake nor sound. The strength also serves as the duration in
  // seconds.
  if (largest > 1) {
    const double s = size_shake_strength(largest);
    push_shake(order, s, s, true, 0.0);
    auto sound = std::make_unique<act::sound_so>();
    sound->name = basic_string_t<char>("sc165");
    sound->volume = 1.0f;
    sound->use_hit = true;
    order.suborders.push_back(std::move(sound));
  }
}

void shrink_target(act::action_t& order, act::subject_t& subject, combatant_t& target) {
  unit::unit_t* t = target.unit.get();
  if (!t || !t->system || !target.shrink) return;
  const shrink_record_t& shrink = *target.shrink;
  const dsp::subject_ref_t ref(order, subject);
  const std::int32_t pre_direction = subject.direction;
  const auto placement = std::make_shared<std::int32_t>(0);
  const std::int32_t big = dsp::row_size(*t);
  std::int32_t made_count = 0;
  {
    // Must be read before the target is parked, because parking overwrites the area.
    const step::cell_rect_t old_area = step::to_rect(t->has_area_t::area);
    const dsp::parked_target_t parked(*t);
    const std::int32_t d = (t->dir + 4) % 8;
    std::optional<step::cell_rect_t> player_area;
    if (auto player = t->system->active_player()) player_area = step::to_rect(player->has_area_t::area);
    for (const creation_record_t& record : shrink.records) {
      const std::int32_t s = std::max(record.size, 1);
      stratum::int_point_t center = parked.at();
      // Tries each start at which the smaller unit fits inside the old area: big 3 with s 1 gives
      // 9 starts, with s 2 it gives 4. A record as large as the target skips this and searches
      // from the old origin.
      if (s < big) {
        bool have = false;
        std::int32_t best[3] = {0, 0, 0};
        for (std::int32_t y = old_area.y0; y <= old_area.y0 + (big - s); ++y) {
          for (std::int32_t x = old_area.x0; x <= old_area.x0 + (big - s); ++x) {
            const step::cell_found_t found =
                step::nearest_free_cell({x, y}, d, dsp::record_search(*t->system, record), 0, std::nullopt);
            if (!found.found) continue;
            const step::cell_rect_t candidate{found.cell.x, found.cell.y, found.cell.x + s, found.cell.y + s};
            // Compared in order: distance to the old area, then distance to the player, then
            // Manhattan distance to the player. Without an active player the last two are 0 and
            // only the first decides.
            const std::int32_t keys[3] = {step::rect_distance(candidate, old_area),
                                          player_area ? step::rect_distance(candidate, *player_area) : 0,
                                          player_area ? step::rect_manhattan_distance(candidate, *player_area) : 0};
            // The comparison is strict, so among equal candidates the first one found, row by row,
            // is kept.
            if (!have || std::lexicographical_compare(keys, keys + 3, best, best + 3)) {
              have = true;
              std::copy(keys, keys + 3, best);
              center = found.cell;
            }
          }
        }
      }
      std::shared_ptr<unit::unit_t> made = dsp::create_from_record(*t->system, *t, record, center, d, placement);
      if (!made) continue;
      ++made_count;
      // With a factor of 1.0 or more the unit keeps the life it was created with.
      if (shrink.life_factor < 1.0) {
        const double max = made->max_life();
        // A maximum of 99999 or more is given in full. Otherwise a maximum of 80 with factor 0.25
        // gives 20, and a maximum of 3 gives 0.75, raised to 1.
        const double life = max >= 99999.0 ? max : std::max(1.0, max * shrink.life_factor);
        made->set_life(life, false);
      }
      dsp::present_made_unit(order, pre_direction, *t, made);
    }
  }
  if (made_count == 0) return;
  dsp::close_target(order, ref.get(), *t, placement, 0, 108, *t);
  if (big > 1) {
    // Goes by the size of the vanished target, where split_target uses the largest unit made.
    const double s = size_shake_strength(big);
    push_shake(order, s, s, true, 0.0);
  }
  if (shrink.sound) {
    auto sound = std::make_unique<act::sound_so>();
    sound->name = shrink_sound_name(*shrink.sound);
    sound->volume = shrink_sound_volume(big);
    sound->use_hit = true;
    order.suborders.push_back(std::move(sound));
  }
}

// True says that a record was present, not that a unit was made: a builder that found no free cell
// still counts.
bool build_units_from_target(act::action_t& order, act::subject_t& subject, combatant_t& target) {
  if (target.creation) {
    make_unit_from_target(order, subject, target);
    return true;
  }
  if (!target.split.empty()) {
    split_target(order, subject, target);
    return true;
  }
  if (target.shrink) {
    shrink_target(order, subject, target);
    return true;
  }
  return false;
}

}  // namespace varune::battle::logic
