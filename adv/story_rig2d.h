#pragma once
// Rig2D characters on the story stage: a model on a layer (kind 4, placed
// at the display origin) or on a stand slot (kind 3, moved, faded and
// replaced like a picture stand), found by layer name; the standing
// requests (eyes follow the cursor, a click on a hit area or a long idle
// time plays a reaction) served every frame; the mouths moved by voices;
// and the model layer's share of the layer passes and of leaving the
// story screen.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "adv/story_layers.h"
#include "rig2d/app/app_model.h"
#include "script/bind/ports.h"

namespace varune::adv {

// Layer entry kinds of the models.
constexpr std::int32_t kR2DStandKind = 3;
constexpr std::int32_t kR2DLayerKind = 4;

// A model on the stage: the model manager owns it, the layer table points
// at it; its stage values (position, scale, rotation, pivot, opacity) go
// to the model when it is drawn.
class story_model_t final : public rig2d::CR2DModel, public stand_model_t {
 public:
  float opacity() const override;
  void set_opacity(float o) override;
  void start_motion(const std::string& name, std::int32_t type) override;
  void draw() override;
  // The stage values into the model's placement.
  void sync_placement();
  // Where the model's hit areas are projected: the display rectangle and
  // the model's clip-space matrix.
  rig2d::AppModel::ScreenPlacement screen_placement();
};

// The first entry with a model whose name equals the name without regard to
// case; an empty name is the last layer name.
story_model_t* find_r2d_model(std::string_view name);
// A model loaded from `source` ("X\X" under the model folder, or "#<layer>"
// for a copy of that layer's model) on a new entry; replaces the entries of
// that name. Null (nothing added) when the layer does not run or the load
// fails.
story_model_t* create_r2d_entry(std::int32_t kind, std::string_view name, std::string_view source,
                                std::int32_t priority);
// A Rig2D layer with the image cache allowed for the load.
story_model_t* create_r2d_layer(std::string_view source, std::string_view name, std::int32_t priority);
// Shows, moves, replaces or (empty name) fades out a stand; the stand's
// model, or null.
story_model_t* place_r2d_stand(std::string_view name, std::int32_t slot, float fade, std::int32_t easing);
// Every Rig2D stand's entry goes (the models stay with the manager).
void remove_r2d_stands();

// One frame of the standing requests.
void process_r2d_requests(double dt, const bind::rig2d_input_t& input);
// How a reaction's voice is played (the story's voices; tests record).
using r2d_voice_player = std::function<void(const std::string& name)>;
r2d_voice_player& r2d_voice();

// A playing voice as the mouths see it: its name and current peak sample
// level (0..32768).
struct voice_level_t {
  std::string name;
  std::int32_t level = 0;
};
// The playing voices in order (tests replace the source).
using voice_level_source = std::function<std::vector<voice_level_t>()>;
voice_level_source& voice_levels();
// The mouths of the stage's models from the playing voices.
void lip_sync_stands();

// The layer passes' model steps: the mouths and the models' update; the
// catch-up while skipping before the entries are drawn; the end of the
// draw (the composite texture unbound, the deletion queue stepped).
void r2d_layer_step(double dt);
void r2d_draw_catch_up();
void r2d_draw_end();
// Leaving the story screen with release: the time scale back to 1, the
// view's device objects and every model dropped, the requests emptied.
void r2d_leave(bool release);

// The script functions' port on the stage's models.
bind::Rig2DPort& story_rig2d_port();

}  // namespace varune::adv
