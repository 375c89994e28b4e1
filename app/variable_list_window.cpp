/*
 * Shows the script variable list in one modeless window that lives as long as the list is open.
 * Through display the window is created, told by WM_USER to renew its values, or destroyed.
 * Closing goes the same way: WM_CLOSE shuts the list, and display then takes the window away. The
 * static pointer in window() tells display whether there is a window to reuse.
 */
#include "app/variable_list_window.h"

#include <cstddef>
#include <string>

#include "script/variable_list.h"
#include "sys/codepage.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"

namespace varune::app {

namespace detail_variable_window {

sys::Dialog*& window() {
  static sys::Dialog* w = nullptr;
  return w;
}

sys::DialogModel make_template() {
  sys::DialogModel m;
  m.template_id = 111;
  m.caption = "Value List";
  m.width = 250;
  m.height = 160;
  m.bottom_right = true;
  m.controls = {{kVariableListId, sys::ControlKind::ListView, "", 0, 0, 250, 160, 0}};
  return m;
}

// These are the column indices given to SetCell, so they must keep the order of
// variable_list_t::kColumns, from which the columns are added.
enum column_t { kNumber, kName, kDec, kHex, kComment };

// The rows as the list holds them; "Dec" and "Hex" follow the values.
void fill(sys::Dialog& d, bool whole) {
  const story::variable_list_t& list = story::variable_list();
  if (whole) {
    d.ClearItems(kVariableListId);
    for (const story::variable_row_t& row : list.rows) {
      const int r = d.AddRow(kVariableListId, row.number);
      d.SetCell(kVariableListId, r, kName, sys::Cp932ToUtf8(row.name));
      d.SetCell(kVariableListId, r, kComment, sys::Cp932ToUtf8(row.comment));
    }
  }
  // Cells are addressed by row index alone, so this holds while the rows keep the number and order
  // of the last whole fill.
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const int r = static_cast<int>(i);
    d.SetCell(kVariableListId, r, kDec, list.rows[i].dec);
    d.SetCell(kVariableListId, r, kHex, list.rows[i].hex);
  }
}

sys::INT_PTR procedure(sys::Dialog& d, sys::UINT message, sys::WPARAM, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG:
      d.SetCaption(story::variable_list_t::kTitle);
      for (const auto& column : story::variable_list_t::kColumns) {
        d.AddColumn(kVariableListId, column.title, column.width);
      }
      fill(d, true);
      return 1;
    case sys::WM_USER:
      fill(d, false);
      return 1;
    case sys::WM_SIZE: {
      const int w = static_cast<int>(lparam & 0xFFFF), h = static_cast<int>((lparam >> 16) & 0xFFFF);
      // WM_SIZE brings pixels, width in the low word and height in the high one, while MoveItem
      // takes dialog units.
      d.MoveItem(kVariableListId, 0, 0, w / sys::kDialogUnitPixels, h / sys::kDialogUnitPixels);
      return 1;
    }
    case sys::WM_CLOSE:
      // The list shut takes the window away (the display below).
      story::close_variable_list();
      return 1;
    case sys::WM_DESTROY:
      if (window() == &d) window() = nullptr;
      return 1;
    default:
      return 0;
  }
}

void display(const story::variable_list_t& list) {
  sys::Dialog*& w = window();
  if (!list.open) {
    if (w) {
      sys::Dialog* gone = w;
      // Cleared first, so that nobody gets the window from window() while it is being destroyed.
      w = nullptr;
      sys::DestroyModelessDialog(gone);
    }
    return;
  }
  if (!w) {
    // WM_INITDIALOG does the whole first fill, so a new window needs no WM_USER.
    w = sys::CreateModelessDialog(VariableListTemplate(), sys::MainWindow(), &procedure, 0);
    return;
  }
  w->Send(sys::WM_USER, 0, 0);
}

}  // namespace detail_variable_window

const sys::DialogModel& VariableListTemplate() {
  static const sys::DialogModel model = detail_variable_window::make_template();
  return model;
}

void InstallVariableListWindow() { story::variable_list_display() = &detail_variable_window::display; }

sys::Dialog* VariableListWindow() { return detail_variable_window::window(); }

}  // namespace varune::app
