#pragma once
// The texts of an item's description in the balloon: the title, the
// description, the price at the bottom right, a good's value line and its
// stack limit; and the small formatters the descriptions of items and
// skills share (a modifier with its colour tag, the rate and flat bonus,
// repeated lines counted).
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camp/viewers.h"
#include "data/item_slot.h"

namespace varune::camp {

class system_t;
using balloon_handle_t = balloon_viewer_t::handle_t;

// "[rrggbb]" of a 0xRRGGBB colour.
std::string rgb_tag(std::uint32_t rgb);

// What a modifier text is written for: the column shows labels only, and
// the skill's third flag byte (0x04: the prefix label before the modifier).
struct modifier_context_t {
  bool suppress = false;
  std::uint8_t skill_flags3 = 0;
};
// A modifier: the coloured label, then "x" and the rate (percent, or as a
// real) and a signed add; an outer rate other than 1 wraps it in "(...)x".
std::string format_modifier_text(const modifier_context_t& context, const std::string& label, std::uint32_t rgb,
                                 double add, double rate, double outer, bool force_rate, bool real);

// The rate and flat bonus of a passive (b the rate, a the flat amount):
// the plus and minus parts ("10%5", "" ...).
std::pair<std::string, std::string> rate_flat_bonus(double a, double b);

// Lines with how often each came (first-seen order).
using counted_lines_t = std::vector<std::pair<std::string, std::int32_t>>;
void add_counted_line(counted_lines_t& lines, const std::string& text);
// One text: `first` before the first entry, `next` before every other,
// each entry written as often as it came.
std::string join_counted_lines(const counted_lines_t& lines, const std::string& first, const std::string& next);
// A line of a skill's passive column: "(text)xN" when it came N > 1 times.
std::string counted_column_line(const std::string& text, std::int32_t count);

// The key numbers of the shortcut slots holding (id, instance): "1, 0"
// for the first and the tenth; "" when none does.
std::string shortcut_numbers(const std::vector<std::pair<std::int32_t, std::int32_t>>& slots, std::int32_t id,
                             std::int32_t instance);
// The price of an item as shown ("----" for items without a price).
std::string item_price_text(const data::item_t& item);

// The pair a shortcut slot holds for an item: its id and, for equipment,
// its plus value.
std::pair<std::int32_t, std::int32_t> item_shortcut_key(const data::item_t& item);
// " [1, 0]"-like suffix (text 0, 133) naming the shortcut keys that hold
// (id, instance); only for the hero (unit 10) and a non-zero id.
std::string shortcut_suffix(const system_t* system, std::int32_t id, std::int32_t instance);

// The balloon's description of an item: title (with its alias and
// shortcut keys), description, a kind-10 good's skill column, price, the
// stat line and, for an individual item, its passive effects or else the
// stack limit; `hint_id` is shown under an unidentified item's title.
std::shared_ptr<const void> show_item(balloon_viewer_t& balloon, const data::item_t& item,
                                      std::int32_t stat_difference = 0, std::int32_t hint_id = 0);

// The stat line of a good (its value) or of equipment (total, bonus and
// plus, coloured by `stat_difference` when not 0, then the modifiers) at
// line 13; the line after it (13 when nothing was written).
std::int32_t add_equipment_stats(balloon_viewer_t& balloon, const balloon_handle_t& request,
                                 const data::item_t& item, std::int32_t stat_difference);
// An item's own stat modifiers and its resistance bonuses, each followed by
// a space ("Attack+10%+5 ").
std::string equipment_modifier_text(const data::item_t& item);
// The effect lines of an individual item, in the balloon's order, counted.
counted_lines_t item_passive_lines(const data::item_t& item);

// One effect row of a skill as a modifier text ("" for rows that show
// nothing); `context` is the column's.
std::string passive_modifier_line(const modifier_context_t& context, const info::skillinf_t& row);
// A skill's effects right-aligned at column 89 from line 1 down, equal
// neighbours counted; with `suppress` labels only.
void add_passive_column(balloon_viewer_t& balloon, const balloon_handle_t& request, const info::skillinf_t& skill,
                        bool suppress);
// The balloon's description of a skill: title (alias, shortcut keys or, for
// the 0x13 family, what grants it), description and effect column.
std::shared_ptr<const void> show_skill(balloon_viewer_t& balloon, std::int32_t skill_id,
                                       std::pair<std::int32_t, std::int32_t> shortcut, const info::skillinf_t* row);

// Replaces every match of a pattern by one space. A pattern that does not
// compile is logged once and leaves every text as it is; so does an empty
// one (it would match between all characters).
class space_pattern_t {
 public:
  explicit space_pattern_t(const std::string& pattern);
  std::string apply(const std::string& text) const;
  bool usable() const { return usable_; }

 private:
  struct compiled_t;
  std::shared_ptr<const compiled_t> compiled_;
  bool usable_ = false;
};
// The same with the game's pattern (text 0, 162), built on first use and
// again when that text changes.
std::string replace_pattern_with_space(const std::string& text);

// The balloon's description of an item command (83 throw, 84, 85 ...): its
// title and body, and for an identified item what the command does with it.
std::shared_ptr<const void> show_command(balloon_viewer_t& balloon, std::int32_t id, const data::item_t* item);

}  // namespace varune::camp
