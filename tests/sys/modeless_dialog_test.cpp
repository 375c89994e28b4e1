// Top-level modeless dialogs (they live until destroyed, a procedure may
// destroy its own dialog) and the report list control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/dialog.h"
#include "sys/message_queue.h"

namespace VARUNE_TEST_NS {

using sys::ControlKind;

const sys::DialogModel& ListModel() {
  static const sys::DialogModel m = [] {
    sys::DialogModel d;
    d.template_id = 902;
    d.caption = "list";
    d.width = 120;
    d.height = 80;
    d.controls = {{30, ControlKind::ListView, "", 0, 0, 120, 80}, {31, ControlKind::ComboBox, "", 0, 0, 10, 10}};
    return d;
  }();
  return m;
}

class ModelessDialog : public ::testing::Test {
 protected:
  void TearDown() override { sys::DestroyModelessDialogs(); }
  // Records what it hears; WM_CLOSE destroys the dialog from inside.
  sys::DialogProc Recorder() {
    return [this](sys::Dialog& d, sys::UINT message, sys::WPARAM, sys::LPARAM) -> sys::INT_PTR {
      heard.push_back(message);
      if (message == sys::WM_CLOSE) {
        EXPECT_TRUE(sys::DestroyModelessDialog(&d));
        // Still readable: freed by the next pump.
        EXPECT_EQ(d.caption(), "list");
        return 1;
      }
      return 0;
    };
  }
  std::vector<sys::UINT> heard;
};

TEST_F(ModelessDialog, ItLivesUntilDestroyedEvenFromItsOwnProcedure) {
  sys::Dialog* d = sys::CreateModelessDialog(ListModel(), nullptr, Recorder(), 7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(sys::ModelessDialogs(), std::vector<sys::Dialog*>{d});
  EXPECT_EQ(heard, std::vector<sys::UINT>{sys::WM_INITDIALOG}) << "initialised before it returns";
  sys::PumpModelessDialogs();
  EXPECT_EQ(sys::ModelessDialogs().size(), 1u) << "a pump keeps a live dialog";

  d->CloseBox();
  EXPECT_EQ(heard, (std::vector<sys::UINT>{sys::WM_INITDIALOG, sys::WM_CLOSE, sys::WM_DESTROY}));
  EXPECT_TRUE(sys::ModelessDialogs().empty());
  EXPECT_FALSE(sys::DestroyModelessDialog(d)) << "gone already";
  EXPECT_FALSE(sys::DestroyModelessDialog(nullptr));
  sys::PumpModelessDialogs();

  // A dialog that ends (a procedure's End) goes with the next pump.
  sys::Dialog* ended = sys::CreateModelessDialog(ListModel(), nullptr, Recorder(), 0);
  ASSERT_NE(ended, nullptr);
  ended->End(1);
  EXPECT_EQ(sys::ModelessDialogs().size(), 1u);
  sys::PumpModelessDialogs();
  EXPECT_TRUE(sys::ModelessDialogs().empty());
  EXPECT_EQ(heard.back(), sys::WM_DESTROY);
}

TEST_F(ModelessDialog, AListViewHoldsACellPerColumnOfEveryRow) {
  sys::Dialog* d = sys::CreateModelessDialog(ListModel(), nullptr, nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->AddRow(30, "x"), -1) << "no column yet";
  EXPECT_EQ(d->AddColumn(31, "t", 10), -1) << "no list view";
  EXPECT_EQ(d->AddColumn(30, "No.", 0), 0);
  EXPECT_EQ(d->AddColumn(30, "Name", 120), 1);
  EXPECT_EQ(d->AddRow(30, "0"), 0);
  EXPECT_EQ(d->AddRow(30, "1"), 1);
  EXPECT_TRUE(d->SetCell(30, 1, 1, "Result"));
  EXPECT_FALSE(d->SetCell(30, 2, 0, "x")) << "no such row";
  EXPECT_FALSE(d->SetCell(30, 0, 2, "x")) << "no such column";
  EXPECT_FALSE(d->SetCell(30, -1, 0, "x"));
  // A column added later gives every row a cell.
  EXPECT_EQ(d->AddColumn(30, "Dec", 40), 2);
  EXPECT_TRUE(d->SetCell(30, 0, 2, "5"));
  EXPECT_EQ(d->Cell(30, 1, 1), "Result");
  EXPECT_EQ(d->Cell(30, 0, 2), "5");
  EXPECT_EQ(d->Cell(30, 0, 3), "");
  EXPECT_EQ(d->RowCount(30), 2);
  const sys::Control* list = d->Item(30);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columns[0].width, 0);
  EXPECT_EQ(list->columns[1].title, "Name");
  EXPECT_TRUE(d->MoveItem(30, 0, 0, 200, 100));
  EXPECT_EQ(list->width, 200);
  EXPECT_TRUE(d->ClearItems(30));
  EXPECT_EQ(d->RowCount(30), 0);
  EXPECT_EQ(list->columns.size(), 3u) << "the columns stay";
}

// An edit's selection counts characters of its UTF-8 text; an end past the
// text (or -1) is the text's end and a start past the end is the end.
TEST(DialogSelection, AnEditsSelectionIsKeptInCharactersUntilDrawn) {
  sys::DialogModel model;
  model.controls.push_back({7, sys::ControlKind::Edit, "", 0, 0, 100, 50, sys::CS_MULTILINE});
  model.controls.push_back({8, sys::ControlKind::Button, "OK", 0, 60, 40, 14});
  sys::Dialog d(model, nullptr, nullptr, 0);
  ASSERT_TRUE(d.SetItemText(7, "メモ\r\nA"));
  struct Case {
    int start, end, want_start, want_end;
  };
  for (const Case c : {Case{0, -1, 0, 5}, Case{1, 3, 1, 3}, Case{2, 99, 2, 5}, Case{9, -1, 5, 5}, Case{-4, 2, 0, 2}}) {
    ASSERT_TRUE(d.SelectText(7, c.start, c.end));
    EXPECT_EQ(d.Item(7)->pending_select_start, c.want_start) << c.start << " " << c.end;
    EXPECT_EQ(d.Item(7)->pending_select_end, c.want_end) << c.start << " " << c.end;
  }
  EXPECT_FALSE(d.SelectText(8, 0, -1)) << "a button has no selection";
  EXPECT_FALSE(d.SelectText(9, 0, -1));
  // A font in points for a display's DPI: 18 pixels are the dialogs' own.
  ASSERT_TRUE(d.SetItemFont(7, 13.5f, 96));
  EXPECT_FLOAT_EQ(d.Item(7)->font_scale, 1.0f);
  ASSERT_TRUE(d.SetItemFont(7, 14.0f, 144));
  EXPECT_FLOAT_EQ(d.Item(7)->font_scale, 14.0f * 2.0f / 18.0f);
  EXPECT_FALSE(d.SetItemFont(7, 0.0f, 96));
  EXPECT_FALSE(d.SetItemFont(7, 14.0f, 0));
  EXPECT_FLOAT_EQ(d.Item(7)->font_scale, 14.0f * 2.0f / 18.0f) << "a refused font changes nothing";
}

}  // namespace VARUNE_TEST_NS
