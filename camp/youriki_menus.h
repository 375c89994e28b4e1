#pragma once
// The barn's youriki list: one row per companion with its youriki points,
// coloured by what it can still reach. Deciding a row opens the youriki
// menu: one line per rank up to the companion's limit naming the skill the
// rank teaches (learnable, reached, or out of reach), a reset line and a
// back line. A learnable line raises the rank to it at once and pays every
// rank on the way; the reset takes the rank back to 0 after a question and
// returns nothing. Hovering previews the card, the price and the skills.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "camp/buildup_effect.h"
#include "camp/companion_rows.h"
#include "camp/menu_node.h"
#include "data/info_tables.h"

namespace varune::camp {

inline constexpr std::int32_t kYourikiCommand = 59;
inline constexpr std::int32_t kYourikiResetLine = 60, kYourikiNoResetLine = 182;
inline constexpr std::int32_t kYourikiResetQuestion = 180, kYourikiResetDone = 181;
// Rank lines: learnable, out of reach, reached.
inline constexpr std::int32_t kRankLearnable = 183, kRankOutOfReach = 184, kRankReached = 185;
// Notices of a refused rank: reached, too few points (too little money: 109).
inline constexpr std::int32_t kRankReachedNotice = 158, kTooFewPointsNotice = 159;

class youriki_menu_t : public menu_node_t, public base_valets_menu_t, public buildup_effect_t {
 public:
  class data_t : public base_valets_menu_t::data_t {
   public:
    data_t(system_t* system, std::weak_ptr<node_t> menu, std::int32_t valet_id)
        : base_valets_menu_t::data_t(system, std::move(menu), valet_id, youriki_card) {}

    // The youriki points ("0" without any).
    std::optional<std::string> right_text() const override;
    bool is_enabled() const override { return true; }
    // Yellow when every rank is reached, white while one can be had, grey
    // before the first rank's points.
    std::uint32_t colour(bool enabled) const override;
    // The card (twice: the given balloon and the scene's), the price of the
    // next rank on a youkon panel, the youriki skills.
    void describe_into(attachments_t& attachments, balloon_viewer_t* balloon) const override;
    std::int32_t decide(itemlike_menu_t& menu, menu2::CMenu2Item* entry, inputter::state_t& state,
                        bool by_pointer) const override;
    std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
  };

  class plugin_t : public base_valets_menu_t::plugin_t {
   public:
    using base_valets_menu_t::plugin_t::plugin_t;
    std::string footer_left() override;
    std::optional<std::string> footer_right() override;
    std::unique_ptr<itemlike_data_t> make_row(itemlike_menu_t& owner, std::int32_t valet_id) override;
  };

  // One rank line. State: 0 learnable, 1 the companion cannot learn youriki
  // skills, 2 reached, 3 too few points, 4 too little money.
  struct skill_t {
    std::int32_t skill = 0;
    const info::skillinf_t* info = nullptr;
    std::int32_t state = 0;
    std::int32_t rank = 0;
    std::int32_t gain = 0;
    std::int32_t required = 0;
    std::int32_t cost = 0;  // from the current rank; from 0 for a reached rank
  };
  // The previews kept while a dialog of the menu is open.
  struct preview_hold_t {
    attachments_t kept;
    std::weak_ptr<node_t> menu;
  };

  youriki_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path, const data_t& row);
  ~youriki_menu_t() override;
  bool is_enabled() override { return false; }
  void build() override;
  void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) override;
  void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                 bool by_pointer) override;
  std::int32_t valet_id() const { return row->valet_id; }

  // The previews of a change of rank from `from` to `to`.
  void preview_ranks(attachments_t& list, balloon_viewer_t* viewer, std::int32_t from, std::int32_t to);
  preview_hold_t hold_previews();
  // Hands the kept previews to the end-of-frame release and shows the line
  // under the cursor again; the menu, or null once it has gone.
  static std::shared_ptr<youriki_menu_t> release_previews(preview_hold_t& hold);

  attachments_t row_description;
  std::vector<skill_t> skills;
  std::unique_ptr<data_t> row;
  std::int32_t current_rank = 0;
  std::shared_ptr<const void> card;
};

// Whether the youriki menu made last finished its list, and that menu.
bool& youriki_built();
std::weak_ptr<youriki_menu_t>& current_youriki_menu();

std::shared_ptr<youriki_menu_t> make_youriki_menu(system_t& scene, const path_t& parent_path,
                                                  const youriki_menu_t::data_t& row);
// The youriki menu of the row under the list; false when none opened.
bool open_youriki_menu(itemlike_menu_t& list, inputter::state_t& state, const youriki_menu_t::data_t& row);
// The youriki list under `parent` (command 59).
bool open_youriki_list(menu_node_t& parent, inputter::state_t& state);

}  // namespace varune::camp
