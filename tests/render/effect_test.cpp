// Effects: the effect file format, the effect interface over the device's
// effect programs, and D3DEffect with its single current effect.
#include "render/effect.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "render/effect_file.h"
#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

// Tests effects at three depths: the parser that turns effect text into a description, the stage
// code and uniform list made from that description, and D3DEffect objects living on a device. The
// two TEST cases need no device. The EffectTest cases write effect text into a temporary folder,
// load it by path and run on both back ends. They share the one current effect and the app's
// logged lines, so a test empties the lines just before a step whose messages it checks. The
// fixture's end demands that no effect is left.
std::string Fixture() {
  std::ifstream in(testsupport::source_path("data/render/tint.fx"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One whole pass, to be put after a technique line. Put straight after the header instead, its
// first line is the fault: a pass outside a technique.
const char* kPass = "pass P0\nvertex <<<\nvoid main() { gl_Position = vec4(0.0); }\n>>>\n"
                    "fragment <<<\nvoid main() { fragColor = vec4(1.0); }\n>>>\n";

// The indices, counts and line numbers here are tied to tint.fx. Reordering its parameters or
// adding a line above a code block changes them.
TEST(EffectFile, TheTestEffectDeclaresItsParametersSamplersAndTechniques) {
  const std::string text = Fixture();
  EffectFileDesc d;
  std::string errors;
  ASSERT_TRUE(ParseEffectFile(text.data(), text.size(), &d, &errors)) << errors;
  ASSERT_EQ(d.parameters.size(), 4u);
  EXPECT_EQ(d.parameters[0].name, "ScreenSize");
  EXPECT_EQ(d.parameters[0].type, EffectParameterType::Float2);
  float size[2];
  // Two floats make 8 bytes. Copying them as raw memory works whatever element type the storage
  // has.
  std::memcpy(size, d.parameters[0].values.data(), 8);
  EXPECT_EQ(size[0], 1280.0f);
  EXPECT_EQ(size[1], 720.0f);
  EXPECT_EQ(d.parameters[3].type, EffectParameterType::Texture);
  // A texture has no default value to store; the parser refuses one that is given, as the broken
  // cases below show.
  EXPECT_TRUE(d.parameters[3].values.empty());
  ASSERT_EQ(d.samplers.size(), 1u);
  // The texture is an index into the parameters, here the Texture parameter checked above. The
  // device stage is a separate number.
  EXPECT_EQ(d.samplers[0].texture, 3u);
  EXPECT_EQ(d.samplers[0].stage, 0u);
  EXPECT_EQ(d.samplers[0].states.size(), 4u);
  ASSERT_EQ(d.techniques.size(), 2u);
  EXPECT_EQ(d.techniques[1].name, "Invert");
  const EffectPassDesc& p = d.techniques[0].passes[0];
  ASSERT_EQ(p.states.size(), 2u);
  EXPECT_EQ(p.states[0].first, D3DRS_CULLMODE);
  EXPECT_EQ(p.states[1].second, 0u);
  // Both numbers are lines of the effect file, counted from 1. The stage code repeats them in its
  // #line directives, so a compiler message points into the file and not into the generated text.
  EXPECT_EQ(d.sharedLine, 11);
  EXPECT_EQ(p.vertexLine, 21);
  // The stage code declares the uniforms and keeps the file's lines.
  const std::string code = EffectStageCode(d, p, true);
  EXPECT_NE(code.find("uniform vec2 ScreenSize;\n"), std::string::npos);
  EXPECT_NE(code.find("uniform int Mode;\n"), std::string::npos);
  EXPECT_NE(code.find("uniform sampler2D BaseSampler;\n"), std::string::npos);
  // A texture parameter gets no uniform of its own; the shader sees it through the sampler. The
  // semicolon in the search text makes it match a declaration.
  EXPECT_EQ(code.find("BaseTex;"), std::string::npos);
  EXPECT_NE(code.find("#line 11\nvec4 ScreenToClip"), std::string::npos);
  EXPECT_NE(code.find("#line 28\nin vec2 uv;"), std::string::npos);
  const auto uniforms = EffectUniforms(d);
  // Four parameters less the texture give three uniforms, and the one sampler follows them at
  // index 3.
  ASSERT_EQ(uniforms.size(), 4u);
  EXPECT_EQ(uniforms[3].type, sys::gfx::UniformType::Sampler2D);
}

TEST(EffectFile, BrokenFilesNameTheLineAndTheFault) {
  const std::string head = "effect 1\n";
  struct Case {
    // A std::string, because the last case holds a NUL byte: 17 characters, the NUL and the
    // newline make the 19 passed to its constructor. A plain C string would end at the NUL.
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "memory(1): error: expected \"effect 1\""},
      {"effect 2\n", "memory(1): error: expected \"effect 1\""},
      {head, "memory(1): error: no technique"},
      {head + "parameter float5 x\n", "memory(2): error: unknown parameter type \"float5\""},
      {head + "parameter float 9x\n", "memory(2): error: bad name \"9x\""},
      {head + "parameter float x\nparameter int x\n", "memory(3): error: \"x\" is declared twice"},
      {head + "parameter float2 x = 1 2 3\n", "memory(2): error: too many values"},
      {head + "parameter float x = one\n", "memory(2): error: bad value \"one\""},
      {head + "parameter int x = 1.5\n", "memory(2): error: bad value \"1.5\""},
      {head + "parameter float x[0]\n", "memory(2): error: bad array size"},
      {head + "parameter float x[2000]\n", "memory(2): error: bad array size"},
      {head + "parameter texture t = 1\n", "memory(2): error: a texture takes no size or value"},
      {head + "parameter float f\nsampler s 2d f\n", "memory(3): error: \"f\" is no texture parameter"},
      {head + "parameter texture t\nsampler s 3d t\n", "memory(3): error: sampler kind is 2d or cube"},
      {head + "parameter texture t\nsampler s 2d t MINFILTER\n", "memory(3): error: unknown sampler state"},
      {head + kPass, "memory(2): error: pass outside a technique"},
      {head + "technique T\nstate ZENABLE 1\n", "memory(3): error: state outside a pass"},
      {head + "technique T\npass P\nstate ZENABLED 1\n", "memory(4): error: unknown render state \"ZENABLED\""},
      {head + "technique T\npass P\nstate ZENABLE maybe\n", "memory(4): error: bad value \"maybe\""},
      {head + "technique T\npass P\nvertex <<<\nvoid main() {}\n", "memory(4): error: code block without \">>>\""},
      {head + "technique T\npass P\nvertex <<<\n>>>\n", "error: pass \"P\" of \"T\" needs vertex and fragment code"},
      {head + "technique T\n", "error: technique \"T\" has no pass"},
      {head + "technique T\n" + kPass + "technique T\n", "error: technique \"T\" is declared twice"},
      {head + "shared <<<\n>>>\nshared <<<\n>>>\n", "memory(4): error: a second shared block"},
      {head + "frobnicate\n", "memory(2): error: unknown keyword \"frobnicate\""},
      {head + std::string("parameter float x\0\n", 19), "memory(2): error: NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EffectFileDesc d;
    std::string errors;
    EXPECT_FALSE(ParseEffectFile(c.text.data(), c.text.size(), &d, &errors));
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_TRUE(d.parameters.empty());
    EXPECT_TRUE(d.techniques.empty());
  }
  // Comments, blank lines and CRLF line ends are fine.
  const std::string ok = "// head\r\neffect 1\r\n\r\ntechnique T\r\n" + std::string(kPass);
  EffectFileDesc d;
  // The head ends its lines with CRLF and kPass with plain LF, so both meet in one text. A comment
  // may stand before the header, and a null error pointer is allowed.
  EXPECT_TRUE(ParseEffectFile(ok.data(), ok.size(), &d, nullptr));
}

class EffectTest : public AppTest {
 protected:
  // The base goes first because the end of the device wrapper releases effects a test has left
  // over. Checked before that, the count would fail for such tests.
  void TearDown() override {
    AppTest::TearDown();
    EXPECT_EQ(CurrentEffect(), nullptr);
    EXPECT_EQ(EffectCount(), 0u);
  }
  // The fixture under a name of its own.
  std::string Copy(const std::string& name, const std::string& text = Fixture()) {
    // Returns the full path of the written file. Without a text argument the fixture is read from
    // disk again.
    return dir.write(name, text).string();
  }
  // An ASSERT cannot be used in a function that returns a value, so a failure comes back as null
  // and the callers test for it. The caller owns one reference and has to release it.
  D3DEffect* Make(const std::string& path) {
    D3DEffect* e = nullptr;
    EXPECT_EQ(CreateEffect(&e, path.c_str()), D3D_OK) << LinesText();
    return e;
  }
  bool LoggedStart(const std::string& start) const {
    for (const auto& l : lines) {
      // Searching backwards from position 0 can match at the start of the line alone, so this is a
      // prefix test. It serves lines whose rest varies, such as paths or compiler text.
      if (l.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  // Members are destroyed after TearDown, so the effect files still exist while the device is
  // taken down.
  testsupport::TempDir dir;
};

TEST_P(EffectTest, BeginningAnotherEffectEndsTheCurrentOneWithAWarning) {
  D3DEffect* a = Make(Copy("a.fx"));
  D3DEffect* b = Make(Copy("b.fx"));
  ASSERT_TRUE(a && b);
  // The effect was loaded by its full path, but its name is the bare file name; the log lines
  // below use it.
  EXPECT_STREQ(a->name, "a.fx");
  lines.clear();
  ASSERT_EQ(a->Begin(), D3D_OK);
  // With no effect current, beginning one is silent. The warning is for the case where another has
  // to be ended first.
  EXPECT_TRUE(lines.empty()) << LinesText();
  EXPECT_TRUE(a->effect->InBegin());
  ASSERT_EQ(b->Begin(), D3D_OK);
  EXPECT_TRUE(Logged("D3DEffect::Begin: a.fx")) << LinesText();
  // Not just the current pointer has moved on: the inner effect of a has really been ended.
  EXPECT_FALSE(a->effect->InBegin());
  EXPECT_EQ(CurrentEffect(), b);
  // Beginning the current effect again ends it and begins it anew.
  lines.clear();
  ASSERT_EQ(b->Begin(), D3D_OK);
  EXPECT_TRUE(Logged("D3DEffect::Begin: b.fx")) << LinesText();
  EXPECT_TRUE(b->effect->InBegin());
  EXPECT_EQ(CurrentEffect(), b);
  ASSERT_EQ(b->End(), D3D_OK);
  EXPECT_EQ(CurrentEffect(), nullptr);
  // Ending an effect that is not current leaves the current one alone.
  ASSERT_EQ(a->Begin(), D3D_OK);
  b->End();
  EXPECT_EQ(CurrentEffect(), a);
  a->End();
  a->Release();
  b->Release();
}

TEST_P(EffectTest, FindEffectIgnoresCaseAndAddsNoReference) {
  const std::string path = Copy("Water.fx");
  D3DEffect* e = Make(path);
  ASSERT_NE(e, nullptr);
  std::string upper = path;
  // Water.fx has 8 characters, so this changes the case of the file name and leaves the folder as
  // it is.
  upper.replace(upper.size() - 8, 8, "WATER.FX");
  EXPECT_EQ(FindEffect(upper.c_str()), e);
  // The count is still the one from creation. A found pointer is borrowed and must not be released
  // by the finder.
  EXPECT_EQ(e->refCount, 1);
  EXPECT_EQ(FindEffect((dir.path() / "other.fx").string().c_str()), nullptr);
  EXPECT_EQ(FindEffect(nullptr), nullptr);
  e->Release();
}

TEST_P(EffectTest, ReleasingTheCurrentEffectEndsItFirst) {
  D3DEffect* e = Make(Copy("current.fx"));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Begin(), D3D_OK);
  ASSERT_EQ(e->effect->BeginPass(0), D3D_OK);
  sys::gfx::IEffectProgram* bound = nullptr;
  ASSERT_EQ(sys::gfx::GetEffectProgram(device, &bound), D3D_OK);
  ASSERT_NE(bound, nullptr);
  // The getter hands out a reference of its own, which has to be given back or the program would
  // outlive its effect.
  bound->Release();
  // The pass is closed but the technique stays begun, so the release below has an open Begin to
  // end.
  e->effect->EndPass();
  lines.clear();
  EXPECT_EQ(e->Release(), 0);
  EXPECT_TRUE(Logged("D3DEffect::destructor: current.fx")) << LinesText();
  EXPECT_EQ(CurrentEffect(), nullptr);
  ASSERT_EQ(sys::gfx::GetEffectProgram(device, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);  // the technique's end put back no program
}

TEST_P(EffectTest, LoadFailuresAreLoggedAndHandOutNothing) {
  // A fault of the format: its message, then the named failure line.
  const std::string broken = Copy("broken.fx", "effect 1\ntechnique T\npass P\nstate NOSUCH 1\n");
  lines.clear();
  // Starts as a non-null dummy, so the null check below proves that a failed creation writes the
  // pointer.
  D3DEffect* e = reinterpret_cast<D3DEffect*>(1);
  EXPECT_EQ(CreateEffect(&e, broken.c_str()), E_FAIL);
  EXPECT_EQ(e, nullptr);
  EXPECT_TRUE(Logged("memory(4): error: unknown render state \"NOSUCH\"")) << LinesText();
  EXPECT_TRUE(LoggedStart("D3DEffect::Load: ")) << LinesText();
  bool named = false;
  for (const auto& l : lines) named |= l.rfind("D3DEffect::Load: ", 0) == 0 && l.find("\"" + broken + "\"") != std::string::npos;
  EXPECT_TRUE(named) << LinesText();
  EXPECT_EQ(EffectCount(), 0u);
  // A missing file: E_OUTOFMEMORY and no line of the effect's own.
  lines.clear();
  // A missing file has a result of its own, apart from the E_FAIL of a file that is there but
  // faulty.
  EXPECT_EQ(CreateEffect(&e, (dir.path() / "none.fx").string().c_str()), E_OUTOFMEMORY);
  EXPECT_FALSE(LoggedStart("D3DEffect::Load")) << LinesText();
  // GLSL that does not compile: the compiler's text names the technique,
  // the pass and the file's line.
  std::string text = Fixture();
  const std::size_t at = text.find("fragColor = texture(BaseSampler, uv) * Colour;");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 9, "fragColour");
  const std::string glsl = Copy("glsl.fx", text);
  lines.clear();
  const HRESULT hr = CreateEffect(&e, glsl.c_str());
  if (!Gl()) {
    // The null back end compiles nothing.
    EXPECT_EQ(hr, D3D_OK);
    // Here the effect was created in spite of the broken GLSL, so it is a live reference to
    // release.
    if (e) e->Release();
    return;
  }
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(e, nullptr);
  EXPECT_TRUE(LoggedStart("technique Tint, pass P0: fragment: 0:30(")) << LinesText();
  EXPECT_TRUE(LoggedStart("D3DEffect::Load: ")) << LinesText();
}

TEST_P(EffectTest, APassDrawsWithItsProgramAndStatesAndTheEndPutsThemBack) {
  D3DEffect* e = Make(Copy("tint.fx"));
  ASSERT_NE(e, nullptr);
  D3DTexture* white = nullptr;
  ASSERT_EQ(CreateBlankTexture(&white, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(white->ColorFill(nullptr, 0xFFFFFFFF), D3D_OK);
  ID3DXEffect* fx = e->effect;
  const D3DXHANDLE colour = fx->GetParameterByName(nullptr, "Colour");
  ASSERT_NE(colour, nullptr);
  const D3DXVECTOR4 orange{1.0f, 0.5f, 0.0f, 1.0f};
  ASSERT_EQ(fx->SetVector(colour, &orange), D3D_OK);
  // A parameter can be given by name in place of a handle, as here, or by a handle looked up once,
  // as for the colour.
  ASSERT_EQ(fx->SetTexture("BaseTex", white->texture), D3D_OK);
  ASSERT_EQ(fx->SetTechnique(fx->GetTechniqueByName("Tint")), D3D_OK);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 1u);
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  DWORD cull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
  DWORD filter = 0;
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(filter, 1u);
  // The member order has to follow the vertex format set below: position with rhw 16 bytes, colour
  // 4, texture coordinates 8, 28 in all.
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
  };
  // Pixel centres lie at whole coordinates in Direct3D 9, so edges at 9.5 and 19.5 fill columns 10
  // to 19, and 4.5 to 9.5 fill rows 5 to 9. The vertices are blue so that a draw without the
  // effect's program would show.
  const V quad[4] = {{9.5f, 4.5f, 0, 1, 0xFF0000FF, 0, 0},
                     {19.5f, 4.5f, 0, 1, 0xFF0000FF, 1, 0},
                     {9.5f, 9.5f, 0, 1, 0xFF0000FF, 0, 1},
                     {19.5f, 9.5f, 0, 1, 0xFF0000FF, 1, 1}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  // A changed parameter reaches the device with CommitChanges.
  const D3DXVECTOR4 green{0.0f, 1.0f, 0.0f, 1.0f};
  fx->SetVector(colour, &green);
  ASSERT_EQ(fx->CommitChanges(), D3D_OK);
  V moved[4];
  std::memcpy(moved, quad, sizeof(quad));
  // The second quad covers columns 30 to 39, clear of the first; the pixel read at 35,7 lies
  // inside it.
  for (V& v : moved) v.x += 20;
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, moved, sizeof(V)), D3D_OK);
  fx->EndPass();
  ASSERT_EQ(fx->End(), D3D_OK);
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_POINT));
  IDirect3DBaseTexture9* stage0 = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &stage0);
  EXPECT_EQ(stage0, nullptr);
  sys::gfx::IEffectProgram* bound = nullptr;
  sys::gfx::GetEffectProgram(device, &bound);
  EXPECT_EQ(bound, nullptr);
  // Pixels are compared on OpenGL alone. White times the colour 1, 0.5, 0 gives FF8000, and the
  // loop takes in a border around the quad to catch a shifted edge.
  if (Gl()) {
    const Pixels p = ReadBackBuffer(device);
    for (int y = 3; y < 11; ++y) {
      for (int x = 8; x < 21; ++x) {
        const bool inside = x >= 10 && x < 20 && y >= 5 && y < 10;
        ASSERT_EQ(p.at(x, y), inside ? 0xFFFF8000u : 0xFF000000u) << x << "," << y;
      }
    }
    EXPECT_EQ(p.at(35, 7), 0xFF00FF00u);
  }
  white->Release();
  e->Release();
}

TEST_P(EffectTest, ParametersBySetterHandleAndRawValue) {
  D3DEffect* e = Make(Copy("values.fx"));
  ASSERT_NE(e, nullptr);
  ID3DXEffect* fx = e->effect;
  const D3DXHANDLE mode = fx->GetParameterByName(nullptr, "Mode");
  EXPECT_EQ(fx->GetParameterByName(nullptr, "Nope"), nullptr);
  // The first argument is the parent to search in. Mode has no members, so nothing is found under
  // it.
  EXPECT_EQ(fx->GetParameterByName(mode, "Mode"), nullptr);
  ASSERT_EQ(fx->SetFloat(mode, 3.75f), D3D_OK);  // converted for an int
  int m = 0;
  ASSERT_EQ(fx->GetValue(mode, &m, 4), D3D_OK);
  // The fraction is cut off, not rounded: 3.75 becomes 3. Reading it as a float afterwards gives
  // 3.0, so the int is what was stored.
  EXPECT_EQ(m, 3);
  float f = 0;
  ASSERT_EQ(fx->GetFloat("Mode", &f), D3D_OK);
  EXPECT_EQ(f, 3.0f);
  const float three[3] = {1, 2, 3};
  // Three floats are 12 bytes against the parameter's 8. The raw setter refuses them, while the
  // array setter keeps the first two.
  EXPECT_EQ(fx->SetValue("ScreenSize", three, 12), D3DERR_INVALIDCALL);  // longer than a float2
  ASSERT_EQ(fx->SetFloatArray("ScreenSize", three, 3), D3D_OK);         // arrays are cut
  float back[2] = {};
  ASSERT_EQ(fx->GetValue("ScreenSize", back, 8), D3D_OK);
  EXPECT_EQ(back[1], 2.0f);
  EXPECT_EQ(fx->SetTexture("Mode", nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetFloat("BaseTex", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTechnique("Missing"), D3DERR_INVALIDCALL);
  // A technique handle can be read as the technique's name. An index past the last technique gives
  // null.
  EXPECT_STREQ(fx->GetTechnique(1), "Invert");
  EXPECT_EQ(fx->GetTechnique(2), nullptr);
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);  // not begun
  EXPECT_EQ(fx->End(), D3DERR_INVALIDCALL);
  e->Release();
}

TEST_P(EffectTest, AResetReachesEveryListedEffect) {
  D3DEffect* a = Make(Copy("one.fx"));
  D3DEffect* b = Make(Copy("two.fx"));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  for (D3DEffect* e : {a, b}) {
    // One reset of the app must bring each effect exactly one lost call and one reset call.
    EXPECT_EQ(e->effect->lostCount, 1);
    EXPECT_EQ(e->effect->resetCount, 1);
  }
  a->Release();
  // The device wrapper's end releases what is left.
  b->AddRef();
  // Two references to b are still open here. TearDown's count of zero therefore shows that the
  // wrapper lets go of an effect however many references it has.
  EXPECT_EQ(EffectCount(), 1u);
}

// The null back end runs the same control flow; checks that need a compiler or a picture ask Gl()
// first.
INSTANTIATE_TEST_SUITE_P(Backends, EffectTest, ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         BackendName);

}  // namespace
}  // namespace rendertest
