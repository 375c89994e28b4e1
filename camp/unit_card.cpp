/*
 * Builds the balloon card of one companion by adding texts at fixed lines and x positions to a
 * balloon request. The show functions fill in the options and call describe_unit, which decides
 * whether the build-up experience is applied first; build_unit_card then lays out the texts.
 * Youkon values on trial reach the battle values through the saved record: set_youkon writes them
 * there, battle_values runs, and record_restorer_t puts the record back. Order matters for that
 * reason: whatever is needed from the unchanged record is copied before the first write. The text
 * lookup and the marker list are static state that outlives a card.
 */
#include "camp/unit_card.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "camp/command_menu.h"
#include "camp/companion_info.h"
#include "camp/companion_skills.h"
#include "camp/item_texts.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/companion_stats.h"
#include "data/config_rules.h"
#include "data/game_io.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_passives.h"
#include "data/levels.h"
#include "data/row_layouts.h"
#include "data/valets.h"
#include "vlib/string_format.h"
#include "widget/font_text.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kLeft = -1, kRight = 1;
// Green marks labels, blue a gain and red a loss.
constexpr std::uint32_t kGreen = 0x3F7F3F, kBlue = 0x3F7FFF, kRed = 0xFF3F3F;
constexpr std::int32_t kIconStrip = 0x2400002E;
constexpr std::int32_t kResistanceKind = 3, kElementKind = 5, kInnateMarkKind = 138;
constexpr float kUnderlineWidth = 2.5f;
// Bit of the difficulty's flags; when it is set the remaining experience is shown as 0.
constexpr std::uint8_t kNoRemainingExp = 0x40;

// Holds the replacement text lookup. While it is empty, text() reads the game's own texts.
card_text_t& text_seam() {
  static card_text_t seam;
  return seam;
}

// Index 0 asks for the single text and other values for an entry of a list, so entry 0 of a list
// cannot be asked for here. The replacement gets all three numbers unchanged.
std::string text(std::int32_t group, std::int32_t id, std::int32_t index = 0) {
  if (const card_text_t& seam = text_seam()) return seam(group, id, index);
  return (index == 0 ? game_text(group, id) : game_text_item(group, id, index)).str();
}

std::string green_label(std::int32_t id) { return rgb_tag(kGreen) + text(0, id); }
std::string number(std::int32_t value) { return std::to_string(value); }
std::string arrow(const std::string& colour) { return colour + text(0, 4); }

// The strongest gain and loss of a condition or element.
struct extremes_t {
  // Stays at 0 or above; 0 means no gain was noted.
  float positive = 0;
  // Stays at 0 or below; 0 means no loss was noted.
  float negative = 0;
};
using extremes_table_t = std::map<std::int32_t, extremes_t>;

void note_extreme(extremes_table_t& table, std::int32_t key, float value) {
  extremes_t& e = table[key];
  if (value > 0) e.positive = std::max(e.positive, value);
  if (value < 0) e.negative = std::min(e.negative, value);
}

// A key without passive rows answers zeros, which resistance_grade turns into 255.
extremes_t extreme_of(const extremes_table_t& table, std::int32_t key) {
  const auto it = table.find(key);
  return it == table.end() ? extremes_t{} : it->second;
}

// Reads an id's value from a saved section. A missing id counts as 0 and is not inserted, so
// showing a card adds nothing to the save.
template <class Section>
std::int32_t keyed(Section& section, std::int32_t id) {
  const data::id_map_t& map = data::keyed_section_t::entries(section);
  const auto it = map.find(id);
  return it == map.end() ? 0 : it->second;
}

// Puts a companion's saved record back as it was when the scope ends.
class record_restorer_t {
 public:
  // Takes a full copy of the record. Without a record nothing is saved and the destructor does
  // nothing.
  explicit record_restorer_t(std::int32_t id) : id_(id) {
    if (const data::valet_record_t* r = data::dvalet_find_const(id)) saved_ = *r;
  }
  ~record_restorer_t() {
    if (!saved_) return;
    // The record is looked up again by id, so no pointer has to stay valid while the card is
    // built.
    if (data::valet_record_t* r = data::dvalet_find(id_)) *r = *saved_;
  }
  // A copy would write the saved record back a second time, possibly over later changes.
  record_restorer_t(const record_restorer_t&) = delete;
  record_restorer_t& operator=(const record_restorer_t&) = delete;

 private:
  std::int32_t id_;
  std::optional<data::valet_record_t> saved_;
};

// Works out the growth values for the level, then applies the unit's data and skill entries. There
// is no parameter for youkon, so a caller trying other values writes them with set_youkon first.
data::stats4_t battle_values(std::int32_t level, const info::unitinf_t& info,
                             const std::vector<info::skill_entry_ref_t>& entries) {
  double base[4] = {0, 0, 0, 0};
  data::unit_growth_value(base, level, false, false, false, info);
  return data::companion_stats({base[0], base[1], base[2], base[3]}, info, entries);
}

std::array<std::int32_t, 4> shown_values(const data::stats4_t& v) {
  return {static_cast<std::int32_t>(std::max(v[0], 1.0)), static_cast<std::int32_t>(v[1]),
          static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
}

// Writes into the live saved record, so the caller must hold a record_restorer_t or write the old
// values back.
void set_youkon(std::int32_t id, const std::array<std::int32_t, 4>& values) {
  if (data::valet_record_t* r = data::dvalet_find(id)) std::copy(values.begin(), values.end(), r->youkon);
}

// A balloon without an owner or io counts as outside a dungeon.
bool in_battle(balloon_viewer_t& balloon) {
  io_t* io = balloon.owner ? balloon.owner->io : nullptr;
  return io && io->in_dungeon();
}

std::shared_ptr<const void> figure_token(balloon_viewer_t& balloon, std::int32_t id, bool with_figure) {
  if (!with_figure || !balloon.owner) return nullptr;
  return show_figure(*balloon.owner, id);
}

}  // namespace

std::vector<std::weak_ptr<bool>>& buildup_markers() {
  static std::vector<std::weak_ptr<bool>> markers;
  return markers;
}

// Pass the answer back in to undo the change; an empty function returns the card to the game's
// texts.
card_text_t set_card_text_seam(card_text_t seam) {
  card_text_t previous = std::move(text_seam());
  text_seam() = std::move(seam);
  return previous;
}

// Both sides are rounded to whole percents, and gains are tested first, so a gain of 1 percent or
// more hides any loss. For example 0.8 gives p = 80 and 251, -0.3 alone gives n = 30 and 253, and
// 0.1 with -0.9 still gives 252.
std::int32_t resistance_grade(float positive, float negative) {
  const auto p = static_cast<std::int32_t>(positive * 100.0f + 0.5f);
  const auto n = static_cast<std::int32_t>(0.5f - negative * 100.0f);
  if (p >= 100) return 250;
  if (p >= 80) return 251;
  if (p >= 1) return 252;
  if (n >= 80) return 254;
  if (n >= 1) return 253;
  return 255;
}

std::shared_ptr<const void> describe_unit(balloon_viewer_t& balloon, std::int32_t id,
                                          const unit_card_options_t& options) {
  bool buildup = false;
  if (!in_battle(balloon)) {
    auto& markers = buildup_markers();
    // Expired markers are dropped from the end until a live one is found. That one decides, even
    // when it holds false; older ones beneath it are not asked.
    while (!markers.empty()) {
      if (const std::shared_ptr<bool> marker = markers.back().lock()) {
        buildup = *marker;
        break;
      }
      markers.pop_back();
    }
  }
  // Any level of 0 or below makes the card show the record's own level as the current one.
  if (!buildup) return build_unit_card(balloon, -2, id, options);
  const data::valet_record_t* stored = data::dvalet_find_const(id);
  // Read before the preview starts, because `stored` points at the live record.
  const std::int32_t before = stored ? stored->level : 0;
  // Declared before the preview so that it is destroyed after it: the stored record is written
  // back last, once the card is built.
  const record_restorer_t restore(id);
  const data::exp_preview_t preview(id, false);
  return build_unit_card(balloon, before, id, options);
}

std::shared_ptr<const void> build_unit_card(balloon_viewer_t& balloon, std::int32_t level_before, std::int32_t id,
                                            const unit_card_options_t& options) {
  const data::valet_record_t* found = data::dvalet_find_const(id);
  // Without a record there is nothing to describe, so just the figure is shown, if wanted.
  if (id == 0 || !found) return figure_token(balloon, id, options.with_figure);
  // Covers the trial youkon values written below. In build-up mode it brings back the previewed
  // record, and the restorer in describe_unit then brings back the stored one.
  const record_restorer_t restore(id);
  // A copy, since `found` points at the live record that set_youkon changes below.
  const data::valet_record_t record = *found;
  // `id` finds the saved record and its points, while `unit` is the key for the unit's data, name,
  // passives and rank.
  const std::int32_t unit = record.id;
  const youkon_preview_t& youkon = options.youkon;
  balloon_viewer_t::handle_t request = balloon.open_request();
  const info::unitinf_t* info = info::unit_table().find(unit);
  io_t* io = balloon.owner ? balloon.owner->io : nullptr;
  const bool show_numbers = io ? io->details_shown() : true;

  balloon.add_text(request, 1, kLeft, text(1, unit), false, false, 0);
  if (options.shortcut_key) {
    const auto& [key_id, key_instance] = *options.shortcut_key;
    balloon.add_text(request, 1, kLeft, shortcut_suffix(balloon.owner, key_id, key_instance), true, false, 30);
  }

  // Resistances and elements by the unit's passive rows.
  extremes_table_t resistances;
  extremes_table_t elements;
  std::string marks;
  for (const info::passiveinf_t& row : data::passive_rows_for(unit)) {
    // The parameter at 16, the value b (a float) at 36.
    const float v = row.f32_at36();
    // Each kind of row reads its target differently: a condition id, an element index, or the text
    // id of a mark.
    if (row.kind() == kResistanceKind) note_extreme(resistances, row.target_id(), v);
    if (row.kind() == kElementKind) note_extreme(elements, row.target_id(), v);
    if (row.kind() == kInnateMarkKind) marks += " " + text(0, row.target_id());
  }
  balloon.user_icons.push_back(widget::MakeUserIcon(kIconStrip));
  // Takes the icon strip off again on every way out, so the balloon's icon list does not grow with
  // each card.
  struct icon_pop_t {
    balloon_viewer_t& b;
    ~icon_pop_t() {
      if (!b.user_icons.empty()) b.user_icons.pop_back();
    }
  } pop{balloon};
  balloon.add_text(request, 17, kLeft, green_label(199), false, true, 18);
  // The step is added before each cell, so the first name stands at 23.5 with its grade at 25.55,
  // and the next name at 28.75. A condition with an empty name still takes up its column.
  double x = 18.25;
  auto grade_at = [&](const std::string& name, const extremes_t& e) {
    if (name.empty()) return;
    balloon.add_text(request, 17, kLeft, rgb_tag(kGreen) + name, false, true, x);
    balloon.add_text(request, 17, kLeft, text(0, resistance_grade(e.positive, e.negative)), false, true, x + 2.05);
  };
  for (const info::conditioninf_t& row : info::condition_table().rows()) {
    if (!row.negative()) continue;
    x += 5.25;
    grade_at(text(1, row.id(), 2), extreme_of(resistances, row.id()));
  }
  x += 1.05;
  for (std::int32_t i = 0; i < 3; ++i) {
    x += 5.25;
    grade_at(text(3, i), extreme_of(elements, i));
  }
  if (!marks.empty()) balloon.add_text(request, 17, kRight, marks, false, true, 89);

  // Youkon total.
  std::int32_t total = youkon.replace_own ? 0 : record.youkon[1] + record.youkon[2] + record.youkon[3];
  const std::int32_t change_sum = youkon.changes ? youkon.changes[1] + youkon.changes[2] + youkon.changes[3] : 0;
  total += change_sum;
  std::string total_colour;
  if (!youkon.replace_own) {
    // The last step's direction wins over the sum: changes of +3 in all with a step of -1 show
    // red. The sum decides only when the step is 0.
    const bool up = change_sum != 0 ? (youkon.step > 0 || (youkon.step == 0 && change_sum > 0)) : youkon.step > 0;
    const bool any = change_sum != 0 || youkon.step != 0;
    if (any) total_colour = rgb_tag(up ? kBlue : kRed);
  }
  balloon.add_text(request, 1, kLeft, text(0, 144), false, false, 75);
  balloon.add_text(request, 1, kLeft, green_label(143), false, false, 77);
  basic_string_t<char> youkon_line;
  printf_string(youkon_line, "%s%d[] / %2d", total_colour.c_str(), total, data::config_int(180, 50));
  balloon.add_text(request, 1, kRight, youkon_line.str(), false, false, 89);
  if (options.card_kind == 2) balloon.add_underline(request, 1, kUnderlineWidth, 75, 89);

  // Youriki points and what the next rank needs.
  const std::int32_t rank_now = keyed(data::game_record().ryriki, unit);
  const std::int32_t points = keyed(data::game_record().vyriki, id);
  const std::int32_t top = data::config_int(190, 0);
  // Stops at the top rank: with a top of 9, rank 3 asks for the requirement of 4, and rank 9 for
  // that of 9 again.
  const std::int32_t next = rank_now + 1 > top ? top : std::max(rank_now + 1, 0);
  balloon.add_text(request, 1, kLeft, green_label(157), false, false, 57);
  basic_string_t<char> points_line;
  printf_string(points_line, "%s%d[] /", "", points);
  balloon.add_text(request, 1, kRight, points_line.str(), false, false, 66.9);
  balloon.add_text(request, 1, kRight, number(data::youriki_rank_requirement(next)), false, false, 71);
  if (options.card_kind == 3) balloon.add_underline(request, 1, kUnderlineWidth, 57, 71);

  // Levels.
  const std::int32_t rank = rank_now + (options.rank.active ? options.rank.gain : 0);
  // A level preview counts from the build level, not from the record's level.
  const std::int32_t level = options.level_preview ? data::valet_build_level(record) : record.level;
  const std::int32_t new_level = options.level_preview ? level + options.level_gain : level;
  balloon.add_text(request, 5, kLeft, green_label(192), false, false, 2);
  // In build-up mode `record` already holds the previewed level, so the level from before is
  // passed in.
  balloon.add_text(request, 5, kRight, number(level_before > 0 ? level_before : record.level), false, false, 15);
  balloon.add_text(request, 9, kLeft, green_label(193), false, false, 4);
  balloon.add_text(request, 9, kRight, number(data::valet_build_level(record)), false, false, 15);
  if (options.level_preview) {
    if (new_level != level) {
      const std::string colour = rgb_tag(new_level > level ? kBlue : kRed);
      balloon.add_text(request, 13, kLeft, arrow(colour), false, false, 3);
      balloon.add_text(request, 13, kRight, colour + number(new_level), false, false, 15);
    }
  } else {
    balloon.add_text(request, 13, kLeft, green_label(194), false, false, 2);
    const info::difficultyinf_t* difficulty = data::current_difficulty_info();
    const bool hidden = difficulty && (difficulty->get(info::fields::difficulty::flags) & kNoRemainingExp) != 0;
    balloon.add_text(request, 17, kRight, number(hidden ? 0 : data::do_BTL_GetRemainExp(id)), false, false, 15);
  }
  if (options.card_kind == 1) balloon.add_underline(request, 9, kUnderlineWidth, 2, 15);

  // Battle values and their preview.
  if (info) {
    const std::array<std::int32_t, 4> own{record.youkon[0], record.youkon[1], record.youkon[2], record.youkon[3]};
    // With the own values replaced, the left column shows the battle values without youkon, which
    // the preview is then compared with.
    if (youkon.replace_own) set_youkon(id, {0, 0, 0, 0});
    const std::array<std::int32_t, 4> shown =
        shown_values(battle_values(record.level, *info, info::master_entries_at(unit, record.level, rank_now)));
    for (std::int32_t i = 0; i < 4; ++i) {
      balloon.add_text(request, 4 * i + 1, kLeft, green_label(195 + i), false, false, 18);
      balloon.add_text(request, 4 * i + 1, kRight, show_numbers ? number(shown[static_cast<std::size_t>(i)]) : text(0, 17),
                       false, false, 27);
    }
    // The second column appears only when the level, the youkon or the rank may differ from the
    // first.
    if (show_numbers && !(record.level == new_level && !youkon.changes && rank == rank_now)) {
      const auto entries = info::master_entries_at(unit, new_level, rank);
      std::array<std::optional<std::uint32_t>, 4> colours;
      std::array<std::int32_t, 4> previewed{};
      if (youkon.changes && change_sum != 0) {
        // With replace_own the changes are the complete values; otherwise they are added to the
        // companion's own.
        std::array<std::int32_t, 4> changed = youkon.replace_own ? std::array<std::int32_t, 4>{} : own;
        for (std::size_t k = 0; k < 4; ++k) changed[k] += youkon.changes[k];
        set_youkon(id, changed);
        previewed = shown_values(battle_values(new_level, *info, entries));
        // The colours show what the last step did. With a change of 3 and a step of 1, the values
        // at +3 are compared with those at +2, so `changes` must already include the step.
        if (youkon.stat >= 1 && youkon.stat <= 3) {
          changed[static_cast<std::size_t>(youkon.stat)] -= youkon.step;
          set_youkon(id, changed);
          const std::array<std::int32_t, 4> before = shown_values(battle_values(new_level, *info, entries));
          for (std::size_t k = 0; k < 4; ++k) {
            colours[k] = previewed[k] > before[k] ? kBlue : previewed[k] < before[k] ? kRed : 0u;
          }
        }
      } else {
        previewed = shown_values(battle_values(new_level, *info, entries));
      }
      for (std::size_t k = 0; k < 4; ++k) {
        std::string colour;
        // A colour of 0 from the step comparison still counts as set: the value stays uncoloured
        // even if it differs from the left column. The left column is compared only when there was
        // no step.
        const std::uint32_t c = colours[k] ? *colours[k] : previewed[k] > shown[k] ? kBlue
                                                          : previewed[k] < shown[k] ? kRed
                                                                                    : 0u;
        if (c != 0) colour = rgb_tag(c);
        const auto line = static_cast<std::int32_t>(4 * k + 1);
        balloon.add_text(request, line, kLeft, arrow(colour), false, false, 27.5);
        balloon.add_text(request, line, kRight, colour + number(previewed[k]), false, false, 34);
      }
    }
    // The skill list below reads the live record, so the trial values must be gone by now; the
    // restorer would act only at the end.
    set_youkon(id, own);
  }

  // Skills: rank skills of ranks 1-9 in their own column.
  {
    const data::exp_preview_t guard(id, false);
    // Looked up after the guard is set up, so that level and skills come from the same state of
    // the record.
    const data::valet_record_t* now = data::dvalet_find_const(id);
    const std::int32_t skill_level = options.level_preview ? new_level : (now ? now->level : record.level);
    std::int32_t c = 0;
    for (const companion_skill_t& s : companion_skill_list(now ? *now : record, skill_level, rank, rgb_tag(kBlue))) {
      const bool rank_entry = s.entry && s.entry->from() == 0x7FFF && s.entry->to() >= 1 && s.entry->to() <= 9;
      if (rank_entry) {
        balloon.add_text(request, 4 * s.entry->to() + 1, kLeft, s.text, false, false, 69.5);
        continue;
      }
      if (c == 0) {
        balloon.add_text(request, 5, kLeft, s.text, false, false, 35.5);
      } else {
        balloon.add_text(request, 4 * ((c - 1) / 2) + 9, kLeft, s.text, false, false, 35.5 + 17 * ((c - 1) % 2));
      }
      ++c;
    }
  }
  // One pointer holds both tokens, so the caller keeps or drops the card and the figure together.
  return std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(
      request.token, figure_token(balloon, id, options.with_figure));
}

std::shared_ptr<const void> show_unit_card(balloon_viewer_t& balloon, std::int32_t id, std::int32_t card_kind) {
  unit_card_options_t options;
  options.card_kind = card_kind;
  return describe_unit(balloon, id, options);
}

std::shared_ptr<const void> show_unit_card_plain(balloon_viewer_t& balloon, std::int32_t id) {
  unit_card_options_t options;
  options.with_figure = false;
  return describe_unit(balloon, id, options);
}

std::shared_ptr<const void> show_unit_card_shortcut(balloon_viewer_t& balloon, std::int32_t id,
                                                    const std::pair<std::int32_t, std::int32_t>& key) {
  unit_card_options_t options;
  // Points at the caller's pair, which is needed only until this call returns.
  options.shortcut_key = &key;
  return describe_unit(balloon, id, options);
}

std::shared_ptr<const void> show_unit_card_level_gain(balloon_viewer_t& balloon, std::int32_t id,
                                                      std::int32_t gain, std::int32_t card_kind) {
  unit_card_options_t options;
  // Set even for a gain of 0, so the card then leaves out the remaining experience.
  options.level_preview = true;
  options.level_gain = gain;
  options.card_kind = card_kind;
  return describe_unit(balloon, id, options);
}

std::shared_ptr<const void> show_unit_card_rank_gain(balloon_viewer_t& balloon, std::int32_t id, std::int32_t gain,
                                                     std::int32_t card_kind) {
  unit_card_options_t options;
  options.rank = {gain, true};
  options.card_kind = card_kind;
  return describe_unit(balloon, id, options);
}

std::shared_ptr<const void> show_unit_card_youkon_change(balloon_viewer_t& balloon, std::int32_t id,
                                                         const std::int32_t* changes, std::int32_t stat,
                                                         std::int32_t step) {
  unit_card_options_t options;
  // `changes` must point at four values or be null; index 0 is added to the record but not to the
  // shown total.
  options.youkon = {changes, stat, step, false};
  options.card_kind = 2;
  return describe_unit(balloon, id, options);
}

std::shared_ptr<const void> show_unit_card_youkon_values(balloon_viewer_t& balloon, std::int32_t id,
                                                         const std::int32_t* values, std::int32_t card_kind) {
  unit_card_options_t options;
  // Stat 4 and step 0 mean no last step, so the colours compare with the values without youkon,
  // and the total is the plain sum of values 1 to 3.
  options.youkon = {values, 4, 0, true};
  options.card_kind = card_kind;
  return describe_unit(balloon, id, options);
}

}  // namespace varune::camp
