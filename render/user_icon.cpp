/*
 * Draws one square cell of a texture at a time, for a program-wide strip, a strip owned by a
 * caller or one kept in a map under an integer key. LoadStrip serves both ways of loading: the
 * constructor derives the grid from the picture, while do_LoadUserIcon takes the grid it is given.
 * The functions that change or query the program-wide strip or the map hold the font lock; Draw
 * and ProgramUserIcon take no lock themselves.
 */
#include "render/user_icon.h"

#include <map>

#include "render/d3d_app.h"
#include "render/font.h"
#include "render/texture.h"

namespace {

// GetTexture with three mip levels while mip-mapping is allowed.
D3DTexture* LoadStrip(const char* file) {
  // Strips go with the fonts when the device does.
  RegisterFontHooks();
  if (!file || !*file) return nullptr;
  // The mip count reaches GetTexture through this global, so it is put back whether or not the
  // load worked.
  const int before = TextureMipLevels;
  if (MipMapAllowed) TextureMipLevels = 3;
  D3DTexture* t = nullptr;
  if (FAILED(GetTexture(file, &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT))) t = nullptr;
  TextureMipLevels = before;
  return t;
}

std::map<int, std::shared_ptr<D3DFont_UserIcon>>& IconMap() {
  static std::map<int, std::shared_ptr<D3DFont_UserIcon>> map;
  return map;
}

}  // namespace

D3DFont_UserIcon::D3DFont_UserIcon(const char* file, int cell) : size(cell) {
  texture = LoadStrip(file);
  if (texture && cell > 0) {
    // The division drops a partial cell: a picture 130 pixels wide with cells of 16 has 8 columns.
    // One narrower than a cell has 0, and Draw then draws nothing.
    columns = static_cast<int>(texture->imageWidth / static_cast<UINT>(cell));
    rows = static_cast<int>(texture->imageHeight / static_cast<UINT>(cell));
  }
}

D3DFont_UserIcon::~D3DFont_UserIcon() {
  if (texture) texture->Release();
}

void D3DFont_UserIcon::Reset(D3DTexture* t, int c, int r, int s) {
  D3DTexture* old = texture;
  texture = t;
  columns = c;
  rows = r;
  size = s;
  if (old) old->Release();
}

HRESULT D3DFont_UserIcon::Draw(const float dest[4], std::uint32_t index, D3DCOLOR colour) const {
  if (!texture || !dest || columns <= 0 || size <= 0) return D3D_OK;
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return E_FAIL;
  const bool exact = dest[2] - dest[0] == static_cast<float>(size);
  const DWORD filter = exact ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, exact || !MipMapAllowed ? D3DTEXF_NONE : D3DTEXF_LINEAR);
  const auto cols = static_cast<std::uint32_t>(columns);
  const float s = static_cast<float>(size);
  // With 16 columns of 16 pixels, index 18 is column 2 of row 1, so left is 32 and top is 16.
  const float left = static_cast<float>(index % cols) * s, top = static_cast<float>(index / cols) * s;
  const float source[4] = {left, top, left + s, top + s};
  return texture->DrawQuad(dest, source, colour, 0.0f);
}

std::shared_ptr<D3DFont_UserIcon> MakeUserIcon(const char* file, int size) {
  return std::make_shared<D3DFont_UserIcon>(file, size);
}

D3DFont_UserIcon& ProgramUserIcon() {
  static D3DFont_UserIcon* icon = [] {
    auto* i = new D3DFont_UserIcon();  // lives for the process: textures go with the device
    i->columns = i->rows = i->size = 16;
    return i;
  }();
  return *icon;
}

bool do_LoadUserIcon(const char* file, int columns, int rows, int size) {
  varune::critical_section_lock_t lock(FontLock());
  D3DTexture* t = LoadStrip(file);
  ProgramUserIcon().Reset(t, columns, rows, size);
  return t != nullptr;
}

void ReleaseUserIcon() {
  varune::critical_section_lock_t lock(FontLock());
  ProgramUserIcon().Reset(nullptr, 16, 16, 16);
}

std::string GetUserIconPath() {
  varune::critical_section_lock_t lock(FontLock());
  const D3DTexture* t = ProgramUserIcon().texture;
  // Copied while the lock is held, so the caller's text outlives a later release of the texture.
  return t && t->name ? std::string(t->name) : std::string();
}

void GetUserIconInfo(std::int32_t* columns, std::int32_t* rows, std::int32_t* size) {
  varune::critical_section_lock_t lock(FontLock());
  const D3DFont_UserIcon& icon = ProgramUserIcon();
  if (columns) *columns = icon.columns;
  if (rows) *rows = icon.rows;
  if (size) *size = icon.size;
}

std::shared_ptr<D3DFont_UserIcon> RegisterUserIcon(int key, std::shared_ptr<D3DFont_UserIcon> icon) {
  varune::critical_section_lock_t lock(FontLock());
  // emplace leaves an existing entry alone, so the caller should go on with the returned strip,
  // which may not be the one passed in.
  return IconMap().emplace(key, std::move(icon)).first->second;
}

std::shared_ptr<D3DFont_UserIcon> FindUserIcon(int key) {
  varune::critical_section_lock_t lock(FontLock());
  auto it = IconMap().find(key);
  return it == IconMap().end() ? nullptr : it->second;
}

void ClearUserIconMap() {
  varune::critical_section_lock_t lock(FontLock());
  IconMap().clear();
}
