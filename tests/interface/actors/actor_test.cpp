// The actor on a battle stage: construction, geometry, appearance changes,
// destruction and the small helpers.
#include <cfloat>
#include <set>

#include "puppet/shadow.h"
#include "tests/interface/actors/actor_fixture.h"
#include "vlib/fmath.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

// Builds actors from unit records on a test stage and compares the puppet, marker and residuum
// state that results with worked numbers. A case usually calls the fixture's make, changes the
// actor through one of its calls and then reads the drawn state from puppet->impl. The random
// facing engine is shared between actors, so the order of make calls decides which draw an actor
// gets. Handles such as height_fade and initial_alpha exist while their effect applies, so several
// checks test for the handle as well as the opacity.
constexpr float kPi = 3.14159265f;

TEST_F(ActorStage, ConstructionPlacesTheBodyOnItsCell) {
  // The arguments are kind, cell x, cell y and direction. Direction 2 stands for a yaw of pi/2,
  // which the puppet and facing must both show.
  auto one = make(1, 0, 0, 2);
  EXPECT_EQ(one->offset.x, 0.0f);
  EXPECT_EQ(one->offset.z, 0.0f);
  EXPECT_FLOAT_EQ(one->base().x, -25.0f);
  EXPECT_FLOAT_EQ(one->base().y, 0.0f);
  EXPECT_FLOAT_EQ(one->base().z, 15.0f);
  EXPECT_FLOAT_EQ(one->puppet->impl->position[0], -25.0f);
  EXPECT_FLOAT_EQ(one->puppet->impl->yaw(), kPi / 2.0f);
  EXPECT_FLOAT_EQ(one->facing, kPi / 2.0f);

  vi::unit_actor_init_t big = init(2, 3, 6, 4);
  // A size of 2 leaves base on the cell and puts the shift of (2.5, -2.5) into offset, so
  // position() has to be the sum of the two.
  big.size = 2;
  auto two = make(big);
  EXPECT_FLOAT_EQ(two->offset.x, 2.5f);
  EXPECT_FLOAT_EQ(two->offset.z, -2.5f);
  EXPECT_FLOAT_EQ(two->position().x, two->base().x + 2.5f);
  EXPECT_FLOAT_EQ(two->position().z, two->base().z - 2.5f);

  // The row's body offset, ground height (0.01), ground pair (the default
  // depth bias from the row, the render-parameter bias 1) and shadow.
  vi::unit_actor_init_t scaled = init(1, 1, 1);
  scaled.scale = 2.0f;
  auto body = make(scaled);
  // This reference is good only while body keeps its puppet, because a change of appearance can
  // replace impl.
  const varune::puppet::implement_t& d = *body->puppet->impl;
  EXPECT_FLOAT_EQ(d.offset[0], 0.0f);
  EXPECT_FLOAT_EQ(d.offset[1], 2.0f * 2.0f) << "height offset x scale";
  EXPECT_FLOAT_EQ(d.offset[2], 0.5f);
  EXPECT_FLOAT_EQ(d.ground_height, 0.01f);
  EXPECT_FLOAT_EQ(d.default_bias, 0.25f);
  EXPECT_FLOAT_EQ(d.depth_bias, 0.25f);
  EXPECT_FLOAT_EQ(d.param_bias, 1.0f);
  ASSERT_TRUE(d.shadow);
  EXPECT_FLOAT_EQ(d.shadow->offset[2], -0.5f);
  EXPECT_FALSE(body->initial_alpha) << "alpha 1.0 takes no handle";
}

// The record's shadow time is the shadow's opacity, on a new puppet too.
TEST_F(ActorStage, ShadowTakesTheRecordsShadowTimeAsOpacity) {
  vi::unit_actor_init_t r = init(1, 2, 2);
  r.shadow_time = 0.4;
  auto actor = make(r);
  ASSERT_TRUE(actor->puppet->impl->shadow);
  EXPECT_FLOAT_EQ(actor->puppet->impl->shadow->opacity, 0.4f);
  // Kind 10 gets a new puppet. The shadow offset of -0.75 instead of kind 1's -0.5 shows that the
  // shadow was built anew, so the 0.4 must have been applied again from the record.
  actor->change_appearance(10, 1.0f, 1.0f, 0);
  ASSERT_TRUE(actor->puppet->impl->shadow);
  EXPECT_FLOAT_EQ(actor->puppet->impl->shadow->offset[2], -0.75f);
  EXPECT_FLOAT_EQ(actor->puppet->impl->shadow->opacity, 0.4f);
}

// Direction 8 names no facing. Kind 1 then stays at the puppet's yaw of 0, while kind 3 draws a
// random bias and uses it as the yaw.
TEST_F(ActorStage, DirectionEightKeepsTheYawOrTakesTheBias) {
  auto plain = make(1, 2, 2, 8);
  EXPECT_EQ(plain->puppet->impl->yaw(), 0.0f) << "the puppet's own yaw";
  EXPECT_EQ(plain->facing_bias, 0.0f);

  auto random = make(3, 2, 3, 8);
  EXPECT_NE(random->facing_bias, 0.0f);
  EXPECT_EQ(random->puppet->impl->yaw(), random->facing_bias);
}

TEST_F(ActorStage, RandomFacingBiasIsSeededOnceAndRepeatsUnderTheSameSeed) {
  std::vector<float> first;
  for (int i = 0; i < 12; ++i) first.push_back(make(3, 1, 5, 8)->puppet->impl->yaw());
  std::set<int> steps;
  for (float yaw : first) {
    // Solves yaw = 270 + 10k degrees for k, so a yaw of 300 degrees gives k = 3. Every draw must
    // land on a whole step from -6 to 6, that is from 210 to 330 degrees; the tolerance absorbs
    // float rounding.
    const float k = (yaw - 3.0f * kPi / 2.0f) / (kPi / 18.0f);
    EXPECT_NEAR(k, std::round(k), 1e-3) << yaw;
    EXPECT_GE(std::lround(k), -6);
    EXPECT_LE(std::lround(k), 6);
    steps.insert(static_cast<int>(std::lround(k)));
  }
  // If each actor seeded the engine again, all twelve draws would be equal and the set would hold
  // one step.
  EXPECT_GT(steps.size(), 2u) << "the draws differ";
  vi::reset_actor_random_engine();
  std::vector<float> again;
  for (int i = 0; i < 12; ++i) again.push_back(make(3, 1, 5, 8)->puppet->impl->yaw());
  // Exact float equality is fair here, since the same draws pass through the same arithmetic.
  EXPECT_EQ(first, again);
  // A placement direction adds to the bias.
  vi::reset_actor_random_engine();
  // This must be the first random actor after the reset: its draw is then the one behind first[0],
  // and direction 2 adds pi/2 to it. Another kind 3 actor in between would use up that draw.
  auto turned = make(3, 1, 5, 2);
  EXPECT_FLOAT_EQ(turned->puppet->impl->yaw(), first[0] + kPi / 2.0f);
}

TEST_F(ActorStage, RowMotionIsKeptAndKindsPickTheirPuppets) {
  auto unit = make(1);
  // The part after the @ is a signed 32-bit number, so 0x80007FFF is written as -2147450881.
  EXPECT_EQ(requests(*unit), (std::vector<std::string>{"STAND@" + std::to_string(static_cast<std::int32_t>(0x80007FFFu))}));
  ASSERT_EQ(unit->kept.size(), 1u);
  EXPECT_FALSE(unit->puppet->impl->render_callback_fn) << "no model callback on a sprite set";

  auto model = make(5);
  EXPECT_TRUE(model->puppet->impl->render_callback_fn);
  EXPECT_TRUE(model->kept.empty()) << "no row motion";
  auto obj = make(11);
  auto item = make(6);
  EXPECT_FALSE(item->puppet->impl->render_callback_fn);
  auto effect = make(7);
  EXPECT_EQ(effect->puppet->impl->kind, 'E');
  // The list follows the order of creation, with the crate made before the item. The effect actor
  // adds no entry, so five actors give four names.
  EXPECT_EQ(made, (std::vector<std::string>{"U UNIT\\CH001", "M ENEMY\\walker", "M OBJ\\crate", "S BATTLE\\ITEM"}));
  // The row's aura bit marks slot 1 with the anchor scale.
  EXPECT_TRUE(obj->marks[1]);

  vi::unit_actor_init_t faded = init(1);
  faded.alpha = 0.5f;
  // The counterpart of alpha 1.0: a record alpha of 0.5 does take a handle, and the puppet's
  // opacity follows it.
  auto half = make(faded);
  ASSERT_TRUE(half->initial_alpha);
  EXPECT_FLOAT_EQ(opacity(*half), 0.5f);
}

TEST_F(ActorStage, NamesReadAtMostTheirFieldWidth) {
  // A model name filling all 24 bytes and a motion filling all 12 run into
  // the next fields when read as C strings.
  std::vector<std::uint8_t> table;
  std::string message;
  // Three 4-byte integers fill bytes 0 to 11, the name bytes 12 to 35 and the motion bytes 36 to
  // 47. Neither string has room for a terminating zero, so a reader must stop at the field width.
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 96\n"
                              "row i32:40 i32:0x4D i32:1 str:24:\"ABCDEFGHIJKLMNOPQRSTUVWX\" "
                              "str:12:\"MOTIONNAME12\" f32:1 at:56 f32:1\n",
                              &table, &message))
      << message;
  root.write("program/data/btActor.dat", std::string(table.begin(), table.end()));
  // The table is unloaded after the file is written and before make, so that the lookup of kind 40
  // reads the new row and not rows loaded earlier.
  vi::actorinf_table().unload();
  auto actor = make(40);
  ASSERT_TRUE(actor->puppet);
  EXPECT_EQ(made.back(), "M ENEMY\\ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_TRUE(requested(*actor, "MOTIONNAME12@" + std::to_string(static_cast<std::int32_t>(0x80007FFFu))))
      << ::testing::PrintToString(requests(*actor));
}

TEST_F(ActorStage, HeightFadesTheBodyBetweenTenAndThirty) {
  auto actor = make(1, 0, 0);
  const D3DXVECTOR3 base = actor->base();
  // The fade is linear, (30 - y) / 20 clamped at 0: height 20 gives 0.5, and both 30 and 35 give
  // 0.
  actor->set_base_position(D3DXVECTOR3(base.x, 20.0f, base.z));
  ASSERT_TRUE(actor->height_fade);
  EXPECT_DOUBLE_EQ(*actor->height_fade, 0.5);
  EXPECT_FLOAT_EQ(opacity(*actor), 0.5f);
  EXPECT_FLOAT_EQ(actor->puppet->impl->position[1], 20.0f);
  actor->set_base_position(D3DXVECTOR3(base.x, 35.0f, base.z));
  EXPECT_DOUBLE_EQ(*actor->height_fade, 0.0);
  // A weak pointer shows whether the handle is really freed. At height 10 the actor must drop it,
  // not keep it with a value of 1.
  std::weak_ptr<double> fade = actor->height_fade;
  actor->set_base_position(D3DXVECTOR3(base.x, 30.0f, base.z));
  EXPECT_DOUBLE_EQ(*actor->height_fade, 0.0);
  actor->set_base_position(D3DXVECTOR3(base.x, 10.0f, base.z));
  EXPECT_FALSE(actor->height_fade);
  EXPECT_TRUE(fade.expired());
  EXPECT_FLOAT_EQ(opacity(*actor), 1.0f);
  // An unchanged position does nothing.
  actor->puppet->impl->position[0] = 99.0f;
  actor->set_base_position(actor->base());
  EXPECT_EQ(actor->puppet->impl->position[0], 99.0f);
}

TEST(ActorHelpers, MotionNamesScalingAndRoomLookup) {
  namespace vi = varune::Interface;
  // The kinds sit on the edges of the ranges: DAMAGE covers 9 to 108, RUN is 109, and 0 and 110
  // give an empty name. The largest 32-bit value checks that a kind far beyond the table does not
  // index past it.
  const std::pair<std::uint32_t, const char*> names[] = {{0, ""},        {1, "STAND"},  {3, "FREEZE"}, {8, "CAST"},
                                                         {9, "DAMAGE"},  {50, "DAMAGE"}, {108, "DAMAGE"},
                                                         {109, "RUN"},   {110, ""},      {0xFFFFFFFFu, ""}};
  for (const auto& [kind, name] : names) EXPECT_EQ(vi::actor_motion_name(kind).str(), name) << kind;
  EXPECT_EQ(&vi::actor_motion_name(50), &vi::actor_motion_name(10)) << "one shared entry";
  // Unit scaling hands back the shared identity matrix, so the pointers are compared and not the
  // elements.
  EXPECT_EQ(vi::make_scaling(1.0f, 1.0f).get(), identity_matrix_ptr().get());
  auto m = vi::make_scaling(2.0f, 3.0f);
  EXPECT_FLOAT_EQ(m->_11, 2.0f);
  EXPECT_FLOAT_EQ(m->_22, 3.0f);
  EXPECT_FLOAT_EQ(m->_33, 1.0f);
}

TEST_F(ActorStage, GridLookupAndHeight) {
  const varune::stratum::floor_holder_t* f = floor.get();
  // The lookup returns an index counted from zero, so room 3 is 2. Corridors, cells off the grid,
  // unset coordinates and a null floor all give -1.
  EXPECT_EQ(vi::grid_cell_lookup(f, 6, 3), 2) << "room 3";
  EXPECT_EQ(vi::grid_cell_lookup(f, 1, 1), 0);
  EXPECT_EQ(vi::grid_cell_lookup(f, 4, 5), -1) << "a corridor";
  EXPECT_EQ(vi::grid_cell_lookup(f, 10, 0), -1);
  EXPECT_EQ(vi::grid_cell_lookup(f, -1, 2), -1);
  EXPECT_EQ(vi::grid_cell_lookup(f, vi::kUnset, vi::kUnset), -1);
  EXPECT_EQ(vi::grid_cell_lookup(nullptr, 1, 1), -1);

  auto in_room = make(1, 6, 3);
  EXPECT_EQ(in_room->marker.room, 2);
  EXPECT_EQ(in_room->marker.grid_x, 6);
  EXPECT_EQ(make(9)->height(), 1.0f) << "NaN row height";
  auto tall = make(1);
  EXPECT_FLOAT_EQ(tall->height(), 3.0f);
  // The factor counts while the returned handle lives: 3 x 2 = 6. After the handle is dropped,
  // update_scale recomputes the product and removes the expired entry from scale_factors.
  auto grow = tall->add_scale_factor(2.0f);
  EXPECT_FLOAT_EQ(tall->height(), 6.0f);
  grow.reset();
  tall->update_scale();
  EXPECT_FLOAT_EQ(tall->height(), 3.0f);
  EXPECT_TRUE(tall->scale_factors.empty());
}

TEST_F(ActorStage, ChangeAppearanceMovesTheLookToTheNewPuppet) {
  auto actor = make(1, 2, 5, 3);
  // Height 15 gives a fade of (30 - 15) / 20 = 0.75, which the new puppet must show. The roll,
  // aura, tint and freeze below are likewise set up to be carried over.
  actor->set_base_position(D3DXVECTOR3(-10.0f, 15.0f, 5.0f));
  actor->puppet->impl->roll = 0.02f;
  actor->set_aura({4, {1.5f, 1.5f}}, true);
  auto tint = std::make_shared<varune::puppet::colour_t>();
  actor->puppet->add_color({tint});
  auto key = std::make_shared<int>(1);
  actor->freeze(key, true);
  const varune::puppet::implement_t* before = actor->puppet->impl;
  // Yaw and offset are copied out now because before may point to a destroyed puppet after the
  // change; from then on the pointer is just compared.
  const float yaw = before->yaw();
  const float offset_y = before->offset[1];

  // The arguments are the new kind, the scale, the alpha and the kind the marker remembers.
  actor->change_appearance(10, 2.0f, 1.0f, 0);
  const varune::puppet::implement_t& now = *actor->puppet->impl;
  ASSERT_NE(&now, before);
  EXPECT_EQ(actor->kind_id, 10);
  EXPECT_FLOAT_EQ(now.position[0], -10.0f);
  EXPECT_FLOAT_EQ(now.position[1], 15.0f);
  EXPECT_FLOAT_EQ(now.offset[1], offset_y);
  EXPECT_FLOAT_EQ(now.yaw(), yaw);
  EXPECT_FLOAT_EQ(now.roll, 0.02f);
  EXPECT_FLOAT_EQ(now.ground_height, 0.01f);
  EXPECT_FLOAT_EQ(opacity(*actor), 0.75f) << "the height fade moved along";
  ASSERT_TRUE(now.color_tokens);
  EXPECT_EQ(now.color_tokens->tokens.size(), 1u);
  EXPECT_TRUE(actor->puppet->impl->is_inverted()) << "the live inversion entry";
  EXPECT_TRUE(requested(*actor, "FREEZE@3"));
  EXPECT_FLOAT_EQ(actor->relative_scale, 2.0f);
  EXPECT_TRUE(actor->marks[4]);
  ASSERT_TRUE(now.shadow);
  EXPECT_FLOAT_EQ(now.shadow->offset[2], -0.75f) << "the new row's depth";

  // An unknown kind changes nothing.
  const varune::puppet::implement_t* kept = actor->puppet->impl;
  // The row lookup has to fail before anything is touched, so the puppet and kind_id both stay as
  // they were.
  actor->change_appearance(999, 1.0f, 1.0f, 0);
  EXPECT_EQ(actor->puppet->impl, kept);
  EXPECT_EQ(actor->kind_id, 10);

  // Same kind and size: only the alpha handle changes.
  actor->change_appearance(10, 2.0f, 0.5f, 0);
  EXPECT_EQ(actor->puppet->impl, kept);
  ASSERT_TRUE(actor->initial_alpha);
  EXPECT_DOUBLE_EQ(*actor->initial_alpha, 0.5);
  actor->change_appearance(10, 2.0f, 1.0f, 0);
  EXPECT_FALSE(actor->initial_alpha);
}

TEST_F(ActorStage, ChangeAppearanceOutsideTheRememberedKindsUnmarks) {
  auto actor = make(1, 2, 5);
  actor->marker.listed = true;
  // The marker has to be listed before update puts the unit into the stage's marker set. Without
  // this setup the removal checked below would prove nothing.
  actor->marker.update(stage->core());
  ASSERT_TRUE(actor->marker.marked);
  ASSERT_EQ(varune::data::keyed_section_t::entries_b(stage->core().marker_set).count(actor->unit), 1u);
  actor->change_appearance(1, 1.0f, 1.0f, 4);
  EXPECT_TRUE(actor->marker.marked) << "kind 4 is remembered";
  // A nonzero last argument becomes the marker's kind. Kind 4 keeps the mark, while 9 clears it
  // and takes the unit out of the stage's set in the same call.
  actor->change_appearance(1, 1.0f, 1.0f, 9);
  EXPECT_EQ(actor->marker.kind, 9);
  EXPECT_FALSE(actor->marker.marked);
  EXPECT_EQ(varune::data::keyed_section_t::entries_b(stage->core().marker_set).count(actor->unit), 0u);
  actor->change_appearance(1, 1.0f, 1.0f, 0);
  EXPECT_EQ(actor->marker.kind, 1) << "0 keeps the requested kind";
}

TEST_F(ActorStage, DestructionLeavesTheFirstResiduum) {
  auto carrier = make(1, 3, 3);
  vi::unit_actor_init_t r = init(1, 4, 3);
  auto first = make(r);
  // The actor is destroyed while being carried, so its destruction also has to let go of the
  // carry. The node is watched through a weak pointer, which does not keep it alive.
  first->hug(*carrier, true);
  frame();
  std::weak_ptr<vi::actor_t::hug_t> carry = first->hug_node;
  ASSERT_FALSE(carry.expired());
  // Position and base are copied while the actor exists, since the residuum is compared with them
  // after it is gone.
  const D3DXVECTOR3 position = first->position();
  const D3DXVECTOR3 base = first->base();
  auto lower = std::make_shared<float>(-3.0f);
  first->puppet->impl->add_bias_override(lower);
  // The override reaches the puppet's bias through update_bias. The -3 and the 1.25 below differ
  // from the row's values, so the residuum must have saved the live state.
  first->puppet->impl->update_bias();
  first->puppet->impl->scale_h = 1.25f;
  EXPECT_FLOAT_EQ(first->depth_value(), -3.0f);

  // The stage's entry, the fixture's entry and the local pointer are all let go, so the destructor
  // runs and leaves the residuum.
  stage->core().actors.erase(r.unit);
  actors.erase(std::find(actors.begin(), actors.end(), first));
  first.reset();
  ASSERT_EQ(stage->core().residua->count(r.unit), 1u);
  const vi::action_informer_t& informer = stage->core().residua->at(r.unit);
  EXPECT_EQ(informer.info(), vi::find_actorinf(1));
  EXPECT_EQ(informer.position().x, position.x);
  EXPECT_EQ(informer.center().z, position.z);
  EXPECT_EQ(informer.base().x, base.x);
  EXPECT_EQ(informer.scale2d()[0], 1.25f);
  EXPECT_EQ(informer.depth_value(), -3.0f);
  // The node may already be gone, which is accepted. If it still lives, it must be in state 2, the
  // release, and not in the held state 1.
  if (auto h = carry.lock()) {
    EXPECT_EQ(h->state, 2) << "released gently";
  }

  // A second actor of the same unit keeps the first residuum.
  vi::unit_actor_init_t again = r;
  // Another cell gives another base x, so an overwritten residuum would show.
  again.x = 8;
  // The actor is made without the fixture's make, whose list would keep it alive past the reset.
  auto second = vi::make_actor(again, vi::placement_of(stage->core(), again));
  second.reset();
  EXPECT_EQ(stage->core().residua->at(r.unit).base().x, base.x);
}

}  // namespace VARUNE_TEST_NS
