// The marks the character display keeps (ids 705-708), built by the real
// catalogue and handled through the puppet's effect port the way its effect
// part does: registered with mode 1 as kept, moved and scaled every frame,
// deleted when replaced.
#include <gtest/gtest.h>

#include "app/effect_dispatch_port.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/engine/effect.h"
#include "puppet/effect_port.h"

namespace VARUNE_TEST_NS {

namespace port = varune::puppet::effect_port;

TEST(KeptMarksPort, ThePuppetKeepsMovesAndReplacesEachMark) {
  ClearEffects();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  InstallEffectDispatcher();
  port::effect_t* kept = nullptr;
  for (int id : {705, 706, 707, 708, 706}) {
    SCOPED_TRACE(id);
    port::request_t q;
    q.id = id;
    q.position[1] = 1.0f;
    q.scale = 1.5f;
    port::effect_t* mark = port::dispatch(q);
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(port::is_registered(mark));
    // The part replaces what it kept before.
    if (kept) port::destroy(kept);
    kept = mark;
    port::register_effect(kept);
    port::set_owned(kept, true);
    const auto life = reinterpret_cast<CEffect*>(kept)->LifeToken();
    for (int frame = 0; frame < 64; ++frame) {
      const float at[3] = {0.05f * frame, 1.0f, 0.0f};
      port::set_position(kept, at);
      port::set_scale(kept, 1.5f + 0.01f * frame);
      UpdateEffects(1.0 / 32.0);
    }
    EXPECT_FALSE(life.expired()) << "a kept mark never ends by itself";
    EXPECT_TRUE(port::is_registered(kept));
  }
  port::destroy(kept);
  ClearEffects();
  port::install(nullptr);
  efEffect::catalog::InstallCatalog(nullptr);
}

}  // namespace VARUNE_TEST_NS
