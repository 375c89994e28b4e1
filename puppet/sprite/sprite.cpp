// ISprite: loading and sharing of sprite data, the live list, starting and
// advancing animations.
#include "puppet/sprite/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "render/texture.h"

namespace detail_sprite {

std::vector<ISprite*>& Live() {
  static std::vector<ISprite*> live;
  return live;
}
std::vector<SpriteData*>& Loaded() {
  static std::vector<SpriteData*> loaded;
  return loaded;
}
int g_serial = 0;
// While UpdateAll runs: sprites destroyed during the pass.
bool g_inPass = false;
std::vector<ISprite*>& DestroyedInPass() {
  static std::vector<ISprite*> destroyed;
  return destroyed;
}
SpriteResources* g_resources = nullptr;

// Compares without regard to ASCII case or slash direction, so "Sprite\A.spr" and "sprite/a.spr"
// share one SpriteData.
bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x == '\\') x = '/';
    if (y == '\\') y = '/';
    if (x != y) return false;
  }
  return true;
}

// The name as the log shows it: sprite\<name> with the default extension.
std::string ShownName(const char* name) {
  std::string shown = std::string("sprite\\") + (name ? name : "");
  const std::size_t slash = shown.find_last_of("\\/");
  // The search starts at the last slash, so a dot in a folder name does not pass for an extension:
  // "a.b\c" still gets ".spr".
  if (shown.find('.', slash) == std::string::npos) shown += ".spr";
  return shown;
}

}  // namespace detail_sprite

using detail_sprite::Live;
using detail_sprite::Loaded;

// --- SpriteData ---

SpriteData::SpriteData() = default;

SpriteData::~SpriteData() {
  for (D3DTexture*& t : textures) {
    if (t) t->Release();
    t = nullptr;
  }
  for (DSSound*& s : sounds) {
    if (s) s->Release();
    s = nullptr;
  }
}

void SpriteData::Release() {
  if (--refCount > 0) return;
  auto& loaded = Loaded();
  // Leaves the list before deletion, so that Load cannot find and share data that is going away.
  loaded.erase(std::remove(loaded.begin(), loaded.end(), this), loaded.end());
  delete this;
}

const std::uint32_t* SpriteData::FrameParts(int frame, std::size_t* count) const {
  *count = 0;
  // The key has 16 bits; without the upper bound, frame 65537 would be cut down to 1 and find the
  // wrong parts.
  if (frame < 0 || frame > 0xffff || byFrameKey.empty()) return nullptr;
  const auto key = static_cast<std::uint16_t>(frame);
  // byFrameKey is sorted and runs parallel to byFrame, so equal keys mark one run of parts. With
  // keys 1, 3, 3, 7, frame 3 gives a count of 2 and a pointer to entry 1.
  const auto lo = std::lower_bound(byFrameKey.begin(), byFrameKey.end(), key);
  if (lo == byFrameKey.end() || *lo != key) return nullptr;
  const auto hi = std::upper_bound(lo, byFrameKey.end(), key);
  *count = static_cast<std::size_t>(hi - lo);
  return byFrame.data() + (lo - byFrameKey.begin());
}

const char* SpriteData::AnimationName(int index) const {
  if (index < 0 || index >= static_cast<int>(animations.size())) return nullptr;
  return reinterpret_cast<const char*>(commands.data() + animations[index].name);
}

std::size_t LoadedSpriteDataCount() { return Loaded().size(); }

void SetSpriteResources(SpriteResources* resources) { detail_sprite::g_resources = resources; }

// --- Construction and loading ---

ISprite::ISprite() : pivot(std::numeric_limits<float>::quiet_NaN()) {
  bounds = RECT{0, 0, 0, 0};
  serial = ++detail_sprite::g_serial;
  Live().push_back(this);
}

ISprite::~ISprite() {
  if (data) data->Release();
  data = nullptr;
  auto& live = Live();
  live.erase(std::find(live.begin(), live.end(), this));
  // Leaves the address for UpdateAll, whose snapshot may still hold it. It is compared there and
  // not followed.
  if (detail_sprite::g_inPass) detail_sprite::DestroyedInPass().push_back(this);
}

const std::vector<ISprite*>& ISprite::LiveSprites() { return Live(); }
int ISprite::LiveSerial() { return detail_sprite::g_serial; }

ISprite* ISprite::Create(const char* name, int mipLevels) {
  ISprite* sprite = new ISprite();
  if (!sprite->Load(name, mipLevels)) {
    delete sprite;
    return nullptr;
  }
  return sprite;
}

// Makes a second live sprite that continues from the same point of the animation. The data is
// shared under one more reference, so the copied offsets and animationName stay valid; the copy
// keeps the serial it was constructed with and takes over the callbacks with their user pointers.
ISprite* ISprite::Copy() const {
  auto* copy = new ISprite();
  const int serial = copy->serial;
  if (data) data->AddRef();
  copy->data = data;
  copy->flags = flags;
  copy->moveX = moveX, copy->moveY = moveY, copy->moveZ = moveZ;
  copy->x = x, copy->y = y, copy->depth = depth;
  copy->stepX = stepX, copy->stepY = stepY, copy->stepZ = stepZ;
  copy->rotation = rotation;
  copy->pivot = pivot;
  copy->totalTime = totalTime, copy->listDuration = listDuration, copy->listTime = listTime;
  copy->currentFrame = currentFrame;
  copy->frameDuration = frameDuration;
  copy->frameTime = frameTime;
  copy->moveSteps = moveSteps, copy->moveStepsDone = moveStepsDone;
  copy->inList = inList;
  copy->animationName = animationName;
  copy->codeStart = codeStart, copy->cursor = cursor, copy->listCursor = listCursor;
  copy->bounds = bounds;
  copy->drawn = drawn;
  copy->blendMode = blendMode;
  copy->scaleX = scaleX, copy->scaleY = scaleY, copy->scaleZ = scaleZ;
  copy->colour = colour;
  copy->brightness = brightness;
  copy->speed = speed;
  copy->filter = filter;
  copy->ownerAdvanced = ownerAdvanced;
  copy->pixelsPerUnit = pixelsPerUnit;
  copy->layerSpacing = layerSpacing;
  copy->soundCount = soundCount;
  copy->timeCallback = timeCallback, copy->timeUser = timeUser;
  copy->endCallback = endCallback, copy->endUser = endUser;
  copy->eventCallback = eventCallback, copy->eventUser = eventUser;
  copy->serial = serial;
  return copy;
}

bool ISprite::Load(const char* name, int mipLevels) {
  if (!name) return false;
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const char* resolved = GetFilePath(table, 6, name);
  const std::string shown = detail_sprite::ShownName(name);
  if (!resolved) {
    LogPrintf("ISprite::Create: error: \"%s\": the name does not resolve", shown.c_str());
    return false;
  }
  const std::string path = resolved;
  SpriteData* shared = nullptr;
  for (SpriteData* d : Loaded()) {
    if (detail_sprite::SamePath(d->path, path)) {
      shared = d;
      break;
    }
  }
  if (shared) {
    // Data already loaded is shared as it is, so mipLevels has an effect just for the first load
    // of a path.
    shared->AddRef();
  } else {
    std::uint32_t size = 0;
    void* bytes = LoadFileA(path.c_str(), &size);
    if (!bytes) {
      LogPrintf("ISprite::Create: error: \"%s\": the file cannot be read", shown.c_str());
      return false;
    }
    shared = new SpriteData();
    shared->path = path;
    Loaded().push_back(shared);
    SpriteResources fallback;
    SpriteResources* resources = detail_sprite::g_resources ? detail_sprite::g_resources : &fallback;
    std::string reason;
    const bool ok = LoadSpriteFile(static_cast<const std::uint8_t*>(bytes), size, shared, mipLevels, resources,
                                   &reason);
    std::free(bytes);
    if (!ok) {
      LogPrintf("ISprite::Create: error: \"%s\": %s", shown.c_str(), reason.c_str());
      shared->Release();
      return false;
    }
  }
  // The old data goes after the new is secured. A failed load therefore leaves the sprite's data
  // alone, and loading the same path again cannot free the data in between.
  if (data) data->Release();
  data = shared;
  scaleX = scaleY = scaleZ = 1.0f;
  colour = 0xffffffff;
  filter = 1;
  ownerAdvanced = 0;
  soundCount = shared->soundCount;
  return true;
}

// --- Animations ---

int ISprite::FindAnimation(const char* name, int length) const {
  if (!name || !data) return -1;
  // A negative length takes the whole name; otherwise at most length characters are read, stopping
  // at a terminator. The key is put in upper case, so the entries of data->names must be upper
  // case to be found.
  std::string key = length < 0 ? std::string(name) : std::string(name, strnlen(name, length));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const auto it = data->names.find(key);
  return it == data->names.end() ? -1 : it->second;
}

const SpriteAnimation* ISprite::GetAnimation(const char* name) const {
  const int index = FindAnimation(name);
  if (index < 0 || index >= static_cast<int>(data->animations.size())) return nullptr;
  return &data->animations[index];
}

bool ISprite::SetAnimation(const SpriteAnimation* animation, int newFlags, double start) {
  if (!data || !animation) return false;
  const auto* base = data->animations.data();
  // The pointer must lie in this sprite's own data, because its offsets are meaningful just for
  // that command block.
  if (animation < base || animation >= base + data->animations.size()) return false;
  animationName = data->AnimationName(static_cast<int>(animation - base));
  stepX = stepY = stepZ = 0;
  currentFrame = -1;
  frameDuration = 20;
  speed = 1;
  codeStart = cursor = animation->codes;
  listCursor = -1;
  totalTime = listDuration = listTime = frameTime = 0;
  moveSteps = moveStepsDone = 0;
  inList = 0;
  flags = newFlags;
  // Starting steps into the first block even when start is 0. newFlags must contain 0x8: without
  // it Advance returns true before reading a code, and currentFrame stays -1.
  return Advance(start, true);
}

bool ISprite::SetAnimationByName(const char* name, int newFlags, double start) {
  return SetAnimation(GetAnimation(name), newFlags, start);
}

std::uint16_t ISprite::Code(std::int64_t at) const {
  // Reading outside the commands yields kSprEnd, so a script cut short ends instead of running
  // past its buffer. The offset counts bytes, and the copy below allows an odd one.
  if (at < 0 || static_cast<std::size_t>(at) + 2 > data->commands.size()) return kSprEnd;
  std::uint16_t v;
  std::memcpy(&v, data->commands.data() + at, 2);
  return v;
}

const SpriteAnimation* ISprite::CurrentAnimation() const {
  for (const SpriteAnimation& a : data->animations) {
    if (a.codes == codeStart) return &a;
  }
  return nullptr;
}

void ISprite::ApplySteps(unsigned n) {
  if (!n) return;
  if (data->family == 1) {
    moveX += stepX * n;
    moveY += stepY * n;
    moveZ += stepZ * n;
  } else {
    // The product is cut toward zero, so the grouping of steps matters: a step of 2.5 taken twice
    // singly moves 4, but with n = 2 it moves 5. Flags 0x2 and 0x4 reverse the direction on their
    // axis.
    x += std::trunc(stepX * static_cast<float>(n) * ((flags & 0x2) ? -1.0f : 1.0f));
    y += std::trunc(stepY * static_cast<float>(n) * ((flags & 0x4) ? -1.0f : 1.0f));
  }
}

void ISprite::PlaySlot(int slot) {
  if (slot < 0 || slot >= SpriteData::kSoundSlots) return;
  DSSound* sound = data->sounds[slot];
  if (!sound) return;
  sound->SetVolume(ApplyMasterVolume(EffectChannelLevel) - 10000);
  sound->Play(0);
}

void ISprite::StopByEvent() {
  // Stopped where it stands: the owner's release deletes it.
  flags &= ~0x8;
  inList = 0;
  const SpriteAnimation* animation = CurrentAnimation();
  // Puts the cursor on the last code of the block, whose first word holds its length: a block at
  // 100 with length 40 gives 138.
  if (animation) cursor = animation->block + (Code(animation->block) & 0xffff) - 2;
}

// Works in two stages: the first loop catches up over whole lists whose time has passed, the
// second shows the frames due within the current list. False means a callback ended the run. After
// an end or time callback returns false the sprite is not touched again, but an event callback
// that returns false must leave it alive, because StopByEvent still writes to it.
bool ISprite::Advance(double t, bool starting) {
  if (!data) return false;
  drawn = 0;
  if (!starting && t == 0) return true;
  if (codeStart < 0 || !(flags & 0x8)) return true;
  const double s = speed * t;
  totalTime += s;
  listTime += s;
  frameTime += s;
  bool stepped = false;
  bool first = true;
  bool passConsumed = false;
  int wraps = 0;
  // A start takes exactly one step, into the first list; later calls step while time is left over
  // beyond the list's duration.
  while (starting ? first : listTime > listDuration) {
    first = false;
    if (inList) {
      for (;;) {
        const std::uint16_t code = Code(listCursor);
        if (code == kSprListEnd) {
          inList = 0;
          break;
        }
        if (code == kSprEvent) {
          const std::uint16_t event = Code(listCursor + 2);
          listCursor += 4;
          if (eventCallback && !eventCallback(this, static_cast<std::uint8_t>(event), eventUser)) {
            StopByEvent();
            return false;
          }
          continue;
        }
        // Sounds in a list that is being caught up are passed over, while events still fire; a
        // late update thus does not play them all at once.
        if (code == kSprSound) {
          listCursor += 4;
          continue;
        }
        if (code >= kSprFirstCode) {  // cannot happen in a compiled list
          inList = 0;
          break;
        }
        currentFrame = code;
        listCursor += 2;
        if (moveStepsDone < moveSteps) {
          ApplySteps(1);
          ++moveStepsDone;
        }
      }
    }
    if (moveStepsDone < moveSteps) ApplySteps(moveSteps - moveStepsDone);
    moveStepsDone = 0;
    if (t > 0) {
      // Carries the excess into the next list: 0.13 seconds spent in a list of 0.1 leave 0.03 for
      // both clocks.
      listTime -= listDuration;
      frameTime = listTime;
    }
    std::uint16_t code = Code(cursor);
    for (;;) {
      if (code == kSprEnd) {
        if (endCallback && !endCallback(this, listTime, endUser)) return false;
        // A whole pass that consumed no time would never end the catch-up.
        if (wraps > 0 && !passConsumed) {
          cursor = codeStart;
          frameDuration = 20;
          listDuration = 0;
          listTime = frameTime = 0;
          totalTime = 0;
          if (!(flags & 0x10)) flags &= ~0x8;
          return true;
        }
        ++wraps;
        passConsumed = false;
        cursor = codeStart;
        frameDuration = 20;
        listDuration = 0;
        // A script that changes nothing but frames may skip whole passes.
        const SpriteAnimation* animation = (flags & 0x10) ? CurrentAnimation() : nullptr;
        if (animation && animation->plain && animation->totalMs > 0) {
          const double pass = animation->totalMs * 0.001;
          // Whole passes are dropped in one go: 1.3 seconds over a pass of 400 ms leave 0.1.
          if (listTime > pass) listTime = std::fmod(listTime, pass);
        }
        totalTime = listTime;
        frameTime = listTime;
        t = listTime;
        // Without the loop flag 0x10 the sprite stops here; currentFrame is left alone, so the
        // last frame stays.
        if (!(flags & 0x10)) {
          flags &= ~0x8;
          return true;
        }
        code = Code(cursor);
        continue;
      }
      if (code == kSprDuration) {
        frameDuration = Code(cursor + 2);
        cursor += 4;
        code = Code(cursor);
        continue;
      }
      break;
    }
    unsigned count = 0;
    if (code == kSprList) {
      listCursor = cursor + 2;
      // Scans ahead with at to count the frames while listCursor stays at the list's start for
      // playing. Events and sounds take four bytes and no time, so three frames at 20 ms last 0.06
      // seconds however many events lie between them.
      std::int64_t at = listCursor;
      for (;;) {
        const std::uint16_t item = Code(at);
        if (item == kSprListEnd || item == kSprEnd) break;
        if (item == kSprEvent || item == kSprSound) {
          at += 4;
        } else {
          ++count;
          at += 2;
        }
      }
      cursor = at + 2;
      listDuration = frameDuration * static_cast<double>(count) * 0.001;
      if (listDuration > 0) passConsumed = true;
      // The steps of an earlier move remain in force for this list unless a new move code follows
      // it.
      moveSteps = (stepX != 0 || stepY != 0 || stepZ != 0) ? count : 0;
      inList = 1;
    } else {
      moveSteps = 0;
      inList = 0;
    }
    moveStepsDone = 0;
    if (Code(cursor) == kSprMove) {
      float m[3] = {};
      if (data->family == 0) {
        m[0] = static_cast<std::int16_t>(Code(cursor + 2));
        m[1] = static_cast<std::int16_t>(Code(cursor + 4));
        cursor += 6;
      } else {
        // A script too short for three floats leaves m at zero, so the sprite does not move.
        if (static_cast<std::size_t>(cursor) + 14 <= data->commands.size())
          std::memcpy(m, data->commands.data() + cursor + 2, 12);
        cursor += 14;
      }
      const float n = static_cast<float>(count);
      // A move is given as the whole distance and spread over the list's frames: 10 over 4 frames
      // gives steps of 2.5. A list without frames gets no step, which avoids dividing by zero.
      stepX = count ? m[0] / n : 0.0f;
      stepY = count ? m[1] / n : 0.0f;
      stepZ = count ? m[2] / n : 0.0f;
      moveSteps = (stepX != 0 || stepY != 0 || stepZ != 0) ? count : 0;
    }
    stepped = true;
    if (starting) break;
  }
  if (s > 0 && timeCallback && !timeCallback(this, s, timeUser)) return false;
  const double frameSeconds = frameDuration * 0.001;
  for (;;) {
    // The first frame of a new list shows at once and costs no time; each later one needs more
    // than a frame's duration. In a long enough list at 0.02 per frame, 0.05 seconds show the
    // first frame, then two more at 0.03 and 0.01 left.
    if (!stepped && frameTime <= frameSeconds) return true;
    if (!inList || listCursor < 0) return true;
    std::uint16_t code = Code(listCursor);
    while (code >= kSprFirstCode) {
      if (code == kSprListEnd) {
        inList = 0;
        break;
      }
      if (code == kSprEvent) {
        const std::uint16_t event = Code(listCursor + 2);
        // The cursor moves past the event before the callback runs, so the same event is not read
        // again.
        listCursor += 4;
        if (eventCallback && !eventCallback(this, static_cast<std::uint8_t>(event), eventUser)) {
          StopByEvent();
          return false;
        }
      } else if (code == kSprSound) {
        PlaySlot(Code(listCursor + 2));
        listCursor += 4;
      } else {
        inList = 0;
        break;
      }
      code = Code(listCursor);
    }
    if (!stepped) frameTime -= frameSeconds;
    if (code < kSprFirstCode) {
      currentFrame = code;
      listCursor += 2;
    }
    if (moveStepsDone < moveSteps) {
      ApplySteps(1);
      ++moveStepsDone;
    }
    stepped = false;
    // The last frame stays on until listTime exceeds listDuration; a later call then steps to the
    // next list.
    if (Code(listCursor) == kSprListEnd) {
      inList = 0;
      return true;
    }
    if (!inList) return true;
  }
}

void ISprite::UpdateAll(double seconds) {
  if (seconds == 0) {
    for (ISprite* s : Live()) s->drawn = 0;
    return;
  }
  thread_local std::vector<ISprite*> snapshot;
  // Callbacks may create or destroy sprites and so change the live list; the pass walks a copy. A
  // sprite made during the pass is first advanced by the next one.
  snapshot = Live();
  auto& destroyed = detail_sprite::DestroyedInPass();
  destroyed.clear();
  detail_sprite::g_inPass = true;
  for (ISprite* s : snapshot) {
    if (!destroyed.empty() && std::find(destroyed.begin(), destroyed.end(), s) != destroyed.end()) continue;
    // Sprites with ownerAdvanced set are left out here; something else has to call Advance for
    // them.
    if (s->ownerAdvanced == 0) s->Advance(seconds);
  }
  detail_sprite::g_inPass = false;
  destroyed.clear();
}

void ISprite::DrawShown() {
  std::vector<ISprite*> snapshot = Live();
  for (ISprite* s : snapshot) {
    // drawn keeps a sprite from being drawn here a second time until Advance or UpdateAll(0)
    // clears it.
    if ((s->flags & 0x1) && s->data && s->ownerAdvanced == 0 && !s->drawn) s->Draw(true);
  }
}

void ISprite::GetRect(RECT* out) const {
  if (!out) return;
  if (!data) {
    *out = RECT{0, 0, -1, -1};
    return;
  }
  *out = bounds;
}

bool ISprite::NeedsFiltering() const {
  // An unturned, unscaled sprite on whole coordinates maps texels straight to pixels; an x of 10.5
  // already breaks that.
  return rotation != 0 || scaleX != 1 || scaleY != 1 || x != std::floor(x) || y != std::floor(y);
}

int ISprite::PartBlend(const SpritePart& part) const {
  const int mode = part.texture >= 0 && part.texture < SpriteData::kTextureSlots ? data->textureBlend[part.texture] : 0;
  // Texture modes 2 and 3 win over the sprite's own mode, and a blendMode of 5 hands the choice to
  // the texture. So blendMode 4 stays 4 over a texture of mode 0 but becomes 2 over one of mode 2.
  if (blendMode != 5 && mode != 2 && mode != 3) return blendMode;
  return mode;
}

void SpriteBlendStates(int mode, DWORD* source, DWORD* destination) {
  // Mode 2 adds the source weighted by its alpha, mode 3 darkens the target by the source colour,
  // and a mode without its own case gets ordinary alpha blending.
  switch (mode) {
    case 2: *source = D3DBLEND_SRCALPHA; *destination = D3DBLEND_ONE; break;
    case 3: *source = D3DBLEND_ZERO; *destination = D3DBLEND_INVSRCCOLOR; break;
    case 4: *source = D3DBLEND_ZERO; *destination = D3DBLEND_INVDESTCOLOR; break;
    default: *source = D3DBLEND_SRCALPHA; *destination = D3DBLEND_INVSRCALPHA; break;
  }
}
