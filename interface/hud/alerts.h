#pragma once
// The pulsing full-screen pictures of the battle view: the alert (a sound
// at its start and a repeating alarm that fades out when it ends) and the
// silence (effects muted, the music faded out while it shows). The silence
// holds a mute token of the one program-wide sound mute; sounds that must
// stop go to the program-wide fade-out list, lowered to silence over 1 s by
// a 100 ms timer of the main thread.
#include <cstdint>
#include <memory>

#include "platform/volume_requests.h"
#include "vlib/advancer.h"
#include "vlib/sound_table.h"
#include "vlib/suicider.h"

namespace varune::widget {
class image_box_t;
}
namespace varune::core {
class core_t;
}

namespace varune::Interface {

inline constexpr std::int32_t kAlertImage = 1300;
inline constexpr std::int32_t kAnacousticImage = 1302;

class override_image_t : public suicider::node_t, public advancer::node_t {
 public:
  override_image_t(core::core_t& core, std::int32_t image, std::int32_t draw_order);

  virtual void on_show(core::core_t& /*core*/) {}
  virtual void on_hide() {}
  void advance(const inputter::state_t& step) override;

  int state = 0;  // 0 fade in, 1 hold, 2 fade out, 3 rest
  bool active = false;
  double elapsed = 0.0;
  double alpha = 0.0;
  std::shared_ptr<widget::image_box_t> box;
};

class alert_overlay_t : public override_image_t {
 public:
  explicit alert_overlay_t(core::core_t& core);
  ~alert_overlay_t() override;

  void on_show(core::core_t& core) override;
  void on_hide() override;
  void advance(const inputter::state_t& step) override;

  double first_sound_timer;
  double alarm_timer;
  sound::dssound_list_t alarm;
};

class anacoustic_overlay_t : public override_image_t {
 public:
  explicit anacoustic_overlay_t(core::core_t& core);
  ~anacoustic_overlay_t() override;

  void on_show(core::core_t& core) override;
  void on_hide() override;

  std::shared_ptr<int> token;
};

// Lowers the music and the effects while a token lives; brings the music
// back over 1 s after the last one went and then removes itself.
class sound_mute_t : public advancer::node_t, public suicider::node_t {
 public:
  sound_mute_t();
  ~sound_mute_t() override;

  void advance(const inputter::state_t& step) override;

  std::weak_ptr<int> token;
  VolumeRequestHandle music_handle;
  double music_factor = 1.0;
  VolumeRequestHandle effect_handle;
  double effect_factor = 1.0;
};

// A new mute token of the one live sound mute (made when none lives).
std::shared_ptr<int> acquire_sound_mute(core::core_t& core);
// The live sound mute, or null.
std::shared_ptr<sound_mute_t> live_sound_mute();

// Moves the instances into the fade-out list (the list is left empty), or
// releases them at once while the program is closing.
void fade_out_sounds(sound::dssound_list_t& instances);
// Entries waiting in the fade-out list, and whether its timer runs.
std::size_t fading_sound_entries();
bool fade_timer_running();
// One tick of the fade-out list (what the 100 ms timer runs).
void fade_sounds_tick();

}  // namespace varune::Interface
