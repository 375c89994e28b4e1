// The model update on writer-made models: parameters, bindings, their
// combinations, draw and render orders and dynamic flags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rig2d/core/model.h"
#include "rig2d/core/rig_core.h"
#include "tests/rig2d/rig_models.h"

namespace VARUNE_TEST_NS {

using rigtest::Bytes;
using rigtest::LoadedModel;

// One parameter with one binding over `keys` and a one-vertex mesh whose
// key record i sits at (keys[i], 0): the vertex's X is the interpolated key.
Bytes Probe(float minimum, float maximum, bool repeat, int decimals, const std::vector<float>& keys) {
  rmd3builder::Builder b(4);
  b.canvas.flags = 1;
  rmd3builder::Parameter p{"P", minimum, maximum, 0};
  p.repeat = repeat;
  p.decimals = decimals;
  const int param = b.AddParameter(p);
  const int set = b.AddBindingSet({b.AddBinding(param, keys)});
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = set;
  mesh.uvs = {0, 0};
  for (float k : keys) mesh.keys.push_back({1, 500, {k, 0}});
  b.AddArtMesh(mesh);
  b.AddGroup({{{0, 0, -1}}, 0, 1000, -1});
  return b.Build();
}

struct ProbeResult {
  float stored, x;
  bool visible;
};

ProbeResult Evaluate(const LoadedModel& m, float value) {
  m.parameters()[0] = value;
  m.Update();
  return {m.parameters()[0], m.Positions("M")[0].X, (rigGetDrawableDynamicFlags(m.model)[0] & rigIsVisible) != 0};
}

TEST(RigModelUpdate, RepeatWrapsTheEffectiveValueOnly) {
  auto repeat = rigtest::Load(Probe(-180, 180, true, 3, {-180, 0, 180}));
  auto plain = rigtest::Load(Probe(-180, 180, false, 3, {-180, 0, 180}));
  ASSERT_TRUE(repeat && plain);
  const ProbeResult r = Evaluate(*repeat, 190);
  EXPECT_EQ(r.stored, 190);
  EXPECT_NEAR(r.x, -170, 1e-3);
  const ProbeResult p = Evaluate(*plain, 190);
  EXPECT_EQ(p.stored, 180);
  EXPECT_FLOAT_EQ(p.x, 180);
  EXPECT_EQ(Evaluate(*plain, -500).stored, -180);
  EXPECT_NEAR(Evaluate(*repeat, -190).x, 170, 1e-3);
}

TEST(RigModelUpdate, RepeatOverAnEmptyRangeStaysAtTheMinimum) {
  auto m = rigtest::Load(Probe(5, 5, true, 3, {5}));
  ASSERT_TRUE(m);
  for (float v : {5.0f, 7.0f, -3.0f}) {
    const ProbeResult r = Evaluate(*m, v);
    EXPECT_EQ(r.stored, v);
    EXPECT_EQ(r.x, 5);  // no NaN from the empty range
    EXPECT_TRUE(r.visible);
  }
}

TEST(RigModelUpdate, BindingSnapsToKeysWithinEpsilon) {
  auto m = rigtest::Load(Probe(-2, 2, false, 1, {0, 1}));
  ASSERT_TRUE(m);
  struct Case {
    float value, x;
    bool visible;
  };
  const Case cases[] = {
      {0.5f, 0.5f, true},  {0.95f, 1, true}, {1.05f, 1, true}, {1.2f, 1, false},
      {0.0f, 0, true},     {0.04f, 0, true}, {-0.05f, 0, true}, {-0.2f, 0, false},
      {0.14f, 0.14f, true},
  };
  auto* data = reinterpret_cast<rig2d::core::ModelData*>(m->model);
  for (const Case& c : cases) {
    const ProbeResult r = Evaluate(*m, c.value);
    EXPECT_EQ(r.visible, c.visible) << c.value;
    if (c.visible) {
      EXPECT_FLOAT_EQ(r.x, c.x) << c.value;
    }
    if (c.value == 0.95f || c.value == 1.05f) {
      EXPECT_EQ(data->bindings[0].index, 1) << c.value;
      EXPECT_EQ(data->bindings[0].weight, 0.0f) << c.value;
    }
  }
  // Out of range: every object of the set is disabled, and it comes back.
  Evaluate(*m, 1.2f);
  EXPECT_EQ(data->mesh_enabled[0], 0);
  EXPECT_TRUE(Evaluate(*m, 0.5f).visible);
}

// Two parameters A (keys 0, 1) and B (keys 0, 1, 2) in one set; key record r
// (r = iA + 2 iB, the first binding fastest) sits at (r, r * r).
Bytes TwoBindings() {
  rmd3builder::Builder b(4);
  b.canvas.flags = 1;
  const int a = b.AddParameter({"A", 0, 1, 0});
  const int c = b.AddParameter({"B", 0, 2, 0});
  const int set = b.AddBindingSet({b.AddBinding(a, {0, 1}), b.AddBinding(c, {0, 1, 2})});
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = set;
  mesh.uvs = {0, 0};
  for (int r = 0; r < 6; ++r) mesh.keys.push_back({1, 500, {float(r), float(r * r)}});
  b.AddArtMesh(mesh);
  return b.Build();
}

TEST(RigModelUpdate, CombinationsOfABindingSet) {
  auto m = rigtest::Load(TwoBindings());
  ASSERT_TRUE(m);
  auto* data = reinterpret_cast<rig2d::core::ModelData*>(m->model);
  struct Case {
    float a, b;
    int combinations;
    float x, y;
  };
  const Case cases[] = {
      // Weights 0.25 and 0: records 2 and 3.
      {0.25f, 1, 2, 0.75f * 2 + 0.25f * 3, 0.75f * 4 + 0.25f * 9},
      // Both weights: records 2, 3, 4, 5 with 0.375, 0.125, 0.375, 0.125.
      {0.25f, 1.5f, 4, 0.375f * 2 + 0.125f * 3 + 0.375f * 4 + 0.125f * 5,
       0.375f * 4 + 0.125f * 9 + 0.375f * 16 + 0.125f * 25},
      {1, 2, 1, 5, 25},
      {0, 0.5f, 2, 1, 2},
  };
  for (const Case& c : cases) {
    m->Set("A", c.a);
    m->Set("B", c.b);
    m->Update();
    EXPECT_EQ(data->sets[0].combination_count, c.combinations) << c.a << ", " << c.b;
    EXPECT_FLOAT_EQ(m->Positions("M")[0].X, c.x) << c.a << ", " << c.b;
    EXPECT_FLOAT_EQ(m->Positions("M")[0].Y, c.y) << c.a << ", " << c.b;
  }
}

// Meshes in one group (minimum 0, maximum 1000) with the given draw orders;
// the meshes named in `disabled` are switched off in the file.
Bytes Ordered(const std::vector<float>& draw_orders, const std::vector<int>& disabled = {}) {
  rmd3builder::Builder b(4);
  const int none = b.AddBindingSet({});
  rmd3builder::DrawOrderGroup group;
  for (std::size_t i = 0; i < draw_orders.size(); ++i) {
    rmd3builder::ArtMesh mesh;
    mesh.id = "M" + std::to_string(i);
    mesh.binding_set = none;
    mesh.uvs = {0, 0};
    for (int d : disabled) mesh.enabled = mesh.enabled && d != static_cast<int>(i);
    mesh.keys = {{1, draw_orders[i], {0, 0}}};
    group.objects.push_back({0, b.AddArtMesh(mesh), -1});
  }
  b.AddGroup(group);
  return b.Build();
}

std::vector<int> RenderOrders(const Bytes& file) {
  auto m = rigtest::Load(file);
  EXPECT_TRUE(m);
  if (!m) return {};
  const int* orders = rigGetDrawableRenderOrders(m->model);
  return std::vector<int>(orders, orders + rigGetDrawableCount(m->model));
}

TEST(RigModelUpdate, DrawOrdersAndRenderOrders) {
  // 2.9995 + 0.001 truncates to 3 and ties with 3 (group order decides);
  // 2.998 gives 2 and comes first.
  EXPECT_EQ(RenderOrders(Ordered({3, 2.9995f})), (std::vector<int>{0, 1}));
  EXPECT_EQ(RenderOrders(Ordered({3, 2.998f})), (std::vector<int>{1, 0}));
  // A disabled mesh sits at the group's minimum and still gets a place.
  EXPECT_EQ(RenderOrders(Ordered({100, 500, 50}, {1})), (std::vector<int>{2, 0, 1}));
  // Draw orders outside the group's range sit at its edges, where the
  // group's order decides.
  EXPECT_EQ(RenderOrders(Ordered({5000, 1000, 0, -50})), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(RenderOrders(Ordered({5000, 999})), (std::vector<int>{1, 0}));
}

TEST(RigModelUpdate, ChildGroupIsPlacedWhereItsPartFalls) {
  // M4: group 0 = [Head 500, part Body 600 -> group 1 = [Hand 300, Arm 200]].
  EXPECT_EQ(RenderOrders(rigtest::M4()), (std::vector<int>{0, 1, 2}));  // Head, Arm, Hand
  rmd3builder::Builder b = rigtest::M4Builder();
  for (int k = 0; k < 3; ++k) b.faults.PokeFloat(rig2d::rmd3::kMeshKeyDrawOrder, k, 700);
  EXPECT_EQ(RenderOrders(b.Build()), (std::vector<int>{2, 0, 1}));  // Arm, Hand, Head
}

TEST(RigModelUpdate, RenderOrdersFollowDrawOrderChanges) {
  // Mesh 0's draw order follows ParamX from 100 to 900; mesh 1 stays at 500.
  rmd3builder::Builder b(4);
  const int x = b.AddParameter({"ParamX", 0, 1, 0});
  const int set = b.AddBindingSet({b.AddBinding(x, {0, 1})});
  const int none = b.AddBindingSet({});
  rmd3builder::ArtMesh moving;
  moving.id = "Moving";
  moving.binding_set = set;
  moving.uvs = {0, 0};
  moving.keys = {{1, 100, {0, 0}}, {1, 900, {0, 0}}};
  rmd3builder::ArtMesh still = moving;
  still.id = "Still";
  still.binding_set = none;
  still.keys = {{1, 500, {0, 0}}};
  b.AddArtMesh(moving);
  b.AddArtMesh(still);
  b.AddGroup({{{0, 0, -1}, {0, 1, -1}}, 0, 1000, -1});
  auto m = rigtest::Load(b.Build());
  ASSERT_TRUE(m);
  const int* orders = rigGetDrawableRenderOrders(m->model);
  struct Case {
    float value;
    bool after;
  };
  // At 0.5 both are at 500: the group's order keeps Moving first.
  for (const Case& c : {Case{0, false}, Case{0.8f, true}, Case{0.2f, false}, Case{1, true}, Case{0.5f, false}}) {
    m->Set("ParamX", c.value);
    m->Update();
    EXPECT_EQ(orders[0], c.after ? 1 : 0) << c.value;
    EXPECT_EQ(orders[1], c.after ? 0 : 1) << c.value;
  }
}

TEST(RigModelUpdate, DynamicFlags) {
  auto m = rigtest::Load(rigtest::M1());
  ASSERT_TRUE(m);
  const unsigned char* flags = rigGetDrawableDynamicFlags(m->model);
  EXPECT_EQ(flags[0], 127);  // the forced first update
  // Without a reset only the visible bit is refreshed.
  m->Update();
  EXPECT_EQ(flags[0], 127);
  rigResetDrawableDynamicFlags(m->model);
  m->Update();
  EXPECT_EQ(flags[0], 33);  // visible, positions computed
  rigResetDrawableDynamicFlags(m->model);
  m->Set("ParamX", 0.5f);
  m->Update();
  EXPECT_EQ(flags[0], 33);
  // Hiding the part: visibility and opacity change.
  rigResetDrawableDynamicFlags(m->model);
  rigGetPartOpacities(m->model)[0] = 0;
  m->Update();
  EXPECT_EQ(flags[0], rigVisibilityDidChange | rigOpacityDidChange | rigVertexPositionsDidChange);
  rigResetDrawableDynamicFlags(m->model);
  rigGetPartOpacities(m->model)[0] = 2;  // clamped to 1
  m->Update();
  EXPECT_EQ(rigGetPartOpacities(m->model)[0], 1);
  EXPECT_EQ(flags[0], rigIsVisible | rigVisibilityDidChange | rigOpacityDidChange | rigVertexPositionsDidChange);
  rigResetDrawableDynamicFlags(m->model);
  m->Set("ParamX", 5);  // clamped to 1, in range
  m->Update();
  EXPECT_EQ(flags[0], 33);

  // Invisible at the first update: 126.
  auto hidden = rigtest::Load(Ordered({500}, {0}));
  ASSERT_TRUE(hidden);
  EXPECT_EQ(rigGetDrawableDynamicFlags(hidden->model)[0], 126);
}

TEST(RigModelUpdate, DrawOrderAndRenderOrderFlags) {
  rmd3builder::Builder b(4);
  const int x = b.AddParameter({"ParamX", 0, 1, 0});
  const int set = b.AddBindingSet({b.AddBinding(x, {0, 1})});
  const int none = b.AddBindingSet({});
  rmd3builder::ArtMesh moving;
  moving.id = "Moving";
  moving.binding_set = set;
  moving.uvs = {0, 0};
  moving.keys = {{1, 100, {0, 0}}, {1, 900, {0, 0}}};
  rmd3builder::ArtMesh still = moving;
  still.id = "Still";
  still.binding_set = none;
  still.keys = {{1, 500, {0, 0}}};
  b.AddArtMesh(moving);
  b.AddArtMesh(still);
  b.AddGroup({{{0, 0, -1}, {0, 1, -1}}, 0, 1000, -1});
  auto m = rigtest::Load(b.Build());
  ASSERT_TRUE(m);
  const unsigned char* flags = rigGetDrawableDynamicFlags(m->model);
  rigResetDrawableDynamicFlags(m->model);
  m->Set("ParamX", 1);
  m->Update();
  EXPECT_EQ(flags[0], 33 | rigDrawOrderDidChange | rigRenderOrderDidChange);
  EXPECT_EQ(flags[1], 33 | rigRenderOrderDidChange);
}

TEST(RigModelUpdate, PartOpacityReachesItsMeshes) {
  auto m = rigtest::Load(rigtest::M1());
  ASSERT_TRUE(m);
  rigGetPartOpacities(m->model)[0] = 0.25f;
  m->Update();
  EXPECT_FLOAT_EQ(rigGetDrawableOpacities(m->model)[0], 0.25f);
  // M1's quad follows ParamX one unit per key.
  m->Set("ParamX", -0.5f);
  m->Update();
  EXPECT_FLOAT_EQ(m->Positions("Quad")[0].X, -2.5f);
  EXPECT_FLOAT_EQ(m->Positions("Quad")[0].Y, 2.0f);  // Y negated
  EXPECT_FLOAT_EQ(m->Positions("Quad")[3].X, 1.5f);
}

}  // namespace VARUNE_TEST_NS
