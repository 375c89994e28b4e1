/*
 * Declares a holder_t implementation that answers the playing, timing and drawing calls of the
 * interface for one owned ISprite. The player cannot be shared between parts, so a duplicate has
 * to come from clone() and not from a copy constructor. The two static handlers receive the sprite
 * and an untyped user pointer, because a static function has no object of its own.
 */
#pragma once
// The sprite part: a puppet shown through a sprite-file player.
#include <memory>

#include "puppet/holder.h"

class ISprite;
struct SpriteAnimation;

namespace varune::puppet {

class sprite_t : public holder_t {
 public:
  // Without a player the part is empty: plays fail, lengths are 0.0 and
  // nothing is drawn.
  sprite_t(std::unique_ptr<ISprite> player, int name_form);
  // Defined out of line: ISprite is only declared here, and unique_ptr needs the complete type to
  // delete it.
  ~sprite_t() override;

  void collect_resources(std::vector<std::shared_ptr<void>>& out) override;
  bool in_front() const override { return in_front_; }
  void set_in_front(bool on) override { in_front_ = on; }
  std::unique_ptr<holder_t> clone() const override;
  double motion_length(const string_t& name) const override;
  double animation_length(const string_t& name) const override;
  bool play(const string_t& name, bool random_start) override;
  bool play_at(const string_t& name, double position) override;
  bool play_repeat(const string_t& name, double position, int plays) override;
  void stop() override;
  void advance(double seconds) override;
  void pose(const render_context_t* pass, const float position[3], const float scale[2], double unused,
            float ground, std::uint32_t colour) override;
  void render(const render_context_t& pass, int alpha, const render_params_t& params) override;

  // Lends the pointer; the part keeps ownership.
  ISprite* player() const { return player_.get(); }

  int name_form = 0;
  int remaining_plays = 0;

 private:
  const SpriteAnimation* resolve(const string_t& name);
  const SpriteAnimation* directional(int digit) const;
  void body_draw(int alpha, const render_params_t& params);
  static int repeat_handler(ISprite* sprite, double left, void* user);
  static int once_handler(ISprite* sprite, double left, void* user);

  std::unique_ptr<ISprite> player_;
  bool in_front_ = false;
};

}  // namespace varune::puppet
