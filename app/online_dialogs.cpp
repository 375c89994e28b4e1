/*
 * Runs three modal jobs that go through online services: the update check with its download
 * dialog, the screenshot upload and the support mail. Each dialog is a static model plus a
 * procedure. The calling function keeps a state struct on its stack and passes its address through
 * lparam, and WM_INITDIALOG stores that in user_data for later messages. The download runs in an
 * UpdateDownload worker that the dialog polls when idle, while the upload posts inside its own
 * command handler. Text for the message boxes and the server is CP932, while dialog items and the
 * literals here are UTF-8, so strings are converted at each border.
 */
#include "app/online_dialogs.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/online.h"
#include "platform/program_info.h"
#include "platform/text.h"
#include "sys/clipboard.h"
#include "sys/codepage.h"
#include "sys/opener.h"

namespace varune::app {
namespace {

// The literals in this source are UTF-8, so one must pass through here before it is joined to
// CP932 text or handed to Box as its text.
std::string Cp(const char* utf8) { return sys::Utf8ToCp932(utf8); }

// The two strings differ in encoding: the text must already be CP932, the caption is UTF-8 and is
// converted here. Passing a raw literal as the text would show garbled characters.
int Box(sys::HWND owner, const std::string& text_cp932, const char* caption_utf8, sys::UINT type) {
  return sys::MessageBoxA(owner, text_cp932.c_str(), Cp(caption_utf8).c_str(), type);
}

constexpr const char* kNoCheckNotice = "環境設定でアップデートのチェックを行わないようにすることが出来ます。";

// --- Download dialog ------------------------------------------------------

struct DownloadState {
  std::string title;  // CP932
  UpdateDownload download;
  // Serial of the progress last drawn. The text and the bar are touched only when the worker
  // reports a different one, not on every idle message.
  std::uint64_t shown_serial = 0;
};

// Ends the dialog with 1 for a complete download and with 3 for any other outcome. The decision is
// made in WM_ENTERIDLE alone; the cancel path only asks the worker to stop and leaves the ending
// to a later poll.
sys::INT_PTR DownloadProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  auto* state = static_cast<DownloadState*>(dialog.user_data);
  switch (message) {
    case sys::WM_INITDIALOG: {
      state = reinterpret_cast<DownloadState*>(lparam);
      // Stored before Start, since the idle handler finds the worker through user_data and does
      // nothing while that is null.
      dialog.user_data = state;
      dialog.SetCaption(sys::Cp932ToUtf8(state->title));
      // The bar counts in thousandths to match Progress::permille, so half done is position 500.
      dialog.SetRange(kDownloadBar, 0, 1000);
      dialog.SetPosition(kDownloadBar, 0);
      state->download.Start();
      return 1;
    }
    case sys::WM_ENTERIDLE: {
      // Idle messages that arrive after End are ignored, so an outcome is not reported twice.
      if (!state || dialog.ended()) return 1;
      const UpdateDownload::Progress p = state->download.progress();
      if (p.serial != state->shown_serial) {
        state->shown_serial = p.serial;
        dialog.SetItemText(kDownloadText, sys::Cp932ToUtf8(p.text));
        dialog.SetPosition(kDownloadBar, p.permille);
      }
      std::string error;
      const int result = state->download.Poll(&error);
      if (result == UpdateDownload::kRunning) return 1;
      // The worker has left the running state, so it is joined before the error box opens and the
      // dialog ends.
      state->download.Join();
      // An outcome without error text closes the dialog silently.
      if (!error.empty()) Box(nullptr, error, "エラー", sys::MB_OK | sys::MB_ICONERROR);
      dialog.End(result == UpdateDownload::kComplete ? 1 : 3);
      return 1;
    }
    case sys::WM_COMMAND: {
      // Cancelled() keeps a second press from asking again while the worker is still winding down.
      const int id = static_cast<int>(sys::LOWORD(wparam));
      // Enter sends 1: success is the worker's to report, never a key's.
      if (id != sys::IDCANCEL || !state || state->download.Cancelled()) return 1;
      if (Box(nullptr, Cp("アップデートを中断しますか？"), "確認",
              sys::MB_YESNO | sys::MB_ICONQUESTION | sys::MB_DEFBUTTON2) == sys::IDYES) {
        Box(nullptr, Cp(kNoCheckNotice), "お知らせ", sys::MB_OK | sys::MB_ICONINFORMATION);
        // Only a request: the dialog stays open until an idle poll sees that the worker is no
        // longer running.
        state->download.Cancel();
      }
      return 1;
    }
    case sys::WM_CLOSE:
      // Closing the window takes the Cancel button's path, so it asks the same question.
      return dialog.Send(sys::WM_COMMAND, sys::IDCANCEL, 0);
    case sys::WM_DESTROY:
      // Closed before the worker ended: stop it and wait for it.
      if (state && state->download.Poll() == UpdateDownload::kRunning) state->download.Cancel();
      if (state) state->download.Join();
      return 1;
    default:
      return 0;
  }
}

// --- Upload dialog --------------------------------------------------------

struct UploadState {
  std::string path;  // CP932
  // Stays false when the user cancels, and then ShowUploadDialog shows nothing after the dialog.
  bool notice = false;
  std::pair<std::string, std::string> shown;  // caption, text (CP932)
};

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Ends the dialog and leaves a caption and text, both CP932, for ShowUploadDialog to show once the
// dialog is gone. The message has to live in state because the dialog result is -1 on every path.
void Close(sys::Dialog& dialog, UploadState* state, std::pair<std::string, std::string> notice) {
  state->notice = true;
  state->shown = std::move(notice);
  dialog.End(-1);
}

sys::INT_PTR UploadProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  auto* state = static_cast<UploadState*>(dialog.user_data);
  switch (message) {
    case sys::WM_INITDIALOG: {
      state = reinterpret_cast<UploadState*>(lparam);
      dialog.user_data = state;
      std::string rules;
      // The rules are fetched before the user can type anything; without a connection the dialog
      // closes with the failure text.
      if (!WebGetText("../ss_regulation.php", nullptr, &rules)) {
        Close(dialog, state, {Cp("エラー"), ConnectionFailedText()});
        return 1;
      }
      // A leading '*' marks real rules. Any other answer, an empty one included, is taken as the
      // server's error message and shown as it came.
      if (rules.empty() || rules[0] != '*') {
        Close(dialog, state, {Cp("エラー"), rules});
        return 1;
      }
      dialog.SetItemText(kUploadRules, sys::Cp932ToUtf8(rules));
      dialog.LimitText(kUploadTitle, 140);
      return 1;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      if (id == sys::IDCANCEL) {
        dialog.End(-1);
        return 1;
      }
      if (id != sys::IDOK || !state) return 1;
      const std::string title = sys::Utf8ToCp932(dialog.ItemText(kUploadTitle));
      // An empty title keeps the dialog open, so the user can correct it.
      if (title.empty()) {
        Box(nullptr, Cp("タイトルを入力してください。"), "お知らせ", sys::MB_OK);
        return 1;
      }
      const bool spoiler = dialog.IsChecked(kUploadSpoiler) == 1;
      const std::string question = title + "\r\n" + Cp(spoiler ? "ネタバレ属性：あり" : "ネタバレ属性：なし") +
                                   "\r\n" + Cp("この内容でアップロードしてもよろしいですか？");
      if (Box(nullptr, question, "確認", sys::MB_YESNO | sys::MB_ICONQUESTION | sys::MB_DEFBUTTON2) != sys::IDYES) {
        return 1;
      }
      dialog.EnableItem(kUploadTitleLabel, false);
      dialog.EnableItem(kUploadTitle, false);
      dialog.SetItemText(kUploadRules, "\nデータをアップロード中です...");
      const std::string comment = sys::Utf8ToCp932(dialog.ItemText(kUploadTitle));
      // The form is given bare c_str() pointers, so path, file_name and comment must stay alive
      // and unchanged until PostScreenshot returns.
      const std::string file_name = BaseName(state->path);
      HttpForm form;
      form.files.push_back({"ss", state->path.c_str(), 0, file_name.c_str()});
      form.texts.push_back({"comment", comment.c_str()});
      form.texts.push_back({"secret", spoiler ? "1" : "0"});
      std::string answer;
      const bool posted = PostScreenshot(form, &answer) != 0;
      // Failure and success both end here: UploadNotice gets the post result together with the
      // parsed answer and picks the message.
      Close(dialog, state, UploadNotice(posted, ParseUploadAnswer(answer)));
      return 1;
    }
    case sys::WM_CLOSE:
      dialog.End(-1);
      return 1;
    default:
      return 0;
  }
}

// Percent-encodes every byte outside printable ASCII (and the blank).
std::string EscapeNonAscii(const std::string& utf8) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters, because a negative char would index outside kDigits. Byte 0xE3
  // becomes "%E3": 0xE3 >> 4 is 14, 'E', and 0xE3 & 15 is 3. '%', '&' and '?' pass through
  // unchanged, so a caller can hand in ready escapes but must not rely on this for separators
  // inside a value.
  for (unsigned char c : utf8) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Adds the raw bytes of the file to the end of out. A null path or a file that yields no block
// adds nothing, so a missing report file does not stop the support mail.
void AppendFile(const char* path_cp932, std::vector<std::uint8_t>* out) {
  if (!path_cp932) return;
  const std::wstring wide = MultiByteToWideString(path_cp932, -1, sys::CP_THREAD_ACP);
  sys::LocalBlock block = LoadFileBlockW(wide.c_str());
  if (block.data()) out->insert(out->end(), block.data(), block.data() + block.size());
}

}  // namespace

// ---------------------------------------------------------------------------

const sys::DialogModel& DownloadDialogTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = kDownloadDialog;
    m.caption = "更新プログラムをダウンロードしています...";
    m.width = 268;
    m.height = 87;
    m.controls = {
        {kDownloadText, sys::ControlKind::Static, "", 7, 7, 254, 30, sys::CS_CENTER},
        {kDownloadBar, sys::ControlKind::Progress, "", 7, 42, 254, 12, 0},
        {sys::IDCANCEL, sys::ControlKind::Button, "キャンセル", 104, 64, 60, 16, 0, sys::DialogRole::Cancel},
    };
    m.cancel_id = sys::IDCANCEL;
    return m;
  }();
  return model;
}

int RunDownloadDialog(sys::HWND owner, const std::string& title_cp932) {
  DownloadState state;
  state.title = title_cp932;
  const sys::INT_PTR result = sys::DialogBoxParam(DownloadDialogTemplate(), owner, &DownloadProc,
                                                  reinterpret_cast<sys::LPARAM>(&state));
  // The worker lives in state, a local, so it must be stopped and joined before this function
  // returns. Both calls may repeat what DownloadProc already did, so Cancel and Join have to
  // accept being called again.
  state.download.Cancel();
  state.download.Join();
  // Anything but 1, such as a dialog that could not be run, counts as not downloaded.
  return result == 1 ? 1 : 3;
}

int CheckForUpdate(sys::HWND owner) {
  UpdateLatest latest;
  // Happens before the server is asked, so the folder is emptied even when there turns out to be
  // no update.
  ClearDownloadFolder();
  {
    HttpClient client;
    std::string answer;
    const bool available = CheckUpdateAvailable(client, &answer);
    client.Close();
    if (!available) return 0;
    ReadUpdateEntries(answer, &latest);
  }
  std::string name;
  // The first name entry wins; without one the name stays empty.
  for (const auto& [id, value] : UpdateEntries()) {
    if (id == kUpdateName) {
      name = value;
      break;
    }
  }
  const std::string version = UpdateVersionText(name, UpdateVersionOf(latest));
  const std::string offer = version + Cp(" が見つかりました。\nアップデートを行いますか？");
  if (Box(owner, offer, "確認", sys::MB_YESNO | sys::MB_ICONQUESTION) != sys::IDYES) {
    Box(owner, Cp(kNoCheckNotice), "お知らせ", sys::MB_OK | sys::MB_ICONINFORMATION);
    return 0;
  }
  const std::string title = version + Cp(" をダウンロードしています...");
  if (RunDownloadDialog(owner, title) != 1) return 0;
  // Saved, never run: the player installs it.
  const std::string folder = sys::WideToCp932(DownloadFolder());
  LogPrintf("update: saved into %s", folder.c_str());
  Box(owner, Cp("更新ファイルを次のフォルダに保存しました。\n") + folder, "お知らせ", sys::MB_OK);
  return 0;
}

// ---------------------------------------------------------------------------

const sys::DialogModel& UploadDialogTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = kUploadDialog;
    m.caption = "スクリーンショットの投稿";
    m.width = 332;
    m.height = 201;
    m.controls = {
        {kUploadRules, sys::ControlKind::Static, "", 13, 7, 306, 126, 0},
        {kUploadTitleLabel, sys::ControlKind::Static, "タイトル", 13, 141, 40, 10, 0},
        {kUploadTitle, sys::ControlKind::Edit, "", 55, 138, 264, 14, 0},
        {kUploadSpoiler, sys::ControlKind::CheckBox, "ネタバレ扱いにする（サムネイルに表示されません）", 13, 158, 306,
         12, 0},
        {sys::IDOK, sys::ControlKind::Button, "送信する", 199, 178, 58, 16, sys::CS_DEFAULT, sys::DialogRole::Yes},
        {sys::IDCANCEL, sys::ControlKind::Button, "キャンセル", 261, 178, 58, 16, 0, sys::DialogRole::Cancel},
    };
    m.default_id = sys::IDOK;
    m.cancel_id = sys::IDCANCEL;
    return m;
  }();
  return model;
}

void ShowUploadDialog(sys::HWND owner, const std::string& path_cp932) {
  UploadState state;
  state.path = path_cp932;
  sys::DialogBoxParam(UploadDialogTemplate(), owner, &UploadProc, reinterpret_cast<sys::LPARAM>(&state));
  if (state.notice) {
    const std::string text = state.shown.second;
    sys::MessageBoxA(owner, text.c_str(), state.shown.first.c_str(), sys::MB_OK);
  }
}

// ---------------------------------------------------------------------------

std::vector<std::uint8_t> SupportMailClipboardBytes() {
  std::vector<std::uint8_t> bytes;
  const std::string log = sys::WideToCp932(LogCurrentPath());
  if (!log.empty()) AppendFile(log.c_str(), &bytes);
  AppendFile(GetFilePath(CurrentDataPathTable, 4, "support.txt"), &bytes);
  // Two zero bytes form the 16-bit terminator at which SendSupportMail stops reading.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::string SupportMailUrl() {
  const std::string subject = sys::Cp932ToUtf8(GetFileDescription()) + ":サポート依頼";
  // The line breaks are already written as %0D%0A. EscapeNonAscii leaves '%' alone, so they reach
  // the mail program intact while the Japanese text is encoded.
  const std::string body =
      "%0D%0ACtrlキーを押しながら、Vを押してください。%0D%0A前回動作時のレポートが貼り付けられます。%0D%0A";
  return std::string("mailto:") + kSupportAddress + "?subject=" + EscapeNonAscii(subject) +
         "&body=" + EscapeNonAscii(body);
}

void SendSupportMail(sys::HWND) {
  const std::vector<std::uint8_t> bytes = SupportMailClipboardBytes();
  std::wstring text;
  // Joins byte pairs with the low byte first: 0x42 0x30 gives 0x3042. With an odd number of file
  // bytes the last one pairs with the first zero, and the loop condition then ends the read
  // instead of the zero unit.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(static_cast<wchar_t>(unit));
  }
  // The clipboard is filled before the mail opens because the mail body tells the user to paste
  // the report. A failure here is only logged and the mail is still tried.
  if (!sys::SetClipboardText(sys::WideToUtf8(text))) LogPrintf("%s", "support mail: the clipboard took no report");
  if (sys::OpenWithDesktop(SupportMailUrl()) != sys::OpenResult::Opened) {
    LogPrintf("%s", "support mail: no mail program opened");
  }
}

}  // namespace varune::app
