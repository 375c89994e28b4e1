/*
 * Reads DirectX X files, text or binary, from memory into a tree of data objects, and writes such
 * a tree back as a binary X file. Parser turns tokens into a Document: templates tell ReadMembers
 * how to pack an object's values into one shared byte string, and nested objects and references
 * become children. ID3DXFile keeps the registry of known templates, so those that a file uses
 * without declaring them must be registered before it is opened. Objects handed out share the
 * Document's single reference count. Writer walks the same templates to turn the packed bytes back
 * into tokens.
 */
#include "render/xfile.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>

// ---------------------------------------------------------------------------
// GUIDs and the standard templates.

bool IsEqualGUID(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace detail_xfile {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a fixed number of hex digits, most significant first, and leaves *out alone on a bad
// digit. There is no bounds check: the caller must know that text holds at + digits characters.
bool HexField(std::string_view text, std::size_t at, std::size_t digits, std::uint64_t* out) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int d = HexDigit(text[at + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  *out = v;
  return true;
}

}  // namespace detail_xfile

bool ParseGuid(std::string_view text, GUID* out) {
  using detail_xfile::HexField;
  // The length test comes first, so that the dash positions and the digit fields below, the last
  // of which ends at 24 + 12 = 36, lie inside the text.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  std::uint64_t a, b, c, d, e;
  if (!HexField(text, 0, 8, &a) || !HexField(text, 9, 4, &b) || !HexField(text, 14, 4, &c) ||
      !HexField(text, 19, 4, &d) || !HexField(text, 24, 12, &e)) {
    return false;
  }
  GUID g{};
  g.Data1 = static_cast<std::uint32_t>(a);
  g.Data2 = static_cast<std::uint16_t>(b);
  g.Data3 = static_cast<std::uint16_t>(c);
  g.Data4[0] = static_cast<std::uint8_t>(d >> 8);
  g.Data4[1] = static_cast<std::uint8_t>(d);
  // The last group is 48 bits, so the shifts run from 40 down to 0 and put its leading byte in
  // Data4[2].
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(e >> (40 - 8 * i));
  *out = g;
  return true;
}

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace detail_xfile {

// Splits the last two groups high byte first, in agreement with ParseGuid. Being constexpr, it
// lets the constants below be set before dynamic initialisation starts.
constexpr GUID MakeGuid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint64_t e) {
  return GUID{a, b, c,
              {static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(e >> 40),
               static_cast<std::uint8_t>(e >> 32), static_cast<std::uint8_t>(e >> 24),
               static_cast<std::uint8_t>(e >> 16), static_cast<std::uint8_t>(e >> 8),
               static_cast<std::uint8_t>(e)}};
}

}  // namespace detail_xfile

using detail_xfile::MakeGuid;

// These must match the GUIDs in kStandardXTemplates, since GetType reports the GUID of the parsed
// declaration and not one of these constants.
const GUID TID_D3DRMHeader = MakeGuid(0x3D82AB43, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMVector = MakeGuid(0x3D82AB5E, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMCoords2d = MakeGuid(0xF6F23F44, 0x7686, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMatrix4x4 = MakeGuid(0xF6F23F45, 0x7686, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMColorRGBA = MakeGuid(0x35FF44E0, 0x6C7C, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMColorRGB = MakeGuid(0xD3E16E81, 0x7835, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMIndexedColor = MakeGuid(0x1630B820, 0x7842, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMaterial = MakeGuid(0x3D82AB4D, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMTextureFilename = MakeGuid(0xA42790E1, 0x7810, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMeshFace = MakeGuid(0x3D82AB5F, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMMeshFaceWraps = MakeGuid(0x4885AE62, 0x78E8, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMeshTextureCoords = MakeGuid(0xF6F23F40, 0x7686, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMeshMaterialList = MakeGuid(0xF6F23F42, 0x7686, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMeshNormals = MakeGuid(0xF6F23F43, 0x7686, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMeshVertexColors = MakeGuid(0x1630B821, 0x7842, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMMesh = MakeGuid(0x3D82AB44, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMFrameTransformMatrix = MakeGuid(0xF6F23F41, 0x7686, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMFrame = MakeGuid(0x3D82AB46, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMFloatKeys = MakeGuid(0x10DD46A9, 0x775B, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMTimedFloatKeys = MakeGuid(0xF406B180, 0x7B3B, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMAnimationKey = MakeGuid(0x10DD46A8, 0x775B, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMAnimationOptions = MakeGuid(0xE2BF56C0, 0x840F, 0x11CF, 0x8F52, 0x0040333594A3);
const GUID TID_D3DRMAnimation = MakeGuid(0x3D82AB4F, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_D3DRMAnimationSet = MakeGuid(0x3D82AB50, 0x62DA, 0x11CF, 0xAB39, 0x0020AF71E433);
const GUID TID_XSkinMeshHeader = MakeGuid(0x3CF169CE, 0xFF7C, 0x44AB, 0x93C0, 0xF78F62D172E2);
const GUID TID_VertexDuplicationIndices = MakeGuid(0xB8D65549, 0xD7C9, 0x4995, 0x89CF, 0x53A9A8B031E3);
const GUID TID_SkinWeights = MakeGuid(0x6F0D123B, 0xBAD2, 0x4167, 0xA0D0, 0x80224F25FABB);
const GUID TID_AnimTicksPerSecond = MakeGuid(0x9E415A43, 0x7BA6, 0x4A73, 0x8743, 0xB73D47E88476);
const GUID TID_PatchMesh = MakeGuid(0xD02C95CC, 0xEDBA, 0x4305, 0x9B5D, 0x1820D7704BBF);
const GUID TID_PMInfo = MakeGuid(0xB6C3E656, 0xEC8B, 0x4B92, 0x9B62, 0x681659BD2BEC);
const GUID TID_FVFData = MakeGuid(0xB6E70A0E, 0x8EF9, 0x4E83, 0x94AD, 0xECC8B0C04897);
const GUID TID_DeclData = MakeGuid(0xBF22E553, 0x292C, 0x4781, 0x9FEA, 0x62BD554BDD93);
const GUID TID_EffectInstance = MakeGuid(0xE331F7E4, 0x0559, 0x4CC2, 0x8E99, 0x1CEC1657928F);

// A member's template must already be known when it is used, so ColorRGBA has to stand before
// IndexedColor and Material. Changing a member here changes the packed layout that callers of Lock
// see.
const char kStandardXTemplates[] = R"(xof 0303txt 0032
template Header { <3D82AB43-62DA-11cf-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11cf-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11cf-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11cf-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11cf-8F52-0040333594A3> DWORD truefalse; }
template Boolean2d { <4885AE63-78E8-11cf-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11cf-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11cf-8F52-0040333594A3> STRING filename; }
template Material {
 <3D82AB4D-62DA-11cf-AB39-0020AF71E433>
 ColorRGBA faceColor; FLOAT power; ColorRGB specularColor; ColorRGB emissiveColor; [...]
}
template MeshFace {
 <3D82AB5F-62DA-11cf-AB39-0020AF71E433>
 DWORD nFaceVertexIndices; array DWORD faceVertexIndices[nFaceVertexIndices];
}
template MeshFaceWraps {
 <4885AE62-78E8-11cf-8F52-0040333594A3>
 DWORD nFaceWrapValues; array Boolean2d faceWrapValues[nFaceWrapValues];
}
template MeshTextureCoords {
 <F6F23F40-7686-11cf-8F52-0040333594A3>
 DWORD nTextureCoords; array Coords2d textureCoords[nTextureCoords];
}
template MeshMaterialList {
 <F6F23F42-7686-11cf-8F52-0040333594A3>
 DWORD nMaterials; DWORD nFaceIndexes; array DWORD faceIndexes[nFaceIndexes];
 [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>]
}
template MeshNormals {
 <F6F23F43-7686-11cf-8F52-0040333594A3>
 DWORD nNormals; array Vector normals[nNormals]; DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals];
}
template MeshVertexColors {
 <1630B821-7842-11cf-8F52-0040333594A3>
 DWORD nVertexColors; array IndexedColor vertexColors[nVertexColors];
}
template Mesh {
 <3D82AB44-62DA-11cf-AB39-0020AF71E433>
 DWORD nVertices; array Vector vertices[nVertices]; DWORD nFaces; array MeshFace faces[nFaces]; [...]
}
template FrameTransformMatrix { <F6F23F41-7686-11cf-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11cf-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11cf-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11cf-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey {
 <10DD46A8-775B-11cf-8F52-0040333594A3>
 DWORD keyType; DWORD nKeys; array TimedFloatKeys keys[nKeys];
}
template AnimationOptions { <E2BF56C0-840F-11cf-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11cf-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11cf-AB39-0020AF71E433> [Animation <3D82AB4F-62DA-11cf-AB39-0020AF71E433>] }
template XSkinMeshHeader {
 <3CF169CE-FF7C-44ab-93C0-F78F62D172E2>
 WORD nMaxSkinWeightsPerVertex; WORD nMaxSkinWeightsPerFace; WORD nBones;
}
template VertexDuplicationIndices {
 <B8D65549-D7C9-4995-89CF-53A9A8B031E3>
 DWORD nIndices; DWORD nOriginalVertices; array DWORD indices[nIndices];
}
template SkinWeights {
 <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
 STRING transformNodeName; DWORD nWeights; array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights];
 Matrix4x4 matrixOffset;
}
template AnimTicksPerSecond { <9E415A43-7BA6-4a73-8743-B73D47E88476> DWORD AnimTicksPerSecond; }
template Patch { <A3EB5D44-FC22-429D-9AFB-3221CB9719A6> DWORD nControlIndices; array DWORD controlIndices[nControlIndices]; }
template PatchMesh {
 <D02C95CC-EDBA-4305-9B5D-1820D7704BBF>
 DWORD nVertices; array Vector vertices[nVertices]; DWORD nPatches; array Patch patches[nPatches]; [...]
}
template PMAttributeRange {
 <917E0427-C61E-4a14-9C64-AFE65F9E9844>
 DWORD iFaceOffset; DWORD nFacesMin; DWORD nFacesMax; DWORD iVertexOffset; DWORD nVerticesMin; DWORD nVerticesMax;
}
template PMVSplitRecord { <574CCC14-F0B3-4333-822D-93E8A8A08E4C> DWORD iFaceCLW; DWORD iVlrOffset; DWORD iCode; }
template PMInfo {
 <B6C3E656-EC8B-4b92-9B62-681659BD2BEC>
 DWORD nAttributes; array PMAttributeRange attributeRanges[nAttributes];
 DWORD nMaxValence; DWORD nMinLogicalVertices; DWORD nMaxLogicalVertices;
 DWORD nVSplits; array PMVSplitRecord splitRecords[nVSplits];
 DWORD nAttributeMispredicts; array DWORD attributeMispredicts[nAttributeMispredicts];
}
template FVFData { <B6E70A0E-8EF9-4e83-94AD-ECC8B0C04897> DWORD dwFVF; DWORD nDWords; array DWORD data[nDWords]; }
template VertexElement { <F752461C-1E23-48f6-B9F8-8350850F336F> DWORD Type; DWORD Method; DWORD Usage; DWORD UsageIndex; }
template DeclData {
 <BF22E553-292C-4781-9FEA-62BD554BDD93>
 DWORD nElements; array VertexElement Elements[nElements]; DWORD nDWords; array DWORD data[nDWords];
}
template EffectFloats { <F1CFE2B3-0DE3-4e28-AFA1-155A750A282D> DWORD nFloats; array FLOAT Floats[nFloats]; }
template EffectString { <D55B097E-BDB6-4c52-B03D-6051C89D0E42> STRING Value; }
template EffectDWord { <622C0ED0-956E-4da9-908A-2AF94F3CE716> DWORD Value; }
template EffectParamFloats {
 <3014B9A0-62F5-478c-9B86-E4AC9F4E418B>
 STRING ParamName; DWORD nFloats; array FLOAT Floats[nFloats];
}
template EffectParamString { <1DBC4C88-94C1-46ee-9076-2C28818C9481> STRING ParamName; STRING Value; }
template EffectParamDWord { <E13963BC-AE51-4c5d-B00F-CFA3A9D97CE5> STRING ParamName; DWORD Value; }
template EffectInstance { <E331F7E4-0559-4cc2-8E99-1CEC1657928F> STRING EffectFilename; [...] }
)";
// Leaves out the terminating null. RegisterTemplates compares this size together with the address
// to recognise the built-in text.
const std::size_t kStandardXTemplatesSize = sizeof(kStandardXTemplates) - 1;

// ---------------------------------------------------------------------------
// Templates, documents and the parser.

namespace detail_xfile {

// Bounds the recursion of ParseObject, and with it that of the writer, which walks the same tree.
// A top-level object has depth 1.
constexpr int kMaxObjectDepth = 64;
constexpr int kMaxTemplateDepth = 32;
// Size of the slots arrays that ReadMembers and WriteData put on the stack at each level;
// ParseTemplate refuses a template that needs more.
constexpr int kMaxSizeMembers = 16;

// The order matters: WriteTemplate uses the enumerator as an index into its token table.
enum class Prim : std::uint8_t { None, Word, Dword, Float, Double, Char, Uchar, Byte, Sword, Sdword, String };

bool IsInteger(Prim p) { return p != Prim::None && p != Prim::Float && p != Prim::Double && p != Prim::String; }

int PrimSize(Prim p) {
  switch (p) {
    case Prim::Word:
    case Prim::Sword: return 2;
    case Prim::Dword:
    case Prim::Sdword:
    case Prim::Float: return 4;
    case Prim::Double: return 8;
    case Prim::Char:
    case Prim::Uchar:
    case Prim::Byte: return 1;
    default: return 0;
  }
}

struct Dim {
  std::uint32_t constant = 0;
  int member = -1;  // index of the member that holds the size
};

// A parsed member has either a built-in type in prim or a template in nested. dims and dimSlots
// run in parallel, with a slot of -1 for a constant dimension.
struct Member {
  Prim prim = Prim::None;
  const Template* nested = nullptr;
  std::string name;
  bool array = false;
  int sizeSlot = -1;  // slot that keeps this member's value for later sizes
  std::vector<Dim> dims;
  std::vector<int> dimSlots;
};

enum class Restriction : std::uint8_t { Closed, Open, Restricted };

struct Allowed {
  std::string name;
  GUID guid{};
  bool hasGuid = false;
};

struct Template {
  std::string name;
  GUID guid{};
  std::vector<Member> members;
  Restriction restriction = Restriction::Closed;
  std::vector<Allowed> allowed;
  // One more than the deepest nested template, or 1 without any: FloatKeys has 1, TimedFloatKeys 2
  // and AnimationKey 3.
  int depth = 1;
  // Number of distinct members that give an array size. SkinWeights needs one slot, though
  // nWeights sizes two arrays.
  int slots = 0;
};

// byName holds the latest declaration of a name, while owned keeps replaced ones alive, because
// templates parsed earlier may still hold raw nested pointers to them.
struct Registry {
  std::vector<std::shared_ptr<const Template>> owned;
  std::unordered_map<std::string, const Template*> byName;
  void Add(std::shared_ptr<const Template> t) {
    byName[t->name] = t.get();
    owned.push_back(std::move(t));
  }
  const Template* Find(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
  }
};

struct Item {
  const Template* tmpl = nullptr;      // a template the file declares
  const ID3DXFileData* object = nullptr;  // or a top-level object
};

// The result of one parse, under a single reference count that the enumerator and the data objects
// share. It starts at 1, for whoever created the document. Holding base keeps the templates that
// nodes point to alive after the ID3DXFile has changed its registry or is gone.
struct Document {
  std::atomic<unsigned long> refs{1};
  std::shared_ptr<const Registry> base;
  Registry own;
  // Packed member values, one after the other without padding. Nodes keep offsets into it, since
  // growth can move the buffer.
  std::string data;
  // A deque, because emplace_back leaves references to existing elements valid: ParseObject holds
  // a node while it adds children, and other nodes point to it.
  std::deque<ID3DXFileData> nodes;
  std::vector<ID3DXFileData*> top;
  std::vector<Item> order;
  ID3DXFileEnumObject enumObject{this};

  // The file's own declarations come first and so shadow registered templates of the same name.
  const Template* Find(const std::string& name) const {
    if (const Template* t = own.Find(name)) return t;
    return base ? base->Find(name) : nullptr;
  }
  void AddRef() { ++refs; }
  unsigned long Release() {
    const unsigned long left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

enum class Tok : std::uint8_t {
  End,
  Error,
  Name,
  String,
  Integer,
  Float,
  Guid,
  IntList,
  FloatList,
  OBrace,
  CBrace,
  OParen,
  CParen,
  OBracket,
  CBracket,
  OAngle,
  CAngle,
  Dot,
  Comma,
  Semicolon,
  Template,
  Array,
  Type,
};

// Made for every value of a file: small, and only what a kind uses is set
// (a GUID goes to the parser's guid_).
struct Token {
  Tok kind = Tok::End;
  Prim prim = Prim::None;
  std::uint32_t count = 0;
  std::string_view text;
  std::int64_t integer;
  double real;
  // Start of count packed values inside the file, with no alignment guaranteed, so they are read
  // by bytes or memcpy.
  const unsigned char* list;
};

const char* TokName(Tok t) {
  switch (t) {
    case Tok::End: return "the end of the file";
    case Tok::Error: return "an error";
    case Tok::Name: return "a name";
    case Tok::String: return "a string";
    case Tok::Integer:
    case Tok::IntList: return "an integer";
    case Tok::Float:
    case Tok::FloatList: return "a number";
    case Tok::Guid: return "a GUID";
    case Tok::OBrace: return "\"{\"";
    case Tok::CBrace: return "\"}\"";
    case Tok::OParen: return "\"(\"";
    case Tok::CParen: return "\")\"";
    case Tok::OBracket: return "\"[\"";
    case Tok::CBracket: return "\"]\"";
    case Tok::OAngle: return "\"<\"";
    case Tok::CAngle: return "\">\"";
    case Tok::Dot: return "\".\"";
    case Tok::Comma: return "\",\"";
    case Tok::Semicolon: return "\";\"";
    case Tok::Template: return "\"template\"";
    case Tok::Array: return "\"array\"";
    case Tok::Type: return "a type";
  }
  return "a token";
}

std::uint32_t ReadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The ranges of Shift-JIS lead bytes. The second byte of a pair can equal ASCII punctuation, so
// the lexer skips both: 0x83 0x5B in a name would otherwise end it at "[".
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Ignores ASCII case, so "dword" works like "DWORD". None means that the word is to be looked up
// as a template.
Prim PrimFromKeyword(std::string_view w) {
  struct Entry {
    const char* name;
    Prim prim;
  };
  static const Entry kTable[] = {
      {"WORD", Prim::Word},     {"DWORD", Prim::Dword},   {"FLOAT", Prim::Float}, {"DOUBLE", Prim::Double},
      {"CHAR", Prim::Char},     {"UCHAR", Prim::Uchar},   {"BYTE", Prim::Byte},   {"SWORD", Prim::Sword},
      {"SDWORD", Prim::Sdword}, {"STRING", Prim::String}, {"LPSTR", Prim::String}, {"CSTRING", Prim::String},
      {"UNICODE", Prim::String},
  };
  for (const Entry& e : kTable) {
    const std::size_t n = std::strlen(e.name);
    if (w.size() != n) continue;
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) {
      char c = w[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == e.name[i];
    }
    if (same) return e.prim;
  }
  return Prim::None;
}

// The type ids of binary files. WriteTemplate's table is the reverse mapping and has to change
// together with this one.
Prim PrimFromToken(std::uint16_t id) {
  switch (id) {
    case 40: return Prim::Word;
    case 41: return Prim::Dword;
    case 42: return Prim::Float;
    case 43: return Prim::Double;
    case 44: return Prim::Char;
    case 45: return Prim::Uchar;
    case 46: return Prim::Sword;
    case 47: return Prim::Sdword;
    case 49:
    case 50:
    case 51: return Prim::String;
    default: return Prim::None;
  }
}

class Parser {
 public:
  // Without keepData the objects keep no data; only the numbers that size
  // arrays are converted.
  Parser(Document& doc, const unsigned char* data, std::size_t size, bool keepData = true)
      : doc_(doc), begin_(data), p_(data), end_(data + size), keepData_(keepData) {
    // Limits how many values members may claim in total. A file of 1000 bytes may claim 81536; the
    // added constant leaves room for very small files.
    budget_ = static_cast<std::int64_t>(size) * 16 + 65536;
    // Packed data is about as large as the file: grow it once.
    if (keepData_) doc_.data.reserve(size);
  }

  // Reads up to the end of the file or the first error. Resolve runs last, because a reference may
  // name an object that comes later in the file.
  HRESULT Run(bool templatesOnly) {
    HRESULT hr = Header();
    if (FAILED(hr)) return hr;
    for (;;) {
      const Token t = Next();
      if (t.kind == Tok::Error) return hr_;
      if (t.kind == Tok::End) break;
      if (t.kind == Tok::Comma || t.kind == Tok::Semicolon) continue;
      // Has to come before the Name test: in text files the keyword "template" is itself lexed as
      // a name.
      if (IsTemplateKeyword(t)) {
        hr = ParseTemplate();
      } else if (t.kind == Tok::Name) {
        if (templatesOnly) return Fail(D3DXFERR_PARSEERROR, "a data object where only templates are read");
        ID3DXFileData* object = nullptr;
        hr = ParseObject(t, 1, &object);
        if (SUCCEEDED(hr)) {
          doc_.top.push_back(object);
          doc_.order.push_back({nullptr, object});
        }
      } else {
        return Unexpected(t, "at the top level");
      }
      if (FAILED(hr)) return hr;
    }
    Resolve();
    return S_OK;
  }

  const std::string& error() const { return error_; }

 private:
  // --- Errors.
  HRESULT Fail(HRESULT hr, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    // Only the first error is kept. Calls made later on the way out of the recursion return its
    // code and leave its message alone, so callers need not check for an earlier failure.
    if (error_.empty()) {
      char message[256];
      va_list args;
      va_start(args, format);
      std::vsnprintf(message, sizeof message, format, args);
      va_end(args);
      char where[48];
      if (binary_) {
        std::snprintf(where, sizeof where, "byte %zu: ", static_cast<std::size_t>(tokenStart_ - begin_));
      } else if (tokenStart_) {
        std::size_t line = 1;
        // Lines are counted only when an error occurs, by rescanning up to the token, so the lexer
        // tracks none.
        for (const unsigned char* q = begin_; q < tokenStart_ && q < end_; ++q) line += *q == '\n';
        std::snprintf(where, sizeof where, "line %zu: ", line);
      } else {
        where[0] = '\0';
      }
      error_ = std::string(where) + message;
      hr_ = hr;
    }
    return hr_;
  }
  HRESULT Unexpected(const Token& t, const char* where) {
    if (t.kind == Tok::Error) return hr_;
    if (t.kind == Tok::Name || t.kind == Tok::String) {
      return Fail(D3DXFERR_PARSEERROR, "%s \"%.*s\" %s", TokName(t.kind), static_cast<int>(t.text.size()),
                  t.text.data(), where);
    }
    return Fail(D3DXFERR_PARSEERROR, "%s %s", TokName(t.kind), where);
  }

  // --- Header.
  HRESULT Header() {
    // The header is 16 bytes: "xof ", then four characters each for version, format and float
    // size, as in "xof 0303txt 0032". The version is not looked at.
    if (end_ - p_ < 16) return Fail(D3DXFERR_BADFILETYPE, "not an X file (%zu bytes)", Left());
    if (std::memcmp(p_, "xof ", 4) != 0) return Fail(D3DXFERR_BADFILETYPE, "not an X file (no \"xof \" header)");
    const std::string_view format(reinterpret_cast<const char*>(p_ + 8), 4);
    const std::string_view floats(reinterpret_cast<const char*>(p_ + 12), 4);
    if (format == "tzip" || format == "bzip") {
      return Fail(D3DXFERR_BADFILETYPE, "compressed X file (\"%.4s\") is not read", p_ + 8);
    }
    if (format == "txt ") {
      binary_ = false;
    } else if (format == "bin ") {
      binary_ = true;
    } else {
      return Fail(D3DXFERR_BADFILETYPE, "unknown X file format \"%s\"", Printable(format).c_str());
    }
    if (floats == "0032") {
      float64_ = false;
    } else if (floats == "0064") {
      float64_ = true;
    } else {
      return Fail(D3DXFERR_BADFILEFLOATSIZE, "unknown float size \"%s\"", Printable(floats).c_str());
    }
    p_ += 16;
    return S_OK;
  }
  static std::string Printable(std::string_view s) {
    std::string out;
    for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
  }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }

  // --- Tokens.
  Token Next() {
    tokenStart_ = p_;
    return binary_ ? LexBinary() : LexText();
  }
  Token ErrorToken(HRESULT hr, const char* message) {
    Fail(hr, "%s", message);
    Token t;
    t.kind = Tok::Error;
    return t;
  }
  static Token Punct(Tok kind) {
    Token t;
    t.kind = kind;
    return t;
  }

  // Blanks and comments are skipped in a loop, because either may follow the other. Null bytes and
  // 0x1A count as blanks, so a file padded with them still ends in Tok::End.
  Token LexText() {
    for (;;) {
      while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n' || *p_ == '\f' || *p_ == '\v' ||
                           *p_ == '\0' || *p_ == 0x1A)) {
        ++p_;
      }
      if (p_ >= end_) return Punct(Tok::End);
      if (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/')) {
        while (p_ < end_ && *p_ != '\n') ++p_;
        continue;
      }
      break;
    }
    tokenStart_ = p_;
    const unsigned char c = *p_;
    switch (c) {
      case '{': ++p_; return Punct(Tok::OBrace);
      case '}': ++p_; return Punct(Tok::CBrace);
      case '[': ++p_; return Punct(Tok::OBracket);
      case ']': ++p_; return Punct(Tok::CBracket);
      case '(': ++p_; return Punct(Tok::OParen);
      case ')': ++p_; return Punct(Tok::CParen);
      case ',': ++p_; return Punct(Tok::Comma);
      case ';': ++p_; return Punct(Tok::Semicolon);
      // There are no escapes: the string ends at the next quote that is not the second half of a
      // lead byte pair, and the text is taken as it stands.
      case '"': {
        const unsigned char* q = p_ + 1;
        while (q < end_ && *q != '"') q += (IsLead(*q) && q + 1 < end_) ? 2 : 1;
        if (q >= end_) return ErrorToken(D3DXFERR_PARSEERROR, "a string without its closing quote");
        Token t;
        t.kind = Tok::String;
        t.text = std::string_view(reinterpret_cast<const char*>(p_ + 1), static_cast<std::size_t>(q - p_ - 1));
        p_ = q + 1;
        return t;
      }
      // The search for ">" stops 48 bytes after "<", enough for the 36 characters of a GUID and
      // some blanks, so a stray "<" does not scan the whole file.
      case '<': {
        const unsigned char* q = p_ + 1;
        while (q < end_ && *q != '>' && q - p_ < 48) ++q;
        if (q >= end_ || *q != '>') return ErrorToken(D3DXFERR_PARSEERROR, "a GUID without its closing \">\"");
        std::string_view inside(reinterpret_cast<const char*>(p_ + 1), static_cast<std::size_t>(q - p_ - 1));
        while (!inside.empty() && (inside.front() == ' ' || inside.front() == '\t')) inside.remove_prefix(1);
        while (!inside.empty() && (inside.back() == ' ' || inside.back() == '\t')) inside.remove_suffix(1);
        Token t;
        t.kind = Tok::Guid;
        if (!ParseGuid(inside, &guid_)) return ErrorToken(D3DXFERR_PARSEERROR, "a malformed GUID");
        p_ = q + 1;
        return t;
      }
      default: break;
    }
    // A dot starts a number only when a digit follows: ".5" is 0.5, while "[...]" gives three Dot
    // tokens.
    if (c == '.' && !(p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9')) {
      ++p_;
      return Punct(Tok::Dot);
    }
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return LexNumber();
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) {
      // After the first character a name may hold digits, dashes and dots, so "Bone-01.L" is one
      // token. A lead byte takes its second byte along, whatever that is.
      const unsigned char* q = p_;
      while (q < end_) {
        const unsigned char d = *q;
        if (IsLead(d) && q + 1 < end_) {
          q += 2;
        } else if ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z') || (d >= '0' && d <= '9') || d == '_' ||
                   d == '-' || d == '.' || d >= 0x80) {
          ++q;
        } else {
          break;
        }
      }
      Token t;
      t.kind = Tok::Name;
      t.text = std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(q - p_));
      p_ = q;
      return t;
    }
    return ErrorToken(D3DXFERR_PARSEERROR, "an unexpected character");
  }

  // Finds the extent of the number by hand and leaves the conversion to from_chars. A dot or a
  // complete exponent makes it a Float; ReadPrimitive later converts either kind to the member's
  // type.
  Token LexNumber() {
    const unsigned char* q = p_;
    if (*q == '-' || *q == '+') ++q;
    const unsigned char* digits = q;
    bool real = false;
    while (q < end_ && *q >= '0' && *q <= '9') ++q;
    if (q < end_ && *q == '.') {
      real = true;
      ++q;
      if (q < end_ && *q == '#') {
        // Printed infinities and NaNs ("1.#QNAN0", "-1.#IND00") read as 0.
        while (q < end_ && (*q == '#' || (*q >= '0' && *q <= '9') || (*q >= 'A' && *q <= 'Z'))) ++q;
        p_ = q;
        Token t;
        t.kind = Tok::Float;
        t.real = 0.0;
        return t;
      }
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      const unsigned char* e = q + 1;
      if (e < end_ && (*e == '-' || *e == '+')) ++e;
      // The exponent counts only when a digit follows: in "1e" the number ends before the "e",
      // which becomes a name token.
      if (e < end_ && *e >= '0' && *e <= '9') {
        real = true;
        q = e;
        while (q < end_ && *q >= '0' && *q <= '9') ++q;
      }
    }
    if (q == digits || (q == digits + 1 && *digits == '.')) return ErrorToken(D3DXFERR_PARSEERROR, "a malformed number");
    Token t;
    // from_chars accepts a minus sign but no plus sign, so the plus is left out.
    const char* first = reinterpret_cast<const char*>(*p_ == '+' ? p_ + 1 : p_);
    const char* last = reinterpret_cast<const char*>(q);
    // The caller does not need the value. The token has the right kind and extent, but its value
    // is 0 and its range goes unchecked.
    if (!convert_) {
      t.kind = real ? Tok::Float : Tok::Integer;
      t.integer = 0;
      t.real = 0.0;
      p_ = q;
      return t;
    }
    if (real) {
      t.kind = Tok::Float;
      auto r = std::from_chars(first, last, t.real);
      // from_chars reports values too large and too small alike with this code: 1e400 and 1e-400
      // both read as 0.
      if (r.ec == std::errc::result_out_of_range) {
        t.real = 0.0;
      } else if (r.ec != std::errc() || r.ptr != last) {
        return ErrorToken(D3DXFERR_PARSEERROR, "a malformed number");
      }
    } else {
      t.kind = Tok::Integer;
      // 64 bits hold both signed and unsigned 32-bit values, so -1 and 4294967295 arrive intact
      // and are narrowed when stored.
      auto r = std::from_chars(first, last, t.integer);
      if (r.ec != std::errc() || r.ptr != last) return ErrorToken(D3DXFERR_PARSEERROR, "an integer out of range");
    }
    p_ = q;
    return t;
  }

  // A binary token starts with a 16-bit id, low byte first, and some ids carry a payload. Its
  // length is checked against the rest of the file before p_ moves over it, so p_ does not pass
  // end_.
  Token LexBinary() {
    if (p_ >= end_) return Punct(Tok::End);
    if (Left() < 2) return ErrorToken(D3DXFERR_PARSEERROR, "a token cut off by the end of the file");
    const std::uint16_t id = static_cast<std::uint16_t>(p_[0] | (p_[1] << 8));
    p_ += 2;
    Token t;
    switch (id) {
      case 1:
      case 2: {
        if (Left() < 4) return ErrorToken(D3DXFERR_PARSEERROR, "a name cut off by the end of the file");
        const std::uint32_t n = ReadU32(p_);
        p_ += 4;
        // n > Left() is tested first, so that Left() - n cannot wrap around. A string also needs 4
        // bytes for its terminator.
        if (n > Left() || (id == 2 && Left() - n < 4)) {
          return ErrorToken(D3DXFERR_PARSEERROR, "a name or string longer than the file");
        }
        t.kind = id == 1 ? Tok::Name : Tok::String;
        t.text = std::string_view(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        if (id == 2) p_ += 4;  // the terminator (";" or ",")
        return t;
      }
      case 3:
        if (Left() < 4) return ErrorToken(D3DXFERR_PARSEERROR, "an integer cut off by the end of the file");
        t.kind = Tok::Integer;
        t.integer = ReadU32(p_);
        p_ += 4;
        return t;
      case 5:
        if (Left() < 16) return ErrorToken(D3DXFERR_PARSEERROR, "a GUID cut off by the end of the file");
        t.kind = Tok::Guid;
        // The first three fields are stored low byte first and the last 8 bytes as they come,
        // matching Writer::Guid.
        guid_.Data1 = ReadU32(p_);
        guid_.Data2 = static_cast<std::uint16_t>(p_[4] | (p_[5] << 8));
        guid_.Data3 = static_cast<std::uint16_t>(p_[6] | (p_[7] << 8));
        std::memcpy(guid_.Data4, p_ + 8, 8);
        p_ += 16;
        return t;
      case 6:
      case 7: {
        if (Left() < 4) return ErrorToken(D3DXFERR_PARSEERROR, "a list cut off by the end of the file");
        const std::uint32_t n = ReadU32(p_);
        p_ += 4;
        const std::size_t size = id == 7 && float64_ ? 8 : 4;
        // Dividing avoids an overflow of n * size; past this test the product fits in the rest of
        // the file.
        if (n > Left() / size) return ErrorToken(D3DXFERR_BADARRAYSIZE, "a list longer than the file");
        t.kind = id == 6 ? Tok::IntList : Tok::FloatList;
        t.list = p_;
        t.count = n;
        p_ += static_cast<std::size_t>(n) * size;
        return t;
      }
      case 10: return Punct(Tok::OBrace);
      case 11: return Punct(Tok::CBrace);
      case 12: return Punct(Tok::OParen);
      case 13: return Punct(Tok::CParen);
      case 14: return Punct(Tok::OBracket);
      case 15: return Punct(Tok::CBracket);
      case 16: return Punct(Tok::OAngle);
      case 17: return Punct(Tok::CAngle);
      case 18: return Punct(Tok::Dot);
      case 19: return Punct(Tok::Comma);
      case 20: return Punct(Tok::Semicolon);
      case 31: return Punct(Tok::Template);
      case 52: return Punct(Tok::Array);
      default: {
        const Prim prim = PrimFromToken(id);
        if (prim == Prim::None) {
          char message[48];
          std::snprintf(message, sizeof message, "unknown token %u", id);
          return ErrorToken(D3DXFERR_PARSEERROR, message);
        }
        t.kind = Tok::Type;
        t.prim = prim;
        return t;
      }
    }
  }

  // Binary files have a separate token for the keyword, so a binary name that reads "template"
  // stays a name.
  bool IsTemplateKeyword(const Token& t) const {
    return t.kind == Tok::Template || (!binary_ && t.kind == Tok::Name && t.text == "template");
  }
  bool IsArrayKeyword(const Token& t) const {
    return t.kind == Tok::Array || (!binary_ && t.kind == Tok::Name && t.text == "array");
  }

  // --- Templates.
  HRESULT ParseTemplate() {
    // Reads one declaration after its keyword. The template enters the document only when it is
    // complete, so it cannot contain itself, and a failed one is not registered.
    Token t = Next();
    if (t.kind != Tok::Name) return Unexpected(t, "where a template name belongs");
    auto tmpl = std::make_shared<Template>();
    tmpl->name = std::string(t.text);
    t = Next();
    if (t.kind != Tok::OBrace) return Unexpected(t, "after a template name");
    t = Next();
    if (t.kind != Tok::Guid) return Unexpected(t, "where the template's GUID belongs");
    tmpl->guid = guid_;
    for (;;) {
      t = Next();
      if (t.kind == Tok::CBrace) break;
      if (t.kind == Tok::OBracket) {
        HRESULT hr = ParseRestriction(*tmpl);
        if (FAILED(hr)) return hr;
        t = Next();
        if (t.kind != Tok::CBrace) return Unexpected(t, "after a template's restriction");
        break;
      }
      Member m;
      if (IsArrayKeyword(t)) {
        m.array = true;
        t = Next();
      }
      if (t.kind == Tok::Type) {
        m.prim = t.prim;
      } else if (t.kind == Tok::Name) {
        // Binary files give built-in types as Type tokens, so a name there can only mean a
        // template. In text files a type keyword wins over a template of the same name.
        m.prim = binary_ ? Prim::None : PrimFromKeyword(t.text);
        if (m.prim == Prim::None) {
          // Finds only templates that were declared earlier or registered, which rules out cycles.
          m.nested = doc_.Find(std::string(t.text));
          if (!m.nested) {
            return Fail(D3DXFERR_BADTYPE, "template \"%s\" uses the unknown template \"%.*s\"", tmpl->name.c_str(),
                        static_cast<int>(t.text.size()), t.text.data());
          }
          tmpl->depth = std::max(tmpl->depth, m.nested->depth + 1);
          if (tmpl->depth > kMaxTemplateDepth) {
            return Fail(D3DXFERR_PARSEERROR, "template \"%s\" nests templates deeper than %d", tmpl->name.c_str(),
                        kMaxTemplateDepth);
          }
        }
      } else {
        return Unexpected(t, "where a member type belongs");
      }
      t = Next();
      if (t.kind == Tok::Name) {
        m.name = std::string(t.text);
        t = Next();
      }
      while (m.array && t.kind == Tok::OBracket) {
        Dim d;
        t = Next();
        if (t.kind == Tok::Integer) {
          if (t.integer < 0 || t.integer > std::numeric_limits<std::uint32_t>::max()) {
            return Fail(D3DXFERR_BADARRAYSIZE, "array size %lld out of range", static_cast<long long>(t.integer));
          }
          d.constant = static_cast<std::uint32_t>(t.integer);
        } else if (t.kind == Tok::Name) {
          // Searches the members added so far, so a size is known before its array is read. With
          // equal names the last match is taken.
          for (std::size_t i = 0; i < tmpl->members.size(); ++i) {
            const Member& earlier = tmpl->members[i];
            if (earlier.name == t.text && !earlier.array && IsInteger(earlier.prim)) d.member = static_cast<int>(i);
          }
          if (d.member < 0) {
            return Fail(D3DXFERR_BADARRAYSIZE, "array size \"%.*s\" names no earlier integer member",
                        static_cast<int>(t.text.size()), t.text.data());
          }
        } else {
          return Unexpected(t, "where an array size belongs");
        }
        t = Next();
        if (t.kind != Tok::CBracket) return Unexpected(t, "after an array size");
        m.dims.push_back(d);
        t = Next();
      }
      if (m.array && m.dims.empty()) return Fail(D3DXFERR_BADARRAYSIZE, "an array member without a size");
      if (t.kind != Tok::Semicolon) return Unexpected(t, "after a template member");
      // A member that gives a size gets a slot, the place where the reader and the writer keep its
      // value. Arrays sized by the same member share it: in SkinWeights, vertexIndices and weights
      // both use slot 0.
      for (const Dim& d : m.dims) {
        int slot = -1;
        if (d.member >= 0) {
          Member& sizeMember = tmpl->members[static_cast<std::size_t>(d.member)];
          if (sizeMember.sizeSlot < 0) {
            if (tmpl->slots >= kMaxSizeMembers) return Fail(D3DXFERR_PARSEERROR, "too many array sizes");
            sizeMember.sizeSlot = tmpl->slots++;
          }
          slot = sizeMember.sizeSlot;
        }
        m.dimSlots.push_back(slot);
      }
      tmpl->members.push_back(std::move(m));
    }
    // Taken before the move empties tmpl. The registry keeps the object alive, so order can hold a
    // plain pointer.
    const Template* raw = tmpl.get();
    doc_.own.Add(std::move(tmpl));
    doc_.order.push_back({raw, nullptr});
    return S_OK;
  }

  // Starts after "[" and consumes the "]". Three dots make an open template; otherwise a
  // comma-separated list of names follows, each with an optional GUID. WriteTemplate writes the
  // result out again.
  HRESULT ParseRestriction(Template& tmpl) {
    Token t = Next();
    if (t.kind == Tok::Dot) {
      for (int i = 0; i < 2; ++i) {
        t = Next();
        if (t.kind != Tok::Dot) return Unexpected(t, "in \"[...]\"");
      }
      t = Next();
      if (t.kind != Tok::CBracket) return Unexpected(t, "after \"[...\"");
      tmpl.restriction = Restriction::Open;
      return S_OK;
    }
    tmpl.restriction = Restriction::Restricted;
    for (;;) {
      if (t.kind != Tok::Name) return Unexpected(t, "in a template's restriction");
      Allowed a;
      a.name = std::string(t.text);
      t = Next();
      if (t.kind == Tok::Guid) {
        a.guid = guid_;
        a.hasGuid = true;
        t = Next();
      }
      tmpl.allowed.push_back(std::move(a));
      if (t.kind == Tok::CBracket) return S_OK;
      if (t.kind != Tok::Comma) return Unexpected(t, "in a template's restriction");
      t = Next();
    }
  }

  // --- Data values.
  bool TakeListValue(std::int64_t* i, double* d) {
    // Gives the next list value both as an integer and as a floating-point number, since only the
    // caller knows the member's type. It needs listLeft_ to be set, which also means that the list
    // is not empty.
    const unsigned char* at = list_.list + static_cast<std::size_t>(listPos_) *
                                               (list_.kind == Tok::FloatList && float64_ ? 8 : 4);
    if (list_.kind == Tok::IntList) {
      *i = ReadU32(at);
      *d = static_cast<double>(static_cast<std::uint32_t>(*i));
    } else if (float64_) {
      std::memcpy(d, at, 8);
      *i = ToInteger(*d);
    } else {
      float f;
      std::memcpy(&f, at, 4);
      *d = f;
      *i = ToInteger(*d);
    }
    if (++listPos_ >= list_.count) listLeft_ = false;
    return true;
  }
  static std::int64_t ToInteger(double d) {
    // Converting a double outside the target's range is undefined, so such values give 0; the
    // limits lie just inside 2^63. The negated test also catches a NaN, for which both comparisons
    // are false.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
  }

  bool ReadNumber(std::int64_t* i, double* d, bool needValue = true) {
    // A list can cover several members, so a pending one is used up before a new token is read.
    // Separators are skipped whatever their number or kind: "1;2;;" and "1,2" give the same two
    // values.
    if (listLeft_) return TakeListValue(i, d);
    for (;;) {
      // Applies to this one token. The flag is true again before anything else is lexed, since
      // array sizes need real values.
      convert_ = needValue;
      const Token t = Next();
      convert_ = true;
      switch (t.kind) {
        case Tok::Comma:
        case Tok::Semicolon: continue;
        case Tok::Integer:
          *i = t.integer;
          *d = static_cast<double>(t.integer);
          return true;
        case Tok::Float:
          *d = t.real;
          *i = ToInteger(t.real);
          return true;
        case Tok::IntList:
        case Tok::FloatList:
          // TakeListValue needs at least one value, so an empty list is passed over like a
          // separator.
          if (t.count == 0) continue;
          list_ = t;
          listPos_ = 0;
          listLeft_ = true;
          return TakeListValue(i, d);
        default: Unexpected(t, "where a number belongs"); return false;
      }
    }
  }

  bool ReadString(std::string_view* s) {
    if (listLeft_) {
      Fail(D3DXFERR_PARSEERROR, "a number where a string belongs");
      return false;
    }
    for (;;) {
      const Token t = Next();
      if (t.kind == Tok::Comma || t.kind == Tok::Semicolon) continue;
      if (t.kind == Tok::String) {
        *s = t.text;
        return true;
      }
      Unexpected(t, "where a string belongs");
      return false;
    }
  }

  // Reads one built-in value and appends it to the document's data in its packed size. *value
  // matters for integer types, which ReadMembers may use as an array size. On failure the error is
  // already recorded.
  bool ReadPrimitive(Prim prim, std::int64_t* value, bool needValue) {
    std::string& out = doc_.data;
    // The value must still be consumed and narrowed as if it were stored, so that both modes read
    // the same number of elements: 65537 as a WORD size is 1.
    if (!keepData_) {
      std::string_view s;
      if (prim == Prim::String) return ReadString(&s);
      std::int64_t i = 0;
      double d = 0.0;
      if (!ReadNumber(&i, &d, needValue)) return false;
      *value = prim == Prim::Word ? static_cast<std::int64_t>(static_cast<std::uint16_t>(i))
               : prim == Prim::Sword ? static_cast<std::int64_t>(static_cast<std::int16_t>(i))
               : prim == Prim::Dword ? static_cast<std::int64_t>(static_cast<std::uint32_t>(i))
               : prim == Prim::Sdword ? static_cast<std::int64_t>(static_cast<std::int32_t>(i))
               : prim == Prim::Char ? static_cast<std::int64_t>(static_cast<std::int8_t>(i))
                                    : static_cast<std::int64_t>(static_cast<std::uint8_t>(i));
      return true;
    }
    if (prim == Prim::String) {
      std::string_view s;
      if (!ReadString(&s)) return false;
      // The packed form is null-terminated and the next member starts behind the null, so a string
      // is cut at its first null byte. Without one, end is npos and the whole text is kept.
      const std::size_t end = s.find('\0');
      out.append(s.substr(0, end));
      out.push_back('\0');
      return true;
    }
    std::int64_t i = 0;
    double d = 0.0;
    if (!ReadNumber(&i, &d)) return false;
    switch (prim) {
      case Prim::Float: {
        const float f = static_cast<float>(d);
        out.append(reinterpret_cast<const char*>(&f), 4);
        break;
      }
      case Prim::Double: out.append(reinterpret_cast<const char*>(&d), 8); break;
      case Prim::Word:
      case Prim::Sword: {
        // Out-of-range values wrap, and *value comes from the stored bits: -1 is stored as FF FF
        // and gives 65535 for WORD and -1 for SWORD.
        const auto w = static_cast<std::uint16_t>(i);
        out.append(reinterpret_cast<const char*>(&w), 2);
        *value = prim == Prim::Word ? static_cast<std::int64_t>(w) : static_cast<std::int16_t>(w);
        break;
      }
      case Prim::Dword:
      case Prim::Sdword: {
        const auto w = static_cast<std::uint32_t>(i);
        out.append(reinterpret_cast<const char*>(&w), 4);
        *value = prim == Prim::Dword ? static_cast<std::int64_t>(w) : static_cast<std::int32_t>(w);
        break;
      }
      default: {
        const auto b = static_cast<std::uint8_t>(i);
        out.push_back(static_cast<char>(b));
        *value = prim == Prim::Char ? static_cast<std::int8_t>(b) : b;
        break;
      }
    }
    return true;
  }

  // Reads a template's members in declaration order, calling itself for nested templates. The
  // slots are local, so each nested object has its own sizes: the MeshFace "3;0,1,2;" puts 3 in
  // slot 0 and then reads 3 indices, 16 bytes in all.
  HRESULT ReadMembers(const Template& tmpl) {
    std::int64_t slots[kMaxSizeMembers] = {};
    for (const Member& m : tmpl.members) {
      // A member without dimensions keeps a count of 1. Several sizes are multiplied, and a size
      // of 0 gives no elements.
      std::uint64_t count = 1;
      for (std::size_t k = 0; k < m.dims.size(); ++k) {
        std::int64_t n = m.dimSlots[k] >= 0 ? slots[m.dimSlots[k]] : m.dims[k].constant;
        // Keeps the product within 32 bits by dividing before it multiplies: 65536 times 65536
        // fails, because 65536 is more than 0xFFFFFFFF / 65536 = 65535.
        if (n < 0 || n > 0xFFFFFFFFll || (n > 0 && count > 0xFFFFFFFFull / static_cast<std::uint64_t>(n))) {
          return Fail(D3DXFERR_BADARRAYSIZE, "array \"%s\" of template \"%s\" has a bad size", m.name.c_str(),
                      tmpl.name.c_str());
        }
        count *= static_cast<std::uint64_t>(n);
      }
      // Charged before the loop, so a huge size is refused before an element is read. Elements of
      // a template without members consume no input, so the end of the file would not stop the
      // loop.
      budget_ -= static_cast<std::int64_t>(count);
      if (budget_ < 0) {
        return Fail(D3DXFERR_BADARRAYSIZE, "array \"%s\" of template \"%s\" is larger than the file",
                    m.name.c_str(), tmpl.name.c_str());
      }
      for (std::uint64_t e = 0; e < count; ++e) {
        if (m.nested) {
          HRESULT hr = ReadMembers(*m.nested);
          if (FAILED(hr)) return hr;
        } else {
          std::int64_t value = 0;
          if (!ReadPrimitive(m.prim, &value, m.sizeSlot >= 0)) return hr_;
          if (m.sizeSlot >= 0) slots[m.sizeSlot] = value;
        }
      }
    }
    return S_OK;
  }

  // --- Objects.
  HRESULT ParseObject(const Token& type, int depth, ID3DXFileData** out) {
    // Parses one object after its template name, which the caller has consumed: an optional name
    // and GUID, the members, then children up to the closing brace.
    const std::string typeName(type.text);
    const Template* tmpl = doc_.Find(typeName);
    if (!tmpl) return Fail(D3DXFERR_BADTYPE, "unknown template \"%s\"", typeName.c_str());
    if (depth > kMaxObjectDepth) return Fail(D3DXFERR_PARSEERROR, "objects nested deeper than %d", kMaxObjectDepth);
    // Added before its contents are known, so a parent precedes its children in nodes. On an error
    // it stays half filled, and the caller drops the whole document.
    ID3DXFileData& node = doc_.nodes.emplace_back();
    node.doc_ = &doc_;
    node.template_ = tmpl;
    Token t = Next();
    if (t.kind == Tok::Name) {
      node.name_ = std::string(t.text);
      t = Next();
    }
    if (t.kind == Tok::Guid) {
      // Copied at once, since the next GUID token overwrites guid_.
      node.id_ = guid_;
      node.hasId_ = true;
      t = Next();
    }
    if (t.kind != Tok::OBrace) return Unexpected(t, ("after \"" + typeName + "\"").c_str());
    // Members are read before children, so the object's own values form one unbroken stretch that
    // an offset and a size describe. Without keepData both are 0.
    node.dataOffset_ = doc_.data.size();
    HRESULT hr = ReadMembers(*tmpl);
    if (FAILED(hr)) return hr;
    node.dataSize_ = doc_.data.size() - node.dataOffset_;
    // Values left in the list would otherwise be taken for those of the next object.
    if (listLeft_) {
      return Fail(D3DXFERR_PARSEERROR, "object \"%s\" holds more values than template \"%s\"", node.name_.c_str(),
                  typeName.c_str());
    }
    for (;;) {
      t = Next();
      switch (t.kind) {
        case Tok::Comma:
        case Tok::Semicolon: continue;
        case Tok::CBrace: *out = &node; return S_OK;
        // A brace where a child could start is a reference to an object defined elsewhere, by
        // name, GUID or both. It becomes a node of its own, and Resolve fills in the target.
        case Tok::OBrace: {
          ID3DXFileData& ref = doc_.nodes.emplace_back();
          ref.doc_ = &doc_;
          ref.reference_ = true;
          t = Next();
          bool named = false;
          if (t.kind == Tok::Name) {
            ref.name_ = std::string(t.text);
            named = true;
            t = Next();
          }
          if (t.kind == Tok::Guid) {
            ref.id_ = guid_;
            ref.hasId_ = true;
            t = Next();
          }
          if (!named && !ref.hasId_) return Unexpected(t, "in a reference");
          if (t.kind != Tok::CBrace) return Unexpected(t, "after a reference");
          node.children_.push_back(&ref);
          break;
        }
        case Tok::Name: {
          ID3DXFileData* child = nullptr;
          hr = ParseObject(t, depth + 1, &child);
          if (FAILED(hr)) return hr;
          node.children_.push_back(child);
          break;
        }
        case Tok::End:
          return Fail(D3DXFERR_PARSEERROR, "object \"%s\" of template \"%s\" has no closing \"}\"",
                      node.name_.c_str(), typeName.c_str());
        default: return Unexpected(t, ("in object of template \"" + typeName + "\"").c_str());
      }
    }
  }

  // Links references to objects at any depth of the document. The GUID is tried first, and the
  // name only when that finds nothing; a reference that matches neither stays without a target,
  // and GetChild reports it as not found.
  void Resolve() {
    std::unordered_map<std::string, ID3DXFileData*> byName;
    std::vector<ID3DXFileData*> withId;
    for (ID3DXFileData& n : doc_.nodes) {
      if (n.reference_) continue;
      // emplace keeps an existing entry, so the first object in the file wins when a name is used
      // twice.
      if (!n.name_.empty()) byName.emplace(n.name_, &n);
      if (n.hasId_) withId.push_back(&n);
    }
    for (ID3DXFileData& n : doc_.nodes) {
      if (!n.reference_) continue;
      if (n.hasId_) {
        for (ID3DXFileData* c : withId) {
          if (IsEqualGUID(c->id_, n.id_)) {
            n.target_ = c;
            break;
          }
        }
      }
      if (!n.target_ && !n.name_.empty()) {
        auto it = byName.find(n.name_);
        if (it != byName.end()) n.target_ = it->second;
      }
    }
  }

  Document& doc_;
  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  const unsigned char* tokenStart_ = nullptr;
  bool keepData_ = true;
  // False only while ReadNumber lexes a value that is not needed.
  bool convert_ = true;
  GUID guid_{};  // of the last GUID token
  bool binary_ = false;
  bool float64_ = false;
  // The list being used up, with listPos_ as the index of its next value. It outlives a single
  // member, because one binary list may hold the values of several.
  Token list_;
  std::uint32_t listPos_ = 0;
  bool listLeft_ = false;
  std::int64_t budget_ = 0;
  std::string error_;
  HRESULT hr_ = S_OK;
};

// --- Binary writer.
class Writer {
 public:
  // Appends to out without clearing it. float64 sets the width of all floating-point values, so
  // DOUBLE members are narrowed in a 32-bit file.
  Writer(std::vector<std::uint8_t>& out, bool float64) : out_(out), float64_(float64) {}

  void Header() {
    const char* h = float64_ ? "xof 0303bin 0064" : "xof 0303bin 0032";
    out_.insert(out_.end(), h, h + 16);
  }
  void Item(const detail_xfile::Item& item) {
    if (item.tmpl) {
      WriteTemplate(*item.tmpl);
    } else {
      WriteObject(*item.object);
    }
  }

 private:
  void Word(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void Dword(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // An id, a 32-bit length and the characters without a terminator, as LexBinary reads them for id
  // 1.
  void Name(std::string_view s) {
    Word(1);
    Dword(static_cast<std::uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void Guid(const GUID& g) {
    Word(5);
    Dword(g.Data1);
    Word(g.Data2);
    Word(g.Data3);
    out_.insert(out_.end(), g.Data4, g.Data4 + 8);
  }
  void Integer(std::uint32_t v) {
    Word(3);
    Dword(v);
  }

  // Writes the tokens that ParseTemplate expects, in the same order. Nested templates and array
  // sizes go out by name and are looked up again on reading.
  void WriteTemplate(const Template& t) {
    Word(31);
    Name(t.name);
    Word(10);
    Guid(t.guid);
    for (const Member& m : t.members) {
      if (m.array) Word(52);
      if (m.nested) {
        Name(m.nested->name);
      } else {
        // Indexed by Prim, in the order of its enumerators. Uchar and Byte share 45, so a BYTE
        // member comes back as UCHAR, with the same size and range.
        static const std::uint16_t kTokens[] = {0, 40, 41, 42, 43, 44, 45, 45, 46, 47, 49};
        Word(kTokens[static_cast<int>(m.prim)]);
      }
      if (!m.name.empty()) Name(m.name);
      for (const Dim& d : m.dims) {
        Word(14);
        if (d.member >= 0) {
          Name(t.members[static_cast<std::size_t>(d.member)].name);
        } else {
          Integer(d.constant);
        }
        Word(15);
      }
      Word(20);
    }
    if (t.restriction == Restriction::Open) {
      Word(14);
      Word(18);
      Word(18);
      Word(18);
      Word(15);
    } else if (t.restriction == Restriction::Restricted) {
      Word(14);
      for (std::size_t i = 0; i < t.allowed.size(); ++i) {
        if (i) Word(19);
        Name(t.allowed[i].name);
        if (t.allowed[i].hasGuid) Guid(t.allowed[i].guid);
      }
      Word(15);
    }
    Word(11);
  }

  void WriteObject(const ID3DXFileData& o) {
    if (o.reference_) {
      // Uses the reference's own name and GUID, not those of its target, so an unresolved
      // reference is kept too.
      Word(10);
      if (!o.name_.empty()) Name(o.name_);
      if (o.hasId_) Guid(o.id_);
      Word(11);
      return;
    }
    Name(o.template_->name);
    if (!o.name_.empty()) Name(o.name_);
    if (o.hasId_) Guid(o.id_);
    Word(10);
    const std::string& data = o.doc_->data;
    const char* p = data.data() + o.dataOffset_;
    WriteData(*o.template_, p);
    // Has to come before the children: ParseObject refuses list values left over after the
    // members, so a list must end with its object.
    Flush();
    for (const ID3DXFileData* c : o.children_) WriteObject(*c);
    Word(11);
  }

  // The counterpart of ReadMembers: walks the template over the packed bytes and takes array sizes
  // from the slots. It checks no bounds, as the sizes were checked while packing, so the data must
  // have been parsed with keepData.
  void WriteData(const Template& t, const char*& p) {
    std::int64_t slots[kMaxSizeMembers] = {};
    for (const Member& m : t.members) {
      std::uint64_t count = 1;
      for (std::size_t k = 0; k < m.dims.size(); ++k) {
        count *= static_cast<std::uint64_t>(m.dimSlots[k] >= 0 ? slots[m.dimSlots[k]] : m.dims[k].constant);
      }
      for (std::uint64_t e = 0; e < count; ++e) {
        if (m.nested) {
          WriteData(*m.nested, p);
          continue;
        }
        std::int64_t v = 0;
        switch (m.prim) {
          case Prim::String: {
            // Pending values go out first, so that the string keeps its place among them. At most
            // one of the two lists holds anything.
            FlushInts();
            FlushFloats();
            const std::size_t n = std::strlen(p);
            Word(2);
            Dword(static_cast<std::uint32_t>(n));
            out_.insert(out_.end(), p, p + n);
            // LexBinary skips these 4 bytes as the string's terminator; 20 is the id of the
            // semicolon.
            Dword(20);
            p += n + 1;
            continue;
          }
          case Prim::Float: {
            float f;
            std::memcpy(&f, p, 4);
            p += 4;
            // Only the other list is flushed, so neighbouring values gather in one: the 11 floats
            // of a Material become a single list.
            FlushInts();
            floats_.push_back(f);
            continue;
          }
          case Prim::Double: {
            double d;
            std::memcpy(&d, p, 8);
            p += 8;
            FlushInts();
            floats_.push_back(d);
            continue;
          }
          case Prim::Word: v = static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)); p += 2; break;
          case Prim::Sword: v = static_cast<std::int16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)); p += 2; break;
          case Prim::Dword: v = ReadU32(reinterpret_cast<const unsigned char*>(p)); p += 4; break;
          case Prim::Sdword: v = static_cast<std::int32_t>(ReadU32(reinterpret_cast<const unsigned char*>(p))); p += 4; break;
          case Prim::Char: v = static_cast<signed char>(*p); p += 1; break;
          default: v = static_cast<unsigned char>(*p); p += 1; break;
        }
        if (m.sizeSlot >= 0) slots[m.sizeSlot] = v;
        FlushFloats();
        // Signed values are widened to 32 bits: an SWORD of -1 goes out as FF FF FF FF, and the
        // reader's narrowing makes it -1 again.
        ints_.push_back(static_cast<std::uint32_t>(v));
      }
    }
  }

  void Flush() {
    FlushInts();
    FlushFloats();
  }
  void FlushInts() {
    if (ints_.empty()) return;
    Word(6);
    Dword(static_cast<std::uint32_t>(ints_.size()));
    for (std::uint32_t v : ints_) Dword(v);
    ints_.clear();
  }
  void FlushFloats() {
    if (floats_.empty()) return;
    Word(7);
    Dword(static_cast<std::uint32_t>(floats_.size()));
    for (double d : floats_) {
      if (float64_) {
        std::uint8_t b[8];
        std::memcpy(b, &d, 8);
        out_.insert(out_.end(), b, b + 8);
      } else {
        const float f = static_cast<float>(d);
        std::uint8_t b[4];
        std::memcpy(b, &f, 4);
        out_.insert(out_.end(), b, b + 4);
      }
    }
    floats_.clear();
  }

  std::vector<std::uint8_t>& out_;
  bool float64_;
  std::vector<std::uint32_t> ints_;
  // Kept as doubles, so that DOUBLE members keep their precision in a 64-bit file.
  std::vector<double> floats_;
};

}  // namespace detail_xfile

using detail_xfile::Document;

// ---------------------------------------------------------------------------
// ID3DXFileData.

unsigned long ID3DXFileData::AddRef() {
  // Data objects have no count of their own: a reference to one keeps the whole document alive.
  doc_->AddRef();
  return doc_->refs;
}

// With the last reference the document goes and takes this object with it, so the object must not
// be touched afterwards.
unsigned long ID3DXFileData::Release() { return doc_->Release(); }

const std::string& ID3DXFileData::NameText() const {
  // A reference without a target still tells the name it was looking for.
  return reference_ && target_ ? target_->name_ : name_;
}

const std::string& ID3DXFileData::TemplateName() const {
  static const std::string kNone;
  const ID3DXFileData* t = Target();
  return t && t->template_ ? t->template_->name : kNone;
}

std::string_view ID3DXFileData::Data() const {
  const ID3DXFileData* t = Target();
  if (!t) return {};
  return std::string_view(doc_->data).substr(t->dataOffset_, t->dataSize_);
}

// Works in two calls: a null name asks for the size, then the text is copied. The size includes
// the terminator, so "Cube" needs 5; a smaller buffer gives D3DXFERR_BADVALUE and leaves *size as
// it was.
HRESULT ID3DXFileData::GetName(char* name, SIZE_T* size) const {
  if (!size) return E_INVALIDARG;
  const std::string& n = NameText();
  if (!name) {
    *size = n.size() + 1;
    return S_OK;
  }
  if (*size < n.size() + 1) return D3DXFERR_BADVALUE;
  std::memcpy(name, n.c_str(), n.size() + 1);
  *size = n.size() + 1;
  return S_OK;
}

// Succeeds with a zeroed GUID when the object has none, so the return code does not tell whether
// there was one.
HRESULT ID3DXFileData::GetId(GUID* id) const {
  if (!id) return E_INVALIDARG;
  const ID3DXFileData* t = Target();
  *id = t && t->hasId_ ? t->id_ : GUID{};
  return S_OK;
}

HRESULT ID3DXFileData::GetType(GUID* type) const {
  if (!type) return E_INVALIDARG;
  const ID3DXFileData* t = Target();
  if (!t) return D3DXFERR_NOTFOUND;
  *type = t->template_->guid;
  return S_OK;
}

// Points straight into the document's data, so nothing is copied and Unlock has nothing to do. The
// pointer is good while a reference to the document is held. Values are packed without padding, so
// they need not be aligned.
HRESULT ID3DXFileData::Lock(SIZE_T* size, const void** data) {
  if (!size || !data) return E_INVALIDARG;
  const ID3DXFileData* t = Target();
  if (!t) return D3DXFERR_NOTFOUND;
  *size = t->dataSize_;
  *data = doc_->data.data() + t->dataOffset_;
  return S_OK;
}

HRESULT ID3DXFileData::Unlock() { return S_OK; }

HRESULT ID3DXFileData::GetChildren(SIZE_T* count) const {
  if (!count) return E_INVALIDARG;
  const ID3DXFileData* t = Target();
  if (!t) return D3DXFERR_NOTFOUND;
  *count = t->children_.size();
  return S_OK;
}

HRESULT ID3DXFileData::GetChild(SIZE_T index, ID3DXFileData** child) {
  if (!child) return E_INVALIDARG;
  *child = nullptr;
  const ID3DXFileData* t = Target();
  if (!t) return D3DXFERR_NOTFOUND;
  if (index >= t->children_.size()) return D3DXFERR_NOMOREOBJECTS;
  ID3DXFileData* c = t->children_[index];
  // A resolved child is handed out as the reference node itself, whose methods go on to the
  // target. An unresolved one fails here, though GetChildren counts it.
  if (c->reference_ && !c->target_) return D3DXFERR_NOTFOUND;
  doc_->AddRef();
  *child = c;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Enumeration and file objects.

unsigned long ID3DXFileEnumObject::AddRef() {
  doc_->AddRef();
  return doc_->refs;
}

unsigned long ID3DXFileEnumObject::Release() { return doc_->Release(); }

HRESULT ID3DXFileEnumObject::GetChildren(SIZE_T* count) const {
  if (!count) return E_INVALIDARG;
  *count = doc_->top.size();
  return S_OK;
}

HRESULT ID3DXFileEnumObject::GetChild(SIZE_T index, ID3DXFileData** child) {
  if (!child) return E_INVALIDARG;
  *child = nullptr;
  // Top-level entries are real objects, since Run refuses a "{" there, so there is no check for
  // unresolved references.
  if (index >= doc_->top.size()) return D3DXFERR_NOMOREOBJECTS;
  doc_->AddRef();
  *child = doc_->top[index];
  return S_OK;
}

// The registry starts empty, so even the standard templates have to be registered before files can
// rely on them.
ID3DXFile::ID3DXFile() : registry_(std::make_shared<detail_xfile::Registry>()) {}
ID3DXFile::~ID3DXFile() = default;

unsigned long ID3DXFile::Release() {
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

namespace detail_xfile {

// The standard templates, read once for the process.
const std::vector<std::shared_ptr<const Template>>& StandardTemplates() {
  // A function-local static: the text is parsed on first use and only once, even with several
  // threads. The vector is not freed, so the returned reference stays valid.
  static const auto* templates = [] {
    auto* out = new std::vector<std::shared_ptr<const Template>>;
    auto* doc = new Document;
    doc->base = std::make_shared<Registry>();
    Parser parser(*doc, reinterpret_cast<const unsigned char*>(kStandardXTemplates), kStandardXTemplatesSize);
    // Copying the shared pointers keeps the templates alive after the temporary document is
    // released. Their nested pointers stay within this list, since base was empty.
    if (SUCCEEDED(parser.Run(true))) *out = doc->own.owned;
    doc->Release();
    return out;
  }();
  return *templates;
}

}  // namespace detail_xfile

// Adds the templates declared in an X file to the registry. They may use those registered before,
// and one with a known name takes the place of the older. After a parse error the registry is
// unchanged and lastError_ holds the reason.
HRESULT ID3DXFile::RegisterTemplates(const void* data, SIZE_T size) {
  lastError_.clear();
  if (!data) return E_INVALIDARG;
  auto* base = static_cast<detail_xfile::Registry*>(registry_.get());
  // Copy-on-write: enumerations in flight keep the registry they began with.
  if (data == kStandardXTemplates && size == kStandardXTemplatesSize) {
    auto next = std::make_shared<detail_xfile::Registry>(*base);
    for (const auto& t : detail_xfile::StandardTemplates()) next->Add(t);
    registry_ = next;
    return S_OK;
  }
  auto* doc = new Document;
  doc->base = std::static_pointer_cast<const detail_xfile::Registry>(registry_);
  detail_xfile::Parser parser(*doc, static_cast<const unsigned char*>(data), size);
  const HRESULT hr = parser.Run(true);
  if (FAILED(hr)) {
    lastError_ = parser.error();
  } else {
    auto next = std::make_shared<detail_xfile::Registry>(*base);
    for (auto& t : doc->own.owned) next->Add(t);
    registry_ = next;
  }
  doc->Release();
  return hr;
}

// Parses a whole file from memory and hands out its enumerator. The document keeps copies of what
// it needs, so the source memory may go once this returns.
HRESULT ID3DXFile::CreateEnumObject(const void* source, DWORD loadOptions, ID3DXFileEnumObject** out) {
  lastError_.clear();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Memory is the one source accepted. Masking out XFILELOAD_NODATA lets that option be combined
  // with it.
  if (!source || (loadOptions & ~XFILELOAD_NODATA) != D3DXF_FILELOAD_FROMMEMORY) return E_INVALIDARG;
  const auto* memory = static_cast<const D3DXF_FILELOADMEMORY*>(source);
  if (!memory->lpMemory) return E_INVALIDARG;
  auto* doc = new Document;
  doc->base = std::static_pointer_cast<const detail_xfile::Registry>(registry_);
  detail_xfile::Parser parser(*doc, static_cast<const unsigned char*>(memory->lpMemory), memory->dSize,
                              (loadOptions & XFILELOAD_NODATA) == 0);
  const HRESULT hr = parser.Run(false);
  if (FAILED(hr)) {
    lastError_ = parser.error();
    doc->Release();
    return hr;
  }
  *out = &doc->enumObject;
  // The document's first reference passes to the caller with the enumerator, so no AddRef is
  // needed.
  return S_OK;
}

HRESULT D3DXFileCreate(ID3DXFile** out) {
  if (!out) return E_INVALIDARG;
  *out = new ID3DXFile;
  return S_OK;
}

// Converts an X file, text or binary, by parsing it and writing its items again. Only templates
// that the file itself declares are written, so a reader of the result needs the others
// registered.
HRESULT WriteBinaryXFile(const void* data, std::size_t size, std::vector<std::uint8_t>* out, std::string* error,
                         bool float64) {
  if (!data || !out) return E_INVALIDARG;
  ID3DXFile* file = nullptr;
  D3DXFileCreate(&file);
  // Comes first, so that files which use standard templates without declaring them can be read.
  HRESULT hr = file->RegisterTemplates(kStandardXTemplates, kStandardXTemplatesSize);
  ID3DXFileEnumObject* e = nullptr;
  if (SUCCEEDED(hr)) {
    D3DXF_FILELOADMEMORY memory{data, size};
    hr = file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY, &e);
  }
  if (FAILED(hr)) {
    // Has to be fetched before Release deletes the file object.
    if (error) *error = file->LastError();
    file->Release();
    return hr;
  }
  // A failed parse returns earlier and leaves *out untouched. The document holds its own copies by
  // now, so data may even lie inside *out.
  out->clear();
  detail_xfile::Writer writer(*out, float64);
  writer.Header();
  for (const detail_xfile::Item& item : e->doc_->order) writer.Item(item);
  e->Release();
  file->Release();
  return S_OK;
}
