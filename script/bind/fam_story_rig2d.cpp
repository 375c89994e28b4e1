// Rig2D characters of a story scene: placing models on layers, motions,
// expressions, speed, lip sync, standing characters, and the queued
// interaction commands (eyes, touch, free) that run every frame.
#include <algorithm>
#include <string>

#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "script/bind/registry.h"
#include "script/bind/story_calls.h"
#include "vlib/global_xorshift.h"
#include "vlib/sjis.h"

namespace varune::bind {

std::string pick_voice(std::string_view voices) {
  const std::vector<std::string_view> names = sjis::split(voices, " ,/");
  if (names.empty()) return {};
  return std::string(names[global_xorshift_next() % names.size()]);
}

void run_rig2d_commands(double seconds, const rig2d_input_t& input) {
  Rig2DPort& rig = *script_ports().rig2d;
  for (story::rig2d_command_t& c : st().rig2d_commands) {
    rig2d_model_t* m = rig.find_model(c.model);
    if (!m) continue;
    bool act = false;
    switch (c.kind) {
      case story::rig2d_command_t::eyes:
        c.timer += seconds;
        rig.look_at(c.model, input.x, input.y);
        break;
      case story::rig2d_command_t::touch:
        act = input.pressed && m->one_shot_motion.empty() && rig.hit_test(c.model, c.area, input.x, input.y);
        break;
      case story::rig2d_command_t::free:
        if (!m->one_shot_motion.empty() || input.down) {
          c.timer = c.interval;
        } else {
          c.timer = std::max(0.0, c.timer - seconds);
          if (c.timer == 0) {
            act = true;
            c.timer = c.interval;
          }
        }
        break;
      default: break;
    }
    if (!act) continue;
    // An empty list plays no voice.
    const std::string voice = pick_voice(c.voices);
    if (!voice.empty()) scene().play_voice(voice);
    rig.start_named_motion(c.model, c.motion, 1);
  }
}

namespace ops_story_rig2d {
namespace {

std::string model_name(std::string_view model) {
  return model.empty() ? st().last_layer_name : std::string(model);
}

// Texts of the command records keep at most 31 bytes.
std::string field(std::string_view text) { return std::string(sjis::truncate_to(text, 31)); }

Rig2DPort& rig() { return *script_ports().rig2d; }

void mark_seen(const rig2d_model_t& m, std::string_view part) {
  script_ports().title->set_me_flag(m.base_name + "_" + std::string(part), 1);
}

void r2d_layer(std::string_view model, std::string_view layer, std::int32_t priority) {
  std::string path;
  if (!model.empty() && model[0] == '#') {
    path = model.size() == 1 ? std::string("#BG") : std::string(model);
  } else {
    script_ports().title->set_me_flag(model, 1);
    const std::string rel = std::string(model) + "\\" + std::string(model);
    const char* p = GetFilePath(CurrentDataPathTable, 17, rel.c_str());
    path = p ? p : rel;
  }
  const std::string name = layer.empty() ? "BG" : std::string(layer);
  const std::int32_t p = priority >= 0 ? priority : (layer.empty() ? 0 : 1);
  const bool was = st().loading;
  st().loading = true;
  scene().place_rig2d_model(path, name, p);
  st().loading = was;
  st().last_layer_name = name;
}

void r2d_motion(std::string_view motion, std::string_view model, std::int32_t type) {
  const std::string name = model_name(model);
  rig2d_model_t* m = rig().find_model(name);
  if (!m) return;
  mark_seen(*m, motion);
  rig().start_named_motion(name, motion, type);
  m->idle_counter = 0;
}

std::string r2d_motion_memo(std::string_view motion, std::string_view model) {
  const std::string name = model_name(model);
  const rig2d_model_t* m = rig().find_model(name);
  if (!m) return {};
  std::string group(motion);
  if (group.empty()) group = m->one_shot_motion.empty() ? m->standing_motion : m->one_shot_motion;
  return rig().motion_memo(name, group).value_or(std::string());
}

void r2d_express(std::string_view expression, std::string_view model) {
  const std::string name = model_name(model);
  rig2d_model_t* m = rig().find_model(name);
  if (!m) return;
  mark_seen(*m, expression);
  rig().set_expression(name, expression);
  m->idle_counter = 0;
}

void r2d_speed(double speed, std::string_view model) {
  if (model == "*") {
    st().rig2d_speed = speed;
    return;
  }
  if (rig2d_model_t* m = rig().find_model(model_name(model))) m->speed = speed;
}

void r2d_lipsync(bool on, std::string_view model) {
  if (rig2d_model_t* m = rig().find_model(model_name(model))) m->lip_sync = on;
}

void r2d_stand(std::string_view name, std::int32_t position, double seconds, std::int32_t mode) {
  double fade = seconds >= 0 ? seconds : 0.3;
  if (AdvEffectEnable == 0 || st().replay.replaying || st().skip_mode) fade = 0;
  if (name.empty() && position == 1) {
    scene().fade_screen(fade);
    scene().remove_kind(3);
    return;
  }
  scene().show_rig2d_stand(name, position, static_cast<float>(fade), mode);
  if (fade > 1.0 / 30.0) scene().raise_skip_counter(2);
  st().last_layer_name = name;
}

void r2d_eyes(bool, std::string_view model) {
  story::rig2d_command_t c;
  c.model = model_name(model);
  c.kind = story::rig2d_command_t::eyes;
  st().rig2d_commands.push_back(std::move(c));
}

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
  c.timer = c.interval = seconds;
  c.motion = field(motion);
  c.voices = field(voices);
  st().rig2d_commands.push_back(std::move(c));
}

}  // namespace
}  // namespace ops_story_rig2d

namespace {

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
