#pragma once
// Auras: lasting marks on an actor while its unit is in some state. A pulse
// aura bursts a ring of coloured particles round the actor every period; a
// resident aura keeps one effect alive on the actor; an anger aura shows a
// comic symbol over its head. Each actor has one slot per kind (1..21); the
// actor makes, keeps and drops them (actor_t::set_aura, set_status).
//
// An aura follows its actor, fades with it, pauses while a time stop
// inverts the actor's colours (world auras only), and goes idle for good
// once the actor is gone. World pulse and resident auras enter the
// program-wide aura registry, which preroll_auras brings one second
// forward at once. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/ports/actor_init.h"
#include "effect/catalog/manifest.h"
#include "vlib/advancer.h"
#include "vlib/d3dx_math.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

class CEffect;

namespace varune::Interface {

class actor_t;
class manpu_t;
struct singlyinf_t;

// aura_scale_t, aura_value_t: battle/ports/actor_init.h.
// The base size of the mark for an actor and the extra distance it is
// drawn toward the camera.
struct aura_extent_t {
  float size = 5.0f;
  float pull = 0.0f;
};

inline constexpr std::int32_t kAuraKinds = 22;  // slots 0..21; 0 is never filled

// Registered in the aura registry.
class aura_i {
 public:
  virtual ~aura_i() = default;
  virtual void tick(double dt) = 0;
};

class aura_t : public pre_shared::enable_pre_shared_from_this<aura_t> {
 public:
  aura_t(const std::shared_ptr<aura_t>& self, const std::shared_ptr<actor_t>& owner, const singlyinf_t* row,
         const aura_scale_t& scale);
  virtual ~aura_t() = default;
  virtual void set_scale(const aura_scale_t& value) { scale = value; }

  std::weak_ptr<actor_t> actor;
  aura_extent_t extent;
  bool world = false;
  aura_scale_t scale;
};

class pulse_aura_t : public aura_t, public aura_i, public advancer::node_t {
 public:
  pulse_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core, const std::shared_ptr<actor_t>& owner,
               std::int32_t row, const aura_scale_t& scale, double period);
  void tick(double dt) override;
  void advance(const inputter::state_t& step) override;
  virtual void emit(const D3DXVECTOR3& position, const aura_scale_t& scale, float size) = 0;

  double period;
  double remaining = 0.0;  // the first burst comes at the first tick
};

// A pulse aura whose burst is one ring spawner of the effect catalogue:
// radius = size × spread, particle size = the scale's size × `factor`,
// with the spawner's colour or element `index` (-1: none), lifted by
// `offset` from the actor's position.
class ring_aura_t : public pulse_aura_t {
 public:
  struct ring_t {
    efEffect::catalog::Builder spawner;
    float factor;
    std::int32_t index;
    D3DXVECTOR3 offset;
  };
  ring_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core, const std::shared_ptr<actor_t>& owner,
              std::int32_t row, const aura_scale_t& scale, double period, const ring_t& ring);
  void emit(const D3DXVECTOR3& position, const aura_scale_t& scale, float size) override;

  ring_t ring;
};
// The kinds by their burst.
class smoke_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};
class smoke2_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};
class watery_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};
class red_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};
class evasion_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};
class element_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};
class pulse2_aura_t final : public ring_aura_t {
 public:
  using ring_aura_t::ring_aura_t;
};

// Keeps the effect of "btSingly" row 38 on the actor. The effect is held
// by its life token: one the registry deleted is never touched again.
class resident_aura_t : public aura_t, public aura_i, public advancer::node_t {
 public:
  resident_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core, const std::shared_ptr<actor_t>& owner,
                  const aura_scale_t& scale);
  ~resident_aura_t() override;
  void tick(double dt) override;
  void advance(const inputter::state_t& step) override;
  // Deletes the effect if it still lives.
  void drop_effect();

  const singlyinf_t* row = nullptr;
  CEffect* effect = nullptr;
  std::weak_ptr<const void> effect_life;
  bool registered = false;
};
class twinkle_aura_t final : public resident_aura_t {
 public:
  using resident_aura_t::resident_aura_t;
};

// A comic symbol over the actor; it moves and flickers by itself.
class manpu_aura_t : public aura_t {
 public:
  manpu_aura_t(const std::shared_ptr<aura_t>& self, core::core_t& core, const std::shared_ptr<actor_t>& owner,
               std::vector<std::int32_t> images, const aura_scale_t& scale);
  void set_scale(const aura_scale_t& value) override;

  std::shared_ptr<manpu_t> manpu;
};
class angry_aura_t final : public manpu_aura_t {
 public:
  using manpu_aura_t::manpu_aura_t;
};

// The aura of a kind (1..21) on the actor, or empty for any other kind.
std::shared_ptr<aura_t> make_aura(core::core_t& core, const std::shared_ptr<actor_t>& actor, std::int32_t kind,
                                  const aura_scale_t& scale);

// The extent of a new aura from its row (null: the actor's own size).
aura_extent_t aura_extent(const singlyinf_t* row, const actor_t* actor);
// The row's width × 5 × the puppet's horizontal scale × the relative
// scale; 5 without an actor or a width.
float actor_aura_size(const actor_t* actor);
// 0: the actor is gone; -1: it is faint (alpha <= 0.25, only alpha
// written); 1: position and size written, pulled toward the camera.
int locate_aura(const aura_t& aura, D3DXVECTOR3& position, float& size, double& alpha);

// The registry of world auras; dead entries are dropped as met.
std::vector<std::weak_ptr<aura_i>>& aura_registry();
// 30 ticks of 1/30 s for every registered aura, each followed by an effect
// update of 1/30 s with group 2 held still; the mask is put back after.
void preroll_auras();

// The aura half of actor_t::set_status: kinds merged component-wise
// (largest), every kind in the set built anew, the others dropped.
void set_auras(actor_t& actor, const std::vector<aura_value_t>& auras);

}  // namespace varune::Interface
