#pragma once
// The skill lists of the current player: the skill list (io 23), the devil
// list (io 24) and the repos list (every skill row marked as a repos
// skill). Rows show the skill's name and its cost or rate, describe the
// skill in the balloon with a use preview, register to a shortcut by
// number key and decide through the io; the summoning skill opens the
// summon list and the food skill the food-to-sweets list. The rows are also
// the bases of the shortcuts menu's skill rows.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "camp/item_rows.h"
#include "camp/item_sources.h"
#include "data/game_io.h"
#include "data/info_tables.h"

namespace varune::camp {

// Commands of the lists and their captions.
inline constexpr std::int32_t kSkillCommand = 36;
inline constexpr std::int32_t kDevilCommand = 37;
inline constexpr std::int32_t kReposCommand = 58;
inline constexpr std::int32_t kSkillColumnCaption = 123;
inline constexpr std::int32_t kAllCostText = 163;
inline constexpr std::int32_t kDevilFlagText = 132;
// The skill whose use turns food into sweets.
inline constexpr std::int32_t kFoodToSweetsSkill = 0x10050008;

// Whether the row is a special-key skill / a repos skill.
bool special_key_skill(const info::skillinf_t* row);
bool repos_skill(const info::skillinf_t* row);
// Whether a companion is active ("avalet" not empty).
bool any_active_companion();

// A skill row; the id's table row may be missing.
class skill_row_base_t : public itemlike_data_t {
 public:
  skill_row_base_t(system_t* system, std::int32_t skill_id);

  std::pair<std::int32_t, std::int32_t> shortcut_key() const override { return {skill_id, 0}; }
  std::string label() const override;
  std::optional<std::string> right_text() const override { return std::nullopt; }
  bool can_register() const override { return true; }
  void describe(attachments_t&, std::int32_t) const override {}
  // The balloon's skill card and the io's use preview.
  void describe_at_cursor(attachments_t& attachments) const override;

  // The io's view of the skill: null entry without a table row.
  info::skill_entry_ref_t entry_ref() const { return {info ? &own : nullptr, 0, 1}; }

  system_t* system;
  std::int32_t skill_id;
  const info::skillinf_t* info;
  info::skill_entry_t own{};
};

// What the three lists share: toolkit width, the close line, number keys
// that register, a first cursor line used once.
class skill_plugin_base_t : public itemlike_plugin_t {
 public:
  using itemlike_plugin_t::itemlike_plugin_t;

  std::int32_t width() override { return -1; }
  std::int32_t initial_cursor() override { return std::exchange(cursor, -1); }
  bool shows_close_row() override { return true; }
  bool number_keys_register() override { return true; }

  std::int32_t cursor = -1;
};

class skill_menu_t {
 public:
  class data_t : public skill_row_base_t {
   public:
    data_t(system_t* system, std::int32_t skill_id);

    std::pair<std::int32_t, std::int32_t> shortcut_key() const override;
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    bool cost_free;
    bool opens_summon;
  };

  class plugin_t : public skill_plugin_base_t {
   public:
    explicit plugin_t(system_t* system) : skill_plugin_base_t(system) {}

    std::int32_t visible_rows() override;
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
    bool rebuild_on_switch(itemlike_menu_t&) override { return true; }
    // The current player's list, read once per player while the list lives.
    const io_t::skill_list_t& current_list();

    std::map<std::int32_t, io_t::skill_list_t> skill_lists;
  };
};

class devil_menu_t {
 public:
  class data_t : public skill_row_base_t {
   public:
    data_t(system_t* system, std::int32_t skill_id, bool usable)
        : skill_row_base_t(system, skill_id), usable(usable) {}

    std::optional<std::string> right_text() const override;
    bool is_enabled() const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    bool usable;
  };

  class plugin_t : public skill_plugin_base_t {
   public:
    explicit plugin_t(system_t* system) : skill_plugin_base_t(system) {}

    std::int32_t visible_rows() override { return -1; }
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
    bool rebuild_on_switch(itemlike_menu_t&) override { return true; }
  };
};

class repos_menu_t {
 public:
  class data_t : public skill_row_base_t {
   public:
    using skill_row_base_t::skill_row_base_t;

    bool is_enabled() const override;
    // The use preview only while the row can be used; a relocation skill
    // (effect kind 55) previews with its target's values.
    void describe_at_cursor(attachments_t& attachments) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
  };

  class plugin_t : public skill_plugin_base_t {
   public:
    explicit plugin_t(system_t* system) : skill_plugin_base_t(system) {}

    std::int32_t visible_rows() override { return -1; }
    std::string footer_left() override;
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
  };
};

// The list of command 36, 37 or 58 under `parent`.
bool open_skill_list(menu_node_t& parent, std::int32_t command, inputter::state_t& state);

}  // namespace varune::camp
