#pragma once
// The volume channels of the "サウンド" page (template 126): master, music,
// sound effects, voices and background voices, each a slider, a number
// field, a mute box and a "％" label; dragging the sound-effect or voice
// slider plays a looped sample at the new level.
#include <cstdint>
#include <functional>
#include <string>

#include "sys/dialog.h"

class DSSound;

namespace varune::app {

class volume_t {
 public:
  // The codes a channel's callback receives.
  enum class notify_t { attached = 0, changed = 1, mute_changed = 2, reset = 3, silenced = 4, level = 5 };
  using notifier_t = std::function<long(notify_t)>;

  volume_t(int slider_id, int number_id, int mute_id, int label_id, int* value, int* muted, notifier_t notify);
  virtual ~volume_t() = default;

  void attach(sys::Dialog& page);
  void detach() { dialog_ = nullptr; }
  // WM_HSCROLL of a slider (scroll code 5 dragging, 4 released): true when it
  // is this channel's.
  bool on_scroll(int slider, unsigned code);
  // WM_COMMAND: true when it is for this channel's number field or mute box.
  bool on_command(int id, unsigned code);
  void reset();
  void sync_value();
  void sync_mute();
  virtual void start_preview() {}
  virtual void stop_preview() {}
  virtual void apply_preview() {}

  int slider_id() const { return slider_id_; }
  long notify(notify_t code) { return notify_(code); }

 protected:
  sys::Dialog* dialog_ = nullptr;
  int slider_id_, number_id_, mute_id_, label_id_;
  int* value_;
  int* muted_;
  notifier_t notify_;
};

class se_volume_t : public volume_t {
 public:
  se_volume_t(int slider_id, int number_id, int mute_id, int label_id, int* value, int* muted, notifier_t notify,
              int group, std::string sample);
  ~se_volume_t() override;
  void start_preview() override;
  void stop_preview() override;
  void apply_preview() override;
  DSSound* preview() const { return preview_; }

 private:
  int group_;
  std::string sample_;
  DSSound* preview_ = nullptr;
};

// Scroll codes of a track bar while dragging and when released.
constexpr unsigned kThumbTrack = 5;
constexpr unsigned kThumbPosition = 4;

const sys::DialogModel& SoundPageTemplate();
sys::INT_PTR SoundPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// The five channels (master, music, sound effects, voices, background voices).
volume_t& SoundChannel(int index);
// Test seam: whether "backvoice.pak" exists is asked again.
void ResetBackVoiceCheck();

}  // namespace varune::app
