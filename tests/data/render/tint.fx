effect 1
// Test effect: screen quads (Direct3D pixel coordinates in aPos) drawn with
// a texture times a colour, or with the texture's colours inverted.
parameter float2 ScreenSize = 1280 720
parameter float4 Colour = 1 1 1 1
parameter int Mode = 0
parameter texture BaseTex
sampler BaseSampler 2d BaseTex MINFILTER=1 MAGFILTER=1 ADDRESSU=3 ADDRESSV=3

shared <<<
vec4 ScreenToClip(vec4 p) {
  return vec4(p.x / ScreenSize.x * 2.0 - 1.0, 1.0 - p.y / ScreenSize.y * 2.0, p.z, 1.0);
}
>>>

technique Tint
pass P0
state CULLMODE 1
state ALPHABLENDENABLE FALSE
vertex <<<
out vec2 uv;
void main() {
  gl_Position = DevicePosition(ScreenToClip(aPos));
  uv = aTex0.xy;
}
>>>
fragment <<<
in vec2 uv;
void main() {
  fragColor = texture(BaseSampler, uv) * Colour;
}
>>>

technique Invert
pass P0
vertex <<<
out vec2 uv;
void main() {
  gl_Position = DevicePosition(ScreenToClip(aPos));
  uv = aTex0.xy;
}
>>>
fragment <<<
in vec2 uv;
void main() {
  vec4 c = texture(BaseSampler, uv);
  fragColor = vec4(1.0 - c.rgb, c.a);
}
>>>
