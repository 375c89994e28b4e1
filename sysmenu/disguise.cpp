#include "sysmenu/disguise.h"

#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/music.h"
#include "platform/program_info.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "render/d3d_app.h"
#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"

namespace varune::sysmenu {

namespace {

constexpr int kDisguiseYes = 6, kDisguiseNo = 7;
constexpr sys::UINT kToggleDisguiseCommand = 41027;

// What a disguise changed, put back when it ends.
struct disguise_t {
  disguise_kind_t kind = disguise_kind_t::none;
  std::int32_t sound_ceiling = 0;
  std::int32_t music_ceiling = 10000;
};

std::unique_ptr<disguise_t>& disguise_state() {
  static std::unique_ptr<disguise_t> d;
  return d;
}

std::int32_t current_sound_ceiling() {
  if (DirectSound* ds = DirectSound::Instance()) return ds->master_maximum;
  return SoundMasterMaximum;
}

// "はい(&Y)" / "いいえ(&N)", the focus (and Escape) on No; true for Yes.
bool confirm(const char* question_utf8) {
  sys::DialogModel model;
  model.template_id = kDisguiseQuestionTemplate;
  const char* caption = GetFileDescription();
  model.caption = sys::Cp932ToUtf8(caption ? caption : "");
  model.text = question_utf8;
  model.buttons = {{kDisguiseYes, "はい(&Y)", sys::DialogRole::Yes}, {kDisguiseNo, "いいえ(&N)", sys::DialogRole::No}};
  model.default_id = kDisguiseNo;
  model.cancel_id = kDisguiseNo;
  return sys::DialogBoxParam(model, sys::MainWindow(), nullptr, 0) == kDisguiseYes;
}

// The minimised disguise in a window comes back without a question.
bool should_ask(const disguise_t& d) { return !(d.kind == disguise_kind_t::minimised && WindowMode); }

void start(disguise_kind_t kind) {
  auto d = std::make_unique<disguise_t>();
  d->kind = kind;
  d->sound_ceiling = current_sound_ceiling();
  d->music_ceiling = MusicLevelCap;
  set_volume_ceiling(-10000);
  MusicLevelCap = 0;
  MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(MusicLevel), 0);
  MusicWindowMessage(kMusicPause, 1, 0);
  if (kind == disguise_kind_t::minimised) sys::ShowWindow(sys::MainWindow(), sys::SW_MINIMIZE);
  disguise_state() = std::move(d);
}

}  // namespace

disguise_kind_t disguise_kind_for(int setting) {
  if (setting == 0) return disguise_kind_t::none;
  if (setting == 3) return disguise_kind_t::minimised;
  return disguise_kind_t::black;
}

bool disguise_active() { return disguise_state() != nullptr; }
disguise_kind_t active_disguise_kind() { return disguise_state() ? disguise_state()->kind : disguise_kind_t::none; }

void end_disguise() {
  std::unique_ptr<disguise_t> d = std::move(disguise_state());
  if (!d) return;
  MusicLevelCap = d->music_ceiling;
  MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(MusicLevel), 0);
  set_volume_ceiling(d->sound_ceiling);
  MusicWindowMessage(kMusicPause, 0, 0);
  if (d->kind == disguise_kind_t::minimised && sys::IsIconic(sys::MainWindow()))
    sys::ShowWindow(sys::MainWindow(), sys::SW_RESTORE);
}

bool toggle_disguise() {
  if (disguise_t* d = disguise_state().get()) {
    if (should_ask(*d) && !confirm("戻しますか？")) return false;
    end_disguise();
    return true;
  }
  const disguise_kind_t kind = disguise_kind_for(WindowMode ? WindowDisguiseType : FullScreenDisguiseType);
  if (kind == disguise_kind_t::none) return false;
  start(kind);
  return true;
}

bool disguise_allows_present() {
  if (!disguise_state()) return true;
  if (g_d3dApp && g_d3dApp->device) g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  return true;
}

int disguise_message(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  const disguise_t* d = disguise_state().get();
  if (!d) return 1;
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

}  // namespace varune::sysmenu
