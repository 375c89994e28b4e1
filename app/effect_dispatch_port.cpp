/*
 * Fills a table of callbacks and installs it as the puppet's effect port, so that puppet code can
 * create, move, register and destroy effects without using CEffect itself. A callback that takes
 * an effect casts the port's pointer back to CEffect and forwards the call. New effects come by
 * two ways: a request is copied field by field for the dispatcher, or a catalog builder is looked
 * up by name and given named arguments.
 */
#include "app/effect_dispatch_port.h"

#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"
#include "puppet/effect_port.h"
#include "vlib/d3dx_math.h"

namespace {

namespace dispatch_port = varune::puppet::effect_port;

// Undoes the cast of AsPortEffect, so only pointers that were made from a CEffect may come in
// here.
CEffect* AsEffect(dispatch_port::effect_t* e) { return reinterpret_cast<CEffect*>(e); }
dispatch_port::effect_t* AsPortEffect(CEffect* e) { return reinterpret_cast<dispatch_port::effect_t*>(e); }

efEffect::catalog::Arg PortArg(const char* name, efEffect::catalog::ArgKind kind) {
  efEffect::catalog::Arg a;
  a.name = name;
  a.kind = kind;
  return a;
}

efEffect::catalog::Result PortBuild(const char* builder, std::vector<efEffect::catalog::Arg> args) {
  efEffect::catalog::Call call;
  // A name the catalog does not know ends in an empty Result, and nothing is built.
  if (!efEffect::catalog::FindBuilder(builder, &call.builder)) return {};
  call.args = std::move(args);
  return efEffect::catalog::Build(call);
}

efEffect::catalog::Arg PortPoint(const char* name, const float p[3]) {
  auto a = PortArg(name, efEffect::catalog::ArgKind::kPoint);
  for (int i = 0; i < 3; ++i) a.point[i] = p[i];
  return a;
}
efEffect::catalog::Arg PortReal(const char* name, double v) {
  auto a = PortArg(name, efEffect::catalog::ArgKind::kReal);
  a.real = v;
  return a;
}

}  // namespace

void InstallEffectDispatcher() {
  dispatch_port::operations_t o;
  // The puppet's effect part keeps what it gets: the owning variant.
  o.dispatch = [](const dispatch_port::request_t& q) -> dispatch_port::effect_t* {
    EffectRequest r;
    r.id = q.id;
    for (int i = 0; i < 3; ++i) {
      r.position[i] = q.position[i];
      r.target[i] = q.target[i];
    }
    // The port has one angle and one scale; they go into the first component, and the others keep
    // what EffectRequest starts with.
    r.rotation[0] = q.angle;
    r.scale[0] = q.scale;
    r.sub_kind = q.sub_kind;
    r.param1 = q.parameter[0];
    r.param2 = q.parameter[1];
    // release() gives up the owning pointer, so the effect outlives this call and the port's
    // destroy can delete it later.
    return AsPortEffect(DispatchEffectOwned(r).release());
  };
  o.is_registered = [](dispatch_port::effect_t* e) { return (AsEffect(e)->flags & CEffect::EFFECT_REGISTERED) != 0; };
  o.register_effect = [](dispatch_port::effect_t* e) { AsEffect(e)->Register(1); };
  o.unregister = [](dispatch_port::effect_t* e) { AsEffect(e)->Unregister(); };
  o.owned = [](dispatch_port::effect_t* e) { return (AsEffect(e)->flags & CEffect::EFFECT_EXTERNAL) != 0; };
  o.set_owned = [](dispatch_port::effect_t* e, bool on) {
    if (on) AsEffect(e)->flags |= CEffect::EFFECT_EXTERNAL;
    else AsEffect(e)->flags &= ~CEffect::EFFECT_EXTERNAL;
  };
  o.set_position = [](dispatch_port::effect_t* e, const float p[3]) {
    const D3DXVECTOR3 v(p[0], p[1], p[2]);
    AsEffect(e)->SetPosition(&v);
  };
  o.set_scale = [](dispatch_port::effect_t* e, float s) { AsEffect(e)->SetScale(s); };
  o.destroy = [](dispatch_port::effect_t* e) { delete AsEffect(e); };
  o.large_smoke = [](const float p[3], float size, std::uint32_t colour, float rate, float spread, float elapsed) {
    auto c = PortArg("colour", efEffect::catalog::ArgKind::kColour);
    c.integer = colour;
    const efEffect::catalog::Result r =
        PortBuild("CSmoke", {PortPoint("position", p), PortReal("size", size), c, PortReal("real0", 0.0),
                             PortReal("rate", rate), PortReal("spread", spread), PortReal("time0", 0.0)});
    // The elapsed time is no builder argument, so it is set afterwards, and only when the build
    // gave an effect; the return value reports the same test.
    if (r.effect) r.effect->elapsed = elapsed;
    return r.effect != nullptr;
  };
  o.dust_puff = [](const float p[3], float size) {
    PortBuild("SpawnDustPuff", {PortPoint("position", p), PortReal("scale", size)});
  };
  o.update_group = [] { return EffectSpawnFlag; };
  o.set_update_group = [](std::uint8_t v) { EffectSpawnFlag = v; };
  dispatch_port::install(&o);
}
