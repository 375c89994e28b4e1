// The window menu (menu 134), the accelerators (table 103) and the
// commands they give.
#include <cstdio>
#include <string>
#include <vector>

#include "app/dialog_mode.h"
#include "app/main_window.h"
#include "app/placement.h"
#include "app/services.h"
#include "data/battle_options.h"
#include "data/save_file.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/file.h"
#include "sys/input.h"
#include "sys/main_window.h"
#include "sys/opener.h"
#include "sysmenu/flows.h"

namespace varune::app {

namespace {

using sys::HMENU;
using sys::HWND;

void Item(HMENU menu, unsigned id, const char* utf8) { sys::AppendMenuW8(menu, sys::MF_STRING, id, utf8); }
void Separator(HMENU menu) { sys::AppendMenuW8(menu, sys::MF_SEPARATOR, 0, ""); }
// With MF_POPUP the id argument carries the handle of the submenu, hence the cast.
void Popup(HMENU menu, HMENU popup, const std::string& utf8) {
  sys::AppendMenuW8(menu, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), utf8);
}

// Ten slot items (first .. first + 9) until the save scan names them.
HMENU SlotPopup(unsigned first) {
  HMENU p = sys::CreatePopupMenu();
  char caption[64];
  for (unsigned i = 0; i < 10; ++i) {
    // The last two digits of the first id give the slot: 40210 leaves 10, so its items read "011"
    // to "020". The automatic saves at 40300 start again at "001".
    const unsigned slot = (first % 100) + i;
    std::snprintf(caption, sizeof caption, "%03u: ----", slot + 1);
    Item(p, first + i, caption);
  }
  return p;
}

// One row serves both uses: LoadMainMenu makes the menu item from it and WebTarget finds the
// address by command. The address must not be empty, since an empty target means that no page was
// found.
struct WebPage {
  unsigned command;
  const char* caption;  // UTF-8 ("" for the two made from the program's names)
  const char* address;
};

// The maker's fixed addresses.
constexpr WebPage kWebPages[] = {
    {kCmdMakerSite, "", "https://www.quillfen.example/"},
    {kCmdProductPage, "", "https://www.quillfen.example/brevane/"},
    {kCmdMailOrderStore, "通販ストア「ミナト書房」のページ(&M)", "https://shop.minato-shobo.example/maker/quillfen/"},
    {kCmdCreatorShop, "クリエイターマーケット「ツクリバ」のショップ(&C)", "https://tsukuriba.example/shop/quillfen/"},
    {kCmdDownloadStoreA, "ダウンロードストア「デジコム」のページ(&D)", "https://www.digicom-dl.example/maker/quillfen/"},
    {kCmdDownloadStoreB, "ダウンロードストア「ゲームポート」のページ(&G)", "https://gameport-dl.example/circle/quillfen/"},
};

// A null name becomes an empty string before the conversion.
std::string Utf8(const char* cp932) { return sys::Cp932ToUtf8(cp932 ? cp932 : ""); }

constexpr const char* kFullScreenWarning =
    "フルスクリーンモードが解除されますがよろしいですか？\n動作が不安定になることがありますのでセーブをお奨めします。";

bool SystemFlag(int n) { return services().story->system_flag(n); }

// Despite the name, true for the last argument makes the item usable and false greys it.
void Gray(HMENU popup, unsigned id, bool enabled) {
  sys::EnableMenuItem(popup, id, sys::MF_BYCOMMAND | (enabled ? sys::MF_ENABLED : sys::MF_GRAYED | sys::MF_DISABLED));
}
// Works by position, which also reaches submenu entries that have no command id. Separators count
// as positions.
void GrayAt(HMENU popup, int position, bool enabled) {
  sys::EnableMenuItem(popup, static_cast<unsigned>(position),
                      sys::MF_BYPOSITION | (enabled ? sys::MF_ENABLED : sys::MF_GRAYED | sys::MF_DISABLED));
}
void Check(HMENU popup, unsigned id, bool checked) {
  sys::CheckMenuItem(popup, id, sys::MF_BYCOMMAND | (checked ? sys::MF_CHECKED : sys::MF_UNCHECKED));
}

// All three must hold: the network setting, a known account and system flag 13. The menu greys its
// item by this, and SaveScreenshotCommand asks again because a command can arrive without the menu
// having been opened.
bool UploadsAllowed() { return ConnectNetwork != 0 && !UserAccount.empty() && SystemFlag(13); }

// The commands marked D do nothing while a disguise is active.
bool IgnoredUnderDisguise(unsigned id) {
  // False means that the command still runs. The default is true, so a new command is blocked
  // under a disguise until it is listed here; slot and web page commands are blocked this way.
  switch (id) {
    case kCmdExit:
    case kCmdScreenshot:
    case kCmdScreenshotUpload:
    case kCmdFormatJpeg:
    case kCmdFormatPng:
    case kCmdFormatBmp:
    case kCmdSupportMail:
    case kCmdDisguise:
    case kCmdUndoDisguise:
    case kCmdRestartScripts:
    case kCmdFullScreenPopup:
    case kCmdLeavePopup:
    case kCmdTextVisible:
      return false;
    default:
      return true;
  }
}

// 41027 and 41032.
void ToggleDisguiseCommand(HWND window) {
  // An active disguise counts as available, so it can be taken off even when the disguise type of
  // the current screen mode is 0.
  if (!IsDisguiseAvailable()) return;
  Services& sv = services();
  sv.system_menu->toggle_disguise();
  // Asked after the toggle: the frame block is cleared only when the disguise has just gone, not
  // when it has been put on.
  if (!sv.system_menu->disguise_active()) GetFrameState().blocked = 0;
  DIApplication::PollMouseButtons();
  (void)window;
}

void SaveScreenshotCommand(HWND window, bool upload) {
  Services& sv = services();
  sv.shell->play_sound("se005");
  std::wstring path;
  const bool saved = sv.shell->save_screenshot("", &path);
  // The picture is already saved at this point. Only the upload is dropped when it was not asked
  // for, the save failed or uploads are not allowed.
  if (!upload || !saved || !UploadsAllowed()) return;
  const std::string narrow = sys::WideToCp932(path);
  // Lives until the function returns and so covers the whole time the upload dialog is open.
  DialogBoxScope scope;
  sv.shell->show_upload_dialog(window, narrow);
}

void OpenScreenshotFolder(HWND window) {
  if (!WindowMode && !ConfirmLeaveFullScreen(window, true)) return;
  wchar_t folder[kFilePathChars];
  if (!FormatFilePathW(folder, CurrentUserPathTable, 0, L"ss")) return;
  // Made first, so that there is a folder to open even before the first screenshot.
  sys::CreateDirectories(folder);
  const sys::OpenResult r = sys::OpenWithDesktop(sys::WideToUtf8(folder));
  if (r != sys::OpenResult::Opened) LogPrintf("%s", "The screenshot folder could not be opened.");
}

void SetCaptureFormat(int format) {
  // The values are 0 for BMP, 1 for JPEG and 3 for PNG; OnInitMenuPopup compares with the same
  // numbers for its check marks. The variable changes at once, the registry keeps the choice.
  CaptureFormat = format;
  WriteRegistryDwordIfChanged("main", "CaptureFormat", static_cast<std::uint32_t>(format), 3);
}

void ToggleTextVisible(HWND window) {
  varune::BtlTextVisible = varune::BtlTextVisible ? 0 : 1;
  WriteRegistryDwordIfChanged("main", "BtlTextVisible", static_cast<std::uint32_t>(varune::BtlTextVisible), 1);
  // Posted, not sent: the window handles it after this command has returned, when the new value is
  // already set and stored.
  sys::PostMessage(window, WM_GAME_SETTINGS, 0, 0);
}

void ShowFullScreenPopup(HWND window) {
  ShellState& s = Shell();
  // Without a full screen menu nothing happens, not even the sound.
  if (!s.fullscreen_menu) return;
  services().shell->play_sound("se001");
  int x = 0, y = 0;
  sys::GetCursorPos(&x, &y);
  DialogBoxScope scope;
  // The chosen item is not returned here; it reaches the window as a command of its own and runs
  // through OnCommand.
  sys::TrackPopupMenu(s.fullscreen_menu, sys::TPM_CENTERALIGN | sys::TPM_NOANIMATION, x, y, window);
}

}  // namespace

// Builds the bar from the inside out, each submenu before it is hung into its parent. The order is
// part of the contract: OnInitMenuPopup expects File as the first popup of the bar and addresses
// its entries by position, separators included, so moving or inserting an entry there means
// changing those positions too.
HMENU LoadMainMenu() {
  HMENU bar = sys::CreateMenu();

  HMENU file = sys::CreatePopupMenu();
  HMENU load = sys::CreatePopupMenu();
  for (unsigned i = 0; i < 10; ++i) {
    // Ten popups of ten items cover ids 40200 to 40299, slots 001 to 100. The tenth is written
    // "1&0" so that its access key is 0, as 1 is taken by the first.
    Popup(load, SlotPopup(40200 + 10 * i), i < 9 ? "ロード項目 &" + std::to_string(i + 1) : "ロード項目 1&0");
  }
  Popup(load, SlotPopup(40300), "ロード項目 &Auto");
  Item(load, 40310, "中断");
  HMENU save = sys::CreatePopupMenu();
  for (unsigned i = 0; i < 10; ++i) {
    Popup(save, SlotPopup(40400 + 10 * i), i < 9 ? "セーブ項目 &" + std::to_string(i + 1) : "セーブ項目 1&0");
  }
  Popup(file, load, "ロード(&L)");
  Popup(file, save, "セーブ(&S)");
  Separator(file);
  Item(file, kCmdQuickLoad, "クイックロード(&R)");
  Item(file, kCmdQuickSave, "クイックセーブ(&W)");
  Separator(file);
  Item(file, kCmdTitle, "タイトルに戻る(&T)");
  Separator(file);
  Item(file, kCmdExit, "終了(&X)\tAlt+F4");
  Popup(bar, file, "ファイル(&F)");

  HMENU view = sys::CreatePopupMenu();
  Item(view, kCmdScreenMode, "画面モード切替(&F)\tAlt+Enter");
  Separator(view);
  Item(view, kCmdScreenshot, "画像を保存する(&S)\tPrintScreen");
  Item(view, kCmdScreenshotUpload, "画像を保存して投稿する(&P)...\tCtrl+PrintScreen");
  HMENU format = sys::CreatePopupMenu();
  Item(format, kCmdFormatJpeg, "&JPEG");
  Item(format, kCmdFormatPng, "&PNG");
  Popup(view, format, "画像のフォーマット(&T)");
  Item(view, kCmdScreenshotFolder, "画像フォルダを開く(&D)");
  Popup(bar, view, "表示(&V)");

  HMENU settings = sys::CreatePopupMenu();
  Item(settings, kCmdSettings, "環境設定(&E)...");
  Separator(settings);
  Item(settings, kCmdSkipMode, "早送りモード(&S)\tF3");
  Item(settings, kCmdAutoMode, "自動送りモード(&A)\tF4");
  Item(settings, kCmdBacklog, "読み返し(&L)\tF5");
  Separator(settings);
  Item(settings, kCmdSystemMenu, "システムメニュー(&M)\tF6");
  Popup(bar, settings, "設定(&C)");

  HMENU help = sys::CreatePopupMenu();
  HMENU web = sys::CreatePopupMenu();
  // The first two captions are still empty here; PrepareMainMenu fills them in from the program's
  // names.
  for (const WebPage& page : kWebPages) Item(web, page.command, page.caption);
  Popup(help, web, "ウェブサイトに移動(&W)");
  Item(help, kCmdSupportMail, "サポートメールを送る(&S)");
  Separator(help);
  Item(help, kCmdDisguise, "画面偽装(&D)\tF1");
  Separator(help);
  Item(help, kCmdAbout, "バージョン情報(&A)");
  Popup(bar, help, "ヘルプ(&H)");
  return bar;
}

const sys::AcceleratorTable& MainAccelerators() {
  using sys::FALT;
  using sys::FSHIFT;
  using sys::FVIRTKEY;
  // Each row holds modifiers, key and command. F4 and Alt+F4 share key 0x73 and differ only in the
  // FALT modifier, so the modifiers must stay exact.
  static const sys::AcceleratorTable table{{
      {FVIRTKEY, 0x70, kCmdDisguise},                                   // F1
      {FVIRTKEY, 0x72, kCmdSkipMode},                                   // F3
      {FVIRTKEY, 0x73, kCmdAutoMode},                                   // F4
      {FVIRTKEY, 0x74, kCmdBacklog},                                    // F5
      {FVIRTKEY, 0x75, kCmdSystemMenu},                                 // F6
      {FVIRTKEY, 0x76, 41011},                                          // F7
      {FVIRTKEY, 0x77, 41012},                                          // F8
      {FVIRTKEY, 0x78, 41013},                                          // F9
      {FVIRTKEY, 0x79, 41014},                                          // F10
      {FVIRTKEY, 0x7A, 41015},                                          // F11
      {FVIRTKEY, 0x7B, kCmdTextVisible},                                // F12
      {static_cast<std::uint8_t>(FVIRTKEY | FALT), 0x73, kCmdExit},     // Alt+F4
      {static_cast<std::uint8_t>(FVIRTKEY | FALT), 0x0D, kCmdScreenMode},  // Alt+Enter
      {static_cast<std::uint8_t>(FVIRTKEY | FSHIFT), 'I', kCmdFpsOverlay},  // Shift+I
  }};
  return table;
}

void PrepareMainMenu(HMENU menu) {
  char caption[1024];
  // The names come in CP932, while the menu text is UTF-8 like the literals around them.
  std::snprintf(caption, sizeof caption, "%sへ移動%s", Utf8(GetCompanyName()).c_str(), "(&O)");
  sys::SetMenuItemText(menu, kCmdMakerSite, sys::MF_BYCOMMAND, caption);
  std::snprintf(caption, sizeof caption, "%sのページへ移動%s", Utf8(GetProductName()).c_str(), "(&P)");
  sys::SetMenuItemText(menu, kCmdProductPage, sys::MF_BYCOMMAND, caption);
}

std::string WebTarget(unsigned command) {
  for (const WebPage& page : kWebPages) {
    if (page.command == command) return page.address;
  }
  return {};
}

bool ConfirmLeaveFullScreen(HWND window, bool in_dialog_mode) {
  // The message box functions used here take CP932 text, so the UTF-8 literals are converted
  // first.
  const std::string text = sys::Utf8ToCp932(kFullScreenWarning);
  const std::string caption = sys::Utf8ToCp932("警告！");
  const int answer = in_dialog_mode ? MessageBoxInMode(window, text.c_str(), caption.c_str(), 0x134)
                                    : sys::MessageBoxA(window, text.c_str(), caption.c_str(), 0x134);
  // Only a clear yes allows the change; any other result counts as a refusal.
  if (answer != sys::IDYES) return false;
  return true;
}

// Returns true when the command was a web page and *result holds the answer for the window. False
// leaves *result untouched, and OnCommand goes on to treat the id as a slot command.
bool OpenWebPageCommand(HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam,
                        sys::LRESULT* result) {
  const unsigned id = sys::LOWORD(wparam);
  if (id < kCmdMakerSite || id > kCmdCreatorShop) return false;
  std::string target = WebTarget(id);
  if (target.empty()) return false;
  if (!WindowMode) {
    // A browser would open behind the full screen, so the game goes to window mode first, and only
    // with the player's consent.
    if (ConfirmLeaveFullScreen(window, false)) {
      SwitchScreenMode(kWindowMode);
    } else {
      // The empty target marks the refusal: the command then goes to DefWindowProc below, but the
      // function still returns true, so it is not tried as a slot command.
      target.clear();
    }
  }
  if (!target.empty()) {
    // A failure is only logged; the command counts as handled either way.
    if (sys::OpenWithDesktop(target) != sys::OpenResult::Opened) {
      LogPrintf("The web page of command %u could not be opened.", id);
    }
    *result = 0;
  } else {
    *result = sys::DefWindowProc(window, message, wparam, lparam);
  }
  return true;
}

// The one rule for the backlog, auto and skip commands. OnInitMenuPopup greys their items by it
// and OnCommand asks it again before acting, so both must keep using it. Other ids are reported as
// enabled.
bool StoryCommandEnabled(unsigned id) {
  Services& sv = services();
  // The story must be the top process, with no menu page or save and load menu over it and system
  // flag 8 clear. The quiet state below also wants the backlog hidden and all widget menus closed.
  const bool story_free = IsTopProcess("Script") && !sv.system_menu->page_open() &&
                          !sv.system_menu->save_load_menu_open() && !SystemFlag(8);
  const bool quiet = story_free && !sv.story->backlog_shown() && sv.widgets->menus_all_closed();
  switch (id) {
    case kCmdBacklog:
      return story_free && !SystemFlag(5) && sv.story->backlog_has_entries() && !sv.system_menu->box_open();
    // Auto mode that is already on stays enabled whatever the state, so that it can be switched
    // off; quiet is needed only to start it.
    case kCmdAutoMode: return sv.story->auto_mode() || quiet;
    // The same holds for skipping: system flag 4 bars starting it, not ending it.
    case kCmdSkipMode: return sv.story->skip_requested() || (quiet && !SystemFlag(4));
    default: return true;
  }
}

bool IsDisguiseAvailable() {
  if (services().system_menu->disguise_active()) return true;
  // Each screen mode has its own disguise type, and 0 means none for that mode.
  return (WindowMode ? WindowDisguiseType : FullScreenDisguiseType) != 0;
}

// Refreshes a popup just before it shows. The same steps run for whichever popup opens, by command
// id for single items and by position for whole popups. Order matters: the general enabling in
// step 4 comes before the single rules that grey items again.
void OnInitMenuPopup(HWND window, HMENU popup) {
  ShellState& s = Shell();
  Services& sv = services();
  const HMENU root = WindowMode ? sys::GetMenu(window) : s.fullscreen_menu;
  // True only for a popup hanging directly from the root, such as File; false for a nested one
  // such as the load list. Only direct popups are greyed or enabled as a whole.
  const bool direct = root && root->ParentOf(popup) == root;

  // 1, 2: the mode item's caption and the check marks.
  char caption[1024];
  // The caption names the mode the command leads to, not the present one.
  std::snprintf(caption, sizeof caption, "%s\tAlt+Enter", WindowMode ? kTextToFullScreen : kTextToWindowMode);
  sys::SetMenuItemText(popup, kCmdScreenMode, sys::MF_BYCOMMAND, caption);
  const bool disguised = sv.system_menu->disguise_active();
  Check(popup, kCmdSkipMode, sv.story->skip_in_effect());
  Check(popup, kCmdAutoMode, sv.story->auto_mode());
  Check(popup, kCmdDisguise, disguised);
  Check(popup, kCmdFormatJpeg, CaptureFormat == 1);
  Check(popup, kCmdFormatPng, CaptureFormat == 3);
  Check(popup, kCmdFormatBmp, CaptureFormat == 0);

  // 3: under a disguise only the way out stays.
  if (disguised) {
    if (direct) {
      // Greys everything first; the three commands after it are then enabled again. In the other
      // order they would be greyed too.
      for (int i = 0; i < sys::GetMenuItemCount(popup); ++i) GrayAt(popup, i, false);
    }
    Gray(popup, kCmdExit, true);
    Gray(popup, kCmdDisguise, true);
    Gray(popup, kCmdUndoDisguise, true);
    // Leaves before the later steps, which would enable items again.
    return;
  }

  // 4: the File popup.
  const bool box = sv.system_menu->box_open();
  if (direct) {
    // Undoes the greying left from an earlier disguise; the rules below then take away what is not
    // allowed now.
    for (int i = 0; i < sys::GetMenuItemCount(popup); ++i) GrayAt(popup, i, true);
    if (popup == sys::GetSubMenu(root, 0)) {
      const bool free = !sv.system_menu->save_load_menu_open() && !box;
      // Positions in the File popup: 0 load, 1 save, 3 quick load, 4 quick save, 6 title and 8
      // exit, with separators at 2, 5 and 7. Flag 0 governs both kinds of loading, flag 1 both
      // kinds of saving and flag 2 the title. Quick load also needs an existing save.
      GrayAt(popup, 0, SystemFlag(0) && free);
      GrayAt(popup, 1, SystemFlag(1) && free);
      GrayAt(popup, 3, SystemFlag(0) && free && sv.shell->quick_slot_has_save());
      GrayAt(popup, 4, SystemFlag(1) && free);
      GrayAt(popup, 6, SystemFlag(2) && !box);
      GrayAt(popup, 8, !sv.system_menu->quit_confirmation_open());
    }
  }

  // 5, 6: the story's commands.
  Gray(popup, kCmdBacklog, StoryCommandEnabled(kCmdBacklog));
  Gray(popup, kCmdSystemMenu, sv.system_menu->system_menu_allowed() && !box);
  Gray(popup, kCmdSettings, !box);
  Gray(popup, kCmdAutoMode, StoryCommandEnabled(kCmdAutoMode));
  Gray(popup, kCmdSkipMode, StoryCommandEnabled(kCmdSkipMode));

  // 7-9.
  Gray(popup, kCmdDisguise, IsDisguiseAvailable());
  Gray(popup, kCmdScreenMode, WindowMode);
  sv.shell->scan_save_headers(popup);
  Gray(popup, kCmdScreenshotUpload, UploadsAllowed());
}

// Runs one command of the menus or accelerators. Fixed ids are handled in the switch; the rest are
// tried as a web page and, failing that, passed on as a slot command.
sys::LRESULT OnCommand(HWND window, sys::WPARAM wparam, sys::LPARAM lparam) {
  Services& sv = services();
  const unsigned id = sys::LOWORD(wparam);
  // Checked before the switch, so it also covers the web page and slot commands at the end.
  if (IgnoredUnderDisguise(id) && sv.system_menu->disguise_active()) {
    return sys::DefWindowProc(window, sys::WM_COMMAND, wparam, lparam);
  }
  switch (id) {
    case kCmdQuickLoad:
      // Quick load and quick save borrow the ids of the first load and save items; the third
      // argument, -1 here and 0 for a menu slot, tells them apart.
      sv.system_menu->run_slot_command(40200, 1, -1);
      return 0;
    case kCmdQuickSave:
      sv.system_menu->run_slot_command(40400, -1, -1);
      return 0;
    case kCmdTitle:
      sv.system_menu->pre_restart();
      return 0;
    case kCmdExit:
      // Set before the message, since SendMessage returns only after WM_CLOSE has been handled and
      // the handler must already find it set.
      Shell().closing = true;
      sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
      return 0;
    case kCmdScreenMode:
      // Taken while the window still has its present place and size, before the switch changes
      // them.
      SaveWindowRect();
      ToggleScreenMode();
      return 0;
    case kCmdScreenshot:
      SaveScreenshotCommand(window, false);
      return 0;
    case kCmdScreenshotUpload:
      SaveScreenshotCommand(window, true);
      return 0;
    case kCmdFormatJpeg:
      SetCaptureFormat(1);
      return 0;
    case kCmdFormatPng:
      SetCaptureFormat(3);
      return 0;
    case kCmdFormatBmp:
      SetCaptureFormat(0);
      return 0;
    case kCmdScreenshotFolder:
      OpenScreenshotFolder(window);
      return 0;
    case 41011:
    case 41012:
    case 41013:
    case 41014:
    case 41015:
      // The five commands, F7 to F11, share this branch; the id passed on says which was chosen.
      sv.shell->open_settings_dialog(id);
      DIApplication::PollMouseButtons();
      return 0;
    case kCmdFpsOverlay:
      Shell().fps_overlay = !Shell().fps_overlay;
      return 0;
    // An accelerator reaches a greyed item's command too: it does nothing.
    case kCmdSkipMode:
      if (StoryCommandEnabled(id)) sv.story->toggle_skip_mode();
      return 0;
    case kCmdAutoMode:
      if (StoryCommandEnabled(id)) sv.story->toggle_auto_mode();
      return 0;
    case kCmdBacklog:
      if (StoryCommandEnabled(id)) sv.story->open_backlog();
      return 0;
    case kCmdSystemMenu:
      // The toggle runs first and its result picks the sound: "se001" for true, "se003" for false.
      sv.shell->play_sound(sv.system_menu->toggle_system_menu() ? "se001" : "se003");
      return 0;
    case kCmdSupportMail:
      // In full screen a refusal drops the mail; consent switches to window mode before it is
      // sent.
      if (!WindowMode) {
        if (!ConfirmLeaveFullScreen(window, true)) return 0;
        ToggleScreenMode();
      }
      sv.shell->send_support_mail(window);
      return 0;
    case kCmdDisguise:
      ToggleDisguiseCommand(window);
      return 0;
    case kCmdAbout: {
      {
        // The inner braces end the dialog scope before the mouse buttons are polled.
        DialogBoxScope scope;
        sv.shell->show_about_box(window);
      }
      DIApplication::PollMouseButtons();
      return 0;
    }
    case kCmdUndoDisguise:
      // Can only take a disguise off, while kCmdDisguise toggles it both ways.
      if (sv.system_menu->disguise_active()) ToggleDisguiseCommand(window);
      return 0;
    case kCmdRestartScripts:
      sv.story->restart_game_scripts();
      return 0;
    case kCmdFullScreenPopup:
      ShowFullScreenPopup(window);
      return 0;
    case kCmdLeavePopup:
      sv.shell->play_sound("se002");
      return 0;
    case kCmdTextVisible:
      ToggleTextVisible(window);
      return 0;
    default:
      break;
  }
  sys::LRESULT result = 0;
  if (OpenWebPageCommand(window, sys::WM_COMMAND, wparam, lparam, &result)) return result;
  const unsigned code = sys::HIWORD(wparam);
  // The notification code in the high word picks the mode: 0x7F01 gives -1, 0x7F00 gives 1, the
  // quiet load code gives kQuietLoad, any other gives 0.
  const int mode = code == 0x7F01 ? -1 : code == 0x7F00 ? 1 : code == data::kQuietLoadCode ? sysmenu::kQuietLoad : 0;
  sv.system_menu->run_slot_command(id, mode, 0);
  return 0;
}

}  // namespace varune::app
