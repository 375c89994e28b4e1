#pragma once
// Clipping masks: drawables with the same mask set share one context; each
// frame the contexts are measured, laid out on the four channels and the
// tiles of the mask render textures, given their matrices, and their masks
// are drawn.
#include <cstdint>

#include "render/d3d.h"
#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_renderer.h"
#include "rig2d/framework/rig_support.h"

namespace rig2d {

class RigModel;
class RigOffscreenFrame_D3D9;

namespace Rendering {

class RigClippingManager_DX9;
class RigRenderer_D3D9;

class RigClippingContext {
 public:
  RigClippingContext(RigClippingManager_DX9* manager, const int* clippingDrawableIndices, int clipCount);
  ~RigClippingContext();
  RigClippingContext(const RigClippingContext&) = delete;
  RigClippingContext& operator=(const RigClippingContext&) = delete;

  void AddClippedDrawable(int drawableIndex) { _clippedDrawableIndexList->PushBack(drawableIndex); }
  RigClippingManager_DX9* GetClippingManager() const { return _owner; }

  bool _isUsing = false;
  const int* _clippingIdList;  // the model's mask indices of the first drawable of the group
  int _clippingIdCount;
  int _layoutChannelNo = 0;
  rigRectF* _layoutBounds;      // in 0..1 texture units
  rigRectF* _allClippedDrawRect;  // in model units
  RigMatrix44 _matrixForMask;
  RigMatrix44 _matrixForDraw;
  rigVector<int>* _clippedDrawableIndexList;
  int _bufferIndex = 0;

 private:
  RigClippingManager_DX9* _owner;
};

class RigClippingManager_DX9 {
 public:
  RigClippingManager_DX9();
  ~RigClippingManager_DX9();
  RigClippingManager_DX9(const RigClippingManager_DX9&) = delete;
  RigClippingManager_DX9& operator=(const RigClippingManager_DX9&) = delete;

  // Groups the drawables by mask set (once, at the renderer's start).
  void BuildContexts(RigModel& model, int drawableCount, const int** drawableMasks, const int* drawableMaskCounts,
                     int renderTextureCount);
  // Measures, lays out and draws the masks of one DrawAll.
  void PrepareMasks(IDirect3DDevice9* device, RigModel& model, RigRenderer_D3D9* renderer, int commandBuffer);
  // Places the contexts on the channels and tiles of the render textures.
  void LayOutMasks(int usingClipCount);
  // Union of the current positions of the context's clipped drawables.
  void CalcClippedDrawTotalBounds(RigModel& model, RigClippingContext* context);

  RigClippingContext* GetClippingContextForDraw(int drawableIndex) const;
  const rigVector<RigClippingContext*>& GetClippingContextListForMask() const { return _clippingContextListForMask; }
  RigRenderer::RigTextureColor* GetChannelFlagAsColor(int channel) const { return _channelColors[channel]; }
  float GetMaskBufferWidth() const { return _clippingMaskBufferWidth; }
  float GetMaskBufferHeight() const { return _clippingMaskBufferHeight; }
  int GetRenderTextureCount() const { return _renderTextureCount; }

 private:
  int FindSameClip(const int* drawableMasks, int drawableMaskCount) const;

  RigOffscreenFrame_D3D9* _currentFrameBuffer = nullptr;
  rigVector<bool> _clearedFrameBufferFlags;
  rigVector<RigRenderer::RigTextureColor*> _channelColors;
  rigVector<RigClippingContext*> _clippingContextListForMask;
  rigVector<RigClippingContext*> _clippingContextListForDraw;
  float _clippingMaskBufferWidth = 256.0f;
  float _clippingMaskBufferHeight = 256.0f;
  int _renderTextureCount = 0;
  RigMatrix44 _tmpMatrix;
  RigMatrix44 _tmpMatrixForMask;
  RigMatrix44 _tmpMatrixForDraw;
  rigRectF _tmpBoundsOnModel;
};

}  // namespace Rendering
}  // namespace rig2d
