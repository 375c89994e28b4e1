/*
 * Runs the modal settings dialog and swaps its tab pages. One table ties a tab index to its label,
 * command, template and procedure, and the lookups go through it. OpenSettingsDialog passes a
 * command to SettingsDialogProc, which picks the tab, remembers it and creates its page as a child
 * dialog; a tab change destroys the old page before it creates the new one. The live page and the
 * remembered tab are shared variables, so the code serves one open settings dialog at a time.
 */
#include "app/settings_dialog.h"

#include "app/dialog_mode.h"
#include "app/message_page.h"
#include "app/other_page.h"
#include "app/sound_page.h"
#include "app/system_info_page.h"
#include "app/voice_page.h"
#include "platform/shell_settings.h"
#include "sys/codepage.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"

namespace varune::app {

namespace detail_settings_dialog {

struct PageEntry {
  const char* label;
  unsigned command;
  const sys::DialogModel* model;
  sys::DialogProc procedure;
};

// Built on the first call and handed out writable, so that SetSettingsPage can change an entry in
// place. The row order is the tab order, which is not the command order: 41012 is tab 0 and 41011
// is tab 4.
PageEntry* SettingsPages() {
  static PageEntry pages[kSettingsTabCount] = {
      {"サウンド", 41012, &SoundPageTemplate(), &SoundPageProc},
      {"メッセージ", 41013, &MessagePageTemplate(), &MessagePageProc},
      {"ボイス", 41015, &VoicePageTemplate(), &VoicePageProc},
      {"その他", 41014, &OtherPageTemplate(), &OtherPageProc},
      {"動作環境", 41011, &SystemInfoPageTemplate(), &SystemInfoPageProc},
  };
  return pages;
}

// Outlives the dialog. Its setter stores what it is given, so WM_INITDIALOG tests the range before
// use.
int g_remembered_tab = 0;
sys::Dialog* g_current_page = nullptr;

}  // namespace detail_settings_dialog

using namespace detail_settings_dialog;

int SettingsTabOfCommand(unsigned command) {
  for (int i = 0; i < kSettingsTabCount; ++i) {
    if (SettingsPages()[i].command == command) return i;
  }
  return -1;
}

unsigned SettingsTabCommand(int tab) {
  return tab >= 0 && tab < kSettingsTabCount ? SettingsPages()[tab].command : 0;
}

const char* SettingsTabLabel(int tab) { return tab >= 0 && tab < kSettingsTabCount ? SettingsPages()[tab].label : ""; }

// An unknown command is ignored. The change takes effect when CreateSettingsPage next reads the
// entry.
void SetSettingsPage(unsigned command, const sys::DialogModel* model, sys::DialogProc procedure) {
  const int tab = SettingsTabOfCommand(command);
  if (tab < 0) return;
  SettingsPages()[tab].model = model;
  SettingsPages()[tab].procedure = std::move(procedure);
}

const sys::DialogModel& SettingsDialogTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 113;
    m.caption = "環境設定";
    m.width = 300;
    m.height = 250;
    m.controls = {
        {kSettingsTabControl, sys::ControlKind::Tab, "", 6, 6, 288, 214, 0},
        {1, sys::ControlKind::Button, "閉じる", 234, 226, 60, 16, sys::CS_DEFAULT, sys::DialogRole::Cancel},
    };
    m.default_id = 1;
    m.cancel_id = 1;
    return m;
  }();
  return model;
}

int RememberedSettingsTab() { return g_remembered_tab; }
void SetRememberedSettingsTab(int tab) { g_remembered_tab = tab; }
sys::Dialog* CurrentSettingsPage() { return g_current_page; }

sys::Dialog* CreateSettingsPage(sys::Dialog& dialog, unsigned command) {
  const int tab = SettingsTabOfCommand(command);
  if (tab < 0 || !SettingsPages()[tab].model) return nullptr;
  return sys::CreateDialogParam(*SettingsPages()[tab].model, dialog, kSettingsTabControl, SettingsPages()[tab].procedure, 0);
}

sys::INT_PTR SettingsDialogProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      for (int i = 0; i < kSettingsTabCount; ++i) dialog.AddItem(kSettingsTabControl, SettingsPages()[i].label);
      // A known command wins over the remembered tab, which wins over tab 0: 41014 opens tab 3,
      // while command 0 with tab 2 remembered opens tab 2.
      const int asked = SettingsTabOfCommand(static_cast<unsigned>(lparam));
      const int tab = asked >= 0 ? asked : (g_remembered_tab >= 0 && g_remembered_tab < kSettingsTabCount ? g_remembered_tab : 0);
      g_remembered_tab = tab;
      dialog.SetSelection(kSettingsTabControl, tab);
      g_current_page = CreateSettingsPage(dialog, SettingsPages()[tab].command);
      return 1;
    }
    case sys::WM_NOTIFY:
      if (wparam == static_cast<sys::WPARAM>(kSettingsTabControl) && lparam == sys::TCN_SELCHANGE) {
        // The old page stores its values as it goes, before the new one reads them.
        if (g_current_page) sys::DestroyDialog(g_current_page);
        // Cleared before the selection is read: without a valid selection no new page is made, and
        // the pointer must not go on naming the destroyed one.
        g_current_page = nullptr;
        const int tab = dialog.Selection(kSettingsTabControl);
        if (tab >= 0 && tab < kSettingsTabCount) {
          g_remembered_tab = tab;
          g_current_page = CreateSettingsPage(dialog, SettingsPages()[tab].command);
        }
        return 1;
      }
      return 0;
    case sys::WM_COMMAND:
    case sys::WM_CLOSE:
      dialog.End(0);
      return 1;
    case sys::WM_DESTROY:
      // The page goes with the dialog.
      g_current_page = nullptr;
      return 1;
    default:
      return 0;
  }
}

void OpenSettingsDialog(unsigned command) {
  EnableDialogBox(true);
  // Blocks until the dialog ends, so dialog-box mode spans its whole life and the main window gets
  // its message afterwards.
  sys::DialogBoxParam(SettingsDialogTemplate(), sys::MainWindow(), &SettingsDialogProc,
                      static_cast<sys::LPARAM>(command));
  g_current_page = nullptr;
  EnableDialogBox(false);
  sys::PostMessage(sys::MainWindow(), WM_GAME_SETTINGS, 0, 0);
}

void OpenConfigOperation() { OpenSettingsDialog(41012); }

void MoveControlDown(sys::Dialog& page, int control, int dy) {
  sys::Control* c = page.Item(control);
  if (c) c->y += dy / sys::kDialogUnitPixels;
}

bool AskResetPage(sys::Dialog& page) {
  (void)page;  // the box is owned by the page
  // The constants are converted to CP932 for the ANSI message box. No is the default button, so a
  // bare Enter keeps the settings.
  const std::string text = sys::Utf8ToCp932(kResetQuestion);
  const std::string caption = sys::Utf8ToCp932(kResetCaption);
  return sys::MessageBoxA(sys::MainWindow(), text.c_str(), caption.c_str(),
                          sys::MB_YESNO | sys::MB_ICONQUESTION | sys::MB_DEFBUTTON2) == sys::IDYES;
}

}  // namespace varune::app
