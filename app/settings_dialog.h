#pragma once
// The settings dialog "環境設定" (template 113): a close button and a tab
// control whose pages are child dialogs, one alive at a time. The sound page
// is in sound_page.h; the other pages register themselves here.
#include "sys/dialog.h"

namespace varune::app {

constexpr int kSettingsTabControl = 1270;
constexpr int kSettingsTabCount = 5;

// The tab of a command (41011 … 41015), or -1.
int SettingsTabOfCommand(unsigned command);
// The command and label of a tab (0 … 4, in tab order).
unsigned SettingsTabCommand(int tab);
const char* SettingsTabLabel(int tab);

// Installs the template and procedure of a page (the page of that command);
// null model: the tab stays empty.
void SetSettingsPage(unsigned command, const sys::DialogModel* model, sys::DialogProc procedure);

// Template 113.
const sys::DialogModel& SettingsDialogTemplate();

// Shows the dialog modally on the tab of the command, in dialog-box mode;
// posts 1046 to the main window when it closes.
void OpenSettingsDialog(unsigned command);
// The operation behind the scripts' _OpenConfig: the "サウンド" tab.
void OpenConfigOperation();
sys::INT_PTR SettingsDialogProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// The page of the command in the tab control, or null.
sys::Dialog* CreateSettingsPage(sys::Dialog& dialog, unsigned command);

// The remembered tab (kept for the whole run) and the live page.
int RememberedSettingsTab();
void SetRememberedSettingsTab(int tab);
sys::Dialog* CurrentSettingsPage();

// Moves a control of a page down by dy pixels.
void MoveControlDown(sys::Dialog& page, int control, int dy);

// The reset question of every page: true on Yes.
bool AskResetPage(sys::Dialog& page);
constexpr const char* kResetQuestion = "このページの設定を全て初期設定に戻しますか？";
constexpr const char* kResetCaption = "確認";
constexpr const char* kResetButton = "このページを初期設定に戻す";

}  // namespace varune::app
