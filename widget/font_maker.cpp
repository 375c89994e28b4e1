/*
 * Turns a font request into a description with flags, and that into a counted font handle.
 * FontRequestDesc copies one variant of the chosen set and overrides its height and, where asked,
 * its tail. MakeSharedFont passes the result to GetFont or the test override under one lock.
 */
#include "widget/font_maker.h"

#include <cmath>
#include <mutex>

#include "vlib/critical_section.h"

namespace menu2 {

namespace detail_font_maker {
GetFontFunction& get_font_override() {
  static GetFontFunction f = nullptr;
  return f;
}
struct font_releaser_t {
  void operator()(D3DFont* f) const {
    if (f) ReleaseListedFont(f);
  }
};
}  // namespace detail_font_maker

void SetGetFontForTest(GetFontFunction function) { detail_font_maker::get_font_override() = function; }

const FontSet& FontSetting(int kind) {
  // Set 2 is skipped: kind 2 reads set 3 and kind 3 reads set 4.
  static constexpr int kSets[4] = {0, 1, 3, 4};
  return GetFontSet(kind >= 0 && kind < 4 ? kSets[kind] : 1);
}

D3DFontDesc FontRequestDesc(const SFontRequest& request, std::uint32_t* font_flags) {
  const FontSet& set = FontSetting(request.kind);
  // Bold adds 1 and missing smoothing adds 2, so bold without smoothing is variant 3.
  const int variant = (request.bold ? 1 : 0) + (request.smooth ? 0 : 2);
  D3DFontDesc d = set.entries[variant];
  d.logfont.lfHeight = request.height;
  // A given tail wins, even 0; NaN falls through to the kind-2 default or the set's own value.
  if (!std::isnan(request.tail)) {
    d.baseline_factor = request.tail;
  } else if (request.kind == 2) {
    d.baseline_factor = 0.35f;
  }
  *font_flags = (set.entries[variant].font_flags & 3u) | request.flags;
  return d;
}

std::shared_ptr<D3DFont> MakeSharedFont(const SFontRequest& request) {
  static varune::critical_section_t lock;
  varune::critical_section_lock_t hold(lock);
  std::uint32_t flags = 0;
  const D3DFontDesc d = FontRequestDesc(request, &flags);
  D3DFont* font = nullptr;
  const GetFontFunction override_function = detail_font_maker::get_font_override();
  const HRESULT hr = override_function
                         ? override_function(&font, d, flags, static_cast<UINT>(request.extra))
                         : GetFont(&font, d, flags, static_cast<UINT>(request.extra));
  if (FAILED(hr) || !font) {
    // A font whose creation failed is still listed: it goes again.
    if (font) detail_font_maker::font_releaser_t{}(font);
    return {};
  }
  // Each call makes its own owner group, pairing one successful GetFont with one release.
  return std::shared_ptr<D3DFont>(font, detail_font_maker::font_releaser_t{});
}

std::shared_ptr<D3DFont> MakeSharedFont(std::int32_t height, std::int32_t kind, bool bold, std::int32_t extra,
                                        float tail) {
  // smooth and flags keep their defaults here.
  SFontRequest r;
  r.height = height;
  r.kind = kind;
  r.bold = bold;
  r.extra = extra;
  r.tail = tail;
  return MakeSharedFont(r);
}

}  // namespace menu2
