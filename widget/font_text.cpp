/*
 * Draws one aligned string at a transformed anchor, optionally over a shadow or outline built from
 * repeated, offset copies. Setters move the counters; prepare then takes a pixel size from the
 * shared transform record, finds or makes a font of that size, and measures the text to get its
 * offset from the anchor. draw paints the effect first and the text over it. Fonts are shared
 * between texts, so both methods lend the font their icon and flags and put the old ones back
 * afterwards.
 */
#include "widget/font_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "data/info_tables.h"
#include "platform/file_path.h"
#include "render/d3d_app.h"
#include "render/user_icon.h"
#include "vlib/fmath.h"
#include "vlib/sjis.h"
#include "widget/font_maker.h"
#include "widget/image.h"

namespace varune::widget {

namespace detail_font_text {

// Held weakly, so the record and its font table go away with the last font text, and the next text
// starts a fresh one.
std::weak_ptr<font_text_t::data_t>& shared_weak() {
  static std::weak_ptr<font_text_t::data_t> weak;
  return weak;
}

// The smaller of the two ratios to 1280x720 counts: 1920x1080 gives 1.5, while 1280x1024 stays at
// 1.0. Without an app or a back buffer size the scale is 1.
float ScreenScale() {
  if (g_d3dApp && g_d3dApp->present.BackBufferWidth && g_d3dApp->present.BackBufferHeight) {
    return static_cast<float>(
        std::min(g_d3dApp->present.BackBufferWidth / 1280.0, g_d3dApp->present.BackBufferHeight / 720.0));
  }
  return 1.0f;
}

struct offset_set_t {
  std::vector<float> base;  // unscaled pairs
  float k = 1.0f;
  // Filled by effect_offsets on demand, keyed by a reduced font height.
  std::map<int, std::vector<float>> scaled;
};

// Builds concentric rings of offsets with radii 5/3, 7/3, 3 and 11/3. Each ring gets as many
// points as fit at arc spacing c, which widens by a tenth per ring: 8, 10, 12 and 13 points, 43 in
// all.
std::vector<float> Rings() {
  std::vector<float> out;
  constexpr double kTwoPi = 6.283185307179586;
  float r = 5.0f / 3.0f, c = 1.3089970f;
  while (r <= 4.0f) {
    const int n = static_cast<int>(round_half_even(static_cast<float>(kTwoPi * r / c)));
    const double s = kTwoPi / n;
    for (int i = 0; i < n; ++i) {
      // Starts half a step before angle 0, so that points 0 and 1 lie evenly on both sides of the
      // axis.
      const double a = -s / 2 + i * s;
      out.push_back(static_cast<float>(r * std::cos(a)));
      out.push_back(static_cast<float>(r * std::sin(a)));
    }
    r += 2.0f / 3.0f;
    c *= 1.1f;
  }
  return out;
}

// Sets 0 shadow, 1 outline small, 2 outline large, 3 thick small, 4 thick large.
struct offset_sets_t {
  offset_set_t set[5];
  offset_sets_t() {
    set[0].base = {-0.75f, -0.75f, 0.9f, 0.45f, 0.45f, 0.9f, 0.9f, 0.9f, 1.5f, 1.5f};
    set[1].base = {0, -1, 0, 1, -1, 0, 1, 0, -0.71f, -0.71f, 0.71f, -0.71f, -0.71f, 0.71f, 0.71f, 0.71f};
    set[1].k = 1.5f;
    set[2].base = {-0.92f, -0.38f, 0.92f, -0.38f, -0.92f, 0.38f, 0.92f, 0.38f,
                   -0.38f, -0.92f, 0.38f, -0.92f, -0.38f, 0.92f, 0.38f, 0.92f};
    set[3].base = set[1].base;
    const float thick[] = {-1.61f, -0.665f, 1.61f, -0.665f, -1.61f, 0.665f, 1.61f, 0.665f,
                           -0.665f, -1.61f, 0.665f, -1.61f, -0.665f, 1.61f, 0.665f, 1.61f};
    set[3].base.insert(set[3].base.end(), std::begin(thick), std::end(thick));
    set[3].k = 1.5f;
    set[4].base = Rings();
  }
};

// Heights below 25 use the small outline sets, others the large ones; the shadow has one set for
// all heights. The pointer is mutable because effect_offsets stores its scaled copies in the set.
offset_set_t* SetFor(int effect, int pixel_height) {
  static offset_sets_t sets;
  const bool small = pixel_height < 25;
  switch (effect) {
    case 1: return &sets.set[0];
    case 2: return &sets.set[small ? 1 : 2];
    case 3: return &sets.set[small ? 3 : 4];
    default: return nullptr;
  }
}

}  // namespace detail_font_text

const std::vector<float>& effect_offsets(int effect, int pixel_height) {
  static const std::vector<float> none;
  detail_font_text::offset_set_t* set = detail_font_text::SetFor(effect, pixel_height);
  if (!set) return none;
  // Height 0, which draw passes for a font without a shared part, is treated as 1.
  const int h = pixel_height == 0 ? 1 : pixel_height;
  const int key = static_cast<int>(round_half_even(h * 20.0f / 24.0f));
  auto found = set->scaled.find(key);
  if (found != set->scaled.end()) return found->second;
  // Small fonts get up to double offsets, and large ones grow with their height. Height 20 gives
  // factor 2, height 24 gives 1, and height 48 has key 40 and gives 2 again.
  const float factor = std::max(std::clamp(2.0f - (h - 20) * 0.25f, 1.0f, 2.0f), key / 20.0f);
  std::vector<float> scaled = set->base;
  for (float& v : scaled) v *= factor;
  // Map nodes stay put when others are added, so references returned earlier remain valid.
  return set->scaled.emplace(key, std::move(scaled)).first->second;
}

// Computes the alpha of one pass. Since n copies overlap, each is weakened by k / sqrt(n): an
// opaque shadow has n = 5, and 255 * 0.447 is cut to 114.
std::uint32_t effect_alpha(int effect, int pixel_height, std::uint32_t a) {
  detail_font_text::offset_set_t* set = detail_font_text::SetFor(effect, pixel_height);
  if (!set) return 0;
  const double n = static_cast<double>(set->base.size() / 2);
  const double weight = set->k / std::sqrt(n);
  // Translucent text loses its effect faster than its own colour: with a = 128 the shadow's power
  // is about 0.214, which leaves 12 rather than 57.
  const double power = a == 255 ? 1.0 : std::pow(a / 255.0, std::sqrt(n));
  const double v = std::trunc(a * power * weight);
  return v > 255 ? 255u : v > 0 ? static_cast<std::uint32_t>(v) : 0u;
}

int font_texture_extra() { return detail_font_text::ScreenScale() < 1.35f ? 512 : 1024; }

// Returns an empty pointer for an unknown id and also when the file name can't be resolved to a
// path.
std::shared_ptr<D3DFont_UserIcon> MakeUserIcon(std::int32_t image_id) {
  const imageinf_t* row = info::image_table().find(image_id);
  if (!row) return {};
  const imageinf_view_t v{row};
  const std::string name = v.file_name();
  const char* path = GetFilePath(CurrentDataPathTable, 18, name.c_str());
  if (!path) return {};
  return std::make_shared<D3DFont_UserIcon>(path, static_cast<int>(v.source(2) - v.source(0)));
}

std::shared_ptr<font_text_t::data_t> font_text_t::shared_data() { return detail_font_text::shared_weak().lock(); }

font_text_t::font_text_t(std::uint32_t size, const D3DXVECTOR2& position, std::uint32_t colour, double alpha)
    : size(size) {
  position_ = position;
  color_ = colour;
  alpha_ = alpha;
  // Font texts start centred both ways, unlike the mixin's default of -1.
  align_h_ = 0;
  align_v_ = 0;
  data_ = detail_font_text::shared_weak().lock();
  if (!data_) {
    data_ = std::make_shared<data_t>();
    data_->transform = graphic::identity_matrix();
    data_->fonts.reserve(8);
    detail_font_text::shared_weak() = data_;
  }
  // One behind the counters, so the first prepare measures even if no setter ran.
  cached_place_ = place_rev - 1;
  cached_content_ = content_rev - 1;
}

font_text_t& font_text_t::set_text(const std::string& value) {
  if (value != text) {
    text = value;
    ++content_rev;
  }
  return *this;
}

font_text_t& font_text_t::take_text(std::string&& value) {
  if (value != text) {
    text = std::move(value);
    ++content_rev;
  }
  return *this;
}

font_text_t& font_text_t::format_text(const char* fmt, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so a long result is cut to 4095
  // bytes; an error gives an empty string.
  std::size_t length = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1);
  // Never end inside a double-byte character.
  std::size_t i = 0;
  // Walks from the start because a CP932 trail byte can look like a lead byte, so the end alone
  // can't tell. A lead byte at index 4094 of 4095 is dropped, leaving 4094 bytes.
  while (i < length) {
    const std::size_t step = sjis::is_lead_byte(static_cast<unsigned char>(buffer[i])) ? 2 : 1;
    if (i + step > length) break;
    i += step;
  }
  return set_text(std::string(buffer, i));
}

void font_text_t::set_user_icon(std::shared_ptr<D3DFont_UserIcon> icon) {
  if (icon == user_icon) return;
  user_icon = std::move(icon);
  if (user_icon) {
    format |= 0x800u;
  } else {
    format &= ~0x800u;
  }
  // Icons take part in the measuring, so the offset has to be worked out again.
  ++place_rev;
}

void font_text_t::prepare(draw_context_t& context) {
  data_t& d = *data_;
  // Compares the values too, so an equal matrix in a new object isn't decomposed again. The record
  // is shared: the first text to meet a new transform does the work for the others.
  const bool same = context.transform == d.transform ||
                    (context.transform && d.transform &&
                     std::memcmp(context.transform.get(), d.transform.get(), sizeof(graphic::matrix_t)) == 0);
  if (!same || new_) {
    d.transform = context.transform;
    // Stays 1 if the transform can't be decomposed.
    d.vertical_scale = 1.0f;
    new_ = false;
    D3DVECTOR scale{}, translation{};
    quaternion_t rotation{};
    if (decompose_transform(context.transform, &scale, &rotation, &translation)) {
      const float len = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                  rotation.w * rotation.w);
      // Normalised so that the exact test for no rotation below can succeed, and so that the
      // conjugate is the inverse.
      if (len > 0) rotation = {rotation.x / len, rotation.y / len, rotation.z / len, rotation.w / len};
      d.scale = scale;
      d.rotation = rotation;
      d.translation = translation;
      if (rotation.x == 0 && rotation.y == 0 && rotation.z == 0 && rotation.w == 1) {
        d.vertical_scale = scale.y;
      } else {
        // The scale vector rotated by the inverse rotation.
        D3DXQUATERNION q{rotation.x, rotation.y, rotation.z, rotation.w};
        D3DXMATRIX m;
        D3DXQUATERNION inv{-q.x, -q.y, -q.z, q.w};
        D3DXMatrixRotationQuaternion(&m, &inv);
        D3DXVECTOR3 s(scale.x, scale.y, scale.z), out;
        D3DXVec3TransformNormal(&out, &s, &m);
        // Can be negative. With scale (2, 1) and a quarter turn about z it is 2 or -2 depending on
        // the direction; the pixel size takes the magnitude, so size 20 becomes 40.
        d.vertical_scale = out.y;
      }
    }
  }
  // At least 1, even when the scale is 0.
  const std::uint32_t px =
      static_cast<std::uint32_t>(std::max(1.0f, std::fabs(round_half_even(static_cast<float>(size) * d.vertical_scale))));
  // A held font is dropped only for a different pixel height, so face and bold must be set before
  // the first prepare to take effect at once.
  if (font_ && static_cast<std::uint32_t>(std::abs(font_->shared ? font_->shared->desc.logfont.lfHeight : 0)) != px) {
    font_.reset();
  }
  bool force = false;
  if (!font_) {
    // The slot indexes the shared table and the kind selects the font setting; they differ for
    // face 0 (slot 0, kind 2) and face 2 (slot 2, kind 3).
    const int slot = face == 1 ? 1 : face == 2 ? 2 : 0;
    // A reference into the table, so that a newly made font can be stored for other texts. The
    // entry is weak: the texts alone keep the font alive.
    auto& weak = d.fonts[px][slot][bold ? 1 : 0];
    font_ = weak.lock();
    if (!font_) {
      menu2::SFontRequest request;
      request.height = static_cast<std::int32_t>(px);
      request.kind = face == 1 ? 1 : face == 2 ? 3 : 2;
      request.bold = bold;
      request.smooth = true;
      request.tail = menu2::kWidgetFontTail;
      request.extra = font_texture_extra();
      font_ = menu2::MakeSharedFont(request);
      weak = font_;
    }
    // Another font means other metrics, so the text is measured even if no counter moved. After a
    // failed creation the next prepare asks again.
    force = true;
  }
  if (force || cached_place_ != place_rev || cached_content_ != content_rev) {
    cached_place_ = place_rev;
    cached_content_ = content_rev;
    offset_x_ = offset_y_ = 0;
    if (font_) {
      std::shared_ptr<D3DFont_UserIcon> previous = font_->user_icon;
      const std::uint32_t previous_flags = font_->draw_flags;
      font_->user_icon = user_icon;
      // The same mask is used in draw, so the text is measured with the flags it is drawn with.
      font_->draw_flags = format & ~7u;
      const SIZE sz = font_->MeasureText(text.data(), text.data() + text.size());
      font_->user_icon = previous;
      font_->draw_flags = previous_flags;
      const float w = static_cast<float>(sz.cx), h = static_cast<float>(sz.cy);
      const float H = static_cast<float>(std::abs(font_->shared ? font_->shared->desc.logfont.lfHeight : 0));
      float x = 0, y = 0;
      if (align_h_ == 0) x = -w * 0.5f;
      else if (align_h_ >= 1) x = -w;
      // With H = 24 and a measured height of 32, the offsets are -6 for align -1, -15 for 0, -22
      // for 1 and -26 for anything higher.
      if (align_v_ <= -1) y = -0.25f * H;
      else if (align_v_ == 0) y = -(0.25f * H + h * 0.625f * 0.45f);
      else if (align_v_ == 1) y = -(h * 0.625f * 0.8f + 0.25f * H);
      else y = -(h * 0.625f + 0.25f * H);
      offset_x_ = round_half_even(x);
      offset_y_ = round_half_even(y);
    }
  }
}

void font_text_t::draw(draw_context_t& context) {
  // Catches setters called since the last prepare. A changed transform alone doesn't trigger it.
  if (new_ || cached_place_ != place_rev || cached_content_ != content_rev) prepare(context);
  const std::uint32_t c = scale_alpha(context, color_, alpha_);
  if ((c >> 24) == 0 || !font_) return;
  IDirect3DDevice9* device = widget_device();
  if (!device) return;
  IDirect3DBaseTexture9* old_texture = nullptr;
  const bool texture_ok = SUCCEEDED(device->GetTexture(0, &old_texture));
  DWORD old_fvf = 0;
  const bool fvf_ok = SUCCEEDED(device->GetFVF(&old_fvf));
  D3DFont& f = *font_;
  const std::shared_ptr<D3DFont_UserIcon> previous_icon = f.user_icon;
  const std::uint32_t previous_flags = f.draw_flags;
  const D3DCOLOR previous_colour = f.default_color;
  f.user_icon = user_icon;
  // Only the anchor goes through the transform. The offset is added afterwards because it was
  // measured in final screen pixels.
  const point2_t at = transform_point(context.transform, {position_.x, position_.y});
  const int x = static_cast<int>(round_half_even(at.x + offset_x_));
  const int y = static_cast<int>(round_half_even(at.y + offset_y_));
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const int H = std::abs(f.shared ? f.shared->desc.logfont.lfHeight : 0);
  // The alpha byte of effect_color merely switches the effect on; its strength comes from the
  // text's alpha.
  if (effect != 0 && (effect_color >> 24) != 0) {
    const std::uint32_t a = effect_alpha(effect, H, c >> 24);
    if (a != 0) {
      const std::vector<float>& offsets = effect_offsets(effect, H);
      f.draw_flags = (format & ~7u) | 0x300u;
      f.default_color = (a << 24) | (effect_color & 0x00FFFFFFu);
      f.pending_color = 0;
      f.current_color = f.default_color;
      f.Draw(x, y, offsets.data(), static_cast<int>(offsets.size() / 2), begin, end);
    }
  }
  f.draw_flags = format & ~7u;
  // The effect pass used these fields for its own colour, so they are set anew for the text.
  f.default_color = c;
  f.pending_color = 0;
  f.current_color = c;
  f.Draw(x, y, begin, end);
  f.draw_flags = previous_flags;
  f.default_color = previous_colour;
  f.user_icon = previous_icon;
  if (fvf_ok) device->SetFVF(old_fvf);
  if (texture_ok) device->SetTexture(0, old_texture);
  if (old_texture) old_texture->Release();
}

}  // namespace varune::widget
