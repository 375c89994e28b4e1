#pragma once
// Billboards: camera-facing textured quads whose position, size, anchor,
// rotation, colour, alpha and texture rectangle are animated by channel
// functions. All billboards of one kind are held by one CVertexMgr (an
// effect registered on the draw layer equal to the kind), which advances
// them, deletes the ended ones and draws them in indexed batches of up to
// 256 quads through one program-wide vertex buffer.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"

class D3DTexture;

// The animatable values of a billboard.
struct BillboardParam {
  float position[3] = {0.0f, 0.0f, 0.0f};  // world position of the anchor point
  float size[2] = {0.0f, 0.0f};            // half width and half height
  float anchor[2] = {0.0f, 0.0f};          // 0 centre, -1 left/top edge, +1 right/bottom edge
  float rotation = 0.0f;                   // screen-plane rotation, radians
  std::uint32_t color = 0xFFFFFFFFu;       // ARGB
  float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // u min, v min, u max, v max over the image
};

// Anchor 0, 0.
void InitBillboardParam(BillboardParam* param, float rotation, const float position[3], const float size[2],
                        std::uint32_t color, const float uv[4]);

// fn(current, initial, elapsed, life, user curve, A, B) → still active.
using ChannelFunction = bool (*)(float* out, const float* in, double elapsed, double life, EaseFunction user,
                                 const float* a, const float* b);
// Leaves the value alone; true.
bool DefaultChannel(float* out, const float* in, double elapsed, double life, EaseFunction user, const float* a,
                    const float* b);

// The phase of the channel being run: set around each channel call by the
// billboards and models (ChannelPhaseScope), 0 outside one.
int ChannelPhase();
class ChannelPhaseScope {
 public:
  explicit ChannelPhaseScope(int phase);
  ~ChannelPhaseScope();
  ChannelPhaseScope(const ChannelPhaseScope&) = delete;
  ChannelPhaseScope& operator=(const ChannelPhaseScope&) = delete;

 private:
  int saved_;
};

struct BillboardChannel {
  ChannelFunction fn = DefaultChannel;
  EaseFunction user = nullptr;
  float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // An integer the sway functions read beside the curve (ChannelPhase()).
  int phase = 0;

  bool IsDefault() const { return fn == DefaultChannel || fn == nullptr; }
  // Sets the function, its curve and up to four floats of each block.
  void Set(ChannelFunction f, EaseFunction curve, const float* blockA = nullptr, const float* blockB = nullptr,
           int count = 4);
};

enum BillboardChannelIndex : int {
  CHANNEL_POSITION = 0,
  CHANNEL_SIZE,
  CHANNEL_ANCHOR,
  CHANNEL_ROTATION,
  CHANNEL_COLOR,
  CHANNEL_ALPHA,
  CHANNEL_UV,
  kBillboardChannelCount,
};
// holdMask bit of a channel (bits 1..7).
constexpr std::uint32_t HoldBit(int channel) { return 1u << (channel + 1); }

// A screen-space vertex (FVF 452, 32 bytes) and a world-space one (450, 28).
struct ScreenSpaceVertex {
  float x, y, z, rhw;
  std::uint32_t diffuse, specular;
  float u, v;
};
struct WorldSpaceVertex {
  float x, y, z;
  std::uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(ScreenSpaceVertex) == 32 && sizeof(WorldSpaceVertex) == 28);
constexpr std::uint32_t kScreenSpaceFvf = 452;  // XYZRHW | DIFFUSE | SPECULAR | TEX1
constexpr std::uint32_t kWorldSpaceFvf = 450;   // XYZ | DIFFUSE | SPECULAR | TEX1

class CBillboard {
 public:
  enum : std::uint32_t {
    BILLBOARD_ATTACHED = 0x1,  // held by its kind's manager
    BILLBOARD_STARTED = 0x2,   // an update reported that it goes on (or an external one ended)
    BILLBOARD_EXTERNAL = 0x4,  // its owner deletes it; an ended one is only detached
  };

  CBillboard(const BillboardParam& param, int kind, double life);
  // Field by field, with one more texture reference; the copy is not attached.
  CBillboard(const CBillboard& other);
  CBillboard& operator=(const CBillboard&) = delete;
  // Releases the texture; an attached billboard leaves its manager first.
  virtual ~CBillboard();

  // Runs the channels (elapsed already advanced); false when ended.
  virtual bool Update(double dt);
  // Draws this billboard alone; false when it wrote no vertex.
  virtual bool DrawDirect();
  // Writes its vertices at `out`; how many (0: nothing to draw).
  virtual int WriteVertices(void* out);
  virtual std::uint32_t GetFVF() const { return kScreenSpaceFvf; }
  virtual std::uint32_t GetStride() const { return 32; }
  // (left, top, right, bottom) of the current quad in world units, y up.
  virtual void GetRect(float rect[4]) const;

  // Everything as the constructor leaves it (texture released); the slot
  // and the ATTACHED bit are kept.
  void Reset(const BillboardParam& param, int kind, double life);
  // Takes one reference of `t` (null: untextured) and releases the old one.
  void SetTexture(D3DTexture* t);

  std::int32_t slot = -1;
  std::int32_t kind = 5;
  BillboardParam initial;
  double life = 0.0;
  float initialAlpha = 1.0f;
  std::uint32_t flags = 0;
  std::uint32_t updateMask = 1;
  std::uint32_t drawMask = 1;
  double elapsed = 0.0;  // negative: start delay
  double timeScale = 1.0;
  D3DTexture* texture = nullptr;  // one reference
  std::uint8_t depthTest = 1;
  BillboardParam current;
  BillboardChannel channels[kBillboardChannelCount];
  std::uint32_t holdMask = 0;
  // A number no other part made (or reset) in this run has: tells a new part
  // from an old one that lived at the same address.
  std::uint64_t serial = 0;

 protected:
  // Runs one channel (colour and alpha only when not default); the result.
  bool RunChannel(int index);
  // The texture's image / allocated size ratios (1 without a texture).
  void TextureScale(float* su, float* sv) const;
  // The four corners of the current quad about the screen point (sx, sy)
  // with pixel half extents hw × hh: anchor, rotation and uv applied.
  void WriteScreenQuad(void* out, float sx, float sy, float sz, float rhw, float hw, float hh,
                       std::uint32_t diffuse, std::uint32_t specular) const;
  // Draws `count` vertices alone (strip or list).
  bool DrawAlone(const void* vertices, int count, bool list);
};

// The billboard's rectangle (GetRect) as an effect's hit record.
CEffect::Record HitRecord(const CBillboard& b);
// ARGB from four floats in 0..1: each × 255 truncated, low 8 bits kept.
std::uint32_t PackColor(const float rgba[4]);
// R, G and B scaled by alpha / 255.
std::uint32_t PremultiplyColor(std::uint32_t argb);
// A one-float channel kept outside a billboard.
bool InvokeScalarChannel(float* out, const float* in, double life, const BillboardChannel& channel, double elapsed);
// a when a == b, else uniform in [min, max) from two xorshift outputs.
double EffectRandomBetween(double a, double b);
// Position: yaw, pitch, radius from A to B by ease(elapsed / life) about the initial position.
bool OrbitChannel(float* out, const float* in, double elapsed, double life, EaseFunction user, const float* a,
                  const float* b);

// The vertex buffer shared by every manager (1024 vertices of up to 32 bytes).
constexpr int kEffectVertexCapacity = 1024;
struct EffectVertexScratch {
  alignas(16) std::uint8_t bytes[kEffectVertexCapacity * 32];
  int count = 0;
};
extern EffectVertexScratch EffectVertexBuffer;
// 256 quads: quad i uses 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3. 0xFFFF first: not built yet.
extern std::uint16_t EffectQuadIndices[1536];
void BuildEffectQuadIndices();

class CVertexMgr;
// One manager per kind (0..15), null when the kind has none.
constexpr int kVertexMgrKinds = 16;
extern CVertexMgr* EffectVertexMgrs[kVertexMgrKinds];

class CVertexMgr : public CEffect {
 public:
  explicit CVertexMgr(int kind);
  // Deletes its billboards but the external ones (left detached), clears its
  // EffectVertexMgrs entry and leaves the registry.
  ~CVertexMgr() override;

  // Attaches the billboard to its kind's manager (made when missing); the
  // billboard, or null for null or a kind outside 0..15.
  static CBillboard* AddBillboard(CBillboard* billboard);

  bool Update(double dt) override;
  bool Draw() override;
  // A new entry at the end; its index.
  int Append();
  int LiveCount() const { return static_cast<int>(billboards.size() - freeSlots.size()); }
  // Nulls the billboard's entry and frees its index (no delete).
  void Detach(CBillboard* billboard);

  std::vector<int> freeSlots;  // last freed, first reused
  std::vector<CBillboard*> billboards;
  std::int32_t kind;

 private:
  // An ended billboard: detached, then deleted unless external.
  void End(CBillboard* billboard);
  void Flush();

  std::uint32_t batchFvf_ = 0;
  std::uint32_t batchStride_ = 0;
  std::uint8_t batchDepth_ = 1;
  D3DTexture* batchTexture_ = nullptr;
};

// Test seam: while set, AddBillboard refuses (gives null for) every
// billboard for which it returns true. Null stops it; returns the previous one.
using AttachRefusal = bool (*)(const CBillboard* billboard);
AttachRefusal SetAttachRefusal(AttachRefusal refusal);

// AddBillboard, then the effect texture of that name into the billboard.
CBillboard* AddTexturedBillboard(const char* textureName, CBillboard* billboard);
