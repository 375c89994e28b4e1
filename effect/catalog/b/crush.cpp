// The crush block: a block of broken ground that rises out of the floor,
// throws debris, breaks apart by its mesh's animation and fades.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/d3d_object.h"
#include "render/render_state.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Every later mark counts from the end of the rise: landing at 0.15, break at 0.95, start of the
// fade at 1.95 and release at 2.45.
constexpr double kRise = 0.15;

// The callback receives a bare pointer, which must point to an int that lives until the walk over
// the containers is done.
HRESULT ContainerAlpha(MeshContainer* c, void* alpha) { return c->SetAlpha(*static_cast<int*>(alpha)); }

}  // namespace

// Sets the block's yaw and starting depth and spawns the ground circle and three rings. The
// block's mesh is not loaded here but by LoadMesh.
CCrush::CCrush(const float position_[3], const float size_[3]) : CCatalogEffect(0) {
  std::copy(position_, position_ + 3, position);
  std::copy(size_, size_ + 3, size);
  yaw = Unit() * kTwoPi;
  sink = -2.0f * size[1];
  const float ground[3] = {position[0], position[1] + 1.0f, position[2]};
  SpawnFlatPrimitive("circle_18", ground, 1.5, 5.0f * size[0], 0xF0C86432u, 5);
  for (int i = 0; i < 3; ++i) {
    const float theta = Unit() * kTwoPi;
    // The rings start 9, 7.2 and 5.4 times size[0] tall.
    const float w = static_cast<float>(5 - i) / 5.0f * 9.0f * size[0];
    bool built = false;
    CEffectModel* m = BlowModel({ground, {0.0f, w, 0.0f}, theta, 0x64C85032u, 0x64C85032u, {0.0f, 0.0f, 4.0f, 1.0f},
                                 1.5, 12, 1.3f + static_cast<float>(i) / 15.0f, 1.0f, "effect09"},
                                true, &built);
    // A ring without its mesh stays for its life, untextured and still.
    if (!built) continue;
    m->cull = 0;
    ModelAlphaBytes(m, 0, 0x64);
    // Each ring starts with no width and full height, then spreads to 3 times size[0] while its
    // height halves.
    const float to[3] = {3.0f * size[0], 0.5f * w, 3.0f * size[0]};
    ModelScaleTo(m, to, EaseRoot4);
    ModelSpin(m, theta + kBlowPi / 20.0f, EaseLinear);
    ModelWindow(m, 0.2f, 0.6f, EaseSquare);
  }
}

// Draw clears the pointer when it releases the mesh at the end, so the reference is given up once,
// here or there.
CCrush::~CCrush() {
  if (mesh) mesh->Release();
}

// Repeated calls after a success do nothing. The member is set only when loading worked, so after
// a failure it stays null and a later call tries again.
bool CCrush::LoadMesh() {
  if (mesh) return true;
  D3DObject* loaded = nullptr;
  if (!LoadEffectMesh(loaded, "crush_break", "crush_break")) return false;
  mesh = loaded;
  return true;
}

// Reports false while there is no mesh, so LoadMesh has to succeed before the first update. After
// Draw has released the mesh this turns false as well.
bool CCrush::Update(double dt) {
  if (crossed(Span(*this), 0.01)) {
    PlayEffectSound("ef073", 100, 0.0);
    PlayEffectSound("ef060", 100, 0.0);
  }
  // Draw sets `broken`, so the clock starts with the update after the break, and the first broken
  // frame still shows the animation's start.
  if (mesh && broken) breakClock += dt;
  return mesh != nullptr;
}

// Throws `count` glowing bits up from just above the floor. `lift` is the least upward speed,
// before size and the random direction are applied; `spread` moves the starting points away from
// the centre.
void CCrush::Debris(int count, float lift, bool spread) {
  const float Q[3] = {position[0], position[1] + 1.0f, position[2]};
  const float sx = size[0];
  for (int i = 0; i < count; ++i) {
    const float t1 = UnitBelowOne() * kTwoPi;
    const float rho = Unit() * sx;
    const float s0 = (0.15f + 0.35f * Unit()) * sx;
    const std::uint32_t alpha = 140u + BlowX() % 115u;
    const double life = 0.8 + 0.3999999999999999 * EffectRandom();
    float at[3] = {Q[0] + rho * std::cos(t1), Q[1], Q[2] + rho * std::sin(t1)};
    if (spread) {
      const float t2 = UnitBelowOne() * kTwoPi;
      // Added to the first offset of 0 to 1 sx, this puts a start 0.6 to 2.6 sx from the centre.
      at[0] += 1.6f * sx * std::cos(t2);
      at[2] += 1.6f * sx * std::sin(t2);
    }
    CBillboard* b = NewBillboard("ball_02", Template(at, s0, s0, WithAlpha(0xC86432u, alpha)), 5, life);
    const float bAngle = UnitBelowOne() * kTwoPi;
    const float aAngle = UnitBelowOne() * kTwoPi;
    float d[3];
    BlowDirection(aAngle, bAngle, d);
    const float k = 1.8f - 1.4f * Unit();
    const float m = 1.0f + Unit();
    // Between one and two times `lift`, so the landing call with 6 gives 6 to 12.
    const float g = lift + lift * Unit();
    if (!b) continue;
    const float v[3] = {k * d[0] * m * sx, (g + k * d[1]) * sx, k * d[2] * m * sx};
    const float fall[3] = {0.0f, -30.0f, 0.0f};
    Ballistic(b, v, fall, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
}

// Places, poses and renders the block and also fires the landing and break events, which therefore
// depend on drawing. It returns false once, when the time is up and the mesh has been released.
bool CCrush::Draw() {
  if (!mesh) return true;
  if (elapsed >= kRise + 1.5 + 0.8) {
    mesh->Release();
    mesh = nullptr;
    return false;
  }
  const double f = std::min(elapsed / kRise, 1.0);
  mesh->position[0] = position[0];
  // The square makes the rise start slowly and speed up. In heights of size[1] the block stands at
  // -2.6 for f = 0, at -2.1 for f = 0.5 and rests at -0.6.
  mesh->position[1] = position[1] + static_cast<float>(1.0 - f * f) * sink - 0.6f * size[1];
  mesh->position[2] = position[2];
  for (int i = 0; i < 3; ++i) mesh->scale[i] = 1.2f * size[i];
  mesh->rotation[0] = 0.0f;
  mesh->rotation[1] = yaw;
  mesh->rotation[2] = 0.0f;
  // A flag with >= still catches a mark that a long frame jumped over. If both marks were jumped,
  // landing and break happen in the same draw.
  if (!landed && elapsed >= kRise) {
    landed = 1;
    Debris(24, 6.0f, true);
  }
  if (!broken && elapsed >= kRise + 0.8) {
    broken = 1;
    const float ground[3] = {position[0], position[1] + 1.0f, position[2]};
    SpawnFlatPrimitive("circle_11", ground, 0.7, 8.0f * size[0], 0xC8C86432u, 5);
    Debris(12, 8.0f, false);
    PlayEffectSound("ef060", 100, 0.0);
    PlayEffectSound("ef061", 100, 0.0);
  }
  // The break animation from its start to the break clock.
  if (mesh->controller) {
    // Rewinding before advancing by the whole clock makes the pose depend on breakClock alone, not
    // on how often Draw runs.
    mesh->SetAnimation(0, 0.0);
    mesh->AdvanceAnimation(breakClock);
  }
  mesh->flags |= D3DObject::kRebuildWorld;
  // A step of 0.0 applies the placement set above without moving time on, as the animation has
  // already been advanced.
  mesh->Update(0.0);
  const double fade = elapsed - (kRise + 1.0 + 0.8);
  int alpha = 255;
  // The fade takes half a second: 0.25 s in, alpha is 127, and it reaches 0 at 2.45, the moment
  // the mesh is released.
  if (fade > 0.0) alpha = static_cast<int>(std::clamp(1.0 - 2.0 * fade, 0.0, 1.0) * 255.0);
  ForEachMeshContainer(mesh->root, ContainerAlpha, &alpha);
  if (fade > 0.0) {
    // Only the states that could be read are set and given back.
    varune::graphic::state_entries_t states;
    states.render(D3DRS_ALPHABLENDENABLE, TRUE);
    states.render(D3DRS_ALPHATESTENABLE, FALSE);
    states.render(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.render(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states.render(D3DRS_ZWRITEENABLE, FALSE);
    mesh->Render();
  } else {
    mesh->Render();
  }
  return true;
}

}  // namespace efEffect
