#pragma once
// The definition text of a 3-D field ("<field>_env.txt" beside its data):
// camera and its limits, projection, light, ambient colour, fog,
// background, sky, shadows and glare. Angles are degrees in the text and
// radians in the record; colours are three integers 0..255.
//
//   @camera 0 0 0 45 30 120
//   @camera_axis 350 10        // the second limit is raised past the first
//   @perspective 45 1 500
//   @light 255 240 220 30 60
//   @fog 100 800 20 20 40
//   @bg_image sky01.png 1 1
//   @glare 0.5
#include <cstdint>
#include <string>

#include "render/d3d.h"
#include "render/text_loader.h"

// The logical screen that the default aspect is taken from.
constexpr float kFieldScreenWidth = 1280.0f;
constexpr float kFieldScreenHeight = 720.0f;

// A field camera: the looked-at position, the axis (horizontal direction),
// the angle (elevation), both radians, and the zoom distance.
struct SFieldCamera {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float axis = 0.0f;
  float angle = 0.0f;
  float zoom = 0.0f;
};

// Everything a field's definition text can set, with its defaults.
// Constructing a record is InitFieldSettings; a record is reset by
// assigning a new one.
struct SFieldSettings {
  SFieldSettings();

  std::string bg_image;
  float bg_scale_u = 1.0f, bg_scale_v = 1.0f;
  std::uint32_t bg_color = 0;  // ARGB; 0: none
  std::int32_t bg_form = 0;    // 0 flat, 1 pipe, 2 sphere, 3 landscape
  float bg_form_value = 0.0f;
  std::string sky_image;
  float sky_extent[4] = {1000.0f, 100.0f, 1000.0f, 9.0f};
  float sky_value1 = 0.0f, sky_value2 = 0.0f;
  std::int32_t glare_directions = 0;
  std::int32_t glare_steps = 0;
  float glare_length = 0.0f;
  float glare_intensity = 0.0f;
  float glare_value2 = 0.0f;
  float scene_value = 0.0f;  // written by the field-object scene while it runs
  SFieldCamera camera_min;
  SFieldCamera camera_max;
  float camera_speed[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float camera_offset[3] = {0.0f, 0.0f, 0.0f};
  float camera_factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  SFieldCamera camera;
  float perspective[4] = {};  // fov (radians), aspect, near, far
  std::int32_t light_enabled[8] = {};
  D3DLIGHT9 lights[8] = {};
  std::uint32_t ambient = 0xff000000u;
  std::int32_t specular_on = 0;
  std::int32_t fog_on = 0;
  std::uint32_t fog_color = 0;
  float fog_start = 0.0f, fog_end = 0.0f;
  float fog_camera_offset = 0.0f;
  float shadow_value1 = 0.0f, shadow_value2 = 0.0f, shadow_value3 = 0.1f;
  float shadowmap_strength = 0.0f;
  float shadowmap_bias = 0.0f;
  float color_scale = 1.0f;
};

// Sets every value of the record to its default.
void InitFieldSettings(SFieldSettings* record);

// Reads a field's definition text into `target`, which is not reset: only
// what the text sets changes, and what was set before an error stays.
class CFieldExtend : public CTextLoader {
 public:
  explicit CFieldExtend(SFieldSettings* settings);
  ~CFieldExtend() override;

  bool Parse(const char* first) override;

  SFieldSettings* target;

 private:
  bool ParseKeyword(int keyword);
  bool ReadColour(std::int32_t rgb[3]);
};

// Reads the file (disk first, then the archives) into the record. False
// without a log line when there is no such file; false with the error line
// when the text is wrong.
bool LoadFieldExtend(SFieldSettings* record, const char* file_name);
