// What hangs on an actor: condition icons and the anger mark over its head,
// auras (ring bursts, the resident effect, the registry and its pre-roll)
// and the footer under its feet (gauge, number, label, who sees them).
#include <cmath>
#include <stdexcept>

#include "data/battle_options.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "interface/actors/auras.h"
#include "interface/actors/condition_icons.h"
#include "interface/actors/effect_tables.h"
#include "interface/actors/footer.h"
#include "render/font.h"
#include "tests/interface/actors/actor_fixture.h"
#include "tests/support/effect_port_fake.h"
#include "tests/support/recording_catalog.h"
#include "vlib/draw_context.h"
#include "vlib/holder_3d.h"
#include "widget/font_text.h"
#include "widget/image.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

constexpr double kFrame = 1.0 / 60.0;

// A camera over the test floor: eye above and in front, looking at the
// middle, projected onto 1280 x 720 with depth 0..1.
void LookAtFloor(float eye_z = -60.0f) {
  D3DXMATRIX view, projection, product;
  const D3DXVECTOR3 eye(0.0f, 40.0f, eye_z), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
  D3DXMatrixMultiply(&product, &view, &projection);
  D3DXMATRIX viewport;
  D3DXMatrixIdentity(&viewport);
  viewport._11 = 640.0f;
  viewport._22 = -360.0f;
  viewport._41 = 640.0f;
  viewport._42 = 360.0f;
  D3DXMATRIX combined;
  D3DXMatrixMultiply(&combined, &product, &viewport);
  varune::graphic::camera_snapshot().combined = combined;
}

class Adornments : public ActorStage {
 protected:
  void SetUp() override {
    ActorStage::SetUp();
    WriteSingly();
    saved_visible = varune::BtlTextVisible;
    vi::aura_registry().clear();
    vi::footer_show_requests().clear();
    vi::footer_freezes().clear();
  }
  void WriteSingly() {
    vi::singlyinf_table().unload();
    std::vector<std::uint8_t> table;
    std::string message;
    // Rows of the auras: 90 and 98 sized by the actor, 38 the resident
    // effect (its id is filled in by the resident test).
    ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 32\n"
                                "row i32:90 i32:0 f32:0 f32:2 f32:0 hex:0000C07F f32:0 i32:0\n"
                                "row i32:98 i32:0 f32:0 f32:2 f32:0 f32:1 f32:0 i32:0\n"
                                "row i32:38 i32:" +
                                    std::to_string(resident_effect) + " f32:0 f32:2 f32:0 hex:0000C07F f32:0 i32:0\n",
                                &table, &message))
        << message;
    root.write("program/data/btSingly.dat", std::string(table.begin(), table.end()));
  }
  void TearDown() override {
    varune::BtlTextVisible = saved_visible;
    vi::singlyinf_table().unload();
    vi::aura_registry().clear();
    vi::footer_show_requests().clear();
    vi::footer_freezes().clear();
    ActorStage::TearDown();
    ClearEffects();
    ReleaseAllFonts();  // the footers' number fonts, made without a device
    puppettest::Stage::ResetCamera();
  }
  vi::implement_t& core() { return stage->core(); }
  std::shared_ptr<vi::actor_t> unit(std::int32_t marker_kind, std::uint8_t world = 1) {
    vi::unit_actor_init_t r = init(1, 3, 3);
    r.marker_kind = marker_kind;
    r.world = world;
    return make(r);
  }
  void draw_frame(double dt = kFrame) {
    step(dt);
    varune::draw_context_t context;
    stage->scene->draw_list.prepare_all(context);
  }
  // One input pass of the footers' switch.
  static void input_pass(const vi::actor_t& actor) {
    varune::inputter::state_t state;
    actor.footer->input->input(state);
  }
  std::size_t bursts(const std::string& builder) const {
    std::size_t n = 0;
    for (const auto& c : catalog.calls)
      if (c.builder == builder) ++n;
    return n;
  }

  testsupport::RecordingCatalog catalog;
  std::int32_t resident_effect = 0;
  std::int32_t saved_visible = 1;
};

// --- condition icons ---

TEST_F(Adornments, ConditionIconsTakeTurns) {
  auto actor = unit(1);
  vi::set_condition_icons(*actor, {5, 3, 5});
  ASSERT_TRUE(actor->conditions);
  vi::conditions_t& icons = *actor->conditions;
  EXPECT_EQ(icons.cycle.ids, (std::vector<std::int32_t>{3, 5}));
  std::vector<std::int32_t> shown{icons.cycle.current};
  for (int i = 0; i < 95; ++i) {
    step(kFrame);
    if (icons.cycle.current != shown.back()) shown.push_back(icons.cycle.current);
  }
  EXPECT_EQ(shown, (std::vector<std::int32_t>{3, 5, 3, 5}));

  // {3, 5} showing 5 -> {3, 5, 7}: no jump, 7 next.
  while (icons.cycle.current != 5) step(kFrame);
  vi::set_condition_icons(*actor, {3, 5, 7});
  EXPECT_EQ(icons.cycle.current, 5);
  int steps = 0;
  while (icons.cycle.current == 5 && steps < 100) {
    step(kFrame);
    ++steps;
  }
  EXPECT_EQ(icons.cycle.current, 7);
  EXPECT_GT(steps, 1);

  // Showing 5 of {3, 5} -> {3}: 3 at once, and it stays.
  vi::set_condition_icons(*actor, {3, 5});
  while (icons.cycle.current != 5) step(kFrame);
  vi::set_condition_icons(*actor, {3});
  EXPECT_EQ(icons.cycle.current, 3);
  for (int i = 0; i < 120; ++i) step(kFrame);
  EXPECT_EQ(icons.cycle.current, 3);
  EXPECT_TRUE(std::isinf(icons.timer));

  // {4} -> {4, 6}: the single icon flips at once, to 6.
  vi::set_condition_icons(*actor, {4});
  EXPECT_EQ(icons.cycle.current, 4);
  vi::set_condition_icons(*actor, {4, 6});
  EXPECT_EQ(icons.cycle.current, 6);

  // No ids: the layer goes.
  std::weak_ptr<vi::conditions_t> layer = actor->conditions;
  vi::set_condition_icons(*actor, {});
  EXPECT_TRUE(layer.expired());
}

TEST_F(Adornments, IconsRightOfTheHeadTheAngerMarkLeft) {
  LookAtFloor();
  auto actor = unit(1);
  actor->set_status({5}, {{8, {1.0f, 1.0f}}});
  ASSERT_TRUE(actor->conditions);
  auto anger = std::dynamic_pointer_cast<vi::angry_aura_t>(actor->marks[8]);
  ASSERT_TRUE(anger);
  ASSERT_TRUE(anger->manpu);
  EXPECT_EQ(anger->manpu->cycle.ids, (std::vector<std::int32_t>{1019, 1020}));
  draw_frame();
  const varune::puppet::implement_t& p = *actor->puppet->impl;
  const D3DXVECTOR3 head = vi::project_to_back_buffer(
      D3DXVECTOR3(p.position[0], p.position[1] + actor->height(), p.position[2]));
  EXPECT_EQ(actor->conditions->alpha, 1.0);
  EXPECT_GT(actor->conditions->transform->_41, head.x) << "icons to the right";
  EXPECT_LT(anger->manpu->transform->_41, head.x) << "the symbol to the left";
  EXPECT_LT(actor->conditions->transform->_42, head.y) << "lifted";
  EXPECT_EQ(actor->conditions->varune::draw::node_t::priority, vi::kConditionIconPriority);

  // Behind the camera: no icon.
  D3DXMATRIX behind;
  const D3DXVECTOR3 eye(0.0f, 1.0f, 200.0f), at(0.0f, 1.0f, 400.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1280.0f / 720.0f, 1.0f, 500.0f);
  D3DXMatrixMultiply(&behind, &view, &projection);
  varune::graphic::camera_snapshot().combined = behind;
  draw_frame();
  EXPECT_EQ(actor->conditions->alpha, 0.0);
}

// --- auras ---

TEST_F(Adornments, PulseAurasBurstAtTheirPeriods) {
  struct case_t {
    std::int32_t kind;
    const char* spawner;
    double period;
  };
  for (const case_t& c : {case_t{1, "SpawnAuraRingRaised", 0.1}, case_t{5, "SpawnAuraRing", 0.075},
                          case_t{6, "SpawnAuraRing4", 0.3}, case_t{13, "SpawnAuraRing6", 0.15}}) {
    SCOPED_TRACE(c.kind);
    auto actor = unit(1);
    catalog.Clear();
    actor->set_aura({c.kind, {1.0f, 1.0f}}, true);
    ASSERT_TRUE(actor->marks[static_cast<std::size_t>(c.kind)]);
    step(kFrame);
    EXPECT_EQ(bursts(c.spawner), 1u) << "the first tick bursts";
    const double dt = 0.005;
    int steps = 0;
    while (bursts(c.spawner) < 2 && steps < 1000) {
      step(dt);
      ++steps;
    }
    EXPECT_NEAR(steps * dt, c.period, dt + 1e-9);
    EXPECT_EQ(catalog.calls.back().spawnFlag, 0) << "a world actor's rings go to group 1";
    actors.clear();
    core().actors.clear();
  }
}

TEST_F(Adornments, FaintActorsAndTimeStopsHoldTheBursts) {
  auto actor = unit(1);
  actor->set_aura({5, {1.0f, 1.0f}}, true);
  auto faint = actor->puppet->add_alpha(0.2);
  for (int i = 0; i < 30; ++i) step(kFrame);
  EXPECT_EQ(bursts("SpawnAuraRing"), 0u);
  auto pulse = std::dynamic_pointer_cast<vi::pulse_aura_t>(actor->marks[5]);
  ASSERT_TRUE(pulse);
  EXPECT_GT(pulse->remaining, 0.0) << "the timer keeps the period";
  EXPECT_LE(pulse->remaining, 0.075);
  faint.reset();
  for (int i = 0; i < 6; ++i) step(kFrame);
  EXPECT_GT(bursts("SpawnAuraRing"), 0u);

  // A time stop pauses a world aura.
  catalog.Clear();
  auto key = std::make_shared<int>(1);
  actor->invert_color(key, true);
  for (int i = 0; i < 30; ++i) step(kFrame);
  EXPECT_EQ(bursts("SpawnAuraRing"), 0u);
  key.reset();
  for (int i = 0; i < 30; ++i) step(kFrame);
  EXPECT_GT(bursts("SpawnAuraRing"), 0u);

  // After the actor is gone the aura never bursts again.
  catalog.Clear();
  std::shared_ptr<vi::aura_t> kept = actor->marks[5];
  actor.reset();
  actors.clear();
  core().actors.clear();
  for (int i = 0; i < 30; ++i) step(kFrame);
  EXPECT_EQ(bursts("SpawnAuraRing"), 0u);
  EXPECT_TRUE(std::isinf(std::dynamic_pointer_cast<vi::pulse_aura_t>(kept)->remaining));
}

// Auras made by set_aura (here the row's aura bit) are not the status's:
// a status that does not list them leaves them on, and a puppet swap keeps
// them. Only a kind the status itself showed is dropped by the next one.
TEST_F(Adornments, StatusDropsOnlyTheAurasItShowed) {
  auto actor = make(11, 3, 3);
  ASSERT_TRUE(actor->marks[1]) << "the row's aura bit";
  actor->set_status({7}, {});
  EXPECT_TRUE(actor->marks[1]) << "a status without it keeps the row's aura";
  actor->change_appearance(11, 2.0f, 1.0f, 0);
  EXPECT_TRUE(actor->marks[1]) << "the swap sets the slots in use again";
  actor->set_aura({5, {1.0f, 1.0f}}, true);
  actor->set_status({}, {{1, {1.0f, 1.0f}}});
  ASSERT_TRUE(actor->marks[1]);
  EXPECT_TRUE(actor->marks[5]);
  actor->set_status({}, {});
  EXPECT_FALSE(actor->marks[1]) << "the status had shown it";
  EXPECT_TRUE(actor->marks[5]);
  EXPECT_TRUE(actor->mark_table.empty());
}

TEST_F(Adornments, StatusMergesScalesAndRebuildsEveryKind) {
  auto actor = unit(1);
  actor->set_status({}, {{5, {1.0f, 0.5f}}, {5, {0.8f, 2.0f}}, {14, {1.0f, 1.0f}}});
  ASSERT_TRUE(actor->marks[5]);
  EXPECT_EQ(actor->marks[5]->scale, (vi::aura_scale_t{1.0f, 2.0f}));
  EXPECT_EQ(actor->mark_table.size(), 2u);
  // The same set builds every aura anew: the old ones (held here, so that
  // no new one can take their place in memory) are replaced, and the new
  // pulse starts its period again, bursting at its first tick.
  step(kFrame);
  auto pulse = [&] { return std::dynamic_pointer_cast<vi::pulse_aura_t>(actor->marks[5]); };
  ASSERT_TRUE(pulse());
  EXPECT_GT(pulse()->remaining, 0.0) << "the first burst starts the period";
  std::shared_ptr<vi::aura_t> first = actor->marks[5], first_ring = actor->marks[14];
  actor->set_status({}, {{5, {1.0f, 0.5f}}, {5, {0.8f, 2.0f}}, {14, {1.0f, 1.0f}}});
  EXPECT_NE(actor->marks[5], first);
  EXPECT_NE(actor->marks[14], first_ring);
  ASSERT_TRUE(pulse());
  EXPECT_EQ(pulse()->remaining, 0.0);
  EXPECT_EQ(actor->marks[5]->scale, (vi::aura_scale_t{1.0f, 2.0f}));
  first.reset();
  first_ring.reset();
  actor->set_status({}, {{14, {1.0f, 1.0f}}});
  EXPECT_FALSE(actor->marks[5]);
  EXPECT_TRUE(actor->marks[14]);

  // Element rings: kind 21 the black ring of element 12, kind 14 element 0.
  catalog.Clear();
  actor->set_status({}, {{21, {1.0f, 1.0f}}, {14, {1.0f, 1.0f}}});
  step(kFrame);
  std::vector<std::string> elements;
  for (const auto& c : catalog.calls)
    if (c.builder == "SpawnAuraRing5") elements.push_back(c.Arg("element"));
  std::sort(elements.begin(), elements.end());
  EXPECT_EQ(elements, (std::vector<std::string>{"0", "12"}));

  // Kinds outside 0..21 change nothing; kind 0 only takes the anchor.
  const vi::aura_scale_t anchor = actor->mark_anchor;
  actor->set_aura({30, {3.0f, 3.0f}}, true);
  actor->set_aura({-2, {3.0f, 3.0f}}, true);
  EXPECT_EQ(actor->mark_anchor, anchor);
  actor->set_aura({0, {2.5f, 0.5f}}, true);
  EXPECT_EQ(actor->mark_anchor, (vi::aura_scale_t{2.5f, 0.5f}));
  EXPECT_FALSE(actor->marks[0]);
}

TEST_F(Adornments, TheSpawnFlagFollowsTheWorldFlagAndComesBack) {
  auto local = unit(1, 0);
  local->set_aura({2, {1.0f, 1.0f}}, true);
  step(kFrame);
  ASSERT_EQ(bursts("SpawnAuraRing3"), 1u);
  EXPECT_EQ(catalog.calls.back().spawnFlag, 1) << "a non-world actor's rings go to group 2";
  EXPECT_EQ(EffectSpawnFlag, 0);
  EXPECT_TRUE(vi::aura_registry().empty()) << "only world auras register";

  // A spawner that throws: the flag is restored.
  efEffect::catalog::Catalog thrower;
  thrower.build = [](const efEffect::catalog::Call&) -> efEffect::catalog::Result {
    throw std::runtime_error("spawn");
  };
  efEffect::catalog::InstallCatalog(&thrower);
  auto pulse = std::dynamic_pointer_cast<vi::pulse_aura_t>(local->marks[2]);
  pulse->remaining = 0.0;
  EXPECT_THROW(pulse->tick(kFrame), std::runtime_error);
  EXPECT_EQ(EffectSpawnFlag, 0);
  efEffect::catalog::InstallCatalog(nullptr);
}

std::vector<std::uint32_t>& preroll_masks() {
  static std::vector<std::uint32_t> masks;
  return masks;
}

TEST_F(Adornments, PrerollTicksThirtyTimesWithGroupTwoStill) {
  auto actor = unit(1);
  actor->set_aura({6, {1.0f, 1.0f}}, true);
  ASSERT_EQ(vi::aura_registry().size(), 1u);
  preroll_masks().clear();
  varune::effect_port::operations_t o;
  o.update = [](double) {
    preroll_masks().push_back(EffectUpdateMask);
    return true;
  };
  varune::effect_port::install(&o);
  const std::uint32_t before = EffectUpdateMask;
  vi::preroll_auras();
  varune::effect_port::install(nullptr);
  EXPECT_EQ(EffectUpdateMask, before);
  EXPECT_EQ(preroll_masks(), std::vector<std::uint32_t>(30, 0xFFFFFFFDu));
  // One second at a period of 0.3: the first tick bursts, then the tick at
  // which nine steps of 1/30 (summed in double, just short of 0.3) and one
  // more have run the period down: ticks 1, 11, 21.
  EXPECT_EQ(bursts("SpawnAuraRing4"), 3u);
  // A dead entry is dropped.
  actor->set_aura({6, {1.0f, 1.0f}}, false);
  varune::effect_port::install(&o);
  vi::preroll_auras();
  varune::effect_port::install(nullptr);
  EXPECT_TRUE(vi::aura_registry().empty());
}

TEST_F(Adornments, TheResidentAuraHoldsItsEffectByItsLife) {
  // An id whose effect comes back to its keeper.
  for (int id = 1; id <= 725 && resident_effect == 0; ++id)
    if (ReturnsObject(id)) resident_effect = id;
  ASSERT_NE(resident_effect, 0);
  WriteSingly();  // the table again, with that id in row 38
  auto actor = unit(1);
  actor->set_aura({4, {1.0f, 1.0f}}, true);
  auto resident = std::dynamic_pointer_cast<vi::resident_aura_t>(actor->marks[4]);
  ASSERT_TRUE(resident);
  ASSERT_NE(resident->effect, nullptr);
  std::weak_ptr<const void> life = resident->effect->LifeToken();
  step(kFrame);
  EXPECT_FALSE(life.expired());

  // The actor goes: the effect is deleted at the next tick.
  std::shared_ptr<vi::aura_t> kept = actor->marks[4];
  actor.reset();
  actors.clear();
  core().actors.clear();
  step(kFrame);
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(resident->effect, nullptr);
  kept.reset();

  // The registry deleted it first: the aura never touches it again.
  auto second = unit(1);
  second->set_aura({4, {1.0f, 1.0f}}, true);
  auto held = std::dynamic_pointer_cast<vi::resident_aura_t>(second->marks[4]);
  ASSERT_TRUE(held && held->effect);
  const bool registered = held->registered;
  ClearEffects();
  if (registered) {
    EXPECT_TRUE(held->effect_life.expired());
  }
  step(kFrame);
  second->set_aura({4, {1.0f, 1.0f}}, false);  // destroys the aura
}

// --- footer ---

TEST_F(Adornments, TheGaugeAndTheNumberOfAKindSevenUnit) {
  varune::BtlTextVisible = 1;
  auto actor = unit(7);
  struct case_t {
    std::int32_t look;
    double current, maximum;
    double gauge;
    const char* number;
    std::uint32_t colour;
  };
  for (const case_t& c : {case_t{1, 37.5, 100.0, 37.0, "37", vi::kFooterAltColour},
                          case_t{0, 37.5, 100.0, 37.0, "37", 0xFFFFFFFFu}, case_t{0, 0.5, 10.0, 0.0, "0", 0xFFFFFFFFu},
                          case_t{0, 250.0, 100.0, 100.0, "100", 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.current);
    actor->footer.reset();
    actor->set_footer_hp(c.look, c.current, c.maximum);
    input_pass(*actor);
    draw_frame();
    ASSERT_TRUE(actor->footer);
    vi::footer_t::hp_t* gauge = actor->footer->gauge();
    ASSERT_TRUE(gauge && gauge->gauge && gauge->frame);
    EXPECT_EQ(gauge->gauge->value(), c.gauge);
    EXPECT_EQ(gauge->alt, c.look == 1);
    vi::footer_t::text_t* label = actor->footer->label();
    ASSERT_TRUE(label && label->widget);
    EXPECT_EQ(label->widget->text, c.number);
    EXPECT_EQ(label->widget->color(), c.colour);
  }
  // A NaN maximum counts as 1, a huge current fills the gauge.
  actor->footer.reset();
  actor->set_footer_hp(0, 1e12, std::numeric_limits<double>::quiet_NaN());
  input_pass(*actor);
  draw_frame();
  EXPECT_EQ(actor->footer->gauge()->gauge->value(), 100.0);
  EXPECT_EQ(actor->footer->label()->widget->text, "1");
  EXPECT_EQ(vi::footer_images(7, false), (std::pair<std::int32_t, std::int32_t>{1214, 1224}));
  EXPECT_EQ(vi::footer_images(7, true), (std::pair<std::int32_t, std::int32_t>{1219, 1229}));
  EXPECT_EQ(vi::footer_images(13, true), (std::pair<std::int32_t, std::int32_t>{1217, 1227}));
  EXPECT_EQ(vi::footer_images(9, false), (std::pair<std::int32_t, std::int32_t>{1216, 1226}));
}

TEST_F(Adornments, TheGaugeRollsAndSnaps) {
  auto actor = unit(7);
  actor->set_footer_hp(0, 100.0, 100.0);
  draw_frame();
  actor->set_footer_hp(0, 0.0, 100.0);
  vi::footer_t::hp_t& gauge = *actor->footer->gauge();
  EXPECT_EQ(gauge.current, 100.0);
  step(0.1);
  EXPECT_NEAR(gauge.current, 100.0 - std::pow(100.0, 0.75) * 0.1 * 15.0, 1e-9);
  int steps = 0;
  while (gauge.animating && steps < 1000) {
    step(kFrame);
    ++steps;
  }
  EXPECT_EQ(gauge.current, 0.0) << "snapped within 1";
  draw_frame();
  EXPECT_EQ(gauge.gauge->value(), 0.0);
}

// The battle's least forms on an actor: the footer's show token only for an
// actor with a footer, the burning flag (which shows or hides an actor that
// may hide), and "shown" (an actor without a hide handle).
TEST_F(Adornments, LeastFormsActOnTheirActorOnly) {
  varune::BtlTextVisible = 0;
  auto plain = unit(3);
  auto bare = unit(3);
  plain->set_footer_hp(0, 50.0, 100.0);
  ASSERT_TRUE(plain->footer);
  ASSERT_FALSE(bare->footer);
  auto token = std::make_shared<int>(1);
  core().blocking_node()->push(core().hud_token(bare->unit, token));
  core().blocking_node()->push(core().hud_token(999, token));
  draw_frame();
  EXPECT_TRUE(vi::footer_show_requests().empty()) << "no footer, no actor: no request";
  core().blocking_node()->push(core().hud_token(plain->unit, token));
  draw_frame();
  ASSERT_EQ(vi::footer_show_requests().size(), 1u);
  EXPECT_EQ(vi::footer_show_requests()[0].lock(), token);
  input_pass(*plain);
  draw_frame();
  EXPECT_TRUE(plain->footer->gauge()->has_widget()) << "the token shows the footer";

  core().blocking_node()->push(core().ignite(plain->unit, true, true));
  draw_frame();
  EXPECT_TRUE(plain->burning);
  EXPECT_FALSE(bare->burning);
  EXPECT_TRUE(core().actor_is_shown(plain->unit));
  core().blocking_node()->push(core().ignite(plain->unit, false, false));
  draw_frame();
  EXPECT_FALSE(plain->burning);
  ASSERT_TRUE(plain->hideable);
  EXPECT_FALSE(core().actor_is_shown(plain->unit)) << "an actor that may hide goes out of sight with it";
  core().blocking_node()->push(core().ignite(plain->unit, true, false));
  draw_frame();

  EXPECT_TRUE(core().actor_is_shown(plain->unit));
  EXPECT_FALSE(core().actor_is_shown(999)) << "no actor";
  core().blocking_node()->push(core().show(plain->unit, false, true));
  draw_frame();
  EXPECT_FALSE(core().actor_is_shown(plain->unit));
  EXPECT_TRUE(core().actor_is_shown(bare->unit));
}

TEST_F(Adornments, WhoSeesTheFooters) {
  varune::BtlTextVisible = 0;
  auto plain = unit(3);
  plain->set_footer_hp(0, 50.0, 100.0);
  input_pass(*plain);
  draw_frame();
  EXPECT_FALSE(plain->footer->gauge()->has_widget()) << "kind 3 waits for a request";
  varune::BtlTextVisible = 1;
  input_pass(*plain);
  draw_frame();
  EXPECT_TRUE(plain->footer->gauge()->has_widget());
  varune::BtlTextVisible = 0;
  input_pass(*plain);
  draw_frame();
  EXPECT_FALSE(plain->footer->gauge()->has_widget());
  auto token = std::make_shared<int>(1);
  vi::add_footer_show_request(token);
  input_pass(*plain);
  draw_frame();
  EXPECT_TRUE(plain->footer->gauge()->has_widget()) << "a live show token";
  token.reset();
  input_pass(*plain);
  draw_frame();
  EXPECT_FALSE(plain->footer->gauge()->has_widget());
  // The bound key.
  const varune::input_info::fast_forward_keys_t key{30, 0};
  varune::input_info::footer_bindings().push_back(&key);
  EXPECT_FALSE(varune::input_info::key_binding_held(nullptr));
  varune::input_info::footer_bindings().clear();

  // Kind 2: only while marker kind 2 is visible.
  varune::BtlTextVisible = 1;
  auto hidden = unit(2);
  hidden->set_footer_hp(0, 50.0, 100.0);
  input_pass(*hidden);
  draw_frame();
  EXPECT_FALSE(hidden->footer->gauge()->has_widget());
  core().reveal_flags |= 0x20;
  draw_frame();
  EXPECT_TRUE(hidden->footer->gauge()->has_widget());
  core().reveal_flags &= ~0x20;
  draw_frame();
  EXPECT_FALSE(hidden->footer->gauge()->has_widget());

  // Freezing: kinds 12 and 13 lose the gauge while the token lives.
  auto frozen = unit(12);
  auto other = unit(7);
  frozen->set_footer_hp(0, 50.0, 100.0);
  other->set_footer_hp(0, 50.0, 100.0);
  draw_frame();
  ASSERT_TRUE(frozen->footer->gauge()->has_widget());
  auto freeze = std::make_shared<int>(1);
  vi::freeze_footer_gauges(core(), freeze);
  draw_frame();
  EXPECT_FALSE(frozen->footer->gauge()->has_widget());
  EXPECT_TRUE(other->footer->gauge()->has_widget());
  freeze.reset();
  draw_frame();
  EXPECT_TRUE(frozen->footer->gauge()->has_widget()) << "back on the frame after the token died";
}

TEST_F(Adornments, TextFootersAndKindChanges) {
  varune::BtlTextVisible = 1;
  auto actor = unit(7);
  actor->set_footer_hp(0, 10.0, 20.0);
  actor->set_footer_text(varune::basic_string_t<char>("chest"));
  input_pass(*actor);
  draw_frame();
  EXPECT_FALSE(actor->footer->gauge()) << "a text drops the gauge";
  ASSERT_TRUE(actor->footer->label()->widget);
  EXPECT_EQ(actor->footer->label()->widget->text, "chest");
  // A new marker kind makes a new footer of that kind; the old one (held
  // here, so that the new one cannot take its place in memory) is left as
  // it was.
  const std::shared_ptr<vi::footer_t> before = actor->footer;
  actor->marker.kind = 8;
  actor->set_footer_hp(0, 10.0, 20.0);
  EXPECT_NE(actor->footer, before);
  EXPECT_EQ(actor->footer->kind, 8);
  EXPECT_EQ(before->kind, 7);
  EXPECT_TRUE(actor->footer->gauge());
}

}  // namespace VARUNE_TEST_NS
