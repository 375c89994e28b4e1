#pragma once
// The distribute grid of the youkon sub-menu: one line per youkon stat of a
// companion with a +5 button, the stat's value and a -5 button, then a
// confirm line and a back line. Amounts wait in the menu until the confirm
// line is decided and the question answered yes; then the build-up effect
// plays, the stats grow, the pool shrinks and the price is paid. The pool,
// the companion's cap and the points added in this menu bound every step;
// a refused step plays "se003" and shows why.
//
// Main thread only.
#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "camp/buildup_effect.h"
#include "camp/menu_node.h"
#include "vlib/inputter.h"
#include "widget/menu2/skins.h"

namespace varune::camp {

inline constexpr std::int32_t kDistributeColumns = 9, kDistributeLines = 5;
inline constexpr std::int32_t kDistributeConfirmLine = 3, kDistributeBackLine = 4;
// Texts: +5, -5, confirm, the question, the stat labels (196 + line).
inline constexpr std::int32_t kAddFiveText = 9, kRemoveFiveText = 12, kConfirmText = 55;
inline constexpr std::int32_t kDistributeQuestion = 146, kStatLabelText = 196;
// The notice of refusal code 1-5 is text 151 + code.
inline constexpr std::int32_t kRefusalTextBase = 151;

class distribute_menu_t : public menu_node_t, public inputter::node_t, public buildup_effect_t {
 public:
  // What a grid cell stands for: kind 1 remove 5, 2 add 5, 3 confirm,
  // 4 back; the stat line (-1 off the stat lines); the refusal code (-1:
  // allowed).
  struct datum_t {
    std::int32_t kind = 0;
    std::int32_t row = -1;
    std::int32_t error = -1;
  };
  struct event_t {
    std::int32_t kind = 0;
    std::int32_t row = -1;
    std::int32_t error = -1;
    bool report = true;  // clear: a refusal of this step shows no notice
  };

  // The cursor frame spans the middle of the three-cell button it is on.
  class CCursorAppearance : public menu2::CStandardCursorAppearance {
   public:
    CCursorAppearance() : menu2::CStandardCursorAppearance(0, 0) {}
    void Refresh() override;
    void Draw(const menu2::appearance_param_t& param) override;
    // Lays the frame out for the current cell (when it moved, or `force`).
    void LayOut(bool force);

    std::int32_t laid_out[2] = {0, 0};
  };

  // Ahead of the menus, so the grid's decides of a step are acted on in
  // the next one.
  static constexpr std::int32_t kInputPriority = INT_MIN + 4;

  distribute_menu_t(const std::shared_ptr<camp::node_t>& self, system_t& scene, const path_t& parent_path,
                    std::int32_t valet_id);
  void build() override;
  void on_decide(menu2::CMenu2Item*, const any::CAny*, inputter::state_t&, bool) override {}
  // The card and the previews go with the menu.
  void on_suicide(bool by_owner) override;
  // Acts on the queued decides.
  void input(inputter::state_t& state) override;

  // Recomputes the refusals, colours, the count and (first time) the cursor.
  void update(bool with_previews);
  // The grid's command hook: the code the list executes then (-1 consumed,
  // 0 unchanged). `repeat` and `by_pointer` are the input's flags.
  std::int32_t command(std::int32_t code, bool repeat, bool by_pointer);
  // The grid's decide callback.
  void decided(bool decided, const menu2::Cell* cell, bool report);
  // The previews of the cell under the cursor.
  void hover(const menu2::Cell& cell);
  // The money the pending amounts cost (of `values` when given).
  std::int32_t pending_cost(const std::array<std::int32_t, 4>* values = nullptr) const;
  // The cell's meaning, or null for a cell without one.
  const datum_t* datum_at(menu2::Cell cell) const;
  std::int32_t cursor_style() const { return style; }

  std::deque<event_t> events;
  std::array<std::int32_t, 4> pending{};
  attachments_t description;
  attachments_t hover_description;
  bool needs_cursor = false;
  std::int32_t valet_id;

 private:
  void preview(std::int32_t cost, const std::array<std::int32_t, 4>& values, std::int32_t stat, std::int32_t step,
               std::int32_t help_text);
  // Queues the cell under the cursor as a decide; -1, or `otherwise` when
  // the cell has no meaning.
  std::int32_t queue_cursor(bool report, std::int32_t otherwise);
  void snap_column(std::int32_t line);
  bool add_allowed(std::int32_t line) const;
  bool remove_allowed(std::int32_t line) const;
  void set_cursor(std::int32_t column, std::int32_t line);
  void confirm(inputter::state_t& state);

  std::array<std::optional<datum_t>, kDistributeColumns * kDistributeLines> cells_{};
  std::int32_t style = 0;
};

std::shared_ptr<distribute_menu_t> make_distribute_menu(system_t& scene, const path_t& parent_path,
                                                        std::int32_t valet_id);

}  // namespace varune::camp
