#pragma once
// The puppet parts: what shows one puppet (a battle unit or object) through
// one kind of visual — a sprite file, an articulated figure or an X-file
// model. A part turns a motion name into the animation of its visual,
// picking the directional variant that fits the facing, and starts, times,
// advances, poses and draws it. The puppet display that owns the part
// decides which motion runs and when; what the parts and the events ask of
// it is `owner_t`.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vlib/basic_string.h"
#include "vlib/noncopyable.h"

namespace varune {
struct render_context_t;
}

namespace varune::puppet {

class holder_t;
class locater_t;

// The record handed to the puppet display's render callback; the model
// part's draw callback hands `model_render_callback_param_t`.
struct render_callback_param_t {
  virtual ~render_callback_param_t() = default;
  void* owner = nullptr;  // the owner value of the puppet display
};

// What the puppet display asks of the draw: inverted colours, and where
// part group 2 goes in the in-front pass.
struct render_params_t {
  bool inverted_colours = false;
  bool has_override = false;
  float override_position[3] = {0.0f, 0.0f, 0.0f};
  float override_scale[2] = {1.0f, 1.0f};
};

// What parts and events ask of the puppet display that owns them.
class owner_t {
 public:
  virtual ~owner_t() = default;
  // The display's owner value (null: none).
  virtual void* owner_value() const = 0;
  // The render callback: false when none is set.
  virtual bool has_render_callback() const = 0;
  virtual bool render_callback(const render_callback_param_t& param) = 0;
  // The event callback of callback events; nothing happens without one.
  virtual bool has_event_callback() const = 0;
  virtual void event_callback(void* owner, int id, double value) = 0;
  virtual const render_params_t& render_params() const = 0;
  // The locater names of the display's puppet information; none outside.
  virtual const char* locater_name(int index) const = 0;
  // The horizontal scale factor and the base scale, each on its own (the
  // drawn scale is their product).
  virtual float horizontal_scale() const = 0;
  virtual float base_scale() const = 0;
  virtual holder_t* part() const = 0;
  // A weak reference that expires with the display (locaters check it).
  virtual std::weak_ptr<const void> life() const = 0;
};

// The base of the puppet parts. Fields are public: the battle actors write
// `facing` and `facing_bias` and call `snap_facing` when it must show now.
class holder_t : public noncopyable {
 public:
  holder_t() = default;
  virtual ~holder_t();

  virtual void collect_resources(std::vector<std::shared_ptr<void>>& /*out*/) {}
  virtual void snap_facing() {}
  virtual bool in_front() const { return false; }
  virtual void set_in_front(bool /*on*/) {}
  virtual void on_render_callback(owner_t& /*display*/) {}
  virtual std::unique_ptr<holder_t> clone() const;
  virtual std::unique_ptr<locater_t> find_locater(const std::weak_ptr<const void>& owner, const char* name) const;
  virtual double motion_length(const string_t& name) const = 0;
  virtual double animation_length(const string_t& name) const = 0;
  virtual bool play(const string_t& name, bool random_start) = 0;
  virtual bool play_at(const string_t& name, double position) = 0;
  virtual bool play_repeat(const string_t& name, double position, int plays) = 0;
  virtual void stop() = 0;
  virtual bool fine_steps() const { return false; }
  virtual void advance(double seconds) = 0;
  // pass may be null; ground NaN: none; colour ARGB.
  virtual void pose(const render_context_t* pass, const float position[3], const float scale[2], double unused,
                    float ground, std::uint32_t colour) = 0;
  virtual void render(const render_context_t& pass, int alpha, const render_params_t& params) = 0;

  // The direction choice (see holder.cpp). Returns `mirrored`.
  bool select_direction(float facing_angle, float bias);
  // Resolves a motion name with the player's lookup `exists`: sets the
  // mode, `motion_name`, the direction and the flip, and gives the name of
  // the animation to play (a directional variant, or the plain name).
  std::string resolve_motion(const string_t& name, int form, const std::function<bool(const std::string&)>& exists);
  // The first variant found, in the order 1, 2, 3, 4, 0 (the lengths'
  // order); "" when none.
  static std::string first_variant(const string_t& name, int form,
                                   const std::function<bool(const std::string&)>& exists);
  // The pose's direction step: base_angle 0, a new choice when the facing,
  // its bias or the base angle changed (NaN counts as changed), the flip.
  // True when the direction changed.
  bool refresh_direction();
  // Sets `direction_mode` from which variants exist; a change of mode
  // resets `direction`.
  void classify_directions(const bool found[5], bool all_found);

  bool playing = false;
  int direction_mode = 0;
  float base_angle = 0.0f;
  int direction = -1;
  bool mirrored = false;
  string_t motion_name;
  float last_base = -std::numeric_limits<float>::max();
  float last_bias = std::numeric_limits<float>::max();
  float last_facing = std::numeric_limits<float>::max();
  float facing = 0.0f;
  float facing_bias = 0.0174533f;
  bool extra_flip = false;
  bool facing_mirror = false;
  bool flip = false;
  std::uint64_t direction_choices = 0;  // select_direction calls, for checks
};

// A motion's directional name: "<name>_0" (form 0) or "<name>_00" (form 1);
// `digit_at` is the index of the last digit, which the callers overwrite
// with '0' + d. Any length is fine.
struct directional_name_t {
  std::string text;
  std::size_t digit_at = 0;
  void set_digit(int d) { text[digit_at] = static_cast<char>('0' + d); }
};
directional_name_t format_directional_name(std::string_view name, int form);

// Angles wrapped into [0, 2π); NaN stays NaN.
float wrap_angle(float x);

// Prepares a counted play: see holder.cpp.
void normalise_time(double& position, int& plays, double length);
// The start handed to a player for play_at.
double play_at_position(double position, double length);
// 0 unless random is set and length is positive and finite; else
// u × 0.75 × length, u in [0, 1) from the parts' own engine, seeded once
// from the program-wide random source.
double random_start_offset(bool random, double length);
// Test seam: seeds the parts' engine again from the program-wide source.
void reseed_random_start();

// The largest double below which positions count as finite.
constexpr double kEndOfTime = std::numeric_limits<double>::max();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// Builds the part of a puppet from its kind letter: 'A' articulated, 'M'
// model, 'S' sprite, any other letter an empty sprite part.
std::unique_ptr<holder_t> make_part(char kind, const string_t& name, bool fast_turn, bool model_flag,
                                    bool form_flag, owner_t* owner);

}  // namespace varune::puppet
