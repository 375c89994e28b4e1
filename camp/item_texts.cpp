/*
 * Builds the texts of the camp menu's balloons for an item, a skill or a command. Each of the
 * three show functions opens a request on the viewer, adds texts to it by line and column, and
 * returns the request's token. Where a text's height matters, the line returned by add_text is
 * carried on as the place of the next text. Bonus lines come from passive and effect rows: the
 * item's lines are counted and joined into one text, while a skill's rows are grouped into a
 * column at the right. The pattern that turns parts of command texts into spaces is kept between
 * calls and rebuilt when its source text changes.
 */
#include "camp/item_texts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <tuple>
#include <utility>
#include <cstdio>
#include <regex>
#include <sstream>

#include "camp/command_menu.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/camp_rows.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/item_passives.h"
#include "data/passive_sets.h"
#include "data/item_names.h"
#include "data/row_layouts.h"
#include "data/info_tables.h"
#include "vlib/format_restricted.h"
#include "vlib/log_stream.h"
#include "vlib/string_cast.h"

namespace varune::camp {

namespace amount = info::fields::amount_params;

namespace {

// Balloon places (half columns, quarter lines).
constexpr std::int32_t kTitleLine = 1, kDescriptionLine = 5, kStatLine = 13, kPriceLine = 17;
constexpr double kTextX = 2, kPriceLabelX = 81, kPriceX = 89;
constexpr std::int32_t kLeft = -1, kRight = 1;
// The same id as kDriedGoods further down, so the two have to change together.
constexpr std::int32_t kDryGoods = 0x21000062;
constexpr std::int32_t kHeroUnit = 10;
// Colours are 0xRRGGBB, the order in which rgb_tag takes them apart.
constexpr std::uint32_t kGainColour = 0x3F7FFF, kLossColour = 0xFF3F3F;
constexpr std::uint32_t kPlainLabel = 0x3F7F3F, kRedLabel = 0xFF4020, kBlueLabel = 0x4020FF;
// The four values of the info row's modifier slots (4 bits each: 8
// present, 4 rate, 0-1 the stat); the stat names follow text 284.
constexpr std::int32_t kStatNames = 284;
// An effect row: flag bytes from 32, the sub-kind word, the rate, add and
// outer rate; the skill's summary flag (negative: the holder's innate set).
constexpr std::int32_t kGrantedSkillPassive = 145;
constexpr double kSourceX = 40;

// Default stream format: six significant digits and no trailing zeros, so 1.5 gives "1.5" and 150
// gives "150", but 1234567 gives "1.23457e+06".
std::string number_text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// "x" and the rate: v% or, with `real`, v / 100.
std::string rate_text(double rate, bool real) {
  // A missing (NaN) rate counts as 1. A rate of 1.5 becomes 150, shown as "x150%" or, with `real`,
  // as "x1.5"; both forms are thus rounded to whole hundredths.
  const double v = round_half_even_d((std::isnan(rate) ? 1.0 : rate) * 100.0);
  return "x" + (real ? number_text(v / 100.0) : number_text(v) + "%");
}

std::int32_t round_away(double v) { return static_cast<std::int32_t>(v + (v < 0 ? -0.5 : 0.5)); }

std::string text(std::int32_t id) { return game_text(0, id).str(); }

}  // namespace

std::string rgb_tag(std::uint32_t rgb) {
  char tag[16];
  // The masks hold each channel to two digits, so the tag takes eight characters and the
  // terminator, well within the buffer.
  std::snprintf(tag, sizeof tag, "[%02x%02x%02x]", static_cast<unsigned>((rgb >> 16) & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>(rgb & 0xFF));
  return tag;
}

// Puts one modifier together as label, rate and flat amount, with the outer rate around them.
// Label L, add 50, rate 1.5 and outer 2 give "(L" "x150%+50)x200%", with L between its colour tag
// and "[]". NaN stands for an amount that is absent.
std::string format_modifier_text(const modifier_context_t& context, const std::string& label, std::uint32_t rgb,
                                 double add, double rate, double outer, bool force_rate, bool real) {
  // Suppressing sets the amounts to absent rather than returning early, so the label still
  // appears, followed by "x100%".
  if (context.suppress) {
    add = 0;
    rate = outer = std::nan("");
  }
  std::string out;
  const bool has_add = !std::isnan(add) && add != 0;
  const bool wrapped = !std::isnan(outer) && outer != 1.0;
  if (wrapped) out += "(";
  if (context.skill_flags3 & 0x04) out += rgb_tag(0x037251) + text(282) + "[]x";
  // A rate of exactly 0 drops the label and the rate, leaving just the flat amount, such as "+50".
  if (std::isnan(rate) || rate != 0) {
    out += rgb_tag(rgb) + label + "[]";
    // A rate of 1 is left out beside a flat amount ("L+50") unless forced. Without a flat amount
    // it stays, so that the label does not stand alone.
    if (force_rate || std::isnan(rate) || rate != 1.0 || !has_add) out += rate_text(rate, real);
  }
  if (has_add) out += (add > 0 ? "+" : "-") + number_text(std::fabs(add));
  if (wrapped) out += ")" + rate_text(outer, real);
  return out;
}

// Takes the flat part first and the rate second, and fills at most one side of the pair: the first
// for a gain, the second for a loss. The sign of the rounded rate picks the side, and the flat
// part decides only when that rate is 0. With a = 0 and b = -0.2 the rate is -20 and the result is
// {"", "20%"}.
std::pair<std::string, std::string> rate_flat_bonus(double a, double b) {
  const std::int32_t r = round_away(b * 100.0), f = round_away(a);
  char buffer[256] = "";
  auto format = [&buffer](std::int32_t rv, std::int32_t fv) {
    if (fv != 0) {
      std::snprintf(buffer, sizeof buffer, "%d%%%-d", rv, fv);
    } else {
      std::snprintf(buffer, sizeof buffer, "%d%%", rv);
    }
    return std::string(buffer);
  };
  if (r > 0) return {format(r, f), ""};
  // Both parts are negated because the side of the pair already says that this is a loss.
  if (r < 0) return {"", format(-r, -f)};
  if (f > 0) return {format(f, 0), ""};
  if (f < 0) return {"", format(-f, 0)};
  return {"", ""};
}

// Counts repeats in place, so lines keep the order of their first appearance. Empty lines are
// dropped here, which lets callers pass a text without testing it.
void add_counted_line(counted_lines_t& lines, const std::string& line) {
  if (line.empty()) return;
  for (auto& [seen, count] : lines) {
    if (seen == line) {
      ++count;
      return;
    }
  }
  lines.emplace_back(line, 1);
}

// Writes a line out as often as it was counted. A counted twice and B once give first A, next A,
// next B; no lines give an empty string.
std::string join_counted_lines(const counted_lines_t& lines, const std::string& first, const std::string& next) {
  std::string out;
  bool any = false;
  for (const auto& [line, count] : lines) {
    for (std::int32_t i = 0; i < count; ++i) {
      out += (any ? next : first) + line;
      any = true;
    }
  }
  return out;
}

// The short form for repeats, where the count is written instead of the copies: a line counted
// three times becomes "(line)x3".
std::string counted_column_line(const std::string& line, std::int32_t count) {
  if (line.empty() || count <= 0) return std::string();
  return count == 1 ? line : "(" + line + ")x" + std::to_string(count);
}

// Lists each slot holding exactly this id and instance. Slots are numbered from 1 and only the
// last digit is shown, so matches at indexes 0 and 9 give "1, 0".
std::string shortcut_numbers(const std::vector<std::pair<std::int32_t, std::int32_t>>& slots, std::int32_t id,
                             std::int32_t instance) {
  std::string out;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] != std::pair<std::int32_t, std::int32_t>{id, instance}) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string((i + 1) % 10);
  }
  return out;
}

// An item without an info row is priced "0", and one marked dungeon_only shows dashes in place of
// a number.
std::string item_price_text(const data::item_t& item) {
  if (!item.info) return "0";
  if (item.info->has(info::fields::item::dungeon_only)) return "----";
  // The value of one piece: a plus and extras raise it, a storage
  // expansion costs its price-table entry.
  return std::to_string(data::item_price(*item.info, &item));
}

// Equipment is told apart by level, so two pieces with one id but different levels have different
// keys. Other items use 0. The pair has to match what shortcut_suffix unpacks from the shortcut
// section.
std::pair<std::int32_t, std::int32_t> item_shortcut_key(const data::item_t& item) {
  return {item.id, item.is_equipment() ? item.level() : 0};
}

std::string shortcut_suffix(const system_t* system, std::int32_t id, std::int32_t instance) {
  // Id 0 has to stop here, since a slot entry of 0 unpacks to the pair 0, 0 and would match it.
  if (id == 0 || !system || !system->io || system->io->current_character() != kHeroUnit) return {};
  std::vector<std::pair<std::int32_t, std::int32_t>> slots;
  for (const std::int64_t entry : data::shortcut_section()) {
    // The low 32 bits are the id and the high 32 bits the instance: 0x0000000521000060 is id
    // 0x21000060, instance 5. Going through an unsigned value keeps the sign bit out of the shift.
    const auto bits = static_cast<std::uint64_t>(entry);
    slots.emplace_back(static_cast<std::int32_t>(bits & 0xFFFFFFFFu), static_cast<std::int32_t>(bits >> 32));
  }
  const std::string numbers = shortcut_numbers(slots, id, instance);
  return numbers.empty() ? std::string() : format_restricted(text(133), {numbers});
}

// Fills a balloon for an item. An unidentified one gets its title and, if hint_id is not 0, a
// hint, and then returns before description, price, stats or passives are added.
std::shared_ptr<const void> show_item(balloon_viewer_t& balloon, const data::item_t& item,
                                      std::int32_t stat_difference, std::int32_t hint_id) {
  balloon_viewer_t::handle_t request = balloon.open_request();
  const bool identified = item.id != 0 && data::item_t::is_identified(item);
  std::string title = data::format_item_name(item, 0, 5, 10, 3, 8, false, false, false).str();
  if (identified) {
    const std::string alias = game_text_item(1, item.id, 2).str();
    if (!alias.empty()) title += format_restricted(text(134), {alias});
    const auto [id, instance] = item_shortcut_key(item);
    title += shortcut_suffix(balloon.owner, id, instance);
  }
  balloon.add_text(request, kTitleLine, kLeft, title, true, true, 0);
  if (!identified) {
    if (hint_id != 0) balloon.add_text(request, kPriceLine, kLeft, text(hint_id), true, true, kTextX);
    return request.token;
  }
  // The item's own description goes first; the general game text for its id is used only when that
  // is empty.
  std::string description = data::item_description(item).str();
  if (description.empty()) description = game_text_item(1, item.id, 1).str();
  balloon.add_text(request, kDescriptionLine, kLeft, description, true, true, kTextX);
  // For this type the item id is also looked up in the skill table, and a skill found there fills
  // the right-hand column as in show_skill.
  if (item.info && item.info->type() == 10) {
    if (const info::skillinf_t* skill = info::skill_table().find(item.id)) add_passive_column(balloon, request, *skill, false);
  }
  balloon.add_text(request, kPriceLine, kRight, rgb_tag(0x3F7F3F) + text(215), false, true, kPriceLabelX);
  balloon.add_text(request, kPriceLine, kRight, item_price_text(item), false, true, kPriceX);
  // The stats must be added before the lines below them: the returned line lies after the stat
  // text, or is still kStatLine when the item has none.
  const std::int32_t line = add_equipment_stats(balloon, request, item, stat_difference);
  if (item.is_equipment()) {
    const counted_lines_t lines = item_passive_lines(item);
    if (!lines.empty()) {
      balloon.add_text(request, line, kLeft, join_counted_lines(lines, text(213), text(214)), true, true, kTextX);
    }
  } else if (item.info && item.info->stack_limit() > 1) {
    // Reached for items that are not equipment and stack to more than one; a limit of 1 is not
    // mentioned.
    const std::string format = text(item.id == kDryGoods ? 201 : 200);
    balloon.add_text(request, line, kLeft, format_restricted(format, {item.info->stack_limit()}), true, true, kTextX);
  }
  return request.token;
}

// Adds the stat text and returns the line for whatever follows. Kind 6 shows its base value, kinds
// 7 and 8 show a total with its parts and modifiers, and other kinds add nothing. `d` is the
// difference to show, with 0 meaning no comparison.
std::int32_t add_equipment_stats(balloon_viewer_t& balloon, const balloon_handle_t& request,
                                 const data::item_t& item, std::int32_t d) {
  if (!item.info) return kStatLine;
  const std::int32_t kind = item.info->type();
  if (kind == 6) {
    const std::string value =
        text(204) + std::to_string(static_cast<std::int32_t>(item.info->get(info::fields::item::base_value)));
    return balloon.add_text(request, kStatLine, kLeft, value, true, true, kTextX);
  }
  if (kind != 7 && kind != 8) return kStatLine;
  // Without an owner or its io, each stat is scaled by 1.
  io_t::stats4_t scale{1, 1, 1, 1};
  if (balloon.owner && balloon.owner->io) scale = balloon.owner->io->base_stats();
  // {plus, passives, modifier, strength}: the plus is the shown base.
  const data::item_passives_t::parts_t parts = data::item_passives_t::value_parts(item, scale.data());
  // Base and bonus are cut to whole numbers before they are added, so the parts shown add up to
  // the total shown. A base of 3.7 and a bonus of 10.6 give 3 + 10 = 13, not 14.
  const auto base = static_cast<std::int32_t>(parts.level);
  const auto bonus = static_cast<std::int32_t>(parts.passive + parts.base);
  const std::int32_t total = base + bonus;
  std::string line = text(kind == 8 ? 205 : (item.info->get(info::fields::item::parameter) & 0x10) ? 206 : 204);
  if (d != 0) {
    const std::string tag = rgb_tag(d > 0 ? kGainColour : kLossColour);
    // The number in front is the total after the change: a total of 20 with d = -3 shows 17 in the
    // loss colour.
    line += format_restricted(text(203), {tag, total + d, bonus, base, tag, d});
  } else {
    // This format takes the sign and the size of the base apart, so -2 is passed as "-" and 2.
    line += format_restricted(text(202), {total, bonus, base >= 0 ? "+" : "-", base < 0 ? -base : base});
  }
  line += equipment_modifier_text(item);
  return balloon.add_text(request, kStatLine, kLeft, line, true, true, kTextX);
}

// Joins the modifiers of the item's own row with those of its kind 5 passives. Entries end with a
// space, and an item with neither gives an empty string.
std::string equipment_modifier_text(const data::item_t& item) {
  std::ostringstream out;
  bool any_stat = false;
  if (item.info) {
    double flat[4] = {0, 0, 0, 0}, rate[4] = {0, 0, 0, 0};
    const std::uint32_t selectors = item.info->get(info::fields::item::selectors);
    for (int k = 0; k < 4; ++k) {
      // With selectors 0x9C, slot 0 is 0xC (present, rate, stat 0) and slot 1 is 0x9 (present,
      // flat, stat 1). Value k belongs to slot k, and slots naming the same stat add up.
      const std::uint32_t slot = (selectors >> (4 * k)) & 0xFu;
      if (!(slot & 0x8u)) continue;
      const float value = fld_detail::load_f32(item.info->block(info::fields::item::modifier_values) + 4 * static_cast<std::size_t>(k));
      ((slot & 0x4u) ? rate : flat)[slot & 0x3u] += value;
    }
    for (int stat = 0; stat < 4; ++stat) {
      // Both are cut toward zero, so a sum of less than one point or one percent goes unshown.
      const auto f = static_cast<std::int32_t>(flat[stat]);
      const auto r = static_cast<std::int32_t>(rate[stat] * 100.0);
      if (f == 0 && r == 0) continue;
      any_stat = true;
      out << text(kStatNames + stat);
      if (r != 0) out << (r >= 0 ? "+" : "") << r << "%";
      if (f != 0) out << (f >= 0 ? "+" : "") << f;
      out << " ";
    }
  }
  std::int32_t resist[3] = {0, 0, 0};
  const data::passive_set_t set = data::item_passives_t::passives(item, 0, true);
  const auto [first, last] = set.equal_range(5);
  for (auto it = first; it != last; ++it) {
    const info::passiveinf_t* row = it->second.first.row;
    // value_a indexes the three sums below, so it has to be checked for 0 to 2 first.
    if (!row || row->value_b() != 1 || row->value_a() < 0 || row->value_a() > 2) continue;
    resist[row->value_a()] += static_cast<std::int32_t>(static_cast<double>(row->y()) * 100.0);
  }
  if (resist[0] != 0 || resist[1] != 0 || resist[2] != 0) {
    auto signed_percent = [&out](std::int32_t v) { out << (v >= 0 ? "+" : "") << v << "% "; };
    // Three equal values share one entry only if a stat was written before them. Otherwise, or
    // when they differ, each value that is not 0 has its own entry.
    if (!any_stat || resist[0] != resist[1] || resist[1] != resist[2]) {
      for (int i = 0; i < 3; ++i) {
        if (resist[i] == 0) continue;
        out << game_text(3, i).str() << text(207);
        signed_percent(resist[i]);
      }
    } else {
      // At least one value is not 0 and all three are equal, so the first can stand for them all.
      out << game_text(3, 0).str() << game_text(3, 1).str() << game_text(3, 2).str() << text(207);
      signed_percent(resist[0]);
    }
  }
  return out.str();
}

namespace {

// Every "[...]" colour tag of a text replaced by `tag` ("[]" stays).
std::string replace_colour_tags(const std::string& line, const std::string& tag) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    // A "[" with no closing bracket finds nothing and is copied like any other character.
    const std::size_t close = line[i] == '[' ? line.find(']', i + 1) : std::string::npos;
    if (close != std::string::npos && close > i + 1) {
      out += tag;
      i = close + 1;
    } else {
      out += line[i++];
    }
  }
  return out;
}

std::string name_of(std::int32_t id) { return game_text(1, id).str(); }

// Each passive of a kind, as often as the set holds it.
template <class F>
void each_passive(const data::passive_set_t& set, std::int32_t kind, F&& f) {
  const auto [first, last] = set.equal_range(kind);
  for (auto it = first; it != last; ++it) {
    // Entries without a row are passed over, because the callback takes a reference.
    if (!it->second.first.row) continue;
    for (unsigned int n = 0; n < it->second.second; ++n) f(*it->second.first.row);
  }
}

}  // namespace

// Collects the lines for an item's passives. The order of the blocks is the order on screen,
// except that a line equal to an earlier one only raises that line's count. Blocks using
// each_passive count every copy, while add_once gives one line however many the set holds.
counted_lines_t item_passive_lines(const data::item_t& item) {
  // Pairs an attribute id with its text id. The loops below run over this table on the outside, so
  // lines follow the table's order and not that of the set.
  static constexpr std::pair<std::int32_t, std::int32_t> kAttributes[] = {
      {0x24000014, 257}, {0x24000001, 258}, {0x24000002, 259}, {0x24000003, 260},
      {0x24000004, 261}, {0x24000006, 262}, {0x24000005, 263}, {0x24000008, 264},
      {0x2400000B, 265}, {0x2400000D, 266}, {0x2400000F, 267}};
  const data::passive_set_t set = data::item_passives_t::passives(item, 0, true);
  counted_lines_t lines;
  auto add = [&lines](const std::string& line) { add_counted_line(lines, line); };
  auto add_once = [&](std::int32_t kind, std::int32_t id) {
    if (set.count(kind) != 0) add(text(id));
  };
  auto with_name = [](std::int32_t id, const std::string& name) { return format_restricted(text(id), {name}); };
  each_passive(set, 21, [&](const info::passiveinf_t&) { add(text(220)); });
  for (const auto& [id, text_id] : kAttributes) {
    each_passive(set, 2, [&, id = id, text_id = text_id](const info::passiveinf_t& p) {
      if (p.value_a() == id) add(game_text_item(0, text_id, 7).str());
    });
  }
  for (const auto& [id, text_id] : kAttributes) {
    each_passive(set, 62, [&, id = id, text_id = text_id](const info::passiveinf_t& p) {
      // The same text as for kind 2, recoloured so that the two kinds also remain separate lines
      // when counted.
      if (p.value_a() == id) add(replace_colour_tags(game_text_item(0, text_id, 7).str(), "[ff0000]"));
    });
  }
  for (const auto& [id, text_id] : kAttributes) {
    each_passive(set, 12, [&, id = id, text_id = text_id](const info::passiveinf_t& p) {
      if (p.value_a() == id) add(game_text_item(0, text_id, 12).str());
    });
  }
  add_once(19, 217);
  each_passive(set, 57, [&](const info::passiveinf_t& p) {
    if (p.x() > 0 || p.y() > 0) add(with_name(218, name_of(p.value_a())));
  });
  add_once(64, 245);
  add_once(20, 219);
  add_once(82, 246);
  each_passive(set, 8, [&](const info::passiveinf_t& p) {
    if (p.value_a() != 1) return;
    // x is the flat part and y the rate. At most one of the two strings is filled, so a passive
    // adds at most one line here.
    const auto [plus, minus] = rate_flat_bonus(p.x(), p.y());
    if (!plus.empty()) add(with_name(230, plus));
    if (!minus.empty()) add(with_name(231, minus));
  });
  each_passive(set, 97, [&](const info::passiveinf_t& p) {
    if (p.x() == 0 && p.y() == 0) return;
    const std::string name = p.value_a() == 1 ? name_of(kDryGoods) : text(212);
    // The two tests are independent: x above 0 with y below 0 adds both a gain and a loss line.
    if (p.x() > 0 || p.y() > 0) add(with_name(230, name));
    if (p.x() < 0 || p.y() < 0) add(with_name(231, name));
  });
  each_passive(set, 9, [&](const info::passiveinf_t& p) {
    if (p.y() > 0) add(text(232));
    if (p.y() < 0) add(text(233));
  });
  for (const auto& [kind, gain, loss] : {std::tuple{63, 234, 235}, std::tuple{72, 236, 237}}) {
    each_passive(set, kind, [&, gain = gain, loss = loss](const info::passiveinf_t& p) {
      if (p.y() == 0) return;
      // INT32_MIN is no id but selects a general text, so it is tested before the name lookup. An
      // id without a name adds no line.
      const std::string name = p.value_a() == INT32_MIN ? text(208) : name_of(p.value_a());
      if (!name.empty()) add(with_name(p.y() > 0 ? gain : loss, name));
    });
  }
  each_passive(set, 115, [&](const info::passiveinf_t& p) {
    if (p.x() == 0 && p.y() == 0) return;
    const std::string name = p.value_c() == 1 ? name_of(kDryGoods) : std::string();
    if (p.x() > 0 || p.y() > 0) add(with_name(242, name));
    if (p.x() < 0 || p.y() < 0) add(with_name(243, name));
  });
  each_passive(set, 10, [&](const info::passiveinf_t& p) {
    if (p.value_b() > 0) add(text(228));
    if (p.value_b() < 0) add(text(229));
  });
  each_passive(set, 15, [&](const info::passiveinf_t& p) {
    if (p.x() > 0) add(text(227));
  });
  each_passive(set, 105, [&](const info::passiveinf_t& p) {
    // x and y are judged separately, each with its own name, so one passive can add two lines.
    if (p.x() > 0) add(with_name(240, text(209)));
    if (p.x() < 0) add(with_name(241, text(209)));
    if (p.y() > 0) add(with_name(240, text(210)));
    if (p.y() < 0) add(with_name(241, text(210)));
  });
  each_passive(set, 13, [&](const info::passiveinf_t& p) {
    // Here the negative amount takes the lower text id, the reverse of the pairs above.
    if (p.x() < 0) add(text(238));
    if (p.x() > 0) add(text(239));
  });
  each_passive(set, 79, [&](const info::passiveinf_t& p) {
    // Needs x not negative, y not positive and at least one of them not 0: x = 5 with y = 0
    // counts, x = 5 with y = 0.1 does not.
    if (p.x() >= 0 && p.y() <= 0 && (p.x() != 0 || p.y() != 0)) add(text(244));
  });
  add_once(12, 226);
  add_once(16, 224);
  add_once(65, 223);
  add_once(14, 225);
  add_once(107, 222);
  if (item.info && item.info->has(info::fields::item::binds_when_worn)) add(text(216));
  // Both bits must be set; a plain test for not 0 would also accept either one alone.
  if ((item.flags & 0x21u) == 0x21u) add(text(221));
  return lines;
}

// Picks label and colour for one effect row and leaves the amounts to format_modifier_text. Rows
// that have no line here give an empty string, which add_passive_column skips.
std::string passive_modifier_line(const modifier_context_t& context, const info::skillinf_t& row) {
  std::int32_t label = 0;
  std::uint32_t colour = kPlainLabel;
  bool force = false;
  const std::uint8_t first = row.get(amount::flags_a), second = row.get(amount::flags_b);
  switch (row.effect_kind()) {
    case 2:
      // The tests run in order of rank: the exclusions first, then the second flag byte, then bits
      // 0x04, 0x08 and 0x02 of the first. A first byte of 0x0C thus gets label 283, not 284.
      if ((second & 0x08) || (first & 0x30)) return {};
      if (second & 0x10) {
        label = 279;
      } else if (first & 0x04) {
        label = 283;
      } else if (first & 0x08) {
        label = 284;
      } else if (first & 0x02) {
        label = 287, colour = kBlueLabel, force = true;
      } else {
        label = 285, colour = kRedLabel;
      }
      break;
    case 3:
      switch (row.get(amount::sub_kind)) {
        case 1: label = 284; break;
        case 2: label = 285, colour = kRedLabel; break;
        case 3: label = 286; break;
        case 4: label = 287, colour = kBlueLabel, force = true; break;
        default: return {};
      }
      break;
    default: return {};
  }
  // This bit is read from the effect row itself, while the 0x04 bit that adds a prefix comes from
  // the skill through the context.
  const bool real = (row.get(amount::flags_c) & 0x80) != 0;
  return format_modifier_text(context, text(label), colour, row.get(amount::base), row.get(amount::rate),
                              row.get(amount::scale), force, real);
}

namespace {

// The effect rows of a skill (id | 0x800000), in table order.
std::span<const info::skillinf_t> effect_rows_of(std::int32_t skill_id) {
  // The binary search needs the table sorted by id, which also puts rows of one id side by side.
  // Skill 0x10000040 looks for 0x10800040; if there is none, the span is empty. The span points
  // into the table and owns nothing.
  const std::span<info::skillinf_t> table = info::skill_table().rows();
  const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(skill_id) | 0x00800000u);
  const auto first = std::lower_bound(table.begin(), table.end(), id,
                                      [](const info::skillinf_t& r, std::int32_t key) { return r.id() < key; });
  auto last = first;
  while (last != table.end() && last->id() == id) ++last;
  return {table.data() + (first - table.begin()), static_cast<std::size_t>(last - first)};
}

}  // namespace

// Adds one right-hand text per run of equal lines. Only neighbours are grouped: A, A, B, A gives
// "(A)x2", "B" and "A".
void add_passive_column(balloon_viewer_t& balloon, const balloon_handle_t& request, const info::skillinf_t& skill,
                        bool suppress) {
  const modifier_context_t context{suppress, skill.get(amount::flags_c)};
  std::string current;
  std::int32_t count = 0, line = kTitleLine;
  // Writes the run collected so far and moves down one full line, which is four quarter lines.
  // Before the first run the text is empty, so nothing is written and the line stays.
  auto flush = [&] {
    const std::string shown = counted_column_line(current, count);
    if (!shown.empty()) {
      balloon.add_text(request, line, kRight, shown, false, true, kPriceX);
      line += 4;
    }
    current.clear();
    count = 0;
  };
  auto handle = [&](const info::skillinf_t& row, std::int32_t weight) {
    const std::string line_text = passive_modifier_line(context, row);
    if (line_text.empty()) return;
    if (line_text == current) {
      count += weight;
      return;
    }
    flush();
    current = line_text;
    count = weight;
  };
  // Rows of a basic attack count twice, so even a single row shows as "(line)x2".
  const std::int32_t weight = skill.has(info::fields::skill::basic_attack) ? 2 : 1;
  for (const info::skillinf_t& row : effect_rows_of(skill.id())) {
    const std::int32_t kind = row.effect_kind();
    // These kinds name another skill, whose effect rows take this row's place with weight 1 and
    // the outer skill's context. It goes one level deep: inner rows of kinds 84 or 86 get no line,
    // so skills naming each other cannot loop.
    if (kind == 84 || kind == 86) {
      if (const info::skillinf_t* named = info::skill_table().find(row.get(info::fields::skill_params::first))) {
        for (const info::skillinf_t& inner : effect_rows_of(named->id())) handle(inner, 1);
      }
      continue;
    }
    handle(row, weight);
  }
  // The loop writes a run only when a different line follows, so the last one is written here.
  flush();
}

// Fills a balloon for a skill. `row` may be null, which leaves out the modifier column; title,
// description and note do not need it.
std::shared_ptr<const void> show_skill(balloon_viewer_t& balloon, std::int32_t skill_id,
                                       std::pair<std::int32_t, std::int32_t> shortcut, const info::skillinf_t* row) {
  balloon_viewer_t::handle_t request = balloon.open_request();
  const std::string alias = game_text_item(1, skill_id, 2).str();
  const std::string prefix = alias.empty() ? std::string() : format_restricted(text(134), {alias});
  std::string title = name_of(skill_id) + prefix;
  // Ids with 0x13 in the top byte show where the skill comes from; the others show their shortcut
  // numbers.
  if ((static_cast<std::uint32_t>(skill_id) >> 24) == 0x13u) {
    balloon.add_text(request, kTitleLine, kLeft, title, true, true, 0);
    const std::span<info::passiveinf_t> rows = info::passive_table().rows();
    // The search starts at the first row not below every_unit_passive, which needs the rows sorted
    // by id. The first row granting this skill ends it, so one source is shown.
    auto it = std::lower_bound(rows.begin(), rows.end(), data::every_unit_passive, id_less_t{});
    for (; it != rows.end(); ++it) {
      if (it->kind() != kGrantedSkillPassive || it->value_a() != skill_id) continue;
      const std::string source = it->second() != 0 ? name_of(it->second()) : text(187);
      balloon.add_text(request, kTitleLine, kLeft, format_restricted(text(135), {source}), true, true, kSourceX);
      break;
    }
  } else {
    title += shortcut_suffix(balloon.owner, shortcut.first, shortcut.second);
    balloon.add_text(request, kTitleLine, kLeft, title, true, true, 0);
  }
  std::string description;
  if (balloon.owner && balloon.owner->io) {
    description = balloon.owner->io->skill_name(skill_id, row).str();
  } else {
    description = game_text_item(1, skill_id, 1).str();
  }
  const std::int32_t after = balloon.add_text(request, kDescriptionLine, kLeft, description, true, true, kTextX);
  if (row) {
    // Rows of kind 2 marked no_amounts keep their labels, but each reads "x100%" without its real
    // amounts.
    const bool suppress = row->effect_kind() == 2 && row->has(amount::no_amounts);
    add_passive_column(balloon, request, *row, suppress);
  }
  // The io's note on the skill (a count it carries) below the description.
  if (balloon.owner && balloon.owner->io) {
    info::skill_entry_t entry{};
    entry.set(skill_id, 0, 0, 0.0f);
    const std::string note = balloon.owner->io->skill_note({&entry, 0, 1}).str();
    if (!note.empty()) balloon.add_text(request, after, kLeft, note, true, true, kTextX);
  }
  return request.token;
}

// ---------------------------------------------------------------------------

struct space_pattern_t::compiled_t {
  std::wregex expression;
};

// An empty or malformed pattern never reaches usable_ = true, and a malformed one is logged
// instead of thrown on. compiled_ is filled before the flag is set, so apply can rely on it once
// the flag is true.
space_pattern_t::space_pattern_t(const std::string& pattern) {
  if (pattern.empty()) return;
  try {
    compiled_ = std::make_shared<compiled_t>(
        compiled_t{std::wregex(string_cast_wide(pattern), std::regex::ECMAScript)});
    usable_ = true;
  } catch (const std::regex_error& e) {
    LOG::logstream() << "balloon: the space pattern is not a valid expression, texts stay as they are ("
                     << e.what() << ")\r\n"
                     << std::flush;
  }
}

std::string space_pattern_t::apply(const std::string& text) const {
  if (!usable_ || text.empty()) return text;
  try {
    // Text and pattern are both widened, as the expression works on wide characters. Each match
    // becomes one space, whatever its length.
    const std::wstring replaced = std::regex_replace(string_cast_wide(text), compiled_->expression, L" ");
    return string_cast_narrow(replaced).str();
  } catch (const std::regex_error&) {
    // Too complex for this text: leave it.
    return text;
  }
}

std::string replace_pattern_with_space(const std::string& text) {
  // Built on first use, and again only if the game text changes.
  static std::string source = game_text(0, 162).str();
  // Built from `source`, so it has to be declared after it.
  static space_pattern_t pattern(source);
  if (std::string now = game_text(0, 162).str(); now != source) {
    // The pattern is rebuilt before `now` is moved from, since both steps need its content.
    pattern = space_pattern_t(now);
    source = std::move(now);
  }
  return pattern.apply(text);
}

namespace {

constexpr std::int32_t kSkillCarrier = 0x21000063, kDriedGoods = 0x21000062;
constexpr std::int32_t kEffectGoodsA = 0x21000060, kEffectGoodsB = 0x21000061;
constexpr std::int32_t kCarrierSkillBase = 0x10000040, kNoNamedTarget = 0x24000014;

// What the command does with the item, or "" when it shows nothing more.
std::string command_effect_text(const data::item_t& item, std::int32_t kind) {
  switch (kind) {
    case 9: return replace_pattern_with_space(text(94));
    case 10:
    case 11: {
      const std::int32_t group = item.info->second_id();
      if (item.id == kSkillCarrier || group == kSkillCarrier) {
        // Keeps the low 16 bits of the item id and sets bit 0x40 through the base: an id ending in
        // 0105 gives skill 0x10000145.
        const std::int32_t skill_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(kCarrierSkillBase) |
                                                                (static_cast<std::uint32_t>(item.id) & 0xFFBFu));
        const info::skillinf_t* skill = info::skill_table().find(skill_id);
        if (!skill || skill->effect_kind() != 4) return {};
        const std::int32_t parameter = skill->get(info::fields::skill_params::first);
        // This target has its own text without a name, so it is handled before the lookup that
        // would otherwise supply one.
        if (parameter == kNoNamedTarget) return replace_pattern_with_space(text(97));
        const std::string name = game_text(1, parameter).str();
        if (name.empty()) return {};
        return replace_pattern_with_space(format_restricted(text(96), {name}));
      }
      // Only kind 10 has this text; for kind 11 the same goods fall through and give an empty
      // string.
      if (kind == 10 && (item.id == kDriedGoods || group == kDriedGoods)) return replace_pattern_with_space(text(95));
      if (item.id == kEffectGoodsA || item.id == kEffectGoodsB || group == kEffectGoodsA || group == kEffectGoodsB) {
        return replace_pattern_with_space(data::item_description(item).str());
      }
      return {};
    }
    default: return {};
  }
}

}  // namespace

// Fills a balloon for a command. Title and description are added whatever the item is; its effect
// follows only for an identified item with an info row and for commands 83 to 85.
std::shared_ptr<const void> show_command(balloon_viewer_t& balloon, std::int32_t id, const data::item_t* item) {
  balloon_viewer_t::handle_t request = balloon.open_request();
  balloon.add_text(request, kTitleLine, kLeft, text(id), true, false, 0);
  balloon.add_text(request, kDescriptionLine, kLeft, game_text_item(0, id, 1).str(), true, false, 0);
  if (!item || item->id == 0 || !item->info || !data::item_t::is_identified(*item)) return request.token;
  if (id != 83 && id != 84 && id != 85) return request.token;
  const std::int32_t kind = item->info->type();
  if (kind >= 6 && kind <= 8) {
    // A difference of 0 leaves out the comparison. The returned line is not needed, because the
    // text for kind 8 has a fixed place on the price line.
    add_equipment_stats(balloon, request, *item, 0);
    if (kind == 8) {
      balloon.add_text(request, kPriceLine, kLeft, replace_pattern_with_space(text(93)), true, true, kTextX);
    }
    return request.token;
  }
  const std::string effect = command_effect_text(*item, kind);
  if (!effect.empty()) balloon.add_text(request, kStatLine, kLeft, effect, true, true, kTextX);
  return request.token;
}

}  // namespace varune::camp
