// Reading CellAnimator projects, cell maps and anime packs.
#include "puppet/articulated/ca_project.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/text.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace articulated {

namespace detail_ca_project {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// Returns first plus the index of an exact, case-sensitive match, so the order of a table sets the
// numbers. In kIp, which starts at -1, "invalid" is -1, "none" is 0 and "linear" is 1.
int Lookup(const std::string& text, const char* const* table, int count, int first, int fallback) {
  for (int i = 0; i < count; ++i) {
    if (text == table[i]) return first + i;
  }
  return fallback;
}

// The numbers these words stand for come from their positions and are used elsewhere, such as sort
// mode 0 and part type 1 in the decoder. Inserting a word in the middle would shift those after
// it.
const char* const kWrap[] = {"clamp", "repeat", "mirror"};
const char* const kFilter[] = {"nearest", "linear"};
const char* const kSort[] = {"prio", "z"};
const char* const kPartType[] = {"null", "normal", "text", "instance"};
const char* const kBounds[] = {"none", "quad", "aabb", "circle", "circle_smin", "circle_smax"};
const char* const kInherit[] = {"parent", "self"};
const char* const kBlend[] = {"mix", "mul", "add", "sub"};
const char* const kIp[] = {"invalid", "none", "linear", "hermite", "bezier", "acceleration", "deceleration"};
// The order must match the kTag constants. If kTagCount grew without a new word here, the array
// would end in null entries that Lookup would compare against.
const char* const kTags[kTagCount] = {"CELL", "POSX", "POSY", "POSZ", "ROTX", "ROTY", "ROTZ", "SCLX",
                                      "SCLY", "ALPH", "PRIO", "FLPH", "FLPV", "HIDE", "VCOL", "VERT",
                                      "PVTX", "PVTY", "ANCX", "ANCY", "SIZX", "SIZY", "IFLH", "IFLV",
                                      "UVTX", "UVTY", "UVRZ", "UVSX", "UVSY", "BNDR", "USER"};

// Text is UTF-8 in the XML and CP932 in the loaded objects. Null, which tinyxml2 gives for an
// element without text, becomes an empty string.
std::string ToCp932(const char* utf8) {
  if (!utf8 || !*utf8) return {};
  return sys::Utf8ToCp932(utf8);
}

// Cut at every single space; consecutive spaces give empty items.
std::vector<std::string> SplitAtSpaces(const char* text) {
  std::vector<std::string> items;
  if (!text) return items;
  std::string s(text);
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = s.find(' ', from);
    // "1  2" with two spaces gives "1", an empty item and "2"; read as a number, the empty item
    // counts as 0. Null text gives no items, but an empty text gives one.
    items.push_back(s.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return items;
}

float ToFloat(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

int ToInt(const char* text) {
  if (!text) return 0;
  const long v = std::strtol(text, nullptr, 10);
  // A long can be wider than an int, so large numbers stop at the int limits instead of wrapping.
  return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// The item elements of a list element: the first child named `item`, then
// every following sibling element.
template <class F>
void ForEachItem(const XMLElement* list, const char* item, F f) {
  // A null list runs nothing, so callers can pass the result of a child lookup without testing it.
  if (!list) return;
  for (const XMLElement* e = list->FirstChildElement(item); e; e = e->NextSiblingElement()) f(e);
}

// Decides between number and text by characters alone. "1e5" stays text because of the letter,
// while a text without characters passes the test and reads as 0.
bool IsNumberText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

KeyframeValue ParseValueText(const char* utf8) {
  std::string text = ToCp932(utf8);
  if (IsNumberText(text)) return KeyframeValue::make_float(std::strtof(text.c_str(), nullptr));
  return KeyframeValue::make_text(text);
}

// Turns child elements into a table, calling itself for nested ones. A value with the children
// mapId and name becomes a table with those two keys, which is the shape ResolveCell looks for.
KeyframeValue ReadValueMap(const XMLElement* element, int depth) {
  // Limits the recursion, so a deeply nested file cannot exhaust the stack; what lies deeper
  // becomes an empty value.
  if (depth > kMaxValueDepth) return {};
  varune::variant_table_t table;
  for (const XMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    if (c->GetText()) {
      table.set(c->Name(), ParseValueText(c->GetText()));
    } else if (c->FirstChildElement()) {
      table.set(c->Name(), ReadValueMap(c, depth + 1));
    } else {
      // An element with neither text nor children keeps its key, with an empty value.
      table.set(c->Name(), KeyframeValue());
    }
  }
  return KeyframeValue::make_table(std::move(table));
}

// An element with children becomes a table, starting at depth 1; one with plain text becomes a
// number or a text.
KeyframeValue ReadValue(const XMLElement* value) {
  if (!value) return {};
  if (value->FirstChildElement()) return ReadValueMap(value, 1);
  return ParseValueText(value->GetText() ? value->GetText() : "");
}

const XMLElement* ChildOf(ISsXmlArchiver& ar, const char* name) {
  // Kind 1 stands for the XML archiver, and this test is what makes the cast below valid.
  if (ar.GetKind() != 1) return nullptr;
  return static_cast<CaXmlIArchiver&>(ar).Child(name);
}

// An absent element leaves the target alone, so the member's default stays. Text that is present
// but unknown does overwrite it, with the converter's fallback.
bool ReadEnum(ISsXmlArchiver& ar, const char* name, int* out, int (*convert)(const std::string&)) {
  if (ar.GetKind() != 1) return false;
  std::string text;
  if (!ar.ReadText(name, &text)) return false;
  *out = convert(text);
  return true;
}

// Reads a list of objects from the items of a child list element.
template <class T>
void ReadObjects(ISsXmlArchiver& ar, const char* list, const char* item, std::vector<T>* out) {
  out->clear();
  if (ar.GetKind() != 1) return;
  ForEachItem(ChildOf(ar, list), item, [&](const XMLElement* e) {
    CaXmlIArchiver sub(e);
    // The object is created in the list first and read in place, so nothing is copied. The list
    // may move its elements as it grows, so pointers to them must wait until reading is done.
    out->emplace_back();
    out->back().Read(sub);
  });
}

bool Separator(char c) { return c == '/' || c == '\\'; }

// Absolute, drive ("C:") and UNC forms.
bool RootedName(const std::string& s) {
  if (s.empty()) return false;
  if (Separator(s[0])) return true;
  // A drive letter counts even without a slash after it, so "C:x" is rooted too.
  return s.size() >= 2 && s[1] == ':';
}

// Collapses "." and ".." lexically; false when ".." climbs above the start.
bool CollapsePath(const std::string& path, std::string* out) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::size_t from = 0;
  // The end of the text also ends a piece, and the step past it stops the loop, so the last piece
  // is handled like the others.
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string piece = path.substr(from, to - from);
    if (piece == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      // Empty pieces are dropped, so doubled and trailing slashes vanish. Under collapses its root
      // the same way, which keeps the two comparable.
      parts.push_back(piece);
    }
    from = to + 1;
  }
  *out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) *out += (i ? "/" : "") + parts[i];
  return true;
}

// True when the path lies below the root folder; the root itself does not count. The path must
// already be collapsed and use forward slashes.
bool Under(const std::string& path, std::wstring root_wide) {
  std::string root = sys::WideToCp932(root_wide);
  std::replace(root.begin(), root.end(), '\\', '/');
  std::string collapsed;
  // An empty root is refused, because an empty prefix would match whatever path is given.
  if (root.empty() || !CollapsePath(root, &collapsed) || collapsed.empty()) return false;
  // This root already ends in the slash that the test below expects after the prefix, so it needs
  // its own answer.
  if (collapsed == "/") return true;
  // The slash after the prefix matters: "/data2/x" begins with "/data" but does not lie below it.
  return path.size() > collapsed.size() && path.compare(0, collapsed.size(), collapsed) == 0 &&
         path[collapsed.size()] == '/';
}

// Parses bytes; false (logged) when they are not well-formed.
bool ParseBytes(const void* bytes, std::size_t size, const char* path, tinyxml2::XMLDocument* doc) {
  // The size is passed along, so the bytes need no terminating zero.
  const tinyxml2::XMLError error = doc->Parse(static_cast<const char*>(bytes), size);
  if (error != tinyxml2::XML_SUCCESS) {
    LogPrintf("articulated::LoadSsXml: error: \"%s\" line %d: %s", path ? path : "", doc->ErrorLineNum(),
              tinyxml2::XMLDocument::ErrorIDToName(error));
    return false;
  }
  return true;
}

template <class T>
std::unique_ptr<T> ParseObject(const void* bytes, std::size_t size, const char* path, const char* root) {
  auto object = std::make_unique<T>();
  tinyxml2::XMLDocument doc;
  if (!bytes || !ParseBytes(bytes, size, path, &doc)) return nullptr;
  CaXmlIArchiver ar(doc.FirstChildElement(root));
  object->Read(ar);
  return object;
}

sys::LocalBlock ReadWhole(const char* path) {
  if (!path) return {};
  const std::wstring wide = MultiByteToWideString(path, -1, 3);
  return LoadFileBlockW(wide.c_str());
}

}  // namespace detail_ca_project

using namespace detail_ca_project;  // NOLINT: one file uses these helpers

// In these converters -1 means an unknown word; it is stored in the member like other results, and
// users such as BlendModeOfType have to cope with it.
int WrapModeFromText(const std::string& t) { return Lookup(t, kWrap, 3, 0, -1); }
int FilterModeFromText(const std::string& t) { return Lookup(t, kFilter, 2, 0, -1); }
int SortModeFromText(const std::string& t) { return Lookup(t, kSort, 2, 0, -1); }
int PartTypeFromText(const std::string& t) { return Lookup(t, kPartType, 4, 0, -1); }
int BoundsTypeFromText(const std::string& t) { return Lookup(t, kBounds, 6, 0, -1); }
int InheritTypeFromText(const std::string& t) { return Lookup(t, kInherit, 2, 0, -1); }
int AlphaBlendTypeFromText(const std::string& t) { return Lookup(t, kBlend, 4, 0, -1); }
// Unlike the others, an unknown word falls back to no interpolation, so the key holds its value
// until the next one.
int InterpolationFromText(const std::string& t) { return Lookup(t, kIp, 7, -1, kIpNone); }
int AttributeTagFromText(const std::string& t) { return Lookup(t, kTags, kTagCount, 0, -1); }
// The reverse of AttributeTagFromText; a tag outside the table gives an empty text, not null.
const char* AttributeTagText(int tag) { return tag >= 0 && tag < kTagCount ? kTags[tag] : ""; }

// The interface reads nothing.
bool ISsXmlArchiver::ReadCurve(const char*, KeyframeCurve*) { return false; }
bool ISsXmlArchiver::ReadPoint(const char*, Point2*) { return false; }
bool ISsXmlArchiver::ReadText(const char*, std::string*) { return false; }
bool ISsXmlArchiver::ReadTextList(const char*, std::vector<std::string>*) { return false; }
bool ISsXmlArchiver::ReadBool(const char*, bool*) { return false; }
bool ISsXmlArchiver::ReadFloat(const char*, float*) { return false; }
bool ISsXmlArchiver::ReadInt(const char*, int*) { return false; }
bool ISsXmlArchiver::ReadAttributeInt(const char*, int*) { return false; }
bool ISsXmlArchiver::ReadAttributeText(const char*, std::string*) { return false; }

const tinyxml2::XMLElement* CaXmlIArchiver::Child(const char* name) const {
  // An archiver may stand on no element at all, as when a file lacks its root. Lookups then find
  // nothing and the readers report false.
  return element_ ? element_->FirstChildElement(name) : nullptr;
}

bool CaXmlIArchiver::ReadCurve(const char* name, KeyframeCurve* curve) {
  const XMLElement* c = Child(name);
  if (!c) return false;
  const auto items = SplitAtSpaces(c->GetText());
  // The curve is filled from four numbers or left as it was; further items are ignored.
  if (items.size() < 4) return false;
  curve->startTime = ToFloat(items[0]);
  curve->startValue = ToFloat(items[1]);
  curve->endTime = ToFloat(items[2]);
  curve->endValue = ToFloat(items[3]);
  return true;
}

// Unlike ReadCurve, a missing or short value resets the point, so no earlier default survives.
bool CaXmlIArchiver::ReadPoint(const char* name, Point2* point) {
  const XMLElement* c = Child(name);
  const auto items = SplitAtSpaces(c ? c->GetText() : nullptr);
  if (items.size() < 2) {
    *point = Point2{};
    return false;
  }
  point->x = ToFloat(items[0]);
  point->y = ToFloat(items[1]);
  return true;
}

// A missing element leaves the text as it was, while one that is present but empty clears it.
bool CaXmlIArchiver::ReadText(const char* name, std::string* text) {
  const XMLElement* c = Child(name);
  if (!c) return false;
  *text = ToCp932(c->GetText());
  return true;
}

bool CaXmlIArchiver::ReadTextList(const char* name, std::vector<std::string>* list) {
  list->clear();
  const XMLElement* c = Child(name);
  ForEachItem(c, "value", [&](const XMLElement* e) { list->push_back(ToCp932(e->GetText())); });
  // Tells whether the list element exists, not whether it held items.
  return c != nullptr;
}

// The text is read as a number and 1 alone means true, so the word "true" gives false.
bool CaXmlIArchiver::ReadBool(const char* name, bool* value) {
  *value = false;
  const XMLElement* c = Child(name);
  if (!c) return false;
  *value = ToInt(c->GetText()) == 1;
  return true;
}

// A missing element stores 0 in place of the member's default; the result tells the two cases
// apart.
bool CaXmlIArchiver::ReadFloat(const char* name, float* value) {
  const XMLElement* c = Child(name);
  *value = c && c->GetText() ? std::strtof(c->GetText(), nullptr) : 0.0f;
  return c != nullptr;
}

// Stores 0 when the element is missing, so a default set beforehand is lost unless the caller
// tests the result.
bool CaXmlIArchiver::ReadInt(const char* name, int* value) {
  const XMLElement* c = Child(name);
  *value = c ? ToInt(c->GetText()) : 0;
  return c != nullptr;
}

bool CaXmlIArchiver::ReadAttributeInt(const char* name, int* value) {
  const char* a = element_ ? element_->Attribute(name) : nullptr;
  *value = ToInt(a);
  return a != nullptr;
}

// Copies the text without the CP932 conversion. Its callers here read tag and interpolation words,
// which are plain ASCII in the tables.
bool CaXmlIArchiver::ReadAttributeText(const char* name, std::string* text) {
  const char* a = element_ ? element_->Attribute(name) : nullptr;
  if (!a) return false;
  *text = a;
  return true;
}

void CaCell::Read(ISsXmlArchiver& ar) {
  ar.ReadText("name", &name);
  ar.ReadPoint("pos", &pos);
  ar.ReadPoint("size", &size);
  ar.ReadPoint("pivot", &pivot);
  ar.ReadBool("rotated", &rotated);
}

void CaCellMap::Read(ISsXmlArchiver& ar) {
  ar.ReadText("name", &name);
  ar.ReadText("imagePath", &imagePath);
  ar.ReadPoint("pixelSize", &pixelSize);
  ar.ReadBool("overrideTexSettings", &overrideTexSettings);
  ReadEnum(ar, "wrapMode", &wrapMode, WrapModeFromText);
  ReadEnum(ar, "filterMode", &filterMode, FilterModeFromText);
  ReadObjects(ar, "cells", "cell", &cells);
}

void CaAnimationSettings::Read(ISsXmlArchiver& ar) {
  ar.ReadInt("fps", &fps);
  ar.ReadInt("frameCount", &frameCount);
  ReadEnum(ar, "sortMode", &sortMode, SortModeFromText);
  ar.ReadPoint("canvasSize", &canvasSize);
  ar.ReadPoint("pivot", &pivot);
}

// By default a part inherits everything except flips and hiding. The file then overwrites the
// rates it names and leaves the others as set here.
CaPart::CaPart() {
  for (int i = 0; i < kTagCount; ++i) inheritRates[i] = 1.0f;
  for (int tag : {kTagFLPH, kTagFLPV, kTagHIDE, kTagIFLH, kTagIFLV}) inheritRates[tag] = 0.0f;
}

void CaPart::Read(ISsXmlArchiver& ar) {
  ar.ReadText("name", &name);
  ar.ReadInt("arrayIndex", &arrayIndex);
  ar.ReadInt("parentIndex", &parentIndex);
  ReadEnum(ar, "type", &type, PartTypeFromText);
  ReadEnum(ar, "boundsType", &boundsType, BoundsTypeFromText);
  ReadEnum(ar, "inheritType", &inheritType, InheritTypeFromText);
  ReadEnum(ar, "alphaBlendType", &alphaBlendType, AlphaBlendTypeFromText);
  // A part without this element reads as 0, and DecodeFrame draws no part whose show is 0.
  ar.ReadInt("show", &show);
  ar.ReadInt("locked", &locked);
  // The element name is matched exactly as spelled here. Its children are named after attribute
  // tags, and their text is the rate.
  if (const XMLElement* rates = ChildOf(ar, "ineheritRates")) {
    for (const XMLElement* r = rates->FirstChildElement(); r; r = r->NextSiblingElement()) {
      const int tag = AttributeTagFromText(r->Name());
      // An unknown name gives -1, which would index in front of the array.
      if (tag < 0) continue;
      inheritRates[tag] = r->GetText() ? std::strtof(r->GetText(), nullptr) : 0.0f;
    }
  }
}

void CaModel::Read(ISsXmlArchiver& ar) { ReadObjects(ar, "partList", "value", &parts); }

void CaKeyframe::Read(ISsXmlArchiver& ar) {
  time = 0;
  ar.ReadAttributeInt("time", &time);
  std::string ip;
  ipType = ar.ReadAttributeText("ipType", &ip) ? InterpolationFromText(ip) : kIpNone;
  // The two curve types need the handles; for the others the curve is not looked up. A missing
  // type counts as none.
  if (ipType == kIpHermite || ipType == kIpBezier) ar.ReadCurve("curve", &curve);
  value = ReadValue(ChildOf(ar, "value"));
}

void CaAttribute::Read(ISsXmlArchiver& ar) {
  std::string text;
  // A missing or unknown tag is stored as -1, and DecodeFrame passes over such attributes.
  tag = ar.ReadAttributeText("tag", &text) ? AttributeTagFromText(text) : -1;
  keyframes.clear();
  timeMap.clear();
  if (ar.GetKind() != 1) return;
  const XMLElement* self = static_cast<CaXmlIArchiver&>(ar).element();
  if (!self) return;
  // The keys are direct children of the attribute element, so the element itself serves as the
  // list.
  ForEachItem(self, "key", [&](const XMLElement* e) {
    CaXmlIArchiver sub(e);
    keyframes.emplace_back();
    keyframes.back().Read(sub);
  });
  // Built once the keys are complete. It holds indices rather than pointers, so it stays valid
  // when the attribute is copied or moved. The map orders keys by time whatever their order in the
  // file; of two keys at frame 10, emplace keeps the first.
  for (std::size_t i = 0; i < keyframes.size(); ++i) timeMap.emplace(keyframes[i].time, i);
}

// Finds a key exactly at this time; frames between keys give null. The pointer leads into
// keyframes and lasts until that list changes.
const CaKeyframe* CaAttribute::KeyAt(int time) const {
  const auto it = timeMap.find(time);
  return it == timeMap.end() ? nullptr : &keyframes[it->second];
}

void CaPartAnime::Read(ISsXmlArchiver& ar) {
  ar.ReadText("partName", &partName);
  ReadObjects(ar, "attributes", "attribute", &attributes);
}

void CaAnimation::Read(ISsXmlArchiver& ar) {
  ar.ReadText("name", &name);
  if (const XMLElement* s = ChildOf(ar, "settings")) {
    CaXmlIArchiver sub(s);
    settings.Read(sub);
  }
  ReadObjects(ar, "partAnimes", "partAnime", &partAnimes);
}

void CaAnimePack::Read(ISsXmlArchiver& ar) {
  if (const XMLElement* s = ChildOf(ar, "settings")) {
    CaXmlIArchiver sub(s);
    settings.Read(sub);
  }
  ar.ReadText("name", &name);
  if (const XMLElement* m = ChildOf(ar, "Model")) {
    CaXmlIArchiver sub(m);
    model.Read(sub);
  }
  if (ar.GetKind() == 1) ar.ReadTextList("cellmapNames", &cellmapNames);
  ReadObjects(ar, "animeList", "anime", &animations);
}

// Reads the folders and the names of packs and cell maps. The files behind the names are loaded
// later by ParseSsProject, which needs the project's own folder for that.
void CaProject::Read(ISsXmlArchiver& ar) {
  if (const XMLElement* s = ChildOf(ar, "settings")) {
    CaXmlIArchiver sub(s);
    sub.ReadText("animeBaseDirectory", &animeBaseDirectory);
    sub.ReadText("cellMapBaseDirectory", &cellMapBaseDirectory);
    sub.ReadText("imageBaseDirectory", &imageBaseDirectory);
    sub.ReadText("exportBaseDirectory", &exportBaseDirectory);
    sub.ReadBool("queryExportBaseDirectory", &queryExportBaseDirectory);
    ReadEnum(sub, "wrapMode", &wrapMode, WrapModeFromText);
  }
  if (ar.GetKind() == 1) {
    ar.ReadTextList("cellmapNames", &cellmapNames);
    ar.ReadTextList("animepackNames", &animepackNames);
  }
}

// Joins folder, base and name into one cleaned path, or returns an empty text and sets the reason.
// The folder may be absolute, but base and name come from the project file and must be relative.
// Folder "C:\p\", base "anim" and name "../cells/a.xml" give "C:/p/cells/a.xml".
std::string CombineDataPath(const std::string& folder, const std::string& base, const std::string& name,
                            std::string* reason) {
  if (RootedName(base) || RootedName(name)) {
    *reason = "absolute path in the file";
    return {};
  }
  std::string joined = folder;
  std::replace(joined.begin(), joined.end(), '\\', '/');
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += base;
  std::replace(joined.begin(), joined.end(), '\\', '/');
  // With an empty base the text already ends in a slash, so none is added.
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  std::replace(joined.begin(), joined.end(), '\\', '/');
  if (joined.size() > kMaxCombinedPath) {
    *reason = "path too long";
    return {};
  }
  std::string out;
  // Collapsing must come before the folder test: a path such as root/../other begins with the
  // root's text but leads out of it.
  if (!CollapsePath(joined, &out)) {
    *reason = "path outside the data folders";
    return {};
  }
  // Accepts files below the program folder or below the user's subfolder of the documents folder.
  if (!Under(out, sys::ProgramFolder()) && !Under(out, sys::DocumentsFolder() + UserSubfolder)) {
    *reason = "path outside the data folders";
    return {};
  }
  return out;
}

std::unique_ptr<CaCellMap> ParseSsCellMap(const void* bytes, std::size_t size, const char* path) {
  return ParseObject<CaCellMap>(bytes, size, path, "CellAnimatorCellMap");
}

std::unique_ptr<CaAnimePack> ParseSsAnimePack(const void* bytes, std::size_t size, const char* path) {
  return ParseObject<CaAnimePack>(bytes, size, path, "CellAnimatorAnimePack");
}

std::unique_ptr<CaCellMap> LoadSsCellMap(const char* path) {
  const sys::LocalBlock block = ReadWhole(path);
  return block ? ParseSsCellMap(block.data(), block.size(), path) : nullptr;
}

std::unique_ptr<CaAnimePack> LoadSsAnimePack(const char* path) {
  const sys::LocalBlock block = ReadWhole(path);
  return block ? ParseSsAnimePack(block.data(), block.size(), path) : nullptr;
}

// Reads the file and hands its bytes on; the path goes along because the packs and cell maps are
// found relative to it. Null when the file cannot be read or parsed.
std::unique_ptr<CaProject> LoadSsProject(const char* path) {
  const sys::LocalBlock block = ReadWhole(path);
  return block ? ParseSsProject(block.data(), block.size(), path) : nullptr;
}

// Parses the project, then loads the packs and cell maps it names. One that fails is logged and
// skipped while the project is still returned, so positions in animePacks and cellMaps can differ
// from those in the name lists.
std::unique_ptr<CaProject> ParseSsProject(const void* bytes, std::size_t size, const char* path) {
  std::unique_ptr<CaProject> project = ParseObject<CaProject>(bytes, size, path, "CellAnimatorProject");
  if (!project) return nullptr;
  const std::string full(path ? path : "");
  const std::size_t slash = full.find_last_of("\\/");
  // Keeps the closing slash, and is empty when the path has no folder part.
  project->projectDirectory = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);

  // Shared by both kinds of file: the loader turns a path into an owned object, which moves into
  // the project's list. The name is checked by CombineDataPath before anything is opened.
  auto load = [&](const std::string& base, const std::string& name, const char* what, auto loader, auto* list) {
    std::string reason;
    const std::string file = CombineDataPath(project->projectDirectory, base, name, &reason);
    if (file.empty()) {
      LogPrintf("articulated::LoadSsProject: skipped %s \"%s%s\": %s", what, base.c_str(), name.c_str(),
                reason.c_str());
      return;
    }
    auto object = loader(file.c_str());
    if (!object) {
      LogPrintf("articulated::LoadSsProject: skipped %s \"%s\": not loaded", what, file.c_str());
      return;
    }
    list->push_back(std::move(object));
  };
  // Objects join the lists in the order of their names in the project file.
  for (const std::string& name : project->animepackNames)
    load(project->animeBaseDirectory, name, "anime pack", LoadSsAnimePack, &project->animePacks);
  for (const std::string& name : project->cellmapNames)
    load(project->cellMapBaseDirectory, name, "cell map", LoadSsCellMap, &project->cellMaps);
  return project;
}

}  // namespace articulated
