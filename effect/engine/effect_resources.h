#pragma once
// How effects obtain their textures, meshes and field models, the record in
// which an effect keeps what it loaded, and the texture format chosen for an
// effect image by the display format.
#include <cstdint>
#include <string>
#include <vector>

#include "effect/engine/effect_scene.h"
#include "render/d3d.h"

class D3DTexture;
class D3DObject;
class CFieldMap;
struct MeshFrame;

// A name starting with a backslash, or with a colon as its second
// character, is a path as it is; others become "bmp\effect\<name>.png"
// (file id 20). A loaded texture of that path is shared (one more
// reference); otherwise it loads with the texture load divisor 2^FieldReduce
// (the divisor is 1 again afterwards). False and null when it cannot load.
bool LoadEffectTexture(D3DTexture*& out, const char* name);
// The path LoadEffectTexture loads a name from (empty when refused).
std::string EffectTexturePath(const char* name);

// The format an effect image is made in on this display: the image's own
// format, mapped by the display format (one table); 0 for unreadable data.
D3DFORMAT MapEffectImageFormat(D3DFORMAT display, D3DFORMAT image);
// From bytes: the header from the first 2048 bytes, else the whole data.
D3DFORMAT EffectImageFormatFromBytes(const void* data, std::size_t size, D3DFORMAT display);
// From a file of the data folders (archives, then disk), on the device's
// display format.
D3DFORMAT GetEffectImageInfo(const char* path);

// With a key, a loaded mesh object of that name is shared. Otherwise
// "mesh\obj\<file>.x" (file id 25), or "mesh\enemy\<file>.x" (26) when the
// first does not exist, loads with the reduced divisor and is named key.
// False and null on failure.
bool LoadEffectMesh(D3DObject*& out, const char* file, const char* key);
HRESULT SetEffectMeshAnimation(D3DObject* object, int setIndex, double transition);

// Textures and meshes an effect loaded, released together.
struct CEffectResources {
  std::vector<D3DTexture*> textures;
  std::vector<D3DObject*> meshes;

  ~CEffectResources() { Destroy(); }
  // Releases every texture and mesh reference, empties both lists.
  void Clear();
  // Clear, and frees the lists' storage.
  void Destroy();
};

// A field map's model shown as an effect, re-coloured by alpha or by a
// gradient along an axis. The field map is shared by path and
// reference-counted.
struct EffectFieldModel {
  int axis = 1;  // 0 x, 1 y, 2 z
  CFieldMap* map = nullptr;
  float boundsMin[3] = {0.0f, 0.0f, 0.0f};
  float boundsMax[3] = {0.0f, 0.0f, 0.0f};
  float alphaLow = 1.0f, alphaHigh = 1.0f;
  EaseFunction easing = nullptr;

  EffectFieldModel() = default;
  EffectFieldModel(const EffectFieldModel&) = delete;
  EffectFieldModel& operator=(const EffectFieldModel&) = delete;
  ~EffectFieldModel() { Release(); }

  // Path GetFilePath(fileId, name); the held map loses a reference first.
  // Unless unshared, a field map already loaded from that path is shared;
  // otherwise a new one loads the path with the material-extension text
  // beside it. The bounds are widened over the model's meshes. False (no
  // map) when it cannot load.
  bool Load(const char* name, int fileId, bool unshared);
  // Both alphas become value, no easing: every vertex alpha = value × 255.
  void SetAlpha(float value);
  // alphaLow at the low end of y, alphaHigh at the high end, linear between,
  // as a share of each vertex's stored alpha.
  void SetGradient(float low, float high);
  void Recolour();
  void Release();
  // The root frame of the map's model, or null.
  MeshFrame* Root() const;
};
bool LoadEffectFieldModel(EffectFieldModel& model, const char* name, int fileId, bool unshared);

// For a scene that draws no field (a gallery scene, a picture test): the
// models of the loaded field maps, an effect's field model among them,
// drawn as a field frame draws them (DrawFieldScene), lit by one light from
// the upper left over a grey ambient; the render states and light 0 are put
// back afterwards. Nothing when no field map is loaded. A field frame draws
// them itself.
void DrawFieldModelsAlone();
