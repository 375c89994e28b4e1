/*
 * Runs a nine-column, five-line grid in which points for three companion stats are set aside in
 * steps of five and then paid for. build fills the grid and cells_, the table that gives cells
 * their meaning and refusal code. Key, wheel and decide callbacks either change pending at once or
 * queue an event that input acts on later. After a step in pending, update has to run, because it
 * rewrites the refusal codes the next step is checked against; hover then renews the previews. The
 * saved values change only in the callback that confirm hands to the question.
 */
#include "camp/distribute_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camp/command_menu.h"
#include "camp/companion_info.h"
#include "camp/companion_rows.h"
#include "camp/item_rows.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "camp/youkon_menus.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "interface/hud/msgbox.h"
#include "platform/shell_settings.h"
#include "vlib/fmath.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::uint32_t kGridCyan = 0xFF00FFFFu, kGridBlack = 0xFF000000u, kGridYellow = 0xFFFFFF00u, kGridWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGridGrey = 0xFF808080u, kGridDimWhite = 0xFF7F7F7Fu;
constexpr std::uint32_t kGridLabelFlags = 0x18, kGridTitleFlags = 0x1A, kGridCountFlags = 0x2001A, kGridEmptyTitleFlags = 0x20018;
constexpr std::int32_t kGridCursorStyle = 19;
constexpr float kGridCellWidth = 30.0f;
// The add button covers columns 3 to 5 and the remove button 6 to 8, so 4 and 7 are their middles
// and carry the labels. The value is written into column 6, which is also the first cell of the
// remove button.
constexpr std::int32_t kGridAddColumn = 4, kGridRemoveColumn = 7, kGridValueColumn = 6;
constexpr std::int32_t kGridStep = 5;

bool grid_is_stat_line(std::int32_t line) { return line >= 0 && line < 3; }

// The callback in confirm writes the same slot back. Until then the pool still includes the points
// waiting in pending, so update compares it with the pending total rather than with a single step.
std::int32_t grid_pool_now() { return data::get_ivalue(4); }

// The text cells: white, white, and the dimmed white below the top layer.
void grid_set_text_colours(menu2::CMenu2Item& item) {
  // Comparing first means Touch is called only when a colour really differs, which matters because
  // update comes through here for each stat line on every run.
  const std::uint32_t want[3] = {kGridWhite, kGridWhite, kGridDimWhite};
  if (std::equal(want, want + 3, item.colour)) return;
  std::copy(want, want + 3, item.colour);
  item.Touch();
}

void grid_set_colour(menu2::CMenu2Item* item, std::uint32_t c) {
  if (item) item->SetColor(c);
}

// A card with a youkon change keeps the values it points at.
std::shared_ptr<const void> grid_card_with_change(balloon_viewer_t& balloon, std::int32_t id,
                                             const std::array<std::int32_t, 4>& values, std::int32_t stat,
                                             std::int32_t step) {
  // The values are copied to the heap because hover passes an array that is local to it, while the
  // card receives a bare pointer. The returned handle owns both the card and the array, so the
  // pointer stays valid for as long as the caller holds the handle.
  auto held = std::make_shared<std::array<std::int32_t, 4>>(values);
  std::shared_ptr<const void> card = show_unit_card_youkon_change(balloon, id, held->data(), stat, step);
  return std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(std::move(card), held);
}

}  // namespace

// ---------------------------------------------------------------------------
// The cursor skin.

void distribute_menu_t::CCursorAppearance::Refresh() { LayOut(true); }

// The cell can change between draws without a Refresh, so each draw checks it first; LayOut
// returns early when the frame already fits the cell.
void distribute_menu_t::CCursorAppearance::Draw(const menu2::appearance_param_t& param) {
  LayOut(false);
  CStandardCursorAppearance::Draw(param);
}

// Calls the base class Refresh by its qualified name, since the override would call back into
// LayOut without end. The base layout stands for columns 0 to 2; for the button columns only the x
// values of the corners are replaced.
void distribute_menu_t::CCursorAppearance::LayOut(bool force) {
  if (!force && laid_out[0] == cell[0] && laid_out[1] == cell[1]) return;
  laid_out[0] = cell[0];
  laid_out[1] = cell[1];
  CStandardCursorAppearance::Refresh();
  const float cw = static_cast<float>(static_cast<std::int32_t>(width + 0.5f));
  std::int32_t middle = 0;
  if (cell[0] >= 3 && cell[0] <= 5) middle = 4;
  if (cell[0] >= 6 && cell[0] <= 8) middle = 7;
  if (middle == 0) return;
  // Corners are relative to the cursor's own cell, so the shift leads to the middle cell, and half
  // a cell is added on both sides. With 30-pixel cells, column 3 gives 14.5 to 74.5 before
  // rounding and column 4 gives -15.5 to 44.5, which is the same place on screen because column 4
  // starts 30 further right.
  const float shift = static_cast<float>(middle - cell[0]) * cw;
  const float left = round_half_even(shift - 0.5f - cw / 2);
  const float right = round_half_even((cw - 0.5f) + shift + cw / 2);
  corners[0].x = corners[3].x = left;
  corners[1].x = corners[2].x = right;
}

// ---------------------------------------------------------------------------
// The menu.

distribute_menu_t::distribute_menu_t(const std::shared_ptr<camp::node_t>& self, system_t& scene,
                                     const path_t& parent_path, std::int32_t valet_id_in)
    : menu_node_t(self, scene, parent_path), inputter::node_t(kInputPriority), valet_id(valet_id_in) {
  // The list receives a pointer to the inputter base of this object that shares ownership with
  // self. self is typed as camp::node_t, an unrelated base, so it can't be converted directly.
  scene.input_list.add(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
}

const distribute_menu_t::datum_t* distribute_menu_t::datum_at(menu2::Cell cell) const {
  if (cell.column < 0 || cell.column >= kDistributeColumns || cell.row < 0 || cell.row >= kDistributeLines) {
    return nullptr;
  }
  const auto& d = cells_[static_cast<std::size_t>(cell.row * kDistributeColumns + cell.column)];
  return d ? &*d : nullptr;
}

void distribute_menu_t::build() {
  make_menu_default([this](menu_t& m, store_t&) {
    menu2::CMenu2& g = *m.grid;
    style = kGridCursorStyle;
    g.SetColumnCount(kDistributeColumns);
    cells_.fill(std::nullopt);
    // The titles: the companion's name over column 0, the count over column 8.
    for (std::int32_t c = 0; c < kDistributeColumns; ++c) {
      menu2::CMenu2Item title(std::string(), kGridEmptyTitleFlags);
      title.shadowColour = m.shadow_color;
      if (c == 0) {
        title = menu2::CMenu2Item(game_text(1, valet_id).str(), kGridTitleFlags, kGridCyan);
        title.shadowColour = kGridBlack;
      }
      g.SetColumnTitle(std::move(title), c);
    }
    g.SetCursorAppearance(std::make_shared<CCursorAppearance>());
    // The line only selects the entry in cells_; the grid row comes from the order of the appends.
    // Lines must therefore be put from 0 to 4 without a gap, or the cells on screen and their
    // meanings drift apart.
    auto put = [&](std::int32_t c, std::int32_t line, menu2::CMenu2Item item, std::optional<datum_t> d) {
      item.shadowColour = m.shadow_color;
      menu2::CMenu2::InsertScope scope(g, c);
      g.AppendItem(std::move(item));
      cells_[static_cast<std::size_t>(line * kDistributeColumns + c)] = d;
    };
    for (std::int32_t r = 0; r < 3; ++r) {
      for (std::int32_t c = 0; c < kDistributeColumns; ++c) {
        menu2::CMenu2Item item(std::string(), 0, kGridWhite);
        std::optional<datum_t> d;
        if (c == 1) item = menu2::CMenu2Item(game_text(0, kStatLabelText + r).str(), kGridLabelFlags, kGridWhite);
        if (c == 0 || c == 2) item.flags = kGridLabelFlags;
        // Error 0 is a placeholder, neither allowed (-1) nor a refusal with a text (1 to 5). The
        // update at the end of build replaces it.
        if (c >= 3 && c <= 5) d = datum_t{2, r, 0};
        if (c >= 6) d = datum_t{1, r, 0};
        if (c == kGridAddColumn || c == kGridRemoveColumn) {
          item.text = game_text(0, c == kGridAddColumn ? kAddFiveText : kRemoveFiveText).str();
          grid_set_text_colours(item);
        }
        if (c == kGridValueColumn) item.flags |= menu2::CMenu2Item::AlignRight;
        put(c, r, std::move(item), d);
      }
    }
    for (std::int32_t line : {kDistributeConfirmLine, kDistributeBackLine}) {
      const std::int32_t kind = line == kDistributeConfirmLine ? 3 : 4;
      for (std::int32_t c = 0; c < kDistributeColumns; ++c) {
        menu2::CMenu2Item item(std::string(), 0, kGridWhite);
        grid_set_text_colours(item);
        if (c == kGridAddColumn) item.text = game_text(0, kind == 3 ? kConfirmText : kCloseLine).str();
        // Each cell of these two lines has a meaning, so a decide works in any column. update
        // rewrites the error of the confirm line but leaves the back line at -1, so going back is
        // never refused.
        put(c, line, std::move(item), datum_t{kind, -1, -1});
      }
    }
    // The callbacks are stored in the grid that this node's menu holds, so they take a weak
    // pointer; a shared one would form a cycle and keep the node alive.
    const std::weak_ptr<distribute_menu_t> weak = std::static_pointer_cast<distribute_menu_t>(shared_from_this());
    g.OnCursorMoved = hold_weakly(weak, [](distribute_menu_t& node, menu2::CMenu2&, const menu2::Cell& cell) {
      node.hover(cell);
    });
    g.OnResult = hold_weakly(weak, [](distribute_menu_t& node, menu2::CMenu2&, bool decided, const menu2::Cell* cell,
                                      bool report) { node.decided(decided, cell, report); });
    m.on_input = hold_weakly(weak, [](distribute_menu_t& node, const inputter::state_t&, menu2::CMenu2&,
                                      menu2::Input_ID& code, bool& repeat, bool& by_pointer) {
      // Zero leaves the code as it was, a positive value replaces it for the list to carry out,
      // and a negative one tells the list that the input is used up.
      const std::int32_t next = node.command(code, repeat, by_pointer);
      if (next == 0) return false;
      code = static_cast<menu2::Input_ID>(next);
      return next < 0;
    });
    const std::weak_ptr<menu_t> list = m.weak_from_this();
    m.on_layout = [list](menu2::CMenu2& grid) {
      const std::shared_ptr<menu_t> held = list.lock();
      const float scale = held ? held->cached_scale[0] : 1.0f;
      // The cell width is rounded before it is multiplied, so the grid is exactly nine cells wide.
      // At a scale of 1.25 a cell becomes 38 and the grid 342, not 337.5.
      const float cw = round_half_even(kGridCellWidth * scale);
      grid.SetCellSize(cw, grid.GetCellSize().second);
      grid.SetSize(cw * static_cast<float>(kDistributeColumns), grid.size[1]);
      grid.Layout();
    };
    // Has to be set before update, which places the cursor and clears the flag. Later updates
    // leave the cursor where the player put it.
    needs_cursor = true;
    update(true);
  });
}

// Hands the cards and previews over to the scene's kept_until_drawn list instead of releasing them
// here; clear then drops the emptied handles. Without a scene they are released at once.
void distribute_menu_t::on_suicide(bool by_owner) {
  std::shared_ptr<system_t> scene = this->scene();
  for (attachments_t* held : {&description, &hover_description}) {
    if (scene) {
      for (std::shared_ptr<const void>& a : *held) scene->kept_until_drawn.push_back(std::move(a));
    }
    held->clear();
  }
  menu_node_t::on_suicide(by_owner);
}

// Reads the verdict of the last update and computes nothing itself, so it is out of date after a
// change to pending until update has run again.
bool distribute_menu_t::add_allowed(std::int32_t line) const {
  const datum_t* d = datum_at({kGridAddColumn, line});
  return d && d->error == -1;
}

bool distribute_menu_t::remove_allowed(std::int32_t line) const {
  const datum_t* d = datum_at({kGridRemoveColumn, line});
  return d && d->error == -1;
}

void distribute_menu_t::set_cursor(std::int32_t column, std::int32_t line) {
  if (menu) menu->grid->SetCursor({column, line}, true);
}

// Works out the refusals from the record, the pool and pending, then writes them to cells_ and the
// grid. It dereferences entries of cells_ without a check and so relies on build having filled
// them. Callers pass false for with_previews when several steps follow each other and the previews
// are wanted only once.
void distribute_menu_t::update(bool with_previews) {
  std::shared_ptr<system_t> scene = this->scene();
  description.clear();
  if (scene && scene->balloon_viewer) {
    description.push_back(show_unit_card(*scene->balloon_viewer, valet_id, base_valets_menu_t::youkon_card));
  }
  if (!menu) return;
  menu2::CMenu2& g = *menu->grid;
  const data::valet_record_t* record = data::dvalet_find_const(valet_id);
  const std::int64_t pool = grid_pool_now();
  const std::int64_t pending_total = std::int64_t{pending[1]} + pending[2] + pending[3];
  const std::int64_t held = record ? std::int64_t{record->youkon[1]} + record->youkon[2] + record->youkon[3] : 0;
  const std::int64_t now = held + pending_total;
  const std::int64_t cap = record ? data::config_int(180, 50) : 0;

  char count[48];
  std::snprintf(count, sizeof count, "%lld / %lld", static_cast<long long>(now), static_cast<long long>(cap));
  menu2::CMenu2Item title(count, kGridCountFlags, kGridCyan);
  title.shadowColour = kGridBlack;
  g.SetColumnTitle(std::move(title), kDistributeColumns - 1);

  std::int32_t add_error = -1;
  // The whole step has to fit. With a cap of 50, a total of 45 may still grow and 46 may not; a
  // pool of 12 with 10 pending refuses, since 15 would be needed. Code 1 (pool) wins over code 2
  // (cap) when both fail. Without a record the cap is 0, so adding is refused.
  if (cap < now + kGridStep || pool < pending_total + kGridStep) add_error = pool < pending_total + kGridStep ? 1 : 2;
  std::int32_t first_add = -1, first_remove = -1;
  for (std::int32_t r = 0; r < 3; ++r) {
    const std::int32_t cur = record ? record->youkon[r + 1] : 0;
    const std::int32_t d = pending[static_cast<std::size_t>(r + 1)];
    // Only points added in this menu can be taken back, never those in the record. With nothing
    // pending, a stat that already has points gives code 3 and an empty one gives code 4.
    const std::int32_t remove_error = d < kGridStep ? (cur < 1 ? 4 : 3) : -1;
    for (std::int32_t c = 3; c < kDistributeColumns; ++c) {
      const std::int32_t error = c <= 5 ? add_error : remove_error;
      cells_[static_cast<std::size_t>(r * kDistributeColumns + c)]->error = error;
      grid_set_colour(g.GetItemAt(c, r), error == -1 ? kGridWhite : kGridGrey);
    }
    // The loop above coloured column 6 as part of the remove button, so the value gets its text
    // colours back here.
    if (menu2::CMenu2Item* value = g.GetItemAt(kGridValueColumn, r)) {
      char text[32];
      std::snprintf(text, sizeof text, "%lld  ", static_cast<long long>(std::int64_t{cur} + d));
      if (value->text != text) {
        value->text = text;
        value->Touch();
      }
      grid_set_text_colours(*value);
    }
    if (first_add < 0 && add_error == -1) first_add = r;
    if (first_remove < 0 && remove_error == -1) first_remove = r;
  }
  const std::int32_t confirm_error = pending_total > 0 ? -1 : 5;
  for (std::int32_t c = 0; c < kDistributeColumns; ++c) {
    cells_[static_cast<std::size_t>(kDistributeConfirmLine * kDistributeColumns + c)]->error = confirm_error;
  }
  grid_set_colour(g.GetItemAt(kGridAddColumn, kDistributeConfirmLine), confirm_error == -1 ? kGridYellow : kGridGrey);
  g.changeFlags |= menu2::CMenu2::kCursorBoth;

  if (needs_cursor) {
    needs_cursor = false;
    menu->pending_row = INT_MIN;
    if (first_add >= 0) {
      set_cursor(kGridAddColumn, first_add);
    } else if (first_remove >= 0) {
      set_cursor(kGridRemoveColumn, first_remove);
    } else {
      set_cursor(kDistributeColumns - 1, kDistributeBackLine);
    }
    if (CursorAutoMove) g.warpState = 1;
  }
  if (with_previews) hover(g.GetCursor());
}

// youkon_add_cost is given the stat's target value, not the increase: 20 held and 10 pending asks
// for 30. Sums are made in 64 bits and the result is clamped to 0 or more, so preview can negate
// it without overflow. A missing record costs 0.
std::int32_t distribute_menu_t::pending_cost(const std::array<std::int32_t, 4>* values) const {
  const std::array<std::int32_t, 4>& v = values ? *values : pending;
  const data::valet_record_t* record = data::dvalet_find_const(valet_id);
  if (!record) return 0;
  std::int64_t cost = 0;
  for (std::int32_t i = 1; i <= 3; ++i) {
    const std::int32_t p = v[static_cast<std::size_t>(i)];
    if (p == 0) continue;
    const std::int64_t target = std::int64_t{record->youkon[i]} + p;
    cost += data::youkon_add_cost(*record, i, static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX)));
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(cost, 0, INT32_MAX));
}

// Only appends to hover_description, so hover clears it first. The scene has one money viewer, and
// the casts decide which kind of preview it can show. A help text of 0 selects the unit card, and
// stat 0 leaves out the ranks.
void distribute_menu_t::preview(std::int32_t cost, const std::array<std::int32_t, 4>& values, std::int32_t stat,
                                std::int32_t step, std::int32_t help_text) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene) return;
  if (auto* money = dynamic_cast<dynamic_money_viewer_t*>(scene->money_viewer.get())) {
    hover_description.push_back(money->preview(-cost));
  }
  if (auto* youkon = dynamic_cast<dynamic_youkon_viewer_t*>(scene->money_viewer.get())) {
    hover_description.push_back(youkon->modify_reminiscence(-(values[1] + values[2] + values[3])));
  }
  if (scene->balloon_viewer) {
    if (help_text == 0) {
      hover_description.push_back(grid_card_with_change(*scene->balloon_viewer, valet_id, values, stat, step));
    } else {
      hover_description.push_back(scene->balloon_viewer->show_text_id(help_text));
    }
  }
  if (stat != 0) hover_description.push_back(show_valet_ranks(valet_id, stat, values.data(), step));
}

void distribute_menu_t::hover(const menu2::Cell& cell) {
  hover_description.clear();
  const datum_t* d = datum_at(cell);
  if (!d) return;
  if (d->kind == 1 || d->kind == 2) {
    // An allowed step is previewed on a copy, as if already taken: with 5 pending on the first
    // stat, the add button of the second shows 5 and 5. A refused step shows the amounts as they
    // are.
    const std::int32_t step = d->error == -1 ? (d->kind == 1 ? -kGridStep : kGridStep) : 0;
    if (step == 0) {
      preview(pending_cost(), pending, d->row + 1, 0, 0);
    } else {
      std::array<std::int32_t, 4> copy = pending;
      copy[static_cast<std::size_t>(d->row + 1)] += step;
      preview(pending_cost(&copy), copy, d->row + 1, step, 0);
    }
  } else if (d->kind == 3) {
    preview(pending_cost(), pending, 4, 0, 0);
  } else if (d->kind == 4) {
    preview(0, {}, 0, 0, kCloseLine);
  }
}

// Queues the outcome for input instead of acting inside the grid's callback. A cancel is queued as
// the same event as the back line; a cell without a meaning only plays the refusal sound.
void distribute_menu_t::decided(bool decided_in, const menu2::Cell* cell, bool report) {
  if (!decided_in) {
    events.push_back({4, -1, -1, report});
    return;
  }
  const datum_t* d = cell ? datum_at(*cell) : nullptr;
  if (!d) {
    play_sound("se003");
    return;
  }
  events.push_back({d->kind, d->row, d->error, report});
}

// Returning -1 keeps the list from making its own decide for the same press, which would queue the
// step twice.
std::int32_t distribute_menu_t::queue_cursor(bool report, std::int32_t otherwise) {
  const datum_t* d = menu ? datum_at(menu->grid->GetCursor()) : nullptr;
  if (!d) return otherwise;
  events.push_back({d->kind, d->row, d->error, report});
  return -1;
}

// Columns 0 to 5 go to the add button and 6 to 8 to the remove button. The callers use it before
// the list moves to another line, so that the cursor arrives in the middle of a button.
void distribute_menu_t::snap_column(std::int32_t line) {
  if (!menu) return;
  const menu2::Cell at = menu->grid->GetCursor();
  set_cursor(at.column <= 5 ? kGridAddColumn : kGridRemoveColumn, line);
}

std::int32_t distribute_menu_t::command(std::int32_t code, bool repeat, bool by_pointer) {
  if (!menu) return 0;
  menu2::CMenu2& g = *menu->grid;
  const menu2::Cell at = g.GetCursor();
  const bool stat_line = grid_is_stat_line(at.row);
  // A held key repeats quickly, so its refused steps are marked to raise no notice; pointer input
  // always reports.
  const bool report = by_pointer || !repeat;
  switch (code) {
    case menu2::Input_Up:
      if (at.row == kDistributeConfirmLine) snap_column(at.row);
      return 0;
    case menu2::Input_Down:
      if (!repeat && g.wrapRows && at.row == kDistributeLines - 1) snap_column(at.row);
      return 0;
    case menu2::Input_Left:
      if (!stat_line) return 0;
      // Left from outside the add button enters it: the cursor is put on its near edge, column 5,
      // and the list carries out the left step from there. Once inside, Left acts as a press of
      // the button. Right mirrors this for the remove button, from column 6.
      if (at.column < 3 || at.column > 5) {
        set_cursor(5, at.row);
        return menu2::Input_Left;
      }
      return queue_cursor(report, menu2::Input_Decide);
    case menu2::Input_Right:
      if (!stat_line) return 0;
      if (at.column < 6 || at.column > 8) {
        set_cursor(6, at.row);
        return menu2::Input_Right;
      }
      return queue_cursor(report, menu2::Input_Decide);
    case menu2::Input_PageUp:
    case menu2::Input_ShiftPageUp:
      snap_column(at.row);
      return menu2::Input_Home;
    case menu2::Input_PageDown:
    case menu2::Input_ShiftPageDown:
      return menu2::Input_End;
    case menu2::Input_Home:
    case menu2::Input_ShiftHome:
    case menu2::Input_End:
    case menu2::Input_ShiftEnd: {
      if (!stat_line || repeat) return 0;
      const bool add = code == menu2::Input_Home || code == menu2::Input_ShiftHome;
      auto& amount = pending[static_cast<std::size_t>(at.row + 1)];
      // update must run inside the loop, since it alone changes the verdict that ends it. With
      // nothing pending, a pool of 23 and room under the cap, adding stops at 20, because 25 would
      // exceed the pool. The previews are skipped here and renewed once after the loop.
      while (add ? add_allowed(at.row) : remove_allowed(at.row)) {
        amount += add ? kGridStep : -kGridStep;
        update(false);
      }
      hover(g.GetCursor());
      play_sound("se004");
      set_cursor(add ? 5 : 6, at.row);
      return add ? menu2::Input_Left : menu2::Input_Right;
    }
    case menu2::Input_Decide:
      if (!stat_line) return 0;
      return queue_cursor(report, 0);
    case menu2::Input_WheelUp:
    case menu2::Input_WheelDown: {
      const bool add = code == menu2::Input_WheelUp;
      // The wheel changes pending directly, without an event. It is used up in either case, so a
      // refused turn has no effect and makes no sound.
      if (stat_line && (add ? add_allowed(at.row) : remove_allowed(at.row))) {
        pending[static_cast<std::size_t>(at.row + 1)] += add ? kGridStep : -kGridStep;
        update(true);
        play_sound("se004");
      }
      return -1;
    }
    default:
      return 0;
  }
}

void distribute_menu_t::input(inputter::state_t& state) {
  // While input is disabled the events stay queued and wait for a later call.
  if (!state.input_enabled || events.empty()) return;
  // on_cancel and confirm can lead to this node being removed, yet events is still used after
  // them; this reference keeps the object alive until the method returns.
  const std::shared_ptr<camp::node_t> keep = shared_from_this();
  std::int32_t first_error = -1;
  bool quiet = false, closing_met = false, acted = false;
  while (!events.empty() && !acted) {
    const event_t e = events.front();
    events.pop_front();
    if ((e.kind == 1 || e.kind == 2) && e.error == -1 && grid_is_stat_line(e.row)) {
      pending[static_cast<std::size_t>(e.row + 1)] += e.kind == 1 ? -kGridStep : kGridStep;
      update(true);
      play_sound("se004");
      acted = true;
    } else if (e.kind == 3 && e.error == -1) {
      confirm(state);
      acted = true;
    } else if (e.kind == 4 && e.error == -1) {
      on_cancel(state, false);
      acted = true;
    } else {
      if (first_error < 0 && e.error >= 0) first_error = e.error;
      if ((e.kind == 1 || e.kind == 2) && !e.report) quiet = true;
      if (e.kind == 3 || e.kind == 4) closing_met = true;
    }
  }
  // Events left after an action carry refusal codes from before it, so they are dropped rather
  // than applied.
  events.clear();
  if (acted) {
    state.input_enabled = false;
    return;
  }
  // Refusals from a held key stay silent, unless a confirm or back event was among those refused.
  if (!closing_met && quiet) return;
  play_sound("se003");
  std::shared_ptr<system_t> scene = this->scene();
  // Codes 1 to 5 select texts 152 to 156; a code outside that range gets the sound alone.
  if (scene && first_error >= 1 && first_error <= 5) {
    Interface::make_notice_msgbox(*scene, game_text(0, kRefusalTextBase + first_error), {});
  }
}

void distribute_menu_t::confirm(inputter::state_t&) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene) return;
  // The cost is fixed before the question and captured, because it depends on the record's stats;
  // worked out again after they have grown, it would differ.
  const std::int32_t cost = pending_cost();
  const std::int32_t money = data::get_ivalue(3);
  if (money < cost) {
    play_sound("se003");
    Interface::make_notice_msgbox(*scene, game_text(0, 109), {});
    return;
  }
  const std::weak_ptr<distribute_menu_t> weak = std::static_pointer_cast<distribute_menu_t>(shared_from_this());
  ask_companion_change(
      *this, valet_id, kDistributeQuestion,
      [weak, cost, money] {
        // The answer comes later, when the menu may be gone; in that case nothing is changed or
        // paid.
        std::shared_ptr<distribute_menu_t> node = weak.lock();
        std::shared_ptr<system_t> scene = node ? node->scene() : nullptr;
        if (!node || !scene) return;
        play_buildup_effect(*scene);
        const std::int64_t total = std::int64_t{node->pending[1]} + node->pending[2] + node->pending[3];
        for (std::int32_t stat = 1; stat <= 3; ++stat) {
          const std::int32_t p = node->pending[static_cast<std::size_t>(stat)];
          if (p != 0) data::add_valet_youkon(node->valet_id, stat, p);
        }
        if (total != 0) {
          const std::int64_t cap = data::config_int(179, 999);
          const std::int64_t pool = std::int64_t{grid_pool_now()} - total;
          // Keeps the pool between 0 and its own cap: 40 less a total of 15 leaves 25.
          data::set_ivalue(4, static_cast<std::int32_t>(pool > cap ? cap : std::max<std::int64_t>(pool, 0)));
        }
        data::set_ivalue(3, std::max(money - cost, 0));
        // The points are now part of the record, so leaving them in pending would count them twice
        // in the next update.
        node->pending.fill(0);
      },
      true);
}

std::shared_ptr<distribute_menu_t> make_distribute_menu(system_t& scene, const path_t& parent_path,
                                                        std::int32_t valet_id) {
  auto made = pre_shared::make_pre_shared<distribute_menu_t>(scene, parent_path, valet_id);
  // build is a separate step because it calls shared_from_this, which needs the finished object
  // under shared ownership.
  made->build();
  return made;
}

bool open_distribute_menu(menu_node_t& parent, std::int32_t valet_id) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  std::shared_ptr<distribute_menu_t> made = make_distribute_menu(*scene, parent.path, valet_id);
  return made && made->menu && made->opened;
}

}  // namespace varune::camp
