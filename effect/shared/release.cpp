/*
 * Counts the uses of the one shared camera path and empties it with the last; CameraSpellUse ties
 * a use to its lifetime and starts the field's fade after giving it back.
 */
#include "effect/shared/release.h"

#include "effect/catalog/a/catalog_a.h"
#include "effect/engine/effect_scene.h"

namespace efEffect {

void ReleaseCameraPathUse() {
  EffectCameraPath& path = EffectCameraPath::Get();
  if (path.users <= 0) return;
  if (--path.users > 0) return;
  path.keys.clear();
  path.extra.clear();
  path.keyTimes.clear();
  path.total = 0.0;
}

void StartFieldFadeBack() { CFieldFade::Create(1.0, 1.0f, 0.0); }

CameraSpellUse::CameraSpellUse() { ++EffectCameraPath::Get().users; }

CameraSpellUse::~CameraSpellUse() {
  ReleaseCameraPathUse();
  StartFieldFadeBack();
}

}  // namespace efEffect
