#pragma once
// The field itself: one or more field maps of the rendering layer (X-file
// scenery with its material text), the stage's environment file read into
// the field settings, every frame of the field world (models, effect scene,
// lights, effects) and its draw: the map scene through the field renderer,
// the field objects and the effect layers at the renderer's phases, and an
// optional zoomed after-image. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "field/object.h"
#include "render/d3d.h"
#include "render/field_extend.h"

class CFieldMap;
class D3DTexture;

namespace olvast {

// A shared pointer that drops the map's own reference when the last copy goes.
std::shared_ptr<CFieldMap> MakeMapPointer(CFieldMap* map);

// Reads the environment file of a map ("stage\cave.x" → "stage\cave_env.txt",
// under file id 21 unless absolute) into FieldSettings(), which is reset to
// its defaults first and again after a failure (missing file or bad key).
bool LoadStageEnvironment(const char* map_path);

// What the field reaches of the rendering layer's field world; tests put
// fakes in.
struct FieldWorld {
  std::function<void(CFieldMap* map, double dt)> update_models;  // UpdateAllModels
  std::function<int(D3DTexture* target, const SFieldSettings* settings, const RECT* rect, CFieldMap* map)>
      draw_field;  // DrawField
};
FieldWorld& FieldWorldHooks();
FieldWorld DefaultFieldWorld();

namespace AfterImage {
enum : std::uint8_t {
  Waiting = 0x1,  // a copy waits to be drawn
  // The draw set-up steps these bits skip.
  KeepCamera = 0x2,
  KeepProjection = 0x4,
  KeepLight = 0x8,
  KeepAmbient = 0x10,
  KeepSpecular = 0x20,
  KeepFog = 0x40,
};
}  // namespace AfterImage

class CFieldObj : public CObject {
 public:
  CFieldObj();
  ~CFieldObj() override;

  const char* ClassName() const override { return "class olvast::CFieldObj"; }
  // Drops every map and the after-image texture.
  void Unload() override;
  // The main map, with the field settings as its load context.
  bool Load(const char* path) override;
  // A further map placed by world; empty on failure.
  std::weak_ptr<CFieldMap> AddMap(const char* path, const D3DXMATRIX* world);
  // Track, field value, models, effect scene, lights, effects, and the
  // after-image copy (at most 60 a second).
  void Update(double frame_time) override;
  // Whether the stage hook draws at that renderer phase (derived fields
  // decide).
  virtual bool AcceptStage(int /*stage*/, std::uint32_t /*flags*/, CFieldMap* /*map*/) { return true; }
  // The field in viewport (null: the whole back buffer) into target (null:
  // the back buffer).
  virtual void Draw(const RECT* viewport, D3DTexture* target);
  using CObject::Draw;

  const std::vector<std::shared_ptr<CFieldMap>>& maps() const { return maps_; }
  D3DTexture* after_image_texture() const { return after_image_.get(); }

  SFieldSettings own_settings;  // not read by the field (the scene's record is)
  std::uint8_t after_image_flags = 0;
  float after_image_zoom = 1.02f;
  float after_image_alpha = 0.0f;  // 0: off
  float after_image_centre[2] = {0.5f, 0.5f};
  float field_value = 0.0f;  // copied into the settings' scene value each update

 private:
  bool LoadMap(const char* path, const D3DXMATRIX* world, bool with_extension, std::shared_ptr<CFieldMap>* out);
  void CaptureAfterImage(double t);
  void DrawAfterImage();

  std::vector<std::shared_ptr<CFieldMap>> maps_;
  std::shared_ptr<D3DTexture> after_image_;
};

// The field renderer's phase callback while a field draws: the field
// objects and the effect layers at phases 8, 9, 12, 13, 14 and 15. Always 1.
int FieldStageHook(int stage, std::uint32_t flags, CFieldMap* map);

// The after-image clock shared by every field (seconds); tests reset it.
double& AfterImageClock();

}  // namespace olvast
