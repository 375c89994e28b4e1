#pragma once
// Motion tracks: a timed list of keys for one field object. Interpolating
// keys move its placement and colour from the track's base values toward
// targets along an easing curve; the others switch flags, parameters, the
// animation and the time scale at their start, or save and restore a
// camera framing. Every object's Update steps its own track with its
// time-scaled frame time. All tracks live in one list. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "field/object.h"

namespace olvast {

enum TrackKind : std::int32_t {
  kTrackEnd = 1,         // the track ends after the step that reaches it
  kTrackTimeScale = 2,   // SetTimeScale(number)
  kTrackActive = 3,      // flag bits 0, 1, 2 = on
  kTrackVisible = 4,
  kTrackMarked = 5,
  kTrackParameter = 6,   // parameter numbers[0] = numbers[1]
  kTrackPosition = 7,    // 7..11: values[0..2] (a NaN target leaves its component)
  kTrackOffset = 8,
  kTrackScale = 9,
  kTrackPivot = 10,
  kTrackRotation = 11,   // pitch, yaw, roll
  kTrackColour = 12,     // values[0..3]
  kTrackAnimation = 13,  // ResetAnimation, then SetAnimation(animation, loop, time since the start)
  kTrackSavePose = 14,
  kTrackRestorePose = 15,
};

using TrackCurve = float (*)(double u);

struct TrackKey {
  std::int32_t kind = 0;
  double start = 0.0;     // track time at which the key begins
  double duration = 0.0;  // of an interpolating key
  TrackCurve curve = nullptr;
  // With no curve function: a global script function of that name, or a
  // straight line when empty.
  std::string curve_name;
  float values[4] = {};
  std::int32_t numbers[2] = {};
  double number = 0.0;
  std::uint8_t on = 0;
  std::string animation;  // at most 16 characters
  std::uint8_t loop = 0;
};

struct ObjectTrack {
  std::weak_ptr<CObject> object;  // a track never keeps its object alive
  double time = 0.0;
  D3DXVECTOR3 base_position, base_offset, base_scale, base_pivot, base_rotation;
  D3DXVECTOR4 base_colour{1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<TrackKey> keys;
};

// The tracks, in insertion order.
std::vector<ObjectTrack>& ObjectTracks();
// Appends a track for the object, its base values taken from the object now.
void AddObjectTrack(const ObjectPtr& object, std::vector<TrackKey> keys);

// One step of the object's track: true when it has one (a track without keys
// is removed and gives false). A null object steps nothing: the track of an
// object that is gone is left alone.
bool StepObjectTrack(const ObjectPtr& object, double frame_time);
ObjectTrack* FindObjectTrack(const CObject* object);
// False when the object has no track.
bool RemoveObjectTrack(const CObject* object);

// The curve value of u: u itself for an empty name, without a script host
// or when the call fails; the number the named script function returns for
// u; 0 for any other result.
float RunLuaCurve(const std::string& name, double u);

}  // namespace olvast
