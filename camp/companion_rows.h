#pragma once
// Companion rows: the rows and row source the companion lists share (one
// row per companion of the saved roster, ordered by the unit's display
// order), and the summon list, which lists the roster so a companion can
// be called with the summoning skill.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camp/item_rows.h"
#include "camp/item_sources.h"
#include "data/info_tables.h"

namespace varune::camp {

class balloon_viewer_t;

// The empty-list line of companion lists.
inline constexpr std::int32_t kEmptyCompanionLine = 127;
// The summon command and its skill.
inline constexpr std::int32_t kSummonCommand = 90;
inline constexpr std::int32_t kSummonSkill = 0x1000002c;
inline constexpr std::uint32_t kPresentYellow = 0xFFFFFF00u;

class valetslike_menu_t {
 public:
  class data_t : public itemlike_data_t {
   public:
    data_t(system_t* system, std::weak_ptr<node_t> menu) : system(system), menu(std::move(menu)) {}

    // Describes into the attachments through the scene's balloon, and keeps
    // a copy of what was made.
    void describe(attachments_t& attachments, std::int32_t mode) const override;
    void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 0); }
    virtual void describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const = 0;

    system_t* system;
    mutable attachments_t description;
    std::weak_ptr<node_t> menu;
  };
};

class base_valets_menu_t : public valetslike_menu_t {
 public:
  // Which unit card the balloon shows for a row.
  enum card_kind_t : std::int32_t { buildup_card = 1, youkon_card = 2, youriki_card = 3 };

  class data_t : public valetslike_menu_t::data_t {
   public:
    data_t(system_t* system, std::weak_ptr<node_t> menu, std::int32_t valet_id, std::int32_t card_kind)
        : valetslike_menu_t::data_t(system, std::move(menu)), valet_id(valet_id), card_kind(card_kind) {}

    std::pair<std::int32_t, std::int32_t> shortcut_key() const override { return {valet_id, 0}; }
    std::string label() const override;
    // The level without padding; empty for id 0 or a companion without a record.
    std::optional<std::string> right_text() const override;
    // The balloon's unit card of the row's kind.
    void describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const override;

    std::int32_t valet_id;
    std::int32_t card_kind;
  };

  class plugin_t : public itemlike_plugin_t {
   public:
    using itemlike_plugin_t::itemlike_plugin_t;

    void adjust_placement(std::pair<std::int32_t, std::int32_t>& at) override;
    std::int32_t empty_text_id() override { return kEmptyCompanionLine; }
    // One row per listed companion (see listed_companions).
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;
    virtual std::unique_ptr<itemlike_data_t> make_row(itemlike_menu_t& owner, std::int32_t valet_id) = 0;
  };
};

// The ids of the roster's companions that lists show: hidden ones left out,
// by the unit's display order (ties in id order), those without a unit row
// last.
std::vector<std::int32_t> listed_companions();

class summon2_menu_t {
 public:
  class data_t : public itemlike_data_t {
   public:
    data_t(system_t* system, std::int32_t valet_id, const info::skillinf_t* skill)
        : system(system), valet_id(valet_id), skill(skill) {}

    std::pair<std::int32_t, std::int32_t> shortcut_key() const override;
    std::string label() const override;
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override;
    std::uint32_t colour(bool enabled) const override;
    // The unit card with the row's shortcut key.
    void describe(attachments_t& attachments, std::int32_t mode) const override;
    void describe_at_cursor(attachments_t& attachments) const override { describe(attachments, 0); }
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

    system_t* system;
    std::int32_t valet_id;
    // The summoning skill's row; null when the io refuses the skill.
    const info::skillinf_t* skill;
  };

  class plugin_t : public itemlike_plugin_t {
   public:
    plugin_t(system_t* system, std::int32_t skill_id);

    float child_x(float x, float, float) const override { return x + 68; }
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    std::int32_t empty_text_id() override { return kEmptyCompanionLine; }
    bool rebuild_on_switch(itemlike_menu_t&) override { return true; }
    void fill_rows(item_menu_t& menu, itemlike_menu_t& owner) override;

    std::int32_t skill_id;
    const info::skillinf_t* skill;
    info::skill_entry_t entry;
  };
};

// The summon list under `parent` (command 90).
bool open_summon_list(menu_node_t& parent, inputter::state_t& state);

}  // namespace varune::camp
