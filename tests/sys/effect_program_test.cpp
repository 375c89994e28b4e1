// Effect programs: GLSL that replaces the fixed-function stages while bound.
#include "sys/gfx/effect_program.h"

#include <string>
#include <vector>

#include "tests/sys/gfx_test_device.h"

namespace gfxtest {
namespace VARUNE_TEST_NS {

using sys::gfx::IEffectProgram;
using sys::gfx::UniformDesc;
using sys::gfx::UniformType;

// Screen-space vertices (pixel coordinates) through the effect's own code:
// the texture times a tint.
const char* kVertex = kScreenVertexProgram;
// fragColor is used without being declared, so CreateEffectProgram has to put a declaration ahead
// of this text.
const char* kFragment = R"(uniform vec4 uTint;
uniform sampler2D uTex;
in vec2 uv;
void main() { fragColor = texture(uTex, uv) * uTint; }
)";

// The place in this list is the index that the setters take: 0 for uScreen, 1 for uTint, 2 for
// uTex. The number after the type is the component count in the shader, such as 4 for the vec4
// uTint.
std::vector<UniformDesc> Uniforms() {
  return {{"uScreen", UniformType::Float, 2, 1}, {"uTint", UniformType::Float, 4, 1}, {"uTex", UniformType::Sampler2D, 1, 1}};
}

class EffectProgramTest : public DeviceTest {
 protected:
  // A failure is recorded with the compiler's messages but does not end the test, so callers check
  // for null. The caller owns the reference and must release it.
  IEffectProgram* Make() {
    IEffectProgram* p = nullptr;
    std::string errors;
    EXPECT_EQ(sys::gfx::CreateEffectProgram(dev, kVertex, kFragment, Uniforms(), &p, &errors), D3D_OK) << errors;
    return p;
  }
  // One colour in all four pixels makes the sampled value independent of filtering and of where
  // the quad samples. Rows are reached through Pitch, which may be more than the 8 bytes that two
  // pixels need. The caller releases the texture.
  IDirect3DTexture9* Solid(D3DCOLOR c) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
      row[0] = row[1] = c;
    }
    tex->UnlockRect(0);
    return tex;
  }
  // The vertex format must match the layout of TLVertex: 16 bytes of position, 4 of colour and 8
  // of texture coordinates make 28. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void DrawQuad(float l, float t, float r, float b, D3DCOLOR c) {
    TLVertex q[4];
    Quad(q, l, t, r, b, c);
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
  }
};

TEST_P(EffectProgramTest, ABoundProgramDrawsInPlaceOfTheFixedStagesUntilUnbound) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  IEffectProgram* p = Make();
  ASSERT_NE(p, nullptr);
  const float screen[2] = {64, 48}, tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  ASSERT_EQ(p->SetFloats(0, screen, 2), D3D_OK);
  ASSERT_EQ(p->SetFloats(1, tint, 4), D3D_OK);
  // A sampler's value is the number of a texture stage. Stage 1 is used because stage 0 would also
  // pass if the value were ignored and left at zero.
  const int stage = 1;
  ASSERT_EQ(p->SetInts(2, &stage, 1), D3D_OK);
  IDirect3DTexture9* tex = Solid(0xFFFFFFFF);
  ASSERT_EQ(dev->SetTexture(1, tex), D3D_OK);
  ASSERT_EQ(sys::gfx::SetEffectProgram(dev, p), D3D_OK);
  IEffectProgram* bound = nullptr;
  ASSERT_EQ(sys::gfx::GetEffectProgram(dev, &bound), D3D_OK);
  EXPECT_EQ(bound, p);
  // GetEffectProgram adds a reference for the caller, which has to be given back.
  bound->Release();
  // The vertex colour (blue) is ignored by the program.
  DrawQuad(10, 5, 20, 10, 0xFF0000FF);
  ASSERT_EQ(sys::gfx::SetEffectProgram(dev, nullptr), D3D_OK);
  // With no texture in stage 0 the fixed stages show the plain vertex colour, so the second quad
  // comes out blue.
  dev->SetTexture(0, nullptr);
  DrawQuad(30, 5, 34, 10, 0xFF0000FF);
  if (!Gl()) {
    const auto log = sys::gfx::TakeCallLog();
    int draws = 0;
    // The logged numbers are the triangle strip type, 2 triangles and 28 bytes a vertex. Both
    // quads must be logged the same way, with or without a program.
    for (const auto& l : log) draws += l == "DrawPrimitiveUP(5, 2, 28)";
    EXPECT_EQ(draws, 2);
  } else {
    const auto px = BackBufferPixels();
    for (int y = 3; y < 12; ++y) {
      for (int x = 8; x < 22; ++x) {
        const bool inside = x >= 10 && x < 20 && y >= 5 && y < 10;
        // White times the tint (1, 0.5, 0, 1) gives red FF, green 80 and blue 00. The loops reach
        // two pixels beyond the quad on each side, so a shifted or oversized quad fails too.
        ASSERT_EQ(At(px, x, y), inside ? 0xFFFF8000u : 0xFF000000u) << x << "," << y;
      }
    }
    EXPECT_EQ(At(px, 31, 6), 0xFF0000FFu);  // fixed-function again
  }
  tex->Release();
  p->Release();
}

TEST_P(EffectProgramTest, ValuesAreCheckedAgainstTheDescriptionsAndKept) {
  IEffectProgram* p = Make();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetUniformCount(), 3u);
  EXPECT_EQ(p->GetUniform(1)->name, "uTint");
  EXPECT_EQ(p->GetUniform(3), nullptr);
  const float five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(p->SetFloats(1, five, 5), D3DERR_INVALIDCALL);  // longer than a vec4
  EXPECT_EQ(p->SetFloats(1, five, 3), D3D_OK);             // a part is fine
  const int one = 1;
  EXPECT_EQ(p->SetInts(1, &one, 1), D3DERR_INVALIDCALL);   // floats only
  EXPECT_EQ(p->SetFloats(2, five, 1), D3DERR_INVALIDCALL); // samplers take a stage
  EXPECT_EQ(p->SetFloats(9, five, 1), D3DERR_INVALIDCALL);
  float back[4] = {};
  ASSERT_EQ(p->GetFloats(1, back, 4), D3D_OK);
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[2], 3.0f);
  // The three floats set leave the fourth at 0. It would be 4 if the refused call with five values
  // had stored anything.
  EXPECT_EQ(back[3], 0.0f);
  // A uniform without a name makes the whole creation fail on both back ends, and the out pointer
  // stays null. The messages pointer may be null.
  const std::vector<UniformDesc> bad = {{"", UniformType::Float, 1, 1}};
  IEffectProgram* none = nullptr;
  EXPECT_EQ(sys::gfx::CreateEffectProgram(dev, kVertex, kFragment, bad, &none, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
  p->Release();
}

TEST_P(EffectProgramTest, AResetUnbindsTheProgram) {
  IEffectProgram* p = Make();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(sys::gfx::SetEffectProgram(dev, p), D3D_OK);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  // Starts as p, so the check passes only if the call itself writes null. The caller's own
  // reference outlives the reset and is still released below.
  IEffectProgram* bound = p;
  ASSERT_EQ(sys::gfx::GetEffectProgram(dev, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  p->Release();
}

TEST_P(EffectProgramTest, CompilerMessagesNameTheCallersLine) {
  // The missing comma between 0.0 and 1.0 is on the third line of this text.
  const char* broken = "in vec2 uv;\nvoid main() {\n  fragColor = vec4(uv, 0.0 1.0);\n}\n";
  IEffectProgram* p = nullptr;
  std::string errors;
  const HRESULT hr = sys::gfx::CreateEffectProgram(dev, kVertex, broken, Uniforms(), &p, &errors);
  if (!Gl()) {
    // The null back end compiles nothing.
    EXPECT_EQ(hr, D3D_OK);
    if (p) p->Release();
    return;
  }
  EXPECT_EQ(hr, D3DERR_INVALIDCALL);
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(errors.find("fragment: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("0:3("), std::string::npos) << errors;
}

// Each test runs once on OpenGL and once on the null back end; the bodies ask Gl() where only one
// of them can show a result.
INSTANTIATE_TEST_SUITE_P(Backends, EffectProgramTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

}  // namespace
}  // namespace gfxtest
