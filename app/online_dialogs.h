#pragma once
// The shell's online dialogs: the update check with its offer and the
// download dialog (template 130), the screenshot upload (template 125) and
// the support mail. The requests themselves are platform/online.h's.
#include <cstdint>
#include <string>
#include <vector>

#include "sys/dialog.h"

namespace varune::app {

// --- Update check ---------------------------------------------------------
constexpr int kDownloadDialog = 130;
constexpr int kDownloadText = 1301;
constexpr int kDownloadBar = 1302;
const sys::DialogModel& DownloadDialogTemplate();
// Runs the download dialog over the id-4 entries of UpdateEntries; 1 when
// every file was saved, 3 after an error or a cancel.
int RunDownloadDialog(sys::HWND owner, const std::string& title_cp932);
// Asks the update server, offers what it answers and downloads it on
// agreement. The download is saved (the player is told where) and never
// run: the answer is always 0, so the caller goes on.
int CheckForUpdate(sys::HWND owner);

// --- Screenshot upload ----------------------------------------------------
constexpr int kUploadDialog = 125;
constexpr int kUploadRules = 1303;
constexpr int kUploadTitleLabel = 1304;
constexpr int kUploadTitle = 1305;
constexpr int kUploadSpoiler = 1306;
const sys::DialogModel& UploadDialogTemplate();
// The dialog for a saved picture (CP932 path); the server's answer is
// shown after it closes.
void ShowUploadDialog(sys::HWND owner, const std::string& path_cp932);

// --- Support mail ---------------------------------------------------------
// The maker's support address.
constexpr char kSupportAddress[] = "support@quillfen.example";
// The clipboard's UTF-16LE bytes: the log file, "support.txt", a 16-bit zero.
std::vector<std::uint8_t> SupportMailClipboardBytes();
// The mailto URL, every byte outside printable ASCII percent-encoded (UTF-8).
std::string SupportMailUrl();
// Puts the report on the clipboard and opens the mail.
void SendSupportMail(sys::HWND owner);

}  // namespace varune::app
