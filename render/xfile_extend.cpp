/*
 * Turns the text beside a mesh into a list of entries, one per block, that can then be looked up
 * by kind and name. LoadXFileExtend derives the text's path from the mesh path, checks that it
 * exists and loads it; Parse then receives the first token. Parse opens an entry for each block,
 * ParseAttributes walks the keywords of that block, and ParseAttribute reads their values into the
 * entry. All three move the same token position of the loader base class, so each must stop
 * exactly where the next one expects to go on. Path cutting is shared with MakeSiblingPath.
 */
#include "render/xfile_extend.h"

#include "platform/file_access.h"
#include "platform/text.h"
#include "sys/codepage.h"
#include "vlib/sjis.h"

namespace detail_xfile_extend {

// Message formats. Where there is a %s it receives the refused token, so a text passed to Error as
// the format needs exactly that one. kNoName has none and is passed as an argument of "%s"
// instead.
constexpr const char* kBadEntry = "拡張データの記述が間違ってます。%s";
constexpr const char* kNoName = "名前の指定がありません。";
constexpr const char* kBlend = "ブレンドの指定が間違ってます。%s";
constexpr const char* kLayer = "レイヤーの指定が間違ってます。%s";
constexpr const char* kZEnable = "Ｚバッファチェックの指定が間違ってます。%s";
constexpr const char* kZWrite = "Ｚバッファ書き込みの指定が間違ってます。%s";
constexpr const char* kCull = "カリングの指定が間違ってます。%s";
constexpr const char* kTrans = "トランスの指定が間違ってます。%s";
constexpr const char* kWater = "水面の指定が間違ってます。%s";
constexpr const char* kReflectCaster = "特殊な映り込み対象物の指定が間違ってます。%s";
constexpr const char* kBump = "バンプの指定が間違ってます。%s";
constexpr const char* kCubeMap = "キューブマップの指定が間違ってます。%s";
constexpr const char* kNormalMap = "法線マップの指定が間違ってます。%s";
constexpr const char* kMulti = "マルチレイヤ－の指定が間違ってます。%s";
constexpr const char* kScroll = "スクロールの指定が間違ってます。%s";
constexpr const char* kAnime = "アニメーションの指定が間違ってます。%s";
constexpr const char* kCaster = "キャスターの指定が間違ってます。%s";
constexpr const char* kReceiver = "レシーバーの指定が間違ってます。%s";
constexpr const char* kZBias = "Ｚバイアスの指定が間違ってます。%s";
constexpr const char* kTrace = "トレースの指定が間違ってます。%s";

// Able to clear as well as set, because an entry starts with Caster and Receiver on and a 0 in the
// text has to take them away.
void SetBit(std::uint32_t& flags, std::uint32_t bit, bool on) {
  if (on) {
    flags |= bit;
  } else {
    flags &= ~bit;
  }
}

// A path cut like the C library's _splitpath: drive ("c:"), folder (with
// its last separator), file name and extension (with its dot).
struct PathParts {
  std::string_view drive, folder, file, extension;
};

// The parts are views into the caller's text and live no longer than it does. "c:\m.1\rock.x"
// gives "c:", "\m.1\", "rock" and ".x".
PathParts Split(std::string_view path) {
  PathParts parts;
  // The character before the colon must be a single byte; a lead byte there would be the first
  // half of a two-byte character.
  if (path.size() >= 2 && path[1] == ':' && !varune::sjis::is_lead_byte(static_cast<unsigned char>(path[0]))) {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  std::size_t name_start = 0;
  std::size_t dot = std::string_view::npos;
  // Steps by whole characters: the second byte of a Shift-JIS character can have the code of a
  // backslash, and a walk by bytes would cut the folder in the middle of it.
  for (std::size_t i = 0; i < path.size(); i += varune::sjis::char_size(path, i)) {
    if (path[i] == '\\' || path[i] == '/') {
      name_start = i + 1;
      // A dot seen before a separator belongs to a folder name, so it is forgotten.
      dot = std::string_view::npos;
    } else if (path[i] == '.') {
      // The last dot wins: "rock.old.x" has the extension ".x".
      dot = i;
    }
  }
  parts.folder = path.substr(0, name_start);
  const std::string_view rest = path.substr(name_start);
  if (dot == std::string_view::npos) {
    parts.file = rest;
  } else {
    // dot counts from the start of path but rest begins at name_start. For "\m\rock.x" these are 7
    // and 3, so the file name is 4 characters long.
    parts.file = rest.substr(0, dot - name_start);
    parts.extension = rest.substr(dot - name_start);
  }
  return parts;
}

}  // namespace detail_xfile_extend

CXFileExtend::CXFileExtend() : CTextLoader("CXFileExtend") {}

CXFileExtend::~CXFileExtend() = default;

void CXFileExtend::AddEntry(std::int32_t kind) { entries.emplace_back(kind); }

// With duplicate blocks the earliest wins. The result points into entries, so adding an entry can
// invalidate it.
const SXFileMaterialExtend* CXFileExtend::Find(std::int32_t kind, std::string_view entry_name) const {
  for (const SXFileMaterialExtend& e : entries)
    if (e.kind == kind && varune::sjis::iequals(e.name, entry_name)) return &e;
  return nullptr;
}

// Each round must start on a block keyword. ParseAttributes leaves the next one unread for the
// loop to fetch. A null first token gives no entries and succeeds.
bool CXFileExtend::Parse(const char* first) {
  namespace d = detail_xfile_extend;
  for (const char* t = first; t; t = NextToken()) {
    const int keyword = FindTextKeyword(t);
    if (keyword != kKwTexture && keyword != kKwMaterial) {
      Error(TextLoaderMessage(d::kBadEntry).c_str(), t);
      return false;
    }
    // The entry is appended before its name and attributes are read, since both are written
    // through entries.back().
    AddEntry(keyword == kKwTexture ? SXFileMaterialExtend::kTexture : SXFileMaterialExtend::kMaterial);
    // Whatever comes next is the name.
    const char* entry_name = NextToken();
    if (!entry_name) {
      Error("%s", TextLoaderMessage(d::kNoName).c_str());
      return false;
    }
    entries.back().name = entry_name;
    if (!ParseAttributes()) return false;
  }
  return true;
}

bool CXFileExtend::ParseAttributes() {
  namespace d = detail_xfile_extend;
  // The reference holds because nothing is appended to entries while the block is read.
  SXFileMaterialExtend& entry = entries.back();
  for (const char* t = NextToken(); t; t = NextToken()) {
    const int keyword = FindTextKeyword(t);
    if (keyword == kKwTexture || keyword == kKwMaterial) {
      // Without this, Parse would fetch the block's name where it expects the keyword and refuse
      // it.
      PutBack();
      return true;
    }
    // Relies on the attribute keywords lying together between kKwBlend and kKwLightDisable; a new
    // one has to be placed between them.
    if (keyword < kKwBlend || keyword > kKwLightDisable) {
      Error(TextLoaderMessage(d::kBadEntry).c_str(), t);
      return false;
    }
    if (!ParseAttribute(keyword, entry)) return false;
  }
  return true;
}

// Reads the values of one keyword and stores them. The optional readers give a positive result for
// a value, 0 for none and a negative one for an error. Values stored before an error stay in the
// entry.
bool CXFileExtend::ParseAttribute(int keyword, SXFileMaterialExtend& e) {
  namespace d = detail_xfile_extend;
  namespace F = MaterialFlag;
  // Reports the keyword's message with the current token and fails.
  auto fail = [this](const char* message) {
    Error(TextLoaderMessage(message).c_str(), Quoted());
    return false;
  };
  // A value word of the keyword, or -1.
  auto word = [this](int first, int last) {
    const int w = FindTextKeyword(NextToken());
    // A range test, so it depends on the order of the word constants.
    return w >= first && w <= last ? w : -1;
  };
  int i = 0, j = 0, k = 0;
  float r = 0.0f;
  const char* name = nullptr;
  switch (keyword) {
    case kKwBlend: {
      const int w = word(kWordNone, kWordSub);
      if (w < 0) return fail(d::kBlend);
      // Stored as the distance from kWordNone: "none" is 0 and the next word 1. Reordering the
      // words would change the stored numbers.
      e.blend = w - kWordNone;
      return true;
    }
    case kKwLayer:
      // The cast makes a negative number huge, so one comparison refuses both ends: -1 becomes
      // 4294967295.
      if (!ReadInt(&i) || static_cast<std::uint32_t>(i) > 15u) return fail(d::kLayer);
      e.layer = i;
      return true;
    case kKwZEnable: {
      // The range also admits words of other keywords, such as "none"; those and -1 fall through
      // to the failure below.
      const int w = word(kWordNone, kWordCcwCw);
      if (w == kWordTrue) e.zenable = 1;
      else if (w == kWordFalse) e.zenable = 0;
      else if (w == kWordUseW) e.zenable = 2;
      else return fail(d::kZEnable);
      return true;
    }
    case kKwZWrite: {
      const int w = word(kWordNone, kWordCcwCw);
      if (w == kWordTrue) e.zwrite = 1;
      else if (w == kWordFalse) e.zwrite = 0;
      else if (w == kWordOnly) e.zwrite = 2;
      else return fail(d::kZWrite);
      return true;
    }
    case kKwCull: {
      const int w = word(kWordNone, kWordCcwCw);
      // 1, 2 and 3 equal Direct3D's D3DCULL_NONE, D3DCULL_CW and D3DCULL_CCW. 12 and 13 are no
      // D3DCULL values and can't be set as a render state directly.
      if (w == kWordNone) e.cull = 1;
      else if (w == kWordCw) e.cull = 2;
      else if (w == kWordCcw) e.cull = 3;
      else if (w == kWordCwCcw) e.cull = 12;
      else if (w == kWordCcwCw) e.cull = 13;
      else return fail(d::kCull);
      return true;
    }
    case kKwPoket:
      // Poket, Clip and Trans each remove Opaque but not one another, so a block with two of them
      // carries both bits.
      e.flags = (e.flags & ~F::Opaque) | F::Poket;
      return true;
    case kKwClip:
      e.flags = (e.flags & ~F::Opaque) | F::Clip;
      return true;
    case kKwTrans: {
      e.flags = (e.flags & ~F::Opaque) | F::Trans;
      // Each value is tried only if the one before it was there, and got carries an error at any
      // depth to the single test at the end. "@trans 2 128" stores 2 and 128/255, about 0.5, and
      // leaves trans_value3 alone.
      int got = ReadOptionalReal(&r);
      if (got > 0) {
        e.trans_value1 = r;
        got = ReadOptionalInt(&i);
        if (got > 0) {
          e.trans_alpha = static_cast<float>(i) / 255.0f;
          got = ReadOptionalInt(&j);
          if (got > 0) e.trans_value3 = j;
        }
      }
      return got < 0 ? fail(d::kTrans) : true;
    }
    case kKwWater: {
      e.flags |= F::Water | F::WaterSecond;
      // Set again here so that a repeated keyword without numbers returns to the defaults.
      e.water_value1 = 0.06f;
      e.water_value2 = 0.02f;
      int got = ReadOptionalReal(&r);
      if (got > 0) {
        e.water_value1 = r;
        got = ReadOptionalReal(&r);
        if (got > 0) {
          e.water_value2 = r;
          // "@water 0.08 0" drops WaterSecond, while "@water 0.08" keeps it with 0.02.
          if (r == 0.0f) e.flags &= ~F::WaterSecond;
        }
      }
      return got < 0 ? fail(d::kWater) : true;
    }
    case kKwReflect:
      e.flags |= F::Reflect;
      return true;
    case kKwReflectCaster:
      if (!ReadInt(&i)) return fail(d::kReflectCaster);
      // Two bits rather than one, so that an entry without the keyword, having neither, differs
      // from one that says 0.
      e.flags |= i != 0 ? F::ReflectCasterOn : F::ReflectCasterOff;
      return true;
    case kKwBump:
    case kKwBumpMap: {
      if (!ReadName(&name)) return fail(d::kBump);
      e.flags |= F::Bump;
      e.bump_texture = name;
      const int got = ReadOptionalInt(&i);
      if (got > 0) e.bump_value = i;
      return got < 0 ? fail(d::kBump) : true;
    }
    case kKwCubeMap:
      if (!ReadName(&name)) return fail(d::kCubeMap);
      e.flags |= F::CubeMap;
      e.cube_texture = name;
      return true;
    case kKwNormalMap: {
      if (!ReadName(&name)) return fail(d::kNormalMap);
      e.flags |= F::NormalMap;
      e.normal_texture = name;
      const int got = ReadOptionalReal(&r);
      if (got > 0) e.normal_value = r;
      return got < 0 ? fail(d::kNormalMap) : true;
    }
    case kKwMulti: {
      if (!ReadName(&name)) return fail(d::kMulti);
      e.flags |= F::Multi;
      e.multi_texture = name;
      // Missing numbers leave the fields as they were: "@multi a.png 0.5" in a fresh entry gives
      // 0.5 and 1.
      int got = ReadOptionalReal(&r);
      if (got > 0) {
        e.multi_value1 = r;
        got = ReadOptionalReal(&r);
        if (got > 0) e.multi_value2 = r;
      }
      return got < 0 ? fail(d::kMulti) : true;
    }
    case kKwScroll: {
      if (!ReadInt(&i) || static_cast<std::uint32_t>(i) > 2u) return fail(d::kScroll);
      e.scroll_mode = i;
      // Stops at the first missing number; the remaining values are not touched.
      for (float& value : e.scroll_values) {
        const int got = ReadOptionalReal(&r);
        if (got < 0) return fail(d::kScroll);
        if (got == 0) break;
        value = r;
      }
      return true;
    }
    case kKwAnime:
      // The count is refused outside 0..kMaxAnimeFrames before anything is
      // made for it.
      if (!ReadInt(&i) || i < 0 || i > kMaxAnimeFrames) return fail(d::kAnime);
      if (!ReadReal(&r)) return fail(d::kAnime);
      // Cleared first because resize alone would keep the textures of an earlier list. Both
      // numbers have been read by now, so a bad interval leaves that list intact.
      e.anime_frames.clear();
      e.anime_frames.resize(static_cast<std::size_t>(i));
      e.anime_interval = r;
      return true;
    case kKwCaster:
      if (!ReadInt(&i)) return fail(d::kCaster);
      d::SetBit(e.flags, F::Caster, i != 0);
      return true;
    case kKwReceiver:
      if (!ReadInt(&i)) return fail(d::kReceiver);
      d::SetBit(e.flags, F::Receiver, i != 0);
      return true;
    case kKwZBias:
      if (!ReadReal(&r)) return fail(d::kZBias);
      // Out-of-range values are clamped, not refused: -1 becomes 0 and 20 becomes 16.
      if (r < 0.0f) r = 0.0f;
      if (r > 16.0f) r = 16.0f;
      e.zbias = r;
      return true;
    case kKwTrace:
      // All three numbers are read before a bit changes, so a failure leaves the trace bits as
      // they were.
      if (!ReadInt(&i) || !ReadInt(&j) || !ReadInt(&k)) return fail(d::kTrace);
      d::SetBit(e.flags, F::TraceX, i != 0);
      d::SetBit(e.flags, F::TraceY, j != 0);
      d::SetBit(e.flags, F::TraceZ, k != 0);
      return true;
    case kKwEffectOnly:
      e.flags |= F::EffectOnly;
      return true;
    case kKwNormalLight:
      e.flags |= F::NormalLight;
      return true;
    case kKwFogDisable:
      e.flags |= F::FogDisable;
      return true;
    case kKwLightDisable:
      e.flags |= F::LightDisable;
      return true;
    default:
      // Reached by a keyword that passes the range test in ParseAttributes but has no case here.
      return fail(detail_xfile_extend::kBadEntry);
  }
}

std::unique_ptr<CXFileExtend> LoadXFileExtend(const char* mesh_path) {
  if (!mesh_path) return nullptr;
  const detail_xfile_extend::PathParts parts = detail_xfile_extend::Split(mesh_path);
  std::string path;
  // The extension is replaced, not added to: "rock.x" and "rock" both lead to "rock.txt".
  path.append(parts.drive).append(parts.folder).append(parts.file).append(".txt");
  const std::wstring wide = MultiByteToWideString(path.c_str(), -1, sys::CP_THREAD_ACP);
  if (wide.empty() || !ResolveExistingPathW(wide.c_str())) return nullptr;
  auto reader = std::make_unique<CXFileExtend>();
  reader->LoadFile(path.c_str());
  return reader;
}

// The drive and folder of file are dropped: "d:\m\a.x" with "c:\tex\b.png" gives "d:\m\b.png".
std::string MakeSiblingPath(std::string_view base, std::string_view file) {
  const detail_xfile_extend::PathParts b = detail_xfile_extend::Split(base);
  const detail_xfile_extend::PathParts f = detail_xfile_extend::Split(file);
  std::string out;
  out.append(b.drive).append(b.folder).append(f.file).append(f.extension);
  return out;
}
