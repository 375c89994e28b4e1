#pragma once
// ISprite: the player of the program's own sprite files. A file is loaded
// once into shared SpriteData (textures, parts, frame points and the
// animations compiled into a compact code stream); each sprite selects an
// animation by name, advances it by time and draws its current frame as
// screen quads (Draw) or inside the 3-D scene (Draw3D). Every live sprite is
// on one program-wide list that the frame step advances (UpdateAll).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"

class D3DTexture;
class DSSound;

struct SpritePart {
  std::uint16_t frame = 0;
  int texture = 0;
  int offsetX = 0, offsetY = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // source rectangle
  float rotX = 0.0f, rotY = 0.0f, rotZ = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
};

struct SpriteAnimation {
  std::uint32_t name = 0;   // offset of the name in the command buffer
  std::uint32_t block = 0;  // offset of the block (its length word)
  std::uint32_t codes = 0;  // offset of the first code
  int totalMs = 0;
  int frames = 0;
  bool plain = true;  // no event and no non-zero move: whole passes may be skipped
};

// Command codes of the compiled scripts.
enum : std::uint16_t {
  kSprEnd = 0xffff,
  kSprDuration = 0xfffe,
  kSprList = 0xfffd,
  kSprMove = 0xfffc,
  kSprSound = 0xff04,
  kSprEvent = 0xff03,
  kSprListEnd = 0xff01,
  kSprFirstCode = 0xff00,
};

class SpriteData {
 public:
  static constexpr int kTextureSlots = 256;
  static constexpr int kSoundSlots = 64;
  static constexpr std::size_t kCommandLimit = 65536;

  SpriteData();
  ~SpriteData();
  SpriteData(const SpriteData&) = delete;
  SpriteData& operator=(const SpriteData&) = delete;

  void AddRef() { ++refCount; }
  // Drops a reference; at zero releases textures and sounds, leaves the
  // list of loaded data and deletes itself.
  void Release();

  // Parts of a frame, in table order.
  const std::uint32_t* FrameParts(int frame, std::size_t* count) const;
  const char* AnimationName(int index) const;

  int refCount = 1;
  std::string path;
  int textureCount = 0, partCount = 0, pointListCount = 0, animationCount = 0;
  int soundCount = 0;
  int family = 0;  // 0 "SPA" (2-D integer moves), 1 "SPX" (3-D float moves)
  bool hasFramePoints = false;
  std::vector<std::vector<std::int32_t>> framePoints;
  D3DTexture* textures[kTextureSlots] = {};
  int textureBlend[kTextureSlots] = {};
  DSSound* sounds[kSoundSlots] = {};
  std::vector<SpritePart> parts;
  std::vector<std::uint8_t> commands;
  std::vector<SpriteAnimation> animations;
  std::unordered_map<std::string, int> names;
  // Part indices sorted by frame (stable), and the frame of each entry.
  std::vector<std::uint32_t> byFrame;
  std::vector<std::uint16_t> byFrameKey;
};

// What loading a file in memory needs from outside: textures and sounds.
// The default loads through GetTexture and DirectSound.
struct SpriteResources {
  virtual ~SpriteResources() = default;
  // A texture reference for the resolved path, or null (the load fails).
  virtual D3DTexture* LoadTexture(const std::string& path, int mipLevels);
  // A sound buffer for the name, or null (the item is dropped).
  virtual DSSound* LoadSound(const std::string& name);
};

// Reads a sprite file in memory into data (whose path is set). False with
// the reason when the file is rejected; textures and sounds taken so far
// stay in data for its release.
bool LoadSpriteFile(const std::uint8_t* bytes, std::size_t size, SpriteData* data, int mipLevels,
                    SpriteResources* resources, std::string* reason);

// The camera as the 3-D draw reads it.
struct SpriteCamera {
  D3DXMATRIX worldToScreen;  // view × projection × viewport: x, y in pixels, z and w
  float eye[3] = {};
  float viewDir[3] = {0.0f, 0.0f, 1.0f};
  float zMin = 0.0f, zMax = 1.0f;  // accepted z / w
  float focal = 1.0f;              // pixels per world unit at w = 1
  bool hasScreenToWorld = false;
  D3DXMATRIX screenToWorld;
};
// The camera of the device's cached transforms, unless a fixed record is set.
SpriteCamera CurrentSpriteCamera();
// Null goes back to the device's camera.
void SetFixedSpriteCamera(const SpriteCamera* camera);

// One screen quad of the 2-D draw, before it reaches the device.
struct SpriteQuad {
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  Vertex v[4];  // top-left, top-right, bottom-left, bottom-right
  D3DTexture* texture = nullptr;
  int blend = 0;
  float dest[4] = {};    // destination rectangle
  float source[4] = {};  // source rectangle (edges swapped by mirroring)
  bool rotated = false;  // vertices are transformed; otherwise a texture quad
};

class ISprite {
 public:
  using TimeCallback = int (*)(ISprite* sprite, double seconds, void* user);
  using EndCallback = int (*)(ISprite* sprite, double left, void* user);
  using EventCallback = int (*)(ISprite* sprite, std::uint8_t event, void* user);

  ISprite();
  virtual ~ISprite();
  ISprite(const ISprite&) = delete;
  ISprite& operator=(const ISprite&) = delete;

  static ISprite* Create(const char* name, int mipLevels);
  // A second player sharing the loaded data (one more reference), with the
  // state and the handlers of this one and a serial of its own.
  ISprite* Copy() const;
  bool Load(const char* name, int mipLevels);

  int FindAnimation(const char* name, int length = -1) const;
  const SpriteAnimation* GetAnimation(const char* name) const;
  const SpriteAnimation* GetAnimation(const std::string& name) const { return GetAnimation(name.c_str()); }
  bool SetAnimation(const SpriteAnimation* animation, int flags, double start);
  bool SetAnimationByName(const char* name, int flags, double start);
  // `starting`: the first step of SetAnimation (one pass of the catch-up,
  // even with t = 0).
  bool Advance(double seconds, bool starting = false);
  static void UpdateAll(double seconds);
  // The frame step's draw of the shown sprites (flag 0x1, data, not
  // owner-advanced, not drawn yet).
  static void DrawShown();

  void Draw(bool applyBlend);
  void Draw3D(int pass);
  // The quads of the current frame as Draw would send them (bounds and
  // drawn flag untouched).
  void BuildQuads(std::vector<SpriteQuad>* out) const;
  void GetRect(RECT* out) const;
  bool NeedsFiltering() const;
  // Effective blend mode of a part.
  int PartBlend(const SpritePart& part) const;

  // The live sprites, in construction order.
  static const std::vector<ISprite*>& LiveSprites();
  static int LiveSerial();

  SpriteData* data = nullptr;
  int flags = 0;
  float moveX = 0, moveY = 0, moveZ = 0;  // move offset
  float x = 0, y = 0;                     // position
  float depth = 0;
  float stepX = 0, stepY = 0, stepZ = 0;  // move step
  float rotation = 0;
  float pivot;  // NaN: the centre of the first drawn part
  double totalTime = 0, listDuration = 0, listTime = 0;
  int currentFrame = 0;
  int frameDuration = 20;
  double frameTime = 0;
  unsigned moveSteps = 0, moveStepsDone = 0;
  int inList = 0;
  std::string animationName;
  std::int64_t codeStart = -1;  // offsets into the command buffer, -1 none
  std::int64_t cursor = -1;
  std::int64_t listCursor = -1;
  RECT bounds{};
  int drawn = 0;
  int blendMode = 5;
  float scaleX = 1, scaleY = 1, scaleZ = 1;
  D3DCOLOR colour = 0xffffffff;
  float brightness = 1;
  float speed = 1;
  int filter = 1;
  int ownerAdvanced = 0;
  float pixelsPerUnit = 64;
  float layerSpacing = 1;
  int soundCount = 0;
  TimeCallback timeCallback = nullptr;
  void* timeUser = nullptr;
  EndCallback endCallback = nullptr;
  void* endUser = nullptr;
  EventCallback eventCallback = nullptr;
  void* eventUser = nullptr;
  int serial = 0;

 private:
  std::uint16_t Code(std::int64_t at) const;
  void ApplySteps(unsigned n);
  void PlaySlot(int slot);
  void StopByEvent();
  const SpriteAnimation* CurrentAnimation() const;
};

// Blend states of a mode: (source, destination).
void SpriteBlendStates(int mode, DWORD* source, DWORD* destination);

// Test seam: loaded data records (for sharing checks).
std::size_t LoadedSpriteDataCount();
// Test seam: the resources every load uses (null: the default).
void SetSpriteResources(SpriteResources* resources);
