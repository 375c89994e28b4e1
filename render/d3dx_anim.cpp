/*
 * Plays keyframed animation sets on weighted tracks and writes the blended result into the
 * transformation matrices of named frames. Source keyframes become sets whose channels are shared
 * between variants and controller clones, so a set's keys are stored once. AdvanceTime drives
 * everything: it delivers the callback keys each track passes, moves the track positions, runs the
 * keyed enable and weight events against the controller's clock, and then blends the tracks into
 * the outputs. Callback handlers may change tracks during a step; a change counter in each track
 * lets the step notice and leave the handler's values in place. Key times are in ticks, while
 * track positions, periods and event times are in seconds.
 */
#include "render/d3dx_anim.h"

#include <algorithm>
#include <cmath>

namespace detail_d3dx_anim {

// Armed by FailAnimationControllerClones and used up by CloneAnimationController, one count for
// each clone that gets past its null check.
HRESULT failHr = S_OK;
// Bounds how many periods one step works back through for callback keys, so a huge step cannot
// keep DeliverCallbacks looping for long.
constexpr double kMaxLoops = 64.0;
int failCount = 0;

// Relies on the keys being in ascending time order, as Bracket does; a channel without keys counts
// as ending at 0.
template <class Key>
double LastTime(const std::vector<Key>& keys) {
  return keys.empty() ? 0.0 : static_cast<double>(keys.back().Time);
}

// The keys on both sides of t and the blend between them.
template <class Key>
void Bracket(const std::vector<Key>& keys, double t, std::size_t* a, std::size_t* b, float* f) {
  // Finds the first key later than t, so a time equal to a key takes that key with blend 0. Keys
  // at 0, 10 and 20 with t = 15 give a = 1, b = 2 and f = 0.5. Times outside the keys clamp to the
  // first or last one. The keys must not be empty, which Vector and Rotation check first.
  auto at = std::upper_bound(keys.begin(), keys.end(), t, [](double v, const Key& k) { return v < k.Time; });
  if (at == keys.begin()) {
    *a = *b = 0;
    *f = 0.0f;
  } else if (at == keys.end()) {
    *a = *b = keys.size() - 1;
    *f = 0.0f;
  } else {
    *b = static_cast<std::size_t>(at - keys.begin());
    *a = *b - 1;
    const double span = keys[*b].Time - keys[*a].Time;
    *f = span > 0.0 ? static_cast<float>((t - keys[*a].Time) / span) : 0.0f;
  }
}

D3DXVECTOR3 Vector(const std::vector<D3DXKEY_VECTOR3>& keys, double t, const D3DXVECTOR3& none) {
  if (keys.empty()) return none;
  std::size_t a, b;
  float f;
  Bracket(keys, t, &a, &b, &f);
  return keys[a].Value + (keys[b].Value - keys[a].Value) * f;
}

D3DXQUATERNION Rotation(const std::vector<D3DXKEY_QUATERNION>& keys, double t) {
  D3DXQUATERNION q{0.0f, 0.0f, 0.0f, 1.0f};
  if (keys.empty()) return q;
  std::size_t a, b;
  float f;
  Bracket(keys, t, &a, &b, &f);
  if (a == b) return keys[a].Value;
  D3DXQuaternionSlerp(&q, &keys[a].Value, &keys[b].Value, f);
  return q;
}

}  // namespace detail_d3dx_anim

// Makes the next count clone calls return hr; a count of 0 switches this off.
void FailAnimationControllerClones(HRESULT hr, int count) {
  detail_d3dx_anim::failHr = hr;
  detail_d3dx_anim::failCount = count;
}

// ---------------------------------------------------------------------------
// Sets.

std::shared_ptr<ID3DXAnimationSet> ID3DXAnimationSet::FromKeyframes(const KeyframedAnimationSet& source) {
  // Held by shared pointer so that WithCallbacks can build another set over the same channels
  // without copying keys.
  auto channels = std::make_shared<std::vector<AnimationChannel>>();
  double last = 0.0;
  for (const KeyframedAnimation& a : source.animations) {
    AnimationChannel c;
    c.frameName = a.frameName;
    c.scaleKeys = a.scaleKeys;
    c.translationKeys = a.translationKeys;
    // The file's quaternions turn the other way round from D3DX's.
    c.rotationKeys.reserve(a.rotationKeys.size());
    for (const D3DXKEY_QUATERNION& k : a.rotationKeys) {
      c.rotationKeys.push_back({k.Time, {-k.Value.x, -k.Value.y, -k.Value.z, k.Value.w}});
    }
    // Matrix keys count only when the animation has no separate scale, rotation or translation
    // keys; they are split into those three so that tracks can be blended part by part.
    if (!a.matrixKeys.empty() && c.scaleKeys.empty() && c.rotationKeys.empty() && c.translationKeys.empty()) {
      for (const XMatrixKey& k : a.matrixKeys) {
        D3DXVECTOR3 s, t;
        D3DXQUATERNION r;
        if (FAILED(D3DXMatrixDecompose(&s, &r, &t, &k.Value))) {
          // A matrix that cannot be decomposed, for instance one with a zero scale, still
          // contributes its translation, with unit scale and no rotation.
          s = {1.0f, 1.0f, 1.0f};
          r = {0.0f, 0.0f, 0.0f, 1.0f};
          t = {k.Value._41, k.Value._42, k.Value._43};
        }
        c.scaleKeys.push_back({k.Time, s});
        // Not conjugated like the file's own quaternions above: D3DXMatrixDecompose already gives
        // the rotation in D3DX's sense.
        c.rotationKeys.push_back({k.Time, r});
        c.translationKeys.push_back({k.Time, t});
      }
    }
    // The set ends at the latest key of its channels; a shorter channel holds its last key until
    // then.
    last = std::max({last, detail_d3dx_anim::LastTime(c.scaleKeys), detail_d3dx_anim::LastTime(c.rotationKeys),
                     detail_d3dx_anim::LastTime(c.translationKeys)});
    channels->push_back(std::move(c));
  }
  std::shared_ptr<ID3DXAnimationSet> set(new ID3DXAnimationSet(std::move(channels)));
  set->name_ = source.name;
  set->ticksPerSecond_ = source.ticksPerSecond > 0 ? source.ticksPerSecond : 4800.0;
  set->periodTicks_ = last;
  return set;
}

std::shared_ptr<ID3DXAnimationSet> ID3DXAnimationSet::WithCallbacks(D3DXPLAYBACK_TYPE playback,
                                                                    std::vector<D3DXKEY_CALLBACK> keys,
                                                                    std::shared_ptr<const void> owner) const {
  std::shared_ptr<ID3DXAnimationSet> set(new ID3DXAnimationSet(channelStore_));
  set->name_ = name_;
  set->ticksPerSecond_ = ticksPerSecond_;
  set->periodTicks_ = periodTicks_;
  set->playback_ = playback;
  // DeliverCallbacks walks the keys by index, so they have to be in time order; the stable sort
  // keeps the given order among keys of equal time.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const D3DXKEY_CALLBACK& a, const D3DXKEY_CALLBACK& b) { return a.Time < b.Time; });
  set->callbacks_ = std::move(keys);
  // The keys carry raw pCallbackData pointers; holding the owner keeps what they point into alive
  // as long as the set.
  set->callbackOwner_ = std::move(owner);
  return set;
}

// Folds an ever-growing track position into the set. With a period of 2, position 5 gives 2 when
// played once and 1 when looping; in ping-pong, position 3 lies on the way back and gives 4 - 3 =
// 1. A loop at exactly one period is back at 0.
double ID3DXAnimationSet::GetPeriodicPosition(double position) const {
  const double period = GetPeriod();
  if (period <= 0.0) return 0.0;
  if (position < 0.0) position = 0.0;
  switch (playback_) {
    case D3DXPLAY_ONCE:
      return std::min(position, period);
    case D3DXPLAY_PINGPONG: {
      const double p = std::fmod(position, 2.0 * period);
      return p <= period ? p : 2.0 * period - p;
    }
    default:
      return std::fmod(position, period);
  }
}

// The index is not checked, so it must be below GetNumAnimations. A part without keys yields its
// neutral value: scale 1, no rotation, no movement.
void ID3DXAnimationSet::GetSRT(double periodicPosition, UINT i, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                               D3DXVECTOR3* translation) const {
  const AnimationChannel& c = (*channelStore_)[i];
  const double t = periodicPosition * ticksPerSecond_;
  if (scale) *scale = detail_d3dx_anim::Vector(c.scaleKeys, t, {1.0f, 1.0f, 1.0f});
  if (rotation) *rotation = detail_d3dx_anim::Rotation(c.rotationKeys, t);
  if (translation) *translation = detail_d3dx_anim::Vector(c.translationKeys, t, {0.0f, 0.0f, 0.0f});
}

// ---------------------------------------------------------------------------
// Controller.

ID3DXAnimationController::ID3DXAnimationController(UINT maxOutputs, UINT maxSets, UINT maxTracks, UINT maxEvents)
    : maxOutputs_(maxOutputs), maxSets_(maxSets), maxEvents_(maxEvents), tracks_(maxTracks) {}

// A name already known gets its matrix replaced and uses no further slot, so among frames of the
// same name the one registered last is animated. The pointer is kept and written at each blend, so
// the matrix must outlive that use.
HRESULT ID3DXAnimationController::RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix) {
  if (!name || !matrix) return D3DERR_INVALIDCALL;
  auto found = outputIndex_.find(name);
  if (found != outputIndex_.end()) {
    outputs_[found->second].matrix = matrix;
    return S_OK;
  }
  if (outputs_.size() >= maxOutputs_) return D3DERR_INVALIDCALL;
  outputIndex_.emplace(name, outputs_.size());
  outputs_.push_back({name, matrix});
  return S_OK;
}

HRESULT ID3DXAnimationController::RegisterAnimationSet(const AnimationSetPtr& set) {
  if (!set || sets_.size() >= maxSets_) return D3DERR_INVALIDCALL;
  if (std::find(sets_.begin(), sets_.end(), set) != sets_.end()) return D3DERR_INVALIDCALL;
  sets_.push_back(set);
  return S_OK;
}

HRESULT ID3DXAnimationController::UnregisterAnimationSet(const ID3DXAnimationSet* set) {
  auto at = std::find_if(sets_.begin(), sets_.end(), [set](const AnimationSetPtr& s) { return s.get() == set; });
  if (at == sets_.end()) return D3DERR_INVALIDCALL;
  // Tracks hold their own reference and would go on playing the set after it left the list.
  for (Track& t : tracks_) {
    if (t.set.get() == set) t.set.reset();
  }
  sets_.erase(at);
  return S_OK;
}

HRESULT ID3DXAnimationController::GetAnimationSet(UINT index, AnimationSetPtr* out) const {
  if (!out || index >= sets_.size()) return D3DERR_INVALIDCALL;
  *out = sets_[index];
  return S_OK;
}

// The set need not be registered, and null empties the track. Position, speed, weight and enable
// state stay as they were.
HRESULT ID3DXAnimationController::SetTrackAnimationSet(UINT track, const AnimationSetPtr& set) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].set = set;
  return S_OK;
}

HRESULT ID3DXAnimationController::GetTrackAnimationSet(UINT track, AnimationSetPtr* out) const {
  if (!out || track >= tracks_.size() || !tracks_[track].set) return D3DERR_INVALIDCALL;
  *out = tracks_[track].set;
  return S_OK;
}

HRESULT ID3DXAnimationController::SetTrackEnable(UINT track, BOOL enable) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].enable = enable != 0;
  // Counts calls, not differences: enabling an already enabled track from a callback also ends the
  // delivery in progress.
  ++tracks_[track].changes;
  return S_OK;
}

HRESULT ID3DXAnimationController::SetTrackSpeed(UINT track, float speed) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].speed = speed;
  return S_OK;
}

HRESULT ID3DXAnimationController::SetTrackWeight(UINT track, float weight) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].weight = weight;
  return S_OK;
}

HRESULT ID3DXAnimationController::SetTrackPosition(UINT track, double position) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].position = position;
  // The next step then includes a key lying exactly at the new position, which the half-open span
  // would otherwise leave out. The counter below keeps AdvanceTime from overwriting the position
  // when a callback sets it.
  tracks_[track].fresh = true;
  ++tracks_[track].changes;
  return S_OK;
}

HRESULT ID3DXAnimationController::GetTrackDesc(UINT track, D3DXTRACK_DESC* out) const {
  if (!out || track >= tracks_.size()) return D3DERR_INVALIDCALL;
  const Track& t = tracks_[track];
  *out = {0, t.weight, t.speed, t.position, t.enable ? TRUE : FALSE};
  return S_OK;
}

// The start is in controller time, not track position. A result of 0 means the track is out of
// range or the event list is full.
D3DXEVENTHANDLE ID3DXAnimationController::KeyTrackEnable(UINT track, BOOL enable, double start) {
  if (track >= tracks_.size() || events_.size() >= maxEvents_) return 0;
  events_.push_back({nextHandle_, track, false, enable, 0.0f, start, 0.0});
  return nextHandle_++;
}

// The transition type is ignored and the fade is linear. Its starting weight is read when the
// event first runs, not here.
D3DXEVENTHANDLE ID3DXAnimationController::KeyTrackWeight(UINT track, float weight, double start, double duration,
                                                         D3DXTRANSITION_TYPE) {
  if (track >= tracks_.size() || events_.size() >= maxEvents_) return 0;
  events_.push_back({nextHandle_, track, true, FALSE, weight, start, std::max(0.0, duration)});
  return nextHandle_++;
}

// A fade cut off midway leaves the weight at the value it had reached.
HRESULT ID3DXAnimationController::UnkeyAllTrackEvents(UINT track) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  events_.erase(std::remove_if(events_.begin(), events_.end(), [track](const Event& e) { return e.track == track; }),
                events_.end());
  return S_OK;
}

HRESULT ID3DXAnimationController::ResetTime() {
  // Moves just the clock that keyed events are compared with; track positions and the start times
  // of queued events stay as they are.
  time_ = 0.0;
  return S_OK;
}

// Takes unfolded positions, from and to, and calls the handler for the keys between them according
// to the playback type. The track must have a set, which AdvanceTime checks; a step that does not
// move forward calls nothing.
void ID3DXAnimationController::DeliverCallbacks(UINT index, double from, double to,
                                                ID3DXAnimationCallbackHandler* handler) {
  Track& track = tracks_[index];
  const AnimationSetPtr set = track.set;  // the handler may change the track
  const std::vector<D3DXKEY_CALLBACK>& keys = set->CallbackKeys();
  const double period = set->GetPeriod();
  const double tps = set->GetSourceTicksPerSecond();
  if (keys.empty() || period <= 0.0 || !handler || to <= from) return;
  // Spans are open at the start and closed at the end, so a key on the border of two steps is
  // called by the earlier one alone. A fresh position has no earlier step, hence the closed start.
  const bool closedStart = track.fresh;
  const std::uint32_t changes = track.changes;
  // Calls the keys whose time lies in the local span (a, b] (or [a, b] at a
  // fresh start), ascending or descending; false once the handler moved
  // or disabled the track.
  auto run = [&](double a, double b, bool descending, bool closed) {
    const std::size_t n = keys.size();
    for (std::size_t j = 0; j < n; ++j) {
      const D3DXKEY_CALLBACK& k = keys[descending ? n - 1 - j : j];
      const double t = k.Time / tps;
      const bool inside = descending ? (t < a || (closed && t == a)) && t >= b : (t > a || (closed && t == a)) && t <= b;
      if (!inside) continue;
      handler->HandleCallback(index, k.pCallbackData);
      // The rest of the span belongs to a position the handler has just given up, so delivery
      // stops here for the whole step.
      if (track.changes != changes) return false;
    }
    return true;
  };
  switch (set->GetPlaybackType()) {
    case D3DXPLAY_ONCE:
      // The position keeps growing after the end, but once it has reached the period no further
      // key is called; a key exactly at the period still is.
      if (from < period) run(from, std::min(to, period), false, closedStart);
      break;
    case D3DXPLAY_PINGPONG: {
      // Legs of one period, forward then back; a step over very many
      // periods calls the keys of its last ones only.
      double leg = std::max(std::floor(from / period), std::floor(to / period) - detail_d3dx_anim::kMaxLoops);
      bool closed = closedStart;
      while (leg * period < to) {
        const double a = std::max(from, leg * period), b = std::min(to, (leg + 1.0) * period);
        const bool back = std::fmod(leg, 2.0) != 0.0;
        // On the way back local time runs downward. With a period of 2, a step from 2.5 to 3 lies
        // in leg 1 and becomes 1.5 down to 1, so a key at 1.2 is called.
        const double pa = back ? (leg + 1.0) * period - a : a - leg * period;
        const double pb = back ? (leg + 1.0) * period - b : b - leg * period;
        if (b > a && !run(pa, pb, back, closed)) return;
        // A key at the turning point was already called as the end of this leg, so the next leg
        // must start open.
        closed = false;
        leg += 1.0;
      }
      break;
    }
    default: {
      // Begins with the loop that holds from, but at most kMaxLoops before the one that holds to:
      // a step from 0 to 200 periods starts at loop 136, and keys of the loops before that are not
      // called.
      double loop = std::max(std::floor(from / period), std::floor(to / period) - detail_d3dx_anim::kMaxLoops);
      bool closed = closedStart;
      while (loop * period < to) {
        // With a period of 2, a step from 1.5 to 2.5 is split into 1.5..2 and 0..0.5, and the
        // second part includes a key at 0.
        const double a = std::max(from, loop * period) - loop * period;
        const double b = std::min(to, (loop + 1.0) * period) - loop * period;
        // A key at 0 belongs to the start of each loop after the first.
        if (!run(a, b, false, closed || (loop * period > from && a == 0.0))) return;
        closed = false;
        loop += 1.0;
      }
      break;
    }
  }
}

// Runs the events that are due in the order they were keyed, not by start time. An enable event is
// dropped after one run, a fade stays queued until its duration has passed.
void ID3DXAnimationController::RunEvents() {
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->start > time_) {
      ++it;
      continue;
    }
    Track& track = tracks_[it->track];
    bool done = true;
    if (!it->isWeight) {
      track.enable = it->enable != 0;
      ++track.changes;
    } else {
      if (!it->begun) {
        // Taken on the first run, so a fade continues from whatever weight the track has by then,
        // without a jump.
        it->from = track.weight;
        it->begun = true;
      }
      // For a fade from 0 to 1 that starts at 10 and lasts 0.5, time 10.1 gives f = 0.2 and weight
      // 0.2. A duration of 0 goes straight to the target.
      const double f = it->duration > 0.0 ? (time_ - it->start) / it->duration : 1.0;
      if (f >= 1.0) {
        track.weight = it->target;
      } else {
        track.weight = it->from + (it->target - it->from) * static_cast<float>(f);
        done = false;
      }
    }
    it = done ? events_.erase(it) : it + 1;
  }
}

void ID3DXAnimationController::WriteOutputs() {
  struct Sum {
    float total = 0.0f;
    D3DXVECTOR3 scale, move;
    D3DXQUATERNION turn{0.0f, 0.0f, 0.0f, 1.0f};
  };
  // Kept between calls: no allocation per frame once grown.
  thread_local std::vector<Sum> sums;
  sums.assign(outputs_.size(), Sum{});
  for (const Track& t : tracks_) {
    // A track switched off during this step still counts through wasEnabled, so its pose is
    // written once more at its final position.
    if (!(t.enable || t.wasEnabled) || !t.set || t.weight <= 0.0f) continue;
    const double at = t.set->GetPeriodicPosition(t.position);
    for (UINT i = 0; i < t.set->GetNumAnimations(); ++i) {
      auto found = outputIndex_.find(t.set->Channel(i).frameName);
      if (found == outputIndex_.end()) continue;
      Sum& sum = sums[found->second];
      D3DXVECTOR3 s, m;
      D3DXQUATERNION q;
      t.set->GetSRT(at, i, &s, &q, &m);
      const float w = t.weight;
      if (sum.total == 0.0f) {
        sum.turn = q;
      } else {
        // Keeps a running weighted mean: with weights 0.25 and 0.75 the second rotation is mixed
        // in by 0.75 / (0.25 + 0.75) = 0.75. The first rotation is taken whole, as there is
        // nothing to mix it with.
        D3DXQuaternionSlerp(&sum.turn, &sum.turn, &q, w / (sum.total + w));
      }
      sum.scale = sum.scale + s * w;
      sum.move = sum.move + m * w;
      sum.total += w;
    }
  }
  for (std::size_t o = 0; o < outputs_.size(); ++o) {
    Sum& sum = sums[o];
    if (sum.total <= 0.0f) continue;  // no track moves this frame
    // Dividing by the total means the weights need not add up to 1; a single track at weight 0.3
    // gives its full pose.
    const D3DXVECTOR3 scale = sum.scale * (1.0f / sum.total), move = sum.move * (1.0f / sum.total);
    D3DXQuaternionNormalize(&sum.turn, &sum.turn);
    D3DXMATRIX s, r, m;
    D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
    D3DXMatrixRotationQuaternion(&r, &sum.turn);
    D3DXMatrixTranslation(&m, move.x, move.y, move.z);
    *outputs_[o].matrix = s * r * m;
  }
}

// The order matters: callbacks run while the track still has its old position, events run once the
// clock has moved, and outputs come last so that they show both. A step of 0 calls no keys but
// still writes the pose.
HRESULT ID3DXAnimationController::AdvanceTime(double seconds, ID3DXAnimationCallbackHandler* handler) {
  if (advanceLog) advanceLog->push_back(seconds);
  // Taken before any callback, so a track that a handler enables starts moving with the next step.
  for (Track& t : tracks_) t.wasEnabled = t.enable;
  for (UINT i = 0; i < tracks_.size(); ++i) {
    Track& t = tracks_[i];
    if (!t.wasEnabled || !t.set) continue;
    const double from = t.position;
    const double to = from + seconds * t.speed;
    const std::uint32_t changes = t.changes;
    DeliverCallbacks(i, from, to, handler);
    // If the handler moved or switched the track, its position stands and this step's movement is
    // dropped.
    if (t.changes == changes) {
      t.position = to;
      if (to > from) t.fresh = false;
    }
  }
  time_ += seconds;
  RunEvents();
  WriteOutputs();
  for (Track& t : tracks_) t.wasEnabled = false;
  return S_OK;
}

HRESULT ID3DXAnimationController::CloneAnimationController(UINT maxOutputs, UINT maxSets, UINT maxTracks,
                                                           UINT maxEvents,
                                                           std::unique_ptr<ID3DXAnimationController>* out) const {
  if (!out) return D3DERR_INVALIDCALL;
  // Cleared first, so a failing clone leaves the caller with an empty pointer.
  out->reset();
  if (detail_d3dx_anim::failCount > 0) {
    --detail_d3dx_anim::failCount;
    return detail_d3dx_anim::failHr;
  }
  if (maxSets < sets_.size()) return D3DERR_INVALIDCALL;
  auto copy = std::make_unique<ID3DXAnimationController>(maxOutputs, maxSets, maxTracks, maxEvents);
  // Sets are shared with the source, but outputs are not carried over: they point at the source's
  // frames, so the clone drives nothing until its own matrices are registered.
  copy->sets_ = sets_;
  // Tracks beyond maxTracks are left out along with their events, whereas too small a maxSets is
  // refused above.
  for (UINT i = 0; i < maxTracks && i < tracks_.size(); ++i) copy->tracks_[i] = tracks_[i];
  for (const Event& e : events_) {
    if (e.track < maxTracks && copy->events_.size() < maxEvents) copy->events_.push_back(e);
  }
  copy->time_ = time_;
  // Continues the numbering, so new handles do not collide with those of the copied events.
  copy->nextHandle_ = nextHandle_;
  for (Track& t : copy->tracks_) t.wasEnabled = false;
  *out = std::move(copy);
  return S_OK;
}

HRESULT D3DXFrameRegisterNamedMatrices(D3DXFRAME* root, ID3DXAnimationController* controller) {
  if (!root || !controller) return D3DERR_INVALIDCALL;
  HRESULT hr = S_OK;
  ForEachFrameInOrder(root, [&](D3DXFRAME* f) {
    if (f->Name && f->Name[0]) {
      const HRESULT r = controller->RegisterAnimationOutput(f->Name, &f->TransformationMatrix);
      // Remembers a failure even when later frames register successfully, so the caller learns
      // that some frame has no output.
      if (FAILED(r)) hr = r;
    }
    return true;
  });
  return hr;
}
