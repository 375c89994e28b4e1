/*
 * Offers two views of the record book and supplies the rows of both. The row source's constructor
 * gathers its rows once, from the race-number table, the party's units and the stored builds, and
 * fill_rows later hands clones of them to the item list. A row caches its right-hand text through
 * refresh_text, which calls the virtual numbers(), so the derived constructors call it after their
 * own fields are set. The row's state selects its colour, its text and its balloon alike. The menu
 * node on top just turns a decided id into one of the views.
 */
#include "camp/record_menu.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "vlib/string_cast.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

// Three fields of 8 make the 24 columns of kCentredField, so the numbers and the placeholder take
// up the same space. Change one and the other must follow.
constexpr std::int32_t kRecordFieldWidth = 8;
constexpr std::int32_t kCentredField = 24;
// Race-number codes of the rows the race view offers besides its own.
constexpr std::uint32_t kListedRaceBits = 0x1 | 0x2 | 0x8;

std::string format3(const char* format, std::int32_t a, std::int32_t b, std::int32_t c) {
  char buffer[96];
  // Each width is a minimum: a number of more than 8 characters is printed whole and pushes the
  // later ones to the right.
  const int n = std::snprintf(buffer, sizeof buffer, format, kRecordFieldWidth, a, kRecordFieldWidth, b,
                              kRecordFieldWidth, c);
  // snprintf returns the length the whole text would have had, so n is capped at 95, the most the
  // buffer can hold before its terminator. A negative result means an encoding error and gives an
  // empty string.
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1))) : std::string();
}

std::string text_item(std::int32_t group, std::int32_t id, std::int32_t index) {
  return game_text_item(group, id, index).str();
}

// A title-only balloon of the row's label.
void describe_by_label(system_t* scene, const std::string& label, attachments_t& attachments) {
  if (!scene || !scene->balloon_viewer) return;
  balloon_viewer_t& balloon = *scene->balloon_viewer;
  const balloon_viewer_t::handle_t handle = balloon.open_request();
  balloon.add_text(handle, 1, -1, label, false, false, 0);
  balloon.add_text(handle, 5, -1, std::string(), false, false, 0);
  attachments.push_back(handle.token);
}

}  // namespace

// Lengths are counted in bytes. A text of 10 gets (24 - 10) / 2 + 3 = 10 spaces on the left and 4
// on the right, 24 in all. From 20 bytes on nothing is left for the right side and the result
// grows past 24: 20 bytes get 5 on the left and come to 25. The clamps keep the counts from going
// negative before the casts to size_t.
std::string centred_record_text(const std::string& text) {
  const auto length = static_cast<std::int32_t>(text.size());
  const std::int32_t left = std::max(0, (kCentredField - length) / 2 + 3);
  const std::int32_t right = std::max(0, kCentredField - length - left);
  return std::string(static_cast<std::size_t>(left), ' ') + text + std::string(static_cast<std::size_t>(right), ' ');
}

std::u16string race_sort_key(std::wstring_view reading) {
  std::u16string key;
  key.reserve(reading.size());
  for (const wchar_t w : reading) {
    const auto c = static_cast<std::uint32_t>(w);
    // Splits a character only where wchar_t is wide enough to hold one above U+FFFF; 16-bit units,
    // surrogates included, go through unchanged. U+20BB7 leaves 0x10BB7 after the subtraction,
    // whose upper part 0x42 gives 0xD842 and whose low ten bits 0x3B7 give 0xDFB7.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      key.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      key.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      key.push_back(static_cast<char16_t>(c));
    }
  }
  return key;
}

std::int32_t unit_race(std::int32_t unit) {
  std::int32_t race = 0;
  return data::valet_race_key(unit, race) ? race : 0;
}

// ---------------------------------------------------------------------------
// Rows.

record_menu_t::data_t::data_t(system_t* scene_in, std::int32_t id_in, bool inactive_in, std::int32_t state_in)
    : scene(scene_in), id(id_in), inactive(inactive_in), state(state_in) {}

// Takes the colour from the state alone and ignores the enabled flag. A state outside the enum is
// drawn like a row not on record.
std::uint32_t record_menu_t::data_t::colour(bool) const {
  switch (state) {
    case own:
      return kOwnRowYellow;
    case known:
      return kRowWhite;
    default:
      return kRowGrey;
  }
}

// Must run again whenever the state or the numbers behind it change, because right_text returns
// the cached string. It can't be called from data_t's own constructor, where numbers() is still
// pure virtual.
void record_menu_t::data_t::refresh_text() {
  if (state == known || state == own) {
    const std::array<std::int32_t, 3> n = numbers();
    value_text = format3("%*d%*d%*d", n[0], n[1], n[2]);
  } else {
    value_text = centred_record_text(game_text(0, kNotOnRecordText).str());
  }
}

// The mode is ignored. A row not on record shows just its name, so the balloon gives away no more
// than the list does.
void record_menu_t::data_t::describe(attachments_t& attachments, std::int32_t) const {
  if (!scene || !scene->balloon_viewer) return;
  if (state == known || state == own) {
    describe_known(attachments);
  } else {
    attachments.push_back(scene->balloon_viewer->show_text(label(), std::string(), false, false));
  }
}

// Deciding a row opens nothing: it plays a sound and returns the same code whatever the state.
std::int32_t record_menu_t::data_t::decide(itemlike_menu_t&, menu2::CMenu2Item*, inputter::state_t&, bool) const {
  play_sound("se001");
  return 2;
}

record_menu_t::active_data_t::active_data_t(system_t* scene, std::int32_t unit, std::int32_t state)
    : data_t(scene, unit, false, state) {
  refresh_text();
}

std::string record_menu_t::active_data_t::label() const { return game_text(1, id).str(); }

// Reads the live game data on each call and stores nothing in the row. Id 0 stands for no unit and
// skips the lookups.
std::array<std::int32_t, 3> record_menu_t::active_data_t::numbers() const {
  if (id == 0) return {0, 0, 0};
  return {data::valet_build_level_of(id), data::valet_youriki(id), data::dvalet_field(id, 4)};
}

// Refreshing the copy picks up numbers that changed since the row was built. The state is copied
// as it was, so a unit recorded in the meantime needs a new plugin_t.
std::unique_ptr<itemlike_data_t> record_menu_t::active_data_t::clone() const {
  auto copy = std::make_unique<active_data_t>(*this);
  copy->refresh_text();
  return copy;
}

void record_menu_t::active_data_t::describe_known(attachments_t& attachments) const {
  if (scene && scene->balloon_viewer) attachments.push_back(show_unit_card_plain(*scene->balloon_viewer, id));
}

record_menu_t::inactive_data_t::inactive_data_t(system_t* scene, std::int32_t race, std::int32_t state,
                                                const std::optional<std::array<std::int32_t, 7>>& stored)
    : data_t(scene, race, true, state) {
  if (stored) {
    record = *stored;
    has_record = true;
  }
  refresh_text();
}

std::string record_menu_t::inactive_data_t::label() const { return game_text(9, id).str(); }

// Turns the stored experience into a level and adds up the last three of the seven numbers: 10, 20
// and 5 show as 35. Without a stored build the level is 1, not 0.
std::array<std::int32_t, 3> record_menu_t::inactive_data_t::numbers() const {
  if (!has_record) return {1, 0, 0};
  return {data::build_level_for_experience(record[0]), record[1], record[4] + record[5] + record[6]};
}

std::unique_ptr<itemlike_data_t> record_menu_t::inactive_data_t::clone() const {
  auto copy = std::make_unique<inactive_data_t>(*this);
  copy->refresh_text();
  return copy;
}

void record_menu_t::inactive_data_t::describe_known(attachments_t& attachments) const {
  describe_by_label(scene, label(), attachments);
}

// ---------------------------------------------------------------------------
// The row source.

record_menu_t::plugin_t::plugin_t(system_t* scene, bool by_race_in) : itemlike_plugin_t(scene), by_race(by_race_in) {
  const auto raceno = info::raceno_table().rows();
  if (!by_race) {
    const auto& valets = data::dvalet_section();
    for (const info::racenoinf_t& row : raceno) {
      // The table also has rows of other codes; the unit view takes exact matches, in table order.
      if (row.code() != kUnitRaceCode) continue;
      const std::int32_t unit = row.unit();
      rows.push_back(std::make_unique<active_data_t>(scene, unit, valets.count(unit) ? data_t::known : data_t::unknown));
    }
  } else {
    // The three passes below run from the best source to the poorest, and the first to insert a
    // race here keeps it. Reordering them would let a placeholder hide a unit the party owns.
    std::set<std::int32_t> shown;
    // A multimap, so races with equal readings all keep their rows, in the order they were added.
    std::multimap<std::u16string, std::unique_ptr<data_t>> sorted;
    auto add = [&](const std::string& reading, std::unique_ptr<data_t> row) {
      sorted.emplace(race_sort_key(string_cast_wide(std::string_view(reading))), std::move(row));
    };
    for (const auto& [unit, record] : data::dvalet_section()) {
      const std::int32_t race = unit_race(unit);
      // The first unit of a race in the section stands for it. Units without a race share the key
      // 0 and would hide one another, so they skip the check and each get a row.
      if (race != 0 && !shown.insert(race).second) continue;
      add(text_item(1, unit, 2), std::make_unique<active_data_t>(scene, unit, data_t::own));
    }
    for (const auto& [race, build] : data::build_section()) {
      if (race == 0 || !shown.insert(race).second) continue;
      // The order matters: inactive_data_t reads these by position, 0 as experience, 1 as points
      // and 4 to 6 as the total.
      const std::array<std::int32_t, 7> stored{build.experience, build.vyriki,     build.ryriki,    build.fourth,
                                               build.youkon[0],  build.youkon[1], build.youkon[2]};
      add(text_item(9, race, 2), std::make_unique<inactive_data_t>(scene, race, data_t::known, stored));
    }
    for (const info::racenoinf_t& row : raceno) {
      const std::int32_t race = row.race();
      // One shared bit is enough here, unlike the unit view's exact match: kUnitRaceCode,
      // 0x00010008, passes through its bit 0x8.
      if ((static_cast<std::uint32_t>(row.code()) & kListedRaceBits) == 0 || race == 0) continue;
      if (!shown.insert(race).second) continue;
      add(text_item(9, race, 2), std::make_unique<inactive_data_t>(scene, race, data_t::unknown, std::nullopt));
    }
    for (auto& [reading, row] : sorted) rows.push_back(std::move(row));
  }
  // Widens the label column past its starting value of 16 for a longer name, counted in bytes.
  // width() builds on it, so at 16 the list is (16 + 24) * 10 = 400 wide.
  for (const auto& row : rows) label_width = std::max(label_width, static_cast<std::uint32_t>(row->label().size()));
}

std::string record_menu_t::plugin_t::footer_left() { return game_text(0, by_race ? kRaceViewCommand : kUnitViewCommand).str(); }

// Uses the same field widths as the numbers in the rows, so each heading ends above its column.
std::optional<std::string> record_menu_t::plugin_t::footer_right() {
  char buffer[160];
  const std::string level = text_item(0, 193, 3);
  const std::string points = game_text(0, 157).str();
  const std::string total = game_text(0, 143).str();
  const int n = std::snprintf(buffer, sizeof buffer, "%*s%*s%*s", kRecordFieldWidth, level.c_str(), kRecordFieldWidth,
                              points.c_str(), kRecordFieldWidth, total.c_str());
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1))) : std::string();
}

void record_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t&) {
  // The list gets clones and the originals stay here, so the menu can be filled again.
  for (const auto& row : rows) add_row(menu, row->clone());
}

// ---------------------------------------------------------------------------
// The menu.

record_menu_t::record_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : settings_node_t(self, scene, parent_path) {
  // Called here and not in the base constructor, where a virtual call would not yet reach this
  // class's build.
  build();
}

void record_menu_t::build() {
  make_menu_at(kRecordFontSize, anchor, -1, -1, 0, [](menu_t& m, store_t&) {
    m.set_user_icon("battle\\bt_icons16");
    // The heading carries an empty value; the rows below carry their text ids, which on_decide
    // switches on and on_cursor uses to find the balloon text.
    m.add_text_row(2, game_text(0, kRecordCommand).str(), any::CAny(), kTitleCyan, kHeadingFlags);
    for (const std::int32_t id : {kUnitViewCommand, kRaceViewCommand, kBackRow}) {
      m.add_text_row(2, game_text(0, id).str(), any::CAny(id), kRowWhite, 0);
    }
  });
}

void record_menu_t::on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                              bool by_pointer) {
  switch (command_id_of(value)) {
    case kBackRow:
      on_cancel(state, by_pointer);
      return;
    case kUnitViewCommand:
    case kRaceViewCommand: {
      std::shared_ptr<system_t> scene = this->scene();
      const bool by_race = command_id_of(value) == kRaceViewCommand;
      // The rows keep this raw scene pointer, so they must not outlive the scene. The entry turns
      // green only once the list has opened.
      if (scene && open_item_list(*this, std::make_unique<plugin_t>(scene.get(), by_race), state) && entry) {
        entry->SetGreen();
      }
      return;
    }
    default:
      play_sound("se003");
      return;
  }
}

void record_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  const std::int32_t id = command_id_of(menu ? menu->value_of(entry) : nullptr);
  std::shared_ptr<system_t> scene = this->scene();
  if (id != 0 && scene && scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show_text_id(id));
}

bool open_record_menu(menu_node_t& parent, menu2::CMenu2Item* entry, inputter::state_t& state) {
  return open_child_node<record_menu_t>(parent, entry, state) != nullptr;
}

}  // namespace varune::camp
