/*
 * Runs the settings tab for cursor, balloon help, image filters, disguise, pausing and battle
 * options. The settings are globals that the page edits directly: WM_INITDIALOG fills the controls
 * from them, and commands and slider moves change them while the page is open. Filter choices go
 * to the registry at once, most other values when WM_DESTROY arrives, and some check boxes are not
 * even read until then. The reset button sets the globals first and then redraws the controls from
 * them. Controls missing from the template are tolerated through the small helpers in
 * detail_other_page.
 */
#include "app/other_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/capabilities.h"
#include "app/cursor_table.h"
#include "app/dialog_mode.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "data/battle_options.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/image_cache.h"
#include "sys/codepage.h"

namespace varune::app {

// Shows whole seconds and one decimal, cut and not rounded: 1500 gives 1500 / 1000 = 1 and 15 % 10
// = 5, so "1.5".
std::string BalloonDelayLabel(int milliseconds) {
  char text[64];
  std::snprintf(text, sizeof(text), "表示まで %d.%d秒", milliseconds / 1000, (milliseconds / 100) % 10);
  return text;
}

// One slider step is 500 ms, cut downwards: 700 gives position 1, and anything from 1500 up gives
// 3. A stored value between steps therefore keeps its own label until the slider is moved.
int BalloonSliderPosition(int milliseconds) { return std::clamp(milliseconds / 500, 0, 3); }

// Inverse of BalloonSliderPosition for whole steps: position 3 gives 1500 ms, position 0 no delay.
int BalloonDelayOfPosition(int position) { return std::clamp(position, 0, 3) * 500; }

// Speed runs from 1, instant, to 4, slow, so a higher number is a slower cursor. Values outside
// the range are clamped before the lookup, which keeps the index within the four labels.
std::string CursorSpeedLabel(int speed) {
  static const char* const kLabels[] = {"瞬時", "高速", "中速", "低速"};
  return std::string("速度(") + kLabels[std::clamp(speed, 1, 4) - 1] + ")";
}

// Brings a combo selection into the cursor table's range: with 3 records, -1 becomes 0 and 7
// becomes 2. An empty table gives -1, and that test must come first because clamp needs its lower
// bound not above the upper one.
int StoredCursorImage(int selection, int count) {
  if (count <= 0) return -1;
  return std::clamp(selection, 0, count - 1);
}

namespace detail_other_page {

struct Tip {
  // May name a control that the page does not have; WM_INITDIALOG checks before attaching the
  // text.
  int control;
  const char* text;
};
const Tip kTips[] = {
    {1206, "特定のメニューで説明が吹き出しで表示されます。"},
    {1208, "説明ウィンドウを表示するまでの時間を調整します。"},
    {1203, "メニューが表示されたときに自動的にマウスカーソルが移動します。"},
    {1205, "自動的に移動するときのマウスカーソルの速度を調整します。"},
    {1211, "マウスカーソルの見た目を変更します。"},
    {1213, "シナリオパートのエフェクトを有効にします。\r\n無効にするとエフェクトが抑えられ、より高速に動作するようになります。"},
    {1352, "画像を再利用し、高速に早送りやパートの切り替えをできるようにします。\r\nメモリが少ない環境では効果が弱い場合があります。"},
    {1214, "画像を表示するときの補間の種類を選びます。\r\n基本的に下のものほど滑らかになります。"},
    {1215, "画像を表示するときの補間の種類を選びます。\r\n基本的に下のものほど滑らかになります。"},
    {1321, "特定の環境におけるハングアップの問題を回避しますが、一部のCG差分が表示されなくなります。"},
    {1209, "ウィンドウモード時の偽装の種類です。\r\nゲーム中にF1を押すと偽装します。"},
    {1210, "フルスクリーン時の偽装の種類です。\r\nゲーム中にF1を押すと偽装します。"},
    {1216, ""},
    {1212, "デスクトップやほかのウィンドウをクリックするなどして\r\nゲームを非アクティブにしたときに、ゲームの進行を一時的に停止します。"},
    {1330, "影のリアルタイム表示を表現する機能です。"},
    {1331, "グレア効果を表現する機能です。\r\n画面全体が柔らかいイメージになります。"},
    {1332, "ポリゴンの表面の光沢や凸凹を表現する機能です。\r\n水面の波の処理もこれにあたります。"},
    {1333, "水面の映り込み反射や水底の揺らぎを表現する機能です。"},
    {2, "ウィンドウを閉じてゲームに戻ります。"},
};

// The position in this list is the stored type. The full-screen combo offers just the first three,
// leaving out the task tray, so new entries must not shift the existing ones.
constexpr const char* kDisguises[] = {"偽装しない", "全面真っ黒にする", "メモ帳を装う", "タスクトレイに格納"};
// Indexed by the stored filter value, 0 to 5. SelectedFilter maps a label back to its value, so
// the labels must stay distinct.
constexpr const char* kFilterLabels[] = {"なし", "線形", "異方性(x2)", "異方性(x4)", "異方性(x8)", "異方性(x16)"};

// The 3-D effect boxes (absent from the template: skipped).
struct Effect {
  int control;
  // Points at the global setting itself, so writing through it takes effect without a separate
  // copy step.
  int* value;
  const char* name;
};
const Effect kEffects[] = {
    {1330, &ShadowEnable, "ShadowEnable"},
    {1331, &GlareEnable, "GlareEnable"},
    {1332, &BumpEnable, "BumpEnable"},
    {1333, &ReflectLevel, "ReflectLevel"},
};

bool FullScreen() { return !Shell().present.Windowed; }

// The default depends on the machine's memory, so it is worked out on each use and not kept as a
// constant.
int ImageCacheDefault() { return IsLargeMemory() ? 1 : 0; }

// False for an absent control as well as for a hidden one, so callers need no separate null test.
bool Visible(sys::Dialog& page, int id) {
  const sys::Control* c = page.Item(id);
  return c && c->visible;
}

// Reading an absent box never changes a setting.
void ReadBox(sys::Dialog& page, int id, int* value) {
  if (page.Item(id)) *value = page.IsChecked(id) ? 1 : 0;
}

void ShowBox(sys::Dialog& page, int id, int value) {
  if (page.Item(id)) page.CheckButton(id, value ? 1 : 0);
}

// Greys out the effects that the device's shaders cannot draw. 1332 and 1333 need both shader
// kinds, and 1333 also needs BumpEnable, so this must run again whenever BumpEnable changes.
void EnableEffects(sys::Dialog& page) {
  const bool ps = HasPixelShader2();
  const bool vs = HasVertexShader2();
  if (Visible(page, 1330)) page.EnableItem(1330, ps);
  if (Visible(page, 1332)) page.EnableItem(1332, ps && vs);
  if (Visible(page, 1333)) page.EnableItem(1333, ps && vs && BumpEnable);
}

// The battle box through the page's controls.
class BattleBox : public options_page_t {
 public:
  // Adapts the page to the interface that the battle option code works with. It holds only a
  // reference, so it must not outlive the page; the handlers create it as a local.
  explicit BattleBox(sys::Dialog& page) : page_(page) {}
  bool is_checked(int control) override { return page_.IsChecked(control) != 0; }
  void set_checked(int control, bool checked) override { page_.CheckButton(control, checked ? 1 : 0); }
  void add_combo_text(int control, const wchar_t* text) override { page_.AddItem(control, sys::WideToUtf8(text)); }
  void select_combo(int control, int index) override { page_.SetSelection(control, index); }
  void hide(int control) override { page_.ShowItem(control, false); }
  void attach_tooltip(int control, const wchar_t* text) override {
    if (page_.Item(control)) AttachTooltip(page_, control, sys::WideToUtf8(text));
  }

 private:
  sys::Dialog& page_;
};

// Rebuilds a filter combo with just the filters the device offers. Positions then need not equal
// filter values: without point filtering, linear sits at position 0 but has the value 1. That is
// why selection goes by label elsewhere.
void FillFilters(sys::Dialog& page, int combo, int value, bool mag) {
  page.ClearItems(combo);
  // Without a device the caps are all zero, so nothing is offered and the list stays empty.
  const D3DCAPS9 caps = g_d3dApp ? g_d3dApp->caps : D3DCAPS9{};
  // Stays -1, no selection, when the saved value is not among the offered filters.
  int selection = -1;
  const std::vector<int> offered = OfferedTextureFilters(caps.TextureFilterCaps, caps.MaxAnisotropy, mag);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    page.AddItem(combo, kFilterLabels[offered[i]]);
    if (offered[i] == value) selection = static_cast<int>(i);
  }
  page.SetSelection(combo, selection);
}

// The value of a filter box's selected item (item data = the value).
int SelectedFilter(sys::Dialog& page, int combo, int fallback) {
  const sys::Control* c = page.Item(combo);
  // With no combo or no valid selection the caller's current value is kept.
  if (!c || c->selection < 0 || c->selection >= static_cast<int>(c->items.size())) return fallback;
  const std::string& label = c->items[static_cast<std::size_t>(c->selection)];
  // The position says nothing certain about the value, so the label text is looked up among the
  // six known ones.
  for (int v = 0; v < 6; ++v) {
    if (label == kFilterLabels[v]) return v;
  }
  return fallback;
}

// Selects by label because the list may leave out filters. The value must be 0 to 5, since it
// indexes kFilterLabels unchecked; a filter that is not offered clears the selection.
void SelectFilter(sys::Dialog& page, int combo, int value) {
  const sys::Control* c = page.Item(combo);
  if (!c) return;
  for (std::size_t i = 0; i < c->items.size(); ++i) {
    if (c->items[i] == kFilterLabels[value]) {
      page.SetSelection(combo, static_cast<int>(i));
      return;
    }
  }
  page.SetSelection(combo, -1);
}

// Called after a filter or effect global has been changed, so the picture behind the dialog can
// follow the new value.
void RedrawGame() { RunFrame(0); }

// Copies the globals into the controls, so they must be up to date before the call. The combos
// need their items and the sliders their ranges by then. Filters, effects and battle options are
// not covered and are shown separately.
void ShowAll(sys::Dialog& page) {
  // In full screen the box appears ticked and locked whatever PauseInactive holds. WM_DESTROY
  // skips reading it then, so the forced tick does not overwrite the user's own choice.
  ShowBox(page, kPauseInactiveBox, PauseInactive || FullScreen());
  page.EnableItem(kPauseInactiveBox, !FullScreen());
  ShowBox(page, kAdvEffectBox, AdvEffectEnable);
  ShowBox(page, kImageCacheBox, EnableImageCache);
  ShowBox(page, 1321, LimitDifferenceCG);
  page.SetSelection(kCursorImageCombo, CursorImage);
  page.SetSelection(kWindowDisguiseCombo, WindowDisguiseType);
  page.SetSelection(kFullScreenDisguiseCombo, FullScreenDisguiseType);
  ShowBox(page, kBalloonBox, BalloonEnable);
  page.SetPosition(kBalloonSlider, BalloonSliderPosition(BalloonTime));
  // The page's own handler sets the label and also enables or greys the slider, so both follow
  // from one message.
  page.Send(kRefreshLabelMessage, kBalloonLabel, 0);
  ShowBox(page, kCursorAutoMoveBox, CursorAutoMove);
  page.SetPosition(kCursorSpeedSlider, CursorSpeedSliderPosition(CursorSpeed));
  page.Send(kRefreshLabelMessage, kCursorSpeedLabel, 0);
}

}  // namespace detail_other_page

namespace op = detail_other_page;

// Turns device caps into filter values in rising order. The point, linear and anisotropic bits are
// separate for minifying and magnifying, and mag picks which set is tested.
std::vector<int> OfferedTextureFilters(unsigned long caps, unsigned long max_anisotropy, bool mag) {
  const unsigned long point = mag ? D3DPTFILTERCAPS_MAGFPOINT : D3DPTFILTERCAPS_MINFPOINT;
  const unsigned long linear = mag ? D3DPTFILTERCAPS_MAGFLINEAR : D3DPTFILTERCAPS_MINFLINEAR;
  const unsigned long anisotropic = mag ? D3DPTFILTERCAPS_MAGFANISOTROPIC : D3DPTFILTERCAPS_MINFANISOTROPIC;
  std::vector<int> offered;
  if (caps & point) offered.push_back(0);
  if (caps & linear) offered.push_back(1);
  for (int n = 2; n <= 5; ++n) {
    // Value n stands for 2^(n-1) samples: n = 2 needs a maximum of at least 2, n = 5 at least 16.
    // A device with a maximum of 8 is thus offered 2, 3 and 4 besides its point and linear
    // filters.
    if ((caps & anisotropic) && max_anisotropy >= (1ul << (n - 1))) offered.push_back(n);
  }
  return offered;
}

const char* TextureFilterLabel(int value) { return value >= 0 && value < 6 ? op::kFilterLabels[value] : ""; }

const sys::DialogModel& OtherPageTemplate() {
  // Built once, on the first call; later calls return the same model.
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 115;
    m.width = 280;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    using K = sys::ControlKind;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({1392, K::GroupBox, "マウスカーソル", 4, 2, 134, 56, 0});
    c.push_back({kCursorAutoMoveBox, K::CheckBox, "マウスカーソル自動移動", 10, 12, 124, 10, 0});
    c.push_back({kCursorSpeedLabel, K::Static, "", 10, 26, 52, 10, 0});
    c.push_back({kCursorSpeedSlider, K::TrackBar, "", 64, 24, 70, 12, 0});
    c.push_back({1393, K::Static, "カーソル", 10, 42, 38, 10, 0});
    c.push_back({kCursorImageCombo, K::ComboBox, "", 50, 40, 84, 12, 0});
    c.push_back({1398, K::GroupBox, "画像", 4, 62, 134, 56, 0});
    c.push_back({1399, K::Static, "フィルタ(min)", 10, 74, 62, 10, 0});
    c.push_back({kFilterMinCombo, K::ComboBox, "", 73, 72, 62, 12, 0});
    c.push_back({1400, K::Static, "フィルタ(max)", 10, 88, 62, 10, 0});
    c.push_back({kFilterMagCombo, K::ComboBox, "", 73, 86, 62, 12, 0});
    c.push_back({kImageCacheBox, K::CheckBox, "画像を再利用し高速化する", 10, 102, 124, 10, 0});
    c.push_back({kPauseInactiveBox, K::CheckBox, "非アクティブ時に一時停止する", 4, 124, 134, 10, 0});
    c.push_back({1394, K::GroupBox, "説明ウィンドウ", 142, 2, 134, 38, 0});
    c.push_back({kBalloonBox, K::CheckBox, "説明ウィンドウ", 148, 12, 124, 10, 0});
    c.push_back({kBalloonLabel, K::Static, "", 148, 26, 72, 10, 0});
    c.push_back({kBalloonSlider, K::TrackBar, "", 222, 24, 50, 12, 0});
    c.push_back({1395, K::GroupBox, "偽装", 142, 42, 134, 58, 0});
    c.push_back({1396, K::Static, "ウィンドウ", 148, 52, 124, 10, 0});
    c.push_back({kWindowDisguiseCombo, K::ComboBox, "", 148, 62, 124, 12, 0});
    c.push_back({1397, K::Static, "フルスクリーン", 148, 76, 124, 10, 0});
    c.push_back({kFullScreenDisguiseCombo, K::ComboBox, "", 148, 86, 124, 12, 0});
    c.push_back({1401, K::GroupBox, "バトル", 142, 102, 134, 60, 0});
    c.push_back({kSkipEnableCheck, K::CheckBox, "敵の隣でもスキップする", 148, 112, 124, 10, 0});
    c.push_back({kTextVisibleCheck, K::CheckBox, "敵のＨＰなどを常に表示", 148, 124, 124, 10, 0});
    c.push_back({kExclamationCheck, K::CheckBox, "敵に出会うと止まる", 148, 136, 124, 10, 0});
    c.push_back({kScenarioOptionCheck, K::CheckBox, "Hシーンをスキップ", 148, 148, 124, 10, 0});
    c.push_back({kSortModeCombo, K::ComboBox, "", 148, 148, 124, 12, 0});
    c.push_back({kAdvEffectBox, K::CheckBox, "シナリオパートのエフェクトを有効化", 4, 164, 180, 10, 0});
    c.push_back({kOtherResetButton, K::Button, kResetButton, 144, 178, 132, 16, 0});
    return m;
  }();
  return model;
}

sys::INT_PTR OtherPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      for (const op::Effect& e : op::kEffects) {
        // A box that the template lacks is passed over and its global keeps its value.
        if (op::Visible(page, e.control)) page.CheckButton(e.control, *e.value ? 1 : 0);
      }
      op::EnableEffects(page);
      for (const CursorRecord& r : CursorTable()) {
        // The name field may be filled to its last byte without a terminator, so the length is
        // bounded by the field size.
        page.AddItem(kCursorImageCombo, sys::Cp932ToUtf8(std::string(r.name, strnlen(r.name, sizeof(r.name)))));
      }
      for (int i = 0; i < 4; ++i) page.AddItem(kWindowDisguiseCombo, op::kDisguises[i]);
      for (int i = 0; i < 3; ++i) page.AddItem(kFullScreenDisguiseCombo, op::kDisguises[i]);
      page.SetRange(kBalloonSlider, 0, 3);
      page.SetRange(kCursorSpeedSlider, 1, 4);
      // Comes after the items and ranges are in place, because it selects combo entries by index
      // and sets slider positions.
      op::ShowAll(page);
      // The filter values are read again from the settings before the lists are built, since
      // FillFilters marks the entry that matches them.
      ReadSettingInt("main", "TextureFilterMin", &TextureFilterMin);
      ReadSettingInt("main", "TextureFilterMag", &TextureFilterMag);
      op::FillFilters(page, kFilterMinCombo, TextureFilterMin, false);
      op::FillFilters(page, kFilterMagCombo, TextureFilterMag, true);
      op::BattleBox battle(page);
      init_battle_options_page(battle);
      for (const op::Tip& t : op::kTips) {
        if (page.Item(t.control)) AttachTooltip(page, t.control, t.text);
      }
      return 1;
    }
    // A private message that redraws one label and the enabled state of its slider from the
    // globals. wparam names the label. Senders must change the global first, or the old value is
    // shown again.
    case kRefreshLabelMessage:
      if (wparam == static_cast<sys::WPARAM>(kCursorSpeedLabel)) {
        page.SetItemText(kCursorSpeedLabel, CursorSpeedLabel(CursorSpeed));
        page.EnableItem(kCursorSpeedLabel, CursorAutoMove != 0);
        page.EnableItem(kCursorSpeedSlider, CursorAutoMove != 0);
      } else if (wparam == static_cast<sys::WPARAM>(kBalloonLabel)) {
        page.SetItemText(kBalloonLabel, BalloonDelayLabel(BalloonTime));
        page.EnableItem(kBalloonLabel, BalloonEnable != 0);
        page.EnableItem(kBalloonSlider, BalloonEnable != 0);
      }
      return 1;
    case sys::WM_HSCROLL: {
      // lparam carries the slider's control id here, not a window handle.
      const int slider = static_cast<int>(lparam);
      if (slider == kCursorSpeedSlider) {
        CursorSpeed = CursorSpeedOfPosition(page.Position(kCursorSpeedSlider));
        page.Send(kRefreshLabelMessage, kCursorSpeedLabel, 0);
        return 1;
      }
      if (slider == kBalloonSlider) {
        BalloonTime = BalloonDelayOfPosition(page.Position(kBalloonSlider));
        page.Send(kRefreshLabelMessage, kBalloonLabel, 0);
        return 1;
      }
      return 0;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      const unsigned code = sys::HIWORD(wparam);
      if (code == sys::CBN_SELCHANGE) {
        switch (id) {
          case kWindowDisguiseCombo: WindowDisguiseType = page.Selection(id); return 1;
          case kFullScreenDisguiseCombo: FullScreenDisguiseType = page.Selection(id); return 1;
          case kCursorImageCombo: CursorImage = page.Selection(id); return 1;
          case kFilterMinCombo:
          case kFilterMagCombo: {
            int& filter = id == kFilterMinCombo ? TextureFilterMin : TextureFilterMag;
            // The current value is the fallback, so an unreadable selection leaves the filter as
            // it was.
            filter = op::SelectedFilter(page, id, filter);
            // Written at once: the filters are not in the table that WM_DESTROY stores.
            WriteRegistryDwordIfChanged("main", id == kFilterMinCombo ? "TextureFilterMin" : "TextureFilterMag",
                                        static_cast<std::uint32_t>(filter), 1);
            op::RedrawGame();
            return 1;
          }
          case kSortModeCombo: BtlSortMode = page.Selection(id); return 1;
          default: return 0;
        }
      }
      if (code != sys::BN_CLICKED) return 0;
      if (id == kBalloonBox) {
        BalloonEnable = page.IsChecked(id) ? 1 : 0;
        page.Send(kRefreshLabelMessage, kBalloonLabel, 0);
        return 1;
      }
      if (id == kCursorAutoMoveBox) {
        CursorAutoMove = page.IsChecked(id) ? 1 : 0;
        page.Send(kRefreshLabelMessage, kCursorSpeedLabel, 0);
        return 1;
      }
      for (const op::Effect& e : op::kEffects) {
        if (id != e.control) continue;
        *e.value = page.IsChecked(id) ? 1 : 0;
        // Reflection depends on the bump setting, so its box is enabled or greyed again.
        if (id == 1332) op::EnableEffects(page);
        op::RedrawGame();
        return 1;
      }
      if (id == kOtherResetButton) {
        // If the user declines, nothing has been touched yet.
        if (!AskResetPage(page)) return 1;
        CursorAutoMove = 1;
        CursorSpeed = 4;
        CursorImage = StartupCursorSetIndex();
        BalloonEnable = 1;
        BalloonTime = 500;
        WindowDisguiseType = 2;
        FullScreenDisguiseType = 2;
        for (const op::Effect& e : op::kEffects) {
          // Effects without a visible box keep their value, since the user could not switch them
          // back on this page.
          if (!op::Visible(page, e.control)) continue;
          *e.value = 1;
          page.CheckButton(e.control, 1);
        }
        op::EnableEffects(page);
        TextureFilterMin = 1;
        TextureFilterMag = 1;
        op::SelectFilter(page, kFilterMinCombo, 1);
        op::SelectFilter(page, kFilterMagCombo, 1);
        for (const char* name : {"TextureFilterMin", "TextureFilterMag"}) {
          // Overwrites the filter values only where they are already stored, so a reset does not
          // create new registry entries.
          if (RegistryValueExists("main", name)) WriteRegistryDword("main", name, 1);
        }
        op::RedrawGame();
        PauseInactive = 0;
        AdvEffectEnable = 1;
        EnableImageCache = op::ImageCacheDefault();
        LimitDifferenceCG = 0;
        HSceneSkip = 1;
        // Must follow the assignments above, as it shows whatever the globals hold.
        op::ShowAll(page);
        // Deletes the stored values, so the registry no longer holds the old choices. The globals
        // already carry the defaults for the running game.
        for (const char* name :
             {"BalloonEnable", "BalloonTime", "AdvEffectEnable", "EnableImageCache", "ShadowEnable", "GlareEnable",
              "BumpEnable", "ReflectLevel", "CursorAutoMove", "CursorSpeed", "CursorImage", "LimitDifferenceCG",
              "HSceneSkip", "WindowDisguiseType", "FullScreenDisguiseType", "PauseInactive"}) {
          DeleteRegistryValue(HKEY_CURRENT_USER, "main", name);
        }
        BtlSkipEnable = kBtlSkipEnableDefault;
        BtlTextVisible = kBtlTextVisibleDefault;
        BtlExclamation = kBtlExclamationDefault;
        BtlSortMode = kBtlSortModeDefault;
        // ShowAll leaves out the battle controls, so they are brought in line one by one.
        page.CheckButton(kSkipEnableCheck, BtlSkipEnable);
        page.CheckButton(kTextVisibleCheck, BtlTextVisible);
        page.CheckButton(kExclamationCheck, BtlExclamation);
        page.SetSelection(kSortModeCombo, BtlSortMode);
        for (const char* name : {"BtlSkipEnable", "BtlTextVisible", "BtlExclamation", "BtlSortMode"}) {
          DeleteRegistryValue(HKEY_CURRENT_USER, "main", name);
        }
        return 1;
      }
      // Clicks on the scenario effect, image cache and pause boxes end here unhandled; WM_DESTROY
      // reads those boxes, so their globals keep the old values until the page goes.
      return 0;
    }
    case sys::WM_DESTROY: {
      // Everything is read from the controls before the table below is built, because the table
      // copies the globals as they are at that moment.
      op::BattleBox battle(page);
      store_battle_options(battle);
      op::ReadBox(page, kAdvEffectBox, &AdvEffectEnable);
      op::ReadBox(page, kImageCacheBox, &EnableImageCache);
      // In full screen the tick is forced by ShowAll, so it says nothing about the setting.
      if (!op::FullScreen()) op::ReadBox(page, kPauseInactiveBox, &PauseInactive);
      // A combo without a selection can leave -1 here. Clamping before the table is built keeps an
      // out-of-range index from being stored.
      CursorImage = StoredCursorImage(CursorImage, static_cast<int>(CursorTable().size()));
      struct Value {
        const char* name;
        int value;
        int default_value;
      };
      // Each entry pairs the current value with its default, and the defaults must match what the
      // reset button assigns.
      const Value values[] = {
          {"BalloonEnable", BalloonEnable, 1},
          {"BalloonTime", BalloonTime, 500},
          {"AdvEffectEnable", AdvEffectEnable, 1},
          {"EnableImageCache", EnableImageCache, op::ImageCacheDefault()},
          {"ShadowEnable", ShadowEnable, 1},
          {"GlareEnable", GlareEnable, 1},
          {"BumpEnable", BumpEnable, 1},
          {"ReflectLevel", ReflectLevel, 1},
          {"CursorAutoMove", CursorAutoMove, 1},
          {"CursorSpeed", CursorSpeed, 4},
          {"CursorImage", CursorImage, StartupCursorSetIndex()},
          {"LimitDifferenceCG", LimitDifferenceCG, 0},
          {"HSceneSkip", HSceneSkip, 1},
          {"WindowDisguiseType", WindowDisguiseType, 2},
          {"FullScreenDisguiseType", FullScreenDisguiseType, 2},
      };
      for (const Value& v : values) {
        WriteRegistryDwordIfChanged("main", v.name, static_cast<std::uint32_t>(v.value),
                                    static_cast<std::uint32_t>(v.default_value));
      }
      // Full screen leaves the stored pause setting alone, for the same reason that its box was
      // not read.
      if (!op::FullScreen()) {
        WriteRegistryDwordIfChanged("main", "PauseInactive", static_cast<std::uint32_t>(PauseInactive), 0);
      }
      // Switched off: the kept pictures go (the screens keep their planes).
      if (EnableImageCache == 0) ClearImageCache();
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace varune::app
