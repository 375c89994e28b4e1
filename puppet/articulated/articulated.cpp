// The articulated player: creation, the choice of an animation, the clock
// and the placement of the figure.
#include "puppet/articulated/articulated.h"

#include <cmath>
#include <limits>

#include "platform/file_path.h"
#include "platform/log.h"
#include "puppet/articulated/ca_cache.h"
#include "render/d3d_app.h"

namespace articulated {

namespace detail_articulated {

// Loads a project through the shared cache, finds animations by name and runs a clock that turns
// elapsed time into a frame number. Advance starts a pending animation, then passes scaled time to
// Step, which wraps, stops or calls EndHook once the duration is reached. A new frame number only
// raises decodeDirty. For a figure in the scene, CaptureView fills the record from which
// UpdateProjection derives screen position and scale; it raises matrixDirty, and UpdateMatrix then
// rebuilds the world matrix and marks the vertices stale. kSlice is the longest single clock step,
// in seconds, while an EndHook is set.
constexpr double kSlice = 1.0 / 15.0;

// Largest double below d, never negative.
double Below(double d) {
  const double b = std::nextafter(d, -std::numeric_limits<double>::infinity());
  return b < 0 ? 0 : b;
}

// Seconds the animation lasts: 30 frames at 60 fps give 0.5. A zero fps, NaN, zero or negative
// result becomes the smallest normal double, so Play and Step can divide by the duration.
double DurationOf(const CaAnimation* animation) {
  const CaAnimationSettings& s = animation->settings;
  const double d = s.fps != 0 ? static_cast<double>(s.frameCount) / static_cast<double>(s.fps) : 0.0;
  return std::isnan(d) || d < std::numeric_limits<double>::min() ? std::numeric_limits<double>::min() : d;
}

// '\' to '/', "." and ".." collapsed.
std::string Canonical(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound is <= so that the piece after a final '/' is visited too; it is empty and adds
  // nothing. start then becomes size + 1 and ends the loop.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a" and "/x/./y/../z"
      // becomes "/x/z".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

}  // namespace detail_articulated

CArticulated::CArticulated() {
  // owner and groundHeight get their real values here; groundHeight has no initializer in the
  // struct, and NaN means the ground is off.
  decoder.owner = this;
  decoder.groundHeight = std::numeric_limits<float>::quiet_NaN();
  groundPlaneHeight_ = std::numeric_limits<float>::quiet_NaN();
  D3DXMatrixIdentity(&placement.world);
}

// Returns null for a null or empty path, an unresolved relative path, a failed allocation or a
// failed load. Only a leading '/' counts as absolute; other paths go through the data path table.
std::shared_ptr<CArticulated> CArticulated::Create(const char* path, int /*formFlag*/) {
  using namespace detail_articulated;
  if (!path || !*path) {
    LogPrintf("%s: error: %s", "articulated::CArticulated::Create", "path is null.");
    return nullptr;
  }
  std::string absolute = path;
  for (char& c : absolute) {
    if (c == '\\') c = '/';
  }
  if (absolute[0] != '/') {
    const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
    const char* resolved = GetFilePath(table, 15, path);
    if (!resolved) {
      LogPrintf("%s: error: %s", "articulated::shared::GetProject", "Articulated project load error.");
      return nullptr;
    }
    absolute = resolved;
  }
  // The project cache is keyed by path text, so different spellings of one path must be made equal
  // before GetProject sees them.
  absolute = Canonical(absolute);
  std::shared_ptr<CArticulated> self(new (std::nothrow) CArticulated());
  if (!self) {
    LogPrintf("%s: error: %s \"%s\"", "articulated::CArticulated::Create", "bad alloc.", path);
    return nullptr;
  }
  self->Project = shared::GetProject(absolute);
  if (!self->Project) return nullptr;
  // Selects the first animation of the first pack that has one. It is only marked as pending: the
  // first Advance starts it, looping from time 0, unless Play is called before. With no animation
  // at all the cursor stays empty and Advance moves nothing.
  for (const auto& pack : self->Project->animePacks) {
    if (pack->animations.empty()) continue;
    self->cursor.pack = pack.get();
    self->cursor.animation = &pack->animations.front();
    self->cursor.pendingStart = true;
    break;
  }
  return self;
}

// Accepts "PACK:ANIMATION" or a bare name, ignoring ASCII case because the maps are keyed in upper
// case. A bare name is looked up in the current pack, then as the name of a pack holding exactly
// one animation, then in the other packs in project order. The pointers belong to Project and are
// valid only while it lives.
CArticulated::AnimationPair CArticulated::FindAnimation(const std::string& name) const {
  if (!Project) return {nullptr, nullptr};
  const std::string upper = shared::UpperCp932(name);
  // The first ':' that is not a trail byte.
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(upper[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
    } else if (c == ':') {
      colon = i;
      break;
    }
  }
  const auto animationOf = [](CaAnimePack* pack, const std::string& key) -> CaAnimation* {
    const auto it = pack->animationMap.find(key);
    return it == pack->animationMap.end() ? nullptr : it->second;
  };
  if (colon != std::string::npos) {
    const auto it = Project->packMap.find(upper.substr(0, colon));
    if (it == Project->packMap.end()) return {nullptr, nullptr};
    // A known pack with an unknown animation gives {pack, null}, which Play refuses.
    return {it->second, animationOf(it->second, upper.substr(colon + 1))};
  }
  if (cursor.pack) {
    if (CaAnimation* a = animationOf(cursor.pack, upper)) return {cursor.pack, a};
  }
  const auto named = Project->packMap.find(upper);
  if (named != Project->packMap.end() && named->second->animations.size() == 1) {
    return {named->second, &named->second->animations.front()};
  }
  for (const auto& pack : Project->animePacks) {
    if (pack.get() == cursor.pack) continue;
    if (CaAnimation* a = animationOf(pack.get(), upper)) return {pack.get(), a};
  }
  return {nullptr, nullptr};
}

// Needs a non-null cursor.animation and an up-to-date lastFrame.
void CArticulated::SetFrameFromTime() {
  const CaAnimationSettings& s = cursor.animation->settings;
  int frame = cursor.lastFrame;
  const double f = static_cast<double>(s.fps) * cursor.time;
  // Comparing as doubles before the cast keeps a large time from overflowing int. With 30 frames
  // at 30 fps, time 0.51 gives 15.3 and so frame 15; time 1.0 gives 30, which is not below 29, so
  // frame 29 stays.
  if (f < static_cast<double>(frame)) frame = static_cast<int>(f);
  if (frame < 0) frame = 0;
  if (frame != cursor.frame) {
    cursor.frame = frame;
    decoder.decodeDirty = true;
  }
}

// Returns false for an incomplete pair and leaves the running animation alone, yet a pending start
// is cancelled even then.
bool CArticulated::Play(AnimationPair pair, double startTime, bool loop) {
  cursor.pendingStart = false;
  if (!pair.first || !pair.second) return false;
  cursor.playing = true;
  cursor.pack = pair.first;
  cursor.animation = pair.second;
  cursor.duration = detail_articulated::DurationOf(pair.second);
  cursor.loop = loop;
  // A start at or past the end wraps when looping (duration 2, start 5 gives time 1); otherwise
  // the clock stops at once and the last frame is shown.
  if (startTime >= cursor.duration) {
    if (loop) {
      cursor.time = std::fmod(startTime, cursor.duration);
    } else {
      cursor.time = cursor.duration;
      cursor.playing = false;
    }
  } else {
    cursor.time = startTime;
  }
  const int frameCount = pair.second->settings.frameCount;
  cursor.lastFrame = frameCount > 0 ? frameCount - 1 : 0;
  // No real frame is -1, so SetFrameFromTime sees a change and requests a decode even if the new
  // animation starts on the frame number shown before.
  cursor.frame = -1;
  SetFrameFromTime();
  BuildPartStates();
  return true;
}

void CArticulated::ClampToEnd() {
  cursor.time = detail_articulated::Below(cursor.duration);
  if (cursor.frame != cursor.lastFrame) {
    cursor.frame = cursor.lastFrame;
    decoder.decodeDirty = true;
  }
}

// Moves the clock by s seconds and returns true when Advance must not take further slices.
bool CArticulated::Step(double s) {
  cursor.time += s;
  // A NaN pivot stands for half the bounds height, which can differ from frame to frame, so a
  // rotated figure needs its matrix rebuilt as time passes.
  if (!placement.worldMode && s > 0 && placement.rotation != 0 && std::isnan(placement.pivot)) {
    placement.matrixDirty = true;
  }
  if (cursor.time >= cursor.duration) {
    if (!cursor.loop && !EndHook) {
      ClampToEnd();
      cursor.playing = false;
      return true;
    }
    // Time past the end after removing whole durations: duration 2 and time 4.5 leave 0.5. The two
    // checks below keep rounding from pushing it outside the range from 0 to just under the
    // duration.
    double leftover = cursor.time - std::trunc(cursor.time / cursor.duration) * cursor.duration;
    if (leftover >= cursor.duration) leftover = detail_articulated::Below(cursor.duration);
    if (leftover < 0) leftover = 0;
    // A looping animation wraps here and does not call EndHook.
    if (cursor.loop) {
      cursor.time = leftover;
      SetFrameFromTime();
      return false;
    }
    ClampToEnd();
    // Cleared before the hook runs, so that a Play inside the hook can set it again. The hook
    // receives the leftover and can pass it on as the next start time, which keeps a chain of
    // animations on schedule.
    cursor.playing = false;
    std::shared_ptr<CArticulated> self = weak_from_this().lock();
    EndHook(self, leftover);
    // A count of one means the hook dropped the last outside reference, and the object dies when
    // self goes out of scope; no member may be touched after this.
    if (self.use_count() == 1) return true;
    return !cursor.playing || !cursor.enabled;
  }
  SetFrameFromTime();
  return false;
}

void CArticulated::Advance(double dt) {
  // Comes before PreAdvanceHook, so the hook already finds the animation started.
  if (cursor.pendingStart) Play({cursor.pack, cursor.animation}, 0.0, true);
  if (PreAdvanceHook) {
    std::shared_ptr<CArticulated> self = weak_from_this().lock();
    PreAdvanceHook(self, dt);
    if (self && self.use_count() == 1) return;  // the object goes with it
  }
  if (!cursor.enabled || !cursor.playing) return;
  double s = dt * cursor.speed;
  // Written as a negation so that NaN is rejected together with zero and negative steps; the clock
  // does not run backwards.
  if (!(s > 0)) return;
  // Without an EndHook one Step handles any length, since it wraps or stops by itself. With one,
  // long steps are cut up so that each animation started by the hook can reach its own end: 0.15 s
  // runs as two slices of 1/15 s and one of about 0.017 s.
  if (s <= detail_articulated::kSlice || !EndHook) {
    Step(s);
    return;
  }
  // A strong reference keeps the object while a hook may drop its owner's.
  std::shared_ptr<CArticulated> keep = weak_from_this().lock();
  for (;;) {
    const double slice = std::min(s, detail_articulated::kSlice);
    if (Step(slice)) return;
    // A slice shorter than kSlice was the remainder, so nothing is left to run.
    if (slice < detail_articulated::kSlice) return;
    s -= slice;
    if (!(s > 0)) return;
  }
}

// Switches to world mode even if the position is unchanged; the result only tells whether the
// coordinates differ. Screen position and matrix follow in UpdateProjection.
bool CArticulated::SetWorldPosition(const D3DXVECTOR3& p) {
  placement.worldMode = true;
  if (placement.worldPosition[0] == p.x && placement.worldPosition[1] == p.y && placement.worldPosition[2] == p.z) {
    return false;
  }
  placement.worldPosition[0] = p.x;
  placement.worldPosition[1] = p.y;
  placement.worldPosition[2] = p.z;
  return true;
}

bool CArticulated::SetWorldUnitSize(const D3DXVECTOR2& s) {
  if (placement.worldUnitSize[0] == s.x && placement.worldUnitSize[1] == s.y) return false;
  placement.worldUnitSize[0] = s.x;
  placement.worldUnitSize[1] = s.y;
  return true;
}

void CArticulated::CaptureView(ViewRecord& record) {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  // Identity matrices keep the record usable when there is no device; the viewport is then left as
  // it was.
  D3DXMatrixIdentity(&record.view);
  D3DXMatrixIdentity(&record.projection);
  D3DXMatrixIdentity(&record.extra);
  if (device) {
    device->GetViewport(&record.viewport);
    device->GetTransform(D3DTS_VIEW, &record.view);
    device->GetTransform(D3DTS_PROJECTION, &record.projection);
  }
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &record.view, &record.projection);
  D3DXMatrixMultiply(&record.combined, &vp, &record.extra);
}

void CArticulated::UpdateProjection(const ViewRecord& view) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXVECTOR3 P(placement.worldPosition[0], placement.worldPosition[1], placement.worldPosition[2]);
  const D3DXVECTOR3 up = P + D3DXVECTOR3(0, 1, 0);
  D3DXVECTOR3 s0, s1;
  D3DXVec3Project(&s0, &P, &view.viewport, &view.combined, &identity, &identity);
  D3DXVec3Project(&s1, &up, &view.viewport, &view.combined, &identity, &identity);
  // Screen points 64 pixels to the right of and below the anchor, at the same depth. The plane
  // runs through the anchor, the projected point one unit above it and the right-hand point, so it
  // describes depth across an upright figure.
  const D3DXVECTOR3 right = s0 + D3DXVECTOR3(64, 0, 0), down = s0 + D3DXVECTOR3(0, 64, 0);
  D3DXPlaneFromPoints(&placement.depthPlane, &s0, &s1, &right);
  D3DXVECTOR3 w1, w2;
  D3DXVec3Unproject(&w1, &right, &view.viewport, &view.combined, &identity, &identity);
  D3DXVec3Unproject(&w2, &down, &view.viewport, &view.combined, &identity, &identity);
  const D3DXVECTOR3 d2 = w2 - P, d1 = w1 - P;
  const float l2 = D3DXVec3Length(&d2), l1 = D3DXVec3Length(&d1);
  // l1 and l2 are the world lengths covered by 64 pixels at the anchor's depth. With a unit size
  // of 2 and l2 = 4 the scale is 0.5, so 64 figure units take 32 pixels, or 2 world units. A zero
  // length gives scale 0 instead of a division by zero.
  const float sy = l2 != 0 ? placement.worldUnitSize[1] / l2 : 0.0f;
  if (sy == placement.scale[1] && s0.x == placement.position[0] && s0.y == placement.position[1] &&
      s0.z == placement.position[2]) {
    return;
  }
  placement.scale[0] = l1 != 0 ? placement.worldUnitSize[0] / l1 : 0.0f;
  placement.scale[1] = sy;
  placement.position[0] = s0.x;
  placement.position[1] = s0.y;
  placement.position[2] = s0.z;
  placement.matrixDirty = true;
}

// Builds the matrix in the order scale, rotate, mirror, translate. Mirroring after the rotation
// flips the already rotated figure about its origin, so changing the order changes the picture.
void CArticulated::UpdateMatrix() {
  if (!placement.matrixDirty) return;
  placement.matrixDirty = false;
  D3DXMATRIX m, t;
  D3DXMatrixScaling(&m, placement.scale[0], placement.scale[1], 1.0f);
  if (placement.rotation != 0) {
    // The scale is already in m, so the pivot must be scaled as well: pivot 50 at scale 2 gives e
    // = 100, and the point (0, -100) stays fixed while the figure turns.
    float e = placement.pivot * placement.scale[1];
    if (std::isnan(placement.pivot)) {
      // The current bounds; the flag is already clear, so no re-entry.
      float bounds[4];
      GetBounds(bounds, nullptr, {});
      e = (bounds[3] - bounds[1]) / 2;
    }
    D3DXMATRIX r;
    D3DXMatrixTranslation(&t, 0, e, 0);
    D3DXMatrixMultiply(&m, &m, &t);
    D3DXMatrixRotationZ(&r, placement.rotation);
    D3DXMatrixMultiply(&m, &m, &r);
    D3DXMatrixTranslation(&t, 0, -e, 0);
    D3DXMatrixMultiply(&m, &m, &t);
  }
  if (placement.mirrorX) {
    D3DXMatrixScaling(&t, -1, 1, 1);
    D3DXMatrixMultiply(&m, &m, &t);
  }
  if (placement.mirrorY) {
    D3DXMatrixScaling(&t, 1, -1, 1);
    D3DXMatrixMultiply(&m, &m, &t);
  }
  D3DXMatrixTranslation(&t, placement.position[0], placement.position[1], placement.position[2]);
  D3DXMatrixMultiply(&placement.world, &m, &t);
  decoder.verticesDirty = true;
}

// Direct3D keeps visible depth between 0 and 1; a NaN depth also fails the test.
bool CArticulated::ZInRange() const { return placement.position[2] >= 0 && placement.position[2] <= 1; }

}  // namespace articulated
