// The element bursts laid in rows, the flash rings and the resonance's
// rainbow rings.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/elements.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/b/strikes.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

// ---- element bursts ----

void ElementBurstFire(const float P[3], float x, double d) {
  // The constant part keeps the fire from vanishing at small x: x = 1 gives 0.9, x = 0 still gives
  // 0.1. Several of the other bursts scale x in the same way, each with its own factors.
  const float b = 0.8f * x + 0.1f;
  auto* fire = new CFire(P, b / 7.0f, 3.0f * b, 10, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4, b, b);
  fire->elapsed = -d;
  PlayEffectSound("ef063", 100, d);
  PlayEffectSound("ef064", 100, d);
}

void ElementBurstGale(const float P[3], float x, double d) {
  // Three columns rise at the same spot 0.09 apart, each with its own cue at the matching time, so
  // a delay of 0 gives 0, 0.09 and 0.18.
  for (int i = 0; i < 3; ++i) {
    SpawnGaleColumn(P, x + 0.1f, d + 0.09 * i);
    PlayEffectSound("ef105", 100, d + 0.09 * i);
  }
}

void ElementBurstSonic(const float P[3], float x, double d) {
  new CWindSonic(P, 1, 0.6f, d, 1.1f * x + 0.3f);
  PlayEffectSound("ef933", 100, d);
  PlayEffectSound("ef810", 100, d);
}

void ElementBurstThunder(const float P[3], float x, double d) {
  const float c = 0.28f * x + 0.1f;
  SpawnThunderBurst(P, 2, c, false, true, 1.0f, 2.0f * c, true, d);
  PlayEffectSound("ef153", 100, d);
  PlayEffectSound("ef931", 100, d);
}

void ElementBurstCrush(const float P[3], float x, double d) {
  SpawnCrushCross(P, 1.5f * x + 3.0f, d);
  PlayEffectSound("ef060", 100, d);
  PlayEffectSound("ef061", 100, d);
}

void ElementBurstIce(const float P[3], float x, double d) {
  const float b = 0.2f * x + 0.1f;
  SpawnIceBurst(P, 0.6f * b, 0.9f * b, 0.0f, 1.0f, 4.0f * b, d);
}

namespace {

using ElementBurstFn = void (*)(const float position[3], float x, double delay);

// By element (5 has none).
const ElementBurstFn kElementBursts[8] = {nullptr,           ElementBurstFire,  ElementBurstGale,
                                          ElementBurstSonic, ElementBurstThunder, nullptr,
                                          ElementBurstCrush, ElementBurstIce};

// One sound of the extra layer: the cue's name and the number passed as the second argument of
// PlayEffectSound.
struct ElementExtraCue {
  const char* name;
  int slot;
};

// These cues start at once, with no delay, even though the side bursts they accompany come later.
void PlayElementExtras(std::initializer_list<ElementExtraCue> cues) {
  for (const ElementExtraCue& c : cues) PlayEffectSound(c.name, c.slot, 0.0);
}

}  // namespace

// Places one burst at P, then widens it into a row by level: five bursts from level 2 and seven
// from level 3. The levels add up, so level 3 also gets everything of level 2, extra cues
// included.
void SpawnElementBurst(const float P[3], int element, float x, int level) {
  // The range check has to come before the table lookup. Element 5 passes it but has a null entry,
  // so it returns below without spawning or playing anything.
  if (element < 1 || element > 7) return;
  const ElementBurstFn burst = kElementBursts[element];
  if (!burst) return;
  burst(P, x, 0.0);
  // Spacing follows the size but is at least 4. With x = 2 the side bursts sit 4, 8 and 12 from
  // the centre; with x = 6 they sit 6, 12 and 18 away.
  const float g = std::max(4.0f, x);
  // Shifts along the world x axis only, so the row does not turn with any facing.
  const auto along = [P](float dx, float out[3]) {
    out[0] = P[0] + dx;
    out[1] = P[1];
    out[2] = P[2];
  };
  float at[3];
  if (level >= 2) {
    // Mirrored pairs, each pair later and smaller than the one nearer the centre. The level 3 pair
    // carries the series on with size 0.7 and delay 0.54, so a change of rhythm has to be made in
    // both places.
    static const struct {
      float step, size;
      double delay;
    } kRow[4] = {{1.0f, 0.9f, 0.18}, {-1.0f, 0.9f, 0.18}, {2.0f, 0.8f, 0.36}, {-2.0f, 0.8f, 0.36}};
    for (const auto& r : kRow) {
      along(r.step * g, at);
      burst(at, r.size * x, r.delay);
    }
  }
  if (level >= 3) {
    along(3.0f * g, at);
    burst(at, 0.7f * x, 0.54);
    along(-3.0f * g, at);
    burst(at, 0.7f * x, 0.54);
  }
  if (level >= 2) {
    switch (element) {
      case 1: PlayElementExtras({{"ef704", 100}}); break;
      case 2: PlayElementExtras({{"ef933", 100}}); break;
      case 3: PlayElementExtras({{"ef121", 100}}); break;
      case 4: PlayElementExtras({{"ef153", 100}, {"ef931", 100}, {"ef930b", 95}}); break;
      case 6: PlayElementExtras({{"ef073", 100}, {"ef810", 100}, {"ef803", 100}, {"ef806", 100}}); break;
      case 7: PlayElementExtras({{"ef806", 100}, {"ef803", 100}}); break;
      default: break;
    }
  }
  if (level >= 3) {
    switch (element) {
      case 1: PlayElementExtras({{"ef703", 100}, {"ef077", 90}}); break;
      case 2: PlayElementExtras({{"ef060", 100}, {"ef061", 100}, {"ef082", 100}, {"ef077", 90}}); break;
      case 3: PlayElementExtras({{"ef077", 90}}); break;
      case 4: PlayElementExtras({{"ef803", 100}}); break;
      case 6: PlayElementExtras({{"ef077", 90}}); break;
      case 7: PlayElementExtras({{"ef382", 90}}); break;
      default: break;
    }
  }
}

// ---- flash rings ----

void SpawnFlashRings(const float P[3], float v) {
  // Each round adds both rings a third of their 0.13 life after the previous round. The first
  // texture starts at 0, 0.043 and 0.087, the second at 0.104, 0.147 and 0.191, so the last ring
  // ends at about 0.32.
  for (int i = 0; i < 3; ++i) {
    static const struct {
      const char* texture;
      std::uint32_t colour;
      double delay;
    } kRings[2] = {{"circle_02", 0xFFFFFFFFu, 0.0}, {"circle_11", 0xA0FFFFFFu, 0.104}};
    for (const auto& r : kRings) {
      CBillboard* b = NewBillboard(r.texture, Template(P, v, v, r.colour), 5, 0.13);
      if (!b) continue;
      Envelope(b, 0.2f, 0.9f);
      b->depthTest = 0;
      Delay(b, r.delay + 0.043333333333333335 * i);
    }
  }
}

// ---- resonance ----

std::uint32_t ResonanceColour(int step) {
  static const std::uint32_t kColours[7] = {0xC8C83232u, 0xC8C86432u, 0xC8969632u, 0xC832C832u,
                                            0xC86464C8u, 0xC83232C8u, 0xC8643296u};
  // The second remainder makes negative steps valid: -1 gives -1, then 6, then 6. Step 7 wraps to
  // the first colour, which the last resonance ring needs as its target.
  return kColours[((step % 7) + 7) % 7];
}

namespace {

// Scales the alpha and clamps it before converting to an integer; the negated comparison also
// turns NaN into 0. An alpha of 0xC8 with k = 0.625 gives 125.
std::uint32_t ResonanceAlphaByte(std::uint32_t colour, float k) {
  const float v = static_cast<float>(colour >> 24) / 255.0f * k;
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint32_t>(255.0f * v + 0.5f);
}

}  // namespace

// Emits one ring and one model per 0.09 of elapsed time, and catches up when an update covers
// several periods. The count is kept in e.step and stops at seven. The effect then reports its
// end, while the last pieces still have their own life of 0.4.
bool UpdateResonance(CResonance& e, double) {
  const float r = e.scale;
  for (int n = ticks(Span(e), 0.09); n > 0 && e.step < 7; --n) {
    const std::uint32_t c = ResonanceColour(e.step), next = ResonanceColour(e.step + 1);
    if (CPrimitive* ring = SpawnGroundRing(e.position, 0.64f * r, 3.2f * r, c, 5, 0.4, 1)) {
      // Unpacks the next colour from ARGB into red, green, blue and alpha from 0 to 1, the order
      // the tween is given. An alpha of 0xC8 becomes 0.784 and then 0.49.
      const float to[4] = {static_cast<float>((next >> 16) & 0xFFu) / 255.0f,
                           static_cast<float>((next >> 8) & 0xFFu) / 255.0f, static_cast<float>(next & 0xFFu) / 255.0f,
                           static_cast<float>(next >> 24) / 255.0f * 0.625f};
      ring->channels[CHANNEL_COLOR].Set(LerpValue4, EaseLinear, to, nullptr, 4);
    }
    const float angle = Unit() * kTwoPi;
    const std::uint32_t band = WithAlpha(c, ResonanceAlphaByte(c, 0.625f));
    if (CEffectModel* m = BlowModel({e.position, {0.4f * r, 0.3f * r, 0.4f * r}, angle, band, band,
                                     {0.0f, 0.0f, 4.0f, 1.0f}, 0.4, 24, 1.3f, 1.0f, "effect01"},
                                    false)) {
      // The model spreads from 0.4 to 2 times r while its height sinks from 0.3 to 0.1, so the
      // band flattens as it opens.
      const float to[3] = {2.0f * r, 0.1f * r, 2.0f * r};
      ModelScaleTo(m, to, EaseLinear);
      ModelSpin(m, angle + 0.15707964f, EaseLinear);
      ModelWindow(m, 0.2f, 0.6f, EaseSquare);
      ModelAlphaBytes(m, 0, band >> 24);  // fades out toward its top edge
    }
    // Counts the step even if the ring or the model could not be made; otherwise a failing spawn
    // would keep the effect alive.
    ++e.step;
  }
  return e.step < 7;
}

}  // namespace efEffect
