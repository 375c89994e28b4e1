/*
 * Runs the modal start dialog. LauncherDlgProc receives the messages, the helpers above it act on
 * them, and g_state carries the current page, the timers and the spawned tool between calls.
 * Set-up puts in the first tab page, fills the display modes and starts a poll that unlocks the
 * start button once the loaders are done. Start ends the dialog with 1, after a question if the
 * mode list is empty; cancel and close end it with 2. The timer callbacks get no dialog of their
 * own, so they rely on g_state being filled at WM_INITDIALOG and cleared at WM_DESTROY.
 */
#include "app/launcher.h"

#include <string>
#include <vector>

#include "app/display_settings.h"
#include "app/launcher_settings_page.h"
#include "app/news_page.h"
#include "platform/archive.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/program_info.h"
#include "sys/codepage.h"
#include "sys/opener.h"
#include "sys/timer.h"

namespace varune::app {

namespace detail_launcher {

constexpr sys::UINT_PTR kToolTimerId = 1;
constexpr sys::UINT_PTR kLoadingTimerId = 2;
// While the archives still load, how often the start button asks (ms).
constexpr sys::UINT kLoadingPoll = sys::USER_TIMER_MINIMUM;

// One launcher at a time.
struct LauncherState {
  // Set from WM_INITDIALOG to WM_DESTROY; while it is null, LoadingTimer does nothing.
  sys::Dialog* dialog = nullptr;
  int tab = 0;
  sys::Dialog* page = nullptr;
  int last_command = 0;
  // The id SetTimer returned, needed to kill the timer; 0 means none is running. The same holds
  // for tool_timer.
  sys::UINT_PTR loading_timer = 0;
  // The process SpawnProgram reported for the tool; 0 when none is being watched.
  long tool = 0;
  sys::UINT_PTR tool_timer = 0;
};
LauncherState g_state;

// A function-local static exists from its first use on, whatever the order in which other statics
// are set up.
std::function<bool()>& LoadersDoneSeam() {
  static std::function<bool()> seam;
  return seam;
}

bool LoadersDone() { return LoadersDoneSeam() ? LoadersDoneSeam()() : ArchiveLoadersDone(); }

// Called by the timer and once directly from WM_INITDIALOG. Until the loaders are done it leaves
// everything alone and waits for the next tick; then it unlocks the button and kills its own
// timer.
void LoadingTimer(sys::HWND, sys::UINT, sys::UINT_PTR, sys::DWORD) {
  if (!g_state.dialog || !LoadersDone()) return;
  g_state.dialog->SetItemText(kLauncherStartButton, kStartCaption);
  g_state.dialog->EnableItem(kLauncherStartButton, true);
  sys::KillTimer(nullptr, g_state.loading_timer);
  g_state.loading_timer = 0;
}

// Polls whether the spawned tool has ended. Once it has, both fields go back to 0, so WM_DESTROY
// finds nothing left to kill or release.
void ToolTimer(sys::HWND, sys::UINT, sys::UINT_PTR, sys::DWORD) {
  if (g_state.tool != 0 && !sys::ProgramEnded(g_state.tool)) return;
  sys::KillTimer(nullptr, g_state.tool_timer);
  g_state.tool_timer = 0;
  g_state.tool = 0;
}

void ShowPage(sys::Dialog& dialog, int tab) {
  // The pointer is cleared before the next page is created, so a message arriving during creation
  // cannot reach the destroyed page.
  if (g_state.page) sys::DestroyDialog(g_state.page);
  g_state.page = nullptr;
  g_state.tab = tab;
  // Null for a tab other than 0 or 1; the launcher then has no page, so users of g_state.page must
  // test it.
  g_state.page = CreateLauncherPage(dialog, tab, 0);
}

void OpenManual() {
  const char* path = GetFilePath(DataPathTable, 4, "manual.pdf");
  // The path is CP932 and the opener gets UTF-8. A null path becomes an empty string, since
  // std::string must not be built from null.
  const std::string target = sys::Cp932ToUtf8(path ? path : "");
  if (sys::OpenWithDesktop(target) != sys::OpenResult::Opened) {
    LogPrintf("launcher: the manual could not be opened: %s", path ? path : "");
  }
}

void StartKeyConfiguration(sys::Dialog& dialog) {
  const char* path = GetFilePath(DataPathTable, 0, "padconfig.exe");
  long process = 0;
  const std::vector<std::string> argv{sys::Cp932ToUtf8(path ? path : ""),
                                      std::to_string(reinterpret_cast<std::uintptr_t>(&dialog))};
  // The null test comes first, so the empty program name that argv holds for a null path is not
  // spawned.
  if (!path || sys::SpawnProgram(argv, &process) != 0) {
    const std::string text = sys::Utf8ToCp932(kKeyConfigError);
    const std::string caption = sys::Utf8ToCp932("エラー");
    sys::MessageBoxA(nullptr, text.c_str(), caption.c_str(), sys::MB_ICONWARNING);
    return;
  }
  // An earlier tool is let go before its value is overwritten; after that, WM_DESTROY could no
  // longer release it.
  if (g_state.tool) sys::ReleaseProgram(g_state.tool);
  g_state.tool = process;
  g_state.tool_timer = sys::SetTimer(nullptr, kToolTimerId, 100, &ToolTimer);
}

// With at least one mode listed the game starts at once. With none, the settings tab is brought up
// first, so that a player who answers No is already where the mode can be changed.
void StartPressed(sys::Dialog& dialog) {
  if (!Display().shown_modes.empty()) {
    dialog.End(1);
    return;
  }
  if (g_state.tab != 1) {
    dialog.SetSelection(kLauncherTabControl, 1);
    ShowPage(dialog, 1);
  }
  const std::string text = sys::Utf8ToCp932(kNoModeQuestion);
  // MB_DEFBUTTON2 makes No the default, so pressing Enter without reading does not start the game.
  if (sys::MessageBoxA(nullptr, text.c_str(), nullptr, sys::MB_YESNO | sys::MB_DEFBUTTON2 | sys::MB_ICONWARNING) ==
      sys::IDYES) {
    dialog.End(1);
  }
}

}  // namespace detail_launcher

using namespace detail_launcher;

void SetLoadersDoneForTest(std::function<bool()> done) { LoadersDoneSeam() = std::move(done); }
sys::Dialog* CurrentLauncherPage() { return g_state.page; }
int CurrentLauncherTab() { return g_state.tab; }

const sys::DialogModel& LauncherTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 127;
    m.caption = "brevane";
    m.width = 400;
    m.height = 248;
    using K = sys::ControlKind;
    m.controls = {
        {kLauncherTabControl, K::Tab, "", 6, 6, 388, 216, 0},
        {kManualLink, K::Link, "マニュアルの表示", 8, 230, 80, 10, 0},
        {kKeyConfigButton, K::Button, "キーカスタマイズ", 210, 226, 80, 16, sys::CS_HIDDEN | sys::CS_DISABLED},
        {kLauncherStartButton, K::Button, kStartCaption, 296, 226, 98, 16, sys::CS_DEFAULT, sys::DialogRole::Yes},
    };
    m.default_id = kLauncherStartButton;
    // No control of this template has the id 2; the number matches the case in WM_COMMAND that
    // ends the dialog with 2.
    m.cancel_id = 2;
    m.unattended_id = kLauncherStartButton;
    return m;
  }();
  return model;
}

sys::Dialog* CreateLauncherPage(sys::Dialog& launcher, int page, sys::LPARAM parameter) {
  if (page == 0) return sys::CreateDialogParam(NewsPageTemplate(), launcher, kLauncherTabControl, &NewsPageProc, parameter);
  if (page == 1) {
    return sys::CreateDialogParam(LauncherSettingsPageTemplate(), launcher, kLauncherTabControl, &SettingsPageProc,
                                  parameter);
  }
  return nullptr;
}

sys::INT_PTR LauncherDlgProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG:
      // Clears what an earlier run may have left. The dialog pointer must be set before
      // LoadingTimer is called below, which returns early without it.
      g_state = {};
      g_state.dialog = &dialog;
      dialog.SetCaption(sys::Cp932ToUtf8(GetFileDescription()));
      dialog.ShowItem(kManualLink, false);
      dialog.ClearItems(kLauncherTabControl);
      dialog.AddItem(kLauncherTabControl, "お知らせ");
      dialog.AddItem(kLauncherTabControl, "環境設定");
      dialog.SetSelection(kLauncherTabControl, 0);
      ShowPage(dialog, 0);
      g_state.last_command = 0;
      // The start check needs the modes even when the settings page never opens.
      InitDisplayPage(nullptr);
      dialog.SetItemText(kLauncherStartButton, kLoadingCaption);
      dialog.EnableItem(kLauncherStartButton, false);
      // The archives are mostly loaded by now: then the button is ready at
      // once, else as soon as they are.
      g_state.loading_timer = sys::SetTimer(nullptr, kLoadingTimerId, kLoadingPoll, &LoadingTimer);
      // The direct call comes after SetTimer because LoadingTimer kills the timer by the stored
      // id; called earlier, it would leave the new timer running.
      LoadingTimer(nullptr, sys::WM_TIMER, kLoadingTimerId, 0);
      return 1;
    case sys::WM_NOTIFY:
      // WM_NOTIFY carries the control id in wparam and the bare notification code in lparam here,
      // not a pointer to an NMHDR.
      if (static_cast<int>(wparam) == kLauncherTabControl && lparam == sys::TCN_SELCHANGE) {
        const int tab = dialog.Selection(kLauncherTabControl);
        ShowPage(dialog, tab);
        return 1;
      }
      if (static_cast<int>(wparam) == kManualLink && lparam == sys::NM_CLICK) {
        OpenManual();
        return 1;
      }
      return 0;
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      g_state.last_command = id;
      switch (id) {
        case kLauncherStartButton:
          StartPressed(dialog);
          return 1;
        case 2:
          dialog.End(2);
          return 1;
        case kKeyConfigButton:
          StartKeyConfiguration(dialog);
          return 1;
        case kManualLink:
          OpenManual();
          return 1;
        default:
          return 0;
      }
    }
    case sys::WM_CLOSE:
      dialog.End(2);
      return 1;
    case kLauncherDpiChanged:
      if (g_state.page) g_state.page->Send(kNewsDpiChanged, wparam, lparam);
      return 1;
    case sys::WM_DESTROY:
      // These timers belong to no window, so destroying the dialog does not stop them; they must
      // be killed by id before g_state is cleared.
      if (g_state.loading_timer) sys::KillTimer(nullptr, g_state.loading_timer);
      if (g_state.tool_timer) sys::KillTimer(nullptr, g_state.tool_timer);
      if (g_state.tool) sys::ReleaseProgram(g_state.tool);
      g_state = {};
      return 1;
    default:
      return 0;
  }
}

int RunLauncher() {
  const sys::INT_PTR result = sys::DialogBoxParam(LauncherTemplate(), nullptr, &LauncherDlgProc, 0);
  // Any result other than 1 counts as leaving, so a dialog that fails with -1 gives 2 and does not
  // start the game.
  const int answer = result == 1 ? 1 : 2;
  LogPrintf(answer == 1 ? "launcher: the game starts" : "launcher: the player left (%d)", answer);
  return answer;
}

const sys::DialogModel& DirectXNoticeTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 114;
    m.caption = "brevane";
    m.width = 266;
    m.height = 110;
    using K = sys::ControlKind;
    m.controls = {
        {1362, K::Static,
         "DirectXのシェーダコンパイラが見つかりません。\r\nDirectXを更新すると正常に動作するようになります。", 8, 8,
         250, 60, 0},
        {2, K::Button, "DirectXをダウンロード", 8, 86, 122, 16, 0},
        {1, K::Button, "このままゲームをプレイする", 136, 86, 122, 16, sys::CS_DEFAULT, sys::DialogRole::Yes},
    };
    m.default_id = 1;
    // Default and cancel both name button 1, so dismissing the notice means playing on; the answer
    // 2 takes a press of the other button.
    m.cancel_id = 1;
    return m;
  }();
  return model;
}

sys::INT_PTR DirectXNoticeDlgProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  switch (message) {
    case sys::WM_INITDIALOG:
      dialog.SetCaption(sys::Cp932ToUtf8(GetFileDescription()));
      sys::MessageBeep(sys::MB_ICONWARNING);
      return 0;
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      if (id == 1 || id == 2) {
        dialog.End(id);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace varune::app
