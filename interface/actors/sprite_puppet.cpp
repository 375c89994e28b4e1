/*
 * Builds the flat picture of a unit kind and hooks it to the scene. load_puppet finds the row,
 * works out place and scale, and makes one sprite_t that the lists and the caller reach through
 * different base classes. Advancing moves the sprite, set_alpha rewrites the top byte of its
 * colour, and draw shows the result.
 */
#include "interface/actors/sprite_puppet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "interface/core/actorinf.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "vlib/advancer.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_sprite_puppet {

constexpr int kShown = 0x1, kRepeat = 0x10;

// Clamps at both ends, and the negated test also sends NaN to 0. An alpha of 0.5 makes 127.5,
// which gives 127 truncated (the constructor) but 128 rounded (set_alpha).
std::uint8_t alpha_byte(double alpha, bool rounded) {
  const double v = alpha * 255.0 + (rounded ? 0.5 : 0.0);
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(v);
}

class sprite_t : public draw::node_t,
                 public advancer::node_t,
                 public puppet_t,
                 public pre_shared::enable_pre_shared_from_this<sprite_t> {
 public:
  sprite_t(const std::shared_ptr<sprite_t>& self, std::int32_t number, const D3DXVECTOR2& at, float scale,
           draw::priority_id order, double alpha)
      : draw::node_t(order, 1.0f), advancer::node_t(0), enable_pre_shared_from_this(self), position(at) {
    char path[32];
    std::snprintf(path, sizeof path, "unit\\ch%03d", number);
    sprite.reset(ISprite::Create(path, 1));
    // The object stays usable without a sprite: draw, set_alpha and advance check for it and do
    // nothing.
    if (!sprite) return;
    for (const char* name : {"STAND_1", "RUN_1", "BASIC_1"}) {
      if (sprite->GetAnimation(name)) {
        sprite->SetAnimationByName(name, kRepeat, 0.0);
        break;
      }
    }
    sprite->x = at.x;
    sprite->y = at.y;
    sprite->depth = 0.0f;
    sprite->scaleX = sprite->scaleY = sprite->scaleZ = scale;
    sprite->blendMode = 2;
    sprite->colour = (sprite->colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha_byte(alpha, false)) << 24);
  }

  void draw(draw_context_t&) override { draw(); }
  void draw() override {
    if (!sprite || (sprite->colour >> 24) == 0) return;
    sprite->flags |= kShown;
    sprite->Draw(true);
    sprite->flags &= ~kShown;
  }
  void set_alpha(double alpha) override {
    if (!sprite) return;
    sprite->colour = (sprite->colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha_byte(alpha, true)) << 24);
  }
  void advance(const inputter::state_t& step) override {
    if (!step.running || !sprite) return;
    // The bob is added to the stored rest position, not to the last drawn one, so it can't drift.
    // One cycle takes pi units of advance time.
    phase += 2.0 * step.advance_time;
    sprite->x = position.x;
    sprite->y = position.y + static_cast<float>(std::cos(phase) * 5.0 * ScreenScale);
  }

  std::unique_ptr<ISprite> sprite;
  D3DXVECTOR2 position;
  double phase = 0.0;
};

}  // namespace detail_sprite_puppet

std::shared_ptr<puppet_t> load_puppet(core::core_t& core, std::int32_t race, const D3DXVECTOR2& position, float scale,
                                      draw::priority_id priority, double alpha) {
  const actorinf_t* row = find_actorinf(race);
  if (!row || row->kind != 'S') return nullptr;
  // Both scales act on the offset too: scale 0.5 on a row of scale 2 gives s = 1, so an offset of
  // 10 shifts by 10.
  const float s = scale * row->scale;
  const D3DXVECTOR2 at{position.x + s * row->sprite_x, position.y + s * row->sprite_y};
  auto made = pre_shared::make_pre_shared<detail_sprite_puppet::sprite_t>(row->number, at, s, priority, alpha);
  // The aliasing pointer shares made's reference count while pointing at the list's own base.
  core.draw_list.add(std::shared_ptr<draw::node_t>(made, static_cast<draw::node_t*>(made.get())));
  if (row->flags & actorinf_t::kFloats)
    core.advance_list.add(std::shared_ptr<advancer::node_t>(made, static_cast<advancer::node_t*>(made.get())));
  return std::shared_ptr<puppet_t>(made, static_cast<puppet_t*>(made.get()));
}

}  // namespace varune::Interface
