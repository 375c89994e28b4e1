#pragma once
// The object model of CellAnimator projects: a project file
// ("CellAnimatorProject"), its cell maps ("CellAnimatorCellMap", named cells
// cut out of images) and anime packs ("CellAnimatorAnimePack", a part tree
// and its keyframed animations), read from UTF-8 XML. Texts come out in
// CP932. Names and base folders read from the files are combined with the
// project's folder; a result outside the program folder and the user folder
// is refused (logged, treated as missing).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/variant.h"

#include <unordered_map>

namespace tinyxml2 {
class XMLElement;
}
class D3DTexture;

namespace articulated {

// Attribute tags, in file-text order ("CELL" ... "USER").
enum AttributeTag : int {
  kTagCELL = 0, kTagPOSX, kTagPOSY, kTagPOSZ, kTagROTX, kTagROTY, kTagROTZ, kTagSCLX, kTagSCLY,
  kTagALPH, kTagPRIO, kTagFLPH, kTagFLPV, kTagHIDE, kTagVCOL, kTagVERT, kTagPVTX, kTagPVTY,
  kTagANCX, kTagANCY, kTagSIZX, kTagSIZY, kTagIFLH, kTagIFLV, kTagUVTX, kTagUVTY, kTagUVRZ,
  kTagUVSX, kTagUVSY, kTagBNDR, kTagUSER,
  kTagCount
};

// Interpolation kinds of a key ("ipType").
enum InterpolationType : int {
  kIpInvalid = -1, kIpNone = 0, kIpLinear = 1, kIpHermite = 2, kIpBezier = 3,
  kIpAcceleration = 4, kIpDeceleration = 5,
};

// Enumeration texts to values; -1 (0 for the interpolation type) for any
// other text. Case-sensitive.
int WrapModeFromText(const std::string& text);        // clamp repeat mirror
int FilterModeFromText(const std::string& text);      // nearest linear
int SortModeFromText(const std::string& text);        // prio z
int PartTypeFromText(const std::string& text);        // null normal text instance
int BoundsTypeFromText(const std::string& text);      // none quad aabb circle circle_smin circle_smax
int InheritTypeFromText(const std::string& text);     // parent self
int AlphaBlendTypeFromText(const std::string& text);  // mix mul add sub
int InterpolationFromText(const std::string& text);   // invalid none linear hermite bezier acceleration deceleration
int AttributeTagFromText(const std::string& text);    // -1 outside the table
const char* AttributeTagText(int tag);                // "" outside the table

struct Point2 {
  float x = 0;
  float y = 0;
};

struct KeyframeCurve {
  float startTime = 0;
  float startValue = 0;
  float endTime = 0;
  float endValue = 0;
  // Filled by the evaluation with the times of the two keys in between.
  float startKeyTime = 0;
  float endKeyTime = 0;
};

// None, a number (float), a text, or a table of values by element name.
using KeyframeValue = varune::variant_t;

// Reads the fields of one element. The interface reads nothing.
class ISsXmlArchiver {
 public:
  virtual int GetKind() const { return 0; }
  virtual ~ISsXmlArchiver() = default;
  virtual bool ReadCurve(const char* name, KeyframeCurve* curve);
  virtual bool ReadPoint(const char* name, Point2* point);
  virtual bool ReadText(const char* name, std::string* text);
  virtual bool ReadTextList(const char* name, std::vector<std::string>* list);
  virtual bool ReadBool(const char* name, bool* value);
  virtual bool ReadFloat(const char* name, float* value);
  virtual bool ReadInt(const char* name, int* value);
  virtual bool ReadAttributeInt(const char* name, int* value);
  virtual bool ReadAttributeText(const char* name, std::string* text);
};

// The XML reader over one element (null: every read fails).
class CaXmlIArchiver : public ISsXmlArchiver {
 public:
  explicit CaXmlIArchiver(const tinyxml2::XMLElement* element) : element_(element) {}
  int GetKind() const override { return 1; }
  bool ReadCurve(const char* name, KeyframeCurve* curve) override;
  bool ReadPoint(const char* name, Point2* point) override;
  bool ReadText(const char* name, std::string* text) override;
  bool ReadTextList(const char* name, std::vector<std::string>* list) override;
  bool ReadBool(const char* name, bool* value) override;
  bool ReadFloat(const char* name, float* value) override;
  bool ReadInt(const char* name, int* value) override;
  bool ReadAttributeInt(const char* name, int* value) override;
  bool ReadAttributeText(const char* name, std::string* text) override;

  const tinyxml2::XMLElement* element() const { return element_; }
  const tinyxml2::XMLElement* Child(const char* name) const;

 private:
  const tinyxml2::XMLElement* element_;
};

class CaCell {
 public:
  virtual ~CaCell() = default;
  void Read(ISsXmlArchiver& ar);

  std::string name;
  Point2 pos;
  Point2 size;
  Point2 pivot;
  bool rotated = false;
};

class CaCellMap {
 public:
  virtual ~CaCellMap() = default;
  void Read(ISsXmlArchiver& ar);

  std::string name;
  std::string imagePath;
  Point2 pixelSize;
  bool overrideTexSettings = false;
  int wrapMode = -1;
  int filterMode = -1;
  std::vector<CaCell> cells;

  // Filled by the project cache.
  std::unordered_map<std::string, const CaCell*> cellMap;  // first cell of a name
  std::shared_ptr<D3DTexture> texture;
  float uPerPixel = 0;
  float vPerPixel = 0;
};

class CaAnimationSettings {
 public:
  virtual ~CaAnimationSettings() = default;
  void Read(ISsXmlArchiver& ar);

  int fps = 0;
  int frameCount = 0;
  int sortMode = -1;
  Point2 canvasSize;
  Point2 pivot;
};

class CaPart {
 public:
  CaPart();
  virtual ~CaPart() = default;
  void Read(ISsXmlArchiver& ar);

  std::string name;
  int arrayIndex = 0;
  int parentIndex = 0;
  int type = -1;
  int boundsType = -1;
  int inheritType = -1;
  int alphaBlendType = -1;
  int show = 0;
  int locked = 0;
  float inheritRates[kTagCount];
};

class CaModel {
 public:
  virtual ~CaModel() = default;
  void Read(ISsXmlArchiver& ar);

  std::vector<CaPart> parts;
};

class CaKeyframe {
 public:
  virtual ~CaKeyframe() = default;
  void Read(ISsXmlArchiver& ar);

  int time = 0;
  int ipType = kIpNone;
  KeyframeCurve curve;
  KeyframeValue value;
};

class CaAttribute {
 public:
  virtual ~CaAttribute() = default;
  void Read(ISsXmlArchiver& ar);
  // The key at a time, or null.
  const CaKeyframe* KeyAt(int time) const;

  int tag = -1;
  std::vector<CaKeyframe> keyframes;       // file order
  std::map<int, std::size_t> timeMap;      // time -> index of the first key with it
};

class CaPartAnime {
 public:
  virtual ~CaPartAnime() = default;
  void Read(ISsXmlArchiver& ar);

  std::string partName;
  std::vector<CaAttribute> attributes;

  // Filled by the project cache.
  const CaPart* part = nullptr;
  const CaPartAnime* parentAnime = nullptr;  // nearest animated ancestor
};

class CaAnimation {
 public:
  virtual ~CaAnimation() = default;
  void Read(ISsXmlArchiver& ar);

  std::string name;
  CaAnimationSettings settings;
  std::vector<CaPartAnime> partAnimes;
};

class CaAnimePack {
 public:
  virtual ~CaAnimePack() = default;
  void Read(ISsXmlArchiver& ar);

  CaAnimationSettings settings;
  std::string name;
  CaModel model;
  std::vector<std::string> cellmapNames;
  std::vector<CaAnimation> animations;

  // Filled by the project cache.
  std::unordered_map<std::string, CaAnimation*> animationMap;  // upper-cased name
  std::vector<CaCellMap*> cellMapList;  // per "cellmapNames" entry, null when not found
};

class CaProject {
 public:
  virtual ~CaProject() = default;
  void Read(ISsXmlArchiver& ar);

  std::string animeBaseDirectory;
  std::string cellMapBaseDirectory;
  std::string imageBaseDirectory;
  std::string exportBaseDirectory;
  bool queryExportBaseDirectory = false;
  int wrapMode = -1;
  std::vector<std::string> cellmapNames;
  std::vector<std::string> animepackNames;
  std::vector<std::unique_ptr<CaAnimePack>> animePacks;  // in name order, failed ones left out
  std::vector<std::unique_ptr<CaCellMap>> cellMaps;
  std::string projectDirectory;  // up to and including the last '\' or '/'

  // Filled by the project cache.
  std::unordered_map<std::string, CaAnimePack*> packMap;  // upper-cased name
};

// Deepest nesting of keyframe value tables; deeper values read as none.
constexpr int kMaxValueDepth = 32;
// Longest combined path of a pack or cell map.
constexpr std::size_t kMaxCombinedPath = 1024;

// Paths in the thread code page (CP932). None when the file is missing or
// not well-formed XML (logged with the path, the line and the error name).
std::unique_ptr<CaProject> LoadSsProject(const char* path);
std::unique_ptr<CaCellMap> LoadSsCellMap(const char* path);
std::unique_ptr<CaAnimePack> LoadSsAnimePack(const char* path);
// The same over bytes already read; `path` names the file in log lines and
// gives the project's folder.
std::unique_ptr<CaProject> ParseSsProject(const void* bytes, std::size_t size, const char* path);
std::unique_ptr<CaCellMap> ParseSsCellMap(const void* bytes, std::size_t size, const char* path);
std::unique_ptr<CaAnimePack> ParseSsAnimePack(const void* bytes, std::size_t size, const char* path);

// Combines a folder and a base folder read from a file into a folder with a
// trailing '/', then a name into a path: '\' becomes '/', "." and ".."
// collapse. Empty, with *reason set, when a part read from the file is
// absolute (or has a drive or UNC form), ".." climbs above the root, the
// path is longer than kMaxCombinedPath, or it leaves the program folder and
// the user folder.
std::string CombineDataPath(const std::string& folder, const std::string& base, const std::string& name,
                            std::string* reason);

}  // namespace articulated
