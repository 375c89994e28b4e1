#pragma once
// The record menu (command 73): the book of the units the game knows. Two
// views, both item lists over one row source: every unit of the race-number
// table with its numbers when the party has it on record, or one row per
// race sorted by reading, a race the party owns a unit of shown by that
// unit. Rows show a name and three numbers (level, youriki points, youkon
// total), or a centred placeholder for units not on record.
//
// Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camp/item_rows.h"
#include "camp/item_sources.h"
#include "camp/settings_menu.h"

namespace varune::camp {

// Command and text ids of the record menu.
inline constexpr std::int32_t kRecordCommand = 73;
inline constexpr std::int32_t kUnitViewCommand = 74;
inline constexpr std::int32_t kRaceViewCommand = 75;
inline constexpr std::int32_t kNotOnRecordText = 186;
inline constexpr std::int32_t kRecordFontSize = 20;
inline constexpr std::uint32_t kOwnRowYellow = 0xFFFFFF00u;
// The race-number code of a unit's race.
inline constexpr std::int32_t kUnitRaceCode = 0x00010008;

class record_menu_t : public settings_node_t {
 public:
  // A unit (active) or a race (inactive) of a view.
  class data_t : public itemlike_data_t {
   public:
    // 0 not on record, 1 on record, 2 the party's own unit.
    enum state_t : std::int32_t { unknown = 0, known = 1, own = 2 };

    data_t(system_t* scene, std::int32_t id, bool inactive, std::int32_t state);

    std::pair<std::int32_t, std::int32_t> shortcut_key() const override { return {0, 0}; }
    std::optional<std::string> right_text() const override { return value_text; }
    bool is_enabled() const override { return true; }
    std::uint32_t colour(bool enabled) const override;
    void describe(attachments_t& attachments, std::int32_t mode) const override;
    void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 0); }
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;

    // Level, youriki points and youkon total.
    virtual std::array<std::int32_t, 3> numbers() const = 0;
    void refresh_text();

    system_t* scene;
    std::string value_text;
    std::int32_t id;
    bool inactive;
    std::int32_t state;

   protected:
    virtual void describe_known(attachments_t& attachments) const = 0;
  };

  class active_data_t : public data_t {
   public:
    active_data_t(system_t* scene, std::int32_t unit, std::int32_t state);
    std::string label() const override;
    std::array<std::int32_t, 3> numbers() const override;
    std::unique_ptr<itemlike_data_t> clone() const override;

   protected:
    void describe_known(attachments_t& attachments) const override;
  };

  class inactive_data_t : public data_t {
   public:
    // `record`: the race's stored build as seven numbers, or none.
    inactive_data_t(system_t* scene, std::int32_t race, std::int32_t state,
                    const std::optional<std::array<std::int32_t, 7>>& record);
    std::string label() const override;
    std::array<std::int32_t, 3> numbers() const override;
    std::unique_ptr<itemlike_data_t> clone() const override;

    std::array<std::int32_t, 7> record{};
    bool has_record = false;

   protected:
    void describe_known(attachments_t& attachments) const override;
  };

  class plugin_t : public itemlike_plugin_t {
   public:
    plugin_t(system_t* scene, bool by_race);

    std::int32_t width() override { return (static_cast<std::int32_t>(label_width) + 24) * 10; }
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
    bool shows_close_row() override { return true; }

    bool by_race;
    std::vector<std::unique_ptr<data_t>> rows;
    std::uint32_t label_width = 16;
  };

  record_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);

  void build() override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
};

// The right text of a row not on record: text 186 centred in 24 columns
// moved right by 3.
std::string centred_record_text(const std::string& text);
// The race view's sort key of a reading: its UTF-16 code units, so that a
// character above U+FFFF (a surrogate pair) sorts before U+E000-U+FFFF.
std::u16string race_sort_key(std::wstring_view reading);
// The race of a unit by the race-number table; 0 without a row.
std::int32_t unit_race(std::int32_t unit);

// The record menu under `parent` (command 73).
bool open_record_menu(menu_node_t& parent, menu2::CMenu2Item* entry, inputter::state_t& state);

}  // namespace varune::camp
