/*
 * Holds the effect source for the renderers and manages the device objects made from it.
 * SetupShader compiles the text and builds the vertex declaration on first use; ReleaseProgram
 * drops both so that a later SetupShader can build them again. In the effect, the mask pass writes
 * texture alpha into the channel picked by channelFlag, limited to a rectangle carried in
 * baseColor as left, bottom, right, top. The masked draws read one minus that channel, so a stored
 * 0.25 gives a factor of 0.75, or 0.25 when inverted. Both texture kinds end as premultiplied
 * colour, because the plain techniques multiply rgb by alpha last.
 */
#include "rig2d/framework/rig_shader.h"

#include <cstring>
#include <string>

#include "rig2d/framework/rig_framework.h"

namespace rig2d {

namespace detail_rig_shader {

// Clip positions and matrices are Direct3D's: (x, y, 0, 1) x M is
// "M * v" here, DevicePosition turns the result into the target's pixels.
const char kEffect[] = R"FX(effect 1
parameter float4x4 projectMatrix
parameter float4x4 clipMatrix
parameter float4 baseColor
parameter float4 multiplyColor
parameter float4 screenColor
parameter float4 channelFlag
parameter texture mainTexture
parameter texture maskTexture
sampler mainSampler 2d mainTexture
sampler maskSampler 2d maskTexture
shared <<<
vec4 RigNormalColor(vec2 uv) {
  vec4 t = texture(mainSampler, uv);
  t.rgb = t.rgb * multiplyColor.rgb;
  t.rgb = t.rgb + screenColor.rgb - t.rgb * screenColor.rgb;
  return t * baseColor;
}
vec4 RigPremultipliedColor(vec2 uv) {
  vec4 t = texture(mainSampler, uv);
  t.rgb = t.rgb * multiplyColor.rgb;
  t.rgb = t.rgb + screenColor.rgb * t.a - t.rgb * screenColor.rgb;
  return t * baseColor;
}
float RigMaskValue(vec4 clipPos) {
  vec4 m = (vec4(1.0) - texture(maskSampler, clipPos.xy / clipPos.w)) * channelFlag;
  return m.r + m.g + m.b + m.a;
}
>>>
technique ShaderNames_SetupMask
pass P0
vertex <<<
out vec2 uv;
out vec4 clipPos;
void main() {
  vec4 p = projectMatrix * vec4(aPos.xy, 0.0, 1.0);
  gl_Position = DevicePosition(p);
  clipPos = p;
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
in vec4 clipPos;
void main() {
  vec2 c = clipPos.xy / clipPos.w;
  float inside = step(baseColor.x, c.x) * step(c.x, baseColor.z) * step(baseColor.y, c.y) * step(c.y, baseColor.w);
  fragColor = channelFlag * texture(mainSampler, uv).a * inside;
}
>>>
technique ShaderNames_Normal
pass P0
vertex <<<
out vec2 uv;
void main() {
  gl_Position = DevicePosition(projectMatrix * vec4(aPos.xy, 0.0, 1.0));
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
void main() {
  vec4 c = RigNormalColor(uv);
  c.rgb = c.rgb * c.a;
  fragColor = c;
}
>>>
technique ShaderNames_NormalMasked
pass P0
vertex <<<
out vec2 uv;
out vec4 clipPos;
void main() {
  gl_Position = DevicePosition(projectMatrix * vec4(aPos.xy, 0.0, 1.0));
  clipPos = clipMatrix * vec4(aPos.xy, 0.0, 1.0);
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
in vec4 clipPos;
void main() {
  vec4 c = RigNormalColor(uv);
  c.rgb = c.rgb * c.a;
  fragColor = c * RigMaskValue(clipPos);
}
>>>
technique ShaderNames_NormalMaskedInverted
pass P0
vertex <<<
out vec2 uv;
out vec4 clipPos;
void main() {
  gl_Position = DevicePosition(projectMatrix * vec4(aPos.xy, 0.0, 1.0));
  clipPos = clipMatrix * vec4(aPos.xy, 0.0, 1.0);
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
in vec4 clipPos;
void main() {
  vec4 c = RigNormalColor(uv);
  c.rgb = c.rgb * c.a;
  fragColor = c * (1.0 - RigMaskValue(clipPos));
}
>>>
technique ShaderNames_NormalPremultipliedAlpha
pass P0
vertex <<<
out vec2 uv;
void main() {
  gl_Position = DevicePosition(projectMatrix * vec4(aPos.xy, 0.0, 1.0));
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
void main() { fragColor = RigPremultipliedColor(uv); }
>>>
technique ShaderNames_NormalMaskedPremultipliedAlpha
pass P0
vertex <<<
out vec2 uv;
out vec4 clipPos;
void main() {
  gl_Position = DevicePosition(projectMatrix * vec4(aPos.xy, 0.0, 1.0));
  clipPos = clipMatrix * vec4(aPos.xy, 0.0, 1.0);
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
in vec4 clipPos;
void main() { fragColor = RigPremultipliedColor(uv) * RigMaskValue(clipPos); }
>>>
technique ShaderNames_NormalMaskedInvertedPremultipliedAlpha
pass P0
vertex <<<
out vec2 uv;
out vec4 clipPos;
void main() {
  gl_Position = DevicePosition(projectMatrix * vec4(aPos.xy, 0.0, 1.0));
  clipPos = clipMatrix * vec4(aPos.xy, 0.0, 1.0);
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
in vec4 clipPos;
void main() { fragColor = RigPremultipliedColor(uv) * (1.0 - RigMaskValue(clipPos)); }
>>>
)FX";

// Null means the built-in kEffect. The pointer is shared by all shader objects and the text behind
// it isn't copied, so a replacement must stay alive while it is set.
const char* g_effect_text = nullptr;

}  // namespace detail_rig_shader

const char* RigShader_D3D9::EffectText() {
  return detail_rig_shader::g_effect_text ? detail_rig_shader::g_effect_text : detail_rig_shader::kEffect;
}

// Affects only effects created afterwards: an effect that already exists stays until
// ReleaseProgram and the next SetupShader.
void RigShader_D3D9::SetEffectTextForTest(const char* text) { detail_rig_shader::g_effect_text = text; }

RigShader_D3D9::~RigShader_D3D9() { ReleaseProgram(); }

void RigShader_D3D9::SetupShader(IDirect3DDevice9* device) {
  if (!device) return;
  // Both must be missing before anything is built. If the effect fails but the declaration
  // succeeds, later calls skip this block, so the same text isn't compiled and logged again until
  // ReleaseProgram clears the declaration.
  if (!effect_ && !declaration_) {
    const char* text = EffectText();
    std::string errors;
    if (FAILED(D3DXCreateEffect(device, text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, nullptr,
                                &effect_, &errors))) {
      // GetShaderEffect then returns null, which is how a caller can tell that compiling failed.
      // The declaration is still attempted below.
      effect_ = nullptr;
      RigLogPrint(RigLogLevel_Error, "[RIG][E]CreateShader failed\n");
      if (!errors.empty()) RigLogPrint(RigLogLevel_Debug, "%s\n", errors.c_str());
    }
    // Position takes bytes 0 to 7 and the texture coordinate bytes 8 to 15, so a vertex is 16
    // bytes. Vertex data in another layout would be misread by the shaders, which take these two
    // as aPos and aTex0.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration_))) {
      declaration_ = nullptr;
      RigLogPrint(RigLogLevel_Error, "[RIG][E]CreateVertexDeclaration failed\n");
    }
  }
  // Runs on each call, not just after creation, because other drawing may have set a different
  // declaration on the device since.
  if (declaration_) device->SetVertexDeclaration(declaration_);
}

// Nulling each pointer after its Release makes a second call do nothing, which matters because the
// destructor calls this too, and it lets SetupShader see that a rebuild is needed.
void RigShader_D3D9::ReleaseProgram() {
  if (declaration_) {
    declaration_->Release();
    declaration_ = nullptr;
  }
  if (effect_) {
    effect_->Release();
    effect_ = nullptr;
  }
}

}  // namespace rig2d
