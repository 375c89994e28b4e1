// Fuzz target of the effect file reader: parse any text, and for what
// parses build every pass's stage code and the uniform list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/effect_file.h"

// Parses the input as an effect file, then checks the description before using it: sampler
// indices, value counts and list sizes must be in range, and each pass must yield stage code. A
// rejected input ends early, after a check of what the parser left behind.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EffectFileDesc desc;
  std::string errors;
  if (!ParseEffectFile(data, size, &desc, &errors)) {
    // A failed parse must give a message and leave no techniques behind.
    if (errors.empty() || !desc.techniques.empty()) std::abort();
    return 0;
  }
  const auto uniforms = EffectUniforms(desc);
  if (uniforms.size() > kMaxEffectParameters + kMaxEffectSamplers) std::abort();
  for (const auto& s : desc.samplers) {
    // A sampler names its texture by index into the parameters, so the index must be in range.
    if (s.texture >= desc.parameters.size() || s.stage >= kMaxEffectSamplers) std::abort();
  }
  for (const auto& p : desc.parameters) {
    // Values are counted over the whole array: Weights[4] in the seed holds four. Textures are
    // exempt.
    if (p.values.size() != EffectParameterWords(p.type) * p.count && p.type != EffectParameterType::Texture) {
      std::abort();
    }
  }
  for (const auto& t : desc.techniques) {
    for (const auto& p : t.passes) {
      // The stage code holds the pass's own code after its line directive.
      const std::string code = EffectStageCode(desc, p, true);
      // The size is compared first, since the unsigned subtraction would wrap for code shorter
      // than the fragment.
      if (code.size() < p.fragment.size() || code.compare(code.size() - p.fragment.size(), p.fragment.size(), p.fragment)) {
        std::abort();
      }
      // The other stage is just built; its result is not compared.
      EffectStageCode(desc, p, false);
    }
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  const std::string effect = R"(effect 1
// seed
parameter float4x4 mWVP
parameter float2 ScreenSize = 1280 720
parameter float4 Colour = 1 1 1 1
parameter float Weights[4] = 0.25 0.25 0.25 0.25
parameter int Mode = -2
parameter bool Enabled = true
parameter texture BaseTex
sampler BaseSampler 2d BaseTex MINFILTER=2 MAGFILTER=2 ADDRESSU=3 ADDRESSV=0x3
shared <<<
vec4 Tint(vec4 c) { return c * Colour; }
>>>
technique Main
pass P0
state CULLMODE 1
state ALPHABLENDENABLE TRUE
vertex <<<
out vec2 uv;
void main() { gl_Position = DevicePosition(mWVP * vec4(aPos.xyz, 1.0)); uv = aTex0.xy; }
>>>
fragment <<<
in vec2 uv;
void main() { fragColor = Tint(texture(BaseSampler, uv)); }
>>>
pass P1
vertex <<<
void main() { gl_Position = vec4(0.0); }
>>>
fragment <<<
void main() { fragColor = vec4(1.0); }
>>>
)";
  // The smallest pass, with both stage bodies empty.
  const std::string small = "effect 1\ntechnique T\npass P\nvertex <<<\n>>>\nfragment <<<\n>>>\n";
  return {std::vector<std::uint8_t>(effect.begin(), effect.end()), std::vector<std::uint8_t>(small.begin(), small.end())};
}
