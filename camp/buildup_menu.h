#pragma once
// The barn's build-up list: one row per companion with its level. Deciding
// a row opens the level menu beside it: one line per number of levels the
// money pays for (the most first) and a close line, or a message when no
// level can be had or paid for. Hovering a line previews the price and the
// card after the gain; deciding it raises the companion, pays, plays the
// build-up effect and reports the change. While the list is open every
// unit card shows build-up mode.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "camp/buildup_effect.h"
#include "camp/companion_rows.h"
#include "camp/shop_menus.h"

namespace varune::camp {

inline constexpr std::int32_t kBuildupCommand = 52;
inline constexpr std::int32_t kLevelFormat = 116;
inline constexpr std::int32_t kNoLevelText = 160;
inline constexpr std::int32_t kCannotPayText = 109;

class buildup_menu_t : public quantity_menu_t, public base_valets_menu_t, public buildup_effect_t {
 public:
  class data_t : public base_valets_menu_t::data_t {
   public:
    data_t(system_t* system, std::weak_ptr<node_t> menu, std::int32_t valet_id)
        : base_valets_menu_t::data_t(system, std::move(menu), valet_id, buildup_card) {}

    // The build-up level.
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override { return true; }
    // Grey at the level cap (still decidable).
    std::uint32_t colour(bool enabled) const override;
    // The card, and the price of one more level.
    void describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
  };

  class plugin_t : public base_valets_menu_t::plugin_t {
   public:
    explicit plugin_t(system_t* system);
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    bool shows_close_row() override { return true; }
    std::unique_ptr<itemlike_data_t> make_row(itemlike_menu_t& owner, std::int32_t valet_id) override;

    // Switches the unit card to build-up mode while the list lives.
    std::shared_ptr<bool> marker;
  };

  buildup_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                 const data_t& row);
  void build() override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  std::int32_t valet_id() const { return static_cast<const data_t&>(*row).valet_id; }

  // What the decided row shows while only the message line is up.
  attachments_t held_description;
  // Entry i: the price of i levels (affordable ones only).
  std::vector<std::int32_t> level_costs;
  std::shared_ptr<const void> unit_card;
};

// The build-up list under `parent` (command 52).
bool open_buildup_list(menu_node_t& parent, inputter::state_t& state);

}  // namespace varune::camp
