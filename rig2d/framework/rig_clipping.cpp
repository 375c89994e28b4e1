/*
 * Groups drawables by the set of masks that clips them and packs those masks into shared mask
 * textures. BuildContexts makes one context per distinct mask set and maps each drawable to its
 * context. For each frame PrepareMasks measures what every context clips, has LayOutMasks assign a
 * texture, colour channel and tile, then stores two matrices per context and draws the masks. In
 * high-precision mode it stops at the matrices, and each context gets a whole texture.
 * BuildContexts has to run first, since the rest works on its lists.
 */
#include "rig2d/framework/rig_clipping.h"

#include <algorithm>

#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_offscreen_frame.h"
#include "rig2d/framework/rig_renderer_d3d9.h"

namespace rig2d {
namespace Rendering {

namespace detail_rig_clipping {

// Nine fills a 3 x 3 grid, and four channels of nine give the limit of 36 for a single texture.
constexpr int kMaxMasksPerChannelSingle = 9;
// With several textures the limit is eight per channel, so 32 for each texture.
constexpr int kMaxMasksPerChannel = 8;
constexpr float kThird = 0.33333334f;

}  // namespace detail_rig_clipping

// The mask ids are read again whenever masks are prepared, so the array passed in has to stay
// alive as long as the context.
RigClippingContext::RigClippingContext(RigClippingManager_DX9* manager, const int* clippingDrawableIndices,
                                       int clipCount)
    : _clippingIdList(clippingDrawableIndices), _clippingIdCount(clipCount), _owner(manager) {
  _layoutBounds = RigNew<rigRectF>();
  _allClippedDrawRect = RigNew<rigRectF>();
  _clippedDrawableIndexList = RigNew<rigVector<int>>();
}

// Frees the three objects the constructor allocated; the mask id list is not released here.
RigClippingContext::~RigClippingContext() {
  RigDelete(_layoutBounds);
  RigDelete(_allClippedDrawRect);
  RigDelete(_clippedDrawableIndexList);
}

// Four colours, each with a single component at 1. Their positions 0 to 3 run parallel to the
// channel numbers that LayOutMasks hands out.
RigClippingManager_DX9::RigClippingManager_DX9() {
  _channelColors.PushBack(RigNew<RigRenderer::RigTextureColor>(1.0f, 0.0f, 0.0f, 0.0f));
  _channelColors.PushBack(RigNew<RigRenderer::RigTextureColor>(0.0f, 1.0f, 0.0f, 0.0f));
  _channelColors.PushBack(RigNew<RigRenderer::RigTextureColor>(0.0f, 0.0f, 1.0f, 0.0f));
  _channelColors.PushBack(RigNew<RigRenderer::RigTextureColor>(0.0f, 0.0f, 0.0f, 1.0f));
}

RigClippingManager_DX9::~RigClippingManager_DX9() {
  // Contexts are deleted through the mask list because it holds each one once. The draw list
  // repeats a shared context for every drawable that uses it, so deleting through it would free
  // the same object twice.
  for (RigClippingContext* context : _clippingContextListForMask) RigDelete(context);
  for (RigRenderer::RigTextureColor* colour : _channelColors) RigDelete(colour);
}

// Compares the lists as sets, so {3, 7} matches {7, 3} and both drawables share one mask. Counting
// hits this way relies on ids not repeating within a list. Returns -1 when no context fits.
int RigClippingManager_DX9::FindSameClip(const int* drawableMasks, int drawableMaskCount) const {
  for (int i = 0; i < _clippingContextListForMask.GetSize(); ++i) {
    const RigClippingContext* context = _clippingContextListForMask[i];
    if (context->_clippingIdCount != drawableMaskCount) continue;
    int same = 0;
    for (int j = 0; j < context->_clippingIdCount; ++j) {
      for (int k = 0; k < drawableMaskCount; ++k) {
        if (drawableMasks[k] == context->_clippingIdList[j]) {
          ++same;
          break;
        }
      }
    }
    if (same == drawableMaskCount) return i;
  }
  return -1;
}

// Appends to the lists without clearing them, so it is meant to run once per manager.
void RigClippingManager_DX9::BuildContexts(RigModel& /*model*/, int drawableCount, const int** drawableMasks,
                                           const int* drawableMaskCounts, int renderTextureCount) {
  _renderTextureCount = renderTextureCount;
  for (int i = 0; i < renderTextureCount; ++i) _clearedFrameBufferFlags.PushBack(false);
  for (int i = 0; i < drawableCount; ++i) {
    if (drawableMaskCounts[i] <= 0) {
      // The null entry keeps the draw list parallel to the drawable indices; without it later
      // drawables would find the wrong context.
      _clippingContextListForDraw.PushBack(nullptr);
      continue;
    }
    const int found = FindSameClip(drawableMasks[i], drawableMaskCounts[i]);
    RigClippingContext* context = nullptr;
    if (found >= 0) {
      context = _clippingContextListForMask[found];
    } else {
      context = RigNew<RigClippingContext>(this, drawableMasks[i], drawableMaskCounts[i]);
      _clippingContextListForMask.PushBack(context);
    }
    context->AddClippedDrawable(i);
    _clippingContextListForDraw.PushBack(context);
  }
}

// Null means either an index out of range or a drawable without masks.
RigClippingContext* RigClippingManager_DX9::GetClippingContextForDraw(int drawableIndex) const {
  if (drawableIndex < 0 || drawableIndex >= _clippingContextListForDraw.GetSize()) return nullptr;
  return _clippingContextListForDraw[drawableIndex];
}

// Takes the union of the vertex bounds of all drawables the context clips, not of the masks
// themselves, because only the clipped area needs mask pixels.
void RigClippingManager_DX9::CalcClippedDrawTotalBounds(RigModel& model, RigClippingContext* context) {
  float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  bool any = false;
  for (int drawable : *context->_clippedDrawableIndexList) {
    const int count = model.GetDrawableVertexCount(drawable);
    const rigVector2* positions = model.GetDrawableVertexPositions(drawable);
    if (count <= 0 || !positions) continue;
    for (int v = 0; v < count; ++v) {
      const float x = positions[v].X, y = positions[v].Y;
      // The first vertex seeds the bounds. Starting from the zeros instead would stretch a mesh
      // lying between x = 2 and x = 5 back to 0.
      if (!any) {
        minX = maxX = x;
        minY = maxY = y;
        any = true;
        continue;
      }
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (!any) {
    *context->_allClippedDrawRect = rigRectF(0.0f, 0.0f, 0.0f, 0.0f);
    // With no vertices to clip, the context takes no tile and is skipped for this frame.
    context->_isUsing = false;
    return;
  }
  *context->_allClippedDrawRect = rigRectF(minX, minY, maxX - minX, maxY - minY);
  context->_isUsing = true;
}

// usingClipCount has to equal the number of contexts with _isUsing set, as the tiles are dealt out
// to exactly those.
void RigClippingManager_DX9::LayOutMasks(int usingClipCount) {
  using namespace detail_rig_clipping;
  const int textures = _renderTextureCount;
  const int maxMasks = textures <= 1 ? 36 : 32 * textures;
  const int perChannelMax = textures <= 1 ? kMaxMasksPerChannelSingle : kMaxMasksPerChannel;
  auto fullTexture = [](RigClippingContext* context) {
    context->_layoutChannelNo = 0;
    *context->_layoutBounds = rigRectF(0.0f, 0.0f, 1.0f, 1.0f);
    context->_bufferIndex = 0;
  };
  // A count of 0 is how high-precision mode asks for whole textures. Above the limit, the contexts
  // all fall back to the same full tile of texture 0, so their masks overlap there.
  if (usingClipCount <= 0 || usingClipCount > maxMasks) {
    if (usingClipCount > maxMasks) {
      RigLogPrint(RigLogLevel_Error,
                  "[RIG][E]not supported mask count : %d\n[Details] render texture count : %d\n, mask count : %d\n",
                  usingClipCount - maxMasks, textures, usingClipCount);
    }
    for (RigClippingContext* context : _clippingContextListForMask) fullTexture(context);
    return;
  }
  // Masks are spread over the textures first, then over four channels. With 7 masks on 2 textures,
  // sheetDiv is 3 and sheetMod 1, so perChannel is 0 and channelMod 3: channels 0 to 2 get one
  // mask in each texture.
  const int sheetDiv = textures > 0 ? usingClipCount / textures : usingClipCount;
  const int sheetMod = textures > 0 ? usingClipCount % textures : 0;
  const int perChannel = sheetDiv / 4;
  const int channelMod = sheetDiv % 4;
  // The channel that takes a texture's leftover mask. In the example 3 + 1 reaches 4, so it wraps
  // to channel 0, and texture 0 holds 2 + 1 + 1 masks while texture 1 holds three.
  const int checkChannel = channelMod + 1 >= 4 ? 0 : channelMod + 1;
  // Only the contexts in use take a tile, in list order.
  int next = 0;
  const int contexts = _clippingContextListForMask.GetSize();
  // The position is shared across the texture and channel loops, so a context is handed out once
  // and texture indices rise along the list.
  const auto next_using = [&]() -> RigClippingContext* {
    while (next < contexts) {
      RigClippingContext* context = _clippingContextListForMask[next++];
      if (context->_isUsing) return context;
    }
    return nullptr;
  };
  for (int r = 0; r < textures; ++r) {
    for (int c = 0; c < 4; ++c) {
      int count = perChannel + (c < channelMod ? 1 : 0);
      if (count < perChannelMax && c == checkChannel) count += r < sheetMod ? 1 : 0;
      if (count == 0) continue;
      if (count > perChannelMax) {
        RigLogPrint(RigLogLevel_Error,
                    "[RIG][E]not supported mask count : %d\n[Details] render texture count: %d\n, mask count : %d\n",
                    usingClipCount - maxMasks, textures, usingClipCount);
        for (int i = 0; i < count; ++i) {
          if (RigClippingContext* context = next_using()) fullTexture(context);
        }
        continue;
      }
      for (int i = 0; i < count; ++i) {
        RigClippingContext* context = next_using();
        // Running out of contexts ends this channel early instead of dereferencing null.
        if (!context) break;
        context->_layoutChannelNo = c;
        context->_bufferIndex = r;
        rigRectF& b = *context->_layoutBounds;
        // The tile shape depends on how many masks share the channel: whole, two halves, quarters,
        // then a 3 x 3 grid. For count 7, mask i = 5 lands in column 2, row 1, at about (0.667,
        // 0.333).
        if (count == 1) {
          b = rigRectF(0.0f, 0.0f, 1.0f, 1.0f);
        } else if (count == 2) {
          b = rigRectF(static_cast<float>(i % 2) * 0.5f, 0.0f, 0.5f, 1.0f);
        } else if (count <= 4) {
          b = rigRectF(static_cast<float>(i % 2) * 0.5f, static_cast<float>(i / 2) * 0.5f, 0.5f, 0.5f);
        } else {
          b = rigRectF(static_cast<float>(i % 3) * kThird, static_cast<float>(i / 3) * kThird, kThird, kThird);
        }
      }
    }
  }
}

void RigClippingManager_DX9::PrepareMasks(IDirect3DDevice9* device, RigModel& model, RigRenderer_D3D9* renderer,
                                          int commandBuffer) {
  int usingCount = 0;
  for (RigClippingContext* context : _clippingContextListForMask) {
    // Done for all contexts before anything else, because the layout needs the number in use and
    // reads each _isUsing flag.
    CalcClippedDrawTotalBounds(model, context);
    if (context->_isUsing) ++usingCount;
  }
  // Leaves before any viewport or frame is touched when there is nothing to mask.
  if (usingCount <= 0) return;

  const bool high = renderer->IsHighPrecisionMask();
  if (!high) {
    RigRenderer_D3D9::GetRenderStateManager()->ApplyViewport(
        device, 0, 0, static_cast<std::uint32_t>(_clippingMaskBufferWidth),
        static_cast<std::uint32_t>(_clippingMaskBufferHeight), 0.0f, 1.0f);
    _currentFrameBuffer = renderer->GetMaskFrame(commandBuffer, 0);
    if (_currentFrameBuffer) _currentFrameBuffer->BeginDraw(device);
  }
  // Has to come before the loop below, which reads the tiles and texture indices set here.
  LayOutMasks(high ? 0 : usingCount);

  // The flags restart as false each frame, and the list is rebuilt if its length no longer matches
  // the texture count.
  if (_clearedFrameBufferFlags.GetSize() != _renderTextureCount) {
    _clearedFrameBufferFlags.Clear();
    for (int i = 0; i < _renderTextureCount; ++i) _clearedFrameBufferFlags.PushBack(false);
  } else {
    for (bool& flag : _clearedFrameBufferFlags) flag = false;
  }

  for (RigClippingContext* context : _clippingContextListForMask) {
    // Nothing it clips has vertices: no tile, no matrices, no masks.
    if (!context->_isUsing) continue;
    const rigRectF& all = *context->_allClippedDrawRect;
    const rigRectF& layout = *context->_layoutBounds;
    if (!high) {
      RigOffscreenFrame_D3D9* frame = renderer->GetMaskFrame(commandBuffer, context->_bufferIndex);
      // Switches targets only when the texture changes. As texture indices rise along the context
      // list, a frame is not reopened after it was ended.
      if (frame && frame != _currentFrameBuffer) {
        if (_currentFrameBuffer) _currentFrameBuffer->EndDraw(device);
        _currentFrameBuffer = frame;
        _currentFrameBuffer->BeginDraw(device);
      }
    }
    _tmpBoundsOnModel.CopyRect(all);
    float scaleX = 0.0f, scaleY = 0.0f;
    if (high) {
      const float ppu = model.GetPixelsPerUnit();
      const float maskPixelWidth = _clippingMaskBufferWidth * layout.Width;
      const float maskPixelHeight = _clippingMaskBufferHeight * layout.Height;
      // Tests whether the area at its natural size exceeds the mask. With 100 pixels per unit and
      // a 256-pixel mask, a width of 3 needs 300 pixels and is shrunk to fit.
      if (maskPixelWidth < ppu * all.Width) {
        _tmpBoundsOnModel.Widen(all.Width * 0.05f, 0.0f);
        scaleX = layout.Width / _tmpBoundsOnModel.Width;
      } else {
        // The area fits, so one model unit covers exactly ppu mask pixels. A width of 2 needs 200
        // of 256 pixels, and the scale is 100 / 256, about 0.39.
        scaleX = ppu / maskPixelWidth;
      }
      if (maskPixelHeight < ppu * all.Height) {
        _tmpBoundsOnModel.Widen(0.0f, all.Height * 0.05f);
        scaleY = layout.Height / _tmpBoundsOnModel.Height;
      } else {
        scaleY = ppu / maskPixelHeight;
      }
    } else {
      // The margin is added before the scales are derived, so it also fits inside the tile and
      // mask edges stay off the border of the neighbouring one.
      _tmpBoundsOnModel.Widen(all.Width * 0.05f, all.Height * 0.05f);
      scaleX = layout.Width / _tmpBoundsOnModel.Width;
      scaleY = layout.Height / _tmpBoundsOnModel.Height;
    }

    // The last call acts on a point first: subtract the bounds' origin, scale to the tile size,
    // move to the tile, then map 0..1 to -1..1 for clip space. The bounds' left edge thus ends at
    // 2 * layout.X - 1.
    _tmpMatrix.LoadIdentity();
    _tmpMatrix.PreTranslate(-1.0f, -1.0f);
    _tmpMatrix.PreScale(2.0f, 2.0f);
    _tmpMatrix.PreTranslate(layout.X, layout.Y);
    _tmpMatrix.PreScale(scaleX, scaleY);
    _tmpMatrix.PreTranslate(-_tmpBoundsOnModel.X, -_tmpBoundsOnModel.Y);
    _tmpMatrixForMask.SetArray(_tmpMatrix.GetArray());

    // The same path without the clip-space step, for looking up the mask while drawing. Y is
    // negated because texture rows run downwards while clip space runs upwards.
    _tmpMatrix.LoadIdentity();
    _tmpMatrix.PreTranslate(layout.X, -layout.Y);
    _tmpMatrix.PreScale(scaleX, -scaleY);
    _tmpMatrix.PreTranslate(-_tmpBoundsOnModel.X, -_tmpBoundsOnModel.Y);
    _tmpMatrixForDraw.SetArray(_tmpMatrix.GetArray());

    // Copied into the context because the temporaries are overwritten for the next one.
    context->_matrixForMask.SetArray(_tmpMatrixForMask.GetArray());
    context->_matrixForDraw.SetArray(_tmpMatrixForDraw.GetArray());

    // In this mode only the matrices are prepared; no mask is drawn in this pass.
    if (high) continue;
    for (int m = 0; m < context->_clippingIdCount; ++m) {
      const int maskDrawable = context->_clippingIdList[m];
      if (!model.GetDrawableVertexPositionsDidChange(maskDrawable)) continue;
      renderer->SetCulling(model.GetDrawableCulling(maskDrawable) != 0);
      const int buffer = context->_bufferIndex;
      // Clears a texture just before its first mask goes in. The flag keeps a second context in
      // the same texture from wiping the tiles already drawn; a texture that receives no mask is
      // not cleared.
      if (buffer >= 0 && buffer < _clearedFrameBufferFlags.GetSize() && !_clearedFrameBufferFlags[buffer]) {
        if (_currentFrameBuffer) _currentFrameBuffer->ClearFrame(device, 1.0f, 1.0f, 1.0f, 1.0f);
        _clearedFrameBufferFlags[buffer] = true;
      }
      // The context has to be set before the draw call, which is given only the model and the
      // drawable.
      renderer->SetClippingContextBufferForMask(context);
      renderer->DrawMaskMesh(model, maskDrawable);
    }
  }
  if (!high) {
    // Ends the last open frame and forgets it, so the next call starts again from texture 0 and no
    // mask context stays set on the renderer.
    if (_currentFrameBuffer) _currentFrameBuffer->EndDraw(device);
    _currentFrameBuffer = nullptr;
    renderer->SetClippingContextBufferForMask(nullptr);
  }
}

}  // namespace Rendering
}  // namespace rig2d
