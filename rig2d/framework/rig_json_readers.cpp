// The document holder and the motion, physics and user-data readers.
#include "rig2d/framework/rig_json_readers.h"

namespace rig2d {

using Utils::Value;

namespace detail_rig_json_readers {
// Answers typed questions about physics, motion and user-data documents kept by a RigJsonHolder.
// ParseDocument comes first; the getters then walk from Root through fixed keys at each call,
// caching nothing, and turn the last value into a number, flag, text or id. Missing keys and
// indexes out of range pass through the shared null and error values, so numbers end at 0 and
// flags at false. Counts under Meta are what the document states, while entry counts measure the
// arrays themselves through ArrayLength, which gives 0 for other kinds because a map's GetSize
// would count its keys.
int ArrayLength(Value& v) { return v.IsArray() ? v.GetSize() : 0; }
}  // namespace detail_rig_json_readers

RigJsonHolder::~RigJsonHolder() { Utils::RigJson::Delete(json_); }

bool RigJsonHolder::ParseDocument(const std::uint8_t* buffer, std::size_t size) {
  // The old document goes before the new one is read, so a failed parse leaves none, and
  // references into the old tree end here.
  Utils::RigJson::Delete(json_);
  json_ = Utils::RigJson::Create(buffer, size);
  if (!json_) RigLogPrint(RigLogLevel_Error, "[RIG][E][RigJsonHolder] Invalid Json document.\n");
  return json_ != nullptr;
}

// Without a document the shared null stands in, so chains still work; this needs
// Value::StaticInitialize to have run.
Value& RigJsonHolder::Root() const { return json_ ? json_->GetRoot() : *Value::Null; }

// ---- Physics ----

Value& RigPhysicsJson::Setting(int setting) const { return Root()["PhysicsSettings"][setting]; }

// For a setting out of range the index gives the error value, the next key gives Null and kind
// gives Null again, so the callers' ToFloat(0) returns 0.
Value& RigPhysicsJson::Normalization(int setting, const char* kind) const {
  return Setting(setting)["Normalization"][kind];
}

rigVector2 RigPhysicsJson::GetGravity() const {
  // The reference is either a value in the tree or a shared one, so both reads below are valid; a
  // missing Gravity gives {0, 0}.
  Value& g = Root()["Meta"]["EffectiveForces"]["Gravity"];
  return rigVector2{g["X"].ToFloat(0), g["Y"].ToFloat(0)};
}

rigVector2 RigPhysicsJson::GetWind() const {
  Value& w = Root()["Meta"]["EffectiveForces"]["Wind"];
  return rigVector2{w["X"].ToFloat(0), w["Y"].ToFloat(0)};
}

// An absent Fps and a stored 0 both give 0, so a caller that divides by the rate must test it.
float RigPhysicsJson::GetFps() const { return Root()["Meta"]["Fps"].ToFloat(0); }
// The stated number, which nothing here compares with the array; use GetSettingEntryCount to bound
// an index.
int RigPhysicsJson::GetSettingCount() const { return Root()["Meta"]["PhysicsSettingCount"].ToInt(0); }
int RigPhysicsJson::GetSettingEntryCount() const {
  return detail_rig_json_readers::ArrayLength(Root()["PhysicsSettings"]);
}
// Numbers are kept as floats, so counts are exact up to 16777216; 16777217 would read as 16777216.
int RigPhysicsJson::GetTotalInputCount() const { return Root()["Meta"]["TotalInputCount"].ToInt(0); }
int RigPhysicsJson::GetTotalOutputCount() const { return Root()["Meta"]["TotalOutputCount"].ToInt(0); }
int RigPhysicsJson::GetVertexCount() const { return Root()["Meta"]["VertexCount"].ToInt(0); }

float RigPhysicsJson::GetNormalizationPositionMinimumValue(int s) const {
  return Normalization(s, "Position")["Minimum"].ToFloat(0);
}
float RigPhysicsJson::GetNormalizationPositionMaximumValue(int s) const {
  return Normalization(s, "Position")["Maximum"].ToFloat(0);
}
float RigPhysicsJson::GetNormalizationPositionDefaultValue(int s) const {
  return Normalization(s, "Position")["Default"].ToFloat(0);
}
float RigPhysicsJson::GetNormalizationAngleMinimumValue(int s) const {
  return Normalization(s, "Angle")["Minimum"].ToFloat(0);
}
float RigPhysicsJson::GetNormalizationAngleMaximumValue(int s) const {
  return Normalization(s, "Angle")["Maximum"].ToFloat(0);
}
float RigPhysicsJson::GetNormalizationAngleDefaultValue(int s) const {
  return Normalization(s, "Angle")["Default"].ToFloat(0);
}

int RigPhysicsJson::GetInputCount(int s) const { return detail_rig_json_readers::ArrayLength(Setting(s)["Input"]); }
float RigPhysicsJson::GetInputWeight(int s, int i) const { return Setting(s)["Input"][i]["Weight"].ToFloat(0); }
// Only a JSON true or false counts: a number such as 1 keeps the default and gives false.
bool RigPhysicsJson::GetInputReflect(int s, int i) const { return Setting(s)["Input"][i]["Reflect"].ToBoolean(false); }
const char* RigPhysicsJson::GetInputType(int s, int i) const {
  // Without the json_ test the result would be the message text of the shared null, not an empty
  // string. In a loaded document a missing Type does give the shared null's text.
  return json_ ? Setting(s)["Input"][i]["Type"].GetRawString() : "";
}
RigIdHandle RigPhysicsJson::GetInputSourceId(int s, int i) const {
  // Tests json_ first so that no id is made from the shared null's text; callers must expect a
  // null handle.
  return json_ ? GetRigId(Setting(s)["Input"][i]["Source"]["Id"].GetRawString()) : nullptr;
}

int RigPhysicsJson::GetOutputCount(int s) const { return detail_rig_json_readers::ArrayLength(Setting(s)["Output"]); }
// Returned as stored, even when negative or beyond GetParticleCount.
int RigPhysicsJson::GetOutputVertexIndex(int s, int o) const {
  return Setting(s)["Output"][o]["VertexIndex"].ToInt(0);
}
float RigPhysicsJson::GetOutputScale(int s, int o) const { return Setting(s)["Output"][o]["Scale"].ToFloat(0); }
float RigPhysicsJson::GetOutputWeight(int s, int o) const { return Setting(s)["Output"][o]["Weight"].ToFloat(0); }
bool RigPhysicsJson::GetOutputReflect(int s, int o) const {
  return Setting(s)["Output"][o]["Reflect"].ToBoolean(false);
}
const char* RigPhysicsJson::GetOutputType(int s, int o) const {
  return json_ ? Setting(s)["Output"][o]["Type"].GetRawString() : "";
}
RigIdHandle RigPhysicsJson::GetOutputDestinationId(int s, int o) const {
  return json_ ? GetRigId(Setting(s)["Output"][o]["Destination"]["Id"].GetRawString()) : nullptr;
}

// Measures the Vertices array of one setting, whereas GetVertexCount reads a single number under
// Meta. A setting out of range gives 0.
int RigPhysicsJson::GetParticleCount(int s) const {
  return detail_rig_json_readers::ArrayLength(Setting(s)["Vertices"]);
}
float RigPhysicsJson::GetParticleMobility(int s, int v) const {
  return Setting(s)["Vertices"][v]["Mobility"].ToFloat(0);
}
float RigPhysicsJson::GetParticleDelay(int s, int v) const { return Setting(s)["Vertices"][v]["Delay"].ToFloat(0); }
float RigPhysicsJson::GetParticleAcceleration(int s, int v) const {
  return Setting(s)["Vertices"][v]["Acceleration"].ToFloat(0);
}
float RigPhysicsJson::GetParticleRadius(int s, int v) const { return Setting(s)["Vertices"][v]["Radius"].ToFloat(0); }
rigVector2 RigPhysicsJson::GetParticlePosition(int s, int v) const {
  // A missing Position reads as the origin, as does one whose X and Y are absent.
  Value& p = Setting(s)["Vertices"][v]["Position"];
  return rigVector2{p["X"].ToFloat(0), p["Y"].ToFloat(0)};
}

// ---- Motion ----

float RigMotionJson::GetMotionDuration() const { return Root()["Meta"]["Duration"].ToFloat(0); }
bool RigMotionJson::IsMotionLoop() const { return Root()["Meta"]["Loop"].ToBoolean(false); }
bool RigMotionJson::GetEvaluationOptionFlag(int flag_type) const {
  // Type 0 is the one flag that is looked up; other types give false without touching the
  // document.
  if (flag_type != 0) return false;
  return Root()["Meta"]["AreBeziersRestricted"].ToBoolean(false);
}
int RigMotionJson::GetMotionCurveCount() const { return Root()["Meta"]["CurveCount"].ToInt(0); }
// The real length of Curves, and so the bound for the curve index c below; GetMotionCurveCount may
// state another number.
int RigMotionJson::GetMotionCurveEntryCount() const { return detail_rig_json_readers::ArrayLength(Root()["Curves"]); }
int RigMotionJson::GetEventEntryCount() const { return detail_rig_json_readers::ArrayLength(Root()["UserData"]); }
float RigMotionJson::GetMotionFps() const { return Root()["Meta"]["Fps"].ToFloat(0); }
int RigMotionJson::GetMotionTotalSegmentCount() const { return Root()["Meta"]["TotalSegmentCount"].ToInt(0); }
int RigMotionJson::GetMotionTotalPointCount() const { return Root()["Meta"]["TotalPointCount"].ToInt(0); }
// False for a missing key and for a literal null alike, since both answer IsNull. A stored 0
// counts as existing.
bool RigMotionJson::IsExistMotionFadeInTime() const { return !Root()["Meta"]["FadeInTime"].IsNull(); }
// Gives 0 when the time is absent as well, so IsExistMotionFadeInTime must be asked to tell the
// two apart.
float RigMotionJson::GetMotionFadeInTime() const { return Root()["Meta"]["FadeInTime"].ToFloat(0); }
bool RigMotionJson::IsExistMotionFadeOutTime() const { return !Root()["Meta"]["FadeOutTime"].IsNull(); }
float RigMotionJson::GetMotionFadeOutTime() const { return Root()["Meta"]["FadeOutTime"].ToFloat(0); }

const char* RigMotionJson::GetMotionCurveTarget(int c) const {
  return json_ ? Root()["Curves"][c]["Target"].GetRawString() : "";
}
RigIdHandle RigMotionJson::GetMotionCurveId(int c) const {
  return json_ ? GetRigId(Root()["Curves"][c]["Id"].GetRawString()) : nullptr;
}
// A curve out of range counts as having no time: the index gives the error value, and the key on
// it gives Null.
bool RigMotionJson::IsExistMotionCurveFadeInTime(int c) const { return !Root()["Curves"][c]["FadeInTime"].IsNull(); }
float RigMotionJson::GetMotionCurveFadeInTime(int c) const { return Root()["Curves"][c]["FadeInTime"].ToFloat(0); }
bool RigMotionJson::IsExistMotionCurveFadeOutTime(int c) const {
  return !Root()["Curves"][c]["FadeOutTime"].IsNull();
}
float RigMotionJson::GetMotionCurveFadeOutTime(int c) const { return Root()["Curves"][c]["FadeOutTime"].ToFloat(0); }
// Counts the numbers in the Segments array, so it is the bound for p in GetMotionCurveSegment.
int RigMotionJson::GetMotionCurveSegmentCount(int c) const {
  return detail_rig_json_readers::ArrayLength(Root()["Curves"][c]["Segments"]);
}
// Reads one number of the array; p out of range gives 0, which looks the same as a stored 0. The
// walk restarts at the root for each number, and each map on the way is searched linearly.
float RigMotionJson::GetMotionCurveSegment(int c, int p) const {
  return Root()["Curves"][c]["Segments"][p].ToFloat(0);
}
// Read from Meta; GetEventEntryCount gives the length of the UserData array that e indexes.
int RigMotionJson::GetEventCount() const { return Root()["Meta"]["UserDataCount"].ToInt(0); }
float RigMotionJson::GetEventTime(int e) const { return Root()["UserData"][e]["Time"].ToFloat(0); }
const char* RigMotionJson::GetEventValue(int e) const {
  // The text belongs to the document, so it must not be used after the next ParseDocument or the
  // holder's end.
  return json_ ? Root()["UserData"][e]["Value"].GetRawString() : "";
}

// ---- User data ----

int RigModelUserDataJson::GetUserDataCount() const { return Root()["Meta"]["UserDataCount"].ToInt(0); }
// Bounds the index u of the getters below, whatever number Meta states.
int RigModelUserDataJson::GetUserDataEntryCount() const {
  return detail_rig_json_readers::ArrayLength(Root()["UserData"]);
}
// Returns a string object where the neighbouring getters return a raw pointer; without a document
// it is empty.
rigString RigModelUserDataJson::GetUserDataTargetType(int u) const {
  return json_ ? rigString(Root()["UserData"][u]["Target"].GetRawString()) : rigString();
}
// The handle is null without a document; otherwise GetRigId receives the text found under Id.
RigIdHandle RigModelUserDataJson::GetUserDataId(int u) const {
  return json_ ? GetRigId(Root()["UserData"][u]["Id"].GetRawString()) : nullptr;
}
const char* RigModelUserDataJson::GetUserDataValue(int u) const {
  return json_ ? Root()["UserData"][u]["Value"].GetRawString() : "";
}

}  // namespace rig2d
