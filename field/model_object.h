#pragma once
// Field objects that show something: an X-file model (loaded as a field map
// of the rendering layer, placed by the object's placement, with named
// animation sets) and a sprite character (a sprite-file player standing in
// the 3-D field, which picks a directional variant of its animation from
// the angle between its heading and the camera's). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "field/object.h"

class CFieldMap;
class ISprite;
class MeshContainer;

namespace olvast {

// Textures of sprite objects load divided by 2 raised to this (0).
extern int SpriteTextureReduce;

// The divisor 2^level (at least 1) of a texture-quality level.
unsigned TextureDivisor(int level);

// Textures load divided by the divisor for the scope's time; 1 after.
class TextureDivisorScope {
 public:
  explicit TextureDivisorScope(unsigned divisor);
  ~TextureDivisorScope();
  TextureDivisorScope(const TextureDivisorScope&) = delete;
  TextureDivisorScope& operator=(const TextureDivisorScope&) = delete;
};

// Kind 2 a sprite, kind 3 a model, loaded from path and listed in
// ObjectList; empty for another kind or when loading fails.
ObjectPtr CreateFieldObject(int kind, const char* path);

class CModelObj : public CObject {
 public:
  explicit CModelObj(const ObjectDesc& desc);
  ~CModelObj() override;

  const char* ClassName() const override { return "class olvast::CModelObj"; }
  void Unload() override;
  // A private copy of the model under file id 21 with its material text.
  bool Load(const char* path) override;
  // The next update starts the requested animation again.
  void ResetAnimation() override { applied_.clear(); applied_any_ = false; }
  // Requests the set and runs an update of -start: the switch shows the set
  // `start` seconds in without moving anything else.
  void SetAnimation(const char* name, bool loop, double start) override;
  // Seconds of the named set; the current set's for null or an unknown name.
  double GetAnimationLength(const char* name) override;
  void Update(double frame_time) override;

  const std::shared_ptr<CFieldMap>& map() const { return map_; }
  const std::string& applied_animation() const { return applied_; }

 private:
  void ApplyColour();

  std::shared_ptr<CFieldMap> map_;
  std::string applied_;
  bool applied_any_ = false;
  std::string requested_;
  std::uint32_t shown_colour_ = 0xFFFFFFFFu;
  // The loaded materials' diffuse and ambient colours of each container.
  std::vector<std::pair<MeshContainer*, std::vector<float>>> base_colours_;
};

class CSpriteObj : public CObject {
 public:
  explicit CSpriteObj(const ObjectDesc& desc);
  ~CSpriteObj() override;

  const char* ClassName() const override { return "class olvast::CSpriteObj"; }
  void Unload() override;
  // The sprite file through the player (file id 6).
  bool Load(const char* path) override;
  void ResetAnimation() override { applied_.clear(); }
  // Requests the animation or the pattern "<name>%d" (its trailing %d, %i
  // or %u takes the directional index; every other '%' is text), sets the
  // play flags and runs an update of -start.
  void SetAnimation(const char* name, bool loop, double start) override;
  // Seconds of the named animation (the current one for null; 0 when none).
  double GetAnimationLength(const char* name) override;
  void Update(double frame_time) override;
  // The player's passes on its draw layer; a translucent sprite draws its
  // passes 0 and 1 together in pass 1.
  void Draw(int pass, int layer) override;

  ISprite* player() const { return sprite_.get(); }
  const std::string& applied_animation() const { return applied_; }
  float facing() const { return facing_; }
  int draw_layer = 1;

 private:
  std::shared_ptr<ISprite> sprite_;
  float facing_ = 0.0f;
  std::string applied_;
  std::string requested_;
};

// The animation name a sprite plays for a requested name or pattern at a
// facing relative to the camera (radians): the new facing (snapped with
// hysteresis against the previous one), the mirror flag and the name (at
// most 31 bytes). Exposed for tests.
struct SpriteVariant {
  float facing = 0.0f;
  bool mirror = false;
  std::string name;
  std::size_t suffix = 0;  // 2 for a pattern, else 0
};
SpriteVariant PickSpriteVariant(const std::string& requested, float relative, float previous_facing, int mode);

}  // namespace olvast
