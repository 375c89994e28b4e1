#include "sys/gfx/ffp.h"

#include "sys/gfx/d3d9.h"

namespace sys::gfx {

using namespace d3d9;

namespace {

std::string Num(int v) { return std::to_string(v); }

// Uniforms shared by both stages of a program.
const char* kCommon = R"(#version 330 core
uniform mat4 uWorld;
uniform mat4 uWorldView;
uniform mat4 uProj;
uniform vec4 uViewport;   // x, y, width, height of the target area
uniform vec4 uDepth;      // MinZ, MaxZ
uniform mat4 uTexMat[4];
uniform vec4 uFog;        // start, end, density, unused
uniform vec4 uFogColor;
)";

}  // namespace

std::string FfpVertexSource(const FfpKey& k) {
  std::string s = kCommon;
  s += "in vec4 aPos;\nin vec3 aNormal;\nin vec4 aDiffuse;\nin vec4 aSpecular;\n";
  for (int i = 0; i < 4; ++i) s += "in vec4 aTex" + Num(i) + ";\n";
  s += "out vec4 vDiffuse;\nout vec4 vSpecular;\nout float vFog;\n";
  for (int i = 0; i < k.stageCount; ++i) s += "out vec4 vTex" + Num(i) + ";\n";
  if (k.lighting) {
    s += R"(uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;
uniform float uMatPower;
uniform vec4 uAmbient;
uniform vec4 uLightPos[8];     // view space
uniform vec4 uLightDir[8];     // view space, towards the light
uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8];
uniform vec4 uLightAtten[8];   // range, a0, a1, a2
uniform vec4 uLightSpot[8];    // cos(theta/2), cos(phi/2), falloff
)";
  }
  if (k.clipMask) s += "uniform vec4 uClip[6];\n";
  s += "void main() {\n";
  s += "  vec4 diffuse = aDiffuse;\n  vec4 specular = aSpecular;\n";
  s += "  vec3 viewPos = vec3(0.0);\n  vec3 N = vec3(0.0);\n";
  if (k.pretransformed) {
    // Screen coordinates: pixel centres on integers, as Direct3D has them.
    s += R"(  vec2 ndc = ((aPos.xy + 0.5) - uViewport.xy) / uViewport.zw * 2.0 - 1.0;
  float range = uDepth.y - uDepth.x;
  float z = range > 0.0 ? (aPos.z - uDepth.x) / range : aPos.z;
  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
  gl_Position = vec4(ndc, z * 2.0 - 1.0, 1.0) * w;
  viewPos = vec3(0.0, 0.0, w);
)";
  } else {
    s += R"(  vec4 p = vec4(aPos.xyz, 1.0);
  vec4 vp = uWorldView * p;
  viewPos = vp.xyz;
  vec4 clip = uProj * vp;
  gl_Position = vec4(clip.x + clip.w / uViewport.z, -clip.y + clip.w / uViewport.w, 2.0 * clip.z - clip.w, clip.w);
)";
    if (k.hasNormal) {
      s += "  N = mat3(uWorldView) * aNormal;\n";
      if (k.normalizeNormals) s += "  N = normalize(N);\n";
    }
    if (k.clipMask) {
      s += "  vec4 worldPos = uWorld * p;\n";
      for (int i = 0; i < kFfpClipPlanes; ++i) {
        if (k.clipMask & (1u << i)) s += "  gl_ClipDistance[" + Num(i) + "] = dot(worldPos, uClip[" + Num(i) + "]);\n";
      }
    }
  }
  if (k.lighting && !k.pretransformed) {
    auto source = [&](int src, const char* material) -> std::string {
      if (k.colorVertex && src == D3DMCS_COLOR1 && k.hasDiffuse) return "aDiffuse";
      if (k.colorVertex && src == D3DMCS_COLOR2 && k.hasSpecular) return "aSpecular";
      return material;
    };
    s += "  vec4 mDiffuse = " + source(k.diffuseSource, "uMatDiffuse") + ";\n";
    s += "  vec4 mAmbient = " + source(k.ambientSource, "uMatAmbient") + ";\n";
    s += "  vec4 mSpecular = " + source(k.specularSource, "uMatSpecular") + ";\n";
    s += "  vec4 mEmissive = " + source(k.emissiveSource, "uMatEmissive") + ";\n";
    s += "  vec3 accAmbient = uAmbient.rgb;\n  vec3 accDiffuse = vec3(0.0);\n  vec3 accSpecular = vec3(0.0);\n";
    s += k.localViewer ? "  vec3 V = -normalize(viewPos);\n" : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
    for (int i = 0; i < k.lightCount; ++i) {
      const std::string n = Num(i);
      s += "  {\n";
      if (k.lightType[i] == D3DLIGHT_DIRECTIONAL) {
        s += "    vec3 L = uLightDir[" + n + "].xyz;\n    float att = 1.0;\n";
      } else {
        s += "    vec3 toL = uLightPos[" + n + "].xyz - viewPos;\n    float d = length(toL);\n";
        s += "    vec3 L = d > 0.0 ? toL / d : vec3(0.0, 0.0, -1.0);\n";
        s += "    vec4 a = uLightAtten[" + n + "];\n";
        s += "    float att = d > a.x ? 0.0 : 1.0 / max(a.y + a.z * d + a.w * d * d, 1e-6);\n";
        if (k.lightType[i] == D3DLIGHT_SPOT) {
          s += "    vec4 sp = uLightSpot[" + n + "];\n";
          s += "    float rho = dot(-L, -uLightDir[" + n + "].xyz);\n";
          s += "    float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 : "
               "pow(clamp((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0, 1.0), sp.z));\n";
          s += "    att *= spot;\n";
        }
      }
      s += "    float nl = max(dot(N, L), 0.0);\n";
      s += "    accAmbient += uLightAmbient[" + n + "].rgb * att;\n";
      s += "    accDiffuse += uLightDiffuse[" + n + "].rgb * nl * att;\n";
      if (k.specularEnable) {
        s += "    vec3 H = normalize(L + V);\n";
        s += "    float nh = max(dot(N, H), 0.0);\n";
        s += "    if (nl > 0.0 && uMatPower > 0.0) accSpecular += uLightSpecular[" + n +
             "].rgb * pow(nh, uMatPower) * att;\n";
      }
      s += "  }\n";
    }
    s += "  diffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * accAmbient + mDiffuse.rgb * accDiffuse, 0.0, 1.0),"
         " mDiffuse.a);\n";
    s += "  specular = vec4(clamp(mSpecular.rgb * accSpecular, 0.0, 1.0), aSpecular.a);\n";
  }
  s += "  vDiffuse = clamp(diffuse, 0.0, 1.0);\n  vSpecular = clamp(specular, 0.0, 1.0);\n";
  // Fog: vertex fog computes the factor here, table fog passes the distance.
  if (k.fog == 1 || k.fog == 2) {
    if (k.pretransformed) {
      s += "  float dist = viewPos.z;\n";
    } else {
      s += k.rangeFog && k.fog == 1 ? "  float dist = length(viewPos);\n" : "  float dist = abs(viewPos.z);\n";
    }
    if (k.fog == 1) {
      switch (k.fogFormula) {
        case D3DFOG_EXP: s += "  vFog = exp(-uFog.z * dist);\n"; break;
        case D3DFOG_EXP2: s += "  vFog = exp(-(uFog.z * dist) * (uFog.z * dist));\n"; break;
        default: s += "  vFog = uFog.y != uFog.x ? (uFog.y - dist) / (uFog.y - uFog.x) : 1.0;\n"; break;
      }
      s += "  vFog = clamp(vFog, 0.0, 1.0);\n";
    } else {
      s += "  vFog = dist;\n";
    }
  } else if (k.fog == 3) {
    s += "  vFog = aSpecular.a;\n";
  } else {
    s += "  vFog = 1.0;\n";
  }
  // Texture coordinates per stage.
  for (int i = 0; i < k.stageCount; ++i) {
    const FfpStage& st = k.stage[i];
    const std::string n = Num(i);
    std::string tc;
    switch (st.texGen) {
      case 1: tc = "vec4(N, 1.0)"; break;
      case 2: tc = "vec4(viewPos, 1.0)"; break;
      case 3:
        tc = k.localViewer ? "vec4(reflect(normalize(viewPos), N), 1.0)"
                           : "vec4(reflect(vec3(0.0, 0.0, 1.0), N), 1.0)";
        break;
      default: {
        // Missing components follow the last one as (.., 1, 0), so that a
        // 2-D coordinate reaches the third matrix row as a translation.
        const std::string a = "aTex" + Num(st.texCoordSet);
        switch (k.texSetSize[st.texCoordSet & 3]) {
          case 1: tc = "vec4(" + a + ".x, 1.0, 0.0, 0.0)"; break;
          case 3: tc = "vec4(" + a + ".xyz, 1.0)"; break;
          case 4: tc = a; break;
          default: tc = "vec4(" + a + ".xy, 1.0, 0.0)"; break;
        }
        break;
      }
    }
    const int count = st.texTransform & 7;
    if (count && !k.pretransformed) {
      s += "  vTex" + n + " = uTexMat[" + n + "] * " + tc + ";\n";
    } else {
      s += "  vTex" + n + " = " + tc + ";\n";
    }
  }
  s += "}\n";
  return s;
}

namespace {

std::string Arg(const FfpKey& k, int stage, unsigned arg, bool alpha) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "vDiffuse"; break;
    case D3DTA_CURRENT: v = stage == 0 ? "vDiffuse" : "cur"; break;
    case D3DTA_TEXTURE: v = k.stage[stage].textureKind ? "tex" + Num(stage) : "vec4(1.0)"; break;
    case D3DTA_TFACTOR: v = "uTFactor"; break;
    case D3DTA_SPECULAR: v = "vSpecular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    case D3DTA_CONSTANT: v = "uConst[" + Num(stage) + "]"; break;
    default: v = "vec4(0.0)"; break;
  }
  if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  if ((arg & D3DTA_ALPHAREPLICATE) && !alpha) v = v + ".aaaa";
  return v;
}

// The combiner of one operation; x is "rgb" or "a".
std::string Op(const FfpKey& k, int stage, unsigned op, unsigned a0, unsigned a1, unsigned a2, bool alpha,
               const std::string& prev) {
  const std::string x = alpha ? ".a" : ".rgb";
  const FfpStage& st = k.stage[stage];
  // A stage without a texture that only selects its texture passes the
  // current value through, so untextured draws keep their vertex colours.
  if (!st.textureKind) {
    if (op == D3DTOP_SELECTARG1 && (a1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE && !(a1 & 0x30)) return prev + x;
    if (op == D3DTOP_SELECTARG2 && (a2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE && !(a2 & 0x30)) return prev + x;
  }
  const std::string A0 = "(" + Arg(k, stage, a0, alpha) + x + ")";
  const std::string A1 = "(" + Arg(k, stage, a1, alpha) + x + ")";
  const std::string A2 = "(" + Arg(k, stage, a2, alpha) + x + ")";
  auto blend = [&](const std::string& f) { return "mix(" + A2 + ", " + A1 + ", " + f + ")"; };
  switch (op) {
    case D3DTOP_SELECTARG1: return A1;
    case D3DTOP_SELECTARG2: return A2;
    case D3DTOP_MODULATE: return A1 + " * " + A2;
    case D3DTOP_MODULATE2X: return A1 + " * " + A2 + " * 2.0";
    case D3DTOP_MODULATE4X: return A1 + " * " + A2 + " * 4.0";
    case D3DTOP_ADD: return A1 + " + " + A2;
    case D3DTOP_ADDSIGNED: return A1 + " + " + A2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + A1 + " + " + A2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return A1 + " - " + A2;
    case D3DTOP_ADDSMOOTH: return A1 + " + " + A2 + " - " + A1 + " * " + A2;
    case D3DTOP_BLENDDIFFUSEALPHA: return blend("vDiffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA:
      return blend(st.textureKind ? "tex" + Num(stage) + ".a" : std::string("1.0"));
    case D3DTOP_BLENDFACTORALPHA: return blend("uTFactor.a");
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return A1 + " + " + A2 + " * (1.0 - " + (st.textureKind ? "tex" + Num(stage) + ".a" : std::string("1.0")) + ")";
    case D3DTOP_BLENDCURRENTALPHA: return blend(prev + ".a");
    case D3DTOP_PREMODULATE: return A1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return alpha ? A1 : A1 + " + (" + Arg(k, stage, a1, false) + ".a) * " + A2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return alpha ? A1 : A1 + " * " + A2 + " + vec3(" + Arg(k, stage, a1, false) + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return alpha ? A1 : "(1.0 - " + Arg(k, stage, a1, false) + ".a) * " + A2 + " + " + A1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return alpha ? A1 : "(vec3(1.0) - " + A1 + ") * " + A2 + " + vec3(" + Arg(k, stage, a1, false) + ".a)";
    case D3DTOP_DOTPRODUCT3: {
      const std::string d = "clamp(4.0 * dot(" + Arg(k, stage, a1, false) + ".rgb - 0.5, " +
                            Arg(k, stage, a2, false) + ".rgb - 0.5), 0.0, 1.0)";
      return alpha ? d : "vec3(" + d + ")";
    }
    case D3DTOP_MULTIPLYADD: return A0 + " + " + A1 + " * " + A2;
    case D3DTOP_LERP: return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
    default: return prev + x;  // unsupported operations pass the value through
  }
}

const char* Compare(unsigned func) {
  switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a8 < uAlphaRef";
    case D3DCMP_EQUAL: return "a8 == uAlphaRef";
    case D3DCMP_LESSEQUAL: return "a8 <= uAlphaRef";
    case D3DCMP_GREATER: return "a8 > uAlphaRef";
    case D3DCMP_NOTEQUAL: return "a8 != uAlphaRef";
    case D3DCMP_GREATEREQUAL: return "a8 >= uAlphaRef";
    default: return "true";
  }
}

}  // namespace

namespace {

// The texture look-ups and stage combiners, leaving the result in `cur`.
std::string StageCode(const FfpKey& k) {
  std::string s = "  vec4 cur = vDiffuse;\n  vec4 temp = vec4(0.0);\n";
  for (int i = 0; i < k.stageCount; ++i) {
    const FfpStage& st = k.stage[i];
    const std::string n = Num(i);
    if (st.textureKind) {
      std::string tc = "vTex" + n;
      if (st.texTransform & 8) {
        const int count = st.texTransform & 7;
        const char* last = count == 4 ? ".w" : count == 3 ? ".z" : ".y";
        tc = "(" + tc + " / " + tc + last + ")";
      }
      s += "  vec4 tex" + n + " = texture(uTex" + n + ", " + tc + (st.textureKind == 1 ? ".xy" : ".xyz") + ");\n";
    }
    const std::string prev = i == 0 ? "vDiffuse" : "cur";
    const std::string target = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "cur";
    s += "  {\n";
    s += "    vec3 c = clamp(" + Op(k, i, st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2, false, prev) +
         ", 0.0, 1.0);\n";
    if (st.alphaOp == D3DTOP_DISABLE) {
      s += "    float a = " + prev + ".a;\n";
    } else {
      s += "    float a = clamp(" + Op(k, i, st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2, true, prev) +
           ", 0.0, 1.0);\n";
    }
    s += "    " + target + " = vec4(c, a);\n";
    s += "  }\n";
  }
  if (k.specularEnable) s += "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
  return s;
}

std::string SamplerUniforms(const FfpKey& k) {
  std::string s;
  for (int i = 0; i < k.stageCount; ++i) {
    if (k.stage[i].textureKind == 1) s += "uniform sampler2D uTex" + Num(i) + ";\n";
    if (k.stage[i].textureKind == 2) s += "uniform samplerCube uTex" + Num(i) + ";\n";
  }
  return s;
}

}  // namespace

std::string FfpFragmentSource(const FfpKey& k) {
  std::string s = kCommon;
  s += "uniform vec4 uTFactor;\nuniform vec4 uConst[4];\nuniform float uAlphaRef;\n";
  s += "in vec4 vDiffuse;\nin vec4 vSpecular;\nin float vFog;\n";
  for (int i = 0; i < k.stageCount; ++i) s += "in vec4 vTex" + Num(i) + ";\n";
  s += SamplerUniforms(k);
  s += "out vec4 fragColor;\nvoid main() {\n";
  s += StageCode(k);
  if (k.fog == 2) {
    switch (k.fogFormula) {
      case D3DFOG_EXP: s += "  float f = exp(-uFog.z * vFog);\n"; break;
      case D3DFOG_EXP2: s += "  float f = exp(-(uFog.z * vFog) * (uFog.z * vFog));\n"; break;
      default: s += "  float f = uFog.y != uFog.x ? (uFog.y - vFog) / (uFog.y - uFog.x) : 1.0;\n"; break;
    }
    s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(f, 0.0, 1.0));\n";
  } else if (k.fog) {
    s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
  }
  if (k.alphaFunc != D3DCMP_ALWAYS) {
    s += "  float a8 = floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    s += std::string("  if (!(") + Compare(k.alphaFunc) + ")) discard;\n";
  }
  s += "  fragColor = cur;\n}\n";
  return s;
}

}  // namespace sys::gfx
