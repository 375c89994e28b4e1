// The back buffer's signature (sys::gfx::BackBufferSignature): equal for two
// frames that draw the same, different when anything a draw reads differs,
// unknown where the device cannot follow what the back buffer holds.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sys/gfx/effect_program.h"
#include "tests/sys/gfx_test_device.h"

namespace gfxtest {
namespace VARUNE_TEST_NS {

// What a frame draws; each test changes one thing.
struct Scene {
  D3DCOLOR clear = 0xFF102030u;
  DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
  float quadLeft = 4;          // the user-pointer draw's first vertex
  DWORD textureFactor = 0xFFFFFFFFu;
  DWORD addressU = D3DTADDRESS_WRAP;
  float worldShift = 0;
  float tint = 1.0f;           // the effect program's constant
  bool extraDraw = false;
  bool depthTest = false;
  bool stencilTest = false;
};

class Signature : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    sys::gfx::WantBackBufferSignature(true);
    texture = Solid(0xFF40C080u);
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer, nullptr),
              D3D_OK);
    FillBuffer(30);
    if (Gl()) {
      std::string errors;
      const char* vertex = kScreenVertexProgram;
      const char* fragment = R"(uniform vec4 uTint;
in vec2 uv;
void main() { fragColor = uTint; }
)";
      const std::vector<sys::gfx::UniformDesc> uniforms = {{"uScreen", sys::gfx::UniformType::Float, 2, 1},
                                                           {"uTint", sys::gfx::UniformType::Float, 4, 1}};
      ASSERT_EQ(sys::gfx::CreateEffectProgram(dev, vertex, fragment, uniforms, &effect, &errors), D3D_OK) << errors;
    }
  }
  void TearDown() override {
    if (effect) effect->Release();
    if (buffer) buffer->Release();
    if (texture) texture->Release();
    sys::gfx::WantBackBufferSignature(false);
    DeviceTest::TearDown();
  }
  IDirect3DTexture9* Solid(D3DCOLOR c) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    Upload(tex, c);
    return tex;
  }
  void Upload(IDirect3DTexture9* tex, D3DCOLOR c) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
      row[0] = row[1] = c;
    }
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  }
  void FillBuffer(float left) {
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    TLVertex q[4];
    Quad(q, left, 20, left + 8, 30, 0xFFFF8000u);
    std::memcpy(data, q, sizeof q);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
  }
  // One frame: present, clear, a textured quad from memory, a quad from a
  // vertex buffer, a quad through the effect program; the signature at
  // the end.
  std::optional<std::uint64_t> Frame(const Scene& s, bool present = true) {
    if (present) {
      EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, s.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
    dev->SetRenderState(D3DRS_STENCILENABLE, s.stencilTest ? TRUE : FALSE);
    EXPECT_EQ(dev->Clear(0, nullptr, s.clearFlags, s.clear, 1.0f, 0), D3D_OK);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, s.textureFactor);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, s.addressU);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    world._41 = s.worldShift;
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetTexture(0, texture);
    TLVertex q[4];
    Quad(q, s.quadLeft, 4, 20, 16, 0xFFFFFFFFu);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    dev->SetTexture(0, nullptr);
    dev->SetStreamSource(0, buffer, 0, sizeof(TLVertex));
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    if (s.extraDraw) {
      Quad(q, 40, 30, 50, 40, 0xFF00FF00u);
      EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    }
    if (effect) {
      const float screen[2] = {64, 48}, tint[4] = {s.tint, 0.5f, 0.25f, 1.0f};
      effect->SetFloats(0, screen, 2);
      effect->SetFloats(1, tint, 4);
      EXPECT_EQ(sys::gfx::SetEffectProgram(dev, effect), D3D_OK);
      Quad(q, 30, 4, 40, 14, 0xFFFFFFFFu);
      EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
      EXPECT_EQ(sys::gfx::SetEffectProgram(dev, nullptr), D3D_OK);
    }
    const auto signature = sys::gfx::BackBufferSignature(dev);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return signature;
  }

  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* buffer = nullptr;
  sys::gfx::IEffectProgram* effect = nullptr;
};

TEST_P(Signature, TwoIdenticalFramesHaveTheSameSignature) {
  if (!Gl()) GTEST_SKIP() << "the null device keeps no signature";
  const Scene scene;
  const auto first = Frame(scene);
  const auto second = Frame(scene);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  // A frame whose clears and draws are the same without a Present between
  // starts again at its whole clear.
  EXPECT_EQ(Frame(scene, false), first);
}

TEST_P(Signature, AnyOneChangeInWhatIsDrawnChangesIt) {
  if (!Gl()) GTEST_SKIP() << "the null device keeps no signature";
  const Scene base;
  const auto reference = Frame(base);
  ASSERT_TRUE(reference.has_value());
  struct Case {
    const char* what;
    Scene scene;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    Scene s = base;
    change(s);
    cases.push_back({what, s});
  };
  with("clear colour", [](Scene& s) { s.clear = 0xFF102031u; });
  with("a vertex of a draw from memory moved", [](Scene& s) { s.quadLeft = 5; });
  with("a render state", [](Scene& s) { s.textureFactor = 0xFFFFFFFEu; });
  with("a sampler state", [](Scene& s) { s.addressU = D3DTADDRESS_CLAMP; });
  with("a transform", [](Scene& s) { s.worldShift = 1; });
  with("a draw added", [](Scene& s) { s.extraDraw = true; });
  with("the effect program's constant", [](Scene& s) { s.tint = 0.75f; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto changed = Frame(c.scene);
    ASSERT_TRUE(changed.has_value());
    EXPECT_NE(*changed, *reference);
    // And back: the same as at first.
    EXPECT_EQ(Frame(base), reference);
  }
}

TEST_P(Signature, ATextureOrBufferWrittenAgainUnderTheSameDrawsChangesIt) {
  if (!Gl()) GTEST_SKIP() << "the null device keeps no signature";
  const Scene base;
  const auto reference = Frame(base);
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(Frame(base), reference);
  // The same draw calls; only the texture's pixels differ.
  Upload(texture, 0xFF40C081u);
  const auto uploaded = Frame(base);
  ASSERT_TRUE(uploaded.has_value());
  EXPECT_NE(*uploaded, *reference);
  EXPECT_EQ(Frame(base), uploaded);
  // Written again with the same pixels: named by its generation, it counts
  // as new (the safe side).
  Upload(texture, 0xFF40C081u);
  EXPECT_NE(Frame(base), uploaded);
  // A vertex buffer written with other bytes.
  const auto before = Frame(base);
  FillBuffer(31);
  const auto moved = Frame(base);
  ASSERT_TRUE(moved.has_value());
  EXPECT_NE(*moved, *before);
  // A texture drawn into (a render target) between frames.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  std::swap(texture, target);
  const auto sampled = Frame(base);
  EXPECT_EQ(Frame(base), sampled);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(dev->ColorFill(level, nullptr, 0xFF0000FFu), D3D_OK);
  const auto filled = Frame(base);
  EXPECT_NE(filled, sampled);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(dev->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
  EXPECT_NE(Frame(base), filled);
  back->Release();
  level->Release();
  std::swap(texture, target);
  target->Release();
}

// Indexed draws from buffers: the index bytes and the vertices they reach
// count; a range over 16 KiB is named by its buffer's generation, so it is
// new after every write, even of the same bytes.
TEST_P(Signature, IndexedAndLargeBufferDrawsFollowWhatTheyRead) {
  if (!Gl()) GTEST_SKIP() << "the null device keeps no signature";
  constexpr UINT kVertices = 1200;  // 33.6 KB of vertices
  IDirect3DVertexBuffer9* big = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(kVertices * sizeof(TLVertex), 0, 0, D3DPOOL_MANAGED, &big, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
  const auto fill = [&](float shift) {
    void* data = nullptr;
    ASSERT_EQ(big->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<TLVertex*>(data);
    for (UINT i = 0; i < kVertices; i += 4) Quad(v + i, 2 + shift, 2, 6 + shift, 6, 0xFF8080FFu);
    ASSERT_EQ(big->Unlock(), D3D_OK);
  };
  const auto index = [&](std::uint16_t last) {
    void* data = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    const std::uint16_t list[6] = {0, 1, 2, 2, 1, last};
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(indices->Unlock(), D3D_OK);
  };
  fill(0);
  index(3);
  const auto frame = [&] {
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0),
              D3D_OK);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetStreamSource(0, big, 0, sizeof(TLVertex));
    dev->SetIndices(indices);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, kVertices - 2), D3D_OK);
    return sys::gfx::BackBufferSignature(dev);
  };
  const auto reference = frame();
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(frame(), reference);
  index(1);
  const auto reindexed = frame();
  ASSERT_TRUE(reindexed.has_value());
  EXPECT_NE(*reindexed, *reference);
  index(3);
  EXPECT_EQ(frame(), reference);  // the small index buffer by its bytes
  fill(0);
  const auto rewritten = frame();
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_NE(*rewritten, *reference);  // the large range by its generation
  EXPECT_EQ(frame(), rewritten);
  indices->Release();
  big->Release();
}

TEST_P(Signature, UnknownWhereTheDeviceCannotFollowTheBackBuffer) {
  const Scene base;
  if (!Gl()) {
    // The recording null device keeps none.
    EXPECT_FALSE(Frame(base).has_value());
    return;
  }
  ASSERT_TRUE(Frame(base).has_value());
  // While nobody wants it; wanted again from the middle of a frame, known
  // from the next frame's whole clear.
  sys::gfx::WantBackBufferSignature(false);
  EXPECT_FALSE(Frame(base).has_value());
  sys::gfx::WantBackBufferSignature(true);
  EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  ASSERT_TRUE(Frame(base).has_value());
  // Before the frame's whole clear.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  // A clear of a part only.
  RECT part{0, 0, 10, 10};
  EXPECT_EQ(dev->Clear(1, &part, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
  EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  // A depth test against depth not cleared this frame; with it cleared as
  // a whole, known.
  Scene depth = base;
  depth.clearFlags = D3DCLEAR_TARGET;
  depth.depthTest = true;
  EXPECT_FALSE(Frame(depth).has_value());
  Scene stencil = base;
  stencil.clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  stencil.stencilTest = true;
  EXPECT_FALSE(Frame(stencil).has_value());
  depth.clearFlags = stencil.clearFlags = base.clearFlags;
  EXPECT_TRUE(Frame(depth).has_value());
  EXPECT_TRUE(Frame(stencil).has_value());
  // The back buffer locked for writing, or written by an update: unknown
  // for the rest of the frame.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_TRUE(Frame(base).has_value());
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
  back->UnlockRect();
  EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  ASSERT_TRUE(Frame(base).has_value());
  ASSERT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  back->UnlockRect();
  EXPECT_TRUE(sys::gfx::BackBufferSignature(dev).has_value());
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), D3D_OK);
  ASSERT_EQ(dev->UpdateSurface(memory, nullptr, back, nullptr), D3D_OK);
  EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  memory->Release();
  // A draw refused before it reaches the back end changes nothing.
  ASSERT_TRUE(Frame(base).has_value());
  const auto refused = sys::gfx::BackBufferSignature(dev);
  sys::gfx::FailCall("DrawPrimitiveUP", E_FAIL, 1);
  TLVertex q[4];
  Quad(q, 1, 1, 5, 5, 0xFFFFFFFFu);
  EXPECT_NE(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  EXPECT_EQ(sys::gfx::BackBufferSignature(dev), refused);
  // While a texture is the render target the query answers nothing; back
  // on the back buffer it is known again.
  ASSERT_TRUE(Frame(base).has_value());
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  const auto before = sys::gfx::BackBufferSignature(dev);
  ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
  EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
  EXPECT_EQ(sys::gfx::BackBufferSignature(dev), before);
  // The back buffer as a second target: unknown.
  ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
  if (dev->SetRenderTarget(1, back) == D3D_OK) {
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    dev->SetRenderTarget(1, nullptr);
    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    EXPECT_FALSE(sys::gfx::BackBufferSignature(dev).has_value());
  }
  ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
  level->Release();
  target->Release();
  back->Release();
}

INSTANTIATE_TEST_SUITE_P(Backends, Signature,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

}  // namespace VARUNE_TEST_NS
}  // namespace gfxtest
