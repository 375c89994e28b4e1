// Fuzz target of the definition-text readers: the material extensions of a
// mesh and a field's definition text, both through SetText over hostile
// bytes (quotes without an end, comments on the last line, NUL bytes, lead
// bytes at the end, huge numbers and counts). The input is copied to an
// exact-size buffer, so a read past its end is seen by the sanitizer. Error
// lines are composed but not logged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/field_extend.h"
#include "render/xfile_extend.h"
#include "sys/codepage.h"

namespace {

// Keeps the longest reported line instead of logging it.
template <typename Reader>
struct Quiet : Reader {
  using Reader::Reader;
  void Report(const char* message) override {
    const std::size_t n = std::strlen(message);
    if (n > longest) longest = n;
  }
  std::size_t longest = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);

  Quiet<CXFileExtend> materials;
  materials.SetText(copy.get(), size);
  for (const SXFileMaterialExtend& e : materials.entries) {
    if (e.kind != 1 && e.kind != 2) std::abort();
    if (e.layer < 0 || e.layer > 15 || e.scroll_mode < 0 || e.scroll_mode > 2) std::abort();
    if (e.anime_frames.size() > static_cast<std::size_t>(kMaxAnimeFrames)) std::abort();
    if (!(e.zbias >= 0.0f && e.zbias <= 16.0f) && e.zbias == e.zbias) std::abort();
    if (materials.Find(e.kind, e.name) == nullptr) std::abort();
  }
  if (materials.longest >= 8192) std::abort();

  SFieldSettings settings;
  Quiet<CFieldExtend> field(&settings);
  field.SetText(copy.get(), size);
  if (field.longest >= 8192) std::abort();
  const float lower = settings.camera_min.axis, upper = settings.camera_max.axis;
  if (std::isfinite(lower) && std::isfinite(upper) && upper < lower) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  const std::string texts[] = {
      // The test fixtures.
      sys::Utf8ToCp932("// 第一階層の床と水面\r\n@texture rock01.png\r\n\t@blend alpha  @layer 2  @zbias 1.5\r\n"
                       "\t@cull none\r\n@material \"Water Surface\"\r\n\t@water 0.08 0\r\n\t@trans 0.5 128\r\n"
                       "\t@scroll 1 0.01 0.02\r\n// 苔: 影を落とさない\r\n@texture MOSS.PNG @clip @caster 0\r\n"),
      sys::Utf8ToCp932("// 洞窟の入口\n@title \"洞窟 入口\" 0 0 0 10 10 10\n@camera 0 0 0 45 30 120\n"
                       "@camera_axis 350 10\n@camera_zoom 60 200\n@perspective 45 1 500\n"
                       "@light 255 240 220 30 60\n@ambient 40 40 48\n@fog 100 800 20 20 40\n"
                       "@bg_image sky01.png 2 1\n@shadowmap\n@glare 0.5\n"),
      "@texture a.png\r\r@layer 16\r",
      sys::Utf8ToCp932("// 霧の値が抜けている\n@camera_zoom 80 240\n@fog"),
      "@texture t @anime 3 0.1 @bump b.png 128 @normalmap n.png 0.5 @multi m.png 0.25 @cubemap c.dds "
      "@zenable usew @zwrite only @cull ccw_cw @trace 1 0 1 @reflect_caster 0 @effect_only",
      "@bg_form landscape 0.5 @sky s.png 1 2 @camera_pos 1 2 3 4 5 6 @camera_speed 1 1 1 1 1 1 "
      "@camera_offset 0 1 0 @light_dir 10 20 @light_diffuse 510 0 0 @shadow 1 2 3 @specular",
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}
