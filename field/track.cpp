/*
 * Recomputes an object's placement on each step from the base values held in its track, instead of
 * adding to the last step's result. StepObjectTrack advances the track's clock, runs the started
 * keys in list order on local copies and writes the outcome to the object at the end. Tracks are
 * found by searching the shared list from the front, so a second track for the same object waits
 * until the first is removed.
 */
#include "field/track.h"

#include <algorithm>
#include <cmath>

#include "script/LuaScript.h"

namespace detail_field_track {

// The working values of one step: position, offset, scale, pivot, rotation
// and colour.
struct Placement {
  // The order follows key kinds 7 to 11, because StepObjectTrack indexes this array with kind -
  // kTrackPosition: rotation, kind 11, is v[4].
  D3DXVECTOR3 v[5];
  D3DXVECTOR4 colour;
};

Placement FromTrack(const olvast::ObjectTrack& t) {
  return Placement{{t.base_position, t.base_offset, t.base_scale, t.base_pivot, t.base_rotation}, t.base_colour};
}

Placement FromObject(const olvast::CObject& o) {
  return Placement{{o.position, o.offset, o.scale, o.pivot, o.rotation}, o.colour};
}

float Curve(const olvast::TrackKey& key, double u) {
  return key.curve ? key.curve(u) : olvast::RunLuaCurve(key.curve_name, u);
}

// current = base + (target - base) × a, then base = base + (target - base) × b,
// for each component whose target is a number.
void Blend(float* current, float* base, const float* target, int n, float a, float b) {
  for (int i = 0; i < n; ++i) {
    if (std::isnan(target[i])) continue;
    const float d = target[i] - base[i];
    current[i] = base[i] + d * a;
    // The base moves to where the key will end, so the next key continues from there even while
    // this one still runs. From base 0, a target of 10 at a = 0.5 gives current 5 and, with b = 1,
    // base 10; a following target of 20 at a = 0.25 gives 12.5.
    base[i] = base[i] + d * b;
  }
}

std::vector<olvast::ObjectTrack>::iterator Find(const olvast::CObject* object) {
  auto& tracks = olvast::ObjectTracks();
  // An expired track locks to null, so a null object would match the first expired track;
  // StepObjectTrack rejects null before searching.
  return std::find_if(tracks.begin(), tracks.end(),
                      [object](const olvast::ObjectTrack& t) { return t.object.lock().get() == object; });
}

}  // namespace detail_field_track

namespace olvast {

namespace dft = detail_field_track;

std::vector<ObjectTrack>& ObjectTracks() {
  static std::vector<ObjectTrack> tracks;
  return tracks;
}

void AddObjectTrack(const ObjectPtr& object, std::vector<TrackKey> keys) {
  if (!object) return;
  ObjectTrack t;
  t.object = object;
  t.base_position = object->position;
  t.base_offset = object->offset;
  t.base_scale = object->scale;
  t.base_pivot = object->pivot;
  t.base_rotation = object->rotation;
  t.base_colour = object->colour;
  t.keys = std::move(keys);
  ObjectTracks().push_back(std::move(t));
}

ObjectTrack* FindObjectTrack(const CObject* object) {
  auto it = dft::Find(object);
  return it == ObjectTracks().end() ? nullptr : &*it;
}

bool RemoveObjectTrack(const CObject* object) {
  auto it = dft::Find(object);
  if (it == ObjectTracks().end()) return false;
  ObjectTracks().erase(it);
  return true;
}

bool StepObjectTrack(const ObjectPtr& object, double frame_time) {
  // The track of an object that is gone is never stepped.
  if (!object) return false;
  auto it = dft::Find(object.get());
  if (it == ObjectTracks().end()) return false;
  if (it->keys.empty()) {
    ObjectTracks().erase(it);
    return false;
  }
  const double previous = it->time;
  it->time += frame_time;
  const double time = it->time;
  // The keys may call back into the object (animation, poses), which may
  // change the list: work on copies.
  const std::vector<TrackKey> keys = it->keys;
  dft::Placement current = dft::FromTrack(*it);
  dft::Placement base = current;
  bool ends = false;
  CObject* const o = object.get();
  for (const TrackKey& key : keys) {
    if (!(key.start < time)) continue;
    // True only when the start lies in [previous, time), so one-time keys fire once while time
    // moves forward: a start of 1.0 fires in the step from 0.98 to 1.01, not in the next.
    const bool crossed = key.start >= previous;
    const double u = std::clamp((time - key.start) / key.duration, 0.0, 1.0);
    // A zero duration gives the full value (u is 1 or NaN there).
    const double at = std::isnan(u) ? 1.0 : u;
    // b is the curve's end value and need not be 1: a curve ending at 0 returns to the base and
    // leaves it unchanged for later keys.
    const float a = dft::Curve(key, at), b = dft::Curve(key, 1.0);
    switch (key.kind) {
      case kTrackEnd:
        ends = true;
        break;
      case kTrackTimeScale:
        if (crossed) o->SetTimeScale(key.number);
        break;
      case kTrackActive:
      case kTrackVisible:
      case kTrackMarked:
        if (crossed) {
          const auto bit = static_cast<std::uint8_t>(1u << (key.kind - kTrackActive));
          o->flags = key.on ? static_cast<std::uint8_t>(o->flags | bit) : static_cast<std::uint8_t>(o->flags & ~bit);
        }
        break;
      case kTrackParameter:
        // A negative index would become a huge unsigned one, and SetParameter grows the list to
        // fit.
        if (crossed && key.numbers[0] >= 0) o->SetParameter(static_cast<std::size_t>(key.numbers[0]), key.numbers[1]);
        break;
      case kTrackPosition:
      case kTrackOffset:
      case kTrackScale:
      case kTrackPivot:
      case kTrackRotation: {
        const int i = key.kind - kTrackPosition;
        dft::Blend(&current.v[i].x, &base.v[i].x, key.values, 3, a, b);
        break;
      }
      case kTrackColour:
        dft::Blend(&current.colour.x, &base.colour.x, key.values, 4, a, b);
        break;
      case kTrackAnimation:
        if (crossed) {
          o->ResetAnimation();
          // The animation starts as far in as the step overshot the key: a start of 1.0 reached at
          // 1.03 begins at 0.03.
          o->SetAnimation(key.animation.substr(0, 16).c_str(), key.loop != 0, time - key.start);
        }
        break;
      case kTrackSavePose:
        if (crossed) o->SavePose();
        break;
      case kTrackRestorePose:
        // Repeated on every step after the start, because the next step begins from the track's
        // base again. Earlier blends are dropped and later keys blend from the restored values.
        o->RestorePose();
        current = base = dft::FromObject(*o);
        break;
      default:
        break;
    }
  }
  o->SetPosition(current.v[0]);
  o->SetOffset(current.v[1]);
  o->SetScale(current.v[2]);
  o->SetPivot(current.v[3]);
  o->SetRotation(current.v[4]);
  o->SetColour(current.colour);
  // Searches again, since calls made by the keys may have changed the list and invalidated the
  // iterator.
  if (ends) RemoveObjectTrack(o);
  return true;
}

float RunLuaCurve(const std::string& name, double u) {
  if (name.empty()) return static_cast<float>(u);
  ScriptStack* stack = script_stack();
  if (!stack || !stack->state) return static_cast<float>(u);
  const std::vector<script_value> args = {script_value::of_number(u)};
  std::vector<script_value> results;
  script_call call;
  call.name = name.c_str();
  call.args = &args;
  call.results = &results;
  call.wanted = 1;
  if (!stack->CallFunction(call)) return static_cast<float>(u);
  if (!results.empty() && results.front().kind == LUA_TNUMBER) return static_cast<float>(results.front().number);
  // A result of 0 keeps Blend at the base value, unlike a failed call, which falls back to linear
  // motion.
  return 0.0f;
}

}  // namespace olvast
