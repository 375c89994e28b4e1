#include "camp/item_texts.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "camp/command_menu.h"
#include "camp/viewers.h"
#include "data/camp_rows.h"
#include "data/item_names.h"
#include "data/row_layouts.h"
#include "data/info_tables.h"
#include "vlib/format_restricted.h"
#include "vlib/log_stream.h"
#include "vlib/string_cast.h"

namespace varune::camp {

namespace {

// Balloon places (half columns, quarter lines).
constexpr std::int32_t kTitleLine = 1, kDescriptionLine = 5, kStatLine = 13, kPriceLine = 17;
constexpr double kTextX = 2, kPriceLabelX = 81, kPriceX = 89;
constexpr std::int32_t kLeft = -1, kRight = 1;
constexpr std::uint8_t kNoPrice = 0x02;
constexpr std::int32_t kDryGoods = 0x21000062;

std::string number_text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// "x" and the rate: v% or, with `real`, v / 100.
std::string rate_text(double rate, bool real) {
  const double v = round_half_even_d((std::isnan(rate) ? 1.0 : rate) * 100.0);
  return "x" + (real ? number_text(v / 100.0) : number_text(v) + "%");
}

std::int32_t round_away(double v) { return static_cast<std::int32_t>(v + (v < 0 ? -0.5 : 0.5)); }

std::string text(std::int32_t id) { return game_text(0, id).str(); }

}  // namespace

std::string rgb_tag(std::uint32_t rgb) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "[%02x%02x%02x]", static_cast<unsigned>((rgb >> 16) & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>(rgb & 0xFF));
  return tag;
}

std::string format_modifier_text(const modifier_context_t& context, const std::string& label, std::uint32_t rgb,
                                 double add, double rate, double outer, bool force_rate, bool real) {
  if (context.suppress) {
    add = 0;
    rate = outer = std::nan("");
  }
  std::string out;
  const bool has_add = !std::isnan(add) && add != 0;
  const bool wrapped = !std::isnan(outer) && outer != 1.0;
  if (wrapped) out += "(";
  if (context.skill_flags3 & 0x04) out += rgb_tag(0x037251) + text(282) + "[]x";
  if (std::isnan(rate) || rate != 0) {
    out += rgb_tag(rgb) + label + "[]";
    if (force_rate || std::isnan(rate) || rate != 1.0 || !has_add) out += rate_text(rate, real);
  }
  if (has_add) out += (add > 0 ? "+" : "-") + number_text(std::fabs(add));
  if (wrapped) out += ")" + rate_text(outer, real);
  return out;
}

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
  if (r < 0) return {"", format(-r, -f)};
  if (f > 0) return {format(f, 0), ""};
  if (f < 0) return {"", format(-f, 0)};
  return {"", ""};
}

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

std::string counted_column_line(const std::string& line, std::int32_t count) {
  if (line.empty() || count <= 0) return std::string();
  return count == 1 ? line : "(" + line + ")x" + std::to_string(count);
}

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

std::string item_price_text(const data::item_t& item) {
  if (item.info && (item.info->flags() & kNoPrice)) return "----";
  const std::uint32_t word = item.info ? item.info->get(info::fields::item::price) : 0u;
  // The low 21 bits, signed, are a tenth of the value.
  const std::int32_t tenth = static_cast<std::int32_t>(word << 11) >> 11;
  return std::to_string(tenth * 10);
}

std::shared_ptr<const void> show_item(balloon_viewer_t& balloon, const data::item_t& item, std::int32_t,
                                      std::int32_t hint_id) {
  balloon_viewer_t::handle_t request = balloon.open_request();
  const bool identified = item.id != 0 && data::item_t::is_identified(item);
  std::string title = data::format_item_name(item, 0, 5, 10, 3, 8, false, false, false).str();
  balloon.add_text(request, kTitleLine, kLeft, title, true, true, 0);
  if (!identified) {
    if (hint_id != 0) balloon.add_text(request, kPriceLine, kLeft, text(hint_id), true, true, kTextX);
    return request.token;
  }
  std::string description = data::item_description(item).str();
  if (description.empty()) description = game_text_item(1, item.id, 1).str();
  balloon.add_text(request, kDescriptionLine, kLeft, description, true, true, kTextX);
  balloon.add_text(request, kPriceLine, kRight, rgb_tag(0x3F7F3F) + text(215), false, true, kPriceLabelX);
  balloon.add_text(request, kPriceLine, kRight, item_price_text(item), false, true, kPriceX);
  std::int32_t line = kStatLine;
  if (item.info && item.info->type() == 6) {
    const std::string value =
        text(204) + std::to_string(static_cast<std::int32_t>(item.info->get(info::fields::item::base_value)));
    line = balloon.add_text(request, kStatLine, kLeft, value, true, true, kTextX);
  }
  if (!item.is_equipment() && item.info && item.info->stack_limit() > 1) {
    const std::string format = text(item.id == kDryGoods ? 201 : 200);
    balloon.add_text(request, line, kLeft, format_restricted(format, {item.info->stack_limit()}), true, true, kTextX);
  }
  return request.token;
}

// ---------------------------------------------------------------------------

struct space_pattern_t::compiled_t {
  std::wregex expression;
};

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
    const std::wstring replaced = std::regex_replace(string_cast_wide(text), compiled_->expression, L" ");
    return string_cast_narrow(replaced).str();
  } catch (const std::regex_error&) {
    // Too complex for this text: leave it.
    return text;
  }
}

std::string replace_pattern_with_space(const std::string& text) {
  static const space_pattern_t pattern(game_text(0, 162).str());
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
        const std::int32_t skill_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(kCarrierSkillBase) |
                                                                (static_cast<std::uint32_t>(item.id) & 0xFFBFu));
        const info::skillinf_t* skill = info::skill_table().find(skill_id);
        if (!skill || skill->effect_kind() != 4) return {};
        const std::int32_t parameter = static_cast<std::int32_t>(skill->i32(32));
        if (parameter == kNoNamedTarget) return replace_pattern_with_space(text(97));
        const std::string name = game_text(1, parameter).str();
        if (name.empty()) return {};
        return replace_pattern_with_space(format_restricted(text(96), {name}));
      }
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

std::shared_ptr<const void> show_command(balloon_viewer_t& balloon, std::int32_t id, const data::item_t* item) {
  balloon_viewer_t::handle_t request = balloon.open_request();
  balloon.add_text(request, kTitleLine, kLeft, text(id), true, false, 0);
  balloon.add_text(request, kDescriptionLine, kLeft, game_text_item(0, id, 1).str(), true, false, 0);
  if (!item || item->id == 0 || !item->info || !data::item_t::is_identified(*item)) return request.token;
  if (id != 83 && id != 84 && id != 85) return request.token;
  const std::int32_t kind = item->info->type();
  // The stat line of kinds 6 to 8 needs the equipment formula, which the
  // balloon does not draw yet.
  if (kind == 8) {
    balloon.add_text(request, kPriceLine, kLeft, replace_pattern_with_space(text(93)), true, true, kTextX);
    return request.token;
  }
  const std::string effect = command_effect_text(*item, kind);
  if (!effect.empty()) balloon.add_text(request, kStatLine, kLeft, effect, true, true, kTextX);
  return request.token;
}

}  // namespace varune::camp
