// One shot of a rapid-fire weapon: the muzzle flash and the tracer that
// its owner steps and asks for its rectangle.
#include <algorithm>
#include <cstring>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/field_marks.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

CMachineGun::CMachineGun(const float position[3], float endWidth, double duration_, double startTime, float length_,
                         float width)
    : CCatalogEffect(5, startTime, 0), duration(duration_), length(length_) {
  // Made with plain new and kept by this object, which alone steps and deletes it; the flash below
  // is not kept.
  tracer = new CBillboard(Template(position, 0.0f, width, 0xC8FFFFFFu, 0.0f, -length, 0.0f), 5, duration);
  SizeTo(tracer, endWidth, width, EaseLinear);
  if (CBillboard* flash = NewBillboard("ball_03", Template(position, width, 0.25f * width, 0xC8C86432u), 5, duration)) {
    // The flash travels in step with the tracer's linear widening, and the sign of length picks
    // the side: endWidth 30 with length -1 ends 30 units toward negative x.
    const float to[3] = {position[0] + length * endWidth, position[1], position[2]};
    MoveTo(flash, to, EaseLinear);
    Envelope(flash, 0.1f, 0.9f);
    flash->depthTest = 0;
  }
  PlayEffectSound("ef044", 100, 0.0);
}

CMachineGun::~CMachineGun() { delete tracer; }

bool CMachineGun::Update(double dt) {
  if (!tracer) return false;
  const double step = EmitterStep(*this, dt);
  if (elapsed >= duration) return false;
  // The tracer's clock is advanced by hand before its update, and its own result can end the shot
  // before the duration does.
  tracer->elapsed += step;
  return tracer->Update(step);
}

void CMachineGun::CollectRect(std::vector<Record>& records) {
  if (!tracer) return;
  float r[4];
  tracer->GetRect(r);
  const float h = r[3] - r[1];
  const float half = (r[2] - r[0]) / 2.0f;
  // Takes the half of the width on the side given by length's sign and the middle 60 % of the
  // height: (0, 0, 40, 10) becomes (0, 2, 20, 8) for a positive length and (20, 2, 40, 8) for a
  // negative one.
  const float out[4] = {length >= 0.0f ? r[0] : r[0] + half, r[1] + 0.2f * h, length >= 0.0f ? r[0] + half : r[2],
                        r[3] - 0.2f * h};
  Record record;
  // The four floats go in as raw bytes, in the order of out, so a reader must take them back the
  // same way.
  std::memcpy(record.bytes, out, sizeof out);
  records.push_back(record);
}

CMachineGun* SpawnMachineGun(const EffectRequest& request) {
  const float* P = request.position;
  const float s = request.scale[0];
  for (const char* texture : {"hit1", "shine_00"}) {
    const float turn = Unit() * kTwoPi;
    CBillboard* b = NewBillboard(texture, Template(P, 0.0f, 0.0f, 0xFFFF5032u, turn), 5, 0.25);
    if (!b) continue;
    SizeTo(b, s, s, EaseRoot4);
    Envelope(b, 0.2f, 0.65f);
    b->depthTest = 0;
  }
  for (int i = 0; i < 5; ++i) {
    // Separate statements keep the draw order, life and then size; the order in which call
    // arguments are evaluated is not fixed.
    const double life = BlowE(0.25, 0.35);
    const float size = BlowU(0.1f, 0.2f);
    SpawnSkillSpark(P, 0xC85032u, life, s, size, 0);
  }
  if (CBillboard* glow = NewBillboard("ball_02", Template(P, 3.0f * s, 3.0f * s, 0x46C85032u), 5, 0.25)) {
    Envelope(glow, 0.05f, 0.7f);
    glow->depthTest = 0;
  }
  // Only the shot itself gets the request's start time; the flashes and sparks above start at
  // once. The request's rotation[0] serves as the tracer's length.
  return new CMachineGun(P, request.param2.AsFloat(), 0.25, request.time, request.rotation[0], 0.25f * s);
}

}  // namespace efEffect
