// Procedural meshes and effect models on the recording device: the grid and
// its two shape builders, ring colours, the buffers' limits and failures,
// the model's update (expiry, colour and alpha tweens), its draw states,
// a device reset, and the shattering into flying triangles.
#include "effect/engine/effect_model.h"

#include <cmath>

#include "effect/engine/effect_sound.h"
#include "render/d3d_app.h"
#include "sys/gfx/resources.h"
#include "tests/effect/billboard_fixture.h"
#include "vlib/fmath.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

constexpr float kPi = 3.14159265358979f;

// C3DModel keeps its vertices and indices twice, in memory and in the device's buffers. These
// helpers read either side, so a test can show that a change reached both or, after a failure,
// neither. Locks and SetsAndDraws look at the device calls themselves, where the point is that a
// call was left out or came in a certain order.
class ModelTest : public BillboardTest {
 protected:
  static const ModelVertex& Vertex(const C3DModel& m, std::size_t i) { return m.buffers->vertices.at(i); }
  // What the device buffer holds (read through a lock).
  static std::vector<ModelVertex> DeviceVertices(const C3DModel& m) {
    void* p = nullptr;
    // Offset 0 and size 0 lock the whole buffer. The vertices are copied out before Unlock, since
    // the pointer is not valid after it.
    EXPECT_EQ(m.buffers->vertexBuffer.iface->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    std::vector<ModelVertex> out(static_cast<const ModelVertex*>(p),
                                 static_cast<const ModelVertex*>(p) + m.buffers->vertexBuffer.count);
    m.buffers->vertexBuffer.iface->Unlock();
    return out;
  }
  static std::vector<std::uint16_t> DeviceIndices(const C3DModel& m) {
    void* p = nullptr;
    EXPECT_EQ(m.buffers->indexBuffer.iface->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint16_t> out(static_cast<const std::uint16_t*>(p),
                                   static_cast<const std::uint16_t*>(p) + m.buffers->indexBuffer.count);
    m.buffers->indexBuffer.iface->Unlock();
    return out;
  }
  // Tests compare two of these counts around an update. DeviceVertices locks the same buffer, so
  // it is called only after the comparison.
  static int Locks(const C3DModel& m) {
    return static_cast<sys::gfx::VertexBuffer*>(m.buffers->vertexBuffer.iface)->locksTaken;
  }
  static std::vector<std::string> SetsAndDraws(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& l : log) {
      // rfind with position 0 can match only at the start, so this keeps the lines that begin with
      // Set or Draw and drops calls such as Lock.
      if (l.rfind("Set", 0) == 0 || l.rfind("Draw", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_P(ModelTest, TheGridHasItsCountsAndIndexPattern) {
  C3DModel m;
  // The first column is repeated at the seam: (32 + 1) × (1 + 1) = 66 vertices, and 32 cells of
  // two triangles give 192 indices.
  ASSERT_TRUE(m.CreateGrid(32, 1));
  EXPECT_EQ(m.VertexCount(), 66u);
  EXPECT_EQ(m.IndexCount(), 192u);
  const std::vector<std::uint16_t> idx = DeviceIndices(m);
  ASSERT_EQ(idx.size(), 192u);
  // A row is 33 vertices wide, so the vertex below i is i + 33. Cell i has the triangles (i, i +
  // 1, i + 33) and (i + 1, i + 34, i + 33); Shatter's faces below follow the same order.
  EXPECT_EQ(std::vector<std::uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<std::uint16_t>{0, 1, 33, 1, 34, 33}));
  EXPECT_EQ(std::vector<std::uint16_t>(idx.end() - 6, idx.end()), (std::vector<std::uint16_t>{31, 32, 64, 32, 65, 64}));
  EXPECT_EQ(idx, m.buffers->indices);
  // 255 segments and rings: 65,536 vertices, the last one addressable.
  ASSERT_TRUE(m.CreateGrid(255, 255));
  EXPECT_EQ(m.VertexCount(), 65536u);
  const std::vector<std::uint16_t> big = DeviceIndices(m);
  // The last cell ends with its lower right and then its lower left corner, so the highest index
  // is the last but one.
  EXPECT_EQ(big[big.size() - 2], 65535);
  EXPECT_EQ(big.back(), 65534);
}

TEST_P(ModelTest, ShapeAndArcPutTheirVerticesWhereTheFormulasSay) {
  C3DModel m;
  m.defaultColor = 0x80402010u;
  ASSERT_TRUE(m.BuildShape(32, 0.5f, 1.0f));
  // The first radius belongs to ring 0, which lies at y = 1, and column 0 starts on the −z side.
  const ModelVertex& v0 = Vertex(m, 0);
  EXPECT_NEAR(v0.x, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(v0.y, 1.0f);
  EXPECT_FLOAT_EQ(v0.z, -0.5f);
  EXPECT_EQ(v0.u, 0.0f);
  EXPECT_EQ(v0.v, 0.0f);
  EXPECT_EQ(v0.diffuse, 0x80402010u);
  // Vertex 33 opens ring 1, the lower edge: y = 0, the second radius, and v = 1.
  const ModelVertex& v33 = Vertex(m, 33);
  EXPECT_NEAR(v33.x, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(v33.y, 0.0f);
  EXPECT_FLOAT_EQ(v33.z, -1.0f);
  EXPECT_EQ(v33.u, 0.0f);
  EXPECT_EQ(v33.v, 1.0f);
  // The seam: column 32 has the place of column 0 but u = 1. Sharing one vertex would run the
  // texture backwards across the last cell.
  const ModelVertex& v32 = Vertex(m, 32);
  EXPECT_NEAR(v32.x, v0.x, 1e-6);
  EXPECT_NEAR(v32.z, v0.z, 1e-6);
  EXPECT_EQ(v32.u, 1.0f);
  // A quarter round: (1, 1, 0) at radius 0.5 scaled by (cos 0, sin 0).
  EXPECT_NEAR(Vertex(m, 8).x, 0.5f, 1e-6);
  EXPECT_NEAR(Vertex(m, 8).z, 0.0f, 1e-6);
  EXPECT_EQ(DeviceVertices(m), m.buffers->vertices);

  ASSERT_TRUE(m.BuildArc(16, 8, 0.0f, kPi));
  const ModelVertex& top = Vertex(m, 0);
  // Rows are 17 wide here, so this is column 5 of ring 8, the last one. At the pole a whole ring
  // falls onto one point, and any column would do.
  const ModelVertex& bottom = Vertex(m, 8 * 17 + 5);
  EXPECT_NEAR(top.x, 0.0f, 1e-6);
  EXPECT_NEAR(top.y, 1.0f, 1e-6);
  EXPECT_NEAR(top.z, 0.0f, 1e-6);
  EXPECT_NEAR(bottom.x, 0.0f, 1e-6);
  EXPECT_NEAR(bottom.y, -1.0f, 1e-6);
  EXPECT_NEAR(bottom.z, 0.0f, 1e-6);
  // The equator (ring 4) lies on the unit circle.
  for (int u = 0; u <= 16; ++u) {
    const ModelVertex& e = Vertex(m, 4 * 17 + u);
    EXPECT_NEAR(e.y, 0.0f, 1e-6);
    EXPECT_NEAR(std::hypot(e.x, e.z), 1.0f, 1e-6);
  }
}

TEST_P(ModelTest, RingColoursClampAndGradeAndAlphaTouchesOnlyAlpha) {
  C3DModel m;
  // Five vertices a ring: 0 to 4 are ring 0, 5 opens ring 1, and 14 is the last vertex of ring 2.
  ASSERT_TRUE(m.BuildArc(4, 2, 0.0f, kPi));
  ASSERT_TRUE(m.SetRingColor(0.5f, 1.2f, -0.1f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, EaseLinear));
  EXPECT_EQ(Vertex(m, 0).diffuse, 0xFF80FF00u);
  EXPECT_EQ(Vertex(m, 4).diffuse, 0xFF80FF00u);
  // Ring 1 is half way: (0.25, 0.6, 0.45, 0.5).
  EXPECT_EQ(Vertex(m, 5).diffuse, 0x80409973u);
  EXPECT_EQ(Vertex(m, 14).diffuse, 0x000000FFu);
  // The default colour follows ring 0, in its clamped form.
  EXPECT_EQ(m.defaultColor, 0xFF80FF00u);
  EXPECT_EQ(DeviceVertices(m), m.buffers->vertices);
  // Alpha 200 to 100: ring 1 gets 150, colours stay, default colour too.
  ASSERT_TRUE(m.SetRingAlpha(200, 100, EaseLinear));
  EXPECT_EQ(Vertex(m, 0).diffuse, 0xC880FF00u);
  EXPECT_EQ(Vertex(m, 5).diffuse, 0x96409973u);
  EXPECT_EQ(Vertex(m, 14).diffuse, 0x640000FFu);
  // Two different alphas leave the default colour alone; equal ones do reach it, as the test of
  // the alpha tween shows.
  EXPECT_EQ(m.defaultColor, 0xFF80FF00u);
  // Out of range alphas clamp.
  ASSERT_TRUE(m.SetRingAlpha(-20, 400, nullptr));
  // The null easing function is accepted too: both end rings still get their clamped values.
  EXPECT_EQ(Vertex(m, 0).diffuse >> 24, 0u);
  EXPECT_EQ(Vertex(m, 14).diffuse >> 24, 255u);
}

TEST_P(ModelTest, TooManyVerticesAndFailingCallsKeepWhatWasThere) {
  C3DModel m;
  ASSERT_TRUE(m.BuildShape(8, 1.0f, 1.0f));
  ModelBufferSet* before = m.buffers;
  IDirect3DVertexBuffer9* vb = before->vertexBuffer.iface;
  const std::vector<ModelVertex> vertices = before->vertices;
  // 257 × 256 = 65,792 vertices: 16-bit indices cannot reach them.
  EXPECT_FALSE(m.CreateGrid(256, 255));
  EXPECT_FALSE(m.CreateGrid(0, 4));
  // Each count plus one wraps to 0 in 32 bits. A vertex count worked out that way would be 0 and
  // pass for a small grid.
  EXPECT_FALSE(m.CreateGrid(0xFFFFFFFFu, 0xFFFFFFFFu));
  // A refused size is turned down before anything is released, so the set, its device buffer and
  // the grid's dimensions are still the old ones.
  EXPECT_EQ(m.buffers, before);
  EXPECT_EQ(m.buffers->vertexBuffer.iface, vb);
  EXPECT_EQ(m.segments, 8u);
  EXPECT_EQ(m.rings, 1u);
  // A failed lock writes nothing, on the device or in the copy.
  sys::gfx::FailCall("Lock", D3DERR_INVALIDCALL);
  // The failure stays in force until ClearFailures, so each of the four calls below meets it.
  EXPECT_FALSE(m.SetRingColor(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, EaseLinear));
  EXPECT_FALSE(m.SetRingAlpha(0, 0, EaseLinear));
  EXPECT_FALSE(m.SetUniformColor(0xFF00FF00u));
  EXPECT_FALSE(m.BuildShape(8, 2.0f, 2.0f));
  sys::gfx::ClearFailures();
  // Still white: a colour whose lock failed is not taken over as the default colour either.
  EXPECT_EQ(m.defaultColor, 0xFFFFFFFFu);
  // BuildShape made a new set whose index lock failed; the old one is gone.
  ASSERT_TRUE(m.BuildShape(8, 1.0f, 1.0f));
  // Equal to the first build, colours included, because the default colour that new vertices start
  // with did not change.
  EXPECT_EQ(m.buffers->vertices, vertices);
  ASSERT_TRUE(m.SetRingColor(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, EaseLinear));
  const std::vector<ModelVertex> coloured = DeviceVertices(m);
  sys::gfx::FailCall("Lock", D3DERR_INVALIDCALL);
  EXPECT_FALSE(m.SetUniformColor(0xFF0000FFu));
  sys::gfx::ClearFailures();
  EXPECT_EQ(DeviceVertices(m), coloured);
  // The copy in memory must not run ahead of the device. Otherwise the next comparison or rebuild
  // would start from colours that were never drawn.
  EXPECT_EQ(m.buffers->vertices, coloured);
  // Buffers that cannot be made: false.
  sys::gfx::FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_FALSE(m.BuildShape(8, 1.0f, 1.0f));
  sys::gfx::ClearFailures();
  // The failed build has left no buffers, and Draw reports that by returning false.
  EXPECT_FALSE(m.Draw());
}

// Records fn calls: writes A into the value (for colours: the same colour).
bool WriteA(float* out, const float*, double, double, EaseFunction, const float* a, const float*) {
  // Times and easing are ignored, so the result is known exactly at whatever step. Four floats are
  // read and written, which makes this fit for colour tweens only.
  for (int i = 0; i < 4; ++i) out[i] = a[i];
  return true;
}
// Works from the value passed in and writes a single float, as the alpha tween needs. Repeated
// updates give the same result as long as they pass in the start alpha and not the previous
// result.
bool HalfAlpha(float* out, const float* in, double, double, EaseFunction, const float*, const float*) {
  *out = *in * 0.5f;
  return true;
}
// An expiry callback that returns true lets the model live on; without a callback an expired model
// is removed.
bool KeepAlive(CEffectModel*) { return true; }

TEST_P(ModelTest, ModelsEndOrLiveByTheirExpiry) {
  EffectModelParams p;
  // With a life of 0 both are expired at the first update, even though its step is 0 as well.
  auto* gone = new CEffectModel(p, 5, 0.0);
  ASSERT_TRUE(gone->model.BuildShape(8, 1.0f, 1.0f));
  auto* kept = new CEffectModel(p, 5, 0.0);
  ASSERT_TRUE(kept->model.BuildShape(8, 1.0f, 1.0f));
  kept->onExpiry = KeepAlive;
  EXPECT_EQ(EffectRegistry::LiveCount(), 2);
  // Empties the log of the calls that built the two meshes, so the count below sees only the
  // drawing.
  sys::gfx::TakeCallLog();
  UpdateEffects(0.0);
  DrawEffects(5, 0xFFFFFFFFu);
  EXPECT_EQ(EffectRegistry::LiveCount(), 1);
  EXPECT_EQ(EffectRegistry::At(kept->slot), kept);
  // Only the kept model draws.
  EXPECT_EQ(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitive(").size(), 1u);
}

TEST_P(ModelTest, ColourTweensRecolourOnlyOnChangeAndAlphaOnlyTouchesAlpha) {
  EffectModelParams p;
  p.colour0 = 0xFF336699u;
  p.colour1 = 0x80FFFFFFu;
  auto* e = new CEffectModel(p, 5, 10.0);
  ASSERT_TRUE(e->model.BuildArc(8, 4, 0.0f, kPi));
  ASSERT_TRUE(e->model.SetRingColor(0.2f, 0.4f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, EaseLinear));
  const std::vector<ModelVertex> graded = e->model.buffers->vertices;
  // Tweens that give back the start colours: nothing is locked.
  const float same0[4] = {0.2f, 0.4f, 0.6f, 1.0f}, same1[4] = {1.0f, 1.0f, 1.0f, 128.0f / 255.0f};
  // 0x33, 0x66 and 0x99 are 0.2, 0.4 and 0.6 of 255, and 0x80 is 128 of 255. The tweens therefore
  // arrive at exactly colour0 and colour1.
  e->colour0Tween.Set(WriteA, nullptr, same0);
  e->colour1Tween.Set(WriteA, nullptr, same1);
  // Counted after the mesh is built and coloured, since those steps lock the buffer themselves.
  const int locks = Locks(e->model);
  UpdateEffects(0.0);
  UpdateEffects(0.1);
  EXPECT_EQ(Locks(e->model), locks);
  EXPECT_EQ(e->model.buffers->vertices, graded);
  // Equal colours: every vertex and the default colour.
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  e->colour0Tween.Set(WriteA, nullptr, red);
  e->colour1Tween.Set(WriteA, nullptr, red);
  UpdateEffects(0.1);
  // One lock for both tweens: the two results are gathered first and the mesh is written once.
  EXPECT_EQ(Locks(e->model), locks + 1);
  for (const ModelVertex& v : e->model.buffers->vertices) EXPECT_EQ(v.diffuse, 0xFFFF0000u);
  EXPECT_EQ(e->model.defaultColor, 0xFFFF0000u);
  EXPECT_EQ(DeviceVertices(e->model), e->model.buffers->vertices);
  // Different colours: graded ring by ring.
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  e->colour1Tween.Set(WriteA, nullptr, blue);
  UpdateEffects(0.1);
  EXPECT_EQ(e->model.buffers->vertices.front().diffuse, 0xFFFF0000u);
  EXPECT_EQ(e->model.buffers->vertices.back().diffuse, 0xFF0000FFu);
  // With 9 vertices a ring, this opens ring 2 of 4, half way: red and blue at 0.5 each, which
  // rounds to 0x80.
  EXPECT_EQ(e->model.buffers->vertices[2 * 9].diffuse, 0xFF800080u);
  // The alpha tween halves both start alphas: 127 and 64 (different: graded).
  const std::vector<ModelVertex> before = e->model.buffers->vertices;
  // Both colour tweens are taken off, so that what changes from here on is the alpha tween's work
  // alone.
  e->colour0Tween = ModelTween{};
  e->colour1Tween = ModelTween{};
  e->alphaTween.Set(HalfAlpha, nullptr);
  UpdateEffects(0.1);
  const std::vector<ModelVertex>& after = e->model.buffers->vertices;
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].diffuse & 0xFFFFFFu, before[i].diffuse & 0xFFFFFFu) << i;
  }
  // 255 × 0.5 = 127.5 is cut to 127 here, while a ring colour of 0.5 is rounded up to 0x80.
  EXPECT_EQ(after.front().diffuse >> 24, 127u);
  EXPECT_EQ(after.back().diffuse >> 24, 64u);  // colour1 starts at alpha 128
  EXPECT_EQ(e->colour0 >> 24, 127u);
  // Again: the alphas did not change, nothing is locked.
  const int locks2 = Locks(e->model);
  // The tween starts from the first alphas again and so yields 127 and 64 once more. Starting from
  // its own last result, it would fade further with every update, to 63 and 32 next.
  UpdateEffects(0.1);
  EXPECT_EQ(Locks(e->model), locks2);
}

TEST_P(ModelTest, TheCreatorsColoursStayWhileOnlyTheAlphaTweenRuns) {
  EffectModelParams p;
  p.colour0 = 0xFF808080u;
  p.colour1 = 0xFF808080u;
  auto* e = new CEffectModel(p, 5, 10.0);
  ASSERT_TRUE(e->model.BuildShape(6, 1.0f, 0.0f));
  // These ring colours deliberately differ from the grey in colour0 and colour1. If the alpha
  // tween wrote whole colours, the mesh would turn grey.
  ASSERT_TRUE(e->model.SetRingColor(1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 1.0f, EaseLinear));
  e->alphaTween.Set(HalfAlpha, nullptr);
  UpdateEffects(0.0);
  UpdateEffects(0.5);
  const std::vector<ModelVertex>& v = e->model.buffers->vertices;
  EXPECT_EQ(v.front().diffuse, 0x7FFF8000u);
  EXPECT_EQ(v.back().diffuse, 0x7F0080FFu);
  EXPECT_EQ(e->model.defaultColor, 0x7FFF8000u);  // equal alphas go into the default colour
}

TEST_P(ModelTest, DrawSetsItsStatesAndRestoresThemInReverse) {
  EffectModelParams p;
  p.position[0] = 1.0f;
  p.scale[1] = 2.0f;
  p.textureWindow[0] = 0.25f;
  p.textureWindow[1] = 0.5f;
  p.textureWindow[2] = 0.75f;
  p.textureWindow[3] = 1.0f;
  auto* e = new CEffectModel(p, 5, 10.0);
  ASSERT_TRUE(e->model.BuildShape(8, 1.0f, 1.0f));
  e->cull = 1;
  e->depthTest = 0;
  e->addressMode = D3DTADDRESS_CLAMP;
  UpdateEffects(0.0);
  for (int clip : {0, 1}) {
    SCOPED_TRACE(clip);
    e->clip = static_cast<std::uint8_t>(clip);
    e->clipPlane[1] = 1.0f;
    // The states start out different from the ones the model wants, so both the change and its
    // undoing show. U and V start with different modes, so restoring them the wrong way round
    // would show as well.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    sys::gfx::TakeCallLog();
    EXPECT_TRUE(e->Draw());
    const std::vector<std::string> got = SetsAndDraws(sys::gfx::TakeCallLog());
    // The numbers are Direct3D's own: transforms 256 and 16 are the world and the first texture's,
    // stage state 24 the texture transform flags, render states 22, 7, 152 and 137 culling, depth
    // test, clip planes and lighting, and sampler states 1 and 2 the address modes.
    std::vector<std::string> want = {"SetTransform(256)", "SetTextureStageState(0, 24, 0x2)", "SetTransform(16)",
                                     "SetTexture(0, (nil))", "SetRenderState(22, 0x3)", "SetRenderState(7, 0x0)",
                                     "SetSamplerState(0, 1, 0x3)", "SetSamplerState(0, 2, 0x3)"};
    if (clip) want.insert(want.end(), {"SetClipPlane(0)", "SetRenderState(152, 0x1)"});
    want.insert(want.end(), {"SetRenderState(137, 0x0)"});
    std::vector<std::string> filtered;
    for (const auto& l : got) {
      // Binding the buffers is not a state that is put back, so these lines are left out of the
      // comparison.
      if (l.rfind("SetIndices", 0) == 0 || l.rfind("SetStreamSource", 0) == 0) continue;
      filtered.push_back(l);
    }
    // 8 segments and one ring give 9 × 2 = 18 vertices and 8 × 2 = 16 triangles. The vertex format
    // 0x142 is position, diffuse colour and one texture coordinate pair.
    want.insert(want.end(), {"SetFVF(0x142)", "DrawIndexedPrimitive(4, 0, 0, 18, 0, 16)", "SetRenderState(137, 0x1)"});
    // Clipping is switched off before the earlier plane is put back, the reverse of the order in
    // which they were set.
    if (clip) want.insert(want.end(), {"SetRenderState(152, 0x0)", "SetClipPlane(0)"});
    want.insert(want.end(), {"SetSamplerState(0, 2, 0x2)", "SetSamplerState(0, 1, 0x1)", "SetRenderState(7, 0x1)",
                             "SetRenderState(22, 0x2)", "SetTextureStageState(0, 24, 0x0)"});
    EXPECT_EQ(filtered, want);
    // World and texture transforms stay set.
    D3DXMATRIX world, expected, tex;
    e->WorldMatrix(&expected);
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_TRUE(world == expected);
    EXPECT_TRUE(g_d3dApp->world == expected);
    EXPECT_FLOAT_EQ(world.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(world.m[1][1], 2.0f);
    device->GetTransform(D3DTS_TEXTURE0, &tex);
    // The window from (0.25, 0.5) to (0.75, 1.0) is a scale of 0.5 each way plus an offset, so u =
    // 1 lands on 0.25 + 0.5 = 0.75. The offset stands in the third row, because with two texture
    // coordinates that is the row Direct3D adds.
    EXPECT_FLOAT_EQ(tex.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(tex.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(tex.m[2][0], 0.25f);
    EXPECT_FLOAT_EQ(tex.m[2][1], 0.5f);
    EXPECT_FLOAT_EQ(tex.m[2][2], 0.0f);
    EXPECT_FLOAT_EQ(tex.m[2][3], 1.0f);
  }
  // A model without buffers makes no device call after its states.
  EffectModelParams q;
  auto* empty = new CEffectModel(q, 5, 10.0);
  sys::gfx::TakeCallLog();
  // The effect returns true although its mesh returns false below: having nothing to draw is no
  // failure of the effect.
  EXPECT_TRUE(empty->Draw());
  EXPECT_TRUE(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitive").empty());
  EXPECT_FALSE(empty->model.Draw());
}

// The model's y axis: turned about `axis`, laid onto it, or pointed back at the viewer.
TEST_P(ModelTest, TheWorldMatrixTurnsAboutOrOntoTheAxisOrFacesTheViewer) {
  EffectModelParams p;
  p.position[2] = 5.0f;
  p.scale[0] = p.scale[1] = p.scale[2] = 2.0f;
  p.angle = kPi / 2;
  CEffectModel e(p, 5, 1.0);
  // This model lives on the stack, so it has to leave the registry, which would otherwise keep a
  // pointer to it beyond the end of the test.
  e.Unregister();
  // Carries the model's y axis through the world matrix as a direction, so the position has no
  // part in it. The scale does, which is why the expected vectors are 2 long. The position is
  // checked on the way.
  auto yAxis = [&e] {
    D3DXMATRIX w;
    e.WorldMatrix(&w);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &up, &w);
    EXPECT_FLOAT_EQ(w.m[3][2], 5.0f);
    return out;
  };
  // About (0, 0, 1) by 90°: y goes to −x.
  e.axis[0] = 0.0f, e.axis[1] = 0.0f, e.axis[2] = 1.0f;
  D3DXVECTOR3 y = yAxis();
  EXPECT_NEAR(y.x, -2.0f, 1e-5);
  EXPECT_NEAR(y.y, 0.0f, 1e-5);
  // Laid onto (1, 0, 0): the angle spins about the model's own y first.
  e.alignToAxis = 1;
  e.axis[0] = 1.0f, e.axis[2] = 0.0f;
  y = yAxis();
  EXPECT_NEAR(y.x, 2.0f, 1e-5);
  EXPECT_NEAR(y.y, 0.0f, 1e-5);
  // Facing the camera at (0, 0, −100): y points back along −z.
  e.alignToAxis = 0;
  e.angle = 0.0f;
  // The model stands at z = 5, so the way to the viewer is (0, 0, −1), doubled by the scale. The
  // axis is still (1, 0, 0), which shows that it no longer counts.
  e.faceCamera = 1;
  y = yAxis();
  EXPECT_NEAR(y.z, -2.0f, 1e-4);
}

TEST_P(ModelTest, AfterADeviceResetTheModelDrawsTheSameTriangles) {
  struct Seen {
    std::vector<std::vector<std::uint8_t>> vertices;
    std::vector<UINT> primitives;
  } seen;
  // The observer is a plain function without captures, so the record it fills travels through the
  // context pointer.
  sys::gfx::SetDrawObserverForTest(
      [](const sys::gfx::DrawObservation& d, void* c) {
        static_cast<Seen*>(c)->vertices.push_back(d.vertices);
        static_cast<Seen*>(c)->primitives.push_back(d.primitives);
      },
      &seen);
  EffectModelParams p;
  auto* e = new CEffectModel(p, 5, 10.0);
  ASSERT_TRUE(e->model.BuildArc(12, 6, 0.0f, kPi / 2));
  ASSERT_TRUE(e->model.SetRingColor(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, EaseSquare));
  UpdateEffects(0.0);
  e->Draw();
  // The interface pointer alone would not tell whether the buffer was made anew; the serial of the
  // native buffer behind it does.
  const std::uint64_t serial = sys::gfx::NativeSerial(e->model.buffers->vertexBuffer.iface);
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  ASSERT_EQ(g_d3dApp->Reset(&present), D3D_OK);
  ASSERT_NE(e->model.buffers->vertexBuffer.iface, nullptr);
  EXPECT_NE(sys::gfx::NativeSerial(e->model.buffers->vertexBuffer.iface), serial);
  e->Draw();
  // Taken off before the test returns, because it points at a local variable.
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  ASSERT_EQ(seen.vertices.size(), 2u);
  // Two triangles for each of the 12 × 6 cells.
  EXPECT_EQ(seen.primitives[0], 12u * 6u * 2u);
  EXPECT_EQ(seen.primitives[1], seen.primitives[0]);
  EXPECT_EQ(seen.vertices[1], seen.vertices[0]);
  EXPECT_EQ(DeviceIndices(e->model), e->model.buffers->indices);
}

TEST_P(ModelTest, ShatterThrowsOneTriangleAwayPerFace) {
  C3DModel m;
  // 4 segments and one ring make 8 faces, and so 8 flying triangles.
  ASSERT_TRUE(m.BuildShape(4, 1.0f, 1.0f));
  ASSERT_TRUE(m.SetRingColor(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, EaseLinear));
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 10.0f, 0.0f, 0.0f);
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  ASSERT_TRUE(m.Shatter("shard", 7, &move, nullptr, 2.0, 3.0f));
  CVertexMgr* mgr = EffectVertexMgrs[7];
  ASSERT_NE(mgr, nullptr);
  ASSERT_EQ(mgr->LiveCount(), 8);
  // The draws replayed: life, axis (2), speed, turn per triangle.
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  // The same seed again, so the loop below draws the numbers Shatter drew. The mean is over all 10
  // vertices: z in a ring is −1, 0, 1, 0, −1, which sums to −1 and gives −0.2 over 5 columns.
  const D3DXVECTOR3 mean(10.0f, 0.5f, -0.2f);  // the seam's column counts twice
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    auto* t = dynamic_cast<CTriangle*>(mgr->billboards[static_cast<std::size_t>(k)]);
    ASSERT_NE(t, nullptr);
    const float rLife = varune::random_unit_float({0.0f, 1.0f});
    // RandomDirection draws from the same generator. The four calls must keep Shatter's order, or
    // every later value in the loop would be off.
    const D3DXVECTOR3 axis = RandomDirection();
    const float rSpeed = varune::random_unit_float({0.0f, 1.0f});
    const float rTurn = varune::random_unit_float({0.0f, 1.0f});
    // A life is 0.7 to 1.3 times the 2 s asked for, so between 1.4 and 2.6 s.
    EXPECT_DOUBLE_EQ(t->life, (0.7 + 0.6 * rLife) * 2.0);
    EXPECT_FLOAT_EQ(t->axis[0], axis.x);
    EXPECT_FLOAT_EQ(t->channels[CHANNEL_ROTATION].a[0], 2.0f * kPi * rTurn - kPi);
    // Velocity: away from the mean, (0.7 + 0.6 r) × 3 long, level (a cylinder).
    const float* v = t->channels[CHANNEL_POSITION].a;
    const D3DXVECTOR3 c(t->initial.position[0], t->initial.position[1], t->initial.position[2]);
    D3DXVECTOR3 away = c - mean;
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    EXPECT_NEAR(speed, (0.7f + 0.6f * rSpeed) * 3.0f, 1e-5);
    // A positive product with the way from the mean to the face means that it flies outwards, not
    // in.
    EXPECT_GT(v[0] * away.x + v[1] * away.y + v[2] * away.z, 0.0f);
    // The corners are the face's, about its centroid, coloured by their rings.
    const float sum = t->vertices[0][1] + t->vertices[1][1] + t->vertices[2][1];
    // Corners that are stored relative to their centroid add up to zero.
    EXPECT_NEAR(sum, 0.0f, 1e-5);
  }
  // The first two faces, checked by hand against the seed's draws: face 0
  // is (0, 1, 5) with its centroid (10.333, 0.667, −0.667), speed draw
  // 0.8459 (3.623 long); face 1 is (1, 6, 5), speed draw 0.0321.
  const float want[2][3] = {{2.0220f, 1.0110f, -2.8307f}, {2.0550f, -0.5138f, -0.4110f}};
  // Face 0 by numbers: its centroid less the mean is (0.333, 0.167, −0.467), 0.597 long. Its speed
  // is (0.7 + 0.6 × 0.8459) × 3 = 3.623, and stretching the vector to that length gives (2.022,
  // 1.011, −2.831).
  const double lives[2] = {2.43424, 2.06420};
  for (int k = 0; k < 2; ++k) {
    auto* t = static_cast<CTriangle*>(mgr->billboards[static_cast<std::size_t>(k)]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t->channels[CHANNEL_POSITION].a[i], want[k][i], 2e-4) << k << i;
    EXPECT_NEAR(t->life, lives[k], 1e-5) << k;
  }
  auto* t0 = static_cast<CTriangle*>(mgr->billboards[0]);
  EXPECT_NEAR(t0->initial.position[0], 10.0f + (0.0f + 1.0f + 0.0f) / 3.0f, 1e-5);
  EXPECT_NEAR(t0->initial.position[2], (-1.0f + 0.0f - 1.0f) / 3.0f, 1e-5);
  // Corners 0 and 1 of this face are from the red ring and corner 2, which is vertex 5, from the
  // green one.
  EXPECT_EQ(t0->colors[0], 0xFFFF0000u);
  EXPECT_EQ(t0->colors[2], 0xFF00FF00u);
  // Alpha: full until 70 % of the life, then down to 0 at its end.
  const double life = t0->life;
  auto alphaAt = [&](double at) {
    // Sets the age directly and updates by zero, so the alpha is that of exactly this moment.
    t0->elapsed = at;
    t0->Update(0.0);
    return t0->current.color >> 24;
  };
  EXPECT_EQ(alphaAt(0.0), 255u);
  EXPECT_EQ(alphaAt(life * 0.69), 255u);
  // 0.85 is the middle of the last 30 %: (1 − 0.85) / 0.3 = 0.5, and half of 255 is 127.5.
  EXPECT_NEAR(static_cast<double>(alphaAt(life * 0.85)), 127.0, 1.0);
  EXPECT_LE(alphaAt(life * 0.999), 1u);
  // A failed lock: false and no triangle.
  ClearEffects();
  ASSERT_TRUE(m.BuildShape(4, 1.0f, 1.0f));
  sys::gfx::FailCall("Lock", D3DERR_INVALIDCALL);
  EXPECT_FALSE(m.Shatter("shard", 7, nullptr, nullptr, 1.0, 1.0f));
  sys::gfx::ClearFailures();
  // ClearEffects has emptied slot 7, and the failed call leaves no empty manager behind in it.
  EXPECT_EQ(EffectVertexMgrs[7], nullptr);
}

// The recording device is enough here, since these tests look at buffers, logged calls and forced
// failures and not at pixels.
INSTANTIATE_TEST_SUITE_P(Null, ModelTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
