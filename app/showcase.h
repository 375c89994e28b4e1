#pragma once
// The showcase of the gallery (varune-gallery): a screen on the process
// stack, built on the scene core, that shows the scenes named in
// "data\showcase.txt" in turn, 10 s each, looping, with the scene's name
// over the top left (another corner where the scene's own picture lies
// there), drawn last in the frame by a top-level draw hook. Each scene runs
// on the time the showcase gives it. With
// VARUNE_SHOWCASE_CAPTURE=<folder> a top-level draw hook saves
// "<scene>-1.png" at 2.0 s and "<scene>-2.png" at 2.5 s into each scene.
//
// The game itself (varune) makes no showcase. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vlib/d3dx_math.h"

class CEffect;
class D3DFont;

namespace varune::inputter {
struct state_t;
}

namespace varune::core {
class core_t;
}

namespace varune::app::showcase {

constexpr double kSceneSeconds = 10.0;
constexpr double kCaptureTimes[2] = {2.0, 2.5};

// The names of a scene list: one per line; blanks around a name and empty
// lines are ignored.
std::vector<std::string> ParseSceneList(std::string_view text);
// The list of "data\showcase.txt" (empty when the file is missing).
std::vector<std::string> LoadSceneList();

class scene_t {
 public:
  virtual ~scene_t() = default;
  // The scene's time moves on (its widgets draw through the container).
  virtual void advance(double /*seconds*/) {}
  // Draws what no frame-step list draws, under the caption.
  virtual void draw() {}
  // The input step of the showcase screen's scene core.
  virtual void input(inputter::state_t& /*state*/) {}
  // The top left of the scene's name: the screen's top left, unless the
  // scene's own picture lies there.
  virtual D3DXVECTOR2 caption_at() const { return {24.0f, 16.0f}; }
};

// The scene of that name; null when there is none.
std::unique_ptr<scene_t> MakeScene(const std::string& name);
// Whether MakeScene knows the name (without making the scene).
// The gallery's scenes, by name.
const std::vector<std::string>& SceneNames();
bool KnownScene(const std::string& name);
// "puppet parts" (showcase_puppets.cpp).
std::unique_ptr<scene_t> MakePuppetPartsScene();
// "puppets" (showcase_puppet_display.cpp).
std::unique_ptr<scene_t> MakePuppetsScene();
// "lightning" (showcase_lightning.cpp).
std::unique_ptr<scene_t> MakeLightningScene();
// "effect ids" (showcase_effect_ids.cpp).
std::unique_ptr<scene_t> MakeEffectIdsScene();
// "effect parts" (showcase_effect_parts.cpp).
std::unique_ptr<scene_t> MakeEffectPartsScene();
// "hit bursts" and "rising burst" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeHitBurstsScene();
std::unique_ptr<scene_t> MakeRisingBurstScene();
// "skill hits", "fire bombs", "spark balls", "melee hits" and "spin attacks"
// (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeSkillHitsScene();
std::unique_ptr<scene_t> MakeFireBombsScene();
std::unique_ptr<scene_t> MakeSparkBallsScene();
std::unique_ptr<scene_t> MakeMeleeHitsScene();
std::unique_ptr<scene_t> MakeSpinAttacksScene();
// "fire storm", "slashes" and "crush" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeFireStormScene();
std::unique_ptr<scene_t> MakeSlashesScene();
std::unique_ptr<scene_t> MakeCrushScene();
// "thrusts" and "pillars" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeThrustsScene();
std::unique_ptr<scene_t> MakePillarsScene();
// "knives", "whirls" and "strikes" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeKnivesScene();
std::unique_ptr<scene_t> MakeWhirlsScene();
std::unique_ptr<scene_t> MakeStrikesScene();
// "heals" and "cures" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeHealsScene();
std::unique_ptr<scene_t> MakeCuresScene();
// "drain orbs" and "leaves and fortune" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeDrainOrbsScene();
std::unique_ptr<scene_t> MakeLeavesFortuneScene();
// "status effects" (showcase_catalog_b.cpp).
std::unique_ptr<scene_t> MakeStatusEffectsScene();
// "traps", "ground fire" and "capture and light" (showcase_traps.cpp).
std::unique_ptr<scene_t> MakeTrapsScene();
std::unique_ptr<scene_t> MakeGroundFireScene();
std::unique_ptr<scene_t> MakeCaptureAndLightScene();
// "ice needles", "projectiles", "explosions" and "fireballs and blades"
// (showcase_throws.cpp).
std::unique_ptr<scene_t> MakeIceNeedlesScene();
std::unique_ptr<scene_t> MakeProjectilesScene();
std::unique_ptr<scene_t> MakeExplosionsScene();
std::unique_ptr<scene_t> MakeFireballsBladesScene();
// "bombs", "charms" and "dark magic" (showcase_bombs.cpp).
std::unique_ptr<scene_t> MakeBombsScene();
std::unique_ptr<scene_t> MakeCharmsScene();
std::unique_ptr<scene_t> MakeDarkMagicScene();
// "weapon rain", "charged strikes", "curse rain", "ground bursts" and "ice
// and thunder" (showcase_fields.cpp).
std::unique_ptr<scene_t> MakeWeaponRainScene();
std::unique_ptr<scene_t> MakeChargedStrikesScene();
std::unique_ptr<scene_t> MakeCurseRainScene();
std::unique_ptr<scene_t> MakeGroundBurstsScene();
std::unique_ptr<scene_t> MakeIceAndThunderScene();
// "field marks" and "energy balls" (showcase_kept.cpp).
std::unique_ptr<scene_t> MakeFieldMarksScene();
std::unique_ptr<scene_t> MakeEnergyBallsScene();
// "world's end", "iceberg", "tempest" and "byako" (showcase_large_spells.cpp).
std::unique_ptr<scene_t> MakeWorldsEndScene();
std::unique_ptr<scene_t> MakeIcebergScene();
std::unique_ptr<scene_t> MakeTempestScene();
std::unique_ptr<scene_t> MakeByakoScene();
// "laser and curse", "fire vortex", "petal storms", "element bursts",
// "magic circles" and "spirals" (showcase_spells.cpp).
std::unique_ptr<scene_t> MakeLaserCurseScene();
std::unique_ptr<scene_t> MakeFireVortexScene();
std::unique_ptr<scene_t> MakePetalStormsScene();
std::unique_ptr<scene_t> MakeElementBurstsScene();
std::unique_ptr<scene_t> MakeMagicCirclesScene();
std::unique_ptr<scene_t> MakeSpiralsScene();
// "fades and lights" (showcase_fades_lights.cpp).
std::unique_ptr<scene_t> MakeFadesLightsScene();
// "thunder", "wind and fire" and "frost and dark" (showcase_elements.cpp).
std::unique_ptr<scene_t> MakeThunderScene();
std::unique_ptr<scene_t> MakeWindAndFireScene();
std::unique_ptr<scene_t> MakeFrostAndDarkScene();
// "arrows", "upper hits" and "thrusts and blood" (showcase_elements.cpp).
std::unique_ptr<scene_t> MakeArrowsScene();
std::unique_ptr<scene_t> MakeUpperHitsScene();
std::unique_ptr<scene_t> MakeThrustsAndBloodScene();
// Outlines in red (FFFF0000) the hit rectangles the effects report (in the
// plane z = 0), over everything drawn so far.
void OutlineHitBoxes(const std::vector<CEffect*>& effects);
// "fire" and "ice" (showcase_fire_ice.cpp).
std::unique_ptr<scene_t> MakeFireScene();
std::unique_ptr<scene_t> MakeIceScene();
// "marks and heals" and "cut-in" (showcase_marks.cpp).
std::unique_ptr<scene_t> MakeMarksScene();
std::unique_ptr<scene_t> MakeCutInScene();
// The effect scenes' camera: from eye to at, 0.9 rad high at 1280 x 720,
// applied to the effect scene.
void SetEffectCamera(const float eye[3], const float at[3]);
// Draws effect layer 5 added onto the picture, without depth writes or
// lighting (clears depth and stencil first); with `blendedFirst`, layer 2
// blended over the picture before it (smoke over the scene, glows on top).
void DrawAddedEffectLayer(bool blendedFirst = false);
// The frame of the effect scenes: a request every `interval` seconds of
// the scene's time, the registry stepped in frames of at most 1/60 s and
// emptied when the scene goes.
class effect_requests_t : public scene_t {
 public:
  explicit effect_requests_t(double interval) : interval_(interval) {}
  ~effect_requests_t() override;
  void advance(double seconds) override;

 protected:
  // Makes the next request.
  virtual void Request() = 0;
  // The built catalogue over an empty registry, the generator seeded with
  // 7s and the camera from eye to at: the catalogue scenes' common start.
  static void StartBuiltCatalogue(const float eye[3], const float at[3]);
  // The added effect layer seen from eye to at; false without a device.
  static bool DrawAddedLayer(const float eye[3], const float at[3]);

 private:
  double interval_;
  double time_ = 0.0;
  double next_ = 0.0;
};
// "cockpit" (showcase_cockpit.cpp).
std::unique_ptr<scene_t> MakeCockpitScene();
// "battle log" (showcase_battle_log.cpp).
std::unique_ptr<scene_t> MakeBattleLogScene();
// "actors" (showcase_actors.cpp).
std::unique_ptr<scene_t> MakeActorsScene();
// "field" (showcase_field.cpp).
std::unique_ptr<scene_t> MakeFieldScene();
// "camp" (showcase_camp.cpp).
std::unique_ptr<scene_t> MakeCampScene();
// "menu layer" (showcase_menu_layer.cpp).
std::unique_ptr<scene_t> MakeMenuLayerScene();

class showcase_t {
 public:
  // Unknown names are logged (showcase: unknown scene "<name>") and skipped.
  explicit showcase_t(const std::vector<std::string>& names);
  ~showcase_t();
  showcase_t(const showcase_t&) = delete;
  showcase_t& operator=(const showcase_t&) = delete;

  // Moves the current scene on; a step never passes a capture time or the
  // scene's end, so that those moments are drawn exactly.
  void advance(double seconds);
  // Draws the scene (the widgets are drawn by the frame step).
  void draw();
  // Draws the scene's name over everything else of the frame.
  void draw_caption();
  // Hands the scene core's input step to the scene.
  void input(inputter::state_t& state);
  // Saves the back buffer into the folder when the scene stands at a
  // capture time not saved yet.
  void capture(const std::string& folder);

  bool empty() const { return names_.empty(); }
  const std::vector<std::string>& names() const { return names_; }
  // "" without scenes.
  const std::string& scene_name() const;
  double scene_time() const { return time_; }

 private:
  void start(std::size_t index);

  std::vector<std::string> names_;
  std::size_t index_ = 0;
  double time_ = 0.0;
  std::unique_ptr<scene_t> scene_;
  D3DFont* font_ = nullptr;
  int captured_ = 0;  // capture times of this showing already saved
};

// The gallery's start-up: after the start script the showcase screen goes
// on the process stack; it leaves first thing at shutdown.
void InstallGallery();

}  // namespace varune::app::showcase
