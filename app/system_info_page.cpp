/*
 * Fills a settings page with the machine's processor, memory, drive, video and sound data, and
 * swaps that summary for the program's log when the detail switch is clicked. WM_INITDIALOG fills
 * both views; after that, WM_COMMAND refreshes the drive fields, changes the view or copies the
 * log, and WM_DESTROY frees the nodes chained to the log box. The page keeps its state in its
 * controls: the combo's selection, the check box and the log box's user_data.
 */
#include "app/system_info_page.h"

#include <cstdio>
#include <cstring>

#include "app/dialog_mode.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/sound.h"
#include "platform/system_library.h"
#include "render/d3d_app.h"
#include "sys/clipboard.h"
#include "sys/codepage.h"

namespace varune::app {

namespace detail_system_info_page {

// The summary controls in the order the detail switch walks them.
constexpr int kSummary[12] = {1217, 1220, 1218, 1219, kDriveCombo, 1221, 1222, 1223, 1224, 1225, 1226, 1227};

// A repaint procedure in a box's chain: the one it replaced.
struct RepaintNode {
  // What user_data held before this node was put in front; null ends the chain.
  void* previous;
};

// strnlen bounds the read, so a text that fills its whole array without a terminator is still
// converted correctly.
std::string Cp932(const char* text, std::size_t size) { return sys::Cp932ToUtf8(std::string(text, strnlen(text, size))); }

// The drive comes from the item's text, not its index, because the list skips drives: " D: " has
// 'D' at position 1 and gives 3 even when it is the first item.
void ShowDrive(sys::Dialog& page) {
  const sys::Control* combo = page.Item(kDriveCombo);
  const int selection = combo ? combo->selection : -1;
  int drive = -1;
  if (selection >= 0 && selection < static_cast<int>(combo->items.size())) {
    const std::string& item = combo->items[static_cast<std::size_t>(selection)];
    if (item.size() >= 2 && item[1] >= 'A' && item[1] <= 'Z') drive = item[1] - 'A';
  }
  // With no usable selection the fields are emptied, so values of an earlier drive do not stay on
  // screen.
  if (drive < 0) {
    for (int id : {1221, 1222, 1223}) page.SetItemText(id, "");
    return;
  }
  const DriveInfo info = ReadDriveInfo(drive);
  page.SetItemText(1221, sys::Cp932ToUtf8(info.label));
  page.SetItemText(1222, ByteCountText(info.free_bytes));
  page.SetItemText(1223, ByteCountText(info.total_bytes));
}

// Exactly one of the two views is enabled and visible afterwards. Group boxes and static labels
// are not in kSummary and keep their state; the log box spans the area they lie in.
void ShowDetail(sys::Dialog& page, bool detail) {
  for (int id : kSummary) {
    page.EnableItem(id, !detail);
    page.ShowItem(id, !detail);
  }
  page.EnableItem(kLogBox, detail);
  page.ShowItem(kLogBox, detail);
  if (detail) {
    // Runs at each switch to the log, which is harmless because a box that already has a node is
    // left alone.
    if (sys::Control* box = page.Item(kLogBox)) SetRepaintSubclass(*box);
  }
}

}  // namespace detail_system_info_page

namespace si = detail_system_info_page;

std::string ClockText(std::uint32_t clock) {
  char text[32];
  if (clock < 100000) {
    std::snprintf(text, sizeof(text), "%u.%02uMHz", clock / 100, clock % 100);
  } else {
    // Further digits are cut, not rounded: 360000 gives 3 and 360 % 100 = 60, "3.60GHz", while
    // 359999 gives "3.59GHz".
    std::snprintf(text, sizeof(text), "%u.%02uGHz", clock / 100000, (clock / 1000) % 100);
  }
  return text;
}

std::string DriverVersionText(std::uint64_t v) {
  char text[48];
  // The widths are minimums: parts 9, 15, 16 and 23 give "9.15.16.0023", and a five-digit part is
  // printed whole. Four such parts still fit the buffer.
  std::snprintf(text, sizeof(text), "%d.%02d.%02d.%04d", static_cast<int>(v >> 48 & 0xFFFF),
                static_cast<int>(v >> 32 & 0xFFFF), static_cast<int>(v >> 16 & 0xFFFF), static_cast<int>(v & 0xFFFF));
  return text;
}

// The box owns the new node until WM_DESTROY deletes it. user_data must be null or a node
// beforehand, since the depth count reads it as one.
void SetRepaintSubclass(sys::Control& box) {
  if (RepaintSubclassDepth(box) > 0) return;
  box.user_data = new si::RepaintNode{box.user_data};
}

int RepaintSubclassDepth(const sys::Control& box) {
  // Only this page's boxes carry nodes; an unset box holds null.
  int depth = 0;
  for (void* p = box.user_data; p; p = static_cast<si::RepaintNode*>(p)->previous) ++depth;
  return depth;
}

// The output is cleared first, so a false return leaves it empty.
bool LoadLogText(std::string* utf8) {
  utf8->clear();
  const std::wstring path = LogCurrentPath();
  if (path.empty()) return false;
  sys::LocalBlock block = LoadFileBlockW(path.c_str());
  if (!block.data()) return false;
  const std::uint8_t* p = block.data();
  // Halving drops an odd last byte, which keeps both byte reads in the loop inside the block.
  const std::size_t units = block.size() / 2;
  std::wstring text;
  text.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = p[i * 2] | p[i * 2 + 1] << 8;
    // Only a mark in first place is skipped; the same code later in the text is kept.
    if (i == 0 && c == 0xFEFF) continue;
    // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. An unpaired one passes through unchanged.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t low = p[i * 2 + 2] | p[i * 2 + 3] << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    text.push_back(static_cast<wchar_t>(c));
  }
  *utf8 = sys::WideToUtf8(text);
  return true;
}

const sys::DialogModel& SystemInfoPageTemplate() {
  // Built on the first call; later calls return the same model.
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 117;
    m.width = 280;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    using K = sys::ControlKind;
    constexpr unsigned ro = sys::CS_READONLY;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({1402, K::GroupBox, "CPU", 4, 2, 272, 26, 0});
    c.push_back({1217, K::Edit, "", 10, 12, 260, 12, ro});
    c.push_back({1403, K::GroupBox, "周波数", 4, 30, 90, 26, 0});
    c.push_back({1218, K::Edit, "", 10, 40, 78, 12, ro});
    c.push_back({1404, K::GroupBox, "メモリ", 98, 30, 90, 26, 0});
    c.push_back({1219, K::Edit, "", 104, 40, 78, 12, ro});
    c.push_back({1405, K::GroupBox, "OS", 4, 58, 272, 26, 0});
    c.push_back({1220, K::Edit, "", 10, 68, 260, 12, ro});
    c.push_back({1361, K::GroupBox, "ドライブ", 4, 86, 272, 26, 0});
    c.push_back({kDriveCombo, K::ComboBox, "", 10, 96, 34, 12, 0});
    c.push_back({1221, K::Edit, "", 48, 96, 54, 12, ro});
    c.push_back({1406, K::Static, "空き容量", 106, 98, 40, 10, 0});
    c.push_back({1222, K::Edit, "", 148, 96, 44, 12, ro});
    c.push_back({1407, K::Static, "/ 総容量", 196, 98, 36, 10, 0});
    c.push_back({1223, K::Edit, "", 232, 96, 38, 12, ro});
    c.push_back({1408, K::GroupBox, "ビデオカード", 4, 114, 196, 26, 0});
    c.push_back({1224, K::Edit, "", 10, 124, 184, 12, ro});
    c.push_back({1409, K::GroupBox, "バージョン", 204, 114, 72, 26, 0});
    c.push_back({1225, K::Edit, "", 208, 124, 64, 12, ro});
    c.push_back({1410, K::GroupBox, "サウンドカード", 4, 142, 196, 26, 0});
    c.push_back({1226, K::Edit, "", 10, 152, 184, 12, ro});
    c.push_back({1411, K::GroupBox, "バージョン", 204, 142, 72, 26, 0});
    c.push_back({1227, K::Edit, "", 208, 152, 64, 12, ro});
    // Covers the summary from 4,2 to 276,168 and starts hidden; the switch and the copy button lie
    // below it and stay reachable in both views.
    c.push_back({kLogBox, K::Edit, "", 4, 2, 272, 166, ro | sys::CS_MULTILINE | sys::CS_HIDDEN});
    c.push_back({kDetailSwitch, K::CheckBox, "詳細表示(&V)", 4, 176, 70, 14, 0});
    c.push_back({kCopyLogButton, K::Button, "コピー(&C)", 80, 174, 60, 16, 0});
    return m;
  }();
  return model;
}

sys::INT_PTR SystemInfoPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      page.CheckButton(kDetailSwitch, 0);
      page.ShowItem(kLogBox, false);
      std::string log;
      if (LoadLogText(&log)) page.SetItemText(kLogBox, log);
      const EnvironmentInfo& env = GetEnvironmentInfo();
      page.SetItemText(1217, si::Cp932(env.processor_name, sizeof(env.processor_name)));
      page.SetItemText(1218, ClockText(env.frequency));
      page.SetItemText(1220, si::Cp932(env.os_text, sizeof(env.os_text)));
      page.SetItemText(1219, ByteCountText(env.memory.total_physical));
      // Both are combo indexes, not drive numbers; -1 means none found yet.
      int selection = -1;
      int first = -1;
      for (int i = 0; i < 26; ++i) {
        const std::uint32_t flags = env.drives[i] & 0xFFFF;
        if ((flags & (kDriveFixed | kDriveWindows | kDriveTemporary | kDrivePageFile)) == 0) continue;
        // The leading space puts the letter at position 1, where ShowDrive reads it, so the two
        // must change together.
        const std::string item = std::string(" ") + static_cast<char>('A' + i) + ": ";
        const int index = page.AddItem(kDriveCombo, item);
        if (first < 0) first = index;
        if (flags & kDriveTemporary) selection = index;
      }
      // The last drive flagged temporary wins, otherwise the first listed. With C and D listed and
      // D temporary, index 1 is selected; with no drives it stays -1 and ShowDrive empties the
      // fields.
      page.SetSelection(kDriveCombo, selection >= 0 ? selection : first);
      si::ShowDrive(page);
      sys::FitComboDropWidth(page, kDriveCombo);
      // Zeroed so that without a Direct3D object the name is empty and the version reads
      // "0.00.00.0000".
      D3DADAPTER_IDENTIFIER9 adapter{};
      if (g_d3dApp && g_d3dApp->d3d) g_d3dApp->d3d->GetAdapterIdentifier(g_d3dApp->adapter, 0, &adapter);
      page.SetItemText(1224, si::Cp932(adapter.Description, sizeof(adapter.Description)));
      page.SetItemText(1225, DriverVersionText(static_cast<std::uint64_t>(adapter.DriverVersion)));
      const std::vector<SoundDeviceRecord>& sounds = SoundDeviceRecords();
      // Only the first sound record is shown.
      if (!sounds.empty()) {
        page.SetItemText(1226, sys::Cp932ToUtf8(sounds[0].name));
        // The high half is widened before the shift, so its bits land in the upper 32 instead of
        // being lost.
        page.SetItemText(1227, DriverVersionText(static_cast<std::uint64_t>(sounds[0].version_high) << 32 |
                                                 sounds[0].version_low));
      } else {
        page.SetItemText(1226, "");
        page.SetItemText(1227, "0.00.00.0000");
      }
      AttachTooltip(page, kDetailSwitch, "動作環境の表示方法を変更します。");
      AttachTooltip(page, kCopyLogButton,
                    "現在の動作環境などをクリップボードにコピーします。\r\nサポートメールを送る際にCtrl+Vで貼り付けます。");
      if (page.Item(2)) AttachTooltip(page, 2, "ウィンドウを閉じてゲームに戻ります。");
      return 1;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      const unsigned code = sys::HIWORD(wparam);
      if (id == kDriveCombo && code == sys::CBN_SELCHANGE) {
        si::ShowDrive(page);
        return 1;
      }
      if (id == kDetailSwitch && code == sys::BN_CLICKED) {
        si::ShowDetail(page, page.IsChecked(kDetailSwitch) != 0);
        return 1;
      }
      if (id == kCopyLogButton && code == sys::BN_CLICKED) {
        std::string log;
        // The file is read again, so the copy can hold lines written after the page was filled. If
        // loading fails, the clipboard is not touched.
        if (LoadLogText(&log)) sys::SetClipboardText(log);
        return 1;
      }
      return 0;
    }
    case sys::WM_DESTROY:
      if (sys::Control* box = page.Item(kLogBox)) {
        // The previous pointer is taken out before the node is deleted. The loop leaves user_data
        // null, so a repeated message finds nothing to free.
        while (box->user_data) {
          auto* node = static_cast<si::RepaintNode*>(box->user_data);
          box->user_data = node->previous;
          delete node;
        }
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace varune::app
