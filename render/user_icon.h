#pragma once
// Icon strips for the icon markup of text, '{' index '}': a texture divided
// into a grid of square cells, cell `index` counted row by row. A font may
// carry its own strip; otherwise the program-wide user icon is used, which
// scripts load, query and release. The widget layer keeps one shared strip
// per size in the user-icon map. The program-wide icon and the map are
// guarded by the font lock (render/font.h).
#include <cstdint>
#include <memory>
#include <string>

#include "render/d3d.h"

class D3DTexture;

class D3DFont_UserIcon {
 public:
  // An empty strip: no texture, 1 x 1 cells.
  D3DFont_UserIcon() = default;
  // GetTexture(file) with three mip levels while mip-mapping is allowed;
  // the counts from the picture's size over size (1 x 1 without a texture
  // or a size of 0 or less).
  D3DFont_UserIcon(const char* file, int size);
  ~D3DFont_UserIcon();
  D3DFont_UserIcon(const D3DFont_UserIcon&) = delete;
  D3DFont_UserIcon& operator=(const D3DFont_UserIcon&) = delete;

  // Draws cell `index` into dest (left, top, right, bottom) in the colour.
  // Sampler 0's filters are point when the width equals the cell size, else
  // linear (mip filter linear only then, and only while mip-mapping is
  // allowed); they are left so. A strip without a texture, columns or size
  // draws nothing.
  HRESULT Draw(const float dest[4], std::uint32_t index, D3DCOLOR colour) const;
  // Replaces the texture (one reference taken over), releasing the old one.
  void Reset(D3DTexture* texture, int columns, int rows, int size);

  D3DTexture* texture = nullptr;  // one reference
  int columns = 1;
  int rows = 1;
  int size = 0;
};

std::shared_ptr<D3DFont_UserIcon> MakeUserIcon(const char* file, int size);

// The program-wide user icon ({no texture, 16, 16, 16} at start).
// do_LoadUserIcon loads the file as the strip with the counts and size given
// (they are not derived from the picture) and releases the previous
// texture; true when a texture was loaded (a missing file keeps the counts
// with no texture).
bool do_LoadUserIcon(const char* file, int columns, int rows, int size);
void ReleaseUserIcon();
// The file name of the strip's texture ("" without one).
std::string GetUserIconPath();
void GetUserIconInfo(std::int32_t* columns, std::int32_t* rows, std::int32_t* size);
// The program-wide strip itself; read or draw it under the font lock only.
D3DFont_UserIcon& ProgramUserIcon();

// The user-icon map: inserts the pair unless the key is present and returns
// the entry under the key.
std::shared_ptr<D3DFont_UserIcon> RegisterUserIcon(int key, std::shared_ptr<D3DFont_UserIcon> icon);
// The entry under the key, null when missing.
std::shared_ptr<D3DFont_UserIcon> FindUserIcon(int key);
// Empties the map (ReleaseAllFonts).
void ClearUserIconMap();

// The scripts' view of the program-wide user icon. Port is the script
// layer's port interface and Info its layout record (div_x, div_y, size);
// the shell instantiates it, since the rendering layer sees nothing of the
// script layer.
template <class Port, class Info>
class UserIconScriptPort final : public Port {
 public:
  std::int32_t load_user_icon(const std::string& path, std::int32_t div_x, std::int32_t div_y,
                              std::int32_t size) override {
    return do_LoadUserIcon(path.c_str(), div_x, div_y, size) ? 1 : 0;
  }
  void release_user_icon() override { ReleaseUserIcon(); }
  std::string user_icon_path() override { return GetUserIconPath(); }
  Info user_icon_info() override {
    Info info{};
    GetUserIconInfo(&info.div_x, &info.div_y, &info.size);
    return info;
  }
};

// A copy of a script-port table with the user icon port put in.
template <class Port, class Info, class Ports>
Ports WithUserIconPort(Ports ports) {
  static UserIconScriptPort<Port, Info> port;
  ports.user_icon = &port;
  return ports;
}
