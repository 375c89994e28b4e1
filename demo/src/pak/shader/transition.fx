effect 1
// Rule transition of the story layers. The layer (stage 0) shows where the
// rule picture (stage 1, second coordinate set) is darker than the
// progress, the vertex colour's alpha, with an edge Smooth wide. The
// vertices are screen positions (XYZRHW): the vertex stage maps them with
// the device's viewport and Direct3D's pixel centres.
parameter float Smooth = 0.1
parameter texture LayerTex
parameter texture RuleTex
sampler LayerSampler 2d LayerTex
sampler RuleSampler 2d RuleTex ADDRESSU=3 ADDRESSV=3
technique universal
pass P0
vertex <<<
out vec4 colour;
out vec2 uv0;
out vec2 uv1;
void main() {
  vec2 ndc = ((aPos.xy + 0.5) - uDeviceViewport.xy) / uDeviceViewport.zw * 2.0 - 1.0;
  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
  gl_Position = vec4(ndc, aPos.z * 2.0 - 1.0, 1.0) * w;
  colour = aDiffuse;
  uv0 = aTex0.xy;
  uv1 = aTex1.xy;
}
>>>
fragment <<<
in vec4 colour;
in vec2 uv0;
in vec2 uv1;
void main() {
  vec4 c = texture(LayerSampler, uv0);
  float rule = texture(RuleSampler, uv1).r;
  float edge = max(Smooth, 0.0001);
  float shown = clamp((colour.a * (1.0 + edge) - rule) / edge, 0.0, 1.0);
  fragColor = vec4(c.rgb * colour.rgb, c.a * shown);
}
>>>
