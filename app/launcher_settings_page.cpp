/*
 * Drives the settings tab of the launcher, where a click is stored straight away and there is no
 * apply step. SettingsPageProc fills the controls and hands commands to Command, which picks the
 * handler. A handler writes the registry section "main", updates the matching globals, and then
 * usually has the page refilled from them. That order matters, because Refill and
 * RefreshNetworkBox read the globals back. The login test outlives a single message: a timer polls
 * it, and g_login_page tells the callback whether the page still exists.
 */
#include "app/launcher_settings_page.h"

#include <optional>
#include <string>

#include "app/capabilities.h"
#include "app/cursor.h"
#include "app/dialog_mode.h"
#include "app/display_settings.h"
#include "app/pad_settings.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "platform/online.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/http.h"
#include "sys/menu.h"
#include "sys/message_queue.h"
#include "sys/timer.h"

namespace varune::app {

namespace detail_launcher_settings_page {

constexpr const char* kPageSection = "main";

struct PageTip {
  int control;
  const char* text;
};
// One tooltip for each control id; WM_INITDIALOG skips entries whose control is not on the page.
constexpr PageTip kPageTips[] = {
    {kFullscreenBox, "画面全体を使ってゲームをプレイします。"},
    {kFullColorBox, "最大の色数でゲームをプレイします。\r\nチェックを外すと画質は若干落ちますが、動作が軽くなることがあります。"},
    {kModeList, "ゲーム画面の解像度を選びます。\r\n下の方ほど高品質ですが、速度が低下することがあります。"},
    {kModeResetButton, "解像度の設定を初期設定に戻します。"},
    {kStandardButton, "画面モードの各設定を初期設定に戻します。"},
    {kBestModeButton, "画面モードの各設定を現在のデスクトップと同じにします。\r\n液晶ディスプレイや高解像度でゲームを楽しみたい方向けですが、高速なビデオカードが必要です。"},
    {kVsyncBox, "表示速度をディスプレイ機器の垂直同期に合わせます。"},
    {kHwCursorBox, "ハードウェアカーソル機能がある場合、使用することでカーソルの動きをスムーズにします。\r\nマウスカーソルがうまく動かない場合や、マウスを動かしている間ゲーム進行が止まる場合は無効にしてみてください。"},
    {kShaderBox, "シェーダ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合は無効にしてみてください。"},
    {kPadEnableBox, "ゲームパッドで操作できるようにします。"},
    {kPadModeCombo, "使用するゲームパッドを選択します。"},
    {kPadDeviceCombo, "使用するゲームパッドを選択します。"},
    {kWheelBox, "マウスホイールによる操作を受け付けます。"},
    {kMovieSkipBox, "特定の環境における問題を回避するために、ムービーを再生しません。"},
    {kEvrBox, "ムービーを新しい方式で再生します。\r\n再生できない場合は従来の方法で再生します。"},
    {kMipMapBox, "ミップマップ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合やビデオメモリが少ない場合は無効にしてみてください。"},
    {kDwmBox, "Desktop Window Manager による画面合成を無効にします。\r\nフレーム遅延を軽減出来る場合がありますが、Aeroも無効になります。\r\nOSの設定がすでに無効になっている場合は何も起こりません。"},
    {kD3D9On12Box, "Direct3D9On12での動作を優先します。\r\n正常に動作しない場合や妙に遅い場合に有効にしてみてください。"},
    {kLauncherPageResetButton, ""},
    {kConnectNetworkBox, "インターネットに接続してオンライン機能を使用します。"},
    {kAutoUpdateBox, "起動時に最新のアップデートがないかチェックします。"},
    {kAccountUserEdit, "登録されたユーザー名を入力します。"},
    {kAccountPasswordEdit, "登録されたパスワードを入力します。"},
    {kLoginTestButton, "接続テストを行います。"},
    {kAccountClearButton, "ログイン情報をクリアします"},
};

// The controls handled as one group: RefreshNetworkBox enables or disables them together, and the
// launcher page hides them together.
constexpr int kAccountControls[] = {kAccountUserLabel, kAccountPasswordLabel, kAccountUserEdit,
                                    kAccountPasswordEdit, kAccountClearButton, kLoginTestButton};

// The fallback is put in first and the result of the read is not checked, so it stands unless
// ReadSettingInt writes a value.
int PageSetting(const char* name, int fallback) {
  int value = fallback;
  ReadSettingInt(kPageSection, name, &value);
  return value;
}

// The fallback is the value meant when nothing is stored; it must agree with the defaults in
// ResetPage. Negative values go through the cast as 32-bit patterns: -1 is stored as 0xFFFFFFFF.
void Store(const char* name, int value, int fallback) {
  WriteRegistryDwordIfChanged(kPageSection, name, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(fallback));
}

void Write(const char* name, std::uint32_t value) { WriteRegistryDword(kPageSection, name, value); }

// Keeps the registry and the two size globals in step. Call it before Refill, which works out the
// aspect from the globals and not from the registry.
void WriteSize(std::uint32_t width, std::uint32_t height, std::uint32_t refresh, std::uint32_t adapter) {
  Write("ScreenWidth", width);
  Write("ScreenHeight", height);
  Write("RefreshRate", refresh);
  Write("DisplayAdapter", adapter);
  ConfiguredScreenWidth = static_cast<int>(width);
  ConfiguredScreenHeight = static_cast<int>(height);
}

// Rebuilds the display controls for the configured size. 1280 x 720 gives about 1.78; a height of
// 0 would divide by zero, so 16:9 is used instead. The cast on the width keeps the division from
// being cut to an integer.
void Refill(sys::Dialog& page) {
  Display().view_aspect =
      ConfiguredScreenHeight == 0 ? 16.0 / 9.0 : static_cast<double>(ConfiguredScreenWidth) / ConfiguredScreenHeight;
  InitDisplayPage(&page);
}

// Stores the full-screen choice and makes sure a window is smaller than the desktop in both
// directions. With a 1920 x 1080 desktop, a stored 1920 x 1080 falls back to 1280 x 720 when the
// box is cleared, while 1600 x 900 stays.
void FullscreenClicked(sys::Dialog& page) {
  // Zeroed first: if no desktop mode is filled in, any stored size passes the test below and a
  // window gets 1280 x 720.
  D3DDISPLAYMODE desktop{};
  AdapterDesktopMode(0, &desktop);
  const bool checked = page.IsChecked(kFullscreenBox) != 0;
  const auto width = static_cast<std::uint32_t>(PageSetting("ScreenWidth", 1280));
  const auto height = static_cast<std::uint32_t>(PageSetting("ScreenHeight", 720));
  if (!checked && (width >= desktop.Width || height >= desktop.Height)) {
    Write("ScreenWidth", 1280);
    Write("ScreenHeight", 720);
    Write("DisplayAdapter", 0);
    ConfiguredScreenWidth = 1280;
    ConfiguredScreenHeight = 720;
  }
  // Comes after the size correction so that Refill already sees the corrected globals.
  Store("Fullscreen", checked ? 1 : 0, 0);
  Refill(page);
}

// Stores the option boxes together, whichever one was clicked, so every box read here must show
// its current value before a click can arrive. It ends in FullscreenClicked, which stores that box
// too and refills the page.
void OptionClicked(sys::Dialog& page) {
  auto checked = [&page](int id) { return page.IsChecked(id) != 0 ? 1 : 0; };
  Store("Vsync", checked(kVsyncBox), 1);
  HWCursor = checked(kHwCursorBox);
  Store("HWCursor", HWCursor, 1);
  ShaderEnable = checked(kShaderBox);
  Store("ShaderEnable", ShaderEnable, 1);
  WheelEnable = checked(kWheelBox);
  Store("WheelEnable", WheelEnable, 1);
  MipMap = checked(kMipMapBox);
  Store("MipMap", MipMap, 1);
  MovieSkip = checked(kMovieSkipBox);
  Store("MovieSkip", MovieSkip, 0);
  // A click gives 1 or -1 and never 0; 0 is the value for "not chosen yet", which ResetPage
  // restores.
  EvrMode2 = checked(kEvrBox) ? 1 : -1;
  Store("EvrMode2", EvrMode2, 0);
  // The box is read only where the switch applies. Otherwise the state of a box that does not
  // apply would overwrite the stored value.
  if (IsDwmCompositionSwitchable()) {
    // Inverted, because the box says "disable": checked stores 0, cleared stores 1.
    DwmComposition = checked(kDwmBox) ? 0 : 1;
    Store("DwmComposition", DwmComposition, 1);
  }
  if (D3D9On12LayerExists()) {
    D3D9On12 = checked(kD3D9On12Box);
    Store("D3D9On12", D3D9On12, 0);
  }
  FullscreenClicked(page);
}

// The best mode of an adapter: its last usable mode, else its desktop.
void BestModeOf(sys::Dialog& page, std::uint32_t adapter) {
  display_mode_t best{};
  bool found = false;
  // There is no break, so a later mode of the same adapter replaces an earlier one. The result
  // rests on the order of fullscreen_modes.
  for (const display_mode_t& m : Display().fullscreen_modes) {
    if (m.adapter == adapter) {
      best = m;
      found = true;
    }
  }
  if (!found) {
    D3DDISPLAYMODE desktop{};
    AdapterDesktopMode(adapter, &desktop);
    best = {desktop.Width, desktop.Height, desktop.RefreshRate, static_cast<std::uint32_t>(desktop.Format), adapter};
  }
  // Full screen is switched on in the registry before Refill, so the page is rebuilt with both the
  // new mode and the new size stored.
  Write("Fullscreen", 1);
  WriteSize(best.width, best.height, best.refresh_rate, best.adapter);
  Refill(page);
}

// Offers one entry for each adapter that has a full-screen mode. The linear search drops
// duplicates, since an adapter appears once per mode in the list, and sorting puts the entries in
// adapter order.
void BestModeMenu(sys::Dialog& page) {
  std::vector<std::uint32_t> adapters;
  for (const display_mode_t& m : Display().fullscreen_modes) {
    bool seen = false;
    for (std::uint32_t a : adapters) seen |= a == m.adapter;
    if (!seen) adapters.push_back(m.adapter);
  }
  std::sort(adapters.begin(), adapters.end());
  // Leaves before the menu is created, so there is nothing to destroy on this path.
  if (adapters.empty()) return;
  sys::HMENU menu = sys::CreatePopupMenu();
  for (std::uint32_t a : adapters) {
    char text[128];
    std::snprintf(text, sizeof(text), "#%d のディスプレイモニタで最高品質の解像度に設定する", static_cast<int>(a + 1));
    // The command id is the adapter plus one, because TrackPopupMenu returns 0 when the menu is
    // dismissed. Adapter 0 gets id 1 and the label "#1"; choosing it gives 1 - 1 = 0 again below.
    sys::AppendMenuW8(menu, 0, a + 1, text);
  }
  const sys::UINT chosen = sys::TrackPopupMenu(menu, sys::TPM_RETURNCMD, 0, 0, nullptr);
  sys::DestroyMenu(menu);
  if (chosen >= 1) BestModeOf(page, chosen - 1);
}

// Puts the page back to its defaults once the player agrees. Registry values and globals are reset
// side by side, then the groups of controls are refilled from them; a setting added to the page
// needs both halves here.
void ResetPage(sys::Dialog& page) {
  if (!AskResetPage(page)) return;
  for (const char* name : {"Fullscreen", "Fullcolor", "DepthFormat", "FieldReduce", "CharReduce", "HWCursor", "Vsync"}) {
    DeleteRegistryValue(HKEY_CURRENT_USER, kPageSection, name);
  }
  // These match the fallbacks OptionClicked passes to Store, so a deleted registry value and its
  // global mean the same.
  ShaderEnable = 1;
  WheelEnable = 1;
  MipMap = 1;
  DwmComposition = 1;
  D3D9On12 = 0;
  MovieSkip = 0;
  EvrMode2 = 0;
  for (const char* name : {"ShaderEnable", "WheelEnable", "MipMap", "DwmComposition", "D3D9On12", "MovieSkip", "EvrMode2"}) {
    DeleteRegistryValue(HKEY_CURRENT_USER, kPageSection, name);
  }
  WriteSize(1280, 720, 0, 0);
  Display().view_aspect = 16.0 / 9.0;
  const sys::Control* cursor = page.Item(kHwCursorBox);
  // A disabled cursor box is left as it is, and HWCursor with it.
  if (cursor && cursor->enabled) {
    HWCursor = 1;
    page.CheckButton(kHwCursorBox, 1);
  }
  for (const char* name : {"DrawMode", "DepthFormat", "FieldReduce", "CharReduce"}) Write(name, 0);
  // The aspect was set by hand above, so the display controls are filled directly and not through
  // Refill.
  InitDisplayPage(&page);
  // The pad values are removed before InitPadGroup so that it sets up the group without the old
  // choice.
  for (const char* name : {"PadEnable", "PadState", "PadIdentity"}) DeleteRegistryValue(HKEY_CURRENT_USER, kPageSection, name);
  InitPadGroup(page);
  ConnectNetwork = 1;
  AutoUpdate = 1;
  Write("ConnectNetwork", 1);
  Write("AutoUpdate", 1);
  RefreshNetworkBox(page);
}

void ClearAccountClicked(sys::Dialog& page) {
  const std::string text = sys::Utf8ToCp932("本当にクリアしても良いですか？");
  const std::string caption = sys::Utf8ToCp932("確認");
  // MB_DEFBUTTON2 makes No the default, and any answer but Yes leaves the account untouched. The
  // texts are converted because MessageBoxA takes them in CP932.
  if (sys::MessageBoxA(nullptr, text.c_str(), caption.c_str(),
                       sys::MB_YESNO | sys::MB_DEFBUTTON2 | sys::MB_ICONQUESTION) != sys::IDYES) {
    return;
  }
  ::ClearAccount();
  page.SetItemText(kAccountUserEdit, "");
  page.SetItemText(kAccountPasswordEdit, "");
}

// The page that started the login test (while it is open) and the timer
// that waits for the test's end.
sys::Dialog* g_login_page = nullptr;
// The id SetTimer made up for the login timer; 0 when none is running.
sys::UINT_PTR g_login_timer = 0;

// Polls the login test and reports its end. The page may have been closed meanwhile: then
// g_login_page is null and the refresh is skipped, but the notice is still shown.
void LoginTimer(sys::HWND, sys::UINT, sys::UINT_PTR, sys::DWORD) {
  if (TheLoginTest().Running()) return;
  // The timer must be gone before the message box below opens. A message box runs its own message
  // loop, in which a live timer would call this function again.
  sys::KillTimer(nullptr, g_login_timer);
  g_login_timer = 0;
  const std::optional<LoginOutcome> outcome = TheLoginTest().Finish();
  if (g_login_page) RefreshNetworkBox(*g_login_page);
  // No outcome means there is nothing to tell the player, so it ends without a notice.
  if (!outcome) return;
  const auto [caption, text] = LoginOutcomeNotice(*outcome);
  sys::MessageBoxA(nullptr, text.c_str(), caption.c_str(), sys::MB_OK);
}

void LoginTestClicked(sys::Dialog& page) {
  // If the test does not start, neither the page pointer nor the timer is touched, so a timer
  // already waiting keeps its id.
  if (!TheLoginTest().Start()) return;
  g_login_page = &page;
  g_login_timer = sys::SetTimer(nullptr, 0, 100, &LoginTimer);
  RefreshNetworkBox(page);
}

// Sorts a command by notification code first and control second. Selection changes are taken one
// by one, then any code other than a click is refused. It returns 1 for a command it has dealt
// with and 0 for one it does not know.
sys::INT_PTR Command(sys::Dialog& page, int id, unsigned code) {
  // While the pad controls are being filled, the counter is above 0 and commands caused by the
  // filling are swallowed, so they are not stored as the player's choice.
  if (PadPageInitCounter() > 0) return 1;
  if (code == sys::CBN_SELCHANGE && id == kModeList) {
    const int index = page.Selection(kModeList);
    // The selection may be -1 when nothing is chosen; testing that before the cast keeps it from
    // turning into a huge index.
    if (index >= 0 && static_cast<std::size_t>(index) < Display().shown_modes.size()) {
      const display_mode_t& m = Display().shown_modes[static_cast<std::size_t>(index)];
      // m refers into shown_modes, so its values are handed over before Refill, which may rebuild
      // that list.
      WriteSize(m.width, m.height, m.refresh_rate, m.adapter);
      Refill(page);
    }
    return 1;
  }
  if (code == sys::CBN_SELCHANGE && id == kPadModeCombo) {
    // Entry 1 is the manual choice; entry 0 and "nothing selected" both mean automatic.
    WritePadState(page.Selection(kPadModeCombo) == 1 ? 1 : 0);
    InitPadGroup(page);
    return 1;
  }
  if (code == sys::CBN_SELCHANGE && id == kPadDeviceCombo) {
    const sys::Control* c = page.Item(kPadDeviceCombo);
    // WM_DESTROY disables this combo, so a selection change that arrives while the page goes down
    // is not stored.
    if (c && c->enabled) StoreSelectedPad(page);
    return 1;
  }
  if (code != sys::BN_CLICKED) return 0;
  switch (id) {
    case kBestModeButton:
      BestModeOf(page, static_cast<std::uint32_t>(PageSetting("DisplayAdapter", 0)));
      return 1;
    case kStandardButton: {
      // Written only when a value exists; a missing one already means 0, the fallback used for
      // Fullscreen. The button below resets the size alone and leaves this value as it is.
      if (RegistryValueExists(kPageSection, "Fullscreen")) Write("Fullscreen", 0);
      WriteSize(1280, 720, 0, 0);
      Refill(page);
      return 1;
    }
    case kModeResetButton:
      WriteSize(1280, 720, 0, 0);
      Refill(page);
      return 1;
    case kFullColorBox:
    case kVsyncBox:
    case kShaderBox:
    case kHwCursorBox:
    case kMipMapBox:
    case kDwmBox:
    case kWheelBox:
    case kMovieSkipBox:
    case kEvrBox:
    case kD3D9On12Box:
      OptionClicked(page);
      return 1;
    case kFullscreenBox:
      FullscreenClicked(page);
      return 1;
    case kConnectNetworkBox:
      ConnectNetwork = page.IsChecked(kConnectNetworkBox) != 0 ? 1 : 0;
      Store("ConnectNetwork", ConnectNetwork, 1);
      RefreshNetworkBox(page);
      return 1;
    case kAutoUpdateBox:
      AutoUpdate = page.IsChecked(kAutoUpdateBox) != 0 ? 1 : 0;
      Store("AutoUpdate", AutoUpdate, 1);
      RefreshNetworkBox(page);
      // The check runs only with both options on, tested from left to right. A nonzero result ends
      // the launcher with 2, so the game does not start after it.
      if (ConnectNetwork && AutoUpdate && services().shell->run_update_check() != 0 && page.parent()) {
        page.parent()->End(2);
      }
      return 1;
    case kAccountClearButton:
      ClearAccountClicked(page);
      return 1;
    case kLoginTestButton:
      LoginTestClicked(page);
      return 1;
    case kPadEnableBox:
      Store("PadEnable", page.IsChecked(kPadEnableBox) != 0 ? 1 : 0, 1);
      InitPadGroup(page);
      return 1;
    case kLauncherPageResetButton:
      ResetPage(page);
      return 1;
    default:
      return 0;
  }
}

}  // namespace detail_launcher_settings_page

using namespace detail_launcher_settings_page;

// Built once, on the first call; the reference stays valid until the program ends.
const sys::DialogModel& LauncherSettingsPageTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 129;
    m.width = 380;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    using K = sys::ControlKind;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({1356, K::GroupBox, "画面モード", 4, 2, 372, 64, 0});
    c.push_back({kFullscreenBox, K::CheckBox, "フルスクリーンで表示(&F)", 10, 12, 160, 10, 0});
    c.push_back({kFullColorBox, K::CheckBox, "フルカラーで表示(&C)", 190, 12, 160, 10, 0});
    c.push_back({1357, K::Static, "解像度(&R)", 10, 27, 48, 10, 0});
    c.push_back({kModeList, K::ComboBox, "", 60, 25, 310, 12, 0});
    c.push_back({kModeResetButton, K::Button, "解像度を戻す", 10, 44, 80, 16, 0});
    c.push_back({kBestModeButton, K::Button, "最高品質の解像度に設定する", 96, 44, 160, 16, 0});
    c.push_back({kStandardButton, K::Button, "標準的な設定にする", 262, 44, 108, 16, 0});
    c.push_back({1358, K::GroupBox, "その他", 4, 70, 178, 100, 0});
    c.push_back({kVsyncBox, K::CheckBox, "垂直同期を行う(&V)", 10, 80, 170, 10, 0});
    c.push_back({kHwCursorBox, K::CheckBox, "ハードウェアカーソルを使用する(&H)", 10, 92, 170, 10, 0});
    c.push_back({kShaderBox, K::CheckBox, "シェーダを使用する(&S)", 10, 104, 170, 10, 0});
    c.push_back({kMipMapBox, K::CheckBox, "ミップマップを使用する(&M)", 10, 116, 170, 10, 0});
    c.push_back({kWheelBox, K::CheckBox, "マウスホイールを使用する(&W)", 10, 128, 170, 10, 0});
    // Only the box that applies of each pair is shown (the display settings).
    c.push_back({kDwmBox, K::CheckBox, "DWMコンポジションを無効にする(&D)", 10, 140, 170, 10, 0});
    c.push_back({kD3D9On12Box, K::CheckBox, "D3D9On12を優先する(&T)", 10, 140, 170, 10, 0});
    c.push_back({kMovieSkipBox, K::CheckBox, "ムービーを再生しない(&O)", 10, 152, 170, 10, 0});
    c.push_back({kEvrBox, K::CheckBox, "ムービーを新しい方式で再生する(&E)", 10, 152, 170, 10, 0});
    c.push_back({kNetworkGroup, K::GroupBox, "ネットワーク", 186, 70, 190, 52, 0});
    c.push_back({kConnectNetworkBox, K::CheckBox, "インターネットに接続する(&N)", 192, 80, 182, 10, 0});
    c.push_back({kAutoUpdateBox, K::CheckBox, "起動時にアップデートをチェックする(&U)", 192, 92, 182, 10, 0});
    // The account rows reach down to 128 + 12 = 140 and so overlap the pad group, which starts at
    // 124. The launcher hides them at WM_INITDIALOG; showing them here needs a new layout.
    c.push_back({kAccountUserLabel, K::Static, "ユーザー名", 192, 104, 40, 10, 0});
    c.push_back({kAccountUserEdit, K::Edit, "", 234, 104, 136, 10, 0});
    c.push_back({kAccountPasswordLabel, K::Static, "パスワード", 192, 116, 40, 10, 0});
    c.push_back({kAccountPasswordEdit, K::Edit, "", 234, 116, 136, 10, sys::CS_PASSWORD});
    c.push_back({kAccountClearButton, K::Button, "クリア", 192, 128, 40, 12, 0});
    c.push_back({kLoginTestButton, K::Button, "接続テスト", 234, 128, 80, 12, 0});
    c.push_back({1359, K::GroupBox, "ゲームパッド", 186, 124, 190, 46, 0});
    c.push_back({kPadEnableBox, K::CheckBox, "ゲームパッドを使用する(&P)", 192, 134, 180, 10, 0});
    c.push_back({kPadModeCombo, K::ComboBox, "", 192, 150, 40, 12, 0});
    c.push_back({kPadDeviceCombo, K::ComboBox, "", 236, 150, 134, 12, 0});
    c.push_back({kLauncherPageResetButton, K::Button, "このページを初期設定に戻す", 236, 176, 140, 16, 0});
    return m;
  }();
  return model;
}

// Copies the network globals into the controls, so callers change ConnectNetwork or AutoUpdate
// first. The update box and the account controls can be used only while the connection is on. It
// enables controls but does not show or hide them.
void RefreshNetworkBox(sys::Dialog& page) {
  page.CheckButton(kConnectNetworkBox, ConnectNetwork ? 1 : 0);
  page.CheckButton(kAutoUpdateBox, AutoUpdate ? 1 : 0);
  page.EnableItem(kAutoUpdateBox, ConnectNetwork != 0);
  for (int id : kAccountControls) page.EnableItem(id, ConnectNetwork != 0);
  std::string user, password;
  if (ReadAccountFields(&user, &password)) {
    page.SetItemText(kAccountUserEdit, sys::Cp932ToUtf8(user));
    page.SetItemText(kAccountPasswordEdit, sys::Cp932ToUtf8(password));
  }
  // Wipes the local copies of the name and password before the strings give their memory back,
  // also when the read failed.
  sys::SecureZero(user);
  sys::SecureZero(password);
  page.SetItemText(kLoginTestButton, TheLoginTest().Running() ? "ログイン中です…" : "ログインテスト");
}

// Handles the page's own messages; button and combo commands go on to Command with the id from the
// low word and the notification code from the high word.
sys::INT_PTR SettingsPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      // The account stays out of the launcher.
      for (int id : kAccountControls) {
        page.EnableItem(id, false);
        page.ShowItem(id, false);
      }
      for (const PageTip& t : kPageTips) {
        if (page.Item(t.control)) AttachTooltip(page, t.control, t.text);
      }
      InitDisplayPage(&page);
      // Raised around the filling of the mode combo, so that Command ignores what the filling
      // triggers. Each raise needs its matching decrease, or the page would stop reacting to
      // commands.
      ++PadPageInitCounter();
      page.ClearItems(kPadModeCombo);
      page.AddItem(kPadModeCombo, "自動");
      page.AddItem(kPadModeCombo, "選ぶ");
      sys::FitComboDropWidth(page, kPadModeCombo);
      --PadPageInitCounter();
      InitPadGroup(page);
      RefreshNetworkBox(page);
      // The hidden account controls stay hidden whatever the refresh did.
      for (int id : kAccountControls) page.ShowItem(id, false);
      return 1;
    }
    case sys::WM_COMMAND:
      return Command(page, static_cast<int>(sys::LOWORD(wparam)), sys::HIWORD(wparam));
    case sys::WM_NOTIFY:
      // The arrow of the split button opens the choice of monitors; a press on the button itself
      // arrives as WM_COMMAND and uses the stored adapter.
      if (static_cast<int>(wparam) == kBestModeButton && lparam == sys::BCN_DROPDOWN) {
        BestModeMenu(page);
        return 1;
      }
      return 0;
    case sys::WM_DESTROY:
      page.EnableItem(kPadDeviceCombo, false);
      // The login timer may still fire after this; clearing the pointer keeps it from refreshing a
      // destroyed page. Another page's pointer is left alone.
      if (g_login_page == &page) g_login_page = nullptr;
      return 0;
    default:
      return 0;
  }
}

}  // namespace varune::app
