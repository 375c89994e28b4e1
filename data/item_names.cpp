/*
 * Turns an item slot into the text shown for it. A name is assembled left to right as icon tag,
 * colour tag, append prefix, kind name, append tail, level and closing tag, with a parameter set
 * choosing the text indexes and the optional parts. Unidentified items go through their appearance
 * or a generic text unless the real name is asked for. Descriptions are looked up separately, and
 * the title parameters depend on whether one is found. Nothing here changes the slot.
 */
#include "data/item_names.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/fill_text.h"
#include "data/game_ports.h"
#include "data/item_calls.h"
#include "data/item_lists.h"

namespace varune::data {

namespace detail_item_names {

// An appearance word with this value counts as none, just like 0.
constexpr std::int32_t no_appearance = 0x21FFFFFF;

std::int32_t appearance(const item_t& slot) { return slot.info ? slot.info->i32(8) : 0; }
bool has_appearance(const item_t& slot) {
  const std::int32_t a = appearance(slot);
  return a != 0 && a != no_appearance;
}

// Fills the first integer conversion ("%d", "%i", "%u") of a format.
std::string fill_number(std::string_view format, std::int32_t value) {
  // Only the first number is filled; a later "%d" is copied as it stands. "%d of %d%%" with 7
  // gives "7 of %d%".
  std::string out;
  bool filled = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char c = format[i + 1];
      // Both percent signs are consumed here, so "%%d" yields the plain text "%d" and its d is not
      // taken for a conversion.
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((c == 'd' || c == 'i' || c == 'u') && !filled) {
        out += std::to_string(value);
        filled = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::string_view item_text(std::int32_t id, std::int32_t index) { return text_list_item(1, id, index).view(); }

}  // namespace detail_item_names

item_name_params_t short_name_params() { return {0, 3, 8, 3, 8, true, true, false}; }
item_name_params_t long_name_params() { return {0, 5, 10, 3, 8, true, true, false}; }
item_name_params_t battle_name_params() { return {0, 5, 10, 3, 8, false, false, true}; }
item_name_params_t description_title_params(const item_t& slot) {
  return {item_description(slot).empty() ? 2 : 3, 6, 11, 4, 9, false, false, false};
}

// Value 3 gives 0x102 and value 9 gives 0x108. Value 2 would land on 0x101, which belongs to the
// special append, so it yields 0.
std::int32_t append_text_id(std::int32_t v) {
  if (v == 1) return 0x100;
  if (v >= 3 && v <= 9) return 0x100 + (v - 1);
  return 0;
}

string_t format_item_name(const item_t& slot, const item_name_params_t& p) {
  return format_item_name(slot, p.name_index, p.first_index_7, p.first_index_8, p.next_index_7, p.next_index_8,
                          p.icon, p.bonus, p.real);
}

string_t format_item_name(const item_t& slot, std::int32_t name_index, std::int32_t first_index_7,
                          std::int32_t first_index_8, std::int32_t next_index_7, std::int32_t next_index_8, bool icon,
                          bool bonus, bool real) {
  using namespace detail_item_names;
  if (slot.id == 0) return string_t();
  std::string out;
  bool warning = false;
  if (icon) {
    std::int32_t number = 0;
    if (slot.info) {
      // An item with an appearance shows that appearance's icon, even once identified. Without a
      // row or an image entry the number stays 0 and the tag reads "{00}".
      const std::int32_t key = has_appearance(slot) ? appearance(slot) : slot.id;
      if (const imageinf_t* image = info::image_table().find(key)) number = image->i32(4);
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "{%02x}", static_cast<unsigned>(number));
    out += tag;
    const std::uint32_t both = item_t::equipment | item_t::locked;
    // An unidentified item that nobody wears gets no colour, so its name does not give the lock
    // away.
    if ((slot.flags & both) == both && (slot.owner() != 0 || item_t::is_identified(slot))) {
      out += "[ff8080]";
      warning = true;
    }
  }
  if (item_t::is_identified(slot) || real) {
    std::string first, tail;
    const std::int32_t t = item_rules_t::type(slot);
    if (t == 7 || t == 8) {
      const std::int32_t first_index = t == 7 ? first_index_7 : first_index_8;
      const std::int32_t next_index = t == 7 ? next_index_7 : next_index_8;
      // With equal indexes the prefix text gets a dash; with different ones the text is joined
      // straight to the name. Texts A and B around name N give "A-N-B" or "AN-B".
      const char* separator = first_index == next_index ? "-" : "";
      std::vector<std::int32_t> ids;
      const int cells = item_rules_t::usable_cells(slot);
      for (int c = 0; c < cells; ++c)
        if (slot.appends[c] > 0)
          if (const std::int32_t id = append_text_id(slot.appends[c])) ids.push_back(id);
      // The special append shows only when a cell produced no id. With two usable cells holding 1
      // and 3 it is left out; with just one of them filled it goes to the front and becomes the
      // prefix.
      if (static_cast<int>(ids.size()) < cells && slot.is_equipment() && (slot.flags & item_t::special_append))
        ids.insert(ids.begin(), 0x101);
      bool have_first = false;
      for (const std::int32_t id : ids) {
        // An id without text does not use up the prefix place; the next id is tried for it.
        if (!have_first) {
          const string_t& text = text_list_item(0, id, first_index);
          if (!text.empty()) {
            first = text.str() + separator;
            have_first = true;
          }
          continue;
        }
        const string_t& text = text_list_item(0, id, next_index);
        if (!text.empty()) tail += "-" + text.str();
      }
    }
    out += first;
    out += item_text(slot.id, name_index);
    out += tail;
  } else if (!slot.info || !has_appearance(slot)) {
    out += text_find(0, 100).view();
  } else {
    const string_t& format = text_list_item(0, 100, 4);
    const string_t& name = text_find(1, appearance(slot));
    if (!format.empty() && !name.empty())
      out += fill_text(format.view(), name.view());
    else
      out += text_find(0, 100).view();
  }
  if (bonus && slot.is_equipment()) {
    if (slot.level() > 0) out += " +" + std::to_string(slot.level());
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    if (slot.level() < 0) out += " -" + std::to_string(-static_cast<std::int64_t>(slot.level()));
  }
  if (warning) out += "[]";
  return string_t(out);
}

string_t item_description(const item_t& slot) {
  using namespace detail_item_names;
  if (slot.is_equipment()) {
    // The special append's text wins over those of the cells. Its index 5 is the one value 2 would
    // get from v + 3 below.
    if (slot.flags & item_t::special_append) {
      const std::string_view special = item_text(slot.id, 5);
      if (!special.empty()) return string_t(special);
    }
    const int cells = item_rules_t::usable_cells(slot);
    for (int c = 0; c < cells; ++c) {
      const std::int32_t v = slot.appends[c];
      if (v <= 0) continue;
      const std::string_view text = item_text(slot.id, v + 3);
      if (!text.empty()) return string_t(text);
    }
    return string_t();
  }
  const std::int32_t t = item_rules_t::type(slot);
  // A type other than 0 means the slot has a row, so info can be read without a check.
  if ((t == 6 || t == 10 || t == 11) && slot.info->i32(32) == 7) {
    const auto& settings = item_calls_t::storage_settings();
    return string_t(fill_number(item_text(slot.id, 1), settings ? (*settings)[2] : 0));
  }
  return string_t();
}

string_t item_description_or_default(const item_t& slot) {
  string_t d = item_description(slot);
  if (!d.empty()) return d;
  return string_t(detail_item_names::item_text(slot.id, 1));
}

}  // namespace varune::data
