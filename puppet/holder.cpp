/*
 * Chooses the directional variant of a motion and prepares its start time. resolve_motion probes
 * five numbered names, classify_directions derives a mode from those found, and select_direction
 * turns the facing into a digit and a mirror flag. refresh_direction later repeats that choice
 * when its inputs change, relying on the mode and the last inputs left in the part. The free
 * functions at the end turn requested positions and play counts into values a player can start
 * from.
 */
#include "puppet/holder.h"

#include <cmath>
#include <numbers>

#include "puppet/model_part.h"
#include "vlib/rng.h"

namespace varune::puppet {

namespace detail_holder {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Truncation toward zero, then a modulo that stays in 0..n-1.
int sector(float t, float width, int offset, int n) {
  // For t 3.3, width π/4, offset 4 and n 8 the quotient truncates to 4, k is 8 and the sector is
  // 0.
  const int k = static_cast<int>(t / width) + offset;
  return ((k % n) + n) % n;
}

Xorshift::xorshift_t<64>& start_engine() {
  static Xorshift::xorshift_t<64> engine = [] {
    Xorshift::xorshift_t<64> e;
    seed_from_program_source(e);
    return e;
  }();
  return engine;
}

}  // namespace detail_holder

float wrap_angle(float x) {
  using detail_holder::kTwoPi;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return std::numeric_limits<float>::quiet_NaN();
  // Adds whole turns until x is not negative: -1 becomes about 5.283. A tiny negative value can
  // round to exactly 2π, which the fmod below turns into 0.
  if (x < 0.0f) x += kTwoPi * std::ceil(-x / kTwoPi);
  x = std::fmod(x, kTwoPi);
  return x < 0.0f ? 0.0f : x;
}

holder_t::~holder_t() = default;

std::unique_ptr<holder_t> holder_t::clone() const { return nullptr; }

std::unique_ptr<locater_t> holder_t::find_locater(const std::weak_ptr<const void>&, const char*) const {
  return nullptr;
}

// The tests run from the richest set down, so variants 0, 1 and 3 give mode 2, not mode 1. Without
// a usable set the mode is 0 and the plain name is played.
void holder_t::classify_directions(const bool found[5], bool all_found) {
  int mode = 0;
  if (all_found) {
    mode = 4;
  } else if (found[1] && found[3]) {
    mode = 2;
  } else if (found[0] && found[2] && found[4]) {
    mode = 3;
  } else if (found[0]) {
    mode = 1;
  }
  // Digits of one mode mean nothing in another, so the old choice is dropped.
  if (mode != direction_mode) direction = -1;
  direction_mode = mode;
}

bool holder_t::select_direction(float facing_angle, float bias) {
  using detail_holder::kPi;
  ++direction_choices;
  // The inputs are stored even if the angle proves to be NaN; refresh_direction compares against
  // them. In modes 2 to 4 a NaN heading keeps the former direction and mirror flag.
  last_base = base_angle;
  last_bias = bias;
  last_facing = facing_angle;
  const float heading = facing_angle - base_angle + bias;
  switch (direction_mode) {
    case 4:
    case 2: {
      // The shift by half a sector centres each sector on its heading. In mode 4 heading 0 gives
      // sector 4 and digit 4, heading π/4 gives sector 5, shown as digit 3 mirrored, and heading π
      // gives digit 0.
      const float t = wrap_angle(heading + kPi / 8.0f);
      if (std::isnan(t)) break;
      const int c = detail_holder::sector(t, kPi / 4.0f, 4, 8);
      if (direction_mode == 4) {
        mirrored = c > 4;
        direction = mirrored ? 8 - c : c;
      } else {
        static constexpr int kDigit[8] = {1, 1, 1, 3, 3, 3, 1, 1};
        // -1 keeps the side: the facing points along the mirror axis.
        static constexpr int kSide[8] = {-1, 0, 0, 0, -1, 1, 1, 1};
        direction = kDigit[c];
        if (kSide[c] >= 0) mirrored = kSide[c] != 0;
      }
      break;
    }
    case 3: {
      const float t = wrap_angle(heading + kPi / 4.0f);
      if (std::isnan(t)) break;
      // Four sectors doubled give 0, 2, 4 or 6. Heading π/2 lands on 6, which is digit 2 mirrored,
      // while 3π/2 gives digit 2 unmirrored.
      const int c = 2 * detail_holder::sector(t, kPi / 2.0f, 2, 4);
      mirrored = c == 6;
      direction = mirrored ? 2 : c;
      break;
    }
    default: {
      direction = 0;
      const float t = wrap_angle(heading);
      if (std::isnan(t)) break;
      // The limits overlap so that a facing near the mirror axis does not flicker: an unmirrored
      // part turns mirrored from 15° up to 165°, and a mirrored one turns back only from 195° up
      // to 345°. At 10° either state is kept.
      if (!mirrored) {
        mirrored = t >= 0.2617994f && t < 2.8797934f;
      } else {
        mirrored = t >= 6.0213861f || t < 3.4033921f;
      }
      break;
    }
  }
  return mirrored;
}

std::string holder_t::resolve_motion(const string_t& name, int form,
                                     const std::function<bool(const std::string&)>& exists) {
  directional_name_t n = format_directional_name(name.view(), form);
  bool found[5];
  for (int d = 0; d < 5; ++d) {
    n.set_digit(d);
    found[d] = exists(n.text);
  }
  // The mode must be set before select_direction, which branches on it.
  classify_directions(found, found[0] && found[1] && found[2] && found[3] && found[4]);
  motion_name = name;
  facing_mirror = select_direction(facing, facing_bias);
  // The two flips cancel out when both are set.
  flip = facing_mirror != extra_flip;
  // The direction can still be -1 here when the mode has just changed and the heading is NaN; the
  // plain name is used then.
  if (direction_mode != 0 && direction >= 0) {
    n.set_digit(direction);
    return n.text;
  }
  return std::string(name.view());
}

std::string holder_t::first_variant(const string_t& name, int form,
                                    const std::function<bool(const std::string&)>& exists) {
  directional_name_t n = format_directional_name(name.view(), form);
  for (int d : {1, 2, 3, 4, 0}) {
    n.set_digit(d);
    if (exists(n.text)) return n.text;
  }
  return {};
}

bool holder_t::refresh_direction() {
  base_angle = 0.0f;
  bool changed = false;
  if (!(facing == last_facing) || !(facing_bias == last_bias) || !(base_angle == last_base)) {
    const int before = direction;
    facing_mirror = select_direction(facing, facing_bias);
    changed = direction != before;
  }
  // Done even without a new choice, since extra_flip can change on its own.
  flip = facing_mirror != extra_flip;
  return changed;
}

directional_name_t format_directional_name(std::string_view name, int form) {
  directional_name_t out;
  out.text.reserve(name.size() + 3);
  out.text.append(name);
  out.text.append(form == 1 ? "_00" : "_0");
  // For "walk" and form 1 the text is "walk_00" and the index 6.
  out.digit_at = out.text.size() - 1;
  return out;
}

void normalise_time(double& position, int& plays, double length) {
  if (!(length > 0.0) || !std::isfinite(length)) {
    position = 0.0;
  } else if (position >= kEndOfTime) {
    position = length;
    plays = 0;
  } else {
    // Whole passes at once: a huge position must not loop for long.
    if (position >= length && plays > 0) {
      // Leaves one pass to the loop below. Position 7.5 with 5 plays of length 2 skips two passes
      // here, giving 3.5 and 3 plays, and the loop ends at 1.5 with 2 plays.
      const double passes = std::floor(position / length);
      const double skip = std::min(passes, static_cast<double>(plays));
      if (skip > 1.0) {
        position -= (skip - 1.0) * length;
        plays -= static_cast<int>(skip - 1.0);
      }
    }
    while (position >= length && plays > 0) {
      position -= length;
      plays -= 1;
    }
  }
  if (plays < 0) plays = 0;
}

double play_at_position(double position, double length) {
  if (!(length > 0.0) || !std::isfinite(length)) return 0.0;
  // NaN and infinity fail this test and give the end of the motion. A negative position keeps its
  // sign through fmod.
  if (position < kEndOfTime) return std::fmod(position, length);
  return length;
}

double random_start_offset(bool random, double length) {
  if (!random || !(length > 0.0) || !std::isfinite(length)) return 0.0;
  const double u = detail_holder::start_engine().draw_unit();
  // A motion of length 4 starts somewhere below 3, so at least its last quarter is still to come.
  return u * 0.75 * length;
}

void reseed_random_start() { seed_from_program_source(detail_holder::start_engine()); }

}  // namespace varune::puppet
