// ModelSettingJsonEx: the node table and the settings queries.
#include "rig2d/framework/model_setting.h"

namespace rig2d {

using Utils::Value;

// A document that does not parse leaves the node table empty; GetNode then gives null for each
// index, and the queries fall back to their defaults.
ModelSettingJsonEx::ModelSettingJsonEx(const std::uint8_t* buffer, std::size_t size) {
  if (!ParseDocument(buffer, size)) return;
  Value& root = json_->GetRoot();
  nodes_.Clear();
  // The push order has to match NodeIndex entry by entry. A node is pushed even when its key is
  // missing, because leaving one out would shift all the later indices; Absent sorts out the
  // missing ones at query time.
  nodes_.PushBack(&root["Groups"]);
  nodes_.PushBack(&root["FileReferences"]["Rmd"]);
  nodes_.PushBack(&root["FileReferences"]["Motions"]);
  nodes_.PushBack(&root["FileReferences"]["DisplayInfo"]);
  nodes_.PushBack(&root["FileReferences"]["Expressions"]);
  nodes_.PushBack(&root["FileReferences"]["Textures"]);
  nodes_.PushBack(&root["FileReferences"]["Physics"]);
  nodes_.PushBack(&root["FileReferences"]["Pose"]);
  nodes_.PushBack(&root["FileReferences"]["Layout"]);
  nodes_.PushBack(&root["HitAreas"]);
}

// The table only borrows pointers into the document tree, so clearing it frees no node. It happens
// before the base class, which holds the document, is destroyed.
ModelSettingJsonEx::~ModelSettingJsonEx() { nodes_.Clear(); }

const char* ModelSettingJsonEx::GetRmdFileName() {
  Value* node = GetNode(kRmd);
  return Absent(node) ? "" : node->GetRawString();
}

int ModelSettingJsonEx::GetTextureCount() {
  Value* node = GetNode(kTextures);
  return Absent(node) ? 0 : node->GetSize();
}

// Looks at the first texture alone, so the textures are taken to share one directory. "a/b/t.png"
// gives "a/b", and a name without a slash gives an empty string.
const char* ModelSettingJsonEx::GetTextureDirectory() {
  Value* node = GetNode(kTextures);
  if (Absent(node)) return "";
  const rigString& name = (*node)[0].GetString();
  const char* bytes = name.GetRawString();
  // Every slash closes a component; the file name after the last is dropped.
  rigString joined;
  int start = 0;
  bool first = true;
  for (int i = 0; i < name.GetLength(); ++i) {
    if (bytes[i] != '/') continue;
    // A flag is used instead of testing joined for emptiness, so a leading slash survives:
    // "/a/t.png" first adds an empty component, then "/" and "a", giving "/a".
    if (!first) joined.Append("/", 1);
    joined.Append(bytes + start, i - start);
    first = false;
    start = i + 1;
  }
  // Stored in a member because the returned pointer would otherwise die with the local string. The
  // next call overwrites it.
  texture_directory_ = joined;
  return texture_directory_.GetRawString();
}

const char* ModelSettingJsonEx::GetTextureFileName(int index) {
  Value* node = GetNode(kTextures);
  return node ? (*node)[index].GetRawString() : "";
}

int ModelSettingJsonEx::GetHitAreaCount() {
  Value* node = GetNode(kHitAreas);
  return Absent(node) ? 0 : node->GetSize();
}

// The index goes straight to the array, so callers keep it below GetHitAreaCount. Null is returned
// when there is no node table.
RigIdHandle ModelSettingJsonEx::GetHitAreaId(int index) {
  Value* node = GetNode(kHitAreas);
  return node ? GetRigId((*node)[index]["Id"].GetRawString()) : nullptr;
}

const char* ModelSettingJsonEx::GetHitAreaName(int index) {
  Value* node = GetNode(kHitAreas);
  return node ? (*node)[index]["Name"].GetRawString() : "";
}

const char* ModelSettingJsonEx::GetPhysicsFileName() {
  Value* node = GetNode(kPhysics);
  return Absent(node) ? "" : node->GetRawString();
}

const char* ModelSettingJsonEx::GetPoseFileName() {
  Value* node = GetNode(kPose);
  return Absent(node) ? "" : node->GetRawString();
}

const char* ModelSettingJsonEx::GetDisplayInfoFileName() {
  Value* node = GetNode(kDisplayInfo);
  return Absent(node) ? "" : node->GetRawString();
}

int ModelSettingJsonEx::GetExpressionCount() {
  Value* node = GetNode(kExpressions);
  return Absent(node) ? 0 : node->GetSize();
}

const char* ModelSettingJsonEx::GetExpressionName(int index) {
  Value* node = GetNode(kExpressions);
  return node ? (*node)[index]["Name"].GetRawString() : "";
}

const char* ModelSettingJsonEx::GetExpressionFileName(int index) {
  Value* node = GetNode(kExpressions);
  return node ? (*node)[index]["File"].GetRawString() : "";
}

// Motions is an object keyed by group name, so the groups are counted through its keys.
int ModelSettingJsonEx::GetMotionGroupCount() {
  Value* node = GetNode(kMotions);
  return Absent(node) ? 0 : node->GetKeys().GetSize();
}

// Returns null, not "", for a missing node or an index out of range, unlike the file name queries;
// callers have to test for it.
const char* ModelSettingJsonEx::GetMotionGroupName(int index) {
  Value* node = GetNode(kMotions);
  if (Absent(node)) return nullptr;
  rigVector<rigString>& keys = node->GetKeys();
  if (index < 0 || index >= keys.GetSize()) return nullptr;
  return keys[index].GetRawString();
}

// A group name that is not in the document counts as a group with no motions.
int ModelSettingJsonEx::GetMotionCount(const char* group) {
  Value* node = GetNode(kMotions);
  if (Absent(node)) return 0;
  Value& motions = (*node)[group];
  return Absent(&motions) ? 0 : motions.GetSize();
}

// Dereferences the node without a test, so each caller first checks that GetNode(kMotions) is not
// null.
Value& ModelSettingJsonEx::Motion(const char* group, int index) { return (*GetNode(kMotions))[group][index]; }

// The group is checked as well as the node, so an unknown group gives "" before any index is
// applied.
const char* ModelSettingJsonEx::GetMotionFileName(const char* group, int index) {
  Value* node = GetNode(kMotions);
  if (Absent(node) || Absent(&(*node)[group])) return "";
  return Motion(group, index)["File"].GetRawString();
}

const char* ModelSettingJsonEx::GetMotionSoundFileName(const char* group, int index) {
  Value* node = GetNode(kMotions);
  if (Absent(node) || Absent(&(*node)[group])) return "";
  return Motion(group, index)["Sound"].GetRawString();
}

// -1 reports that the motion sets no time of its own, which keeps an explicit 0 in the document
// distinct from a missing key.
float ModelSettingJsonEx::GetMotionFadeInTime(const char* group, int index) {
  if (!GetNode(kMotions)) return -1.0f;
  Value& v = Motion(group, index)["FadeInTime"];
  return Absent(&v) ? -1.0f : v.ToFloat(0.0f);
}

float ModelSettingJsonEx::GetMotionFadeOutTime(const char* group, int index) {
  if (!GetNode(kMotions)) return -1.0f;
  Value& v = Motion(group, index)["FadeOutTime"];
  return Absent(&v) ? -1.0f : v.ToFloat(0.0f);
}

// UserData has no slot in the node table, so it is looked up from the root on each call, and the
// document pointer itself is tested in place of GetNode.
const char* ModelSettingJsonEx::GetUserDataFileName() {
  if (!json_) return "";
  Value& v = json_->GetRoot()["FileReferences"]["UserData"];
  return v.IsNull() ? "" : v.GetRawString();
}

// Adds to out without clearing it: entries already there stay unless the layout has the same key.
// An empty layout object returns false, just like a missing one.
bool ModelSettingJsonEx::GetLayoutMap(rigMap<rigString, float>& out) {
  Value* node = GetNode(kLayout);
  if (Absent(node)) return false;
  rigVector<rigString>& keys = node->GetKeys();
  for (int i = 0; i < keys.GetSize(); ++i) {
    const rigString key = keys[i];
    out[key] = (*node)[key.GetRawString()].ToFloat(0.0f);
  }
  return keys.GetSize() > 0;
}

// Compares whole names in document order; group names are expected to be few, as each call scans
// the list from the start.
bool ModelSettingJsonEx::HasGroup(const char* name) {
  Value* groups = GetNode(kGroups);
  if (Absent(groups)) return false;
  const int count = groups->GetSize();
  for (int i = 0; i < count; ++i)
    if ((*groups)[i]["Name"].GetString() == name) return true;
  return false;
}

Value* ModelSettingJsonEx::FindGroup(const char* name) {
  if (!HasGroup(name)) return nullptr;
  // Needs no null test, since HasGroup has already returned false for a missing node. When two
  // groups share a name, the first one wins.
  Value* groups = GetNode(kGroups);
  const int count = groups->GetSize();
  for (int i = 0; i < count; ++i) {
    Value& group = (*groups)[i];
    if (Absent(&group)) continue;
    if (group["Name"].GetString() == name) return &group;
  }
  return nullptr;
}

bool ModelSettingJsonEx::HasEyeBlinkGroup() { return HasGroup("EyeBlink"); }
bool ModelSettingJsonEx::HasLipSyncGroup() { return HasGroup("LipSync"); }

// Gives 0 both for a missing group and for one whose "Ids" is not an array, so a loop up to this
// count never reaches GetEyeBlinkParameterId in those cases.
int ModelSettingJsonEx::GetEyeBlinkParameterCount() {
  Value* group = FindGroup("EyeBlink");
  if (!group) return 0;
  Value& ids = (*group)["Ids"];
  return ids.IsArray() ? ids.GetSize() : 0;
}

RigIdHandle ModelSettingJsonEx::GetEyeBlinkParameterId(int index) {
  Value* group = FindGroup("EyeBlink");
  return group ? GetRigId((*group)["Ids"][index].GetRawString()) : nullptr;
}

int ModelSettingJsonEx::GetLipSyncParameterCount() {
  Value* group = FindGroup("LipSync");
  if (!group) return 0;
  Value& ids = (*group)["Ids"];
  return ids.IsArray() ? ids.GetSize() : 0;
}

RigIdHandle ModelSettingJsonEx::GetLipSyncParameterId(int index) {
  Value* group = FindGroup("LipSync");
  return group ? GetRigId((*group)["Ids"][index].GetRawString()) : nullptr;
}

// -1 means no jump is set; 0 is a usable index and must not be read as "none".
std::int32_t ModelSettingJsonEx::GetMotionJumpIndex(const char* group, int index) {
  if (!GetNode(kMotions)) return -1;
  Value& v = Motion(group, index)["JumpIndex"];
  return Absent(&v) ? -1 : v.ToInt(0);
}

// Here a missing key and an explicit 0 are the same, unlike the fade times.
float ModelSettingJsonEx::GetMotionEndDelay(const char* group, int index) {
  if (!GetNode(kMotions)) return 0.0f;
  Value& v = Motion(group, index)["EndDelay"];
  return Absent(&v) ? 0.0f : v.ToFloat(0.0f);
}

// Clears out before the first early return, so the result never mixes with a caller's older list.
// It serves motions and expressions alike, as both keep the list under the same key.
int ModelSettingJsonEx::LipIds(Value& owner, rigVector<RigIdHandle>& out) {
  out.Clear();
  Value& list = owner["LipId"];
  if (Absent(&list) || !list.IsArray()) return 0;
  for (int i = 0; i < list.GetSize(); ++i) out.PushBack(GetRigId(list[i].GetRawString()));
  return out.GetSize();
}

// element_default is handed to each element's conversion. The callers pass 1 for weights and -1
// for timers, while a missing list yields no elements at all.
int ModelSettingJsonEx::LipFloats(Value& owner, const char* key, float element_default, rigVector<float>& out) {
  out.Clear();
  Value& list = owner[key];
  if (Absent(&list) || !list.IsArray()) return 0;
  for (int i = 0; i < list.GetSize(); ++i) out.PushBack(list[i].ToFloat(element_default));
  return out.GetSize();
}

int ModelSettingJsonEx::GetMotionLipIds(const char* group, int index, rigVector<RigIdHandle>& out) {
  if (!GetNode(kMotions)) {
    // LipIds would do this clearing, but it is not reached without a node table, so out is emptied
    // here to keep the returned 0 true.
    out.Clear();
    return 0;
  }
  return LipIds(Motion(group, index), out);
}

int ModelSettingJsonEx::GetMotionLipWeights(const char* group, int index, rigVector<float>& out) {
  if (!GetNode(kMotions)) {
    out.Clear();
    return 0;
  }
  return LipFloats(Motion(group, index), "LipWeight", 1.0f, out);
}

int ModelSettingJsonEx::GetMotionLipTimers(const char* group, int index, rigVector<float>& out) {
  if (!GetNode(kMotions)) {
    out.Clear();
    return 0;
  }
  return LipFloats(Motion(group, index), "LipTimer", -1.0f, out);
}

// expression indexes the same array as GetExpressionName, and the fallback follows the motion
// version.
int ModelSettingJsonEx::GetExpressionLipIds(int expression, rigVector<RigIdHandle>& out) {
  Value* node = GetNode(kExpressions);
  if (!node) {
    out.Clear();
    return 0;
  }
  return LipIds((*node)[expression], out);
}

int ModelSettingJsonEx::GetExpressionLipWeights(int expression, rigVector<float>& out) {
  Value* node = GetNode(kExpressions);
  if (!node) {
    out.Clear();
    return 0;
  }
  return LipFloats((*node)[expression], "LipWeight", 1.0f, out);
}

int ModelSettingJsonEx::GetExpressionLipTimers(int expression, rigVector<float>& out) {
  Value* node = GetNode(kExpressions);
  if (!node) {
    out.Clear();
    return 0;
  }
  return LipFloats((*node)[expression], "LipTimer", -1.0f, out);
}

}  // namespace rig2d
