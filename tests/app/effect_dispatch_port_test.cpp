// The dispatcher behind the puppet's effect port: the puppet's effect part
// keeps and registers what dispatch hands it, deletes it through the port,
// and its update group is the effect spawn flag.
#include "app/effect_dispatch_port.h"

#include <gtest/gtest.h>

#include "effect/engine/effect.h"
#include "puppet/effect_port.h"
#include "tests/support/recording_catalog.h"

namespace VARUNE_TEST_NS {

namespace port = varune::puppet::effect_port;

TEST(EffectDispatchPort, ThePuppetKeepsWhatItIsGiven) {
  ClearEffects();
  testsupport::RecordingCatalog rec;
  InstallEffectDispatcher();
  port::request_t q;
  q.id = 479;
  q.position[0] = 5.0f;
  q.scale = 2.0f;
  port::effect_t* trap = port::dispatch(q);
  ASSERT_NE(trap, nullptr);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].Text(), "CTrap(position=(5,0,0) colour=0x64FFFFFF flag1=0 flag2=1 scale=2)");
  EXPECT_FALSE(port::is_registered(trap));
  port::register_effect(trap);
  port::set_owned(trap, true);
  EXPECT_TRUE(port::is_registered(trap));
  EXPECT_TRUE(port::owned(trap));
  port::destroy(trap);
  EXPECT_TRUE(rec.calls[0].life.expired());
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  // The update group is the spawn flag.
  {
    port::update_group_scope_t group;
    EXPECT_EQ(EffectSpawnFlag, 1);
  }
  EXPECT_EQ(EffectSpawnFlag, 0);
  rec.Clear();
  const float at[3] = {1.0f, 2.0f, 3.0f};
  port::dust_puff(at, 0.5f);
  EXPECT_EQ(rec.Text(), "SpawnDustPuff(position=(1,2,3) scale=0.5)\n");
  port::install(nullptr);
  ClearEffects();
}

}  // namespace VARUNE_TEST_NS
