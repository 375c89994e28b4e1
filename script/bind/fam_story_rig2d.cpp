// Rig2D characters of a story scene: placing models on layers, motions,
// expressions, speed, lip sync, standing characters, and the queued
// interaction commands (eyes, touch, free) that run every frame.
#include <algorithm>
#include <string>

#include "platform/shell_settings.h"
#include "script/bind/registry.h"
#include "script/bind/story_calls.h"
#include "vlib/global_xorshift.h"
#include "vlib/sjis.h"

namespace varune::bind {

// Picks one voice at random from a list separated by spaces, commas or slashes: "a,b/c" offers
// three names.
std::string pick_voice(std::string_view voices) {
  const std::vector<std::string_view> names = sjis::split(voices, " ,/");
  // An empty list must return here, because the remainder below would divide by zero.
  if (names.empty()) return {};
  return std::string(names[global_xorshift_next() % names.size()]);
}

// Hands the frame's time and input to the port, which works through the requests.
void run_rig2d_commands(double seconds, const rig2d_input_t& input) {
  script_ports().rig2d->process_requests(seconds, input);
}

namespace ops_story_rig2d {
namespace {

std::string model_name(std::string_view model) {
  return model.empty() ? st().last_layer_name : std::string(model);
}

// Texts of the command records keep at most 31 bytes.
std::string field(std::string_view text) { return std::string(sjis::truncate_to(text, 31)); }

Rig2DPort& rig() { return *script_ports().rig2d; }

// The item "<layer name>_<part>" is marked seen.
void mark_seen(const std::string& layer, std::string_view part) {
  script_ports().title->set_me_flag(layer + "_" + std::string(part), 1);
}

// Follows the same naming rules as _layer: '#' refers to a layer, an empty layer name means "BG",
// and a negative priority selects 0 or 1.
void r2d_layer(std::string_view file, std::string_view layer, std::int32_t priority) {
  std::string source;
  if (!file.empty() && file[0] == '#') {
    source = file.size() == 1 ? std::string("#BG") : std::string(file);
  } else {
    script_ports().title->set_me_flag(file, 1);
    // A model lies in a folder of its own name, so "abc" becomes "abc\abc".
    source = std::string(file) + "\\" + std::string(file);
  }
  const std::string name = layer.empty() ? "BG" : std::string(layer);
  const std::int32_t p = priority >= 0 ? priority : (layer.empty() ? 0 : 1);
  rig().make_layer(source, name, p);
  st().last_layer_name = name;
}

// The model is looked up first, so an unknown one leaves no seen mark. The mark uses the layer
// name that was found, while the motion is started under the name that was asked for.
void r2d_motion(std::string_view group, std::string_view model, std::int32_t mode) {
  const std::string name = model_name(model);
  const std::optional<std::string> layer = rig().find_model(name);
  if (!layer) return;
  mark_seen(*layer, group);
  rig().start_named_motion(name, group, mode);
}

// A missing memo becomes an empty string, so the script gets a string in either case.
std::string r2d_motion_memo(std::string_view group, std::string_view model) {
  return rig().motion_memo(model_name(model), group).value_or(std::string());
}

// Works like r2d_motion: the lookup guards both the seen mark and the change of expression.
void r2d_express(std::string_view expression, std::string_view model) {
  const std::string name = model_name(model);
  const std::optional<std::string> layer = rig().find_model(name);
  if (!layer) return;
  mark_seen(*layer, expression);
  rig().set_expression(name, expression);
}

void r2d_speed(double speed, std::string_view model) {
  // "*" sets the common time scale instead of the speed of one model; an empty name still means
  // the last layer touched.
  if (model == "*") {
    rig().set_time_scale(speed);
    return;
  }
  rig().set_speed(model_name(model), speed);
}

void r2d_lipsync(bool on, std::string_view model) { rig().set_lip_sync(model_name(model), on); }

// An empty name in slot 1 fades the screen and removes the standing characters, and the last layer
// name then stays as it was.
void r2d_stand(std::string_view name, std::int32_t slot, double seconds, std::int32_t easing) {
  double fade = seconds >= 0 ? seconds : 0.3;
  // This comes after the default is chosen, so it overrides a given time as well.
  if (AdvEffectEnable == 0 || st().replay.replaying || st().skip_active) fade = 0;
  if (name.empty() && slot == 1) {
    scene().fade_screen(fade);
    rig().remove_stands();
    return;
  }
  rig().place_stand(name, slot, static_cast<float>(fade), easing);
  // Only a fade longer than one frame at 30 frames a second, about 0.033 s, raises the counter:
  // the default 0.3 does, an instant change does not.
  if (fade > 1.0 / 30.0) scene().raise_skip_counter(2);
  st().last_layer_name = name;
}

// Like touch and free, this only appends a record to rig2d_commands. The model name is resolved
// now, so a later change of the last layer does not redirect the command.
void r2d_eyes(bool, std::string_view model) {
  story::rig2d_command_t c;
  c.model = model_name(model);
  c.kind = story::rig2d_command_t::eyes;
  st().rig2d_commands.push_back(std::move(c));
}

// Area, motion and voices are each cut by field(), so a voice list over 31 bytes loses its tail;
// the model name is kept whole.
void r2d_touch(std::string_view area, std::string_view motion, std::string_view voices, std::string_view model) {
  story::rig2d_command_t c;
  c.model = model_name(model);
  c.kind = story::rig2d_command_t::touch;
  c.area = field(area);
  c.motion = field(motion);
  c.voices = field(voices);
  st().rig2d_commands.push_back(std::move(c));
}

void r2d_free(double seconds, std::string_view motion, std::string_view voices, std::string_view model) {
  story::rig2d_command_t c;
  c.model = model_name(model);
  c.kind = story::rig2d_command_t::free;
  // Both start from the same value, so a new command begins with a full interval on its timer.
  c.timer = c.interval = seconds;
  c.motion = field(motion);
  c.voices = field(voices);
  st().rig2d_commands.push_back(std::move(c));
}

}  // namespace
}  // namespace ops_story_rig2d

namespace {

// The script passes the subject first and the model last for motions, expressions, speed and lip
// sync, so the argument kinds here must keep that order.
constexpr Binding kStoryRig2D[] = {
    BIND("_r2d_layer", ops_story_rig2d::r2d_layer, Str, Str, I32),
    BIND("_r2d_motion", ops_story_rig2d::r2d_motion, Str, Str, I32),
    BIND("_r2d_motion_memo", ops_story_rig2d::r2d_motion_memo, Str, Str),
    BIND("_r2d_express", ops_story_rig2d::r2d_express, Str, Str),
    BIND("_r2d_speed", ops_story_rig2d::r2d_speed, F64, Str),
    BIND("_r2d_lipsync", ops_story_rig2d::r2d_lipsync, Bool, Str),
    BIND("_r2d_stand", ops_story_rig2d::r2d_stand, Str, I32, F64, I32),
    BIND("_r2d_eyes", ops_story_rig2d::r2d_eyes, Bool, Str),
    BIND("_r2d_touch", ops_story_rig2d::r2d_touch, Str, Str, Str, Str),
    BIND("_r2d_free", ops_story_rig2d::r2d_free, F64, Str, Str, Str),
};

}  // namespace

extern const Family fam_story_rig2d{"Rig2D characters", kStoryRig2D};

}  // namespace varune::bind
