// Field maps and field models on the recording device: the shared state's
// lifetime, loading and sharing of mesh objects, layer order, sorting,
// flags, the model clock and the visibility test.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_material.h"
#include "render/field/field_model.h"
#include "render/field/field_resources.h"
#include "render/skinning.h"
#include "render/texture.h"
#include "tests/render/field/field_fixture.h"
#include "tests/render/render_test_app.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using fieldtest::QuadsX;

// Loads small quad meshes into field models and field maps and checks what is drawn, prepared,
// shared and freed. While a test runs, LayerHook stands in for the material preparation: it gives
// each material record a class and layer taken from the material's name and a draw callback that
// appends that name to the trace. The draw passes then run those callbacks, so the order of names
// in the trace is the order of drawing. Lifetime tests compare the global counts of models, mesh
// objects, textures and maps before and after a release. The trace is reached through one global
// pointer, which has to be set before a model is loaded or drawn.
struct Trace {
  std::vector<std::string> drawn;
  int prepared = 0;
};
// The hook and the draw callbacks capture nothing, so they find the running test's trace here.
// SetUp points it at the fixture's member and TearDown clears it, after the test's own locals have
// been released.
Trace* g_trace = nullptr;

// The test's preparation: layer from the material name, every flag bit.
int LayerHook(CModel*, MeshFrame*, MeshContainer* container, SMaterialDrawRecord* record, SFieldLoadRecord*) {
  // Counts material records, not meshes. The sharing test uses meshes with one material, so there
  // the count equals the number of meshes prepared.
  ++g_trace->prepared;
  const auto& name = container->materialNames[record->index];
  // The blend value is the class a pass asks for: DrawModels(1, ...) picks these up, while names
  // containing "Alpha" are moved to class 9 below for the sorted pass.
  record->blend = 1;
  record->flags = 0xFFFFFFFFu;
  // Only one digit is read: "L2a" gives '2' - '0' = 2. A name without a leading L, such as
  // "NearAlpha", keeps the layer the record came with.
  if (name && name->size() > 1 && (*name)[0] == 'L') record->layer = (*name)[1] - '0';
  if (name && name->find("Alpha") != std::string::npos) record->blend = 9;
  // Returning 0 reports success, so the pass goes on to draw the material and then the next one. A
  // material without a name is traced as "?".
  record->draw = [](CModel*, MeshFrame*, MeshContainer* c, SMaterialDrawRecord* r, CFieldMap*) {
    g_trace->drawn.push_back(c->materialNames[r->index].value_or("?"));
    return 0;
  };
  return 0;
}

// Holds the reference that comes with a new CModel and gives it back with Release at the end of
// the scope, also when an ASSERT leaves the test early. Don't copy it: both copies would release
// the same reference.
struct ModelRef {
  CModel* model = new CModel;
  ~ModelRef() { model->Release(); }
  CModel* operator->() const { return model; }
};

// Sets up the hook, the trace and a camera at z -10 that looks along +z with its near plane at 1.
// The sorting and near plane tests work out their expected results from these numbers.
class FieldModels : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    g_trace = &trace;
    FieldPrepareHook() = LayerHook;
    const float eye[3] = {0.0f, 0.5f, -10.0f}, at[3] = {0.0f, 0.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
  }
  void TearDown() override {
    // The hook outlives the fixture, so the real preparation is put back; otherwise later tests in
    // the process would run LayerHook with a null trace.
    FieldPrepareHook() = PrepareFieldMaterial;
    g_trace = nullptr;
    rendertest::AppTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return (dir.path() / name).string();
  }
  // Taking the log also empties it, so each call counts the draws since the log was last taken. It
  // counts only while call recording is on.
  static int DrawCount() {
    int n = 0;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    for (const std::string& line : sys::gfx::TakeCallLog()) n += line.rfind("DrawIndexedPrimitive(", 0) == 0;
    return n;
  }
  testsupport::TempDir dir;
  Trace trace;
};

TEST_P(FieldModels, LayersFinishAcrossModelsBeforeTheNextOne) {
  // Model a has layers 0 and 2 and b has layer 1. Drawing model by model would give L0a, L2a, L1b;
  // the expected order shows that the layer is the outer loop.
  ModelRef a, b;
  ASSERT_EQ(a->Load(Write("a.x", QuadsX({"L0a", "L2a"}, 0.0f)).c_str(), nullptr, nullptr, false, 0x10), S_OK)
      << LinesText();
  ASSERT_EQ(b->Load(Write("b.x", QuadsX({"L1b"}, 0.0f)).c_str(), nullptr, nullptr, false, 0x10), S_OK);
  EXPECT_EQ(MaxLayerOfClass(1), 2);
  // A class without materials reports -1, one below the lowest layer, so it can't be mistaken for
  // a class whose highest layer is 0.
  EXPECT_EQ(MaxLayerOfClass(9), -1);
  sys::gfx::SetCallRecording(true);
  // Throws away whatever was logged before, so that the count below covers the pass alone.
  sys::gfx::TakeCallLog();
  DrawModels(1, INT_MAX, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(trace.drawn, (std::vector<std::string>{"L0a", "L1b", "L2a"}));
  EXPECT_EQ(DrawCount(), 3);
  // A class no model uses draws nothing.
  trace.drawn.clear();
  DrawModels(9, INT_MAX, 0xFFFFFFFFu, nullptr);
  DrawModelsSorted(9, INT_MAX, 0xFFFFFFFFu, nullptr);
  EXPECT_TRUE(trace.drawn.empty());
  EXPECT_EQ(DrawCount(), 0);
  // Without the Draw flag the passes skip a model; a direct draw does not.
  a->flags &= ~ModelFlag::Draw;
  trace.drawn.clear();
  DrawModels(1, INT_MAX, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(trace.drawn, (std::vector<std::string>{"L1b"}));
  trace.drawn.clear();
  // INT_MAX as the layer takes in all layers of the model, here 0 and then 2, in a single call.
  EXPECT_EQ(a->Draw(1, INT_MAX, 0xFFFFFFFFu, nullptr), S_OK);
  EXPECT_EQ(trace.drawn, (std::vector<std::string>{"L0a", "L2a"}));
  sys::gfx::SetCallRecording(false);
}

// A material's draw callback that fails ends the model's class pass: the
// materials after it are not drawn, and the failure is the draw's result.
TEST_P(FieldModels, AFailingDrawCallbackEndsThePass) {
  ModelRef a;
  ASSERT_EQ(a->Load(Write("a.x", QuadsX({"L0a", "L0b"}, 0.0f)).c_str(), nullptr, nullptr, false, 0x10), S_OK);
  // The records belong to the loaded mesh, so a callback replaced here is the one the next draw
  // uses.
  auto& records = *MaterialRecords(static_cast<MeshContainer*>(a->object->root->pMeshContainer));
  ASSERT_EQ(records.size(), 2u);
  records[0].draw = [](CModel*, MeshFrame*, MeshContainer*, SMaterialDrawRecord*, CFieldMap*) {
    g_trace->drawn.push_back("failed");
    return static_cast<int>(E_FAIL);
  };
  // The failure has to come through on both routes: a draw of layer 0 alone, and below it a draw
  // of all layers. L0b sits in the same layer as the failing material and must not appear in
  // either trace.
  EXPECT_EQ(a->Draw(1, 0, 0xFFFFFFFFu, nullptr), E_FAIL);
  EXPECT_EQ(trace.drawn, std::vector<std::string>{"failed"});
  trace.drawn.clear();
  EXPECT_EQ(a->Draw(1, INT_MAX, 0xFFFFFFFFu, nullptr), E_FAIL);
  EXPECT_EQ(trace.drawn, std::vector<std::string>{"failed"});
}

TEST_P(FieldModels, AModelThatLeavesTakesItsLayersOutOfTheMaxima) {
  ModelRef b;
  ASSERT_EQ(b->Load(Write("b.x", QuadsX({"L1b"}, 0.0f)).c_str(), nullptr, nullptr, false, 0x10), S_OK);
  {
    // The inner scope ends a's life while b stays. The maximum must fall from 2 to 1, not stay at
    // 2 or drop to -1.
    ModelRef a;
    ASSERT_EQ(a->Load(Write("a.x", QuadsX({"L0a", "L2a"}, 0.0f)).c_str(), nullptr, nullptr, false, 0x10), S_OK);
    EXPECT_EQ(MaxLayerOfClass(1), 2);
  }
  EXPECT_EQ(MaxLayerOfClass(1), 1);
  trace.drawn.clear();
  DrawModels(1, INT_MAX, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(trace.drawn, (std::vector<std::string>{"L1b"}));
}

TEST_P(FieldModels, SortedPassDrawsBackToFrontKeepingTies) {
  // The eye is at z -10, so the quad at z 5 is 15 away and the two at z 0 are 10 away. The far one
  // is loaded second, so plain load order would fail; the two equal distances must keep their load
  // order, near before tie.
  ModelRef near, far, tie;
  ASSERT_EQ(near->Load(Write("near.x", QuadsX({"NearAlpha"}, 0.0f)).c_str(), nullptr, nullptr, false, 0), S_OK);
  ASSERT_EQ(far->Load(Write("far.x", QuadsX({"FarAlpha"}, 5.0f)).c_str(), nullptr, nullptr, false, 0), S_OK);
  ASSERT_EQ(tie->Load(Write("tie.x", QuadsX({"TieAlpha"}, 0.0f)).c_str(), nullptr, nullptr, false, 0), S_OK);
  DrawModelsSorted(9, INT_MAX, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(trace.drawn, (std::vector<std::string>{"FarAlpha", "NearAlpha", "TieAlpha"}));
}

TEST_P(FieldModels, ModelsShareAStillMeshAndDuplicateAnAnimatedOne) {
  const std::string still = Write("still.x", QuadsX({"L0s"}, 0.0f));
  ModelRef a, b;
  ASSERT_EQ(a->Load(still.c_str(), nullptr, nullptr, false, 0), S_OK);
  ASSERT_EQ(b->Load(still.c_str(), nullptr, nullptr, false, 0), S_OK);
  EXPECT_EQ(a->object, b->object);
  EXPECT_EQ(trace.prepared, 1) << "a shared mesh is prepared once";
  {
    // Passing true as the fourth argument asks for a mesh object of its own, even though a still
    // mesh could be shared.
    ModelRef own;
    ASSERT_EQ(own->Load(still.c_str(), nullptr, nullptr, true, 0), S_OK);
    EXPECT_NE(own->object, a->object) << "a private copy";
  }
  // Starts the count again, so that the loads above don't add to the two preparations expected for
  // the animated mesh.
  trace.prepared = 0;
  const std::string moving = Write("moving.x", QuadsX({"L0m"}, 0.0f, true));
  ModelRef c, d;
  ASSERT_EQ(c->Load(moving.c_str(), nullptr, nullptr, false, 0), S_OK) << LinesText();
  ASSERT_NE(c->object->controller, nullptr);
  ASSERT_EQ(d->Load(moving.c_str(), nullptr, nullptr, false, 0), S_OK);
  // The animation clock is kept on the mesh object, so two models sharing one would move in step.
  EXPECT_NE(c->object, d->object);
  EXPECT_EQ(trace.prepared, 2) << "each duplicate is its own mesh";
}

TEST_P(FieldModels, ClockMirrorCullAndTheNearPlane) {
  ModelRef m, free;
  const std::string path = Write("m.x", QuadsX({"L0"}, 0.0f, true));
  ASSERT_EQ(m->Load(path.c_str(), nullptr, nullptr, false, 0), S_OK);
  ASSERT_EQ(free->Load(path.c_str(), nullptr, nullptr, false, 0), S_OK);
  ASSERT_NE(m->object->controller, nullptr);
  // A clock-following model ahead of the clock does not run backwards.
  m->flags |= ModelFlag::FollowClock;
  // The model's own time is 5 seconds ahead, so the step to the clock would be negative. The
  // update must leave the animation where it is and only set the time back to the clock, while the
  // free model advances by the 0.1 it is given.
  m->time = ModelClock() + 5.0;
  const double before = m->object->animationClock;
  const double freeBefore = free->object->animationClock;
  UpdateAllModels(nullptr, 0.1);
  EXPECT_EQ(m->object->animationClock, before);
  EXPECT_EQ(m->time, ModelClock());
  EXPECT_NEAR(free->object->animationClock, freeBefore + 0.1, 1e-9);
  // Mirror culling swaps clockwise culling and leaves "none" alone.
  m->flags |= ModelFlag::MirrorCull;
  // The material draw sees the swapped mode.
  static DWORD seen = 0;
  auto& record = (*MaterialRecords(static_cast<MeshContainer*>(m->object->root->pMeshContainer)))[0];
  record.draw = [](CModel*, MeshFrame*, MeshContainer*, SMaterialDrawRecord*, CFieldMap*) {
    // The callback can't capture, so it writes to a static variable and reaches the device through
    // the global application.
    g_d3dApp->device->GetRenderState(D3DRS_CULLMODE, &seen);
    return 1;
  };
  // Each row holds the mode set before the draw and the mode the callback should see during it.
  const DWORD modes[3][2] = {{D3DCULL_NONE, D3DCULL_NONE}, {D3DCULL_CW, D3DCULL_CCW}, {D3DCULL_CCW, D3DCULL_CW}};
  for (const auto& mode : modes) {
    device->SetRenderState(D3DRS_CULLMODE, mode[0]);
    // 0 is not a valid cull mode, so a draw that never reaches the callback fails the comparison
    // instead of passing on the value from the round before.
    seen = 0;
    m->Draw(1, 0, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(seen, mode[1]);
    DWORD after = 0;
    device->GetRenderState(D3DRS_CULLMODE, &after);
    EXPECT_EQ(after, mode[0]) << "restored";
  }
  // The quad spans x and y 0..1 at z 0, seen along +z; near is 1. A sphere
  // behind the near plane by half its radius is drawn, one wholly behind
  // it is not.
  const float r = FieldModelInfo(m->object)->radius;
  const float up[3] = {0, 1, 0}, at[3] = {0.5f, 0.5f, 50.0f};
  // The near plane lies 1 ahead of the eye, at z 0.5r. The sphere around z 0 reaches to z r, so
  // half a radius still sticks out in front of the plane.
  const float close[3] = {0.5f, 0.5f, 0.5f * r - 1.0f};
  SetLookAt(close, at, up);
  EXPECT_TRUE(m->IsVisible());
  // Now the near plane is at z r + 0.1, which is 0.1 beyond the farthest point of the sphere.
  const float past[3] = {0.5f, 0.5f, r - 1.0f + 0.1f};
  SetLookAt(past, at, up);
  EXPECT_FALSE(m->IsVisible());
}

// The mirrored pass turns the projection upside down; a model sees the
// same verdict as under the upright projection (a close model was lost).
TEST_P(FieldModels, VisibilityIgnoresAnUpsideDownProjection) {
  ModelRef m;
  const std::string path = Write("m.x", QuadsX({"L0"}, 0.0f, false));
  ASSERT_EQ(m->Load(path.c_str(), nullptr, nullptr, false, 0), S_OK);
  const float up[3] = {0, 1, 0};
  struct Case {
    float eye[3], at[3];
    bool visible;
  };
  // In the last case the quad is about 10 deep and at least 59.5 to the side, while the view
  // reaches less than 10 to each side at that depth.
  const Case cases[] = {
      {{0.5f, 0.5f, -1.5f}, {0.5f, 0.5f, 50.0f}, true},    // close in front
      {{0.5f, 0.5f, -10.0f}, {0.5f, 0.5f, 50.0f}, true},   // far in front
      {{0.5f, 3.0f, -3.0f}, {0.5f, -0.5f, 2.0f}, true},    // from above
      {{60.5f, 0.5f, -10.0f}, {60.5f, 0.5f, 50.0f}, false},  // far to the side
  };
  for (const Case& c : cases) {
    SetLookAt(c.eye, c.at, up);
    // Set again in each round, so that the flipped projection of the previous case doesn't carry
    // over into the upright check.
    SetPerspectiveFov(0.8f, 16.0f / 9.0f, 0.5f, 100.0f);
    EXPECT_EQ(m->IsVisible(), c.visible) << c.eye[0] << "," << c.eye[1] << "," << c.eye[2];
    D3DXMATRIX flipped = g_d3dApp->projection;
    // Negating _22 mirrors y in clip space, which swaps the top and bottom planes of the view
    // volume. A test that relies on which way those planes face would reject visible models.
    flipped._22 = -flipped._22;
    SetDeviceTransform(D3DTS_PROJECTION, &flipped);
    EXPECT_EQ(m->IsVisible(), c.visible) << "upside down " << c.eye[0] << "," << c.eye[1] << "," << c.eye[2];
  }
}

TEST_P(FieldModels, SharedStateLivesAsLongAsAFieldMap) {
  // Baseline for the end of the test: the textures made for the shared state must all be gone
  // again after the last map.
  const std::size_t textures = TextureCount();
  const std::string path = Write("field.x", QuadsX({"L0f"}, 0.0f));
  CFieldMap* first = new CFieldMap;
  ASSERT_NE(first->Load(path.c_str(), nullptr, nullptr, nullptr, false, 0x10), nullptr);
  SFieldRenderState& state = FieldRenderState();
  EXPECT_EQ(state.features, 0x3b000000u);
  // Takes 0x3b000000 to 0x33000000. If the second map of the same path added its features again,
  // the cleared bit would come back and the check below would fail.
  state.features &= ~FieldFeature::Glare;  // as the frame rendering clears what it cannot do
  CFieldMap* second = new CFieldMap;
  ASSERT_NE(second->Load(path.c_str(), nullptr, nullptr, nullptr, false, 0x10), nullptr);
  EXPECT_EQ(state.features, 0x33000000u) << "the second map of a path adds nothing";
  // With two maps of one path the lookup gives the earlier one; once that is released, it gives
  // the second.
  EXPECT_EQ(FindFieldMap(path.c_str()), first);
  // The resources the frame rendering would make.
  ASSERT_EQ(CreateBlankTexture(&state.reflect_target, 16, 16, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                               D3DPOOL_DEFAULT), S_OK);
  ASSERT_EQ(CreateBlankTexture(&state.glare_target, 16, 16, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                               D3DPOOL_DEFAULT), S_OK);
  // The shared state owns the shadow map and the material effect from here on. The test never
  // deletes them, as the last map's release has to.
  state.shadow = new CShadowMap;
  ASSERT_EQ(CreateBlankTexture(&state.shadow->shadow_texture, 16, 16, D3DUSAGE_RENDERTARGET, D3DFMT_R32F,
                               D3DPOOL_DEFAULT), S_OK);
  state.material_effect = new SMaterialEffect;
  EXPECT_EQ(TextureCount(), textures + 3);
  first->Release();
  EXPECT_NE(state.reflect_target, nullptr) << "one field map still holds the state";
  EXPECT_EQ(FindFieldMap(path.c_str()), second);
  second->Release();
  EXPECT_EQ(state.reflect_target, nullptr);
  EXPECT_EQ(state.glare_target, nullptr);
  EXPECT_EQ(state.shadow, nullptr);
  EXPECT_EQ(state.material_effect, nullptr);
  // A null shadow pointer alone would not show that the texture inside the shadow map was freed
  // too; the count does.
  EXPECT_EQ(TextureCount(), textures);
  EXPECT_EQ(FieldMapCount(), 0u);
}

TEST_P(FieldModels, AFieldMapAndAModelReleasedAfterTheDeviceEndedFreeWhatTheyHeld) {
  const std::string path = Write("field.x", QuadsX({"L0f"}, 0.0f));
  // Plain pointers rather than scope holders, since both releases must come after the device has
  // ended.
  CFieldMap* map = new CFieldMap;
  ASSERT_NE(map->Load(path.c_str(), nullptr, nullptr, nullptr, false, 0x10), nullptr);
  auto* model = new CModel;
  ASSERT_EQ(model->Load(Write("m.x", QuadsX({"L1m"}, 0.0f)).c_str(), nullptr, nullptr, false, 0), S_OK);
  g_d3dApp->Destroy();
  // The releases below run with no application to reach through the global pointer.
  g_d3dApp = nullptr;
  EXPECT_EQ(MeshContainerCount(), 0u) << "the device's end took the meshes";
  // Their owners end later (under the sanitizers: no use of freed memory).
  map->Release();
  model->Release();
  // The device's end took only the mesh containers. The mesh objects around them stay with their
  // owners and go with these two releases.
  EXPECT_EQ(D3DObjectCount(), 0u);
  EXPECT_EQ(FieldMapCount(), 0u);
}

TEST_P(FieldModels, FailedLoadsAndReloads) {
  // One map goes through a failed load, a first load and a reload, so the test also shows that a
  // map can be used again after a failure.
  CFieldMap* map = new CFieldMap;
  EXPECT_EQ(map->Load((dir.path() / "missing.x").string().c_str(), nullptr, nullptr, nullptr, false, 0x10), nullptr);
  EXPECT_EQ(map->model, nullptr);
  EXPECT_EQ(FindFieldMap((dir.path() / "missing.x").string().c_str()), nullptr);
  EXPECT_EQ(FieldRenderState().features, 0u) << "a failed load leaves the state";
  // Counted while the map has no model. Each successful load should leave exactly one more,
  // however often the map is reloaded.
  const std::size_t models = ModelCount();
  const std::string one = Write("one.x", QuadsX({"L0"}, 0.0f));
  const std::string two = Write("two.x", QuadsX({"L1"}, 0.0f));
  ASSERT_NE(map->Load(one.c_str(), nullptr, nullptr, nullptr, false, 0x10), nullptr);
  const std::size_t objects = D3DObjectCount();
  ASSERT_NE(map->Load(two.c_str(), nullptr, nullptr, nullptr, false, 0x10), nullptr);
  EXPECT_EQ(ModelCount(), models + 1) << "the first model is gone";
  EXPECT_EQ(D3DObjectCount(), objects) << "and its mesh object with it";
  // The reload also moves the map's registration: the old path no longer finds it and the new one
  // does.
  EXPECT_EQ(FindFieldMap(one.c_str()), nullptr);
  EXPECT_EQ(FindFieldMap(two.c_str()), map);
  map->Release();
}

// One triangle fully weighted to bone B1, which rises by 2 over a second.
std::string RisingSkinX() {
  // The keys are at tick 0 with y 0 and tick 30 with y 2, at 30 ticks per second. Half a second is
  // tick 15, where the bone has risen by 1. All matrices are identity, so the bone's rise is added
  // straight to each vertex's y.
  return "xof 0303txt 0032\nAnimTicksPerSecond { 30; }\n"
         "Frame B0 {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
         " Frame B1 { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n"
         " Mesh Skin {\n  3; 0;0;0;, 1;0;0;, 0;1;0;;\n  1; 3;0,2,1;;\n"
         "  MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; }\n"
         "  MeshMaterialList { 1; 1; 0;; Material L0skin { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n"
         "  SkinWeights { \"B1\"; 3; 0,1,2; 1,1,1; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n }\n}\n"
         "AnimationSet Rise { Animation { {B1} AnimationKey { 2; 2; 0;3;0,0,0;;, 30;3;0,2,0;;; } } }\n";
}

// Reads the height of the first vertex from the mesh that is actually drawn, which shows whether
// skinning has run. The result stays -1 if there is no mesh or the lock fails, a height this
// triangle never has, since it moves between 0 and 3.
float DrawnY(CModel* model) {
  float y = -1.0f;
  ID3DXMesh* mesh = static_cast<MeshContainer*>(model->object->root->pMeshContainer)->DrawnMesh();
  void* data = nullptr;
  if (mesh && SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) {
    // The position comes first in the vertex, so y is the second float, 4 bytes in.
    std::memcpy(&y, static_cast<const unsigned char*>(data) + sizeof(float), sizeof y);
    mesh->UnlockVertexBuffer();
  }
  return y;
}

TEST_P(FieldModels, AModelOutOfViewIsSkinnedWhenNextDrawn) {
  const std::string path = Write("rise.x", RisingSkinX());
  ModelRef shown, hidden;
  ASSERT_EQ(shown->Load(path.c_str(), nullptr, nullptr, false, 0), S_OK) << LinesText();
  ASSERT_EQ(hidden->Load(path.c_str(), nullptr, nullptr, false, 0), S_OK);
  ASSERT_NE(shown->object, hidden->object) << "an animated mesh is duplicated";
  // Both start the same animation at time 0, so any later difference comes from skinning and not
  // from the clock.
  shown->object->SetAnimation(0, 0.0);
  hidden->object->SetAnimation(0, 0.0);
  D3DXMATRIX aside;
  D3DXMatrixTranslation(&aside, 1000.0f, 0.0f, 0.0f);
  hidden->SetMatrix(aside);
  // The rest of the test means nothing if the model is still in view, so it stops here in that
  // case.
  ASSERT_FALSE(hidden->IsVisible());
  const float before = DrawnY(hidden.model);
  UpdateAllModels(nullptr, 0.5);
  EXPECT_NEAR(DrawnY(shown.model), 1.0f, 1e-4f) << "skinned by the update";
  // Compared exactly, because the vertex buffer must not have been written at all.
  EXPECT_EQ(DrawnY(hidden.model), before) << "left for the draw";
  D3DXMATRIX home;
  D3DXMatrixIdentity(&home);
  hidden->SetMatrix(home);
  // No second update comes before this draw. Reaching height 1 therefore shows that the update did
  // advance the hidden model's animation and put off only the skinning.
  ASSERT_EQ(hidden->Draw(1, INT_MAX, 0xFFFFFFFFu, nullptr), S_OK);
  EXPECT_NEAR(DrawnY(hidden.model), 1.0f, 1e-4f) << "skinned before its draw";
}

// These tests check order, counts, states and vertex data rather than pixels, so they run on the
// Null backend alone.
INSTANTIATE_TEST_SUITE_P(Null, FieldModels, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
