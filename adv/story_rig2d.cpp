// Rig2D characters on the story stage.
#include "adv/story_rig2d.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "adv/story_scene.h"
#include "adv/story_transitions.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/image_cache.h"
#include "rig2d/app/app_allocator.h"
#include "rig2d/app/app_view.h"
#include "script/bind/story_calls.h"
#include "script/story_runs.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "widget/legacy/menu.h"
#include "widget/menu2/widgets.h"

namespace varune::adv {

namespace detail_story_rig2d {

// The one row of voices and the stands they belong to.
struct voice_prefix_t {
  // Start of the voice's name, compared without regard to case.
  const char* voice;
  // Start of the stand's name, compared after the "s_" of the layer name.
  const char* stand;
};
constexpr voice_prefix_t kVoicePrefixes[] = {{"Ys", "ysmo"}};

// Smallest positive normal double: a layer step of this or less moves no
// mouth.
constexpr double kTinyStep = 2.2250738585072014e-308;

// The frame time object stands for a running Rig2D layer; creation, updates and the catch-up do
// nothing while it is null.
bool running() { return rig2d::GetR2DFrameTime() != nullptr; }

// Gives null both for a null pointer and for a stage model of another type, so callers need only
// one test.
story_model_t* as_story_model(stand_model_t* m) { return dynamic_cast<story_model_t*>(m); }

// The cast to unsigned char matters: tolower is undefined for negative char values, which bytes
// above 127 can be. An empty prefix matches any text.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Null when no entry points at the model, which can happen to a live model because clearing a
// layer leaves it with the manager.
layer_entry_t* entry_of(const stand_model_t* m) {
  for (layer_entry_t& e : layer_table())
    if (e.model == m) return &e;
  return nullptr;
}

// The timeline replaces the model's and runs once.
void set_model_run_items(story_model_t& m, story::run_items_t items) {
  story::merge_run_items(m.run_items, items, 0);
  // Running the items with time 0 applies the start of the timeline at once. A result of 0 clears
  // the layer, so the caller must not count on the entry being there afterwards.
  if (run_model_items(m, 0) == 0) {
    if (layer_entry_t* e = entry_of(&m)) clear_layers(e->name);
  }
}

bool is_playing(DSSound* s) {
  sys::DWORD status = 0;
  // A missing sound, a missing buffer and a failed status query all count as not playing.
  return s && s->buffer && sys::SUCCEEDED(s->buffer->GetStatus(&status)) && (status & sys::DSBSTATUS_PLAYING) != 0;
}

std::vector<voice_level_t> playing_story_voices() {
  std::vector<voice_level_t> out;
  for (const story::voice_t& v : story::sound_state().voices) {
    if (!is_playing(v.buffer)) continue;
    std::int32_t level = 0;
    // A level that can't be read counts as silence, but the voice stays in the list and can still
    // be the one matched to a mouth.
    if (FAILED(v.buffer->GetPeakLevel(&level))) level = 0;
    out.push_back({v.name, level});
  }
  return out;
}

// Whether a playing voice speaks for the entry.
bool voice_belongs(std::string_view voice, const layer_entry_t& e) {
  for (const voice_prefix_t& row : kVoicePrefixes) {
    if (!starts_with_nocase(voice, row.voice)) continue;
    const std::string_view name = e.name;
    // A name with "s_" is decided by the table alone, even on a model layer. Voice "ys01" moves
    // the mouth of "s_ysmo" and of a kind 4 layer "BG", but not of "s_other" or of a kind 3 stand
    // "ysmo".
    if (name.size() >= 2 && (name[0] == 's' || name[0] == 'S') && name[1] == '_') {
      if (starts_with_nocase(name.substr(2), row.stand)) return true;
    } else if (e.kind == kR2DLayerKind) {
      return true;
    }
  }
  return false;
}

// The voice is optional: an empty list, an empty pick or an empty player leaves only the motion.
void react(story_model_t& m, const std::string& group, const std::string& voices) {
  if (!voices.empty()) {
    const std::string voice = bind::pick_voice(voices);
    if (!voice.empty() && r2d_voice()) r2d_voice()(voice);
  }
  // Mode 1: played once, then back to the current group.
  m.StartNamedMotion(group.c_str(), 1);
  // The new pose has not been shown yet; r2d_draw_catch_up looks for this mark while skipping.
  m.drawn = false;
}

// The request's timer counts down from the last cursor activity and sets both the look weight and
// whether the eyes follow the cursor. The target is then eased from its current place instead of
// being set at once.
void eyes_step(story::rig2d_command_t& r, story_model_t& m, double dt, const bind::rig2d_input_t& input) {
  float look = 0.4f;
  float tx = 0, ty = 0;
  bool front = false;
  // During a queued motion the eyes go back to the front, and the zeroed timer keeps them there
  // afterwards until the cursor is active again.
  if (!m.GetQueuedGroup().empty()) {
    r.timer = 0;
    front = true;
  } else if (input.active) {
    // Eight seconds give three at full weight and five of fading out.
    r.timer = 8.0;
  } else {
    r.timer = std::max(0.0, r.timer - dt);
    // Linear from 0.4 at five seconds to 0 at the end; with 2.5 seconds left the weight is 0.2.
    if (r.timer < 5.0) look = static_cast<float>(r.timer / 5.0 * 0.4);
    if (r.timer == 0) front = true;
  }
  rig2d::AppAllocator* allocator = rig2d::AppAllocator::PeekInstance();
  rig2d::ModelView* view = allocator ? allocator->GetModelView() : nullptr;
  // Facing front, or with no view to convert through, the target stays at (0, 0).
  if (!front && view) {
    const DrawingRect& d = DrawingRectangle;
    // A cursor outside the display rectangle is treated as being on its nearest edge.
    const float cx = static_cast<float>(std::clamp(input.x, static_cast<double>(d.left), static_cast<double>(d.right)));
    const float cy = static_cast<float>(std::clamp(input.y, static_cast<double>(d.top), static_cast<double>(d.bottom)));
    // The cursor goes from device to screen coordinates and then back through the view matrix,
    // because the drag target is in the model's view space.
    tx = view->GetViewMatrix()->InvertTransformX(view->GetDeviceToScreen()->TransformX(cx));
    ty = view->GetViewMatrix()->InvertTransformY(view->GetDeviceToScreen()->TransformY(cy));
  }
  // The share of the distance covered in this frame: 0.3 at 1/60 second. From 1/18 second on the
  // target is reached at once, and very short frames still cover 0.03.
  const float f = std::clamp(static_cast<float>(18.0 * dt), 0.03f, 1.0f);
  if (rig2d::RigTargetPoint* target = m.GetDragManager())
    target->SetTarget((1 - f) * target->GetX() + f * tx, (1 - f) * target->GetY() + f * ty);
  m.SetLookWeight(look);
}

bool in_display(double x, double y) {
  const DrawingRect& d = DrawingRectangle;
  // The right and bottom edges are outside: with left 0 and right 1280, x = 1279 counts and 1280
  // does not.
  return x >= d.left && x < d.right && y >= d.top && y < d.bottom;
}

void touch_step(const story::rig2d_command_t& r, story_model_t& m, const bind::rig2d_input_t& input) {
  // A click during a running reaction is dropped, not kept for later.
  if (!m.GetQueuedGroup().empty()) return;
  if (!in_display(input.x, input.y)) return;
  float left = 0, top = 0, right = 0, bottom = 0;
  // Calling screen_placement() first brings the model to its current stage position, so the area
  // is tested where the model stands now.
  if (!m.GetHitAreaScreenRect(r.area.c_str(), m.screen_placement(), &left, &top, &right, &bottom)) return;
  if (input.x >= left && input.x < right && input.y >= top && input.y < bottom) react(m, r.motion, r.voices);
}

// Counts down quiet time and reacts when it runs out. A queued motion, a click or cursor activity
// refills the timer, so an interval of 30 means 30 seconds without any of them.
void idle_step(story::rig2d_command_t& r, story_model_t& m, double dt, bool clicked, bool active) {
  if (!m.GetQueuedGroup().empty()) {
    r.timer = r.interval;
    return;
  }
  r.timer = active || clicked ? r.interval : std::max(0.0, r.timer - dt);
  // The exact comparison works because the countdown is clamped at 0.
  if (r.timer == 0) {
    react(m, r.motion, r.voices);
    r.timer = r.interval;
  }
}

// While a menu, a widget or the backlog view is open, requests are not served at all, so their
// timers stand still too.
bool requests_held() {
  if (CMenu::Focused()) return true;
  if (menu2::CWidgets::Instance()->Size() != 0) return true;
  scene_ports_t& ports = scene_ports();
  if (ports.system_menu && ports.system_menu->is_open()) return true;
  if (ports.input && ports.input->backlog_view_open()) return true;
  return false;
}

}  // namespace detail_story_rig2d

// --- The stage's model ---

float story_model_t::opacity() const { return const_cast<story_model_t*>(this)->GetOpacity(); }

void story_model_t::set_opacity(float o) { SetOpacity(o); }

void story_model_t::start_motion(const std::string& name, std::int32_t type) {
  StartNamedMotion(name.c_str(), type);
  // Marks the changed pose as not yet shown, as react does.
  drawn = false;
}

// Other code writes the stage fields directly and the model does not see them until this runs, so
// it comes before both drawing and hit testing.
void story_model_t::sync_placement() {
  SetPosition(x, y);
  SetScale(scale_x, scale_y);
  SetRotation(rotation);
  SetAnchor(pivot_x, pivot_y);
}

void story_model_t::draw() {
  sync_placement();
  Draw();
  // Later layers rely on the device transforms, which are put back after the model has been drawn.
  RestoreDeviceTransforms();
}

rig2d::AppModel::ScreenPlacement story_model_t::screen_placement() {
  sync_placement();
  ScreenPlacement p;
  const DrawingRect& d = DrawingRectangle;
  p.left = static_cast<float>(d.left);
  p.top = static_cast<float>(d.top);
  p.width = static_cast<float>(d.right - d.left);
  p.height = static_cast<float>(d.bottom - d.top);
  p.display_scale = static_cast<float>(ScreenScale);
  // Needs the placement synced above, or the matrix would describe an earlier position.
  BuildMvp(p.world);
  return p;
}

// --- Creation and look-up ---

story_model_t* find_r2d_model(std::string_view name) {
  const std::string wanted = name.empty() ? story::story().last_layer_name : std::string(name);
  for (layer_entry_t& e : layer_table()) {
    // An entry with a matching name but another type of model does not end the search.
    if (!e.model || !same_layer_name(e.name, wanted)) continue;
    if (story_model_t* m = detail_story_rig2d::as_story_model(e.model)) return m;
  }
  return nullptr;
}

story_model_t* create_r2d_entry(std::int32_t kind, std::string_view name, std::string_view source,
                                std::int32_t priority) {
  if (!detail_story_rig2d::running()) return nullptr;
  // Only a nameless model layer becomes "BG"; a stand keeps its empty name.
  const std::string layer = name.empty() && kind == kR2DLayerKind ? std::string("BG") : std::string(name);
  const std::int32_t mip_levels = kind == kR2DLayerKind ? 1 : 3;
  // The source of a copy is looked up before the layer of the same name
  // goes; its model stays with the manager either way.
  story_model_t* copy_of = nullptr;
  const bool copy = !source.empty() && source[0] == '#';
  // "#BG" copies the model on layer "BG"; a bare "#" leaves an empty name and so copies from the
  // last layer.
  if (copy) copy_of = find_r2d_model(source.substr(1));
  // This happens before the load, so a failed load leaves no entry under the name.
  clear_layers(layer);

  auto* model = new story_model_t();
  bool loaded = false;
  if (copy) {
    loaded = copy_of && copy_of->DuplicateInto(model);
  } else {
    const std::string relative(source);
    const char* path = GetFilePath(CurrentDataPathTable, 17, relative.c_str());
    loaded = path && model->LoadAssets(path, mip_levels);
  }
  if (!loaded) {
    // Only a model that failed to load is deleted here; a loaded one belongs to the manager.
    delete model;
    return nullptr;
  }
  // Stands get their position from place_r2d_stand after this returns.
  if (kind == kR2DLayerKind) {
    model->x = model->home_x = static_cast<float>(DrawingRectangle.left);
    model->y = model->home_y = static_cast<float>(DrawingRectangle.top);
  }
  model->name = layer;
  layer_entry_t entry;
  entry.kind = kind;
  entry.priority = priority;
  entry.name = layer;
  entry.model = model;
  push_layer_entry(std::move(entry));
  return model;
}

story_model_t* create_r2d_layer(std::string_view source, std::string_view name, std::int32_t priority) {
  // The flag is global, so its earlier value is saved and put back whether or not the load worked.
  const unsigned char bypass = ImageCacheBypass;
  ImageCacheBypass = 0;
  story_model_t* m = create_r2d_entry(kR2DLayerKind, name, source, priority);
  ImageCacheBypass = bypass;
  return m;
}

void remove_r2d_stands() {
  layer_table().remove_if([](const layer_entry_t& e) { return e.kind == kR2DStandKind; });
}

// Looks first for a stand of the same character. The same stand is kept or moved; another look of
// it is replaced in place; otherwise the holder of the slot makes way. With an empty name the old
// stand goes and nothing new is created, so the result is null.
story_model_t* place_r2d_stand(std::string_view name, std::int32_t slot, float fade, std::int32_t easing) {
  using namespace detail_story_rig2d;
  story_model_t* same = nullptr;
  story_model_t* other_look = nullptr;
  // 1. A stand of the same character (an empty name names none).
  for (layer_entry_t& e : layer_table()) {
    story_model_t* m = as_story_model(e.model);
    if (!m) continue;
    const stand_match_t match = match_stand_name(name, e.name, slot);
    if (match == stand_match_t::same) {
      same = m;
      break;
    }
    if (match == stand_match_t::other_look) {
      other_look = m;
      break;
    }
  }

  // 2. The same stand stays, or moves to the slot.
  if (same) {
    // Slot 1 asks for no particular place: a stand already shown stays where it is, and a new one
    // goes to slot 3 further down.
    if (slot == 1 || slot == same->stand_slot) return same;
    std::optional<std::int32_t> alpha;
    // The search runs from the back because the last opacity item holds the value the running
    // timeline was heading for. A stand moved halfway through a fade to 255 still ends at 255.
    for (auto it = same->run_items.rbegin(); it != same->run_items.rend(); ++it) {
      if (it->command == 4) {
        alpha = it->ia;
        break;
      }
    }
    if (!same->run_items.empty()) run_model_items(*same, -1.0);
    const stand_slot_t& s = stand_slot(slot);
    const stand_point_t at = stand_slot_point(s);
    story::run_items_t items;
    items.push_back(story::make_run_item(2, easing, -fade, at.x, at.y));
    items.push_back(story::make_run_item(5, easing, fade, s.scale, s.scale));
    // The opacity is completed in at most 0.3 seconds: a fade of 1 gives 0.3, a fade of 0.1 gives
    // 0.1.
    if (alpha) items.push_back(story::make_run_item_int(4, *alpha, std::min(fade, 0.3f)));
    set_model_run_items(*same, std::move(items));
    same->stand_slot = slot;
    // Looked up only now, because starting the timeline may have cleared the layer.
    if (layer_entry_t* e = entry_of(same)) e->priority = s.priority;
    return same;
  }

  // 3. The stand that holds the slot.
  story_model_t* occupant = nullptr;
  // Another look of the character brings its own place, so the holder of the requested slot is
  // left alone.
  if (!other_look) {
    if (slot == 1) slot = 3;
    for (layer_entry_t& e : layer_table()) {
      story_model_t* m = as_story_model(e.model);
      if (m && m->stand_slot == slot) {
        occupant = m;
        break;
      }
    }
  }

  // 4. The new stand's place.
  float px = 0, py = 0, scale = 1;
  std::int32_t place_slot = slot, priority = 0;
  // The new look takes over the position, scale, slot and priority of the old one, and the
  // requested slot has no effect.
  if (other_look) {
    px = other_look->x;
    py = other_look->y;
    scale = other_look->scale_x;
    place_slot = other_look->stand_slot;
    const layer_entry_t* e = entry_of(other_look);
    priority = e ? e->priority : 0;
  } else {
    const stand_slot_t& s = stand_slot(slot);
    const stand_point_t at = stand_slot_point(s);
    px = at.x;
    py = at.y;
    scale = s.scale;
    priority = s.priority;
  }

  // 5. The old stand goes.
  story::run_items_t prepared;
  story_model_t* old = other_look ? other_look : occupant;
  if (old) {
    const layer_entry_t* e = entry_of(old);
    // Copied, since the entry that holds the name is about to be cleared.
    const std::string old_name = e ? e->name : old->name;
    if (!name.empty()) {
      // The screen fade is called while the old stand is still on the table. It goes through the
      // installed port, so a port placed in front takes part.
      bind::script_ports().story->fade_screen(fade);
      clear_layers(old_name);
    } else if (fade > 0) {
      story::run_items_t out;
      // The old stand is not cleared here but keeps its entry while its opacity runs to 0 over
      // `fade` seconds.
      out.push_back(story::make_run_item_int(4, 0, fade));
      out.push_back(story::make_run_item(10, 0, 0, 0, 0));
      set_model_run_items(*old, std::move(out));
    } else {
      clear_layers(old_name);
    }
  } else if (!name.empty() && fade > 0) {
    // With no stand to replace, the new one starts at opacity 0 and rises to 255. The items wait
    // in `prepared` because the model does not exist yet.
    prepared.push_back(story::make_run_item_int(4, 0, 0));
    prepared.push_back(story::make_run_item_int(4, 255, fade));
  }

  // 6. The model's file: an "l" or "r" variant when the folder has no
  // file of its own name.
  if (name.empty()) return nullptr;
  std::string source = std::string(name) + "\\" + std::string(name);
  const char* path = GetFilePath(CurrentDataPathTable, 17, source.c_str());
  if (!path || !ResolveExistingPath(path)) {
    const int half = (DrawingRectangle.right - DrawingRectangle.left) / 2;
    // The side is chosen by position: with a display 1280 wide, a stand at 400 loads the "l" file,
    // and one at 640 or beyond the "r" file.
    source += px < static_cast<float>(half) ? "l" : "r";
  }

  // 7.
  story_model_t* m = create_r2d_entry(kR2DStandKind, name, source, priority);
  // By now the old stand has already been cleared, so a failed load leaves the place empty.
  if (!m) return nullptr;
  m->stand_slot = place_slot;
  m->x = m->home_x = px;
  m->y = m->home_y = py;
  m->scale_x = m->scale_y = scale;
  // Started last, because set_model_run_items needs the entry and the stand should be in place.
  if (!prepared.empty()) set_model_run_items(*m, std::move(prepared));
  return m;
}

// --- Requests ---

void process_r2d_requests(double dt, const bind::rig2d_input_t& input) {
  using namespace detail_story_rig2d;
  std::vector<story::rig2d_command_t>& requests = story::story().rig2d_commands;
  if (requests.empty() || requests_held()) return;
  for (std::size_t i = 0; i < requests.size();) {
    story::rig2d_command_t& r = requests[i];
    // Looked up by name every frame, so a request carries over to a new model on the same layer
    // and ends when none is left.
    story_model_t* m = find_r2d_model(r.model);
    if (!m) {
      requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
      // The next request has moved into this index, so the index must not advance.
      continue;
    }
    switch (r.kind) {
      case story::rig2d_command_t::eyes:
        // A frame without elapsed time is left out, since the easing covers at least 0.03 of the
        // way per call.
        if (dt > 0) eyes_step(r, *m, dt, input);
        break;
      case story::rig2d_command_t::touch:
        if (input.pressed && !r.area.empty()) touch_step(r, *m, input);
        break;
      case story::rig2d_command_t::free: idle_step(r, *m, dt, input.pressed, input.active); break;
      default: break;
    }
    ++i;
  }
}

r2d_voice_player& r2d_voice() {
  // A reaction's voice does not become its speaker's last voice.
  static r2d_voice_player player = [](const std::string& name) { story::play_voice(name, false); };
  return player;
}

// --- Mouths ---

voice_level_source& voice_levels() {
  static voice_level_source source = &detail_story_rig2d::playing_story_voices;
  return source;
}

void lip_sync_stands() {
  using namespace detail_story_rig2d;
  // An emptied source counts as no voices, which closes the mouths.
  const std::vector<voice_level_t> voices = voice_levels() ? voice_levels()() : std::vector<voice_level_t>{};
  for (layer_entry_t& e : layer_table()) {
    if (e.kind != kR2DStandKind && e.kind != kR2DLayerKind) continue;
    story_model_t* m = as_story_model(e.model);
    if (!m) continue;
    // Set for every model reached, so a mouth closes as soon as its voice ends or its lip sync is
    // turned off.
    float value = 0.0f;
    if (m->IsLipSyncEnabled() && m->GetModel() && m->IsLipSync()) {
      for (const voice_level_t& v : voices) {
        if (!voice_belongs(v.name, e)) continue;
        // Half of full level already opens the mouth completely: 8192 gives about 0.5, and 16384
        // or more gives 1.
        value = std::clamp(2.0f * static_cast<float>(v.level) / 32767.0f, 0.0f, 1.0f);
        // The first matching voice in playing order wins; levels are not added up.
        break;
      }
    }
    m->SetLipValue(value);
  }
}

// --- The layer passes ---

void r2d_layer_step(double dt) {
  // The mouths come before the update so that it works with this frame's lip values.
  if (dt > detail_story_rig2d::kTinyStep) lip_sync_stands();
  if (detail_story_rig2d::running()) rig2d::AppRig2DManager::GetInstance()->OnUpdate(dt);
}

void r2d_draw_catch_up() {
  // Skipping can change poses faster than they are shown; one model not yet drawn is enough to
  // move all of them ahead.
  if (!detail_story_rig2d::running() || !story::story().skip_active) return;
  for (const layer_entry_t& e : layer_table()) {
    if (!e.model || e.model->drawn) continue;
    rig2d::R2DFrameTime* time = rig2d::GetR2DFrameTime();
    const double scale = time->scale;
    // The step must be a full second even if a script has slowed or stopped the models, so the
    // scale is set to 1 and put back afterwards.
    time->scale = 1.0;
    rig2d::AppRig2DManager::GetInstance()->OnUpdate(1.0);
    time->scale = scale;
    // One update serves the whole manager, so further undrawn models need no second one.
    return;
  }
}

void r2d_draw_end() {
  if (rig2d::AppAllocator* allocator = rig2d::AppAllocator::PeekInstance()) {
    if (ID3DXEffect* effect = allocator->PeekCompositeEffect()) {
      // The effect holds a reference to the texture it was given; setting null lets go of it.
      effect->SetTexture("mainTexture", nullptr);
      effect->CommitChanges();
    }
  }
  // Stepped after the draw, when the composite texture is no longer bound.
  if (detail_story_rig2d::running()) rig2d::AppRig2DManager::GetInstance()->StepDeletionQueue();
}

void r2d_leave(bool release) {
  if (!release) return;
  if (rig2d::R2DFrameTime* time = rig2d::GetR2DFrameTime()) {
    time->accumulated = 0;
    time->scale = 1.0;
    rig2d::AppAllocator* allocator = rig2d::AppAllocator::PeekInstance();
    // The view lets go of its device objects before the models are released.
    if (allocator && allocator->GetModelView()) allocator->GetModelView()->DropForLeave();
    rig2d::AppRig2DManager::GetInstance()->ReleaseAllModels();
  }
  // Done even when Rig2D is not running, so no request outlives the screen.
  story::story().rig2d_commands.clear();
}

// --- The script functions' port ---

namespace detail_story_rig2d {

// Turns the script functions' string views into the strings the models take. A name that finds no
// model is ignored or answered with nullopt, so scripts may address a layer that is gone.
class rig2d_port_t final : public bind::Rig2DPort {
 public:
  std::optional<std::string> find_model(std::string_view name) override {
    // The model's stored name is returned, not the one asked for, so an empty name tells the
    // script which layer it stands for.
    if (story_model_t* m = find_r2d_model(name)) return m->name;
    return std::nullopt;
  }
  void start_named_motion(std::string_view model, std::string_view group, std::int32_t mode) override {
    if (story_model_t* m = find_r2d_model(model)) m->start_motion(std::string(group), mode);
  }
  void set_expression(std::string_view model, std::string_view expression) override {
    if (story_model_t* m = find_r2d_model(model)) {
      m->SetExpression(std::string(expression).c_str());
      // The expression changes the pose too, so the skipping catch-up has to see it.
      m->drawn = false;
    }
  }
  std::optional<std::string> motion_memo(std::string_view model, std::string_view group) override {
    story_model_t* m = find_r2d_model(model);
    if (!m) return std::nullopt;
    return std::string(m->GetMotionMemo(std::string(group).c_str()));
  }
  void set_speed(std::string_view model, double speed) override {
    if (story_model_t* m = find_r2d_model(model)) m->SetSpeed(speed);
  }
  void set_time_scale(double scale) override {
    // One scale for all models; it stays in force until it is set again or r2d_leave puts it back
    // to 1.
    if (rig2d::R2DFrameTime* time = rig2d::GetR2DFrameTime()) time->scale = scale;
  }
  void set_lip_sync(std::string_view model, bool on) override {
    if (story_model_t* m = find_r2d_model(model)) m->SetLipSyncEnabled(on);
  }
  void make_layer(std::string_view source, std::string_view name, std::int32_t priority) override {
    // The result is dropped, so the script is not told about a failed load.
    create_r2d_layer(source, name, priority);
  }
  void place_stand(std::string_view name, std::int32_t slot, float fade, std::int32_t easing) override {
    place_r2d_stand(name, slot, fade, easing);
  }
  void remove_stands() override { remove_r2d_stands(); }
  void process_requests(double seconds, const bind::rig2d_input_t& input) override {
    process_r2d_requests(seconds, input);
  }
};

}  // namespace detail_story_rig2d

bind::Rig2DPort& story_rig2d_port() {
  static detail_story_rig2d::rig2d_port_t port;
  return port;
}

}  // namespace varune::adv
