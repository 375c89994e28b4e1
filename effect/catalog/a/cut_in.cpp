// The character cut-in: a screen-space picture with its trail of ghosts,
// and the sweeping cut-in 10 with its bands and flash.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effect/catalog/a/marks.h"
#include "effect/catalog/a/marks_common.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"

namespace efEffect {

using namespace detail_catalog_a;

// Number 7 without a letter gives "effect\cut007", number 7 with variant 0 "effect\cutin07a", and
// 123 with variant 2 "effect\cutin123c". On false the name is left empty, except that a size of 0
// leaves out untouched.
bool CutInPictureName(int number, int variant, bool letterAlways, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  if (variant < 0 && !letterAlways) {
    std::snprintf(out, size, number < 1000 ? "effect\\cut%03d" : "effect\\cut%04d", number);
    return true;
  }
  // Past 'z' (or before 'a') the letter would be a dot, a separator or a NUL.
  if (variant < 0 || variant >= 26) return false;
  const char letter = static_cast<char>('a' + variant);
  const char* format = number < 100    ? "effect\\cutin%02d%c"
                       : number < 1000 ? "effect\\cutin%03d%c"
                                       : "effect\\cutin%04d%c";
  std::snprintf(out, size, format, number, letter);
  return true;
}

namespace detail_marks {

// Each channel is clamped first, so a tint or opacity beyond its range cannot spill into the
// neighbouring byte. Channel255 relies on this, as it only rounds.
D3DCOLOR Argb(int a, int r, int g, int b) {
  auto byte = [](int v) { return static_cast<D3DCOLOR>(std::clamp(v, 0, 255)); };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

int Channel255(float v) { return static_cast<int>(v * 255.0f + 0.5f); }

}  // namespace detail_marks

using namespace detail_marks;

// ---- construction ----

CCutIn::CCutIn(int number, int variant, int secondNumber, float opacity_, const float position[3],
               const float scale[2], bool mirror_, bool withSounds)
    : CCatalogEffect(8, 0.0, 3), opacity(opacity_), mirror(mirror_ ? 1 : 0) {
  screenScale = static_cast<float>(ScreenScale > 0.0 ? ScreenScale : 1.0);
  image = LoadPicture(number, variant, false);
  // The second picture insists on a letter, so a negative variant leaves image2 null while the
  // first picture falls back to its plain name.
  if (secondNumber != 0) image2 = LoadPicture(secondNumber, variant, true);
  if (number == 10) {
    imageOffset[0] = 50.0f;
    imageOffset[1] = 160.0f;
    const float d[3] = {-3.0f, -2.0f, 0.0f};
    SetupSweep(d, d);
  }
  // SetupSweep fills the keys and the histories itself, so position and scale count only for a
  // cut-in without a path. All slots start equal, which keeps the ghosts under the picture at
  // first.
  if (keys.empty()) {
    for (int i = 0; i < trailLength; ++i) {
      std::copy(position, position + 3, trailPos[i]);
      std::copy(position, position + 3, trailPos2[i]);
      std::copy(scale, scale + 2, trailScale[i]);
      std::copy(scale, scale + 2, trailScale2[i]);
    }
  }
  if (withSounds) {
    PlayEffectSound("ef70z2", 100, 0.0);
    PlayEffectSound("ef906", 100, 0.9);
    PlayEffectSound("ef907", 100, 0.9);
  } else {
    PlayEffectSound("ef720", 100, 0.0);
  }
}

// The bands were never handed to Attach, so they are deleted here. Each Release gives back the
// reference LoadPicture added for the slot and leaves the one in resources.textures alone.
CCutIn::~CCutIn() {
  for (C2DPlane*& band : bands) {
    delete band;
    band = nullptr;
  }
  if (image) image->Release();
  if (image2) image2->Release();
}

// Resolved once as a picture (kind 18): a second resolution of the formed
// path as an effect texture would add the folder and extension again.
D3DTexture* CCutIn::LoadPicture(int number, int variant, bool letterAlways) {
  char name[40];
  if (!CutInPictureName(number, variant, letterAlways, name, sizeof name)) {
    if (EffectLogOnce("cut-in letter")) LogPrintf("cut-in %d: variant %d has no picture letter", number, variant);
    return nullptr;
  }
  const char* found = GetFilePath(CurrentDataPathTable, 18, name);
  if (!found || !found[0]) return nullptr;
  std::string path = found;
  // A path that starts with a slash or a drive such as "C:" is used as found; anything else goes
  // through a second lookup.
  if (path[0] != '/' && !(path.size() > 1 && path[1] == ':')) {
    const char* again = GetFilePath(CurrentDataPathTable, 20, path.c_str());
    if (!again || !again[0]) return nullptr;
    path = again;
  }
  D3DTexture* t = nullptr;
  if (FAILED(GetTexture(path.c_str(), &t, 0, 0, GetEffectImageInfo(path.c_str()), D3DPOOL_MANAGED)) || !t) {
    return nullptr;
  }
  resources.textures.push_back(t);
  t->AddRef();  // the slot's own reference on the same texture
  return t;
}

// The path has four points about the centre: far out, 40 before it, 40 past it, and far out along
// the exit direction. A 1280 × 720 viewport gives D about 1469 and R about 2937, so direction (−3,
// −2, 0) starts near (2444, 1629). The band slots are overwritten without a delete, so call this
// only while they are empty.
void CCutIn::SetupSweep(const float direction[3], const float* exitDirection) {
  float x = 0.0f, y = 0.0f, W = 1280.0f, H = 720.0f;
  if (g_d3dApp) {
    x = static_cast<float>(g_d3dApp->viewport.X), y = static_cast<float>(g_d3dApp->viewport.Y);
    W = static_cast<float>(g_d3dApp->viewport.Width), H = static_cast<float>(g_d3dApp->viewport.Height);
  }
  const float D = std::sqrt(W * W + H * H);
  const float R = 2.0f * D;
  D3DXVECTOR3 u(direction[0], direction[1], direction[2]);
  D3DXVec3Normalize(&u, &u);
  D3DXVECTOR3 u2 = u;
  if (exitDirection) {
    u2 = D3DXVECTOR3(exitDirection[0], exitDirection[1], exitDirection[2]);
    D3DXVec3Normalize(&u2, &u2);
  }
  // Long enough for the final position to pass down the whole history, at one slot per interval.
  const double hold = trailLength * trailInterval;
  const D3DXVECTOR3 p[4] = {u * -R, u * -40.0f, u * 40.0f, u2 * R};
  // The null ease marks the last key: Update holds there instead of reading a key after it, so the
  // last entry must stay null and the others must not be.
  const EaseFunction eases[4] = {EaseRoot2, EaseLinear, EaseSquare, nullptr};
  const double times[4] = {4.0 / 15.0, 0.6, 4.0 / 15.0, hold};
  keys.clear();
  for (int k = 0; k < 4; ++k) {
    Key key;
    key.time = times[k];
    key.ease = eases[k];
    key.pos[0] = p[k].x, key.pos[1] = p[k].y, key.pos[2] = p[k].z;
    // The second picture runs through the same points backwards, so the two cross at the centre
    // halfway through the slow leg.
    const D3DXVECTOR3& q = p[3 - k];
    key.pos2[0] = q.x, key.pos2[1] = q.y, key.pos2[2] = q.z;
    key.flash = k == 3 ? 1.0f : 0.0f;
    keys.push_back(key);
  }
  for (int i = 0; i < trailLength; ++i) {
    std::copy(keys[0].pos, keys[0].pos + 3, trailPos[i]);
    std::copy(keys[0].pos2, keys[0].pos2 + 3, trailPos2[i]);
    trailScale[i][0] = trailScale[i][1] = trailScale2[i][0] = trailScale2[i][1] = 1.0f;
  }
  const float C[3] = {W / 2.0f + x, H / 2.0f + y, 5.0f};
  // The exit angle plus a quarter turn: direction (−3, −2) gives about −146.3° + 90° = −56.3°.
  const float a = std::atan2(u2.y, u2.x) + kMarksPi / 2.0f;
  // The three moving legs, about 1.13 s, without the hold; keep it in step with times above.
  const double L = 4.0 / 15.0 + 0.6 + 4.0 / 15.0;
  const float S = 0.6f * D;
  for (int i = 0; i < 2; ++i) {
    BillboardParam param = Template(C, S, S, i == 0 ? 0xC8FFFFFFu : 0x64FFFFFFu, a);
    param.uv[2] = i == 0 ? 2.0f : 1.5f;
    auto* band = new C2DPlane(param, 5, L);
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "cutin")) {
      band->SetTexture(t);
      t->Release();
    }
    const float in = i == 0 ? 0.25f : 0.5f, out = 0.75f;
    band->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &in, &out, 1);
    const float s = i == 0 ? 1.0f : 1.5f;
    const float rate[4] = {0.0f, s, 0.0f, s};
    band->channels[CHANNEL_UV].Set(DriftValue4, EaseSquare, rate, nullptr, 4);
    band->elapsed = i == 0 ? 0.0 : 0.1;
    bands[i] = band;
  }
  const std::uint32_t flashColour = Argb(128, Channel255(tint[0]), Channel255(tint[1]), Channel255(tint[2]));
  const float at[3] = {C[0], C[1], 0.0f};
  BillboardParam flash = Template(at, S, S, flashColour, a);
  flash.uv[0] = 0.1f, flash.uv[1] = 0.6f, flash.uv[2] = 0.4f, flash.uv[3] = 1.4f;
  // Unlike the bands, the flash goes to Attach, so Update and Draw here do not handle it. It is
  // shaped only if Attach returns it.
  if (C2DPlane* plane = Attach(new C2DPlane(flash, 5, L), "effect06")) Envelope(plane, 0.25f, 0.75f);
}

// Counts the hold of the last key too; without keys the length is 0.
double CCutIn::PathLength() const {
  double total = 0.0;
  for (const Key& k : keys) total += k.time;
  return total;
}

// ---- update ----

bool CCutIn::Update(double dt) {
  // Finds the key that covers elapsed, with start as the time it begins. At 0.5 s the first leg
  // (0.267 s) is over, so t = 0.233 / 0.6 = 0.39 and the picture is about 8.9 short of the centre.
  // Without keys this method never returns false, so the cut-in has to be ended from outside.
  double start = 0.0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const Key& key = keys[k];
    if (!key.ease) {
      if (elapsed >= start + key.time) return false;
      std::copy(key.pos, key.pos + 3, trailPos[0]);
      std::copy(key.pos2, key.pos2 + 3, trailPos2[0]);
      flashLevel = key.flash;
      break;
    }
    if (elapsed < start + key.time) {
      const Key& next = keys[k + 1];
      const auto t = static_cast<float>((elapsed - start) / key.time);
      const float e = key.ease(t);
      for (int i = 0; i < 3; ++i) {
        trailPos[0][i] = key.pos[i] + (next.pos[i] - key.pos[i]) * e;
        trailPos2[0][i] = key.pos2[i] + (next.pos2[i] - key.pos2[i]) * e;
      }
      // The flash follows the plain t, not the eased e, so it rises evenly while the picture
      // speeds up on the last moving leg.
      flashLevel = key.flash + (next.flash - key.flash) * t;
      break;
    }
    start += key.time;
  }
  for (C2DPlane*& band : bands) {
    if (!band) continue;
    band->elapsed += dt;
    // The bands are stepped by hand, including their clock. A finished one is set to null so that
    // Draw and the destructor pass over it.
    if (band->elapsed >= 0.0 && !band->Update(dt)) {
      delete band;
      band = nullptr;
    }
  }
  // A signed tick count, at most one full history: more shifts leave the
  // histories as they are.
  const int n = std::min(ticks(Span(*this), trailInterval), trailLength);
  for (int s = 0; s < n; ++s) {
    // Runs from the oldest slot down so that each entry is copied on before it is overwritten.
    // Slot 0 stays, so after a shift slots 0 and 1 are equal until the head moves.
    for (int j = trailLength - 2; j >= 0; --j) {
      std::copy(trailPos[j], trailPos[j] + 3, trailPos[j + 1]);
      std::copy(trailPos2[j], trailPos2[j] + 3, trailPos2[j + 1]);
      std::copy(trailScale[j], trailScale[j] + 2, trailScale[j + 1]);
      std::copy(trailScale2[j], trailScale2[j] + 2, trailScale2[j + 1]);
    }
  }
  return true;
}

// ---- drawing ----

void CCutIn::DrawGhosts(D3DTexture* picture, const float pos[][3], const float scale[][2], const float imgScale[2],
                        const float offset[2]) const {
  using namespace varune::graphic;
  const CEffectScene& scene = CEffectScene::Get();
  const float vx = g_d3dApp ? static_cast<float>(g_d3dApp->viewport.X) : 0.0f;
  const float vy = g_d3dApp ? static_cast<float>(g_d3dApp->viewport.Y) : 0.0f;
  const int w = static_cast<int>(image->imageWidth);
  const int h = static_cast<int>(image->imageHeight);
  if (h == 0) return;
  // Mirrored by the source rectangle running right to left; a negative
  // source width would read outside the picture.
  const int source[4] = {mirror ? w : 0, 0, mirror ? 0 : w, h};
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  // Oldest ghost first, so that the picture itself, slot 0, lands on top.
  for (int i = trailLength - 1; i >= 0; --i) {
    const float sx = scale[i][0] * imgScale[0] * screenScale;
    const float sy = scale[i][1] * imgScale[1] * screenScale;
    // The height on screen does not depend on the texture's resolution: at scale 1 a 1024 × 512
    // picture is drawn 2048 wide and 1024 high.
    const float hw = 512.0f * sx * aspect, hh = 512.0f * sy;
    const float mx = sx * offset[0] + scene.halfWidth + vx;
    const float my = sy * offset[1] + scene.halfHeight + vy;
    const int dest[4] = {static_cast<int>(pos[i][0] - hw) + static_cast<int>(mx),
                         static_cast<int>(pos[i][1] - hh) + static_cast<int>(my),
                         static_cast<int>(pos[i][0] + hw) + static_cast<int>(mx),
                         static_cast<int>(pos[i][1] + hh) + static_cast<int>(my)};
    // Falls from 1 at the head to 1 / trailLength at the oldest ghost. The head is therefore drawn
    // untinted, and older ghosts come closer to the tint.
    const float f = static_cast<float>(trailLength - i) / static_cast<float>(trailLength);
    const int r = Channel255(tint[0] + f * (1.0f - tint[0]));
    const int g = Channel255(tint[1] + f * (1.0f - tint[1]));
    const int b = Channel255(tint[2] + f * (1.0f - tint[2]));
    // Full until the flash passes one half, then down to 0: a flash level of 0.75 gives 0.5, or
    // alpha 127 for the head at opacity 1. During the sweep's final hold the level is 1, so the
    // alpha is 0.
    const float m = flashLevel <= 0.5f ? 1.0f : 2.0f - 2.0f * flashLevel;
    float alpha = 255.0f * f * m * opacity;
    if (i > 0) alpha *= 0.4f;
    const int a = static_cast<int>(alpha);
    picture->DrawAt(dest, source, Argb(a, r, g, b), 0.0f);
    if (flashLevel > 0.0f) {
      // A second, additive copy brightens the picture as the flash rises. The guards end with this
      // block, so the next ghost is blended normally again.
      texture_stage_guard_t bright(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
      render_state_guard_t adds(D3DRS_DESTBLEND, D3DBLEND_ONE);
      const int grey = static_cast<int>(flashLevel * 255.0f);
      picture->DrawAt(dest, source, Argb(a, grey, grey, grey), 0.0f);
    }
  }
}

bool CCutIn::Draw() {
  using namespace varune::graphic;
  // DrawGhosts reads image without a test, even when it draws image2, so this return must stay
  // ahead of it. Without the first picture the bands are not drawn either.
  if (opacity == 0.0f || !image) return true;
  // QuadDepth is shared, so it is put back by hand at the end; a return added in between would
  // leave the changed depth to later drawing.
  const float saved = QuadDepth;
  float depth = QuadDepth;
  if (g_d3dApp) {
    const D3DXVECTOR3 point(g_d3dApp->lookAt[0], g_d3dApp->lookAt[1], depthPoint);
    D3DXVECTOR3 projected;
    D3DXVec3TransformCoord(&projected, &point, &g_d3dApp->viewProj);
    depth = projected.z;
  }
  QuadDepth = depth;
  {
    texture_stage_guard_t modulate(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
    render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    render_state_guard_t zTest(D3DRS_ZENABLE, FALSE);
    render_state_guard_t zWrite(D3DRS_ZWRITEENABLE, FALSE);
    // The bands come first and the main picture last, so the bands lie behind both pictures. Their
    // texture coordinates run past 1, hence the wrap addressing.
    for (C2DPlane* band : bands) {
      if (!band) continue;
      sampler_state_guard_t wrapU(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
      sampler_state_guard_t wrapV(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
      render_state_guard_t bandSrc(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      render_state_guard_t bandDest(D3DRS_DESTBLEND, D3DBLEND_ONE);
      band->current.position[2] = depth;
      band->DrawDirect();
    }
    if (image2) DrawGhosts(image2, trailPos2, trailScale2, imageScale2, imageOffset2);
    DrawGhosts(image, trailPos, trailScale, imageScale, imageOffset);
  }
  QuadDepth = saved;
  return true;
}

// Only a negative mirrorSource mirrors; 0 does not. For number 10 the scale has no effect, as
// SetupSweep sets the trail scales to 1.
void SpawnCutIn(int number, int variant, float scale, int mirrorSource, bool withSounds) {
  // Has to stay in scope until the constructor below has run.
  EffectSpawnFlagScope inherit(1);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const float scales[2] = {scale, scale};
  new CCutIn(number, variant, 0, 1.0f, origin, scales, mirrorSource < 0, withSounds);
}

}  // namespace efEffect
