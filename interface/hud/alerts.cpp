/*
 * Runs pulsing pictures with their sounds, a mute of music and effects, and a list of sounds being
 * faded out. The cockpit's show calls reach show_override, which revives a live picture or makes
 * one and calls its on_show or on_hide. One picture holds a mute token for as long as it is shown;
 * the other hands its playing instances to the fade list. Pictures and mute move with running
 * scene steps, whereas the fade list has its own system timer and does not depend on a scene.
 */
#include "interface/hud/alerts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <list>

#include "interface/core/cockpit.h"
#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/audio.h"
#include "sys/timer.h"
#include "vlib/scene_core.h"
#include "widget/image.h"

namespace varune::Interface {

namespace detail_alerts {

constexpr std::int32_t kAlertDrawOrder = 4;
constexpr std::int32_t kAnacousticDrawOrder = 5;

// Serves any node that has both an advancer and a suicider base, the sound mute included.
template <class T>
void enlist_picture(core::core_t& core, const std::shared_ptr<T>& node) {
  core.advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
  suicider::container_t::adopt(core.owned, node);
}

// Sends the effective music volume to the music window, when there is one.
void send_music_volume() {
  const int volume = GetEffectiveVolume();
  // WPARAM is unsigned, so a negative volume is raised to 0 instead of wrapping to a huge number.
  if (MusicWindow()) MusicWindowMessage(kMusicVolume, static_cast<sys::WPARAM>(std::max(volume, 0)), 0);
}

std::weak_ptr<sound_mute_t>& mute_slot() {
  static std::weak_ptr<sound_mute_t> slot;
  return slot;
}

// The fade-out list: entries of instances, lowered every 100 ms.
struct fade_list_t {
  fade_list_t() { exists = true; }
  ~fade_list_t() { exists = false; }

  // Each entry is one batch given to fade_out_sounds. Every pointer in it stands for a reference
  // that fade_one releases when the sound leaves.
  std::list<sound::dssound_list_t> entries;
  sys::UINT_PTR timer = 0;
  static inline bool exists = false;
};

fade_list_t& fade_list() {
  static fade_list_t list;
  return list;
}

void fade_timer_proc(sys::HWND, sys::UINT, sys::UINT_PTR, sys::DWORD) { fade_sounds_tick(); }

// One instance's step; false when it left the list (and was released).
bool fade_one(DSSound* sound) {
  sys::DWORD status = 0;
  // A sound that has ended by itself, or whose status can't be read, needs no Stop, only its
  // release.
  if (!sound->buffer || FAILED(sound->buffer->GetStatus(&status)) || !(status & sys::DSBSTATUS_PLAYING)) {
    sound->Release();
    return false;
  }
  const std::int32_t volume = sound->current_volume;
  // The stored volume is logarithmic, so it is turned into a linear share, lowered by 0.1 and
  // turned back. From 0 the share goes 1.0 to 0.9, and 33.2 * 100 * log10(0.9) truncates to -151.
  // A sound at full volume is thus stopped after about a second.
  double linear;
  if (volume < -9999)
    linear = 0.0;
  else if (volume >= 0)
    linear = 1.0;
  else
    linear = std::clamp(std::pow(10.0, volume / 100.0 / 33.2), 0.0, 1.0);
  linear -= 0.1;
  if (linear <= 0.0) {
    sound->Stop();
    sound->Release();
    return false;
  }
  std::int32_t next = 0;
  if (linear < 1.0)
    next = static_cast<std::int32_t>(std::clamp(std::trunc(std::log10(linear) * 33.2 * 100.0), -10000.0, 0.0));
  if (next != sound->current_volume) sound->SetVolume(next);
  return true;
}

}  // namespace detail_alerts
using namespace detail_alerts;

// ---------------------------------------------------------------------------
// Pulsing pictures

override_image_t::override_image_t(core::core_t& core, std::int32_t image, std::int32_t draw_order)
    : advancer::node_t(0) {
  box = std::make_shared<widget::image_box_t>(image, D3DXVECTOR2{640.0f, 360.0f}, 0.0, D3DXVECTOR2{1.0f, 1.0f});
  box->priority = draw_order;
  box->depth = 1.0f;
  core.draw_list.add(std::shared_ptr<draw::node_t>(box, static_cast<draw::node_t*>(box.get())));
}

// States 0 to 3 fade in (0.75 s), hold (0.5 s), fade out (1.5 s) and rest (1.5 s), about 4.25 s a
// pulse. An inactive picture still finishes its fades and ends in the rest state, so it never
// vanishes abruptly. Hidden 0.25 s into the fade-in, it needs about 2 s more.
void override_image_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  const double before = alpha;
  switch (state) {
    case 0:
      if (elapsed < 0.75) {
        alpha = elapsed / 0.75;
      } else {
        elapsed = 0.0;
        state = 1;
        alpha = 1.0;
      }
      break;
    case 1:
      // Hiding cuts the hold short but leaves the fade-out whole.
      if (!active || elapsed >= 0.5) {
        elapsed = 0.0;
        state = 2;
      }
      break;
    case 2:
      if (elapsed < 1.5) {
        alpha = 1.0 - elapsed / 1.5;
      } else {
        elapsed = 0.0;
        state = 3;
        alpha = 0.0;
      }
      break;
    default:
      if (!active) {
        suicide();
        return;
      }
      if (elapsed >= 1.5) {
        elapsed = 0.0;
        state = 0;
      }
      break;
  }
  if (alpha != before) box->set_alpha(alpha);
}

// DBL_MAX means a timer is off: subtracting a frame's time from it changes nothing in floating
// point, so it never reaches 0.
alert_overlay_t::alert_overlay_t(core::core_t& core)
    : override_image_t(core, kAlertImage, kAlertDrawOrder), first_sound_timer(DBL_MAX), alarm_timer(DBL_MAX) {}

// Covers a picture destroyed while still shown; after on_hide the list is already empty and this
// does nothing.
alert_overlay_t::~alert_overlay_t() { fade_out_sounds(alarm); }

void alert_overlay_t::on_show(core::core_t&) {
  // Counted from the moment of showing: "ef026" at 0.1 s, then "sc700" at about 2, 14 and 26 s.
  first_sound_timer = 0.1;
  alarm_timer = 2.0;
}

void alert_overlay_t::on_hide() { fade_out_sounds(alarm); }

void alert_overlay_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  override_image_t::advance(step);
  first_sound_timer -= step.advance_time;
  if (first_sound_timer <= 0.0) {
    first_sound_timer = DBL_MAX;
    sound::play("ef026", 1.0f);
  }
  alarm_timer -= step.advance_time;
  // Once hidden, the timer may run below 0 without sounding; on_show sets it afresh.
  if (alarm_timer <= 0.0 && active) {
    alarm_timer = 12.0;
    sound::dssound_list_t fresh;
    sound::play("sc700", 1.0f, 0.0f, &fresh);
    // The overlay owns the references that play put in its list, so the previous ones are released
    // before being replaced.
    for (DSSound* old : alarm) old->Release();
    alarm = std::move(fresh);
  }
}

anacoustic_overlay_t::anacoustic_overlay_t(core::core_t& core)
    : override_image_t(core, kAnacousticImage, kAnacousticDrawOrder) {}

anacoustic_overlay_t::~anacoustic_overlay_t() = default;

void anacoustic_overlay_t::on_show(core::core_t& core) {
  // Keeps a token already held. Other holders may share it, so on_hide ends the mute only if this
  // was the last copy.
  if (!token) token = acquire_sound_mute(core);
}

void anacoustic_overlay_t::on_hide() { token.reset(); }

namespace detail_alerts {

template <class T>
void show_override(core::core_t& core, std::weak_ptr<T>& slot, bool on) {
  std::shared_ptr<T> live = slot.lock();
  // A picture without a container has finished and can't be revived, so a new one is made.
  if (live && !live->container) live.reset();
  if (!on) {
    if (live) {
      live->active = false;
      // Runs on every call that hides, even a repeated one, so on_hide must tolerate being called
      // twice.
      live->on_hide();
    }
    return;
  }
  if (!live) {
    live = std::make_shared<T>(core);
    enlist_picture(core, live);
    slot = live;
  }
  // Showing an active picture again changes nothing, so its sound timers don't restart. One that
  // is still fading out becomes active again and carries on from its current state.
  if (!live->active) {
    live->active = true;
    live->on_show(core);
  }
}

}  // namespace detail_alerts
using namespace detail_alerts;

void cockpit_t::show_alert(bool on, core::core_t& scene) { show_override(scene, alert, on); }

void cockpit_t::show_anacoustic(bool on, core::core_t& scene) { show_override(scene, anacoustic, on); }

// ---------------------------------------------------------------------------
// Sound mute

sound_mute_t::sound_mute_t()
    : advancer::node_t(-1),
      music_handle(AddVolumeRequest(1.0, true, false)),
      effect_handle(AddVolumeRequest(1.0, false, true)) {}

sound_mute_t::~sound_mute_t() {
  // Applies when the mute is destroyed before its music is back at full: the music window must
  // hear the restored volume before the request goes.
  if (music_factor < 1.0) {
    music_factor = 1.0;
    SetVolumeRequest(music_handle, 1.0);
    send_music_volume();
  }
  ReleaseVolumeRequest(music_handle);
  ReleaseVolumeRequest(effect_handle);
}

void sound_mute_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  const double dt = step.advance_time;
  // While the token lives, effects are cut at once and music falls to silence over one second.
  // Afterwards effects return at once and music climbs at the same rate, so from 0.4 it takes 0.6
  // s.
  if (!token.expired()) {
    if (effect_factor > 0.0) {
      effect_factor = 0.0;
      SetVolumeRequest(effect_handle, 0.0);
    }
    if (music_factor > 0.0) {
      music_factor = std::max(0.0, music_factor - dt);
      SetVolumeRequest(music_handle, music_factor);
      send_music_volume();
    }
    return;
  }
  if (effect_factor < 1.0) {
    effect_factor = 1.0;
    SetVolumeRequest(effect_handle, 1.0);
  }
  const double v = music_factor + dt;
  music_factor = std::min(v, 1.0);
  SetVolumeRequest(music_handle, music_factor);
  send_music_volume();
  if (v >= 1.0) suicide();
}

std::shared_ptr<sound_mute_t> live_sound_mute() {
  std::shared_ptr<sound_mute_t> live = mute_slot().lock();
  return live && live->container ? live : nullptr;
}

std::shared_ptr<int> acquire_sound_mute(core::core_t& core) {
  std::shared_ptr<sound_mute_t> live = live_sound_mute();
  if (live) {
    // All holders share one token, and the mute lasts until the last copy goes.
    if (std::shared_ptr<int> token = live->token.lock()) return token;
  } else {
    live = std::make_shared<sound_mute_t>();
    enlist_picture(core, live);
    mute_slot() = live;
  }
  auto token = std::make_shared<int>(0);
  // A mute whose token had expired is turned round here, its music falling again from wherever it
  // had climbed to.
  live->token = token;
  return token;
}

// ---------------------------------------------------------------------------
// Fade-out list

void fade_out_sounds(sound::dssound_list_t& instances) {
  if (instances.empty()) return;
  fade_list_t& list = fade_list();
  if (fade_list_t::exists && !QuitRequested) {
    list.entries.push_back(std::move(instances));
    instances.clear();
    // One timer serves all batches. If it couldn't be started the id stays 0, and the next batch
    // tries again.
    if (list.timer == 0) list.timer = sys::SetTimer(nullptr, 0, 100, &fade_timer_proc);
    return;
  }
  for (DSSound* sound : instances) sound->Release();
  instances.clear();
}

void fade_sounds_tick() {
  fade_list_t& list = fade_list();
  for (auto entry = list.entries.begin(); entry != list.entries.end();) {
    // fade_one has already released the sounds it reports as finished, so here they are only
    // dropped from the batch.
    std::erase_if(*entry, [](DSSound* sound) { return !fade_one(sound); });
    entry = entry->empty() ? list.entries.erase(entry) : std::next(entry);
  }
  if (list.entries.empty() && list.timer != 0) {
    sys::KillTimer(nullptr, list.timer);
    // Back to 0 so that the next batch starts a new timer.
    list.timer = 0;
  }
}

std::size_t fading_sound_entries() { return fade_list().entries.size(); }

bool fade_timer_running() { return fade_list().timer != 0; }

}  // namespace varune::Interface
