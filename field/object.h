#pragma once
// The base of the 3-D field objects (camera, field, models, sprites): a
// placement (position, offset, scale, pivot, rotation), a colour, a time
// scale, a blob-shadow description and a flag byte. Field objects are owned
// by shared pointers and listed in one program-wide list in creation order.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "vlib/d3dx_math.h"

class D3DTexture;

namespace olvast {

enum ObjectKind : std::int32_t { kSpriteObject = 2, kModelObject = 3, kFieldObject = 5, kCameraObject = 6 };

namespace ObjectFlag {
enum : std::uint8_t {
  Active = 0x1,      // Update runs
  Visible = 0x2,     // drawing runs
  Marked = 0x4,      // set and cleared only by tracks
  HoldsShadow = 0x8, // the object holds one reference on the shared shadow texture
};
}  // namespace ObjectFlag

// Copied into every object at construction.
struct ObjectDesc {
  std::int32_t reserved[2] = {0, 0};
  std::int32_t kind = 0;
  char name[64] = {};
  char text[32] = {};
  std::int32_t direction_mode = 0;  // how a sprite picks directional animations
  float size = 1.0f;                // factor on radius, height and model/sprite scale
  float radius = 0.0f;              // blob-shadow half size and cylinder radius (0: no shadow)
  float shadow_height = 0.0f;       // the ground under the object
  float height_offset = 0.0f;       // added to the drawn height and the cylinder top
  float height = 0.0f;              // cylinder height
};

class CObject {
 public:
  explicit CObject(const ObjectDesc& desc);
  virtual ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // The class's name as the load line shows it.
  virtual const char* ClassName() const { return "class olvast::CObject"; }

  virtual void Unload() {}
  // Logs "<class name> Loading."; true.
  virtual bool Load(const char* path);
  // (size × radius, size × height + height offset, 0).
  D3DXVECTOR3* GetCylinder(D3DXVECTOR3* out) const;

  void SetPosition(float x, float y, float z) { SetPosition(D3DXVECTOR3(x, y, z)); }
  virtual void SetPosition(const D3DXVECTOR3& v) { position = v; }
  void SetOffset(float x, float y, float z) { SetOffset(D3DXVECTOR3(x, y, z)); }
  void SetOffset(const D3DXVECTOR3& v) { offset = v; }
  void SetScale(float x, float y, float z) { SetScale(D3DXVECTOR3(x, y, z)); }
  void SetScale(const D3DXVECTOR3& v) { scale = v; }
  void SetPivot(float x, float y, float z) { SetPivot(D3DXVECTOR3(x, y, z)); }
  void SetPivot(const D3DXVECTOR3& v) { pivot = v; }
  // Stored as (pitch, yaw, roll).
  void SetRotation(float yaw, float pitch, float roll) { SetRotation(D3DXVECTOR3(pitch, yaw, roll)); }
  void SetRotation(const D3DXVECTOR3& pitch_yaw_roll) { rotation = pitch_yaw_roll; }
  // Red, green, blue, alpha, each 0..1.
  void SetColour(float r, float g, float b, float a) { SetColour(D3DXVECTOR4{r, g, b, a}); }
  void SetColour(const D3DXVECTOR4& c) { colour = c; }

  virtual const D3DXVECTOR3* GetPosition() const { return &position; }
  const D3DXVECTOR3* GetOffset() const { return &offset; }
  const D3DXVECTOR3* GetScale() const { return &scale; }
  const D3DXVECTOR3* GetPivot() const { return &pivot; }
  const D3DXVECTOR3* GetRotation() const { return &rotation; }
  const D3DXVECTOR4* GetColour() const { return &colour; }

  // Pitch and roll stay.
  void SetYaw(float angle);
  // One of the eight 45° directions; the index wraps into 0..7.
  void SetDirection(int index);
  float GetYaw() const { return rotation.y; }
  int GetDirection() const;

  virtual void ResetAnimation() {}
  virtual void SetAnimation(const char* /*name*/, bool /*loop*/, double /*start*/) {}
  virtual double GetAnimationLength(const char* /*name*/) { return 0.0; }
  void SetTimeScale(double t) { time_scale = t; }
  double GetTimeScale() const { return time_scale; }

  // Steps the object's track by the time-scaled frame time while active.
  virtual void Update(double frame_time);
  virtual void Draw(int /*pass*/, int /*layer*/) {}
  // The blob shadow under the object (needs the shared shadow texture and a
  // radius).
  void DrawShadow();
  virtual void SavePose() {}
  virtual void RestorePose() {}

  // Parameter `index`; a set beyond the end grows the list with zeros.
  void SetParameter(std::size_t index, std::int32_t value);
  // Takes one reference on the shared shadow texture (flag HoldsShadow);
  // nothing without a texture or when one is held already.
  void HoldShadowTexture();

  ObjectDesc desc;
  std::int32_t id = 0;
  std::vector<std::int32_t> parameters;
  std::uint8_t flags = ObjectFlag::Active | ObjectFlag::Visible;
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 scale{1.0f, 1.0f, 1.0f};
  D3DXVECTOR3 pivot{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 rotation{0.0f, 0.0f, 0.0f};  // pitch, yaw, roll
  D3DXVECTOR4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  double time_scale = 1.0;
};

using ObjectPtr = std::shared_ptr<CObject>;

// Every field object, in creation order; the scene that made them empties it.
std::vector<ObjectPtr>& ObjectList();
// The first listed object with that id; empty when none.
ObjectPtr FindObjectById(int id);
// The list's pointer to that object; empty when it is not listed.
ObjectPtr FindObjectEntry(const CObject* object);

// The sector 0..7 of an angle: 0 is -22.5°..22.5°, 2 is 90°, 4 180°, 6 270°;
// a non-finite angle gives 0.
int AngleToDirection8(float radians);
// value wrapped into [0, period) (computed in double).
float WrapAngle(float value, float period);

// The one shadow texture of the blob shadows; none unless something sets
// it. Setting takes its own reference and drops the previous one.
D3DTexture* SharedShadowTexture();
void SetSharedShadowTexture(D3DTexture* texture);

// Packs a 0..1 colour as 0xAARRGGBB: 1.0 and above give 255, 0 and below
// (and NaN) 0, else trunc(c × 255 + 0.5).
std::uint32_t PackObjectColour(const D3DXVECTOR4& c);

}  // namespace olvast
