#pragma once
// ID3DXLine: screen-space lines drawn as quads, with a one-pixel falloff on
// both sides when antialiasing is on. Begin saves the states it changes,
// End restores them; Draw outside Begin/End brackets itself.
#include "render/d3d.h"
#include "vlib/d3dx_math.h"

class ID3DXLine {
 public:
  explicit ID3DXLine(IDirect3DDevice9* device);
  ID3DXLine(const ID3DXLine&) = delete;
  ID3DXLine& operator=(const ID3DXLine&) = delete;

  unsigned long AddRef() { return ++refs_; }
  unsigned long Release();

  HRESULT SetWidth(float width);
  float GetWidth() const { return width_; }
  HRESULT SetAntialias(BOOL on);
  BOOL GetAntialias() const { return antialias_; }
  HRESULT Begin();
  // A strip through `count` points in one colour.
  HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour);
  // The same through a transform to clip space: each point is transformed,
  // divided by w and placed by the device's viewport.
  HRESULT DrawTransform(const D3DXVECTOR3* points, DWORD count, const D3DXMATRIX* transform, D3DCOLOR colour);
  HRESULT End();
  HRESULT OnLostDevice();
  HRESULT OnResetDevice();
  bool lost() const { return lost_; }

 private:
  ~ID3DXLine();
  unsigned long refs_ = 1;
  IDirect3DDevice9* device_;
  float width_ = 1.0f;
  BOOL antialias_ = FALSE;
  bool begun_ = false;
  bool lost_ = false;
  struct Saved {
    D3DRENDERSTATETYPE state;
    DWORD value;
    bool ok;
  };
  Saved saved_[6]{};
  int savedCount_ = 0;
  DWORD fvf_ = 0;
  bool fvfOk_ = false;
  IDirect3DBaseTexture9* texture_ = nullptr;
  bool textureOk_ = false;
};

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line);
