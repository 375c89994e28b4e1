#pragma once
// The barn's youkon list: one row per companion with the youkon it holds.
// Deciding a row opens the companion's youkon sub-menu: distribute, take
// all back (after a question; the points return to the pool, what the
// pool cannot hold is lost) or back. Hovering a command previews it on the
// money panel, the pool column and the card.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "camp/companion_rows.h"
#include "camp/menu_node.h"

namespace varune::camp {

inline constexpr std::int32_t kYoukonCommand = 54;
inline constexpr std::int32_t kDistributeLine = 57, kTakeBackLine = 56;
inline constexpr std::int32_t kTakeBackQuestion = 147, kYoukonResetHeadline = 149, kNothingToTakeBack = 151;

class youkon_menu_t {
 public:
  class data_t : public base_valets_menu_t::data_t {
   public:
    data_t(system_t* system, std::weak_ptr<node_t> menu, std::int32_t valet_id)
        : base_valets_menu_t::data_t(system, std::move(menu), valet_id, base_valets_menu_t::youkon_card) {}

    // The youkon total ("0" without a record).
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override { return true; }
    // The card, the card with the youkon values, the rank balloon.
    void describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
  };

  class plugin_t : public base_valets_menu_t::plugin_t {
   public:
    // Shows the pool beside the money while the list lives (youkon panel only).
    explicit plugin_t(system_t* system);
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    std::unique_ptr<itemlike_data_t> make_row(itemlike_menu_t& owner, std::int32_t valet_id) override;

    std::shared_ptr<std::int32_t> youkon_target;
  };
};

class youkon_sub_menu_t : public menu_node_t {
 public:
  youkon_sub_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                    std::int32_t valet_id);
  void build() override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;

  std::int32_t valet_id;
  std::pair<std::int32_t, std::int32_t> anchor;
};

std::shared_ptr<youkon_sub_menu_t> make_youkon_sub_menu(system_t& scene, const path_t& parent_path,
                                                        std::int32_t valet_id);

// Asks "message(name)?"; on yes takes a snapshot, runs `action`, reports
// the change (the node rebuilt after the report, or closed at once with
// `close_after`); on no rebuilds the node unless `close_after`.
void ask_companion_change(menu_node_t& node, std::int32_t valet_id, std::int32_t message_id,
                          std::function<void()> action, bool close_after);

// Empties the companion's three youkon stats into the pool (capped by
// configuration 179, 999 without it; the excess is lost).
void take_back_youkon(std::int32_t valet_id);

// The distribute menu of the companion under `parent` (distribute_menu.h);
// false when none opened.
bool open_distribute_menu(menu_node_t& parent, std::int32_t valet_id);

// The youkon list under `parent` (command 54).
bool open_youkon_list(menu_node_t& parent, inputter::state_t& state);

}  // namespace varune::camp
