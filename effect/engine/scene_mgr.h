#pragma once
// The scene manager: one effect that fills a script-driven scene (title,
// story) with an ambient particle weather (flakes, fireflies, embers,
// streaks) around a slowly turning camera of its own. The scripts describe
// it through the scene record of script/scene_state.h (kind, speed, size,
// density, texture, spawn box, camera angles, field of view, active and
// visible) and drive it through the scene-effect port installed at start-up.
//
// Main thread only.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "effect/engine/billboard.h"
#include "script/bind/ports.h"
#include "vlib/d3dx_math.h"

class CSceneMgr : public CEffect {
 public:
  // Layer 5, update and draw mask bit 31; registered; becomes the current
  // instance (the scene record then says that it exists).
  CSceneMgr();
  // Deletes the particles, releases the texture, clears the current instance.
  ~CSceneMgr() override;

  static CSceneMgr* Current();

  // Only while active and with dt ≠ 0: the camera time, the spawns of this
  // step and every particle's update, under the scene's camera. True.
  bool Update(double dt) override;
  // Only while visible: the live particles in batches of 256 quads. True.
  bool Draw() override;

  // elapsed += dt, then Update(dt) (the registry's step does the same).
  void Step(double dt);
  // Releases the texture and loads the one at `path` (none: none).
  void LoadTexture(std::optional<std::string_view> path);
  // `steps` updates of 0.1 s.
  void WarmUp(int steps);

  bool Active() const;
  bool Visible() const;
  void SetActive(bool on);
  void SetVisible(bool on);

  // The look-at point of the scene camera at its current time (a unit vector).
  static D3DXVECTOR3 CameraDirection(D3DXVECTOR3* up = nullptr);
  // Particles spawned by one update at most, and pooled at most.
  static constexpr int kMaxSpawnsPerUpdate = 512;
  static constexpr int kMaxParticles = 8192;

  D3DTexture* texture = nullptr;  // one reference
  std::vector<CBillboard*> particles;  // owned; BILLBOARD_ATTACHED marks the live ones

 private:
  struct Saved;
  void SpawnOne();
  bool BuildParticle(CBillboard* b);
  bool poolFullLogged_ = false;
  std::size_t firstDead_ = 0;  // no dead particle below this index
};

// The body of _SceneExec: the texture of the scene record (file id 20),
// active and visible, and with prewarm the kind's warm-up steps. Makes the
// scene manager when there is none.
void do_SceneExec(bool prewarm);

// The position channel of the flakes and embers: the straight line from the
// initial position to A over the life, plus a circular sway B[0] × (cos ωt ·
// cos φ, sin ωt, cos ωt · sin φ) with ω = B[1], φ = B[2], t = elapsed.
bool SwayFall(float* out, const float* in, double elapsed, double life, EaseFunction user, const float* a,
              const float* b);

// The script ports with the scene manager behind the scene-effect port.
varune::bind::ScriptPorts WithSceneEffectPort(varune::bind::ScriptPorts ports);
