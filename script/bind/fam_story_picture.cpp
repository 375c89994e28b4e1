// Pictures of a story scene: layers (a picture, a copy of a layer or a
// colour), sprites, standing pictures, captures, rule transitions, effect
// lists, names and priorities, the background colour and the curtain.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "platform/volume_requests.h"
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

StoryLayerPort& layers() { return *script_ports().layers; }

// Each component keeps only its low 8 bits, so out-of-range values wrap and are not clamped: 256
// becomes 0 and -1 becomes 255. For example, argb(255, 16, 32, 48) gives 0xFF102030.
std::uint32_t argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
  return (static_cast<std::uint32_t>(a) & 0xFF) << 24 | (static_cast<std::uint32_t>(r) & 0xFF) << 16 |
         (static_cast<std::uint32_t>(g) & 0xFF) << 8 | (static_cast<std::uint32_t>(b) & 0xFF);
}

// The fade time of standing pictures: 0.3 s unless given; 0 without
// effects, while replaying and in the SKIP mode.
double stand_fade(double seconds) {
  if (AdvEffectEnable == 0 || st().replay.replaying || st().skip_mode) return 0;
  // A given 0 is honoured as an instant change; only a negative time selects the default.
  return seconds >= 0 ? seconds : 0.3;
}

// The last two numbers have two meanings: the width and height of a colour layer when no picture
// is named, and the tile factors of a picture otherwise. The four colour components matter only in
// the first case.
void layer(std::string_view picture, std::string_view name, std::int32_t alpha, std::int32_t red,
           std::int32_t green, std::int32_t blue, std::int32_t priority, double d8, double d9) {
  const std::string layer = name.empty() ? "BG" : std::string(name);
  // A negative priority asks for the default, and the test is on the argument: an omitted name
  // gives 0, a given name gives 1.
  const std::int32_t p = priority >= 0 ? priority : (name.empty() ? 0 : 1);
  if (picture.empty()) {
    // Only a negative size falls back to 1280 by 720; a size of 0 is passed on as it is.
    layers().make_colour_layer(layer, argb(alpha, red, green, blue), p, d8 >= 0 ? d8 : 1280.0, d9 >= 0 ? d9 : 720.0);
  } else {
    // Tile factors: as given when 0 or more.
    const float tx = d8 >= 0 ? static_cast<float>(d8) : 1.0f, ty = d9 >= 0 ? static_cast<float>(d9) : 1.0f;
    // A leading '#' names an existing layer as the source, and a lone "#" stands for "#BG". Such a
    // source is no file, so it gets neither the "visual\" prefix nor a flag.
    if (picture[0] == '#') {
      layers().make_picture_layer(layer, picture.size() == 1 ? std::string_view("#BG") : picture, p, tx, ty, false);
    } else {
      // The flag is kept under the bare picture name, without the folder that is added below.
      script_ports().title->set_me_flag(picture, 1);
      layers().make_picture_layer(layer, "visual\\" + std::string(picture), p, tx, ty, true);
    }
  }
  // Later calls with an empty name work on this layer through or_current.
  st().last_layer_name = layer;
}

// The flag is set before the checks, so a picture counts even when its patch is then dropped. The
// last picture touched stays as it was.
void patch(std::string_view picture, std::string_view name, std::int32_t x, std::int32_t y) {
  script_ports().title->set_me_flag(picture, 1);
  const std::string path = "visual\\" + std::string(picture);
  const std::string layer = or_current(name);
  // With LimitDifferenceCG on, a patch at (511, 0) is still applied while one at (512, 0) is
  // dropped.
  if (LimitDifferenceCG && (x >= 512 || y >= 512)) return;
  if (!layers().has_layer(layer)) return;
  layers().patch_layer(layer, path, x, y);
}

// Positions are fractions of a 1280 by 720 screen: x = 0.5 at scale 1 lands 640 pixels right of
// the left edge of DrawingRectangle.
void sprite(std::string_view file, std::string_view name, double x, double y, std::string_view motion, bool loop) {
  // ASCII letters only; the second byte of a double-byte character stays.
  std::string upper(file);
  // The second byte of a Shift-JIS character can have the value of a lower-case letter, so
  // stepping byte by byte would turn it into another character.
  for (std::size_t i = 0; i < upper.size(); i += sjis::char_size(upper, i))
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - ('a' - 'A'));
  std::string sprite_name(name);
  if (sprite_name.empty()) {
    char text[32];
    // Unnamed sprites are numbered from a counter in the story state, such as sp0007 and then
    // sp0008. The number is used up even if the sprite can't be made.
    std::snprintf(text, sizeof text, "sp%04d", st().sprite_counter++);
    sprite_name = text;
  }
  // The motion starts only when the sprite was made and a motion was named.
  if (layers().make_sprite(sprite_name, upper, x * 1280.0 * ScreenScale + DrawingRectangle.left,
                           y * 720.0 * ScreenScale + DrawingRectangle.top) &&
      !motion.empty()) {
    layers().start_sprite_motion(sprite_name, motion, loop ? 24u : 8u);
  }
  st().last_layer_name = sprite_name;
}

// An empty name at position 1 takes the standing pictures away and leaves the last picture touched
// alone. An empty name at another position still goes to show_stand.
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

// Empty names are handed on as absent values, so that the port can tell "not given" from a name.
void capture(std::string_view name, std::string_view source, std::int32_t priority, double scale,
             double interval) {
  std::optional<std::string_view> n, src;
  if (!name.empty()) n = name;
  if (!source.empty()) src = source;
  layers().draw_layers();
  layers().capture_layer(n, src, scale, priority >= 0 ? priority : 1);
  st().last_layer_name = name.empty() ? "BG" : std::string(name);
  // An interval of 0, which is also what an absent argument gives, leaves a single capture that
  // isn't refreshed.
  if (interval > 0) layers().set_live_capture(st().last_layer_name, interval);
}

// The rule picture's edge softness is `vague`; the layer's alpha, animated
// by _effect, runs the transition.
void trans(std::string_view name, std::string_view rule, float vague) {
  // An unknown layer ends the call without any change.
  const auto found = layers().find_layer(or_current(name));
  if (!found) return;
  std::optional<std::string_view> r;
  if (!rule.empty()) r = rule;
  scene().set_transition(*found, r, vague);
}

// Effects are built up over several calls: each command other than 0 appends one item to
// pending_run_items, and command 0 commits the list to a layer and empties it. The target is
// therefore chosen at the end, not while items are added.
void effect(std::int32_t command, double d2, double d3, std::int32_t i4, std::int32_t i5, std::int32_t i6,
            std::int32_t i7, std::string_view text, double d9, std::int32_t i10) {
  story::story_t& s = st();
  if (command == 0) {
    const std::string target = text.empty() ? s.last_layer_name : std::string(text);
    // The count is cut to a whole number, and anything below 1 is passed as 0.
    layers().commit_run_items(target, d2 >= 1 ? to_i32(d2) : 0);
    s.pending_run_items.clear();
    return;
  }
  // Exactly 1000 is a marker for "no duration" here, and i10 treats 1000 as 0 in the same way.
  double duration = AdvEffectEnable != 0 && d9 != 1000 ? d9 : 0;
  // NaN is the one value that differs from itself, so this turns it into 0 before it can reach the
  // skipped time.
  if (!(duration == duration)) duration = 0;
  story::run_item_t item = story::make_run_item(command, i10 == 1000 ? 0 : i10, duration, 0, 0);
  // A replay adds up the time its effects would have taken, unless system flag 20 is set.
  if (s.replay.replaying && s.system_flags[20] == 0) s.wait.skipped_seconds += item.duration;
  const double scale = ScreenScale;
  const auto set = [&item](double a, double b) {
    item.a = static_cast<float>(a);
    item.b = static_cast<float>(b);
  };
  // The command decides which fields of the item carry the arguments. Screen distances are given
  // as fractions of 1280 by 720, and only command 2 adds the origin of DrawingRectangle: at scale
  // 1.5, d2 = 0.5 gives 960 plus the left edge.
  switch (command) {
    case 1:
    case 3: set(d2 * 1280 * scale, d3 * 720 * scale); break;
    case 2: set(d2 * 1280 * scale + DrawingRectangle.left, d3 * 720 * scale + DrawingRectangle.top); break;
    case 4: item.ia = to_i32(d2 * 255); break;
    case 5:
    case 14: set(d2, d3); break;
    // The argument counts full turns, so 0.25 becomes 90.
    case 6: set(d2 * 360, 0); break;
    case 8: set(d2 * scale, d3 * scale); break;
    case 9:
      item.ia = to_i32(d2);
      item.ib = to_i32(d3);
      break;
    case 13: item.ia = to_i32(d2); break;
    case 11:
      item.label = text;
      item.ia = to_i32(d2);
      break;
    case 12:
    case 17: item.label = text; break;
    case 15: {
      item.label = text;
      // d2 is a percentage of the channel level after the master volume: 80 and 50 give 40. The
      // product is formed in 64 bits and clamped, so a large argument can't overflow.
      const std::int64_t v = std::int64_t{ApplyMasterVolume(EffectChannelLevel)} * to_i32(d2) / 100;
      item.ia = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
      break;
    }
    // The top byte comes from i4 alone, since argb is called with alpha 0; the shift drops all but
    // the low 8 bits of i4.
    case 16: item.ia = static_cast<std::int32_t>(static_cast<std::uint32_t>(i4) << 24 | argb(0, i5, i6, i7)); break;
    default: break;
  }
  s.pending_run_items.push_back(std::move(item));
}

void rename(std::string_view old_name, std::string_view new_name) {
  if (!layers().find_layer(old_name)) return;
  layers().rename_layer(old_name, new_name);
  st().last_layer_name = new_name;
}

// A negative priority keeps the layer's place but still makes it the last picture touched.
void priority(std::string_view name, std::int32_t p) {
  if (!layers().find_layer(name)) return;
  if (p >= 0) layers().set_layer_priority(name, p);
  st().last_layer_name = name;
}

void block_thumbnail(std::string_view name, bool flag) {
  const auto found = layers().find_layer(or_current(name));
  if (!found) return;
  layers().set_snapshot_exempt(*found, !flag);
  st().last_layer_name = *found;
}

// Clearing everything also resets the background to opaque black, while clearing one layer leaves
// the colour alone. The snapshot is requested before the layers go.
void clear(std::string_view name) {
  request_snapshot_keeping_save_point();
  if (name.empty()) {
    st().background_colour = 0xFF000000u;
    layers().clear_layers(std::nullopt);
  } else {
    layers().clear_layers(name);
  }
}

void setbgcolor(std::int32_t r, std::int32_t g, std::int32_t b) { st().background_colour = argb(0xFF, r, g, b); }

// The kind picks where to look: 1 a file path, 2 a texture, 3 a layer, 4 a sprite. The copies into
// std::string are needed because a string_view need not end in a zero byte.
bool is_exist(std::string_view name, std::int32_t kind) {
  switch (kind) {
    case 1: return ResolveExistingPath(std::string(name).c_str()) != 0;
    case 2: return FindTexture(std::string(name).c_str(), 0, static_cast<D3DFORMAT>(0)) != nullptr;
    case 3: return layers().has_layer(name);
    case 4: return layers().has_sprite(name);
    default: return false;
  }
}

// A scene without a margin skips only the curtain itself; the indicator is still hidden and the
// skip mode may still end. A time of 0 is kept, a negative one becomes 0.5 s.
void curtain(bool on, double seconds) {
  if (scene().has_margin()) scene().set_curtain(on, seconds < 0 ? 0.5 : seconds);
  st().indicator_shown = false;
  scene().show_read_mode_indicator(false);
  // System flag 15 lets the skip mode survive a curtain.
  if (!story::system_flag(15) && st().skip_mode) {
    st().skip_mode = false;
    scene().stop_skip_mode();
  }
}

}  // namespace
}  // namespace ops_story_picture

namespace {

// Numbers that may be absent (0).
using OptI32 = Def<I32, 0>;
using OptF64 = Def<F64, 0>;

// The argument kinds must follow the parameter order of the bound functions. An absent priority of
// _layer arrives as 0, not as a negative number, so the default in layer() is reached only by
// passing a negative one.
constexpr Binding kStoryPicture[] = {
    BIND("_layer", ops_story_picture::layer, Str, Str, I32, I32, OptI32, OptI32, OptI32, OptF64, OptF64),
    BIND("_patch", ops_story_picture::patch, Str, Str, I32, I32),
    BIND("_sprite", ops_story_picture::sprite, Str, Str, F64, F64, Str, Bool),
    BIND("_stand", ops_story_picture::stand, Str, I32, F64, I32),
    BIND("_capture", ops_story_picture::capture, Str, Str, I32, F64, OptF64),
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

// A const at namespace scope is private to its source file by default; extern makes the family
// reachable from others.
extern const Family fam_story_picture{"pictures", kStoryPicture};

}  // namespace varune::bind
