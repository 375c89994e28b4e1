#pragma once
// Puppet events: timed actions of a motion that its running motion fires
// when its time passes them: a callback to the puppet's owner, smoke at a
// named frame, or a sound.
#include <cstdint>
#include <memory>

#include "puppet/holder.h"

namespace varune::puppet {

class event_t {
 public:
  virtual ~event_t() = default;
  virtual void fire(void* owner, owner_t& display) = 0;
};

// Kind 0: plays the sound by name at the volume; the handle is let go.
class sound_t : public event_t {
 public:
  explicit sound_t(string_t name = {}, float volume = 1.0f) : name(std::move(name)), volume(volume) {}
  void fire(void* owner, owner_t& display) override;
  string_t name;
  float volume;
};

// Kind 1: reports (id, value) to the display's event callback.
class callback_t : public event_t {
 public:
  explicit callback_t(int id = 0, double value = 0.0) : id(id), value(value) {}
  void fire(void* owner, owner_t& display) override;
  int id;
  double value;
};

// Kind 2: a dust puff, or a large smoke, at the frame named by the
// display's locater name of that index.
class smoke_t : public event_t {
 public:
  explicit smoke_t(int locater = -1, float size = 0.0f, bool large = false)
      : locater(locater), size(size), large(large) {}
  void fire(void* owner, owner_t& display) override;
  int locater;
  float size;
  bool large;
};

// How sound events play (name, volume, pan); the default is the game's
// sound table. Null puts the default back.
using event_sound_player_t = void (*)(const char* name, float volume, float pan);
void set_event_sound_player(event_sound_player_t player);

}  // namespace varune::puppet
