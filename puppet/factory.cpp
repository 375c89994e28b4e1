/*
 * Turns a kind letter into a puppet part, creating the player first for articulated figures and
 * sprites and handing it over to the part. The result is never null: an unknown letter, or a
 * player that could not be created, still gives a part, only one with a null player.
 */
#include "puppet/articulated_part.h"
#include "puppet/holder.h"
#include "puppet/model_part.h"
#include "puppet/sprite/sprite.h"
#include "puppet/sprite_part.h"

namespace varune::puppet {

std::unique_ptr<holder_t> make_part(char kind, const string_t& name, bool fast_turn, bool model_flag,
                                    bool form_flag, owner_t* owner) {
  const std::string text(name.view());
  switch (kind) {
    case 'A': {
      std::shared_ptr<articulated::CArticulated> player =
          articulated::CArticulated::Create(text.c_str(), form_flag ? 1 : 0);
      if (player) player->decoder.visible = false;
      return std::make_unique<articulated_t>(std::move(player), form_flag ? 1 : 0);
    }
    case 'M':
      return std::make_unique<model_t>(name, model_flag, fast_turn, owner);
    case 'S': {
      std::unique_ptr<ISprite> player(ISprite::Create(text.c_str(), 3));
      // Clears bit 0 alone and keeps the other flags.
      if (player) player->flags &= ~0x1;
      return std::make_unique<sprite_t>(std::move(player), form_flag ? 1 : 0);
    }
    default:
      return std::make_unique<sprite_t>(nullptr, 0);
  }
}

}  // namespace varune::puppet
