/*
 * Drives an ISprite player as a part of a puppet: it finds animations by motion name, moves their
 * time on and draws them pass by pass. The play methods choose and start an animation, advance
 * feeds it time, pose copies placement, colour and flags into the player, and render draws from
 * that state. Outside a time step the player's advance flag is kept off, so time moves through
 * this part. Counted plays end through handlers that the player calls back with the part as their
 * user pointer.
 */
#include "puppet/sprite_part.h"

#include <cmath>

#include "puppet/sprite/sprite.h"
#include "render/render_state.h"
#include "vlib/holder_3d.h"

namespace varune::puppet {

namespace detail_sprite_part {

constexpr int kShown = 0x1, kMirror = 0x2, kAdvance = 0x8, kRepeat = 0x10, kGround = 0x40000;
// Both sets contain kAdvance, which the play methods take off again after starting. They differ in
// kRepeat, present just in the loop set.
constexpr int kLoopFlags = 0x418, kOnceFlags = 0x408;

// Converts milliseconds to seconds, so 1500 gives 1.5. A null animation has length 0.
double length_of(const SpriteAnimation* animation) {
  return animation ? static_cast<unsigned>(animation->totalMs) * 0.001 : 0.0;
}

// Bit 0 set for a draw, put back afterwards.
struct shown_scope_t {
  // The old bit is read before it is set, which lets the destructor leave a sprite that was
  // already shown as it was.
  explicit shown_scope_t(ISprite& s) : sprite(s), had(s.flags & kShown) { sprite.flags |= kShown; }
  ~shown_scope_t() {
    if (!had) sprite.flags &= ~kShown;
  }
  ISprite& sprite;
  int had;
};

}  // namespace detail_sprite_part

using namespace detail_sprite_part;

sprite_t::sprite_t(std::unique_ptr<ISprite> player, int form) : name_form(form), player_(std::move(player)) {}

sprite_t::~sprite_t() = default;

void sprite_t::collect_resources(std::vector<std::shared_ptr<void>>& out) {
  if (!player_) return;
  // Hands out a copy, since player_ itself has a single owner. The shared pointer remembers to
  // delete it as an ISprite even though the list holds void pointers.
  out.push_back(std::shared_ptr<ISprite>(player_->Copy()));
}

std::unique_ptr<holder_t> sprite_t::clone() const {
  std::unique_ptr<ISprite> copy(player_ ? player_->Copy() : nullptr);
  if (copy) {
    // The copied handler would call back into this part, which may be gone;
    // the clone's own plays install handlers bound to the clone.
    copy->endCallback = nullptr;
    copy->endUser = nullptr;
  }
  auto out = std::make_unique<sprite_t>(std::move(copy), name_form);
  // The clone starts idle even if this part is playing, so advance feeds it no time until one of
  // its own play methods succeeds.
  out->playing = false;
  out->direction_mode = direction_mode;
  out->base_angle = base_angle;
  out->direction = direction;
  out->mirrored = mirrored;
  out->motion_name = motion_name;
  out->last_base = last_base;
  out->last_bias = last_bias;
  out->last_facing = last_facing;
  out->facing = facing;
  out->facing_bias = facing_bias;
  out->extra_flip = extra_flip;
  out->facing_mirror = facing_mirror;
  out->flip = flip;
  out->remaining_plays = remaining_plays;
  out->in_front_ = in_front_;
  return out;
}

// Dereferences player_ without a test, so the caller must have checked it, as pose does.
const SpriteAnimation* sprite_t::directional(int digit) const {
  directional_name_t n = format_directional_name(motion_name.view(), name_form);
  n.set_digit(digit);
  return player_->GetAnimation(n.text);
}

const SpriteAnimation* sprite_t::resolve(const string_t& name) {
  if (!player_) return nullptr;
  return player_->GetAnimation(resolve_motion(name, name_form, [this](const std::string& n) {
    return player_->GetAnimation(n) != nullptr;
  }));
}

double sprite_t::motion_length(const string_t& name) const {
  if (!player_) return 0.0;
  // Asks for the first variant that the player knows. An unknown name gives length 0 and leaves
  // the current animation alone.
  const std::string found =
      first_variant(name, name_form, [this](const std::string& n) { return player_->GetAnimation(n) != nullptr; });
  return found.empty() ? 0.0 : length_of(player_->GetAnimation(found));
}

double sprite_t::animation_length(const string_t& name) const {
  if (!player_) return 0.0;
  // Looks up the exact name, without trying the variants that motion_length goes through.
  return length_of(player_->GetAnimation(std::string(name.view())));
}

bool sprite_t::play(const string_t& name, bool random_start) {
  if (!player_) return false;
  const SpriteAnimation* animation = resolve(name);
  // An unknown name leaves the running animation untouched here, whereas play_at stops the part in
  // that case.
  if (!animation) return false;
  playing = true;
  // The handler of an earlier counted play must go before the new animation starts, or the end of
  // this one would be counted for it.
  player_->endCallback = nullptr;
  player_->endUser = nullptr;
  const double start = random_start_offset(random_start, length_of(animation));
  if (!player_->SetAnimation(animation, kLoopFlags, start)) {
    stop();
    return false;
  }
  player_->flags &= ~kAdvance;
  return true;
}

bool sprite_t::play_at(const string_t& name, double position) {
  const SpriteAnimation* animation = player_ ? resolve(name) : nullptr;
  if (!animation) {
    stop();
    return false;
  }
  playing = true;
  player_->endCallback = nullptr;
  player_->endUser = nullptr;
  if (!player_->SetAnimation(animation, kLoopFlags, play_at_position(position, length_of(animation)))) {
    stop();
    return false;
  }
  player_->flags &= ~kAdvance;
  return true;
}

bool sprite_t::play_repeat(const string_t& name, double position, int plays) {
  if (!player_) return false;
  const SpriteAnimation* animation = resolve(name);
  if (!animation) return false;
  const double length = length_of(animation);
  normalise_time(position, plays, length);
  playing = true;
  bool ok;
  // With plays left and a position inside the animation, it loops and repeat_handler counts.
  // Otherwise it is started without repeat just past its end, and once_handler closes the play.
  if (plays > 0 && position < length) {
    remaining_plays = plays;
    player_->endCallback = repeat_handler;
    // A raw pointer to this part, so it has to be cleared before the player is used apart from the
    // part, as clone does for its copy.
    player_->endUser = this;
    ok = player_->SetAnimation(animation, kLoopFlags, position);
  } else {
    player_->endCallback = once_handler;
    player_->endUser = this;
    ok = player_->SetAnimation(animation, kOnceFlags, std::nextafter(length, kEndOfTime));
  }
  if (!ok) {
    stop();
    return false;
  }
  // This tiny step has to come before kAdvance is taken off, the same order that advance keeps.
  player_->Advance(kSmallestNormal);
  player_->flags &= ~kAdvance;
  return true;
}

int sprite_t::repeat_handler(ISprite* sprite, double, void* user) {
  auto* part = static_cast<sprite_t*>(user);
  // Runs once for each end reached and returns 1 while plays remain. With 3 plays the first two
  // ends return 1, and the third clears the handler and the flags and returns 0.
  part->remaining_plays -= 1;
  if (part->remaining_plays > 0) return 1;
  sprite->endCallback = nullptr;
  sprite->endUser = nullptr;
  sprite->flags &= ~(kAdvance | kRepeat);
  part->playing = false;
  return 0;
}

int sprite_t::once_handler(ISprite* sprite, double, void* user) {
  auto* part = static_cast<sprite_t*>(user);
  sprite->endCallback = nullptr;
  sprite->endUser = nullptr;
  sprite->flags &= ~(kAdvance | kRepeat);
  part->playing = false;
  return 0;
}

void sprite_t::stop() {
  if (player_) {
    player_->endCallback = nullptr;
    player_->endUser = nullptr;
    player_->flags &= ~(kAdvance | kRepeat);
  }
  playing = false;
}

void sprite_t::advance(double seconds) {
  if (!player_) return;
  player_->flags |= kAdvance;
  // An idle part still makes the call, with a step of 0.
  player_->Advance(playing ? seconds : 0.0);
  player_->flags &= ~kAdvance;
}

void sprite_t::pose(const render_context_t*, const float position[3], const float scale[2], double, float ground,
                    std::uint32_t colour) {
  if (!player_) return;
  const bool changed = refresh_direction();
  if (changed && direction >= 0 && !motion_name.empty()) {
    if (const SpriteAnimation* entry = directional(direction)) {
      // The handler is set aside so that changing direction cannot count as the end of a play,
      // then put back with its user pointer.
      const ISprite::EndCallback parked = player_->endCallback;
      void* parked_user = player_->endUser;
      player_->endCallback = nullptr;
      const double length = length_of(entry);
      // Carries the phase over to the new direction: a total time of 2.5 in an animation of length
      // 1.0 continues at 0.5. The length test keeps fmod from dividing by zero.
      const double at = length > 0.0 ? std::fmod(player_->totalTime, length) : 0.0;
      player_->SetAnimation(entry, player_->flags | kAdvance, at);
      player_->Advance(0.0);
      player_->flags &= ~kAdvance;
      player_->endCallback = parked;
      player_->endUser = parked_user;
    }
  }
  // NaN stands for no ground. Just the flag reaches the player, not the height.
  if (std::isnan(ground)) {
    player_->flags &= ~kGround;
  } else {
    player_->flags |= kGround;
  }
  player_->colour = colour;
  player_->x = position[0];
  player_->y = position[1];
  player_->depth = position[2];
  player_->scaleX = scale[0];
  player_->scaleY = scale[1];
  player_->scaleZ = 1.0f;
  if (flip) {
    player_->flags |= kMirror;
  } else {
    player_->flags &= ~kMirror;
  }
}

void sprite_t::body_draw(int alpha, const render_params_t& params) {
  using namespace varune::graphic;
  std::unique_ptr<auto_invert_texture01_t> inverted;
  if (params.inverted_colours) inverted = std::make_unique<auto_invert_texture01_t>();
  // Splits the sprite at this alpha. Texels above it are drawn first and write depth, the rest
  // follow without writing depth, so soft edges do not hide what is drawn behind them later. At
  // alpha 255 a value of 0x90 falls in the first group and 0x40 in the second.
  render_state_guard<D3DRS_ALPHAREF> reference(alpha < 255 ? 0xF7u : 0x80u);
  render_state_guard<D3DRS_ALPHABLENDENABLE> blend(TRUE);
  render_state_guard<D3DRS_ALPHATESTENABLE> test(TRUE);
  {
    render_state_guard<D3DRS_ALPHAFUNC> function(D3DCMP_GREATER);
    render_state_guard<D3DRS_ZWRITEENABLE> depth(TRUE);
    // The inner block ends its two state guards before the second pair is made for the same states
    // below.
    player_->Draw3D(0);
    player_->Draw3D(1);
  }
  render_state_guard<D3DRS_ALPHAFUNC> function(D3DCMP_LESSEQUAL);
  render_state_guard<D3DRS_ZWRITEENABLE> depth(FALSE);
  player_->Draw3D(0);
  player_->Draw3D(1);
}

void sprite_t::render(const render_context_t& pass, int alpha, const render_params_t& params) {
  using namespace varune::graphic;
  if (alpha == 0 || !player_) return;
  render_state_guard<D3DRS_FOGENABLE> fog(FALSE);
  const modulated_stage_guard_t stage;
  // The player binds its own texture and vertex format.
  fvf_guard_t fvf(0, guard_set::never);
  texture_guard_t texture(0);
  texture.save_and_clear();
  shown_scope_t shown(*player_);
  switch (pass.pass) {
    case 1:
      // The body is drawn in one pass only: here, or in pass 5 when in_front_ is set.
      if (!in_front_) {
        // Source-alpha blending, so a part below alpha 255 fades whatever
        // blend the device was left at.
        render_state_guard<D3DRS_SRCBLEND> source(D3DBLEND_SRCALPHA);
        render_state_guard<D3DRS_DESTBLEND> destination(D3DBLEND_INVSRCALPHA);
        body_draw(alpha, params);
      }
      break;
    case 3:
      player_->Draw3D(3);
      break;
    case 5: {
      if (in_front_) {
        blend_guard_t saved;
        saved.capture();
        if (const auto preset = raw_blend_ex(2)) preset->apply();
        body_draw(alpha, params);
      }
      if (params.has_override) {
        // The override applies to this one draw. The placement set by pose is saved and put back,
        // so other passes still see it.
        const float x = player_->x, y = player_->y, z = player_->depth;
        const float sx = player_->scaleX, sy = player_->scaleY;
        player_->x = params.override_position[0];
        player_->y = params.override_position[1];
        player_->depth = params.override_position[2];
        player_->scaleX = params.override_scale[0];
        player_->scaleY = params.override_scale[1];
        player_->Draw3D(2);
        player_->x = x, player_->y = y, player_->depth = z;
        player_->scaleX = sx, player_->scaleY = sy;
      } else {
        player_->Draw3D(2);
      }
      break;
    }
    case 6:
      player_->Draw3D(4);
      break;
    default:
      break;
  }
}

}  // namespace varune::puppet
