// Reading sprite files: header, sections, parts, frame points and the
// compilation of the animation scripts into command codes. Every count,
// offset and length is checked against the file size.
#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/file_path.h"
#include "platform/sound.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/texture.h"
#include "sys/codepage.h"
#include "sys/file.h"

namespace detail_sprite_file {

// Views a byte buffer that it does not own. The typed reads and Name check no bounds themselves,
// so the range must first pass Fits or Section, or the header size test in LoadSpriteFile.
struct Reader {
  const std::uint8_t* bytes;
  std::size_t size;
  std::string* reason;

  // Returns false so that a caller can report and leave in one statement. Text beyond 255
  // characters is cut. The format attribute counts from 2 because the implicit this is argument 1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *reason = text;
    return false;
  }
  // [offset, offset + length) lies inside the file.
  bool Fits(std::int64_t offset, std::int64_t length) const {
    // The length is compared with what remains after the offset, so no sum can wrap. The
    // subtraction is reached only once offset <= size holds. With size 100, offset 96 takes length
    // 4 but not 5, and offset 100 takes length 0.
    return offset >= 0 && length >= 0 && static_cast<std::uint64_t>(offset) <= size &&
           static_cast<std::uint64_t>(length) <= size - static_cast<std::uint64_t>(offset);
  }
  bool Section(const char* what, std::int64_t offset, std::int64_t length) {
    if (Fits(offset, length)) return true;
    return Fail("%s runs past the end of the file (offset %lld, size %zu)", what, static_cast<long long>(offset),
                size);
  }
  std::int16_t I16(std::size_t at) const {
    // Copying bytes allows any alignment, which a pointer cast would not. The value comes out in
    // the byte order of the host.
    std::int16_t v;
    std::memcpy(&v, bytes + at, 2);
    return v;
  }
  std::uint16_t U16(std::size_t at) const {
    std::uint16_t v;
    std::memcpy(&v, bytes + at, 2);
    return v;
  }
  std::int32_t I32(std::size_t at) const {
    std::int32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  }
  float F32(std::size_t at) const {
    float v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  }
  // Stops at the first zero byte or at the bound, so a field filled to its last byte without a
  // terminator is still read correctly.
  std::string Name(std::size_t at, std::size_t bound) const {
    const char* p = reinterpret_cast<const char*>(bytes + at);
    return std::string(p, strnlen(p, bound));
  }
};

// Marks an unused value in the fixed-pair form of the frame points, where reading of a pair stops
// at the first one.
constexpr std::int32_t kNoPoint = 0x7fff7fff;

// Collapses "." and ".." lexically; false when ".." climbs above the start.
bool Canonical(const std::string& path, std::string* out) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::size_t from = 0;
  // The <= lets the loop see the empty piece after a trailing slash. Empty pieces are dropped
  // below, so doubled and trailing slashes vanish: "/a/./b//c/" becomes "/a/b/c".
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string piece = path.substr(from, to - from);
    if (piece == "..") {
      // For "a/../../b" the first ".." removes "a" and the second finds nothing left, so the path
      // is refused. An absolute path may not climb above "/" either.
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    from = to + 1;
  }
  *out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) *out += (i ? "/" : "") + parts[i];
  return true;
}

// Joins a texture name to the sprite's folder; empty when the name is
// absolute or the result leaves the program folder.
std::string TexturePath(const std::string& spritePath, std::string name) {
  // Backslashes go first, so the tests below and Canonical need to know just one separator.
  std::replace(name.begin(), name.end(), '\\', '/');
  // A second character ':' means a drive prefix such as "c:", which would escape the join with the
  // sprite's folder just as a leading slash would.
  if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':')) return {};
  std::string folder = spritePath;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::size_t slash = folder.find_last_of('/');
  // The slash stays on the folder so that the name can be appended directly. A sprite path without
  // a slash gives an empty folder.
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  std::string out, root;
  if (!Canonical(folder + name, &out)) return {};
  // The result stays under the program's data folder.
  std::string program = sys::WideToCp932(sys::ProgramFolder());
  // The prefix test below compares bytes, so the program folder needs the same separators and the
  // same canonical form as the joined path.
  std::replace(program.begin(), program.end(), '\\', '/');
  if (!Canonical(program, &root)) return {};
  // A root that reduces to nothing or to "/" has no prefix to compare, so the canonical path is
  // returned as it is.
  if (root.empty() || root == "/") return out;
  // The character after the prefix must be a slash. With root "/game", "/game/a.bmp" passes, while
  // "/game2/a.bmp" and "/game" itself are refused. The comparison is case-sensitive.
  if (out.compare(0, root.size(), root) != 0 || out.size() <= root.size() || out[root.size()] != '/') return {};
  return out;
}

// The script compiler of one animation block.
struct Compiler {
  // The one command buffer of the whole sprite. Each animation gets its own Compiler, which
  // appends behind the blocks of the earlier ones.
  std::vector<std::uint8_t>* out;
  SpriteData* data;
  SpriteResources* resources;
  SpriteAnimation* animation;
  std::string* reason;
  // Once set, this flag and badFrame stay set. They end the loops in Run, and LoadSpriteFile turns
  // them into the error message.
  bool overflow = false;
  bool badFrame = false;

  // Writes the low byte first. The limit is tested before either byte is stored, so a code is
  // written whole or not at all.
  void Put16(std::uint16_t v) {
    if (out->size() + 2 > SpriteData::kCommandLimit) {
      overflow = true;
      return;
    }
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Stores the bit pattern as two codes, low half first: 1.0f is 0x3f800000 and becomes 0x0000,
  // then 0x3f80.
  void PutF(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put16(static_cast<std::uint16_t>(v));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  // The unsigned cast keeps bytes of 0x80 and above from counting as blanks where char is signed,
  // since they would be negative there.
  static bool Blank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == ','; }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  // Decimal with an optional fraction; a leading '-' where signed.
  static double Number(const char*& p, const char* end, bool signedValue) {
    // Moves the caller's pointer past what was read. If no number stands there, the result is 0
    // and the pointer stays where it was, so the caller's loop decides what the character means.
    bool negative = false;
    if (signedValue && p < end && *p == '-') {
      negative = true;
      ++p;
    }
    // The cap of 1e12 keeps a long run of digits within the range of the 64-bit cast in Trunc16.
    double v = 0;
    while (p < end && Digit(*p)) v = std::min(v * 10 + (*p++ - '0'), 1e12);
    if (p < end && *p == '.') {
      ++p;
      double scale = 0.1;
      while (p < end && Digit(*p)) {
        v += (*p++ - '0') * scale;
        scale *= 0.1;
      }
    }
    return negative ? -v : v;
  }
  // Going through a signed 64-bit integer makes values outside the range wrap instead of being
  // undefined: -1 gives 0xffff and 65536 gives 0.
  static std::uint16_t Trunc16(double v) { return static_cast<std::uint16_t>(static_cast<std::int64_t>(v)); }
  // Frame numbers share the code stream with the commands, so one from kSprFirstCode up would read
  // as a command. Such a number sets badFrame, which makes the load fail. The duration in force is
  // added to the total for each frame shown.
  void Frame(std::uint16_t frame, int duration) {
    if (frame >= kSprFirstCode) badFrame = true;
    Put16(frame);
    animation->totalMs += duration;
    animation->frames += 1;
  }

  // Turns script text into codes and leaves the end code to the caller. "s50p1-3" yields
  // kSprDuration, 50, kSprList, 1, 2, 3, kSprListEnd, with totalMs up by 150 and frames by 3. The
  // codeStart offset is where the buffer is cut back if the script is rejected.
  void Run(const char* p, const char* end, std::size_t codeStart) {
    // Frames listed before the first 's' count 20 ms each towards the total.
    int duration = 20;
    while (p < end && !overflow && !badFrame) {
      if (Blank(*p)) {
        ++p;
        continue;
      }
      // Setting bit 0x20 folds upper-case letters to lower case, so "S50" and "s50" mean the same.
      const char c = static_cast<char>(*p | 0x20);
      if (c == 's') {
        ++p;
        // The number must follow the letter directly, because Number skips no blanks. In "s 50"
        // the duration is 0 and the "5" is then met as an unknown command.
        const std::uint16_t v = Trunc16(Number(p, end, true));
        Put16(kSprDuration);
        Put16(v);
        // Takes the wrapped 16-bit value, so totalMs is summed from the same number that the code
        // stream carries.
        duration = v;
      } else if (c == 'p') {
        ++p;
        Put16(kSprList);
        // Starting from 0 lets a list open with a range: "p-3" gives frames 1, 2 and 3.
        int previous = 0;
        while (p < end && !badFrame) {
          if (Blank(*p)) {
            ++p;
            continue;
          }
          const char item = *p;
          const char lower = static_cast<char>(item | 0x20);
          if (Digit(item)) {
            const std::uint16_t f = Trunc16(Number(p, end, false));
            Frame(f, duration);
            previous = f;
          } else if (item == '-') {
            ++p;
            const int last = Trunc16(Number(p, end, false));
            // The start of the range was already written as a plain number, so counting goes on
            // from the one after it. A falling range such as "5-3" adds nothing and leaves
            // previous at 5.
            for (int f = previous + 1; f <= last && !badFrame; ++f) Frame(static_cast<std::uint16_t>(f), duration);
            if (last > previous) previous = last;
          } else if (item == '(') {
            ++p;
            const char* close = p;
            while (close < end && *close != ')') ++close;
            // The name is cut to 63 characters, but p still moves past the whole bracket. Without
            // a closing bracket the rest of the script is taken as the name and the list ends
            // there.
            const std::string name(p, std::min<std::size_t>(close - p, 63));
            p = close < end ? close + 1 : end;
            // The slots are shared by all animations of the sprite. When they are used up, or the
            // sound does not load, no code is written and the list simply goes on.
            if (data->soundCount < SpriteData::kSoundSlots) {
              DSSound* sound = resources->LoadSound(name);
              if (sound) {
                data->sounds[data->soundCount] = sound;
                Put16(kSprSound);
                Put16(static_cast<std::uint16_t>(data->soundCount));
                ++data->soundCount;
              }
            }
          } else if (lower >= 'a' && lower <= 'z' && lower != 'm' && lower != 'n' && lower != 'p' && lower != 's') {
            ++p;
            Put16(kSprEvent);
            // Events are numbered from 'a' as 0, so 'c' is stored as 2. An event clears plain, as
            // a non-zero move does.
            Put16(static_cast<std::uint16_t>(lower - 'a'));
            animation->plain = false;
          } else {
            // The character is left unread for the outer loop, so a command letter closes the list
            // and starts the next command. In "p1s50p2" frame 1 lasts 20 ms and frame 2 lasts 50
            // ms. An 'n' also lands here and is then an unknown command.
            break;
          }
        }
        Put16(kSprListEnd);
      } else if (c == 'm') {
        ++p;
        float v[3] = {};
        // Family 0 stores a move as two 16-bit integers, the other family as three floats. Numbers
        // missing from the script count as 0.
        const int n = data->family == 0 ? 2 : 3;
        for (int i = 0; i < n; ++i) {
          while (p < end && (*p == ' ' || *p == ',')) ++p;
          v[i] = static_cast<float>(Number(p, end, true));
        }
        Put16(kSprMove);
        if (data->family == 0) {
          Put16(static_cast<std::uint16_t>(static_cast<std::int64_t>(v[0])));
          Put16(static_cast<std::uint16_t>(static_cast<std::int64_t>(v[1])));
          // Tests the truncated values that were stored, not the floats: "m0.5,0" is written as 0,
          // 0 and leaves plain untouched.
          if (static_cast<std::int16_t>(static_cast<std::int64_t>(v[0])) != 0 ||
              static_cast<std::int16_t>(static_cast<std::int64_t>(v[1])) != 0)
            animation->plain = false;
        } else {
          for (float f : v) {
            PutF(f);
            if (f != 0.0f) animation->plain = false;
          }
        }
      } else {
        // Unknown command: the animation keeps no codes.
        out->resize(codeStart);
        // The buffer now ends at codeStart again. The caller still adds kSprEnd, so the block
        // keeps its length field, its name and an end code.
        animation->plain = true;
        return;
      }
    }
  }
};

}  // namespace detail_sprite_file

using detail_sprite_file::Reader;

D3DTexture* SpriteResources::LoadTexture(const std::string& path, int mipLevels) {
  // GetTexture is steered through this global, so it is changed just around the call and put back
  // before the result is tested, which covers failure too.
  const int saved = TextureMipLevels;
  TextureMipLevels = MipMap ? mipLevels : 1;
  D3DTexture* texture = nullptr;
  const HRESULT hr = GetTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
  TextureMipLevels = saved;
  if (FAILED(hr)) return nullptr;
  return texture;
}

DSSound* SpriteResources::LoadSound(const std::string& name) {
  // A null result means the script compiler leaves the sound out, so a missing sound device or
  // file does not fail the sprite, while a missing texture does.
  if (!DirectSound::Instance()) return nullptr;
  const char* file = GetFilePath(CurrentDataPathTable, 9, name.c_str());
  if (!file) return nullptr;
  DSSound* sound = nullptr;
  if (FAILED(DirectSound::CreateWaveBuffer(file, &sound, 0x88, 0, 1.0f))) return nullptr;
  return sound;
}

// Checks the layout of all sections first, then loads textures, compiles scripts and builds the
// frame index. On false, reason holds the message and data may be partly filled.
bool LoadSpriteFile(const std::uint8_t* bytes, std::size_t size, SpriteData* data, int mipLevels,
                    SpriteResources* resources, std::string* reason) {
  Reader r{bytes, size, reason};
  if (size < 12) return r.Fail("the header runs past the end of the file (size %zu)", size);
  int version = -1;
  bool hasTable = false;
  int pointKind = 0;  // 0 none, 1 fixed pairs, 2 counted lists
  static const struct {
    const char* magic;
    int family, points;
    bool table;
  } kVersions[] = {{"SPA5", 0, 2, true}, {"SPA4", 0, 2, false}, {"SPA3", 0, 1, false}, {"SPA2", 0, 0, false},
                   {"SPX5", 1, 2, true}, {"SPX4", 1, 2, false}, {"SPX3", 1, 1, false}, {"SPX0", 1, 0, false}};
  // The bound must match the number of rows in kVersions. Just the four magic bytes are compared,
  // since the file holds no terminator after them.
  for (std::size_t i = 0; i < 8; ++i) {
    if (std::memcmp(bytes, kVersions[i].magic, 4) == 0) {
      version = static_cast<int>(i);
      data->family = kVersions[i].family;
      pointKind = kVersions[i].points;
      hasTable = kVersions[i].table;
      break;
    }
  }
  if (version < 0) {
    char shown[5] = {};
    // Bytes outside printable ASCII are shown as '?', which keeps the message readable for a file
    // of another kind.
    for (int i = 0; i < 4; ++i) shown[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7f) ? static_cast<char>(bytes[i]) : '?';
    return r.Fail("unknown magic \"%s\"", shown);
  }
  // The counts are signed in the file. Negative ones act as 0 in the size checks and loops here,
  // while data keeps the raw values.
  const int T = std::max<int>(r.I16(4), 0), C = std::max<int>(r.I16(6), 0), P = std::max<int>(r.I16(8), 0),
            A = std::max<int>(r.I16(10), 0);
  data->textureCount = r.I16(4);
  data->partCount = r.I16(6);
  data->pointListCount = r.I16(8);
  data->animationCount = r.I16(10);
  if (T > SpriteData::kTextureSlots) return r.Fail("texture count %d is above 256", T);

  // Without a section table the sections follow one another as textures, points, parts and
  // animations, and next carries the end of each to the start of the following one. With a table,
  // each offset comes from the file.
  std::int64_t textureAt = 12, pointsAt = 0, partsAt = 0, extrasAt = 0, animationsAt = 0;
  if (hasTable) {
    if (!r.Section("section table", 12, 24)) return false;
    textureAt = r.I32(16);
    pointsAt = r.I32(20);
    partsAt = r.I32(24);
    extrasAt = r.I32(28);
    animationsAt = r.I32(32);
  }
  // Textures.
  if (!r.Section("texture table", textureAt, static_cast<std::int64_t>(T) * 256)) return false;
  std::int64_t next = textureAt + static_cast<std::int64_t>(T) * 256;

  // Frame points.
  if (!hasTable) pointsAt = next;
  if (pointKind == 1) {
    if (!r.Section("frame-point section", pointsAt, static_cast<std::int64_t>(P) * 8)) return false;
    data->framePoints.resize(P);
    for (int i = 0; i < P; ++i) {
      for (int k = 0; k < 2; ++k) {
        const std::int32_t v = r.I32(pointsAt + i * 8 + k * 4);
        // Leaves just the inner loop. A marker in second place gives a list of one value, and a
        // marker in first place gives an empty list whatever follows it.
        if (v == detail_sprite_file::kNoPoint) break;
        data->framePoints[i].push_back(v);
      }
    }
    next = pointsAt + static_cast<std::int64_t>(P) * 8;
    data->hasFramePoints = true;
  } else if (pointKind == 2) {
    data->framePoints.resize(P);
    std::int64_t at = pointsAt;
    for (int i = 0; i < P; ++i) {
      if (!r.Section("frame-point section", at, 4)) return false;
      const std::int32_t n = r.I32(at);
      if (n < 0) return r.Fail("frame-point list %d has a negative count (%d)", i, n);
      // The list must fit in the file before resize runs, so a huge count is refused instead of
      // being allocated.
      if (!r.Section("frame-point section", at + 4, static_cast<std::int64_t>(n) * 4)) return false;
      data->framePoints[i].resize(n);
      if (n) std::memcpy(data->framePoints[i].data(), bytes + at + 4, static_cast<std::size_t>(n) * 4);
      at += 4 + static_cast<std::int64_t>(n) * 4;
    }
    next = at;
    data->hasFramePoints = true;
  }

  // Parts.
  if (!hasTable) partsAt = next;
  if (!r.Section("part table", partsAt, static_cast<std::int64_t>(C) * 16)) return false;
  data->parts.resize(C);
  for (int i = 0; i < C; ++i) {
    const std::size_t at = partsAt + static_cast<std::size_t>(i) * 16;
    SpritePart& part = data->parts[i];
    part.texture = r.U16(at);
    if (part.texture >= SpriteData::kTextureSlots)
      return r.Fail("part %d has texture index %d (256 slots)", i, part.texture);
    part.frame = r.U16(at + 2);
    part.left = r.I16(at + 4);
    part.top = r.I16(at + 6);
    // The file stores width and height, while the part keeps edges: left 10 and width 32 give
    // right 42.
    part.right = part.left + r.I16(at + 8);
    part.bottom = part.top + r.I16(at + 10);
    part.offsetX = r.I16(at + 12);
    part.offsetY = r.I16(at + 14);
  }
  next = partsAt + static_cast<std::int64_t>(C) * 16;
  // An extras offset of 0 means that the file has no such section.
  if (hasTable && extrasAt != 0) {
    if (!r.Section("part extras", extrasAt, 4)) return false;
    const std::int32_t n = r.I32(extrasAt);
    if (n < 0) return r.Fail("part extras have a negative count (%d)", n);
    if (!r.Section("part extras", extrasAt + 4, static_cast<std::int64_t>(n) * 28)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::size_t at = extrasAt + 4 + static_cast<std::size_t>(i) * 28;
      const std::uint16_t frame = r.U16(at), k = r.U16(at + 2);
      std::size_t first = 0;
      while (first < data->parts.size() && data->parts[first].frame != frame) ++first;
      // A record names a frame and the k-th part of it, counted from the first match. With part
      // frames 4, 4, 7, the record (4, 1) reaches part 1, while (4, 2) lands on frame 7 and is
      // skipped. This relies on the parts of one frame being adjacent.
      const std::size_t target = first + k;
      if (target >= data->parts.size() || data->parts[target].frame != frame) continue;
      SpritePart& part = data->parts[target];
      part.rotX = r.F32(at + 4);
      part.rotY = r.F32(at + 8);
      part.rotZ = r.F32(at + 12);
      part.scaleX = r.F32(at + 16);
      part.scaleY = r.F32(at + 20);
      part.scaleZ = r.F32(at + 24);
    }
  }

  // Animation records.
  if (!hasTable) animationsAt = next;
  if (!r.Section("animation table", animationsAt, static_cast<std::int64_t>(A) * 36)) return false;

  // Textures are loaded once the layout is known to fit.
  for (int i = 0; i < T; ++i) {
    const std::size_t at = textureAt + static_cast<std::size_t>(i) * 256;
    // Each 256-byte record is a name field of 252 bytes followed by a 4-byte blend value.
    data->textureBlend[i] = r.I32(at + 252);
    const std::string name = r.Name(at, 252);
    const std::string path = detail_sprite_file::TexturePath(data->path, name);
    if (path.empty()) return r.Fail("texture %d name \"%s\" refused", i, name.c_str());
    data->textures[i] = resources->LoadTexture(path, mipLevels);
    if (!data->textures[i]) return r.Fail("texture %d \"%s\" failed to load", i, path.c_str());
  }

  data->commands.reserve(4096);
  data->animations.reserve(A);
  for (int i = 0; i < A; ++i) {
    const std::size_t at = animationsAt + static_cast<std::size_t>(i) * 36;
    const std::string name = r.Name(at, 32);
    // Both values have 16 bits, so a script has to start within the first 64 KiB of the file.
    const std::uint16_t scriptAt = r.U16(at + 32), scriptLength = r.U16(at + 34);
    if (!r.Fits(scriptAt, scriptLength))
      return r.Fail("script of animation %d runs past the end of the file (offset %u, length %u, size %zu)", i,
                    scriptAt, scriptLength, size);
    SpriteAnimation animation;
    std::vector<std::uint8_t>& out = data->commands;
    // Positions are kept as offsets because the buffer may move in memory as it grows.
    animation.block = static_cast<std::uint32_t>(out.size());
    detail_sprite_file::Compiler compiler{&out, data, resources, &animation, reason};
    // Holds the place of the block length, which is known and filled in only after the script is
    // compiled.
    compiler.Put16(0);
    animation.name = static_cast<std::uint32_t>(out.size());
    // Running up to and including name.size() writes the terminating zero as well.
    for (std::size_t k = 0; k <= name.size() && !compiler.overflow; ++k) {
      if (out.size() + 1 > SpriteData::kCommandLimit) compiler.overflow = true;
      else out.push_back(k < name.size() ? static_cast<std::uint8_t>(name[k]) : 0);
    }
    // Pads so that the codes start at an even offset. In a first block named "WALK", 2 length
    // bytes and 5 name bytes make 7, and one zero brings the codes to offset 8.
    if (out.size() % 2 && !compiler.overflow) {
      if (out.size() + 1 > SpriteData::kCommandLimit) compiler.overflow = true;
      else out.push_back(0);
    }
    animation.codes = static_cast<std::uint32_t>(out.size());
    if (!compiler.overflow) {
      const char* text = reinterpret_cast<const char*>(bytes + scriptAt);
      compiler.Run(text, text + scriptLength, animation.codes);
      compiler.Put16(kSprEnd);
    }
    if (compiler.badFrame) return r.Fail("animation %d shows a frame number of 0xff00 or above", i);
    // The block length is stored in 16 bits, so one block may not exceed 0xffff bytes even while
    // the whole buffer is within its limit.
    if (compiler.overflow || out.size() - animation.block > 0xffff)
      return r.Fail("compiled scripts exceed %zu bytes (animation %d)", SpriteData::kCommandLimit, i);
    // Counts the block from its own length field on, so adding it to the block offset gives the
    // start of the next block.
    const std::uint16_t length = static_cast<std::uint16_t>(out.size() - animation.block);
    out[animation.block] = static_cast<std::uint8_t>(length);
    out[animation.block + 1] = static_cast<std::uint8_t>(length >> 8);
    std::string key = name;
    // Upper-cases ASCII letters for the lookup key; the name inside the block keeps its spelling.
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    data->names.emplace(key, i);
    data->animations.push_back(animation);
  }
  data->commands.shrink_to_fit();

  // Frame lookup: part indices sorted by frame, stable.
  data->byFrame.resize(data->parts.size());
  for (std::size_t i = 0; i < data->parts.size(); ++i) data->byFrame[i] = static_cast<std::uint32_t>(i);
  // Part frames 7, 4, 4 give byFrame 1, 2, 0 and byFrameKey 4, 4, 7. Stability keeps the parts of
  // one frame in file order.
  std::stable_sort(data->byFrame.begin(), data->byFrame.end(),
                   [data](std::uint32_t a, std::uint32_t b) { return data->parts[a].frame < data->parts[b].frame; });
  data->byFrameKey.resize(data->byFrame.size());
  for (std::size_t i = 0; i < data->byFrame.size(); ++i) data->byFrameKey[i] = data->parts[data->byFrame[i]].frame;
  return true;
}
