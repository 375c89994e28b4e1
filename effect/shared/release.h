#pragma once
// What the destructors of the effects that fly the camera or dim the field
// release, in their order: one use of the camera path, then the field's
// fade back to its normal level.
//
// Main thread only.

namespace efEffect {

// Drops one use of the camera path (none at 0); the last use empties it
// (keys, extra values and key times, total 0).
void ReleaseCameraPathUse();
// A 1.0 s field fade to level 1.0, no delay: the field returns to normal.
void StartFieldFadeBack();

// A member of a camera spell: built, it takes one use of the camera path;
// destroyed, it releases that use and then starts the fade back.
class CameraSpellUse {
 public:
  CameraSpellUse();
  ~CameraSpellUse();
  CameraSpellUse(const CameraSpellUse&) = delete;
  CameraSpellUse& operator=(const CameraSpellUse&) = delete;
};

}  // namespace efEffect
