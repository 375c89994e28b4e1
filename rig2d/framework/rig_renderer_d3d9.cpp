/*
 * Draws a model's drawables through a Direct3D 9 effect and state cache shared by every renderer
 * in the process. SetConstantSettings comes first, then InitializeRenderer sizes the vertex and
 * index stores and, for a masked model, the mask frames; StartFrame must run before DrawModel, as
 * it creates the shader manager that draws read. DrawModel brackets DrawAll with a save and a
 * restore. DrawAll prepares masks, sorts the drawables and passes each visible one to DrawMeshDX9,
 * which fills its vertex store and calls IssueDraw to set blend, technique and parameters. Whether
 * a draw is a mask, a clipped drawable or a plain one depends on two context pointers set just
 * before it.
 */
#include "rig2d/framework/rig_renderer_d3d9.h"

#include <cstring>

#include "rig2d/framework/rig_model.h"
#include "vlib/d3dx_math.h"

namespace rig2d {
namespace Rendering {

namespace detail_rig_renderer_d3d9 {

// Side of the square mask frames. DrawAll compares each frame of the current set with it and
// recreates one whose size differs.
constexpr std::uint32_t kMaskBufferSize = 256;

// Shared by all renderers. The pointer is stored without adding a reference, so the device must
// outlive its use here.
IDirect3DDevice9* g_device = nullptr;
std::uint32_t g_viewport_width = 0;
std::uint32_t g_viewport_height = 0;
std::uint32_t g_buffer_set_num = 0;
RigRenderState_D3D9* g_render_state = nullptr;
// Created on first use by GetShaderManager. IssueDraw and UnbindEffectTextures read the pointer
// directly and do nothing while it is null.
RigShader_D3D9* g_shader = nullptr;

D3DXVECTOR4 Vector(const RigRenderer::RigTextureColor& c) { return D3DXVECTOR4{c.R, c.G, c.B, c.A}; }

D3DXMATRIX Matrix(const RigMatrix44& m) {
  D3DXMATRIX out;
  RigRenderer_D3D9::ToD3DMatrix(out, m);
  return out;
}

}  // namespace detail_rig_renderer_d3d9

// --- Base ---

RigRenderer* RigRenderer::Create() { return RigNew<RigRenderer_D3D9>(); }

void RigRenderer::Delete(RigRenderer* renderer) { RigDelete(renderer); }

// The model stays null until InitializeRenderer has passed its checks, so a renderer that was
// never initialised draws nothing and leaves the device states alone.
void RigRenderer::DrawModel() {
  if (!GetModel()) return;
  SaveRenderState();
  DrawAll();
  RestoreRenderState();
}

// --- Process-wide settings ---

void RigRenderer_D3D9::SetConstantSettings(std::uint32_t bufferSetNum, IDirect3DDevice9* device) {
  // InitializeRenderer copies this count and builds its mask frames from it, so a later change
  // reaches a renderer only when it is initialised again.
  detail_rig_renderer_d3d9::g_buffer_set_num = bufferSetNum;
  detail_rig_renderer_d3d9::g_device = device;
}

void RigRenderer_D3D9::StartFrame(IDirect3DDevice9* device, std::uint32_t viewportWidth,
                                  std::uint32_t viewportHeight) {
  using namespace detail_rig_renderer_d3d9;
  g_device = device;
  g_viewport_width = viewportWidth;
  g_viewport_height = viewportHeight;
  // Code outside the cache may have changed device states since the last frame; a remembered value
  // would then suppress a call that is needed.
  GetRenderStateManager()->ResetCache();
  GetShaderManager()->SetupShader(device);
}

void RigRenderer_D3D9::ReleaseShaders() {
  // Only the program goes. The manager object stays, so StartFrame can set it up again on the
  // device.
  if (detail_rig_renderer_d3d9::g_shader) detail_rig_renderer_d3d9::g_shader->ReleaseProgram();
}

void RigRenderer_D3D9::ReleaseStatics() {
  using namespace detail_rig_renderer_d3d9;
  // The pointers are cleared after deletion so that the lazy getters build new managers if they
  // are called again.
  if (g_render_state) RigDelete(g_render_state);
  g_render_state = nullptr;
  if (g_shader) RigDelete(g_shader);
  g_shader = nullptr;
}

// Drops the effect's hold on the last textures drawn. The shader pointer is read directly, so no
// manager is created just to be emptied.
void RigRenderer_D3D9::UnbindEffectTextures() {
  RigShader_D3D9* shader = detail_rig_renderer_d3d9::g_shader;
  ID3DXEffect* effect = shader ? shader->GetShaderEffect() : nullptr;
  if (!effect) return;
  effect->SetTexture("mainTexture", nullptr);
  effect->SetTexture("maskTexture", nullptr);
  effect->CommitChanges();
}

RigRenderState_D3D9* RigRenderer_D3D9::GetRenderStateManager() {
  using namespace detail_rig_renderer_d3d9;
  if (!g_render_state) g_render_state = RigNew<RigRenderState_D3D9>();
  return g_render_state;
}

RigShader_D3D9* RigRenderer_D3D9::GetShaderManager() {
  using namespace detail_rig_renderer_d3d9;
  if (!g_shader) g_shader = RigNew<RigShader_D3D9>();
  return g_shader;
}

IDirect3DDevice9* RigRenderer_D3D9::GetCurrentDevice() { return detail_rig_renderer_d3d9::g_device; }

void RigRenderer_D3D9::ToD3DMatrix(D3DMATRIX& out, const RigMatrix44& in) {
  std::memcpy(&out, in.GetArray(), sizeof(float) * 16);
}

// --- Renderer ---

RigRenderer_D3D9::RigRenderer_D3D9() = default;

RigRenderer_D3D9::~RigRenderer_D3D9() {
  Release();
  ReleaseSaved();
}

// Undoes InitializeRenderer and leaves the object ready for another call. The textures given to
// BindTexture are left in place, so they survive a new initialisation.
void RigRenderer_D3D9::Release() {
  // The sets hold raw pointers, so each frame is deleted before the vectors are cleared.
  for (rigVector<RigOffscreenFrame_D3D9*>& set : offscreen_frames_) {
    for (RigOffscreenFrame_D3D9* frame : set) RigDelete(frame);
  }
  offscreen_frames_.Clear();
  // The stores inside the arrays go before the arrays themselves, and drawable_count_ must still
  // hold the count they were allocated with; it is zeroed only afterwards.
  for (int i = 0; i < drawable_count_; ++i) {
    if (vertex_stores_) RigFramework::Deallocate(vertex_stores_[i]);
    if (index_stores_) RigFramework::Deallocate(index_stores_[i]);
  }
  RigFramework::Deallocate(vertex_stores_);
  RigFramework::Deallocate(index_stores_);
  RigFramework::Deallocate(drawable_ok_);
  vertex_stores_ = nullptr;
  index_stores_ = nullptr;
  drawable_ok_ = nullptr;
  drawable_count_ = 0;
  if (clipping_manager_) RigDelete(clipping_manager_);
  clipping_manager_ = nullptr;
  context_for_mask_ = context_for_draw_ = nullptr;
  sorted_drawable_indices_.Clear();
}

void RigRenderer_D3D9::InitializeRenderer(RigModel* model, std::int32_t maskBufferCount) {
  using namespace detail_rig_renderer_d3d9;
  // These checks come before Release, so a refused call leaves an earlier successful
  // initialisation as it was.
  if (g_buffer_set_num == 0) {
    RigLogPrint(RigLogLevel_Error, "[RIG][E]ContextNum has not been set.\n");
    return;
  }
  if (!g_device) {
    RigLogPrint(RigLogLevel_Error, "[RIG][E]Device has not been set.\n");
    return;
  }
  if (!model) return;
  if (maskBufferCount <= 0) {
    RigLogPrint(RigLogLevel_Warning,
                "[RIG][W]The number of render textures must be an integer greater than or equal to 1. Set the "
                "number of render textures to 1.\n");
    maskBufferCount = 1;
  }
  Release();

  const int count = model->GetDrawableCount();
  // Without masks clipping_manager_ stays null, and DrawAll then treats each drawable as
  // unclipped.
  if (model->IsUsingMasking()) {
    clipping_manager_ = RigNew<RigClippingManager_DX9>();
    clipping_manager_->BuildContexts(*model, count, model->GetDrawableMasks(), model->GetDrawableMaskCounts(),
                                     maskBufferCount);
    // One set of frames per command buffer, each with maskBufferCount frames: 2 sets with a count
    // of 3 make six. GetMaskFrame looks them up by set first, then by the context's buffer index.
    for (std::uint32_t set = 0; set < g_buffer_set_num; ++set) {
      offscreen_frames_.PushBack(rigVector<RigOffscreenFrame_D3D9*>());
      rigVector<RigOffscreenFrame_D3D9*>& frames = offscreen_frames_[offscreen_frames_.GetSize() - 1];
      for (int i = 0; i < maskBufferCount; ++i) {
        RigOffscreenFrame_D3D9* frame = RigNew<RigOffscreenFrame_D3D9>();
        frame->CreateFrame(g_device, kMaskBufferSize, kMaskBufferSize);
        frames.PushBack(frame);
      }
    }
  }

  sorted_drawable_indices_.Resize(count, 0);
  // The base class stores the model pointer, which is what lets DrawModel go ahead.
  RigRenderer::InitializeRenderer(model, maskBufferCount);

  drawable_count_ = count;
  // A negative count becomes 0 slots, and the allocations below ask for at least one element, so a
  // model without drawables never requests zero bytes.
  const std::size_t slots = static_cast<std::size_t>(count > 0 ? count : 0);
  vertex_stores_ = static_cast<Vertex**>(RigFramework::Allocate(sizeof(Vertex*) * (slots ? slots : 1)));
  index_stores_ = static_cast<std::uint16_t**>(RigFramework::Allocate(sizeof(std::uint16_t*) * (slots ? slots : 1)));
  drawable_ok_ = static_cast<bool*>(RigFramework::Allocate(sizeof(bool) * (slots ? slots : 1)));
  for (int i = 0; i < count; ++i) {
    const int vertices = model->GetDrawableVertexCount(i);
    const int indexCount = model->GetDrawableVertexIndexCount(i);
    // The arrays come from a raw allocation, so each slot is set to null first; a drawable with no
    // vertices or no indices keeps the null and DrawMeshDX9 skips it.
    vertex_stores_[i] = nullptr;
    index_stores_[i] = nullptr;
    drawable_ok_[i] = true;
    if (vertices > 0) {
      vertex_stores_[i] = static_cast<Vertex*>(RigFramework::Allocate(sizeof(Vertex) * static_cast<std::size_t>(vertices)));
    }
    if (indexCount > 0) {
      const std::uint16_t* source = model->GetDrawableVertexIndices(i);
      index_stores_[i] = static_cast<std::uint16_t*>(
          RigFramework::Allocate(sizeof(std::uint16_t) * static_cast<std::size_t>(indexCount)));
      // Indices are copied and checked once, here, and draws use this copy. If the model's indices
      // changed, the renderer would have to be initialised again; positions and UVs are copied at
      // each draw instead.
      std::memcpy(index_stores_[i], source, sizeof(std::uint16_t) * static_cast<std::size_t>(indexCount));
      // An index past the vertex store would read outside it: such a
      // drawable is never drawn.
      for (int k = 0; k < indexCount; ++k) {
        // With 4 vertices, indices 0 to 3 pass and 4 fails. With no vertices, any index fails.
        if (index_stores_[i][k] >= vertices) {
          drawable_ok_[i] = false;
          RigLogPrint(RigLogLevel_Error, "[RIG][E]Drawable %d has a vertex index (%d) past its %d vertices; not drawn.\n",
                      i, index_stores_[i][k], vertices);
          // One bad index rules the drawable out, so the scan stops and logs a single line for it.
          break;
        }
      }
    }
  }
  command_buffer_count_ = static_cast<std::int32_t>(g_buffer_set_num);
  current_command_buffer_ = 0;
}

// Before initialisation the flag array is null, which also gives false.
bool RigRenderer_D3D9::IsDrawableDrawable(int drawableIndex) const {
  return drawable_ok_ && drawableIndex >= 0 && drawableIndex < drawable_count_ && drawable_ok_[drawableIndex];
}

RigOffscreenFrame_D3D9* RigRenderer_D3D9::GetMaskFrame(int commandBuffer, int index) const {
  if (commandBuffer < 0 || commandBuffer >= offscreen_frames_.GetSize()) return nullptr;
  const rigVector<RigOffscreenFrame_D3D9*>& frames = offscreen_frames_[commandBuffer];
  if (index < 0 || index >= frames.GetSize()) return nullptr;
  return frames[index];
}

void RigRenderer_D3D9::BindTexture(std::uint32_t textureIndex, IDirect3DTexture9* texture) {
  // The renderer adds no reference, so the caller must keep the texture alive for as long as it
  // may be drawn.
  textures_[static_cast<std::int32_t>(textureIndex)] = texture;
}

// Null means a negative index or one with no texture bound; DrawMeshDX9 skips such a drawable.
IDirect3DTexture9* RigRenderer_D3D9::BoundTexture(std::int32_t textureIndex) {
  if (textureIndex < 0) return nullptr;
  const int found = textures_.Find(textureIndex);
  return found >= 0 ? textures_.GetPair(found).Second : nullptr;
}

void RigRenderer_D3D9::SaveRenderState() {
  IDirect3DDevice9* device = detail_rig_renderer_d3d9::g_device;
  if (!device) return;
  GetRenderStateManager()->SaveState(device);
  // Drops references left by a save that had no matching restore, which the calls below would
  // otherwise overwrite and leak.
  ReleaseSaved();
  for (DWORD stage = 0; stage < 2; ++stage) {
    // GetTexture adds a reference that ReleaseSaved gives back. A failed call is recorded as null
    // so that no stale pointer is released later.
    if (FAILED(device->GetTexture(stage, &saved_textures_[stage]))) saved_textures_[stage] = nullptr;
  }
  if (FAILED(sys::gfx::GetEffectProgram(device, &saved_program_))) saved_program_ = nullptr;
  saved_ = true;
}

void RigRenderer_D3D9::RestoreRenderState() {
  IDirect3DDevice9* device = detail_rig_renderer_d3d9::g_device;
  if (!device) return;
  GetRenderStateManager()->RestoreState(device);
  // Without a save the two slots are null, and carrying on would unbind the caller's textures and
  // program.
  if (!saved_) return;
  // A null entry is set as well, which unbinds whatever the model left on a stage that was empty
  // before.
  for (DWORD stage = 0; stage < 2; ++stage) device->SetTexture(stage, saved_textures_[stage]);
  sys::gfx::SetEffectProgram(device, saved_program_);
  // The device holds its own references to the textures by now, so the saved ones can go.
  ReleaseSaved();
}

void RigRenderer_D3D9::ReleaseSaved() {
  for (IDirect3DBaseTexture9*& texture : saved_textures_) {
    if (texture) texture->Release();
    texture = nullptr;
  }
  if (saved_program_) saved_program_->Release();
  saved_program_ = nullptr;
  saved_ = false;
}

// Implements the base's pure virtual but only logs: the vertex and index stores are found by
// drawable index, which this signature does not carry.
void RigRenderer_D3D9::DrawMeshGeneric(std::int32_t, std::int32_t, std::int32_t, const std::uint16_t*, const float*,
                                       const float*, float, std::int32_t, bool) {
  RigLogPrint(RigLogLevel_Warning, "[RIG][W]Use 'DrawMeshDX9' function\n");
}

void RigRenderer_D3D9::DrawAll() {
  using namespace detail_rig_renderer_d3d9;
  RigModel* model = GetModel();
  IDirect3DDevice9* device = g_device;
  // A null vertex_stores_ marks a renderer that was not initialised or has been released.
  if (!model || !device || !vertex_stores_) return;
  RigRenderState_D3D9* state = GetRenderStateManager();

  // Depth testing is off, so overlap is decided by the draw order worked out below.
  state->ApplyZEnable(device, FALSE, D3DCMP_LESS);
  state->ApplyViewport(device, 0, 0, g_viewport_width, g_viewport_height, 0.0f, 1.0f);
  state->ApplyColorMask(device, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE |
                                    D3DCOLORWRITEENABLE_ALPHA);
  // A starting value only; DrawMeshDX9 sets the cull mode again for each drawable.
  state->ApplyCullMode(device, D3DCULL_CW);
  state->ApplyTextureFilter(device, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                            D3DTADDRESS_WRAP, 0.0f);

  if (clipping_manager_) {
    if (current_command_buffer_ < offscreen_frames_.GetSize()) {
      for (RigOffscreenFrame_D3D9* frame : offscreen_frames_[current_command_buffer_]) {
        if (frame->GetBufferWidth() != kMaskBufferSize || frame->GetBufferHeight() != kMaskBufferSize) {
          frame->CreateFrame(device, kMaskBufferSize, kMaskBufferSize);
        }
      }
    }
    clipping_manager_->PrepareMasks(device, *model, this, current_command_buffer_);
    // In high precision mode the loop below draws each mask just before the drawable that needs
    // it, and handles the viewport itself.
    if (!IsHighPrecisionMask()) {
      state->ApplyViewport(device, 0, 0, g_viewport_width, g_viewport_height, 0.0f, 1.0f);
    }
  }

  // Turns "drawable to position" into "position to drawable". Orders {2, 0, 1} give {1, 2, 0}:
  // drawable 1 is drawn first, then 2, then 0. An order outside the range is skipped so the write
  // stays inside the array.
  const int* orders = model->GetDrawableRenderOrders();
  for (int i = 0; i < drawable_count_; ++i) {
    const int order = orders[i];
    if (order >= 0 && order < drawable_count_) sorted_drawable_indices_[order] = i;
  }

  for (int position = 0; position < drawable_count_; ++position) {
    const int d = sorted_drawable_indices_[position];
    if (!model->GetDrawableIsVisible(d)) continue;
    RigClippingContext* context = clipping_manager_ ? clipping_manager_->GetClippingContextForDraw(d) : nullptr;
    // High precision masks are made one drawable at a time: switch to the mask viewport, clear the
    // frame, draw the mask's drawables, then return to the main target and viewport before the
    // drawable itself.
    if (context && IsHighPrecisionMask() && context->_isUsing) {
      const float maskWidth = clipping_manager_->GetMaskBufferWidth();
      const float maskHeight = clipping_manager_->GetMaskBufferHeight();
      state->ApplyViewport(device, 0, 0, static_cast<std::uint32_t>(maskWidth),
                           static_cast<std::uint32_t>(maskHeight), 0.0f, 1.0f);
      RigOffscreenFrame_D3D9* frame = GetMaskFrame(current_command_buffer_, context->_bufferIndex);
      if (frame) {
        frame->BeginDraw(device);
        // White is the "nothing drawn" value, since the mask blend in IssueDraw can only darken
        // the frame.
        frame->ClearFrame(device, 1.0f, 1.0f, 1.0f, 1.0f);
      }
      for (int m = 0; m < context->_clippingIdCount; ++m) {
        const int maskDrawable = context->_clippingIdList[m];
        if (!model->GetDrawableVertexPositionsDidChange(maskDrawable)) continue;
        SetCulling(model->GetDrawableCulling(maskDrawable) != 0);
        // Set again for each mask drawable because DrawMeshDX9 clears both contexts once it has
        // drawn.
        SetClippingContextBufferForMask(context);
        DrawMaskMesh(*model, maskDrawable);
      }
      if (frame) frame->EndDraw(device);
      // DrawMeshDX9 returns early, without clearing the contexts, for a drawable it skips. This
      // null keeps the next drawable from being drawn as a mask.
      SetClippingContextBufferForMask(nullptr);
      state->ApplyViewport(device, 0, 0, g_viewport_width, g_viewport_height, 0.0f, 1.0f);
    }
    // Set after the mask loop, whose draws clear it, and set even when null, so that a context
    // left behind by a skipped drawable is not reused.
    SetClippingContextBufferForDraw(context);
    SetCulling(model->GetDrawableCulling(d) != 0);
    DrawMeshDX9(d, model->GetDrawableTextureIndex(d), model->GetDrawableVertexIndexCount(d),
                model->GetDrawableVertexCount(d), model->GetDrawableVertexIndices(d),
                reinterpret_cast<const float*>(model->GetDrawableVertexPositions(d)),
                reinterpret_cast<const float*>(model->GetDrawableVertexUvs(d)), model->GetMultiplyColor(d),
                model->GetScreenColor(d), model->GetDrawableOpacity(d), model->GetDrawableBlendMode(d),
                model->GetDrawableInvertedMask(d));
  }

  // Advances only after the last draw, because IssueDraw reads the masks from the current set.
  // With 2 sets successive calls use 0, 1, 0.
  ++current_command_buffer_;
  if (current_command_buffer_ >= command_buffer_count_) current_command_buffer_ = 0;
}

// The caller must set the mask context first. While it is set, IssueDraw chooses its own blend and
// technique and ignores the last two arguments.
void RigRenderer_D3D9::DrawMaskMesh(RigModel& model, std::int32_t d) {
  DrawMeshDX9(d, model.GetDrawableTextureIndex(d), model.GetDrawableVertexIndexCount(d),
              model.GetDrawableVertexCount(d), model.GetDrawableVertexIndices(d),
              reinterpret_cast<const float*>(model.GetDrawableVertexPositions(d)),
              reinterpret_cast<const float*>(model.GetDrawableVertexUvs(d)), model.GetMultiplyColor(d),
              model.GetScreenColor(d), model.GetDrawableOpacity(d), 0, false);
}

// The unnamed index argument is unused: the draw reads the copy checked by InitializeRenderer.
// Positions and UVs are packed pairs, two floats per vertex.
void RigRenderer_D3D9::DrawMeshDX9(std::int32_t drawableIndex, std::int32_t textureIndex, std::int32_t indexCount,
                                   std::int32_t vertexCount, const std::uint16_t* /*indices*/,
                                   const float* positions, const float* uvs, const RigTextureColor& multiplyColor,
                                   const RigTextureColor& screenColor, float opacity, std::int32_t blendMode,
                                   bool invertedMask) {
  IDirect3DDevice9* device = detail_rig_renderer_d3d9::g_device;
  // A mask drawable is drawn even at opacity 0, since its opacity plays no part in the mask.
  if (!device || indexCount == 0 || (opacity <= 0.0f && !context_for_mask_)) return;
  if (!IsDrawableDrawable(drawableIndex) || !vertex_stores_[drawableIndex] || !index_stores_[drawableIndex]) return;
  if (!BoundTexture(textureIndex)) return;

  GetRenderStateManager()->ApplyCullMode(device, IsCulling() ? D3DCULL_CW : D3DCULL_NONE);

  // Opacity goes into alpha first, then the premultiplied case scales the colour by the result.
  // Model colour (1, 0.5, 1, 0.8) at opacity 0.5 gives alpha 0.4 and (0.4, 0.2, 0.4). A mask skips
  // this because IssueDraw does not use its base colour.
  RigTextureColor colour = GetModelColor();
  if (!context_for_mask_) {
    colour.A *= opacity;
    if (IsPremultipliedAlpha()) {
      colour.R *= colour.A;
      colour.G *= colour.A;
      colour.B *= colour.A;
    }
  }

  Vertex* store = vertex_stores_[drawableIndex];
  // The store was sized from the model's vertex count at initialisation, so vertexCount must not
  // exceed that.
  for (int j = 0; j < vertexCount; ++j) {
    store[j].x = positions[j * 2];
    store[j].y = positions[j * 2 + 1];
    store[j].u = uvs[j * 2];
    store[j].v = uvs[j * 2 + 1];
  }
  // Whole triangles only: 7 indices make 2 triangles and the last index is ignored.
  IssueDraw(device, drawableIndex, vertexCount, indexCount / 3, textureIndex, colour, multiplyColor, screenColor,
            blendMode, invertedMask);
  // Each context serves one draw, so the next caller has to set its own.
  context_for_draw_ = nullptr;
  context_for_mask_ = nullptr;
}

void RigRenderer_D3D9::IssueDraw(IDirect3DDevice9* device, std::int32_t drawableIndex, std::int32_t vertexCount,
                                 std::int32_t triangleCount, std::int32_t textureIndex,
                                 const RigTextureColor& baseColor, const RigTextureColor& multiplyColor,
                                 const RigTextureColor& screenColor, std::int32_t blendMode, bool invertedMask) {
  using namespace detail_rig_renderer_d3d9;
  RigShader_D3D9* shader = g_shader;
  IDirect3DTexture9* texture = BoundTexture(textureIndex);
  if (!shader || !texture) return;
  ID3DXEffect* effect = shader->GetShaderEffect();
  if (!effect) return;
  RigRenderState_D3D9* state = GetRenderStateManager();
  const float anisotropy = GetAnisotropy();
  // Both kinds of draw share this. An anisotropy of 0 gives linear filtering; any value above 0
  // makes both the min and mag filters anisotropic.
  auto stage0Filter = [&]() {
    const DWORD filter = anisotropy > 0.0f ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    state->ApplyTextureFilter(device, 0, filter, filter, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                              anisotropy);
  };

  UINT passes = 0;
  const char* technique = nullptr;
  // The mask context wins over the draw context if both are set.
  if (context_for_mask_) {
    RigClippingContext* context = context_for_mask_;
    technique = "ShaderNames_SetupMask";
    // The source is never added: the frame is multiplied by one minus the source. From the cleared
    // 1.0, a source of 0.5 leaves 0.5, and a second overlapping one leaves 0.25. A channel whose
    // source is 0 is unchanged, so masks in other channels survive.
    state->ApplyBlend(device, true, true, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO,
                      D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
    stage0Filter();
    state->ApplyTextureFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                              D3DTADDRESS_WRAP, 0.0f);
    // Masks are placed by the context's own matrix, not by the model's MVP matrix.
    const D3DXMATRIX project = Matrix(context->_matrixForMask);
    effect->SetMatrix("projectMatrix", &project);
    // The layout rectangle is turned from the 0 to 1 range into the -1 to 1 range as left, top,
    // right, bottom values. X 0.5, Y 0, width 0.5, height 0.5 gives (0, -1, 1, 0). It travels in
    // baseColor, which holds no colour in this pass.
    const rigRectF& b = *context->_layoutBounds;
    const D3DXVECTOR4 bounds{b.X * 2.0f - 1.0f, b.Y * 2.0f - 1.0f, (b.X + b.Width) * 2.0f - 1.0f,
                             (b.Y + b.Height) * 2.0f - 1.0f};
    effect->SetVector("baseColor", &bounds);
    const D3DXVECTOR4 multiply = Vector(multiplyColor), screen = Vector(screenColor);
    effect->SetVector("multiplyColor", &multiply);
    effect->SetVector("screenColor", &screen);
    const D3DXVECTOR4 channel = Vector(*context->GetClippingManager()->GetChannelFlagAsColor(context->_layoutChannelNo));
    effect->SetVector("channelFlag", &channel);
    effect->SetTexture("mainTexture", texture);
    // The mask frame is the render target here, and a texture must not be read while it is being
    // drawn into.
    effect->SetTexture("maskTexture", nullptr);
  } else {
    switch (blendMode) {
      case 1:  // additive
        // Source plus destination: 0.3 over 0.5 gives 0.8. The destination's alpha is kept. The
        // blender applies no source alpha, so the colour must arrive already scaled by it.
        state->ApplyBlend(device, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO,
                          D3DBLENDOP_ADD, D3DBLEND_ONE);
        break;
      case 2:  // multiplicative
        // Source times destination, plus destination times one minus source alpha. Source 0.2 with
        // alpha 0.5 over 0.8 gives 0.16 + 0.4 = 0.56. The destination's alpha is kept.
        state->ApplyBlend(device, true, true, D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA,
                          D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_ONE);
        break;
      default:  // normal, and any other value
        // Source plus destination times one minus source alpha, for colour and alpha alike. Source
        // 0.4 with alpha 0.5 over 0.6 gives 0.4 + 0.3 = 0.7.
        state->ApplyBlend(device, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE,
                          D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
        break;
    }
    stage0Filter();
    RigClippingContext* context = context_for_draw_;
    if (context) {
      if (IsPremultipliedAlpha()) {
        technique = invertedMask ? "ShaderNames_NormalMaskedInvertedPremultipliedAlpha"
                                 : "ShaderNames_NormalMaskedPremultipliedAlpha";
      } else {
        technique = invertedMask ? "ShaderNames_NormalMaskedInverted" : "ShaderNames_NormalMasked";
      }
    } else {
      // Without a clipping context invertedMask has no effect.
      technique = IsPremultipliedAlpha() ? "ShaderNames_NormalPremultipliedAlpha" : "ShaderNames_Normal";
    }
    effect->SetTexture("mainTexture", texture);
    if (context) {
      // Must be the same set the masks were drawn into during this DrawAll.
      RigOffscreenFrame_D3D9* frame = GetMaskFrame(current_command_buffer_, context->_bufferIndex);
      effect->SetTexture("maskTexture", frame ? frame->GetTexture() : nullptr);
      const D3DXMATRIX clip = Matrix(context->_matrixForDraw);
      effect->SetMatrix("clipMatrix", &clip);
      const D3DXVECTOR4 channel =
          Vector(*context->GetClippingManager()->GetChannelFlagAsColor(context->_layoutChannelNo));
      effect->SetVector("channelFlag", &channel);
    } else {
      // Clears the mask left in the shared effect by an earlier clipped draw.
      effect->SetTexture("maskTexture", nullptr);
    }
    const D3DXMATRIX project = Matrix(GetMvpMatrix());
    effect->SetMatrix("projectMatrix", &project);
    const D3DXVECTOR4 base = Vector(baseColor), multiply = Vector(multiplyColor), screen = Vector(screenColor);
    effect->SetVector("baseColor", &base);
    effect->SetVector("multiplyColor", &multiply);
    effect->SetVector("screenColor", &screen);
  }

  // The parameters are set before the pass begins, so BeginPass gives them
  // to the device at once (no commit). Nothing is saved per draw: DrawModel
  // saves and restores around the whole model.
  effect->SetTechnique(technique);
  effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
  // Only the first pass is run, whatever count Begin reports.
  effect->BeginPass(0);
  // The vertices and indices are read from memory during the call, so the store can be refilled at
  // once, as when a drawable serves as a mask and is then drawn itself.
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertexCount),
                                 static_cast<UINT>(triangleCount), index_stores_[drawableIndex], D3DFMT_INDEX16,
                                 vertex_stores_[drawableIndex], sizeof(Vertex));
  effect->EndPass();
  effect->End();
}

}  // namespace Rendering
}  // namespace rig2d
