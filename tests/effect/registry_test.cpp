// The effect registry: placement by mode, the slot numbers after a shift to
// the front, stepping with start delays and masks, deletion, external
// effects and their holders, and ClearEffects.
#include <random>

#include "effect/engine/effect.h"
#include "tests/effect/effect_fixture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using RegistryTest = EngineTest;

TEST_F(RegistryTest, ModeOneReusesTheLastFreedSlotAndModeThreeAppends) {
  // The arguments are id, layer, update mask, start time and placement mode; a negative start time
  // is a delay.
  auto* a = new TestEffect(0, 5, 1, 0.0, 1);
  auto* b = new TestEffect(1, 5, 1, 0.0, 1);
  auto* c = new TestEffect(2, 5, 1, 0.0, 1);
  EXPECT_EQ(a->slot, 0);
  EXPECT_EQ(b->slot, 1);
  EXPECT_EQ(c->slot, 2);
  delete b;
  EXPECT_EQ(EffectRegistry::At(1), nullptr);
  auto* d = new TestEffect(3, 5, 1, 0.0, 1);
  EXPECT_EQ(d->slot, 1);
  // Count is the length of the slot array, free slots included, so reusing slot 1 leaves it at 3.
  // LiveCount leaves the free ones out.
  EXPECT_EQ(EffectRegistry::Count(), 3);
  auto* e = new TestEffect(4, 5, 1, 0.0, 3);
  EXPECT_EQ(e->slot, 3);
  delete a;
  auto* f = new TestEffect(5, 5, 1, 0.0, 3);  // appends even with slot 0 free
  EXPECT_EQ(f->slot, 4);
  EXPECT_EQ(EffectRegistry::LiveCount(), 4);
  EXPECT_EQ(EffectLayerCounts[5], 4);
}

TEST_F(RegistryTest, ModeTwoPutsTheEffectFirstAndKeepsEverySlotNumberTrue) {
  std::vector<TestEffect*> effects;
  for (int i = 0; i < 4; ++i) effects.push_back(new TestEffect(i, 0, 1, 0.0, 1));
  // This leaves effects in slots 0, 1 and 3. Putting one in front moves them to 1, 2 and 4 and the
  // free slot from 2 to 3.
  delete effects[2];  // slot 2 free
  effects.erase(effects.begin() + 2);
  auto* front = new TestEffect(9, 2, 1, 0.0, 2);
  EXPECT_EQ(front->slot, 0);
  EXPECT_EQ(EffectRegistry::At(0), front);
  // The rule to keep is that At(e->slot) is e. Deletion goes by the stored number, so an outdated
  // one would clear another effect's entry.
  for (TestEffect* e : effects) EXPECT_EQ(EffectRegistry::At(e->slot), e) << e->id;
  // The freed index moved up with its entry: the next mode-1 effect takes 3.
  auto* reuse = new TestEffect(10, 0, 1, 0.0, 1);
  EXPECT_EQ(reuse->slot, 3);
  // Deleting the moved effects leaves no stale entry behind.
  for (TestEffect* e : effects) delete e;
  for (int i = 0; i < EffectRegistry::Count(); ++i) {
    CEffect* left = EffectRegistry::At(i);
    EXPECT_TRUE(left == nullptr || left == front || left == reuse) << i;
  }
  EXPECT_EQ(EffectRegistry::LiveCount(), 2);
}

TEST_F(RegistryTest, ModesFourAndFiveDependOnTheLayerAndOtherModesStayOutside) {
  auto* a = new TestEffect(0, 5, 1, 0.0, 1);
  auto* front = new TestEffect(1, 1, 1, 0.0, 4);  // layer 1: to the front
  EXPECT_EQ(front->slot, 0);
  EXPECT_EQ(a->slot, 1);
  delete front;  // slot 0 free
  auto* asOne = new TestEffect(2, 5, 1, 0.0, 4);  // layer 5: mode 1
  EXPECT_EQ(asOne->slot, 0);
  delete asOne;
  // Slot 0 is free again at this point, so landing in slot 2 proves that the effect was appended.
  auto* appended = new TestEffect(3, 2, 1, 0.0, 5);  // layer 2: mode 3
  EXPECT_EQ(appended->slot, 2);
  const int count = EffectRegistry::Count();
  const int live = EffectRegistry::LiveCount();
  const int layers = LayerTotal();
  // Modes outside 1 to 5 do not register the effect: its slot is -1 and no counter moves.
  for (int mode : {0, 6, -1}) {
    TestEffect outside(4, 5, 1, 0.0, mode);
    EXPECT_EQ(outside.slot, -1) << mode;
    EXPECT_EQ(outside.flags & CEffect::EFFECT_REGISTERED, 0u);
    EXPECT_EQ(EffectRegistry::Count(), count);
    EXPECT_EQ(EffectRegistry::LiveCount(), live);
    EXPECT_EQ(LayerTotal(), layers);
  }
  // Registering twice and unregistering an unregistered effect change nothing.
  EXPECT_EQ(appended->Register(1), 2);
  TestEffect loose(5, 5, 1, 0.0, 0);
  loose.Unregister();
  EXPECT_EQ(LayerTotal(), layers);
}

TEST_F(RegistryTest, ARandomSequenceKeepsTheCountersEqualToASimpleModel) {
  // The fixed seed makes a failing step come back at the same number.
  std::mt19937 rng(20261213);
  std::vector<TestEffect*> live;     // registered
  std::vector<TestEffect*> outside;  // made or unregistered, not in the registry
  int next = 0;
  int model[kEffectLayerCount] = {};
  for (int step = 0; step < 3000; ++step) {
    // 0 and 1 create, 2 deletes, 3 unregisters without deleting and 4 registers again. If the list
    // an action needs is empty, the step does nothing.
    const int what = static_cast<int>(rng() % 5);
    if (what <= 1) {
      const int layer = static_cast<int>(rng() % kEffectLayerCount);
      const int mode = 1 + static_cast<int>(rng() % 5);
      auto* e = new TestEffect(next++, layer, 1, 0.0, mode);
      live.push_back(e);
      ++model[layer];
    } else if (what == 2 && !live.empty()) {
      const std::size_t k = rng() % live.size();
      // The layer has to be read before the delete. Unregister keeps the layer, so the branch
      // below can read it afterwards.
      --model[live[k]->layer];
      delete live[k];
      live.erase(live.begin() + static_cast<long>(k));
    } else if (what == 3 && !live.empty()) {
      const std::size_t k = rng() % live.size();
      live[k]->Unregister();
      --model[live[k]->layer];
      outside.push_back(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    } else if (what == 4 && !outside.empty()) {
      const std::size_t k = rng() % outside.size();
      outside[k]->Register(1 + static_cast<int>(rng() % 5));
      ++model[outside[k]->layer];
      live.push_back(outside[k]);
      outside.erase(outside.begin() + static_cast<long>(k));
    }
    ASSERT_EQ(EffectRegistry::LiveCount(), static_cast<int>(live.size())) << step;
    for (int l = 0; l < kEffectLayerCount; ++l) ASSERT_EQ(EffectLayerCounts[l], model[l]) << step << " layer " << l;
  }
  for (TestEffect* e : live) ASSERT_EQ(EffectRegistry::At(e->slot), e);
  // The registry no longer knows these effects, so the test has to delete them itself.
  for (TestEffect* e : outside) delete e;
}

TEST_F(RegistryTest, AGrowByOneSlotArrayGivesTheSameSlots) {
  auto run = [](bool growByOne) {
    EffectRegistry::growByOne = growByOne;
    // Both runs start from the same seed and draw the same numbers, so any difference in the slots
    // comes from the way the array grows.
    std::mt19937 rng(7);
    std::vector<TestEffect*> live;
    std::vector<int> slots;
    for (int step = 0; step < 500; ++step) {
      if (live.empty() || rng() % 3 != 0) {
        live.push_back(new TestEffect(step, 5, 1, 0.0, 1 + static_cast<int>(rng() % 5)));
        slots.push_back(live.back()->slot);
      } else {
        const std::size_t k = rng() % live.size();
        delete live[k];
        live.erase(live.begin() + static_cast<long>(k));
      }
    }
    for (TestEffect* e : live) slots.push_back(e->slot);
    // The next run must start from an empty registry, and the growth switch is static, so it goes
    // back to its default as well.
    ClearEffects();
    EffectRegistry::growByOne = false;
    return slots;
  };
  EXPECT_EQ(run(true), run(false));
}

TEST_F(RegistryTest, AStartDelayHoldsTheEffectBackAndItsFirstUpdateSeesNoTime) {
  auto* e = new TestEffect(1, 5, 1, -0.5, 1);
  UpdateEffects(0.2);
  UpdateEffects(0.2);
  EXPECT_TRUE(Journal().empty());
  EXPECT_NEAR(e->elapsed, -0.1, 1e-12);
  // The delay goes from -0.1 to past zero here, but the 0.1 s left over is dropped: the first
  // update gets 0 and elapsed starts at exactly 0.
  UpdateEffects(0.2);
  ASSERT_EQ(Journal(), std::vector<std::string>{"update 1 0.000"});
  EXPECT_EQ(e->elapsed, 0.0);
  UpdateEffects(0.2);
  EXPECT_EQ(Journal().back(), "update 1 0.200");
  EXPECT_NEAR(e->elapsed, 0.2, 1e-12);
  EXPECT_EQ(EffectFrameTime, 0.0);
}

TEST_F(RegistryTest, AMaskedOutEffectGetsNoTimeAndItsDelayDoesNotRunDown) {
  // This mask lacks the bit of value 2, which both effects carry. The started one is still
  // updated, with no time, while the waiting one is not updated at all.
  EffectUpdateMaskScope mask(0xFFFFFFFDu);
  auto* running = new TestEffect(1, 5, 2, 0.0, 1);
  auto* waiting = new TestEffect(2, 5, 2, -0.1, 1);
  for (int frame = 0; frame < 3; ++frame) UpdateEffects(0.2);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"update 1 0.000", "update 1 0.000", "update 1 0.000"}));
  EXPECT_EQ(running->elapsed, 0.0);
  EXPECT_EQ(waiting->elapsed, -0.1);
}

TEST_F(RegistryTest, TheMaskScopesRestoreWhenAnExceptionPasses) {
  try {
    EffectUpdateMaskScope mask(0x80000000u);
    EffectSpawnFlagScope spawn;
    EXPECT_EQ(EffectSpawnFlag, 1);
    // Leaving by an exception still runs the destructors of both scopes, which is what puts the
    // mask and the flag back.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(EffectUpdateMask, 0xFFFFFFFFu);
  EXPECT_EQ(EffectSpawnFlag, 0);
}

TEST_F(RegistryTest, AnEffectEndingAtOnceIsDeletedWithoutBeingDrawn) {
  // The pointer is not kept, because the registry deletes the effect in its first update.
  new TestEffect(1, 8, 1, 0.0, 1, 1);
  UpdateEffects(0.2);
  DrawEffects(8, 0xFFFFFFFFu);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"update 1 0.000", "gone 1"}));
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  EXPECT_EQ(EffectLayerCounts[8], 0);
}

TEST_F(RegistryTest, AnEndedExternalEffectStaysAllocatedOutsideTheRegistry) {
  // Mode 0 leaves the effect unregistered until the holder takes it and registers it, hence slot
  // 0. Once it has ended the registry lets go of it, but the memory stays until Release.
  EffectHolder holder(new TestEffect(1, 5, 1, 0.0, 0, 2));
  CEffect* e = holder.Get();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->slot, 0);
  EXPECT_FALSE(holder.Ended());
  UpdateEffects(0.2);
  UpdateEffects(0.2);
  ASSERT_EQ(holder.Get(), e);
  EXPECT_TRUE(holder.Ended());
  EXPECT_EQ(e->flags & CEffect::EFFECT_REGISTERED, 0u);
  EXPECT_NE(e->flags & CEffect::EFFECT_STARTED, 0u);
  EXPECT_EQ(EffectRegistry::At(0), nullptr);
  holder.Release();
  EXPECT_EQ(Journal().back(), "gone 1");
}

TEST_F(RegistryTest, EffectsMadeDuringAnUpdateInheritMaskTwoAndFreeSlotsAboveAreSteppedAtOnce) {
  auto* parent = new TestEffect(1, 16, 2, 0.0, 1);
  auto* low = new TestEffect(2, 16, 1, 0.0, 1);
  auto* high = new TestEffect(3, 16, 1, 0.0, 1);
  auto* higher = new TestEffect(4, 16, 1, 0.0, 1);
  (void)low;
  // The slot freed last is taken first, so deleting 3 and then 2 hands out 2 before 3.
  delete higher;  // slot 3 free
  delete high;    // slot 2 free, taken first
  TestEffect* child = nullptr;
  TestEffect* second = nullptr;
  parent->onUpdate = [&](TestEffect&, double) {
    // The callback runs in each update; this keeps it from spawning more than one set.
    if (child) return;
    child = new TestEffect(5, 16, 1, 0.0, 1);    // slot 2: above the parent
    second = new TestEffect(6, 16, 1, 0.0, 1);   // slot 3
    auto* appended = new TestEffect(7, 16, 1, 0.0, 1);  // appended: next frame
    (void)appended;
  };
  Journal().clear();
  UpdateEffects(0.2);
  // The child asked for mask 1 but is made while a mask-2 parent updates, so it is given 2 and
  // stops together with its parent.
  EXPECT_EQ(child->updateMask, 2u);
  EXPECT_EQ(child->slot, 2);
  EXPECT_EQ(second->slot, 3);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"update 1 0.000", "update 2 0.000", "update 5 0.000",
                                                  "update 6 0.000"}));
  EXPECT_EQ(EffectSpawnFlag, 0);
  // Effects that always run keep their mask.
  EffectSpawnFlagScope spawn;
  TestEffect always(8, 16, 0xFFFFFFFFu, 0.0, 0);
  EXPECT_EQ(always.updateMask, 0xFFFFFFFFu);
}

TEST_F(RegistryTest, StepEffectSetsTheEffectsVolumeForItsUpdateAndRestoresIt) {
  // An effect takes on the volume in force when it is constructed, so it is made at 0 before the
  // global goes back to 100.
  EffectSoundVolume = 0;
  auto* quiet = new TestEffect(1, 16, 1, 0.0, 1);
  EffectSoundVolume = 100;
  int seen = -1;
  quiet->onUpdate = [&](TestEffect&, double) { seen = EffectSoundVolume; };
  UpdateEffects(0.1);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(EffectSoundVolume, 100);
}

TEST_F(RegistryTest, ClearEffectsEndsEverythingAndHoldersSeeTheirEffectGone) {
  EffectHolder holder(new TestEffect(1, 5, 1, 0.0, 0));
  new TestEffect(2, 0, 1, 0.0, 1);
  new TestEffect(3, 2, 1, 0.0, 2);
  EffectSoundVolume = 40;
  EffectRecentSounds()["ef064"] = 0.05;
  // The camera path is filled by hand so that the checks after ClearEffects cannot pass on values
  // that were empty from the start.
  EffectCameraPath& path = EffectCameraPath::Get();
  path.keys.resize(2);
  path.keyTimes = {0.0, 1.0};
  path.total = 2.0;
  path.duration = 1.0;
  path.users = 1;
  ClearEffects();
  EXPECT_EQ(EffectRegistry::Count(), 0);
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  EXPECT_EQ(LayerTotal(), 0);
  EXPECT_EQ(EffectSoundVolume, 100);
  EXPECT_TRUE(EffectRecentSounds().empty());
  EXPECT_TRUE(path.keys.empty());
  EXPECT_TRUE(path.keyTimes.empty());
  EXPECT_EQ(path.total, 0.0);
  EXPECT_EQ(path.duration, 0.0);
  EXPECT_EQ(path.users, 0);
  // The holder is told when its effect is deleted, so it returns null rather than a dangling
  // pointer.
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_TRUE(holder.Ended());
  holder.Release();  // does not delete it a second time
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "gone 1"), 1);
}

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
