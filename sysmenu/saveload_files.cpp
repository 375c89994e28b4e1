// The save and load screens' file operations: copying, moving (an
// exchange) and deleting slots through the command menu, the Delete key and
// the drag and drop of a cell onto another cell or onto the bin.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/input.h"
#include "platform/program_info.h"
#include "render/font.h"
#include "sysmenu/flows.h"
#include "sysmenu/message_box.h"
#include "sysmenu/saveload.h"
#include "vlib/input_info.h"

namespace varune::sysmenu {

namespace {

// Runs copy, move and delete on the save slots as a small state machine: file_op_ holds the
// current step and source_ the slot picked first. set_file_op changes the step, relights the
// command menu and rebuilds the page grids. choose_slot acts on a slot according to the step,
// asking first where a save would be deleted or overwritten, and the answer methods do the file
// work and pick the next step. The Delete key and a drop enter choose_slot too, with a restore
// operation naming the step to return to. Both are driven by update_tabs, which needs a call each
// frame.
constexpr int kGridRows = 5, kGridColumns = 2;
// The first number indexes the input key array, the second the entry of key_down_ that remembers
// the key's state from the frame before.
constexpr int kDeleteKey = 211, kDeleteKeyIndex = 11;
constexpr int kLeftCtrl = 29, kRightCtrl = 157, kLeftShift = 42, kRightShift = 54;
constexpr unsigned kYesNoSilent = messagebox_t::kSilent | 0x4u;
constexpr int kAnswerYes = 6;
// Pointer travel before a press becomes a drag: 10 across and 12 down (about 15.6) is still a
// press, 10 and 13 (about 16.4) is a drag.
constexpr double kDragDistance = 16;
constexpr std::uint32_t kLitEntry = 0xFF7FF4FFu, kPlainEntry = 0xFFFFFFFFu;
const char* const kDeleteFailedText =
    "ゲームデータの削除に失敗しました。\r\n \r\nセーブフォルダへの書き込みが許可されているか確かめてください。";

// A negative slot, such as a source_ of -1, or one past the table counts as empty, so callers need
// no range check of their own.
bool has_save(int slot) {
  const auto& table = data::slot_table();
  return slot >= 0 && slot < static_cast<int>(table.size()) && table[static_cast<std::size_t>(slot)].present;
}

// "013『title』" of a slot (CP932).
std::string slot_label(int slot) {
  const std::string number = slot_number_text(slot);
  std::string title;
  if (has_save(slot)) {
    const auto& header = data::slot_table()[static_cast<std::size_t>(slot)].header;
    // The stored title may fill its whole array without a terminating zero, so the length is
    // bounded by the array size.
    title.assign(header.title, strnlen(header.title, sizeof header.title));
  }
  return number + menu_text("『") + title + menu_text("』");
}

// The texts stand in the order of file_op_t; a new operation needs its text at the matching place
// and a larger bound in the check.
const char* prompt_of(int op) {
  static const char* const kPrompts[] = {"", "コピーするデータを選んでください", "移動するデータを選んでください",
                                         "削除するデータを選んでください", "コピー先を選んでください",
                                         "移動先を選んでください"};
  return op >= 0 && op < 6 ? kPrompts[op] : "";
}

bool key_held(const DIApplication* in, int key) { return in && (in->keys[key] & 0x80) != 0; }

void set_cursor_type(int type) {
  if (const auto& set = input_info::environment().set_cursor_type) set(type);
}

}  // namespace

// Setting the same step again is a no-op only without a rescan and without a source. Otherwise the
// pages are rebuilt even for an unchanged step, which the answer methods rely on to show the new
// slot contents.
bool save_load_menu_t::set_file_op(file_op_t op, bool rescan, int source) {
  if (op == file_op_ && !rescan && source == -1) return false;
  file_op_ = op;
  source_ = source;
  pending_ = -1;
  prompt_ = op == fop_none ? std::string() : menu_text(prompt_of(op));
  if (command_) {
    for (int row = 0; row < command_->GetColumnCellCount(); ++row) {
      menu2::CMenu2Item* item = command_->GetItemAt(0, row);
      if (!item) continue;
      const int id = static_cast<int>(item->UserInt());
      // Entry ids equal the first three operations, so copy (1) and move (2) must also stay lit in
      // their second step, where file_op_ is 4 or 5.
      const bool lit = id == op || (id == 1 && op == fop_copy_to) || (id == 2 && op == fop_move_to);
      item->SetColor(lit ? kLitEntry : kPlainEntry);
      item->Touch();
    }
  }
  rebuild_pages(rescan);
  return true;
}

// Replaces the grids while keeping the page, the cursor and the front position, so the player sees
// only the changed cells.
void save_load_menu_t::rebuild_pages(bool rescan) {
  const int page = current_page_;
  menu2::CMenu2* old = page_grid(page);
  const menu2::Cell cursor = old ? old->GetCursor() : menu2::Cell{0, 0};
  const bool front = old && old->IsFront();
  for (auto& grid : pages_) {
    if (!grid) continue;
    // A retired grid lives on for a while, so its callbacks are cut and it is hidden and disabled;
    // it can then no longer act on this screen.
    grid->OnResult = {};
    grid->PreInputFilter = {};
    grid->ItemDraw = menu2::CMenu2Item::CDefaultDraw{};
    grid->AfterDraw = {};
    grid->visible = false;
    grid->SetEnabled(false);
    // The items point into cells_, which a rescan clears below; the pointers are dropped first so
    // that none is left dangling.
    for (int c = 0; c < grid->ColumnCount(); ++c)
      for (int r = 0; r < kGridRows; ++r)
        if (menu2::CMenu2Item* item = grid->GetItemAt(c, r)) item->SetUserPointer(nullptr);
    retired_.push_back(std::move(grid));
    grid.reset();
  }
  if (rescan) {
    cells_.clear();
    newest_ = find_newest(data::slot_table());
  }
  // show_page ignores the page that is already current, so the current page is forgotten before
  // asking for the same one.
  current_page_ = -1;
  show_page(page);
  if (menu2::CMenu2* grid = page_grid(current_page_)) {
    grid->SetCursor(cursor, false);
    if (front) grid->BringToFront();
  }
}

void save_load_menu_t::ask(const std::string& text, std::function<void(save_load_menu_t&, int)> answered) {
  // The box can outlast the screen. A weak reference lets a late answer be dropped instead of
  // reaching a destroyed object.
  std::weak_ptr<toplevel_menu_t> weak = weak_from_this();
  push_menu(std::make_shared<messagebox_t>(system_group(), text.c_str(), GetFileDescription(), kYesNoSilent,
                                           [weak, answered](int result) {
                                             if (auto self = std::static_pointer_cast<save_load_menu_t>(weak.lock()))
                                               answered(*self, result);
                                           }));
}

void save_load_menu_t::choose_slot(int slot, int restore) {
  // A strong reference keeps the screen alive until the method returns, whatever the calls below
  // do to the menu stack.
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  if (dragged_ >= 0) {
    play_system_sound("se003");
    return;
  }
  switch (file_op_) {
    case fop_copy_from:
    case fop_move_from:
      if (set_file_op(file_op_ == fop_copy_from ? fop_copy_to : fop_move_to, false, slot)) {
        source_ = slot;
        play_system_sound("se001");
      } else {
        play_system_sound("se003");
      }
      return;
    case fop_delete:
      if (!has_save(slot)) {
        play_system_sound("se003");
        return;
      }
      play_system_sound("se001");
      // Set after the last set_file_op and before the box opens, since set_file_op resets
      // pending_; the answer clears it again.
      pending_ = slot;
      ask(slot_label(slot) + menu_text("を\r\n削除します。よろしいですか？"),
          [slot, restore](save_load_menu_t& s, int result) { s.delete_answered(result, slot, restore); });
      return;
    case fop_copy_to:
    case fop_move_to: {
      // Copied to a local because set_file_op overwrites source_, and the box's answer needs the
      // slot chosen now.
      const int source = source_;
      const bool copy = file_op_ == fop_copy_to;
      if (!has_save(source)) {
        play_system_sound("se003");
      } else if (slot >= data::kFirstAutoSlot || slot == source) {
        set_file_op(fop_none, true, -1);
        play_system_sound(slot >= data::kFirstAutoSlot ? "se003" : "se001");
      } else if (!copy) {
        // A move exchanges the two slots: nothing is lost, nothing asked.
        move_answered(slot, source, restore);
      } else if (has_save(slot)) {
        play_system_sound("se001");
        pending_ = slot;
        ask(slot_label(source) + menu_text("を\r\n") + slot_label(slot) +
                menu_text("に\r\n上書きコピーします。よろしいですか？"),
            [slot, source, restore](save_load_menu_t& s, int result) {
              s.copy_answered(result, slot, source, restore);
            });
      } else {
        // An empty target loses nothing, so the copy goes ahead as if the player had answered yes.
        copy_answered(kAnswerYes, slot, source, restore);
      }
      return;
    }
    case fop_none: play_system_sound("se003"); return;
  }
}

void save_load_menu_t::delete_answered(int result, int slot, int restore) {
  if (result == kAnswerYes) {
    const bool ok = save_service().delete_slot(slot);
    // The rescan makes the cells anew from the slot table. Without a restore operation the screen
    // stays in delete mode, ready for the next slot.
    set_file_op(restore >= 0 ? static_cast<file_op_t>(restore) : fop_delete, true, -1);
    play_system_sound(ok ? "se001" : "se003");
    // A player's slot that stays was refused by the file system: the
    // player is told, as for a save that was not written.
    if (!ok && slot >= 0 && slot < data::kFirstAutoSlot)
      push_menu(std::make_shared<messagebox_t>(system_group(), menu_text(kDeleteFailedText).c_str(),
                                               menu_text("警告！").c_str(), 0u, nullptr));
    return;
  }
  // With no restore operation the step remains fop_delete and set_file_op is not called, so
  // pending_ has to be cleared separately.
  if (restore >= 0) set_file_op(static_cast<file_op_t>(restore), true, -1);
  pending_ = -1;
  play_system_sound("se002");
}

void save_load_menu_t::copy_answered(int result, int target, int source, int restore) {
  if (result != kAnswerYes) {
    if (restore >= 0) set_file_op(static_cast<file_op_t>(restore), true, -1);
    pending_ = -1;
    play_system_sound("se002");
    return;
  }
  transferred(save_service().copy_slot(target, source), fop_copy_from, source, restore);
}

void save_load_menu_t::move_answered(int target, int source, int restore) {
  transferred(save_service().exchange_slots(target, source), fop_move_from, source, restore);
}

// Shared end of copy and exchange. After a success from the command menu the step returns to
// choosing a source; after a failure the source is kept and only the target is asked for again.
void save_load_menu_t::transferred(bool ok, file_op_t from, int source, int restore) {
  if (ok) {
    set_file_op(restore >= 0 ? static_cast<file_op_t>(restore) : from, true, -1);
    play_system_sound("se001");
    return;
  }
  // Without a restore operation another target may do.
  if (restore >= 0)
    set_file_op(static_cast<file_op_t>(restore), true, -1);
  else
    set_file_op(from == fop_copy_from ? fop_copy_to : fop_move_to, true, source);
  play_system_sound("se003");
}

void save_load_menu_t::on_command_decide(bool decided, const menu2::Cell* cell) {
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  if (!decided) {
    on_cancel();
    return;
  }
  const menu2::CMenu2Item* item = cell && command_ ? command_->GetItem(*cell) : nullptr;
  const int id = item ? static_cast<int>(item->UserInt()) : 0;
  if (id < 1 || id > 3) {
    play_system_sound("se003");
    return;
  }
  // Choosing the lit entry in its first step switches the operation off. In the second step the
  // ids differ (1 against 4), so choosing copy again goes back to picking a source.
  const bool changed = set_file_op(id == file_op_ ? fop_none : static_cast<file_op_t>(id), false, -1);
  play_system_sound(changed ? "se001" : "se003");
}

void save_load_menu_t::on_tab_moved(int tab) {
  // Lets a dragged cell reach a slot on another page: moving onto a tab turns the page while the
  // drag goes on.
  if (dragged_ >= 0 && tab >= 0 && tab != current_page_) show_page(tab);
}

// --- The Delete key and the drag and drop ---

void save_load_menu_t::update_tabs() {
  const DIApplication* in = DIApplication::Current();
  const bool down = key_held(in, kDeleteKey);
  const bool pressed = down && !key_down_[kDeleteKeyIndex];
  // Recorded even when another menu is on top, so a key still held when that menu closes does not
  // count as a new press.
  key_down_[kDeleteKeyIndex] = down;
  const bool on_top = !menu_stack().empty() && menu_stack().front().get() == this;
  if (pressed && on_top) step_delete_key();
  step_drag();
}

void save_load_menu_t::step_delete_key() {
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  menu2::CMenu2* grid = page_grid(current_page_);
  if (dragged_ >= 0 || !grid || !grid->enabled || !grid->IsFront()) {
    play_system_sound("se003");
    return;
  }
  const menu2::CMenu2Item* item = grid->GetItem(grid->GetCursor());
  const auto* cell = item ? static_cast<const save_slot_cell_t*>(item->GetUserPointer()) : nullptr;
  // Of the slots from kFirstAutoSlot on, only the interrupt save may be deleted with the key.
  if (!cell || !has_save(cell->slot) || (cell->slot >= data::kFirstAutoSlot && cell->slot != data::kInterruptSlot)) {
    play_system_sound("se003");
    return;
  }
  // Afterwards the screen is back in the family of the operation it was in.
  file_op_t restore = file_op_;
  if (restore == fop_copy_to) restore = fop_copy_from;
  if (restore == fop_move_to) restore = fop_move_from;
  // Assigned directly, without set_file_op: choose_slot needs only the step, and the pages are
  // rebuilt once the answer arrives.
  file_op_ = fop_delete;
  source_ = -1;
  prompt_.clear();
  choose_slot(cell->slot, restore);
}

void save_load_menu_t::set_inputs_during_drag(bool dragging) {
  if (side_) side_->SetEnabled(!dragging);
  if (command_) command_->SetEnabled(!dragging);
}

void save_load_menu_t::step_drag() {
  const DIApplication* in = DIApplication::Current();
  const bool held = in && (in->mouse.rgbButtons[0] & 0x80) != 0;
  // Without a pointer position the coordinates lie outside the grid and the bin, so a release then
  // cancels the drag.
  int x = INT_MIN, y = INT_MIN;
  if (const auto& pointer = input_info::environment().pointer; !pointer || !pointer(&x, &y)) x = y = INT_MIN;
  const auto in_bin = [&] {
    return bin_picture_ && x >= bin_[0] && x < bin_[2] && y >= bin_[1] && y < bin_[3];
  };
  if (!held) {
    drag_decided_ = press_recorded_ = false;
    if (dragged_ >= 0) drop(x, y);
    return;
  }
  if (dragged_ >= 0) {
    // Starts from drag_op_ each frame, so releasing a modifier brings the original operation back.
    // Shift turns a copy into a move and Ctrl a move into a copy; with both held Ctrl wins, being
    // tested last.
    file_op_t op = drag_op_;
    if (op == fop_copy_to && (key_held(in, kLeftShift) || key_held(in, kRightShift))) op = fop_move_to;
    if (op != fop_copy_to && (key_held(in, kLeftCtrl) || key_held(in, kRightCtrl))) op = fop_copy_to;
    if (op != file_op_) {
      set_file_op(op, false, dragged_);
      source_ = dragged_;
    }
    if (bin_picture_ && dragged_ < data::kFirstAutoSlot) {
      if (in_bin()) {
        bin_hover_ = true;
        set_cursor_type(2);
      } else if (bin_hover_) {
        bin_hover_ = false;
        set_cursor_type(1);
      }
    }
    return;
  }
  // One hold of the button is judged once; after a rejected start nothing more happens until
  // release.
  if (drag_decided_) return;
  menu2::CMenu2* grid = page_grid(current_page_);
  if (!grid || !grid->press || !grid->press->onCell) return;
  if (!press_recorded_) {
    press_recorded_ = true;
    press_x_ = x, press_y_ = y;
    pressed_cell_ = grid->press->cell;
    return;
  }
  if (std::hypot(static_cast<double>(x) - press_x_, static_cast<double>(y) - press_y_) < kDragDistance) return;
  drag_decided_ = true;
  press_recorded_ = false;
  if (!(grid->press->cell == pressed_cell_)) return;
  const saveload_layout_t& l = layout_;
  const int cx = l.grid_x + pressed_cell_.column * l.cell_width, cy = l.grid_y + pressed_cell_.row * l.cell_height;
  // The recorded point must lie within the pressed cell, because the grab offset is measured from
  // that cell's corner.
  if (press_x_ < cx || press_x_ >= cx + l.cell_width || press_y_ < cy || press_y_ >= cy + l.cell_height) return;
  const menu2::CMenu2Item* item = grid->GetItem(pressed_cell_);
  const auto* cell = item ? static_cast<const save_slot_cell_t*>(item->GetUserPointer()) : nullptr;
  if (!cell || !has_save(cell->slot) || cell->slot == data::kInterruptSlot) return;
  const int slot = cell->slot;
  // restore_op_ is the first step of the family the drag began in. Outside an operation a normal
  // slot is moved, while an automatic one is copied.
  switch (file_op_) {
    case fop_copy_from:
    case fop_copy_to: restore_op_ = fop_copy_from, drag_op_ = fop_copy_to; break;
    case fop_move_from:
    case fop_move_to: restore_op_ = fop_move_from, drag_op_ = fop_move_to; break;
    case fop_delete: restore_op_ = fop_delete, drag_op_ = fop_move_to; break;
    case fop_none:
      restore_op_ = fop_none;
      drag_op_ = slot < data::kFirstAutoSlot ? fop_move_to : fop_copy_to;
      break;
  }
  // Offset from pointer to cell corner: with the cell at 500 and the press at 530 it is -30, so
  // the ghost keeps its place under the pointer.
  grab_[0] = static_cast<float>(cx - press_x_);
  grab_[1] = static_cast<float>(cy - press_y_);
  dragged_ = slot;
  grid->press.reset();
  set_file_op(drag_op_, false, slot);
  source_ = slot;
  set_inputs_during_drag(true);
}

void save_load_menu_t::drop(int x, int y) {
  std::shared_ptr<toplevel_menu_t> hold = weak_from_this().lock();
  const int s = dragged_;
  const file_op_t restore = restore_op_;
  // Cleared before choose_slot, which refuses slots while a drag is running.
  dragged_ = -1;
  restore_op_ = fop_none;
  set_inputs_during_drag(false);
  if (bin_hover_) {
    bin_hover_ = false;
    set_cursor_type(1);
  }
  // Onto a cell of the page shown.
  const saveload_layout_t& l = layout_;
  menu2::CMenu2* grid = page_grid(current_page_);
  if (grid && grid->visible && x >= l.grid_x && x < l.grid_x + kGridColumns * l.cell_width && y >= l.grid_y &&
      y < l.grid_y + kGridRows * l.cell_height) {
    // The bounds test above keeps the indices in range: with grid_x 100 and cells 400 wide, x 530
    // gives 430 / 400 = column 1.
    const menu2::Cell at{(x - l.grid_x) / l.cell_width, (y - l.grid_y) / l.cell_height};
    const menu2::CMenu2Item* item = grid->GetItem(at);
    if (const auto* cell = item ? static_cast<const save_slot_cell_t*>(item->GetUserPointer()) : nullptr) {
      grid->SetCursor(at, false);
      source_ = s;
      choose_slot(cell->slot, restore);
      return;
    }
  }
  const char* sound = "se002";
  if (bin_picture_ && x >= bin_[0] && x < bin_[2] && y >= bin_[1] && y < bin_[3]) {
    if (s < data::kFirstAutoSlot) {
      file_op_ = fop_delete;
      prompt_.clear();
      choose_slot(s, restore);
      return;
    }
    sound = "se003";
  }
  play_system_sound(sound);
  // No slot changed, so the earlier step returns without a rescan.
  if (file_op_ != restore) set_file_op(restore, false, -1);
}

void save_load_menu_t::draw_drag_ghost(const menu2::CMenu2& menu) const {
  if (dragged_ < 0 || !menu.IsFront()) return;
  // A rescan can drop the dragged slot's cell, so it is looked up afresh for each drawing.
  const auto it = cells_.find(dragged_);
  if (it == cells_.end()) return;
  int x = 0, y = 0;
  if (const auto& pointer = input_info::environment().pointer; !pointer || !pointer(&x, &y)) return;
  draw_slot_cell(static_cast<float>(x) + grab_[0], static_cast<float>(y) + grab_[1],
                 static_cast<float>(layout_.cell_width), static_cast<float>(layout_.cell_height), 0, it->second, 0,
                 true);
}

}  // namespace varune::sysmenu
