/*
 * Turns the directives of a field's definition text into values of an SFieldSettings record. Parse
 * takes a keyword token and hands it to ParseKeyword, which pulls that directive's arguments from
 * the same token stream, so after a success the next token has to be a keyword again. Angles are
 * converted to radians and colours to ARGB or float components on the way. The first error ends
 * the reading. Directives write straight into the record, so where two set the same value the
 * later one wins.
 */
#include "render/field_extend.h"

#include <cfloat>
#include <cmath>

#include "platform/file_access.h"
#include "platform/text.h"
#include "sys/codepage.h"
#include "vlib/d3dx_math.h"

namespace detail_field_extend {

constexpr float kPi = 3.141592654f;
constexpr float kDegree = kPi / 180.0f;
constexpr float kTurn = 2.0f * kPi;

// Error formats; %s receives the offending keyword in Parse and the result of Quoted() in
// ParseKeyword. The specular and shadow map directives have none because their cases cannot fail.
constexpr const char* kBadEntry = "拡張データの記述が間違ってます。%s";
constexpr const char* kTitle = "タイトルの指定が間違ってます。%s";
constexpr const char* kBgImage = "バックグラウンド画像の指定が間違ってます。%s";
constexpr const char* kBgColor = "バックグラウンド色の指定が間違ってます。%s";
constexpr const char* kBgForm = "バックグラウンド形状の指定が間違ってます。%s";
constexpr const char* kSky = "空の指定が間違ってます。%s";
constexpr const char* kCamera = "カメラの指定が間違ってます。%s";
constexpr const char* kCameraPos = "カメラ位置範囲の指定が間違ってます。%s";
constexpr const char* kCameraAxis = "カメラ方角範囲の指定が間違ってます。%s";
constexpr const char* kCameraAngle = "カメラ仰角範囲の指定が間違ってます。%s";
constexpr const char* kCameraZoom = "カメラズーム範囲の指定が間違ってます。%s";
constexpr const char* kCameraSpeed = "カメラ速度の指定が間違ってます。%s";
constexpr const char* kCameraOffset = "カメラオフセットの指定が間違ってます。%s";
constexpr const char* kPerspective = "パースの指定が間違ってます。%s";
constexpr const char* kLight = "ライトの指定が間違ってます。%s";
constexpr const char* kLightDiffuse = "ライトのディフューズの指定が間違ってます。%s";
constexpr const char* kLightSpecular = "ライトのスペキュラの指定が間違ってます。%s";
constexpr const char* kLightAmbient = "ライトのアンビエントの指定が間違ってます。%s";
constexpr const char* kLightDir = "ライトの方向の指定が間違ってます。%s";
constexpr const char* kAmbient = "アンビエントの指定が間違ってます。%s";
constexpr const char* kFog = "フォグの指定が間違ってます。%s";
constexpr const char* kShadow = "影の指定が間違ってます。%s";
constexpr const char* kGlare = "グレアの指定が間違ってます。%s";

// The masks keep a component out of its neighbours' bits: 256 wraps to 0 and -1 to 255. Alpha is
// fixed at 255, so 20 20 40 gives 0xff141428.
std::uint32_t Argb(const std::int32_t rgb[3]) {
  return 0xff000000u | (static_cast<std::uint32_t>(rgb[0]) & 0xffu) << 16 |
         (static_cast<std::uint32_t>(rgb[1]) & 0xffu) << 8 | (static_cast<std::uint32_t>(rgb[2]) & 0xffu);
}

// Components are scaled but not clamped, so 510 gives 2.0.
D3DCOLORVALUE LightColour(const std::int32_t rgb[3], float alpha) {
  return D3DCOLORVALUE{static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
                       static_cast<float>(rgb[2]) / 255.0f, alpha};
}

// The normalised direction of a horizontal angle and an elevation, degrees.
D3DVECTOR Direction(float axis_degrees, float elevation_degrees) {
  // Axis 0 points along +x, axis 90 along +z, and a positive elevation toward +y. Axis 30 with
  // elevation 60 gives about (0.433, 0.866, 0.25).
  const float a = axis_degrees * kDegree;
  const float e = elevation_degrees * kDegree;
  const D3DXVECTOR3 v(std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e));
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &v);
  return n;
}

// The upper axis limit raised by whole turns until it is not below the
// lower one; done in one step, so huge values cannot keep it turning.
float RaiseAxis(float lower, float upper) {
  if (!(upper < lower)) return upper;
  // For limits of 350 and 10 degrees the gap is 340, which rounds up to one turn and gives 370.
  // The two lines after the sum catch float rounding: one more turn, then the lower limit itself
  // if the result is still below it.
  const float turns = std::ceil((lower - upper) / kTurn);
  float raised = upper + turns * kTurn;
  if (raised < lower) raised += kTurn;
  return raised >= lower ? raised : lower;
}

}  // namespace detail_field_extend

SFieldSettings::SFieldSettings() {
  using detail_field_extend::kDegree;
  camera_min = SFieldCamera{{-FLT_MAX, -FLT_MAX, -FLT_MAX}, 0.0f, 20.0f * kDegree, 80.0f};
  camera_max = SFieldCamera{{FLT_MAX, FLT_MAX, FLT_MAX}, 360.0f * kDegree, 40.0f * kDegree, 240.0f};
  camera = SFieldCamera{{0.0f, 0.0f, 0.0f}, 0.0f, 20.0f * kDegree, 80.0f};
  perspective[0] = 11.25f * kDegree;
  perspective[1] = kFieldScreenWidth / kFieldScreenHeight;
  perspective[2] = 1.0f;
  perspective[3] = 2000.0f;
  // ParseKeyword sets colours and direction but not the type, so it relies on this one. The light
  // has usable defaults here but stays disabled until a light or diffuse directive enables it.
  lights[0].Type = D3DLIGHT_DIRECTIONAL;
  lights[0].Diffuse = D3DCOLORVALUE{0.7f, 0.7f, 0.7f, 1.0f};
  lights[0].Direction = D3DVECTOR{1.0f, 1.0f, 1.0f};
}

void InitFieldSettings(SFieldSettings* record) {
  if (record) *record = SFieldSettings();
}

// Keeps a plain pointer and does not own the record, which must outlive the reader.
CFieldExtend::CFieldExtend(SFieldSettings* settings) : CTextLoader("CFieldExtend"), target(settings) {}

CFieldExtend::~CFieldExtend() = default;

bool CFieldExtend::Parse(const char* first) {
  for (const char* t = first; t; t = NextToken()) {
    const int keyword = FindTextKeyword(t);
    // The range test needs the directive enumerators from kKwTitle to kKwGlare to be contiguous. A
    // null target is reported as a bad entry too, so ParseKeyword can dereference it.
    if (keyword < kKwTitle || keyword > kKwGlare || !target) {
      Error(TextLoaderMessage(detail_field_extend::kBadEntry).c_str(), t);
      return false;
    }
    if (!ParseKeyword(keyword)) return false;
  }
  return true;
}

bool CFieldExtend::ReadColour(std::int32_t rgb[3]) { return ReadInt(&rgb[0]) && ReadInt(&rgb[1]) && ReadInt(&rgb[2]); }

// Reads one directive's arguments into locals and then stores them, so most failures leave that
// directive's values untouched; the cases that store earlier are marked. An optional read returns
// below 0 for an error, 0 for no value and above 0 for a value.
bool CFieldExtend::ParseKeyword(int keyword) {
  namespace d = detail_field_extend;
  using d::kDegree;
  SFieldSettings& s = *target;
  D3DLIGHT9& light = s.lights[0];
  auto fail = [this](const char* message) {
    Error(TextLoaderMessage(message).c_str(), Quoted());
    return false;
  };
  // n required reals into v.
  auto reals = [this](float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!ReadReal(&v[i])) return false;
    return true;
  };
  float v[6] = {};
  std::int32_t rgb[3] = {};
  const char* name = nullptr;
  switch (keyword) {
    case kKwTitle: {
      // Nothing is kept: a name, six numbers and up to six more.
      int n = 0;
      if (!ReadName(&name)) return fail(d::kTitle);
      for (int i = 0; i < 6; ++i)
        if (!ReadInt(&n)) return fail(d::kTitle);
      int got = 1;
      for (int i = 0; i < 6 && got > 0; ++i) {
        got = ReadOptionalInt(&n);
        if (got < 0) return fail(d::kTitle);
      }
      // After all twelve numbers one further token is taken: a directive is put back for Parse,
      // anything else is dropped.
      if (got > 0) {
        const char* extra = NextToken();
        if (extra && IsDirective(extra)) PutBack();
      }
      return true;
    }
    case kKwBgImage:
      if (!ReadName(&name)) return fail(d::kBgImage);
      // Stored before the scales are read, so the name stays in the record even if they are wrong.
      s.bg_image = name;
      if (!reals(v, 2)) return fail(d::kBgImage);
      s.bg_scale_u = v[0];
      s.bg_scale_v = v[1];
      // Colour 0 means none, so an image without a colour gets opaque white. An explicit black is
      // 0xff000000 and is not replaced.
      if (s.bg_color == 0) s.bg_color = 0xffffffffu;
      return true;
    case kKwBgColor:
      if (!ReadColour(rgb)) return fail(d::kBgColor);
      s.bg_color = d::Argb(rgb);
      return true;
    case kKwBgForm: {
      const int w = FindTextKeyword(NextToken());
      if (w < kWordFlat || w > kWordLandscape) return fail(d::kBgForm);
      // The form number is the word's distance from kWordFlat, so the form words must stay in
      // sequence. Landscape alone takes a value, and leaving it out keeps the present one.
      s.bg_form = w - kWordFlat;
      if (w == kWordLandscape) {
        const int got = ReadOptionalReal(&v[0]);
        if (got < 0) return fail(d::kBgForm);
        if (got > 0) s.bg_form_value = v[0];
      }
      return true;
    }
    case kKwSky:
      if (!ReadName(&name)) return fail(d::kSky);
      // As with the background image, the name is kept even if the numbers after it fail.
      s.sky_image = name;
      if (!reals(v, 2)) return fail(d::kSky);
      s.sky_value1 = v[0];
      s.sky_value2 = v[1];
      return true;
    case kKwCamera:
      if (!reals(v, 6)) return fail(d::kCamera);
      // Not compared with the camera limits, so the camera and limit directives can come in any
      // order.
      s.camera = SFieldCamera{{v[0], v[1], v[2]}, v[3] * kDegree, v[4] * kDegree, v[5]};
      return true;
    case kKwCameraPos:
      if (!reals(v, 6)) return fail(d::kCameraPos);
      for (int i = 0; i < 3; ++i) {
        s.camera_min.position[i] = v[i];
        s.camera_max.position[i] = v[3 + i];
      }
      return true;
    case kKwCameraAxis:
      if (!reals(v, 2)) return fail(d::kCameraAxis);
      s.camera_min.axis = v[0] * kDegree;
      // Needs the lower limit already in radians, as set on the line above. The elevation and zoom
      // pairs below are stored as written, without such an adjustment.
      s.camera_max.axis = d::RaiseAxis(s.camera_min.axis, v[1] * kDegree);
      return true;
    case kKwCameraAngle:
      if (!reals(v, 2)) return fail(d::kCameraAngle);
      s.camera_min.angle = v[0] * kDegree;
      s.camera_max.angle = v[1] * kDegree;
      return true;
    case kKwCameraZoom:
      if (!reals(v, 2)) return fail(d::kCameraZoom);
      s.camera_min.zoom = v[0];
      s.camera_max.zoom = v[1];
      return true;
    case kKwCameraSpeed:
      if (!reals(v, 6)) return fail(d::kCameraSpeed);
      for (int i = 0; i < 6; ++i) s.camera_speed[i] = v[i];
      return true;
    case kKwCameraOffset:
      if (!reals(v, 3)) return fail(d::kCameraOffset);
      for (int i = 0; i < 3; ++i) s.camera_offset[i] = v[i];
      return true;
    case kKwPerspective: {
      if (!reals(v, 3)) return fail(d::kPerspective);
      // The text gives field of view, near, far and then an optional aspect, while the record
      // holds the aspect second: 45 1 500 becomes about {0.785, 1.778, 1, 500}.
      float aspect = kFieldScreenWidth / kFieldScreenHeight;
      const int got = ReadOptionalReal(&aspect);
      if (got < 0) return fail(d::kPerspective);
      s.perspective[0] = v[0] * kDegree;
      s.perspective[1] = aspect;
      s.perspective[2] = v[1];
      s.perspective[3] = v[2];
      return true;
    }
    case kKwLight:
      if (!ReadColour(rgb) || !reals(v, 2)) return fail(d::kLight);
      // Sets the whole light from one colour, with ambient at a tenth: red 255 gives diffuse 1.0
      // and ambient 0.1. Since this overwrites specular, ambient and direction, the directives
      // that refine them must follow it.
      light.Diffuse = d::LightColour(rgb, 1.0f);
      light.Specular = light.Diffuse;
      light.Ambient = D3DCOLORVALUE{light.Diffuse.r * 0.1f, light.Diffuse.g * 0.1f, light.Diffuse.b * 0.1f, 0.1f};
      light.Direction = d::Direction(v[0], v[1]);
      s.light_enabled[0] = 1;
      return true;
    case kKwLightDiffuse:
      if (!ReadColour(rgb)) return fail(d::kLightDiffuse);
      light.Diffuse = d::LightColour(rgb, 1.0f);
      // Diffuse switches the light on as the full directive does; specular, ambient and direction
      // alone do not.
      s.light_enabled[0] = 1;
      return true;
    case kKwLightSpecular:
      if (!ReadColour(rgb)) return fail(d::kLightSpecular);
      light.Specular = d::LightColour(rgb, 1.0f);
      return true;
    case kKwLightAmbient:
      if (!ReadColour(rgb)) return fail(d::kLightAmbient);
      light.Ambient = d::LightColour(rgb, 1.0f);
      return true;
    case kKwLightDir:
      if (!reals(v, 2)) return fail(d::kLightDir);
      light.Direction = d::Direction(v[0], v[1]);
      return true;
    case kKwAmbient:
      if (!ReadColour(rgb)) return fail(d::kAmbient);
      s.ambient = d::Argb(rgb);
      return true;
    case kKwSpecular:
      s.specular_on = 1;
      return true;
    case kKwFog:
      if (!reals(v, 2) || !ReadColour(rgb)) return fail(d::kFog);
      s.fog_start = v[0];
      s.fog_end = v[1];
      s.fog_color = d::Argb(rgb);
      // Reached only after all five numbers were read, so a faulty line does not switch the fog
      // on.
      s.fog_on = 1;
      return true;
    case kKwShadow: {
      if (!reals(v, 2)) return fail(d::kShadow);
      // The first two values are stored before the optional third is read and survive an error
      // there. A missing third keeps the record's value, 0.1 by default.
      s.shadow_value1 = v[0];
      s.shadow_value2 = v[1];
      const int got = ReadOptionalReal(&v[2]);
      if (got < 0) return fail(d::kShadow);
      if (got > 0) s.shadow_value3 = v[2];
      return true;
    }
    case kKwShadowMap: {
      // Optional numbers; anything else is put back without a message.
      float values[2] = {0.7f, 0.01f};
      for (float& value : values) {
        const char* t = NextToken();
        if (!t) break;
        if (IsDirective(t) || !IsNumberChar(t)) {
          PutBack();
          break;
        }
        value = TextTokenReal(t);
      }
      s.shadowmap_strength = values[0];
      s.shadowmap_bias = values[1];
      return true;
    }
    case kKwGlare: {
      // In text order: intensity, second value, length, directions, steps.
      float intensity = 0.3f, value2 = 0.0f, length = 0.06f;
      std::int32_t directions = 4, steps = 2;
      // Each read depends on the one before it, so values can be left out only from the end: a
      // lone 0.5 sets the intensity and stores 0, 0.06, 4 and 2 for the rest. An error stores
      // nothing.
      int got = ReadOptionalReal(&intensity);
      if (got > 0) got = ReadOptionalReal(&value2);
      if (got > 0) got = ReadOptionalReal(&length);
      if (got > 0) got = ReadOptionalInt(&directions);
      if (got > 0) got = ReadOptionalInt(&steps);
      if (got < 0) return fail(d::kGlare);
      s.glare_intensity = intensity;
      s.glare_value2 = value2;
      s.glare_length = length;
      s.glare_directions = directions;
      s.glare_steps = steps;
      return true;
    }
    default:
      return fail(d::kBadEntry);
  }
}

bool LoadFieldExtend(SFieldSettings* record, const char* file_name) {
  if (!record || !file_name) return false;
  // The wide name serves only the existence check, which ends the call before a reader is made;
  // LoadFile gets the name as passed in.
  const std::wstring wide = MultiByteToWideString(file_name, -1, sys::CP_THREAD_ACP);
  if (wide.empty() || !ResolveExistingPathW(wide.c_str())) return false;
  CFieldExtend reader(record);
  return reader.LoadFile(file_name);
}
