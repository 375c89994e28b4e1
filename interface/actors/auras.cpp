/*
 * Builds the auras of an actor and drives them step by step. set_auras merges the requested kinds
 * and passes them to the actor, while make_aura turns a kind number into the matching class. Pulse
 * auras count down in tick, ask locate_aura where the actor is and emit a ring there; resident
 * auras use the same lookup to move and fade one lasting effect. World auras also join a shared
 * weak list, through which preroll_auras ticks them directly, past the checks in advance.
 */
#include "interface/actors/auras.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "interface/actors/actor.h"
#include "interface/actors/condition_icons.h"
#include "interface/actors/effect_tables.h"
#include "puppet/display.h"
#include "render/d3d_transform.h"
#include "vlib/effect_port.h"

namespace varune::Interface {

namespace detail_auras {

namespace catalog = efEffect::catalog;

constexpr std::int32_t kResidentRow = 38;

core::core_t* scene_of(const std::shared_ptr<actor_t>& actor) {
  return actor && actor->core ? actor->core->scene_core : nullptr;
}

// The offset is stretched by the puppet's scale before it is added; depth takes the horizontal
// scale, like x.
D3DXVECTOR3 world_position(const puppet::implement_t& p) {
  return {p.position[0] + p.offset[0] * p.scale_x, p.position[1] + p.offset[1] * p.scale_y,
          p.position[2] + p.offset[2] * p.scale_x};
}

// Enters a world aura in the registry after dropping dead entries.
void enlist(const std::shared_ptr<aura_i>& aura) {
  std::vector<std::weak_ptr<aura_i>>& list = aura_registry();
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  list.push_back(aura);
}

void spawn_ring(const ring_aura_t::ring_t& ring, const D3DXVECTOR3& at, float radius, float size) {
  catalog::Call call;
  call.builder = ring.spawner;
  call.args = {catalog::PointArg("position", at.x, at.y, at.z), catalog::RealArg("radius", radius),
               catalog::RealArg("size", size)};
  // Ring5 takes its index under the name "element", the other spawners as "colour". A negative
  // index sends neither argument.
  if (ring.index >= 0)
    call.args.push_back(
        catalog::IntegerArg(ring.spawner == catalog::Builder::SpawnAuraRing5 ? "element" : "colour", ring.index));
  catalog::Build(call);
}

// The burst of each pulse kind: row, period, spawner, particle factor,
// colour or element, offset.
struct pulse_kind_t {
  std::int32_t kind;
  std::int32_t row;
  double period;
  catalog::Builder spawner;
  float factor;
  std::int32_t index;
  float lift;
  float back;
};
// Kinds 4, 8 and 14 to 21 have no entry here because make_aura builds them itself. The row goes to
// find_singlyinf for the aura's extent, and only kind 3 is shifted, by -1 in depth.
constexpr pulse_kind_t kPulses[] = {
    {1, 33, 0.1, catalog::Builder::SpawnAuraRingRaised, 0.7f, -1, 0.0f, 0.0f},
    {2, 36, 0.1, catalog::Builder::SpawnAuraRing3, 1.2f, -1, 0.0f, 0.0f},
    {3, 37, 0.1, catalog::Builder::SpawnAuraRingRaised, 0.7f, -1, 0.0f, -1.0f},
    {5, 90, 0.075, catalog::Builder::SpawnAuraRing, 1.2f, -1, 0.0f, 0.0f},
    {6, 91, 0.3, catalog::Builder::SpawnAuraRing4, 1.2f, 4, 0.0f, 0.0f},
    {7, 92, 0.3, catalog::Builder::SpawnAuraRing4, 1.2f, 1, 0.0f, 0.0f},
    {9, 93, 0.3, catalog::Builder::SpawnAuraRing4, 1.2f, 3, 0.0f, 0.0f},
    {10, 94, 0.3, catalog::Builder::SpawnAuraRing4, 1.2f, 2, 0.0f, 0.0f},
    {11, 95, 0.3, catalog::Builder::SpawnAuraRing4, 1.2f, 6, 0.0f, 0.0f},
    {12, 96, 0.3, catalog::Builder::SpawnAuraRing4, 1.2f, 7, 0.0f, 0.0f},
    {13, 97, 0.15, catalog::Builder::SpawnAuraRing6, 1.2f, -1, 0.0f, 0.0f},
};

// T only selects the class; the behaviour comes from the table entry. make_pre_shared supplies the
// self pointer that the constructors take first, so an aura can enter lists while it is still
// being built.
template <class T>
std::shared_ptr<aura_t> make_ring(core::core_t& core, const std::shared_ptr<actor_t>& actor, const pulse_kind_t& k,
                                  const aura_scale_t& scale) {
  const ring_aura_t::ring_t ring{k.spawner, k.factor, k.index, D3DXVECTOR3(0.0f, k.lift, k.back)};
  return pre_shared::make_pre_shared<T>(core, actor, k.row, scale, k.period, ring);
}

}  // namespace detail_auras

namespace das = detail_auras;

// --- helpers ---

float actor_aura_size(const actor_t* actor) {
  if (!actor || !actor->info() || std::isnan(actor->info()->width)) return 5.0f;
  // An actor without a puppet counts as scale 1. A width of 2, a puppet scale of 1.5 and a
  // relative scale of 1 give 2 × 5 × 1.5 = 15.
  const float h = actor->puppet ? actor->puppet->impl->scale_h : 1.0f;
  return actor->info()->width * 5.0f * h * actor->relative_scale;
}

aura_extent_t aura_extent(const singlyinf_t* row, const actor_t* actor) {
  aura_extent_t e;
  if (row) {
    // A NaN ratio marks a row with a fixed size; any other ratio multiplies the actor's own size.
    e.size = std::isnan(row->size_ratio) ? row->fixed_size : actor_aura_size(actor) * row->size_ratio;
    e.pull = row->pull;
  } else {
    e.size = actor_aura_size(actor);
    e.pull = 0.0f;
  }
  return e;
}

// Callers must check the result before using the outputs: on 0 nothing is written, and on -1
// position and size keep whatever the caller put in them.
int locate_aura(const aura_t& aura, D3DXVECTOR3& position, float& size, double& alpha) {
  const std::shared_ptr<actor_t> actor = aura.actor.lock();
  if (!actor || !actor->puppet) return 0;
  puppet::implement_t& p = *actor->puppet->impl;
  alpha = puppet::combine_alpha(p.alpha_tokens);
  if (alpha <= 0.25) return -1;
  position = das::world_position(p);
  // The puppet's current scale is applied on each call, while extent was fixed when the aura was
  // made. An extent of 7 at scale 0.5 gives 3.5 / 1.75 = 2.
  size = p.scale_x * aura.extent.size / 1.75f;
  const float distance = p.depth_bias + aura.extent.pull;
  if (distance != 0.0f) {
    float point[3] = {position.x, position.y, position.z};
    // The size goes in by pointer along with the point, so it has to be complete before this call.
    PullTowardCamera(point, &size, distance);
    position = D3DXVECTOR3(point[0], point[1], point[2]);
  }
  return 1;
}

// The entries are weak, so being listed never keeps an aura alive. Readers must lock each one and
// expect it to be gone.
std::vector<std::weak_ptr<aura_i>>& aura_registry() {
  static std::vector<std::weak_ptr<aura_i>> registry;
  return registry;
}

// --- the family ---

aura_t::aura_t(const std::shared_ptr<aura_t>& self, const std::shared_ptr<actor_t>& owner, const singlyinf_t* row,
               const aura_scale_t& value)
    : enable_pre_shared_from_this(self),
      actor(owner),
      extent(aura_extent(row, owner.get())),
      world(owner && owner->world),
      scale(value) {}

pulse_aura_t::pulse_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core,
                           const std::shared_ptr<actor_t>& owner, std::int32_t row, const aura_scale_t& value,
                           double seconds)
    : aura_t(self, owner, find_singlyinf(row), value), period(seconds) {
  // This pointer shares self's ownership count but points at the advancer base, so the list sees
  // the right subobject without a second owner being created.
  core.advance_list.add(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
  if (world) das::enlist(std::shared_ptr<aura_i>(self, static_cast<aura_i*>(this)));
}

void pulse_aura_t::tick(double dt) {
  remaining -= dt;
  // The NaN test is needed because NaN > 0 is false and would otherwise cause a burst on every
  // tick.
  if (remaining > 0.0 || std::isnan(remaining)) return;
  D3DXVECTOR3 position;
  float size = 0.0f;
  double alpha = 0.0;
  const int r = locate_aura(*this, position, size, alpha);
  if (r == 0) {
    // Infinity stays infinity however much time is subtracted, so an aura whose actor is gone
    // never bursts again.
    remaining = std::numeric_limits<double>::infinity();
    return;
  }
  if (r == 1) emit(position, scale, size);
  // The period restarts in full and the overshoot is dropped, so bursts fall on whole steps. With
  // period 0.075 and steps of 1/30 s, the rest goes 0.042, 0.008, -0.025: one burst every third
  // step. A faint actor skips its burst but still starts a new period.
  remaining = period;
}

// The pause and inversion checks stand here and not in tick, so the preroll can tick an aura
// regardless of them.
void pulse_aura_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  if (is_inverted(actor.lock(), world)) return;
  tick(step.advance_time);
}

ring_aura_t::ring_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core,
                         const std::shared_ptr<actor_t>& owner, std::int32_t row, const aura_scale_t& value,
                         double seconds, const ring_t& kind)
    : pulse_aura_t(self, core, owner, row, value, seconds), ring(kind) {}

void ring_aura_t::emit(const D3DXVECTOR3& position, const aura_scale_t& value, float size) {
  // The scope object must live until spawn_ring returns, since the flag it sets applies to effects
  // spawned meanwhile: 0 for world auras, 1 for the rest.
  EffectSpawnFlagScope group(world ? 0 : 1);
  // For kind 2 with size 3, spread 1.5 and scale size 2, the radius is 4.5 and the particle size 2
  // × 1.2 = 2.4.
  das::spawn_ring(ring, position + ring.offset, size * value.spread, value.size * ring.factor);
}

resident_aura_t::resident_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core,
                                 const std::shared_ptr<actor_t>& owner, const aura_scale_t& value)
    : aura_t(self, owner, find_singlyinf(das::kResidentRow), value), row(find_singlyinf(das::kResidentRow)) {
  // Without the row, or with the actor already gone, no effect is made and the aura never enters
  // the advance list.
  if (row) {
    D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
    float size = 0.0f;
    double alpha = 0.0;
    // A faint actor (-1) still gets its effect here; tick places and sizes it once the actor is
    // visible enough.
    if (locate_aura(*this, position, size, alpha) != 0) {
      size *= scale.spread;
      std::unique_ptr<CEffect> made;
      {
        EffectSpawnFlagScope group(world ? 0 : 1);
        const float at[3] = {position.x, position.y, position.z};
        made = RequestEffectOwned(row->effect, at, nullptr, size);
      }
      if (made) {
        // Ownership passes to a raw pointer because a registered effect may be deleted elsewhere.
        // From here on the life token must be checked before each use of the pointer.
        effect = made.release();
        effect_life = effect->LifeToken();
        // This remembers how the effect started. If the flag is later found cleared, tick takes
        // the effect as finished and drops it.
        registered = (effect->flags & CEffect::EFFECT_REGISTERED) != 0;
        effect->SetAlpha(static_cast<int>(std::clamp(alpha * 255.0, 0.0, 255.0)));
      }
      core.advance_list.add(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
    }
  }
  if (world) das::enlist(std::shared_ptr<aura_i>(self, static_cast<aura_i*>(this)));
}

resident_aura_t::~resident_aura_t() { drop_effect(); }

// It can be called repeatedly, since the pointer is cleared each time; the destructor relies on
// this after an earlier drop.
void resident_aura_t::drop_effect() {
  // An effect the registry already deleted has expired its token.
  if (effect && !effect_life.expired()) delete effect;
  effect = nullptr;
}

void resident_aura_t::tick(double dt) {
  if (!effect) return;
  // This test must come before any access through effect, including the flag test below.
  if (effect_life.expired()) {
    effect = nullptr;
    return;
  }
  if (registered && !(effect->flags & CEffect::EFFECT_REGISTERED)) {
    drop_effect();
    return;
  }
  D3DXVECTOR3 position;
  float size = 0.0f;
  double alpha = 0.0;
  const int r = locate_aura(*this, position, size, alpha);
  if (r == 0) {
    drop_effect();
    return;
  }
  // Alpha is written for a faint actor too, so the effect goes on fading while its position and
  // scale stay as last set.
  effect->SetAlpha(static_cast<int>(std::clamp(alpha * 255.0, 0.0, 255.0)));
  if (r == 1) {
    effect->SetPosition(&position);
    effect->SetScale(size * scale.spread);
  }
  // A registered effect is only moved and faded here. An unregistered one is also advanced and
  // updated by this aura, and deleted as soon as Update returns false.
  if (registered) return;
  effect->Advance(dt);
  if (!effect->Update(dt)) drop_effect();
}

void resident_aura_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  // During an inversion an unregistered effect gets a step of zero: its own animation halts, but
  // it still follows the actor's position and alpha.
  const double dt = (!registered && is_inverted(actor.lock(), world)) ? 0.0 : step.advance_time;
  tick(dt);
}

manpu_aura_t::manpu_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core,
                           const std::shared_ptr<actor_t>& owner, std::vector<std::int32_t> images,
                           const aura_scale_t& value)
    : aura_t(self, owner, nullptr, value) {
  // No row applies to a symbol, so the extent worked out by the base is replaced with a neutral
  // one. The manpu_t runs its own timing and drawing, so this aura joins neither the advance list
  // nor the registry.
  extent = aura_extent_t{1.0f, 0.0f};
  manpu = make_manpu(core, owner, std::move(images), scale.spread);
}

void manpu_aura_t::set_scale(const aura_scale_t& value) {
  if (value == scale) return;
  scale = value;
  // The new spread takes effect at the symbol's next prepare, which calls icon_scale each time the
  // actor can be placed on screen.
  if (manpu) manpu->symbol_scale = value.spread;
}

std::shared_ptr<aura_t> make_aura(core::core_t& core, const std::shared_ptr<actor_t>& actor, std::int32_t kind,
                                  const aura_scale_t& scale) {
  for (const das::pulse_kind_t& k : das::kPulses) {
    if (k.kind != kind) continue;
    switch (kind) {
      case 1: return das::make_ring<smoke_aura_t>(core, actor, k, scale);
      case 2: return das::make_ring<watery_aura_t>(core, actor, k, scale);
      case 3: return das::make_ring<smoke2_aura_t>(core, actor, k, scale);
      case 5: return das::make_ring<red_aura_t>(core, actor, k, scale);
      case 13: return das::make_ring<evasion_aura_t>(core, actor, k, scale);
      // Kinds 6, 7 and 9 to 12 share this class and differ only in table row and colour.
      default: return das::make_ring<pulse2_aura_t>(core, actor, k, scale);
    }
  }
  if (kind == 4) return pre_shared::make_pre_shared<twinkle_aura_t>(core, actor, scale);
  if (kind == 8) return pre_shared::make_pre_shared<angry_aura_t>(core, actor, std::vector<std::int32_t>{1019, 1020}, scale);
  if (kind >= 14 && kind <= 21) {
    // Kinds 14 to 20 map to elements 0 to 6, so 16 gives 2; kind 21 breaks the run and gives 12.
    const das::pulse_kind_t k{kind, 98, 0.1, efEffect::catalog::Builder::SpawnAuraRing5, 1.2f,
                              kind == 21 ? 12 : kind - 14, 0.0f, 0.0f};
    return das::make_ring<element_aura_t>(core, actor, k, scale);
  }
  return nullptr;
}

void preroll_auras() {
  EffectUpdateMaskScope keep(EffectUpdateMask);
  for (int i = 0; i < 30; ++i) {
    std::vector<std::weak_ptr<aura_i>>& list = aura_registry();
    // The list is walked by index with its size read afresh, and n stays put after an erase
    // because the next entry has moved into that slot. The locked pointer keeps the aura alive
    // during its tick.
    for (std::size_t n = 0; n < list.size();) {
      if (std::shared_ptr<aura_i> aura = list[n].lock()) {
        aura->tick(1.0 / 30.0);
        ++n;
      } else {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(n));
      }
    }
    EffectUpdateMask = 0xFFFFFFFDu;
    effect_port::apply_scene();
    effect_port::apply_lights();
    effect_port::update(1.0 / 30.0);
    if (effect_port::scene_applied()) effect_port::clear_scene_flags();
  }
}

void set_auras(actor_t& actor, const std::vector<aura_value_t>& auras) {
  std::map<std::int32_t, aura_scale_t> merged;
  for (const aura_value_t& v : auras) {
    // Each kind starts from zero and takes the larger value per component: (1, 2) and (1.5, 0.5)
    // merge to (1.5, 2). Negative values therefore end up as zero.
    auto [it, fresh] = merged.try_emplace(v.kind, aura_scale_t{0.0f, 0.0f});
    if (v.scale.spread > it->second.spread) it->second.spread = v.scale.spread;
    if (v.scale.size > it->second.size) it->second.size = v.scale.size;
  }
  for (std::int32_t kind = 0; kind < kAuraKinds; ++kind) {
    if (auto it = merged.find(kind); it != merged.end()) {
      actor.set_aura(aura_value_t{kind, it->second}, true);
    } else if (actor.mark_table.count(kind)) {
      actor.set_aura(aura_value_t{kind, aura_scale_t{1.0f, 1.0f}}, false);
    }
  }
  // The table is replaced last because the loop above still compares against the old one.
  actor.mark_table = std::move(merged);
}

}  // namespace varune::Interface
