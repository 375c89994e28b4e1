#pragma once
// Effects by number: an EffectRequest names an effect id from 1 to 725 and
// where and how to show it; DispatchEffect builds what the id stands for
// (catalogue effects, billboards, engine objects and sound cues).
//
// A few ids hand back their main object (ReturnsObject); most of those come
// back unregistered and would never run unless a keeper registers them. The
// plain entry points are for callers that ignore the result: they delete
// such an object at once (it would never have run) and return only a
// registered one, which the registry owns. Keepers use the owning variants
// and take the object over.
//
// Main thread only.
#include <cstdint>
#include <cstring>
#include <memory>

class CEffect;

// A 32-bit request parameter: a float for most ids, an integer for the
// damage pop-ups (the number to show).
struct EffectParam {
  std::uint32_t bits = 0;

  EffectParam() = default;
  EffectParam(float value) { std::memcpy(&bits, &value, sizeof bits); }  // NOLINT: a float by default
  static EffectParam Int(std::int32_t value) {
    EffectParam p;
    std::memcpy(&p.bits, &value, sizeof value);
    return p;
  }
  float AsFloat() const {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  std::int32_t AsInt() const {
    std::int32_t i;
    std::memcpy(&i, &bits, sizeof i);
    return i;
  }
  // NaN counts as not zero.
  bool IsZero() const { return AsFloat() == 0.0f; }
};

struct EffectRequest {
  std::int32_t id = 0;
  double time = 0.0;  // the effects' starting clock; negative delays them
  float position[3] = {0.0f, 0.0f, 0.0f};
  float target[3] = {0.0f, 0.0f, 0.0f};
  float rotation[3] = {0.0f, 0.0f, 0.0f};
  float scale[3] = {0.0f, 0.0f, 0.0f};  // only the first is read
  std::int32_t sub_kind = 0;             // colour variant; 0 and others: default colours
  EffectParam param1;
  EffectParam param2;
};

// The request RequestEffect builds: id, position, target (zero when null),
// scale as the first scale component, every other field zero.
EffectRequest MakeEffectRequest(int id, const float position[3], const float* target, float scale);

// Fire and forget: an unregistered main object is deleted at once; returns
// the registered main object (the registry's) or null.
CEffect* DispatchEffect(const EffectRequest& request);
CEffect* RequestEffect(int id, const float position[3], const float* target, float scale);
// Scale 1.0, no target.
CEffect* RequestEffectAt(int id, const float position[3]);

// For keepers: the main object, registered or not, now the caller's. A
// registered one stays in the registry until the caller deletes it; put it
// into an EffectHolder (or set EFFECT_EXTERNAL) so that the registry does
// not delete it when it ends.
std::unique_ptr<CEffect> DispatchEffectOwned(const EffectRequest& request);
std::unique_ptr<CEffect> RequestEffectOwned(int id, const float position[3], const float* target, float scale);

// Whether the id's case returns its main object, and whether that object
// comes back unregistered.
bool ReturnsObject(int id);
bool ReturnsUnregistered(int id);

// Sees what the dispatcher builds outside the catalogues (tests, the
// gallery): the engine objects with their arguments and the sound cues.
namespace efEffect::catalog {
struct Arg;
}
class DispatchTrace {
 public:
  virtual ~DispatchTrace() = default;
  virtual void Engine(const char* name, const efEffect::catalog::Arg* args, int count) = 0;
  virtual void Sound(const char* name, int volume, double delay) = 0;
  // Every request handed to DispatchEffect or DispatchEffectOwned, before
  // it is built.
  virtual void Request(const EffectRequest& request) { (void)request; }
};
// Null stops tracing; returns the previous trace.
DispatchTrace* SetDispatchTrace(DispatchTrace* trace);
