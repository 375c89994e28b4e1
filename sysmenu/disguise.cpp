#include "sysmenu/disguise.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/music.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "render/d3d_app.h"
#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/display.h"
#include "sys/file.h"
#include "sys/main_window.h"
#include "sys/menu.h"
#include "sys/message_queue.h"
#include "sysmenu/memo.h"
#include "sysmenu/shell_port.h"

namespace varune::sysmenu {

namespace {

constexpr int kDisguiseYes = 6, kDisguiseNo = 7;
constexpr sys::UINT kToggleDisguiseCommand = 41027;
constexpr sys::UINT kShellQuitRequest = sys::WM_USER + 10;
constexpr int kProgramIcon = 102, kEditorIcon = 101;
constexpr const char* kEditorTitle = "無題 - メモ帳";
constexpr const char* kEditorCaption = "メモ帳";
constexpr float kEditorFontPoints = 14.0f;

// What a disguise changed, put back when it ends.
struct disguise_t {
  disguise_kind_t kind = disguise_kind_t::none;
  std::int32_t sound_ceiling = 0;
  std::int32_t music_ceiling = 10000;
  std::string title;  // the disguise's window title ("" none)
  std::optional<std::string> saved_title;
  bool icon_changed = false;
  std::vector<std::uint32_t> saved_icon;
  int saved_icon_width = 0, saved_icon_height = 0;
  // The editor.
  bool full_screen = false;
  sys::HMENU menu = nullptr;
  std::unique_ptr<sys::DialogModel> model;
  sys::Dialog* dialog = nullptr;
  bool restore_confirmed = false;  // the editor asked already
};

std::unique_ptr<disguise_t>& disguise_state() {
  static std::unique_ptr<disguise_t> d;
  return d;
}

// The notes of the editor: loaded once per editor disguise; a text that
// could not be written is kept here and shown by the next editor.
struct memo_state_t {
  bool loaded = false;
  bool cached = false;
  std::wstring cache;
  bool size_logged = false;
};

memo_state_t& memo() {
  static memo_state_t m;
  return m;
}

std::int32_t current_sound_ceiling() {
  if (DirectSound* ds = DirectSound::Instance()) return ds->master_maximum;
  return SoundMasterMaximum;
}

int question_template() {
  return (GetEnvironmentInfo().os_flags & kOsVistaOrLater) ? kDisguiseFramedQuestionTemplate
                                                           : kDisguiseQuestionTemplate;
}

// "はい(&Y)" / "いいえ(&N)", the focus (and Escape) on No; true for Yes.
// The caption: the given one, else the disguise's title, else the
// program's description.
bool confirm(const char* question_utf8, const char* caption_utf8 = nullptr) {
  sys::DialogModel model;
  model.template_id = question_template();
  const disguise_t* d = disguise_state().get();
  if (caption_utf8) {
    model.caption = caption_utf8;
  } else if (d && !d->title.empty()) {
    model.caption = d->title;
  } else {
    const char* caption = GetFileDescription();
    model.caption = sys::Cp932ToUtf8(caption ? caption : "");
  }
  model.text = question_utf8;
  model.width = 160;
  model.height = 62;
  if (model.template_id == kDisguiseFramedQuestionTemplate)
    model.controls.push_back({-1, sys::ControlKind::GroupBox, "", 4, 2, 152, 34});
  model.controls.push_back({kDisguiseQuestionText, sys::ControlKind::Static, question_utf8, 10, 14, 140, 14,
                            sys::CS_CENTER});
  model.controls.push_back({kDisguiseYes, sys::ControlKind::Button, "はい(&Y)", 28, 42, 50, 14, 0,
                            sys::DialogRole::Yes});
  model.controls.push_back({kDisguiseNo, sys::ControlKind::Button, "いいえ(&N)", 84, 42, 50, 14, sys::CS_DEFAULT,
                            sys::DialogRole::No});
  model.default_id = kDisguiseNo;
  model.cancel_id = kDisguiseNo;
  shell_port().enable_dialog_box(true);
  const sys::INT_PTR answer = sys::DialogBoxParam(model, sys::MainWindow(), nullptr, 0);
  shell_port().enable_dialog_box(false);
  return answer == kDisguiseYes;
}

// The minimised disguise in a window comes back without a question.
bool should_ask(const disguise_t& d) { return !(d.kind == disguise_kind_t::minimised && WindowMode); }

// ---- Icons -----------------------------------------------------------------

void fill(std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1, std::uint32_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) px[static_cast<std::size_t>(y * kDisguiseIconSize + x)] = c;
}

// ---- The notes file ----------------------------------------------------------

const wchar_t* memo_path() {
  if (!CurrentUserPathTable) return nullptr;
  const wchar_t* path = GetFilePathW(CurrentUserPathTable, 0, L"memo.txt");
  return path && *path ? path : nullptr;
}

void log_memo_error(const char* what) { LogPrintf("Error: TDISGUISE_NOTEPAD: %s", what); }

// The notes into the edit control, once per editor disguise. A file that
// cannot be read or converted (or is too large) leaves the editor empty
// and the memo not loaded, so that it is never written over.
void load_memo(sys::Dialog& dialog) {
  memo_state_t& m = memo();
  if (m.loaded) return;
  if (m.cached) {
    dialog.SetItemText(kEditorEdit, sys::WideToUtf8(m.cache));
    m.loaded = true;
    return;
  }
  dialog.SetItemText(kEditorEdit, "");
  const wchar_t* found = memo_path();
  if (!found) return;
  const std::wstring path = found;
  sys::FileStatus status;
  if (!sys::GetFileStatus(path, &status)) {
    m.loaded = true;  // no notes yet
    return;
  }
  if (status.size > kMemoMaxBytes) {
    if (!m.size_logged) log_memo_error("The memo is larger than 4 MiB; it is not loaded.");
    m.size_logged = true;
    return;
  }
  std::wstring text;
  if (status.size > 0) {
    sys::LocalBlock block = LoadFileBlockW(path.c_str());
    if (!block || block.size() != status.size) {
      log_memo_error("The memo cannot be read.");
      return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    if (!decode_memo(bytes, &text)) {
      log_memo_error("The memo cannot be read.");
      return;
    }
  }
  dialog.SetItemText(kEditorEdit, sys::WideToUtf8(text));
  m.loaded = true;
}

bool write_memo_file() {
  memo_state_t& m = memo();
  const wchar_t* path = memo_path();
  if (!path) return false;
  const std::string bytes = encode_memo(m.cache);
  if (!SaveBufferFile(path, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true)) return false;
  m.cache.clear();
  m.cached = false;
  return true;
}

void save_memo(sys::Dialog& dialog) {
  memo_state_t& m = memo();
  if (!m.loaded) return;
  const std::wstring wide = sys::Utf8ToWide(dialog.ItemText(kEditorEdit));
  m.cache = wide.empty() ? std::wstring() : NormalizeNewlines(wide.data(), static_cast<int>(wide.size()));
  m.cached = true;
  if (!write_memo_file()) log_memo_error("The memo cannot be written.");
}

// ---- The editor --------------------------------------------------------------

sys::HMENU make_editor_menu() {
  sys::HMENU bar = sys::CreateMenu();
  sys::HMENU file = sys::CreatePopupMenu();
  sys::AppendMenuW8(file, sys::MF_STRING, kEditorQuitCommand, "終了(&X)");
  sys::AppendMenuW8(bar, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(file), "ファイル(&F)");
  for (const char* empty : {"編集(&E)", "書式(&O)", "表示(&V)"})
    sys::AppendMenuW8(bar, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(sys::CreatePopupMenu()), empty);
  sys::HMENU help = sys::CreatePopupMenu();
  sys::AppendMenuW8(help, sys::MF_STRING, kEditorRestoreCommand, "元に戻す(&R)\tF1");
  sys::AppendMenuW8(bar, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(help), "ヘルプ(&H)");
  return bar;
}

// The editor's size in dialog units: the game window's client area.
void editor_size(int* width, int* height) {
  sys::RECT r{};
  int w = 640, h = 480;
  if (sys::GetClientRect(sys::MainWindow(), &r) && r.right > r.left && r.bottom > r.top) {
    w = r.right - r.left;
    h = r.bottom - r.top;
  }
  *width = w / sys::kDialogUnitPixels;
  *height = h / sys::kDialogUnitPixels;
}

// The game window's client area on the desktop; false when unknown.
bool game_client_area(sys::RECT* area) {
  sys::RECT outer{}, client{};
  if (!sys::GetWindowRect(sys::MainWindow(), &outer) || !sys::GetClientRect(sys::MainWindow(), &client)) {
    return false;
  }
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return false;
  // The side and bottom frames are alike; the rest is the title bar.
  const int side = std::max(0, (outer.right - outer.left - width) / 2);
  *area = {outer.left + side, outer.bottom - side - height, outer.left + side + width, outer.bottom - side};
  return true;
}

std::unique_ptr<sys::DialogModel> editor_model(bool full_screen, sys::HMENU menu) {
  auto model = std::make_unique<sys::DialogModel>();
  model->template_id = full_screen ? kEditorScreenTemplate : kEditorWindowTemplate;
  model->caption = kEditorTitle;
  model->menu = menu;
  editor_size(&model->width, &model->height);
  // Held on the game window: it cannot be moved or sized.
  if (sys::RECT area{}; game_client_area(&area)) {
    model->held_x = area.left;
    model->held_y = area.top;
    model->held_width = area.right - area.left;
    model->held_height = area.bottom - area.top;
  }
  model->controls.push_back(
      {kEditorEdit, sys::ControlKind::Edit, "", 0, 0, model->width, model->height, sys::CS_MULTILINE});
  model->cancel_id = sys::IDCANCEL;
  return model;
}

void close_editor(sys::Dialog& dialog);

sys::INT_PTR editor_proc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      dialog.SetCaption(kEditorTitle);
      int dpi_x = 0, dpi_y = 0;
      if (!sys::GetWindowDcDpi(sys::RenderWindowOf(sys::MainWindow()), &dpi_x, &dpi_y) || dpi_y <= 0) dpi_y = 96;
      dialog.SetItemFont(kEditorEdit, kEditorFontPoints, dpi_y);
      load_memo(dialog);
      // The caret at the end of the notes, all of them selected.
      dialog.SelectText(kEditorEdit, 0, -1);
      dialog.FocusItem(kEditorEdit);
      return 1;
    }
    case sys::WM_COMMAND: {
      const unsigned id = sys::LOWORD(wparam);
      if (id == sys::IDCANCEL || id == kEditorQuitCommand) {
        close_editor(dialog);
      } else if (id == kToggleDisguiseCommand || id == kEditorRestoreCommand) {
        // Asked here; the main window then ends the disguise without
        // asking again.
        if (confirm("戻しますか？", kEditorCaption)) {
          if (disguise_t* d = disguise_state().get()) d->restore_confirmed = true;
          sys::PostMessage(sys::MainWindow(), sys::WM_COMMAND, kToggleDisguiseCommand, 0);
        }
      }
      return 1;
    }
    case sys::WM_CLOSE:
      close_editor(dialog);
      return 1;
    case sys::WM_DESTROY:
      save_memo(dialog);
      return 1;
    default:
      return 0;
  }
}

// Closing the editor closes the game, after "終了しますか？".
void close_editor(sys::Dialog&) {
  if (!confirm("終了しますか？", kEditorCaption)) return;
  end_disguise();
  sys::PostMessage(sys::MainWindow(), kShellQuitRequest, 0, 0);
}

bool start_editor(disguise_t& d, bool full_screen) {
  memo().loaded = false;
  d.full_screen = full_screen;
  d.menu = make_editor_menu();
  d.model = editor_model(full_screen, d.menu);
  d.dialog = sys::CreateModelessDialog(*d.model, sys::MainWindow(), editor_proc, 0);
  if (!d.dialog) return false;
  sys::ActivateModelessDialog(d.dialog);
  return true;
}

void release_editor(disguise_t& d) {
  if (d.dialog) {
    sys::Dialog* dialog = d.dialog;
    d.dialog = nullptr;
    sys::DestroyModelessDialog(dialog);  // saves the notes
  }
  // The dialog's memory is freed by the next pump: its model and menu stay
  // until the next editor goes.
  static std::unique_ptr<sys::DialogModel> retired_model;
  static sys::HMENU retired_menu = nullptr;
  if (d.model || d.menu) {
    if (retired_menu) sys::DestroyMenu(retired_menu);
    retired_menu = d.menu;
    retired_model = std::move(d.model);
    d.menu = nullptr;
  }
}

// Title and icon of the main window, saved to be put back.
void dress_window(disguise_t& d, const std::string& title, int icon) {
  const sys::HWND window = sys::MainWindow();
  d.title = title;
  if (!title.empty() && window) {
    d.saved_title = sys::GetWindowText(window);
    sys::SetWindowText(window, title);
  }
  if (window && sys::GetWindowIcon(window, &d.saved_icon, &d.saved_icon_width, &d.saved_icon_height)) {
    d.icon_changed = sys::SetWindowIcon(window, disguise_icon(icon), kDisguiseIconSize, kDisguiseIconSize);
  }
}

void undress_window(disguise_t& d) {
  const sys::HWND window = sys::MainWindow();
  if (d.icon_changed) sys::SetWindowIcon(window, d.saved_icon, d.saved_icon_width, d.saved_icon_height);
  if (d.saved_title) sys::SetWindowText(window, *d.saved_title);
}

void start(disguise_kind_t kind) {
  auto d = std::make_unique<disguise_t>();
  d->kind = kind;
  d->sound_ceiling = current_sound_ceiling();
  d->music_ceiling = MusicLevelCap;
  const bool editor = kind == disguise_kind_t::editor;
  dress_window(*d, editor ? kEditorTitle : "", editor ? kEditorIcon : kProgramIcon);
  set_volume_ceiling(-10000);
  MusicLevelCap = 0;
  MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(MusicLevel), 0);
  MusicWindowMessage(kMusicPause, 1, 0);
  if (kind == disguise_kind_t::minimised) sys::ShowWindow(sys::MainWindow(), sys::SW_MINIMIZE);
  disguise_t& live = *d;
  disguise_state() = std::move(d);
  // An editor that cannot be made leaves the black screen.
  if (editor && !start_editor(live, !WindowMode)) {
    release_editor(live);
    live.kind = disguise_kind_t::black;
  }
}

}  // namespace

std::vector<std::uint32_t> disguise_icon(int id) {
  const int n = kDisguiseIconSize;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(n * n), 0);
  if (id == kEditorIcon) {
    // A sheet of paper with a blue head and ruled lines.
    fill(px, 5, 2, 27, 30, 0xFF404040u);
    fill(px, 6, 3, 26, 29, 0xFFFFFFFFu);
    fill(px, 6, 3, 26, 8, 0xFF3C78D8u);
    for (int y = 11; y < 28; y += 4) fill(px, 9, y, 23, y + 1, 0xFF9AA0A8u);
  } else {
    // The program's: a dark square with a light diamond.
    fill(px, 2, 2, 30, 30, 0xFF1E2A44u);
    for (int y = 0; y < 20; ++y) {
      const int half = y < 10 ? y + 1 : 20 - y;
      fill(px, 16 - half, 6 + y, 16 + half, 7 + y, 0xFFE8D48Au);
    }
  }
  return px;
}

sys::Dialog* disguise_editor() { return disguise_state() ? disguise_state()->dialog : nullptr; }

disguise_kind_t disguise_kind_for(int setting) {
  if (setting == 0) return disguise_kind_t::none;
  if (setting == 2) return disguise_kind_t::editor;
  if (setting == 3) return disguise_kind_t::minimised;
  return disguise_kind_t::black;
}

bool disguise_active() { return disguise_state() != nullptr; }
disguise_kind_t active_disguise_kind() { return disguise_state() ? disguise_state()->kind : disguise_kind_t::none; }

void end_disguise() {
  disguise_t* live = disguise_state().get();
  if (!live) return;
  // The editor saves its notes as it goes (the disguise is still active).
  release_editor(*live);
  std::unique_ptr<disguise_t> d = std::move(disguise_state());
  undress_window(*d);
  MusicLevelCap = d->music_ceiling;
  MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(MusicLevel), 0);
  set_volume_ceiling(d->sound_ceiling);
  MusicWindowMessage(kMusicPause, 0, 0);
  if (d->kind == disguise_kind_t::minimised && sys::IsIconic(sys::MainWindow()))
    sys::ShowWindow(sys::MainWindow(), sys::SW_RESTORE);
}

bool toggle_disguise() {
  if (disguise_t* d = disguise_state().get()) {
    if (should_ask(*d) && !d->restore_confirmed && !confirm("戻しますか？")) return false;
    end_disguise();
    return true;
  }
  const disguise_kind_t kind = disguise_kind_for(WindowMode ? WindowDisguiseType : FullScreenDisguiseType);
  if (kind == disguise_kind_t::none) return false;
  start(kind);
  return true;
}

bool disguise_allows_present() {
  const disguise_t* d = disguise_state().get();
  if (!d) return true;
  // The editor over the client area: nothing is presented.
  if (d->kind == disguise_kind_t::editor && d->full_screen && d->dialog) return false;
  if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  return true;
}

int disguise_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  const disguise_t* d = disguise_state().get();
  if (!d) return 1;
  // The editor in a window of its own keeps the activation: the game's
  // black window brought forward gives it to the editor.
  if (d->kind == disguise_kind_t::editor && !d->full_screen && d->dialog) {
    if (message == sys::WM_ACTIVATE && sys::LOWORD(wparam) != sys::WA_INACTIVE) {
      sys::ActivateModelessDialog(d->dialog);
      return 0;
    }
    if (message == sys::WM_ACTIVATEAPP) return 0;
  }
  // Restoring the minimised window is the way back (as F1 is).
  if (d->kind == disguise_kind_t::minimised && message == sys::WM_SIZE && wparam == sys::SIZE_RESTORED)
    sys::PostMessage(window, sys::WM_COMMAND, kToggleDisguiseCommand, 0);
  return 1;
}

int disguise_close() {
  if (!disguise_state()) return 2;
  if (!confirm("終了しますか？")) return 1;
  end_disguise();
  return 0;
}

int disguise_show_command(int proposed) {
  return active_disguise_kind() == disguise_kind_t::minimised ? 0 : proposed;
}

void disguise_refit() {
  disguise_t* d = disguise_state().get();
  if (!d || !d->dialog || !d->full_screen) return;
  int width = 0, height = 0;
  editor_size(&width, &height);
  d->dialog->MoveItem(kEditorEdit, 0, 0, width, height);
}

}  // namespace varune::sysmenu
