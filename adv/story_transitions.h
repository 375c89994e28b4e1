#pragma once
// Rule transitions, the screen fade and picture stands of the story scene.
// A rule picture of "trans\" decides pixel by pixel in which order a layer
// shows while its alpha runs from 0 to 255 (soft edged through the effect
// "transition", else by the alpha test); the screen fade covers a change
// with a copy of the screen that fades out; picture stands are pictures of
// "stand\" on the fixed stand slots.
#include <cstdint>
#include <string_view>

#include "adv/story_layers.h"

namespace varune::adv {

// The stand slots of picture and Rig2D stands (rows 0 and 1 are never used
// for placement).
struct stand_slot_t {
  float x = 0, y = 0;  // fractions of the display rectangle
  float scale = 0;
  std::int32_t priority = 0;
};
inline constexpr int kStandSlots = 11;
const stand_slot_t& stand_slot(int slot);
// A slot's point in display pixels.
struct stand_point_t {
  float x = 0, y = 0;
};
stand_point_t stand_slot_point(const stand_slot_t& s);

// How a stand's name compares with the layer name of a shown stand: the
// same stand (the name equals the layer name or begins it), the same
// character in another look (only asked on slot 1: the names part at a
// non-letter or after a digit), or neither. Layer names that do not begin
// with "s_" (either case) are no stands.
enum class stand_match_t { none, same, other_look };
stand_match_t match_stand_name(std::string_view name, std::string_view layer, std::int32_t slot);

// Sets or (empty rule) removes the rule of the first layer whose name
// begins with `name` (empty: the last layer named).
void do_trans(std::string_view name, std::string_view rule, float vague);
// Releases the entry's effect and rule picture.
void release_rule(layer_entry_t& e);
// Draws an entry that has a rule picture.
void draw_rule_layer(layer_entry_t& e);
// The fixed-function alpha reference at layer alpha a; 256 (nothing
// passes) at alpha 0.
std::uint32_t rule_alpha_reference(std::uint32_t alpha);
// How far the rule picture's coordinates widen at each end for a back
// buffer of that aspect against 16:9: {du, dv}.
struct rule_widening_t {
  double du = 0, dv = 0;
};
rule_widening_t rule_widening(double aspect);

// Captures the screen into "FADE" above every layer and fades it out over
// the seconds; false when the capture fails.
bool screen_fade(double seconds);

// Places, moves or replaces a picture stand; the stand's plane or null.
CLayer* place_picture_stand(std::string_view file, std::int32_t slot, double fade, std::int32_t easing);
// Removes every entry of a kind.
void remove_layers_of_kind(std::int32_t kind);

}  // namespace varune::adv
