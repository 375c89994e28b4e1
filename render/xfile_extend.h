#pragma once
// Material extensions of a mesh: the text file beside an X file, with the
// extension "txt", that gives the mesh's materials their blend class, draw
// layer, depth and cull modes, see-through, water, reflection, bump, normal
// and cube maps, a second layer, scrolling, animation, shadow and depth
// bias settings. Each block starts with "@texture <file>" (matched with a
// texture file name) or "@material <name>" (matched with a material name)
// and holds attribute keywords:
//
//   // rocks of the first floor
//   @texture rock01.png
//     @blend alpha  @layer 2  @zbias 1.5
//   @material Water_Surface
//     @water 0.08 0  @cull none
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/text_loader.h"
#include "render/texture.h"

// Bits of SXFileMaterialExtend::flags.
namespace MaterialFlag {
enum : std::uint32_t {
  Opaque = 0x1,
  Poket = 0x2,
  Clip = 0x4,
  Trans = 0x8,
  Water = 0x10,
  Reflect = 0x20,
  Multi = 0x40,
  Bump = 0x80,
  NormalMap = 0x100,
  ReflectCasterOn = 0x200,
  ReflectCasterOff = 0x400,
  CubeMap = 0x800,
  Caster = 0x1000,
  Receiver = 0x2000,
  EffectOnly = 0x4000,
  NormalLight = 0x8000,
  FogDisable = 0x10000,
  TraceX = 0x20000,
  TraceY = 0x40000,
  TraceZ = 0x80000,
  LightDisable = 0x100000,
  WaterSecond = 0x4000000,
};
}  // namespace MaterialFlag

// Upper bound of "@anime" frame counts.
constexpr int kMaxAnimeFrames = 1024;

// Values an entry and a field material share. INT_MAX in the three modes
// means "not given".
struct SCommonMaterialExtend {
  std::int32_t zenable = 0x7fffffff;  // 1 true, 0 false, 2 usew
  std::int32_t zwrite = 0x7fffffff;   // 1 true, 0 false, 2 only
  std::int32_t cull = 0x7fffffff;     // 1 none, 2 cw, 3 ccw, 12 cw_ccw, 13 ccw_cw
  float zbias = 0.0f;                 // 0..16
  std::string bump_texture;
  std::int32_t bump_value = 255;
  std::string normal_texture;
  float normal_value = 0.0f;
  std::string multi_texture;
  float multi_value1 = 1.0f;
  float multi_value2 = 1.0f;
  std::int32_t scroll_mode = 0;  // 0..2
  float scroll_values[3] = {0.0f, 0.0f, 0.0f};
  std::int32_t trans_value3 = 0;
  std::uint32_t work_values[8] = {};  // the field materials' working state
  float trans_value1 = 4.0f;
  float work_scale1 = 1.0f;
  float trans_alpha = 0.4f;
  float work_scale2 = 1.0f;
  std::vector<D3DTextureRef> anime_frames;  // one slot per frame, filled by the field materials
  float anime_interval = 0.0f;
  float water_value1 = 0.06f;
  float water_value2 = 0.02f;
  std::string cube_texture;
  D3DTextureRef material_texture;  // filled by the field materials
};

// One block of the text.
struct SXFileMaterialExtend : SCommonMaterialExtend {
  enum Kind : std::int32_t { kTexture = 1, kMaterial = 2 };

  explicit SXFileMaterialExtend(std::int32_t entry_kind) : kind(entry_kind) {}

  std::int32_t kind;
  std::string name;  // texture file name or material name
  std::int32_t blend = 1;  // "copy"
  std::int32_t layer = 0;  // 0..15
  std::uint32_t flags = MaterialFlag::Opaque | MaterialFlag::Caster | MaterialFlag::Receiver;
};

class CXFileExtend : public CTextLoader {
 public:
  CXFileExtend();
  ~CXFileExtend() override;

  bool Parse(const char* first) override;

  // The first entry of that kind whose name equals `entry_name` without
  // regard to case, or null.
  const SXFileMaterialExtend* Find(std::int32_t kind, std::string_view entry_name) const;

  std::vector<SXFileMaterialExtend> entries;  // in file order

 private:
  void AddEntry(std::int32_t kind);
  bool ParseAttributes();
  bool ParseAttribute(int keyword, SXFileMaterialExtend& entry);
};

// The reader of the text beside a mesh (same path, extension "txt"), or
// null when there is no such file on disk or in the archives (nothing is
// logged then). A reader is returned even when its text has an error: it
// keeps the entries read up to it.
std::unique_ptr<CXFileExtend> LoadXFileExtend(const char* mesh_path);

// The drive and folder of `base` followed by the file name and extension
// of `file`; either separator is accepted in both.
std::string MakeSiblingPath(std::string_view base, std::string_view file);
