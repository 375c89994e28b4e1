/*
 * Turns one pop-up into animated billboards: a row of digits, or a picture with fading echoes. A
 * constructor stores the position and kind, and for a number also splits it into decimal digits.
 * Update then works out a size from the camera distance and hands over to the layout for the kind.
 * The layouts spawn billboards, set their animation channels and keep no pointer to them, so the
 * pop-up can end while they play on.
 */
#include "effect/catalog/popup.h"

#include <cmath>

#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_scene.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"

namespace efEffect {

namespace detail_popup {

constexpr int kBillboardKind = 8;

// The camera distance beyond which pop-ups grow with it.
constexpr float kNearDistance = 40.0f;

// A white-or-tinted billboard of kind 8 with its texture, not depth tested;
// null when the manager refused it.
CBillboard* Spawn(const char* texture, const float centre[3], float halfWidth, float halfHeight,
                  std::uint32_t colour, const float uv[4], double life) {
  BillboardParam p;
  const float size[2] = {halfWidth, halfHeight};
  InitBillboardParam(&p, 0.0f, centre, size, colour, uv);
  auto* b = new CBillboard(p, kBillboardKind, life);
  // The manager takes the billboard over on success; after a refusal it still belongs to this
  // function and has to be freed here.
  if (!CVertexMgr::AddBillboard(b)) {
    delete b;
    return nullptr;
  }
  b->depthTest = 0;
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, texture)) {
    b->SetTexture(t);
    t->Release();
  }
  return b;
}

// Screen right in the ground plane from the unit look vector; a camera
// looking straight down gives +x.
void ScreenRight(const float look[3], float right[3]) {
  const double flat = std::sqrt(static_cast<double>(look[0]) * look[0] + static_cast<double>(look[2]) * look[2]);
  right[0] = 1.0f;
  right[1] = 0.0f;
  right[2] = 0.0f;
  if (!(flat > 0.0)) return;
  // Turns the look angle into the direction a quarter turn away. Acos covers half a circle, so a
  // negative z is mirrored: look (0, 0, 1) gives 0 degrees and right (1, 0, 0), look (0, 0, -1)
  // gives 180 degrees and right (-1, 0, 0).
  double a = std::acos(look[0] / flat) * 57.2957763671875 - 90.0;
  if (look[2] < 0.0f) a = 180.0 - a;
  const double radians = a * 0.01745329238474369;
  right[0] = static_cast<float>(std::cos(radians));
  right[2] = static_cast<float>(std::sin(radians));
}

}  // namespace detail_popup

CPopup::CPopup(const float at[3], std::int32_t kind_) : CEffect(16, 1, 1, 0.0, 1), kind(kind_) {
  for (int i = 0; i < 3; ++i) position[i] = at[i];
}

CPopup::CPopup(const float at[3], std::int32_t number, std::int32_t kind_, bool emphasis_)
    : CEffect(16, 1, 1, 0.0, 1), kind(kind_), row(kind_), emphasis(emphasis_ ? 1 : 0) {
  for (int i = 0; i < 3; ++i) position[i] = at[i];
  // The magnitude of the smallest number does not fit an int.
  std::uint32_t rest = number < 0 ? 0u - static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(number);
  magnitude = static_cast<std::int32_t>(rest & 0x7FFFFFFFu);
  // Runs at least once, so 0 still yields one digit. -305 is stored as 5, 0, 3 with count 3. An
  // unsigned 32-bit value has at most ten digits, which is the size of the array.
  do {
    digits[count++] = static_cast<std::int32_t>(rest % 10u);
    rest /= 10u;
  } while (rest != 0 && count < 10);
}

bool CPopup::Update(double) {
  const float distance = CEffectScene::Get().distance;
  // At distance 80 an emphasised number gets 1.5 * 80 / 40 = 3.0; at 40 or nearer it keeps 1.5.
  float s = emphasis ? 1.5f : 1.0f;
  if (distance > detail_popup::kNearDistance) s = s * distance / detail_popup::kNearDistance;
  if (kind >= 0 && kind <= 4)
    LayOutNumber(s);
  else if (kind == kMiss || kind == kLevelUp)
    LayOutPicture(s, distance);
  return false;
}

void CPopup::LayOutNumber(float s) {
  float right[3];
  detail_popup::ScreenRight(CEffectScene::Get().viewDir, right);
  const float w = 0.84f * 0.93f * s, h = 1.05f * 0.93f * s;
  const int k = row;
  for (int j = next; j < count; ++j) {
    const int v = digits[j];
    // Centres the row on the position and steps leftwards, as digit 0 is the least significant:
    // three digits at s = 1 lie at 1.12, 0 and -1.12 along screen right.
    const float o = 0.56f * s * static_cast<float>(count - 1) - 1.12f * s * static_cast<float>(j);
    float centre[3] = {position[0] + o * right[0], position[1] + o * right[1], position[2] + o * right[2]};
    // A digit's cell is 32 by 40 texels in a 320 by 192 sheet, inset by one texel. Row 4 has 32
    // texels left before the sheet's lower edge (160 + 32 = 192), hence its own bottom value.
    const float uv[4] = {static_cast<float>(32 * v + 1) / 320.0f, static_cast<float>(40 * k + 1) / 192.0f,
                         static_cast<float>(32 * v + 31) / 320.0f,
                         static_cast<float>(k == 4 ? 40 * k + 32 : 40 * k + 39) / 192.0f};
    if (emphasis) centre[1] += 0.75f * s;
    CBillboard* b = emphasis ? detail_popup::Spawn("bt_number", centre, 3.0f * w, 3.0f * h, 0xFFFFFFFFu, uv, 0.7)
                             : detail_popup::Spawn("bt_number", centre, w, h, 0xFFFFFFFFu, uv, 0.7);
    if (b) {
      if (emphasis) {
        // Emphasised digits spawn at three times this size and shrink down to it.
        const float shrink[2] = {w, h};
        const float fade[2] = {0.2f, 0.75f};
        b->channels[CHANNEL_SIZE].Set(LerpValue2, EaseSquareRamp20, shrink, nullptr, 2);
        b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &fade[0], &fade[1], 1);
      } else {
        const float rise[3] = {0.0f, 1.5f * s, 0.0f};
        const float fade[2] = {0.0f, 0.75f};
        b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseRoot2, rise, nullptr, 3);
        b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &fade[0], &fade[1], 1);
      }
    }
    next += 1;
  }
}

void CPopup::LayOutPicture(float s, float distance) {
  const char* texture = kind == kMiss ? "bt_miss" : "B_lvup";
  const float big = 3.0f * s;
  const float c = distance <= detail_popup::kNearDistance ? 3.5f : 2.625f * distance / detail_popup::kNearDistance;
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  if (CBillboard* b = detail_popup::Spawn(texture, position, 0.5f * c, 0.25f * c, 0xFFFFFFFFu, whole, 1.2)) {
    const float jump[3] = {0.0f, big, 0.0f};
    const float grow[2] = {c, 0.5f * c};
    const float fade[2] = {0.0f, 0.8f};
    b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EasePopupBounce, jump, nullptr, 3);
    b->channels[CHANNEL_SIZE].Set(LerpValue2, EaseRamp30, grow, nullptr, 2);
    b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &fade[0], &fade[1], 1);
  }
  const float raised[3] = {position[0], position[1] + 0.5f * big, position[2]};
  const int echoes = kind == kMiss ? 1 : 2;
  for (int i = 0; i < echoes; ++i) {
    CBillboard* b = detail_popup::Spawn(texture, raised, c, 0.5f * c, 0x28FFFFFFu, whole, 0.5);
    if (!b) continue;
    const float grow[2] = {2.0f * c, c};
    const float fade[2] = {0.0f, 0.5f};
    b->channels[CHANNEL_SIZE].Set(LerpValue2, EaseRoot2, grow, nullptr, 2);
    b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &fade[0], &fade[1], 1);
    // A negative elapsed time holds an echo back: the first starts after 0.36 s, the second, made
    // for a level-up, after 0.46 s.
    b->elapsed = -(0.36 + 0.1 * i);
  }
}

}  // namespace efEffect
