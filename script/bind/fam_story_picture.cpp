// Pictures of a story scene: layers (a picture, a copy of a layer or a
// colour), sprites, standing pictures, captures, rule transitions, effect
// lists, names and priorities, the background colour and the curtain.
#include <cstdio>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/texture.h"
#include "script/bind/registry.h"
#include "script/bind/story_calls.h"
#include "vlib/convert.h"
#include "vlib/sjis.h"

namespace varune::bind {

namespace ops_story_picture {
namespace {

// The name, or the last picture touched when it is empty.
std::string or_current(std::string_view name) { return name.empty() ? st().last_layer_name : std::string(name); }

// A picture file of file id 18 under a folder ("visual\<name>").
std::string picture_path(const char* folder, std::string_view name) {
  const std::string rel = std::string(folder) + "\\" + std::string(name);
  const char* path = GetFilePath(CurrentDataPathTable, 18, rel.c_str());
  return path ? path : rel;
}

std::uint32_t argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
  return (static_cast<std::uint32_t>(a) & 0xFF) << 24 | (static_cast<std::uint32_t>(r) & 0xFF) << 16 |
         (static_cast<std::uint32_t>(g) & 0xFF) << 8 | (static_cast<std::uint32_t>(b) & 0xFF);
}

// The fade time of standing pictures: 0.3 s unless given; 0 without
// effects, while replaying and in the SKIP mode.
double stand_fade(double seconds) {
  if (AdvEffectEnable == 0 || st().replay.replaying || st().skip_mode) return 0;
  return seconds >= 0 ? seconds : 0.3;
}

// Runs `make` with the loading flag set, then restores it.
template <class F>
void while_loading(F make) {
  const bool was = st().loading;
  st().loading = true;
  make();
  st().loading = was;
}

void layer(std::string_view picture, std::string_view name, std::int32_t alpha, std::int32_t red,
           std::int32_t green, std::int32_t blue, std::int32_t priority, double w, double h) {
  const std::string layer = name.empty() ? "BG" : std::string(name);
  const std::int32_t p = priority >= 0 ? priority : (name.empty() ? 0 : 1);
  if (picture.empty()) {
    scene().make_colour_layer(layer, argb(alpha, red, green, blue), p, w < 0 ? 1280u : to_u32(w),
                              h < 0 ? 720u : to_u32(h));
  } else {
    std::string source;
    if (picture[0] == '#') {
      source = picture.size() == 1 ? std::string("#BG") : std::string(picture);
    } else {
      script_ports().title->set_me_flag(picture, 1);
      source = picture_path("visual", picture);
    }
    while_loading([&] { scene().make_picture_layer(layer, source, p, w < 0 ? 1.0 : w, h < 0 ? 1.0 : h); });
  }
  st().last_layer_name = layer;
}

void patch(std::string_view picture, std::string_view name, std::int32_t x, std::int32_t y) {
  script_ports().title->set_me_flag(picture, 1);
  const std::string path = picture_path("visual", picture);
  if (LimitDifferenceCG && (x > 511 || y > 511)) return;
  const std::string layer = or_current(name);
  if (!scene().has_layer(layer)) return;
  scene().patch_layer(layer, path, x, y);
}

void sprite(std::string_view file, std::string_view name, double x, double y, std::string_view motion, bool loop) {
  std::string upper(file);
  for (std::size_t i = 0; i < upper.size(); i += sjis::char_size(upper, i))
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - ('a' - 'A'));
  std::string sprite_name(name);
  if (sprite_name.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "sp%04d", st().sprite_counter++);
    sprite_name = text;
  }
  scene().make_sprite(sprite_name, upper, x * 1280.0 * ScreenScale + DrawingRectangle.left,
                      y * 720.0 * ScreenScale + DrawingRectangle.top);
  if (!motion.empty()) scene().start_sprite_motion(sprite_name, motion, loop ? 24u : 8u);
  st().last_layer_name = sprite_name;
}

void stand(std::string_view name, std::int32_t position, double seconds, std::int32_t mode) {
  const double fade = stand_fade(seconds);
  if (name.empty() && position == 1) {
    scene().fade_screen(fade);
    scene().remove_kind(1);
    return;
  }
  scene().show_stand(name, position, fade, mode);
  st().last_layer_name = name;
}

void capture(std::string_view name, std::string_view picture, std::int32_t priority, double scale, double seconds) {
  const std::string layer = name.empty() ? "BG" : std::string(name);
  scene().draw_rig2d_models();
  std::optional<std::string_view> source;
  if (!picture.empty()) source = picture;
  scene().capture_layer(layer, source, static_cast<float>(scale), priority < 0 ? 1 : priority);
  st().last_layer_name = layer;
  if (seconds > 0) scene().fade_in_layer(layer, seconds);
}

void trans(std::string_view name, std::string_view rule, float seconds) {
  const auto found = scene().find_plane(or_current(name));
  if (!found) return;
  if (!rule.empty() && seconds > 0 && ShaderEnable) {
    scene().set_transition(*found, "trans\\" + std::string(rule), seconds);
  } else {
    scene().set_transition(*found, std::nullopt, 0);
  }
}

void effect(std::int32_t a1, double a2, double a3, std::int32_t kind, std::int32_t a5, std::int32_t a6,
            std::int32_t a7, std::string_view target, double a9, std::int32_t a10) {
  story::story_t& s = st();
  if (kind == 0) {
    const auto found = scene().find_plane(or_current(target));
    std::vector<story::effect_step_t> steps = std::move(s.pending_effects);
    s.pending_effects.clear();
    if (!found) return;
    const std::int32_t start = to_i32(a2);
    if (scene().hand_effects(*found, std::move(steps), start >= 1 ? static_cast<std::size_t>(start) : 0))
      scene().remove_planes(*found);
    return;
  }
  story::effect_step_t step;
  step.kind = kind;
  step.a10 = a10 == 1000 ? 0 : a10;
  double d = (AdvEffectEnable == 0 || a9 == 1000) ? 0 : a9;
  if (d > 0) {
    step.flags |= story::effect_step_t::timed;
  } else if (d < 0) {
    d = -d;
  }
  step.duration = d;
  if (s.replay.replaying && s.system_flags[20] == 0) s.wait.skipped_seconds += d;
  const double scale = ScreenScale;
  auto set = [&step](double v1, double v2) {
    step.value1 = static_cast<float>(v1);
    step.value2 = static_cast<float>(v2);
  };
  switch (kind) {
    case 1:
    case 3: set(a2 * 1280 * scale, a3 * 720 * scale); break;
    case 2: set(a2 * 1280 * scale + DrawingRectangle.left, a3 * 720 * scale + DrawingRectangle.top); break;
    case 4:
      step.whole = to_i32(a2 * 255);
      set(step.whole, 0);
      break;
    case 5:
    case 14: set(a2, a3); break;
    case 6: set(a2 * 360, 0); break;
    case 8: set(a2 * scale, a3 * scale); break;
    case 9: set(to_i32(a2), to_i32(a3)); break;
    case 11:
    case 13:
    case 15:
      step.text = target;
      step.whole = to_i32(a2);
      break;
    case 12:
    case 17: step.text = target; break;
    case 16: step.whole = static_cast<std::int32_t>(argb(a1, a5, a6, a7)); break;
    default: break;
  }
  s.pending_effects.push_back(std::move(step));
}

void rename(std::string_view old_name, std::string_view new_name) {
  const auto found = scene().find_plane(old_name);
  if (!found) return;
  scene().rename_plane(*found, new_name);
  st().last_layer_name = new_name;
}

void priority(std::string_view name, std::int32_t p) {
  const auto found = scene().find_plane(name);
  if (!found) return;
  if (p >= 0) scene().set_plane_priority(*found, p);
  st().last_layer_name = name;
}

void block_thumbnail(std::string_view name, bool show) {
  const auto found = scene().find_plane(or_current(name));
  if (!found) return;
  scene().set_in_thumbnail(*found, show);
  st().last_layer_name = *found;
}

void clear(std::string_view name) {
  request_snapshot_again();
  if (name.empty()) {
    st().background_colour = 0xFF000000u;
    scene().remove_planes(std::nullopt);
  } else {
    scene().remove_planes(name);
  }
}

void setbgcolor(std::int32_t r, std::int32_t g, std::int32_t b) { st().background_colour = argb(0xFF, r, g, b); }

bool is_exist(std::string_view name, std::int32_t kind) {
  switch (kind) {
    case 1: return ResolveExistingPath(std::string(name).c_str()) != 0;
    case 2: return FindTexture(std::string(name).c_str(), 0, static_cast<D3DFORMAT>(0)) != nullptr;
    case 3: return scene().has_layer(name);
    case 4: return scene().has_sprite(name);
    default: return false;
  }
}

void curtain(bool on, double seconds) {
  if (scene().has_margin()) scene().set_curtain(on, seconds < 0 ? 0.5 : seconds);
  st().indicator_shown = false;
  scene().show_read_mode_indicator(false);
  if (st().system_flags[15] == 0 && st().skip_mode) {
    st().skip_mode = false;
    scene().stop_skip_mode();
  }
}

}  // namespace
}  // namespace ops_story_picture

namespace {

constexpr Binding kStoryPicture[] = {
    BIND("_layer", ops_story_picture::layer, Str, Str, I32, I32, I32, I32, I32, F64, F64),
    BIND("_patch", ops_story_picture::patch, Str, Str, I32, I32),
    BIND("_sprite", ops_story_picture::sprite, Str, Str, F64, F64, Str, Bool),
    BIND("_stand", ops_story_picture::stand, Str, I32, F64, I32),
    BIND("_capture", ops_story_picture::capture, Str, Str, I32, F64, F64),
    BIND("_trans", ops_story_picture::trans, Str, Str, F32),
    BIND("_effect", ops_story_picture::effect, I32, F64, F64, I32, I32, I32, I32, Str, F64, I32),
    BIND("_rename", ops_story_picture::rename, Str, Str),
    BIND("_priority", ops_story_picture::priority, Str, I32),
    BIND("_block_thumbnail", ops_story_picture::block_thumbnail, Str, Bool),
    BIND("_clear", ops_story_picture::clear, Str),
    BIND("_setbgcolor", ops_story_picture::setbgcolor, I32, I32, I32),
    BIND("_is_exist", ops_story_picture::is_exist, Str, I32),
    BIND("_curtain", ops_story_picture::curtain, Bool, F64),
};

}  // namespace

extern const Family fam_story_picture{"pictures", kStoryPicture};

}  // namespace varune::bind
