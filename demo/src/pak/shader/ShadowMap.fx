effect 1
// Light-space perspective shadow map of the field. Pass 0 writes the
// casters' depth in the warped light space into a one-channel float
// target; pass 1 draws the receivers again and multiplies the frame by
// the light left at each pixel (1 lit, LightAmbient in shadow).
parameter float4x4 mP
parameter float4x4 mWVP
parameter float4x4 mWV
parameter float4x4 mLVP
parameter float4x4 mTex0
parameter float TexSize = 1024
parameter float Bias = 0.01
parameter float LightAmbient = 0.3
parameter texture ShadowTex
parameter texture SceneTex
sampler ShadowSampler 2d ShadowTex MINFILTER=1 MAGFILTER=1 MIPFILTER=0 ADDRESSU=3 ADDRESSV=3
sampler SceneSampler 2d SceneTex
technique RenderShadowScene
pass Depth
vertex <<<
out vec2 uv;
out vec2 depth;
void main() {
  vec4 p = mWVP * vec4(aPos.xyz, 1.0);
  depth = p.zw;
  uv = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  gl_Position = DevicePosition(p);
}
>>>
fragment <<<
in vec2 uv;
in vec2 depth;
void main() {
  // Cut-out casters keep their holes (an unbound texture reads alpha 1).
  if (texture(SceneSampler, uv).a < 0.375) discard;
  float z = depth.x / depth.y;
  fragColor = vec4(z, z, z, 1.0);
}
>>>
pass Receive
vertex <<<
out vec2 uv;
out vec4 light;
void main() {
  vec4 p = mWV * vec4(aPos.xyz, 1.0);
  light = mLVP * vec4(aPos.xyz, 1.0);
  uv = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  gl_Position = DevicePosition(mP * p);
}
>>>
fragment <<<
in vec2 uv;
in vec4 light;
float Lit(vec2 at, float z) {
  if (at.x < 0.0 || at.x > 1.0 || at.y < 0.0 || at.y > 1.0) return 1.0;
  return z - Bias <= texture(ShadowSampler, at).r ? 1.0 : 0.0;
}
void main() {
  if (texture(SceneSampler, uv).a < 0.375) discard;
  if (light.w <= 0.0) {
    fragColor = vec4(1.0);
    return;
  }
  vec3 s = light.xyz / light.w;
  vec2 at = vec2(s.x * 0.5 + 0.5, 0.5 - s.y * 0.5);
  // Four taps half a texel apart soften the edge.
  float h = 0.5 / max(TexSize, 1.0);
  float lit = 0.25 * (Lit(at + vec2(-h, -h), s.z) + Lit(at + vec2(h, -h), s.z) + Lit(at + vec2(-h, h), s.z) +
                      Lit(at + vec2(h, h), s.z));
  fragColor = vec4(vec3(mix(LightAmbient, 1.0, lit)), 1.0);
}
>>>
