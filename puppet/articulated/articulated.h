#pragma once
// The articulated animation player: one animation of a CellAnimator project
// at a time, played with a clock that loops or chains through hooks,
// evaluated into one textured quad (or five-vertex fan) per part, and drawn
// flat or standing in the 3-D scene through a render context.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "puppet/articulated/ca_project.h"
#include "puppet/articulated/ca_values.h"
#include "render/d3d.h"
#include "vlib/d3dx_math.h"

namespace articulated {

class CArticulated;
class CRenderPreprocess;

// The device's view for the 3-D placement.
struct ViewRecord {
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX view;
  D3DXMATRIX projection;
  D3DXMATRIX extra;
  D3DXMATRIX combined;  // view × projection × extra
};

// A pre-transformed vertex (XYZRHW, DIFFUSE, TEX1), 28 bytes.
struct ArticulatedVertex {
  float x = 0, y = 0, z = 0, rhw = 1.0f;
  std::uint32_t color = 0xFFFFFFFFu;
  float u = 0, v = 0;
};
static_assert(sizeof(ArticulatedVertex) == 28);

// This frame's values of one part.
struct PartValues {
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};  // radians
  float scale[2] = {1, 1};
  float alpha = 1;
  float priority = 0;
  bool flipX = false, flipY = false;
  bool hidden = true;
  std::unique_ptr<ColorBlend> colorBlend;
  std::unique_ptr<VertexOffsets> vertexOffsets;
  float pivotOffset[2] = {0, 0};
  std::unique_ptr<std::pair<float, float>> size;
  bool imageFlipX = false, imageFlipY = false;
  D3DXMATRIX matrix;
};

struct PartState {
  const CaPart* part = nullptr;
  PartState* parent = nullptr;
  const CaPartAnime* partAnime = nullptr;
  int mapIndex = 0;
  const CaCellMap* cellMap = nullptr;
  const CaCell* cell = nullptr;
  const CaKeyframe* cellKey = nullptr;
  PartValues* values = nullptr;
  const float* inheritRates = nullptr;
  int index = -1;
  int blendMode = 0;
  float alpha = 1;
  std::unique_ptr<ColorBlend> colorBlend;
  D3DXMATRIX matrix;
  D3DXVECTOR3 corners[5];
  ArticulatedVertex vertices[5];
  int fiveVertices = 0;
  float sortKey = 0;
};

// Spare PartValues vectors reused across decodes (program-wide).
std::size_t DecodeScratchAllocations();

using FrameHook = std::function<void(const std::shared_ptr<CArticulated>&, double)>;
using PreDrawHookFn = std::function<void(const std::shared_ptr<CArticulated>&, bool& draw, const std::vector<int>&)>;
using BlendHookFn = std::function<void(const std::shared_ptr<CArticulated>&, int mode, bool leaving)>;

// The program-wide camera generation, bumped by a render context when the
// device's scene-to-screen matrix changed (never 0).
std::uint32_t CameraGeneration();

class alignas(16) CArticulated : public std::enable_shared_from_this<CArticulated> {
 public:
  struct Placement {
    D3DXMATRIX world;
    D3DXPLANE depthPlane{0, 0, 0, 0};
    float position[3] = {0, 0, 0};
    float worldPosition[3] = {0, 0, 0};
    float scale[2] = {1, 1};
    float worldUnitSize[2] = {1, 1};
    float rotation = 0;
    float pivot = 0;  // NaN: half the bounds height
    bool mirrorX = false, mirrorY = false;
    bool worldMode = false;
    bool matrixDirty = true;
  };
  struct AnimationCursor {
    CaAnimePack* pack = nullptr;
    CaAnimation* animation = nullptr;
    double speed = 1.0;
    double duration = 0;
    double time = 0;
    int lastFrame = 0;
    int frame = 0;
    bool enabled = true;
    bool playing = false;
    bool loop = false;
    bool pendingStart = false;
  };
  struct Decoder {
    CArticulated* owner = nullptr;
    std::vector<PartState> partStates;
    std::vector<PartState*> drawList;
    std::unique_ptr<int[]> blendOverride;  // modes 1..4, 0 = keep
    std::uint32_t overlayColor = 0;
    std::uint32_t color = 0xFFFFFFFFu;
    float alphaScale = 1.0f;
    float groundHeight;  // NaN = off
    std::uint32_t cameraGeneration = 0;
    bool visible = true;
    bool decodeDirty = false;
    bool verticesDirty = false;
  };
  using AnimationPair = std::pair<CaAnimePack*, CaAnimation*>;

  virtual ~CArticulated() = default;
  CArticulated(const CArticulated&) = delete;
  CArticulated& operator=(const CArticulated&) = delete;

  // Relative paths resolve in the articulated folder (".capj", else ".bpj").
  static std::shared_ptr<CArticulated> Create(const char* path, int formFlag = 0);

  AnimationPair FindAnimation(const std::string& name) const;
  bool Play(AnimationPair pair, double startTime, bool loop);
  void Advance(double dt);
  bool SetWorldPosition(const D3DXVECTOR3& p);
  bool SetWorldUnitSize(const D3DXVECTOR2& s);
  static void CaptureView(ViewRecord& record);
  void UpdateProjection(const ViewRecord& view);
  void UpdateMatrix();

  // Evaluation.
  void BuildPartStates();
  void DecodeFrame();
  void UpdateVertices();
  void UpdateFrame(const ViewRecord* view);
  // (left, top, right, bottom).
  void GetBounds(float out[4], const ViewRecord* view, const std::vector<int>& blendFilter);
  static void BlendColor(const ColorEntry& entry, std::uint32_t base, int blendType, float alpha, float out[4]);
  void ApplyVertexColors(PartState& state);
  void RefreshVertexColors();
  int MapBlendMode(int mode) const;

  // Drawing.
  void Draw(CRenderPreprocess& context, const std::vector<int>& blendFilter);

  PreDrawHookFn PreDrawHook;
  BlendHookFn BlendHook;
  FrameHook PreAdvanceHook;
  FrameHook EndHook;
  std::shared_ptr<CaProject> Project;
  Placement placement;
  AnimationCursor cursor;
  Decoder decoder;

  // Blend mode of an "alphaBlendType".
  static int BlendModeOfType(int alphaBlendType);

 private:
  CArticulated();
  bool Step(double s);
  void ClampToEnd();
  void SetFrameFromTime();
  bool ZInRange() const;
  void DrawPart(CRenderPreprocess& context, const std::vector<int>& filter, PartState& state, int flags);

  D3DXPLANE groundPlane_{0, 0, 0, 0};
  float groundPlaneHeight_;
};

// The states a draw changes, captured at construction and put back when
// the context ends.
struct RenderStateSaver {
  bool active = false;
  IDirect3DBaseTexture9* texture = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  DWORD fvf = 0;
  bool fvfRead = false;
  std::map<D3DRENDERSTATETYPE, DWORD> renderStates;
  std::map<D3DSAMPLERSTATETYPE, DWORD> samplerStates;
  std::map<std::pair<DWORD, D3DTEXTURESTAGESTATETYPE>, DWORD> stageStates;
};

class CRenderPreprocess {
 public:
  CRenderPreprocess(ViewRecord* view, int alphaRef);
  virtual ~CRenderPreprocess();
  CRenderPreprocess(const CRenderPreprocess&) = delete;
  CRenderPreprocess& operator=(const CRenderPreprocess&) = delete;
  virtual void Prepare() {}
  virtual bool Is3D() const { return false; }
  void SetRestoredState(D3DRENDERSTATETYPE state, DWORD fallback);
  // The captured value, or the fallback.
  DWORD Captured(D3DRENDERSTATETYPE state, DWORD fallback) const;

  int savedResultArg = 1;
  int filters[3] = {1, 1, 0};
  bool pointFiltered = false;
  bool stencilMode = true;
  int alphaRef = 0;
  ViewRecord* view = nullptr;
  RenderStateSaver saved;
  int currentBlend = 5;
  int multiplyStage = -1;
  int currentAddress = 0x7fffffff;
  int currentMagFilter = 1, currentMinFilter = 1;
  int hookedMode = 5;
  IDirect3DDevice9Ex* device = nullptr;
};

namespace detail {
class CRenderPreprocess3D : public CRenderPreprocess {
 public:
  using CRenderPreprocess::CRenderPreprocess;
  void Prepare() override;
  bool Is3D() const override { return true; }
  void MakeStencilRect(const float bounds[4]);

  int rect[4] = {0, 0, 0, 0};
  bool rectValid = false;
  bool stencilStarted = false;
  int stencilRef = 0;
  int stencilClears = 0;  // how often the stencil was cleared (tests)
};
}  // namespace detail

class CExternalTransformRenderPreprocess3D : public detail::CRenderPreprocess3D {
 public:
  using detail::CRenderPreprocess3D::CRenderPreprocess3D;
};

}  // namespace articulated
