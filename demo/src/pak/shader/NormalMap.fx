effect 1
// The field's material effect: per-pixel lighting of the fixed-function
// lights (given in object space), linear fog, texture transforms, normal
// and parallax maps, the reflection and under-water targets and cube maps.
// Techniques 0 and 1 light the material texture alone (1 also modulates a
// second scrolled stage), per vertex as the fixed-function stages do.
parameter float4x4 mP
parameter float4x4 mWV
parameter float4 vEyePos = 0 0 0 1
parameter float4 AmbientColor
// Eight lights, 26 words each: type, diffuse, specular, ambient,
// position, direction, range, falloff, attenuation 0..2, theta, phi.
parameter int LightObj[208]
// Slots up to the last light in use: the loop stops there.
parameter int LightCount = 8
// Diffuse, ambient, specular, emissive, power.
parameter float Material[17]
parameter float4 LightSpecular
parameter float Power
parameter float4 vFog
parameter float4 FogColor
// The device's alpha test (on, reference 0..1, comparison function) and
// whether lighting is on.
parameter float4 DeviceState
parameter float4x4 mTex0
parameter float4x4 mTex1
parameter float WaterWave
parameter float Aspect = 1
parameter bool ReflectEnable
parameter bool CubeEnable
parameter float UnderWave
parameter float HeightScale
parameter texture DecaleTex
parameter texture NormalMap
parameter texture ReflectMap
parameter texture CubeMap
parameter texture UnderMap
sampler DecaleSampler 2d DecaleTex
sampler NormalSampler 2d NormalMap
sampler ReflectSampler 2d ReflectMap ADDRESSU=3 ADDRESSV=3
sampler CubeSampler cube CubeMap
sampler UnderSampler 2d UnderMap ADDRESSU=3 ADDRESSV=3
shared <<<
float LightWord(int i) { return intBitsToFloat(LightObj[i]); }
vec3 LightVec(int i) { return vec3(LightWord(i), LightWord(i + 1), LightWord(i + 2)); }
vec3 MaterialColour(int i) { return vec3(Material[i], Material[i + 1], Material[i + 2]); }

// Diffuse light (rgb) and material alpha at a point of the object.
vec4 Diffuse(vec3 p, vec3 n) {
  vec3 sum = AmbientColor.rgb * MaterialColour(4) + MaterialColour(12);
  for (int k = 0; k < 8; ++k) {
    if (k >= LightCount) break;
    int b = k * 26;
    int type = LightObj[b];
    if (type < 1 || type > 3) continue;
    vec3 l;
    float attenuation = 1.0;
    if (type == 3) {
      l = -normalize(LightVec(b + 16));
    } else {
      vec3 d = LightVec(b + 13) - p;
      float distance = length(d);
      l = d / max(distance, 1e-6);
      attenuation = 1.0 / max(LightWord(b + 21) + LightWord(b + 22) * distance + LightWord(b + 23) * distance * distance, 1e-6);
    }
    sum += LightVec(b + 9) * MaterialColour(4) * attenuation;
    sum += LightVec(b + 1) * MaterialColour(0) * max(dot(n, l), 0.0) * attenuation;
  }
  return vec4(sum, Material[3]);
}

// Specular light of slot 0.
vec3 Specular(vec3 p, vec3 n, vec3 toEye) {
  int type = LightObj[0];
  if (Power <= 0.0 || type < 1 || type > 3) return vec3(0.0);
  vec3 l = type == 3 ? -normalize(LightVec(16)) : normalize(LightVec(13) - p);
  float nh = max(dot(n, normalize(l + toEye)), 0.0);
  return LightSpecular.rgb * MaterialColour(8) * pow(nh, Power);
}

// The lit material: texture x vertex colour x light, then fog.
vec4 Shade(vec4 decal, vec4 colour, vec3 p, vec3 n, vec3 toEye, float fog) {
  // Unlit: texture x vertex colour, as the fixed-function stages draw it.
  if (DeviceState.w == 0.0) return decal * colour;
  vec4 d = clamp(Diffuse(p, n), 0.0, 1.0);
  vec3 rgb = decal.rgb * colour.rgb * d.rgb + Specular(p, n, toEye);
  return vec4(rgb, decal.a * colour.a * d.a);
}
// The same with the light worked out per vertex.
vec4 ShadeLit(vec4 decal, vec4 colour, vec4 light, vec3 specular) {
  if (DeviceState.w == 0.0) return decal * colour;
  return vec4(decal.rgb * colour.rgb * light.rgb + specular, decal.a * colour.a * light.a);
}
// Whether the alpha test drops a fragment of alpha a (GREATEREQUAL and LESS).
bool AlphaCut(float a) {
  if (DeviceState.x == 0.0) return false;
  int f = int(DeviceState.z + 0.5);
  if (f == 7) return a < DeviceState.y;
  if (f == 2) return a >= DeviceState.y;
  return false;
}
vec4 Fogged(vec4 c, float fog) { return vec4(mix(FogColor.rgb, c.rgb, fog), c.a); }

// Tangent frame from screen derivatives (no tangent stream needed).
mat3 TangentFrame(vec3 n, vec3 dp1, vec3 dp2, vec2 duv1, vec2 duv2) {
  vec3 dp2perp = cross(dp2, n);
  vec3 dp1perp = cross(n, dp1);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float m = max(dot(t, t), dot(b, b));
  float s = m > 0.0 ? inversesqrt(m) : 0.0;
  return mat3(t * s, b * s, n);
}
// A point of the screen targets: clip position to texture coordinates.
vec2 ScreenUv(vec4 clip) { return vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5); }
>>>
technique DefaultMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
out vec4 lightC;
out vec3 specC;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
  // Lit per vertex, as the fixed-function stages light.
  vec3 n = normalize(aNormal);
  lightC = clamp(Diffuse(pos, n), 0.0, 1.0);
  specC = Specular(pos, n, normalize(vEyePos.xyz - pos));
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
in vec4 lightC;
in vec3 specC;
void main() {
  fragColor = Fogged(ShadeLit(texture(DecaleSampler, uv0), colour, lightC, specC), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique DefaultMap2
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
out vec4 lightC;
out vec3 specC;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
  // Lit per vertex, as the fixed-function stages light.
  vec3 n = normalize(aNormal);
  lightC = clamp(Diffuse(pos, n), 0.0, 1.0);
  specC = Specular(pos, n, normalize(vEyePos.xyz - pos));
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
in vec4 lightC;
in vec3 specC;
void main() {
  vec4 decal = texture(DecaleSampler, uv0) * texture(DecaleSampler, uv1);
  fragColor = Fogged(ShadeLit(decal, colour, lightC, specC), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique NormalMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
void main() {
  vec3 e = normalize(vEyePos.xyz - pos);
  vec3 n0 = normalize(normal);
  mat3 frame = TangentFrame(n0, dFdx(pos), dFdy(pos), dFdx(uv0), dFdy(uv0));
  vec2 t = uv0;
  vec3 n = normalize(frame * (texture(NormalSampler, t).xyz * 2.0 - 1.0));
  if (any(isnan(n))) n = n0;
  fragColor = Fogged(Shade(texture(DecaleSampler, t), colour, pos, n, e, fog), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique ParallaxMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
void main() {
  vec3 e = normalize(vEyePos.xyz - pos);
  vec3 n0 = normalize(normal);
  mat3 frame = TangentFrame(n0, dFdx(pos), dFdy(pos), dFdx(uv0), dFdy(uv0));
  vec2 t = uv0;
  // The height sits in the normal map's alpha; shift toward the eye.
  vec3 eyeT = transpose(frame) * e;
  float h = texture(NormalSampler, uv0).a * HeightScale - HeightScale * 0.5;
  t = uv0 + h * eyeT.xy;
  vec3 n = normalize(frame * (texture(NormalSampler, t).xyz * 2.0 - 1.0));
  if (any(isnan(n))) n = n0;
  fragColor = Fogged(Shade(texture(DecaleSampler, t), colour, pos, n, e, fog), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique ReflectMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
void main() {
  vec3 e = normalize(vEyePos.xyz - pos);
  vec3 n0 = normalize(normal);
  mat3 frame = TangentFrame(n0, dFdx(pos), dFdy(pos), dFdx(uv0), dFdy(uv0));
  vec2 t = uv0;
  vec3 n = normalize(frame * (texture(NormalSampler, t).xyz * 2.0 - 1.0));
  if (any(isnan(n))) n = n0;
  vec4 decal = texture(DecaleSampler, t);
  vec4 lit = Shade(decal, colour, pos, n, e, fog);
  vec2 wave = (n.xz - n0.xz) * WaterWave * vec2(1.0, Aspect);
  vec3 mirror = lit.rgb;
  if (ReflectEnable) {
    mirror = texture(ReflectSampler, ScreenUv(clip) + wave).rgb * decal.rgb;
  } else if (CubeEnable) {
    mirror = texture(CubeSampler, reflect(-e, n)).rgb * decal.rgb;
  }
  fragColor = Fogged(vec4(mix(lit.rgb, mirror, 0.5), lit.a), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique WaterMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
void main() {
  vec3 e = normalize(vEyePos.xyz - pos);
  vec3 n0 = normalize(normal);
  mat3 frame = TangentFrame(n0, dFdx(pos), dFdy(pos), dFdx(uv0), dFdy(uv0));
  vec2 t = uv0;
  vec3 n = normalize(frame * (texture(NormalSampler, t).xyz * 2.0 - 1.0));
  if (any(isnan(n))) n = n0;
  vec4 decal = texture(DecaleSampler, t);
  vec4 lit = Shade(decal, colour, pos, n, e, fog);
  vec2 wave = (n.xz - n0.xz) * WaterWave * vec2(1.0, Aspect);
  vec3 mirror = lit.rgb;
  if (ReflectEnable) {
    mirror = texture(ReflectSampler, ScreenUv(clip) + wave).rgb * decal.rgb;
  } else if (CubeEnable) {
    mirror = texture(CubeSampler, reflect(-e, n)).rgb * decal.rgb;
  }
  fragColor = Fogged(vec4(mirror, lit.a), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique UnderMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
void main() {
  vec3 e = normalize(vEyePos.xyz - pos);
  vec3 n0 = normalize(normal);
  mat3 frame = TangentFrame(n0, dFdx(pos), dFdy(pos), dFdx(uv0), dFdy(uv0));
  vec2 t = uv0;
  vec3 n = normalize(frame * (texture(NormalSampler, t).xyz * 2.0 - 1.0));
  if (any(isnan(n))) n = n0;
  vec4 decal = texture(DecaleSampler, t);
  vec4 lit = Shade(decal, colour, pos, n, e, fog);
  vec3 under = texture(UnderSampler, ScreenUv(clip) + (n.xz - n0.xz) * UnderWave).rgb;
  vec3 surface = mix(under, lit.rgb, decal.a * colour.a);
  fragColor = Fogged(vec4(surface, 1.0), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
technique WaterUnderMap
pass P0
vertex <<<
out vec2 uv0;
out vec2 uv1;
out vec3 pos;
out vec3 normal;
out vec4 colour;
out vec4 clip;
out float fog;
void main() {
  vec4 v = mWV * vec4(aPos.xyz, 1.0);
  clip = mP * v;
  gl_Position = DevicePosition(clip);
  pos = aPos.xyz;
  normal = aNormal;
  colour = aDiffuse;
  uv0 = (mTex0 * vec4(aTex0.xy, 1.0, 0.0)).xy;
  uv1 = (mTex1 * vec4(aTex1.xy, 1.0, 0.0)).xy;
  fog = (vFog.x == 0.0 && vFog.y == 0.0) ? 1.0 : clamp(vFog.x + v.z * vFog.y, 0.0, 1.0);
}
>>>
fragment <<<
in vec2 uv0;
in vec2 uv1;
in vec3 pos;
in vec3 normal;
in vec4 colour;
in vec4 clip;
in float fog;
void main() {
  vec3 e = normalize(vEyePos.xyz - pos);
  vec3 n0 = normalize(normal);
  mat3 frame = TangentFrame(n0, dFdx(pos), dFdy(pos), dFdx(uv0), dFdy(uv0));
  vec2 t = uv0;
  vec3 n = normalize(frame * (texture(NormalSampler, t).xyz * 2.0 - 1.0));
  if (any(isnan(n))) n = n0;
  vec4 decal = texture(DecaleSampler, t);
  vec4 lit = Shade(decal, colour, pos, n, e, fog);
  vec2 wave = (n.xz - n0.xz) * WaterWave * vec2(1.0, Aspect);
  vec3 mirror = lit.rgb;
  if (ReflectEnable) {
    mirror = texture(ReflectSampler, ScreenUv(clip) + wave).rgb * decal.rgb;
  } else if (CubeEnable) {
    mirror = texture(CubeSampler, reflect(-e, n)).rgb * decal.rgb;
  }
  vec3 under = texture(UnderSampler, ScreenUv(clip) + (n.xz - n0.xz) * UnderWave).rgb;
  vec3 surface = mix(under, mirror, decal.a * colour.a);
  fragColor = Fogged(vec4(surface, 1.0), fog);
  if (AlphaCut(fragColor.a)) discard;
}
>>>
