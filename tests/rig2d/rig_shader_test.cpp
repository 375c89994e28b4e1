// The renderer's effect: its seven techniques compile on the device, and a
// broken text or a refused declaration is logged.
#include "rig2d/framework/rig_shader.h"

#include "tests/rig2d/rig_device_fixture.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

using rig2d::RigShader_D3D9;

// The effect text is set through a static call, so it reaches shaders made by later tests too.
// TearDown puts null back even when an ASSERT leaves a test early, before the base fixture is torn
// down.
class RigShaderTest : public RigDeviceTest {
 protected:
  void TearDown() override {
    RigShader_D3D9::SetEffectTextForTest(nullptr);
    RigDeviceTest::TearDown();
  }
};

TEST_P(RigShaderTest, TheEffectCompilesWithItsSevenTechniquesAndItsDeclarationIsSet) {
  RigShader_D3D9 shader;
  shader.SetupShader(dev);
  ASSERT_NE(shader.GetShaderEffect(), nullptr) << framework.log();
  ASSERT_NE(shader.GetVertexDeclaration(), nullptr);
  EXPECT_EQ(framework.log(), "");
  const char* names[] = {"ShaderNames_SetupMask",
                         "ShaderNames_Normal",
                         "ShaderNames_NormalMasked",
                         "ShaderNames_NormalMaskedInverted",
                         "ShaderNames_NormalPremultipliedAlpha",
                         "ShaderNames_NormalMaskedPremultipliedAlpha",
                         "ShaderNames_NormalMaskedInvertedPremultipliedAlpha"};
  // The count together with the seven lookups rules out both a missing technique and an extra one.
  EXPECT_EQ(shader.GetShaderEffect()->Desc().techniques.size(), 7u);
  for (const char* name : names) EXPECT_NE(shader.GetShaderEffect()->GetTechniqueByName(name), nullptr) << name;
  // The samplers read stages 0 and 1 with the stage's own states.
  const EffectFileDesc& desc = shader.GetShaderEffect()->Desc();
  // The texture member is an index into desc.parameters, so the names are read through it.
  ASSERT_EQ(desc.samplers.size(), 2u);
  EXPECT_EQ(desc.parameters[desc.samplers[0].texture].name, "mainTexture");
  EXPECT_EQ(desc.samplers[0].stage, 0u);
  EXPECT_EQ(desc.parameters[desc.samplers[1].texture].name, "maskTexture");
  EXPECT_EQ(desc.samplers[1].stage, 1u);
  EXPECT_TRUE(desc.samplers[0].states.empty());
  EXPECT_TRUE(desc.samplers[1].states.empty());

  // GetVertexDeclaration on the device hands out a counted reference, which is released below once
  // it has been compared.
  IDirect3DVertexDeclaration9* bound = nullptr;
  ASSERT_EQ(dev->GetVertexDeclaration(&bound), D3D_OK);
  EXPECT_EQ(bound, shader.GetVertexDeclaration());
  if (bound) bound->Release();
  D3DVERTEXELEMENT9 elements[8];
  UINT count = 8;
  ASSERT_EQ(shader.GetVertexDeclaration()->GetDeclaration(elements, &count), D3D_OK);
  // Two real elements and the D3DDECL_END terminator, which GetDeclaration counts as well, make
  // three. The texture coordinates start at byte 8, right after two four-byte floats of position.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(elements[0].Offset, 0);
  EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITION);
  EXPECT_EQ(elements[1].Offset, 8);
  EXPECT_EQ(elements[1].Type, D3DDECLTYPE_FLOAT2);
  EXPECT_EQ(elements[1].Usage, D3DDECLUSAGE_TEXCOORD);

  // Set up again: nothing is made anew, the declaration is set again.
  ID3DXEffect* effect = shader.GetShaderEffect();
  // Taking the log here throws away the calls of the first setup, so the next take holds only
  // those of the second.
  sys::gfx::TakeCallLog();
  shader.SetupShader(dev);
  EXPECT_EQ(shader.GetShaderEffect(), effect);
  // The call log is compared only when Gl() is false. The filter would also let any Create call
  // through, so a single hit that is SetVertexDeclaration shows that nothing was created again.
  if (!Gl()) {
    const auto calls = Calls(sys::gfx::TakeCallLog(), {"Create", "SetVertexDeclaration("});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("SetVertexDeclaration(", 0), 0u);
  }
  // Releasing clears both pointers, and that is what lets the next SetupShader build the effect
  // anew on the same object.
  shader.ReleaseProgram();
  EXPECT_EQ(shader.GetShaderEffect(), nullptr);
  EXPECT_EQ(shader.GetVertexDeclaration(), nullptr);
  shader.SetupShader(dev);
  EXPECT_NE(shader.GetShaderEffect(), nullptr);
}

TEST_P(RigShaderTest, ABrokenTextOrARefusedDeclarationIsLogged) {
  {
    // NOSUCH is no known state, so compiling fails. The declaration does not depend on the effect
    // and is still made.
    RigShader_D3D9::SetEffectTextForTest("effect 1\ntechnique T\npass P\nstate NOSUCH 1\n");
    RigShader_D3D9 shader;
    shader.SetupShader(dev);
    EXPECT_EQ(shader.GetShaderEffect(), nullptr);
    EXPECT_NE(shader.GetVertexDeclaration(), nullptr);
    // rfind with position 0 is a starts-with test, so details may follow the first log line.
    EXPECT_EQ(framework.log().rfind("[RIG][E]CreateShader failed\n", 0), 0u) << framework.log();
    RigShader_D3D9::SetEffectTextForTest(nullptr);
  }
  // The log is compared whole in the next block, so the first block's messages must go.
  framework.clear();
  {
    sys::gfx::FailCall("CreateVertexDeclaration", D3DERR_INVALIDCALL, 1);
    RigShader_D3D9 shader;
    shader.SetupShader(dev);
    EXPECT_NE(shader.GetShaderEffect(), nullptr);
    EXPECT_EQ(shader.GetVertexDeclaration(), nullptr);
    EXPECT_EQ(framework.log(), "[RIG][E]CreateVertexDeclaration failed\n");
  }
  // Without a device nothing happens.
  RigShader_D3D9 shader;
  shader.SetupShader(nullptr);
  EXPECT_EQ(shader.GetShaderEffect(), nullptr);
}

// Each TEST_P above runs once per backend, with RigBackendName naming the instances.
INSTANTIATE_TEST_SUITE_P(Backends, RigShaderTest,
                         ::testing::Values(sys::gfx::Backend::Null, sys::gfx::Backend::OpenGL), RigBackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
