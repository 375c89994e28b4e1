// Articulated evaluation: part states, the values of a frame, part
// geometry, vertex colours, the draw order and the screen placement.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "puppet/articulated/articulated.h"
#include "puppet/sprite/sprite.h"

namespace articulated {

namespace detail_ca_decode {

// Spare value buffers shared by the decodes of the whole program, so that a decode can reuse
// memory instead of allocating it for each frame. The lock guards the other two members;
// allocations counts the requests for which the buffer at hand was too small.
struct ScratchPool {
  std::mutex lock;
  std::vector<std::vector<PartValues>> spare;
  std::size_t allocations = 0;
};

ScratchPool& Pool() {
  // Kept on the heap with no delete, so a decode that runs while static objects are being
  // destroyed still finds the pool.
  static ScratchPool* pool = new ScratchPool();  // lives to the end of the program
  return *pool;
}

// Takes the buffer that was returned last. ReturnScratch hands buffers back emptied, so the resize
// yields fresh default elements with nothing left of an earlier frame. A spare buffer of capacity
// 40 serves a request for 30 without being counted as an allocation.
std::vector<PartValues> TakeScratch(std::size_t count) {
  ScratchPool& pool = Pool();
  std::vector<PartValues> v;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    if (!pool.spare.empty()) {
      v = std::move(pool.spare.back());
      pool.spare.pop_back();
    }
    if (v.capacity() < count) ++pool.allocations;
  }
  // Done after the lock is released, so growing one buffer does not hold up other threads.
  v.resize(count);
  return v;
}

void ReturnScratch(std::vector<PartValues>&& v) {
  // Clearing destroys the values and what they own but keeps the capacity, which is what makes the
  // buffer worth pooling.
  v.clear();
  ScratchPool& pool = Pool();
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.spare.push_back(std::move(v));
}

const D3DXMATRIX& MirrorX() {
  static const D3DXMATRIX m = [] {
    D3DXMATRIX r;
    D3DXMatrixScaling(&r, -1, 1, 1);
    return r;
  }();
  return m;
}

const D3DXMATRIX& MirrorY() {
  static const D3DXMATRIX m = [] {
    D3DXMATRIX r;
    D3DXMatrixScaling(&r, 1, -1, 1);
    return r;
  }();
  return m;
}

// Appends a step to a transform. D3DX uses row vectors, so the new matrix acts after what m
// already holds, and a run of calls reads in the order in which a point goes through them.
void Mul(D3DXMATRIX* m, const D3DXMATRIX& by) { D3DXMatrixMultiply(m, m, &by); }

void Translate(D3DXMATRIX* m, float x, float y, float z) {
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, x, y, z);
  Mul(m, t);
}

bool ToBool(const KeyframeValue& v, bool fallback) {
  const varune::variant_t b = varune::value_to_bool(v);
  return b.kind() == varune::variant_t::boolean ? b.as_bool() : fallback;
}

// A member as a name: texts as they are, booleans as words, numbers in decimal.
std::string NameText(const KeyframeValue* v) {
  if (!v) return std::string();
  if (const std::string* t = v->text_value()) return *t;
  if (v->kind() == varune::variant_t::boolean) return v->as_bool() ? "true" : "false";
  // NaN marks a value that holds no number; it becomes an empty name.
  const float f = varune::cell_to_float(v, std::numeric_limits<float>::quiet_NaN());
  if (std::isnan(f)) return std::string();
  char buffer[64];
  // The project reader turns a name made of digits into a number, so whole numbers are printed in
  // full to match the cell map again: 1234567 stays 1234567, where %g would give 1.23457e+06. The
  // 1e9 limit keeps the cast within the range of int.
  if (f == std::trunc(f) && std::fabs(f) < 1e9f) std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(f));
  else std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
  return buffer;
}

const CaCell* FindCell(const CaCellMap* map, const std::string& name) {
  if (!map) return nullptr;
  const auto it = map->cellMap.find(name);
  return it == map->cellMap.end() ? nullptr : it->second;
}

// Points the state at the cell a key names. A name that is not found leaves the former cell and
// map in place, so the part keeps its last picture.
void ResolveCell(PartState& state, const CaAnimePack& pack, const KeyframeValue& value) {
  const varune::variant_table_t* table = value.table_value();
  const KeyframeValue* idCell = table ? table->find("mapId") : nullptr;
  const int mapId = idCell ? varune::cell_to_int(idCell, -1) : -1;
  const std::string name = NameText(table ? table->find("name") : nullptr);
  if (state.cell && state.cell->name == name && mapId == state.mapIndex) return;
  // The map is already the right one, so a new name is looked up there without touching cellMap or
  // mapIndex.
  if (state.cellMap && mapId == state.mapIndex) {
    if (const CaCell* c = FindCell(state.cellMap, name)) state.cell = c;
    return;
  }
  const auto& list = pack.cellMapList;
  // A usable map id decides alone: when that map lacks the name, the other maps are not searched.
  if (mapId >= 0 && static_cast<std::size_t>(mapId) < list.size() && list[mapId]) {
    if (const CaCell* c = FindCell(list[mapId], name)) {
      state.cell = c;
      state.cellMap = list[mapId];
      state.mapIndex = mapId;
    }
    return;
  }
  // An id that leads to no map, such as 7 in a list of three, falls back to the first map holding
  // the name. mapIndex then records where the cell was found, not the id that was asked for.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (const CaCell* c = FindCell(list[i], name)) {
      state.cell = c;
      state.cellMap = list[i];
      state.mapIndex = static_cast<int>(i);
      return;
    }
  }
}

// Packs red, green, blue, alpha floats into a 32-bit colour with alpha in the top byte. Values
// outside 0 to 1 are clamped, as blending can overshoot, and the rest are rounded: 0.5 gives 128.
std::uint32_t Pack(const float c[4]) {
  const auto byte = [](float x) -> std::uint32_t {
    if (x >= 1) return 255;
    if (x <= 0) return 0;
    return static_cast<std::uint32_t>(x * 255 + 0.5f);
  };
  return (byte(c[3]) << 24) | (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
}

}  // namespace detail_ca_decode

std::size_t DecodeScratchAllocations() {
  auto& pool = detail_ca_decode::Pool();
  std::lock_guard<std::mutex> hold(pool.lock);
  return pool.allocations;
}

// The project reader numbers the file's words mix 0, mul 1, add 2, sub 3 and unknown text -1.
// Hence mul becomes mode 4, while add and sub keep their number.
int CArticulated::BlendModeOfType(int alphaBlendType) {
  switch (alphaBlendType) {
    case -1: return 0;
    case 0: return 1;
    case 1: return 4;
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    default: return 0;
  }
}

// The override table has one entry for each of the modes 1 to 4, and a zero entry means no change.
// Modes 0 and 5 have no entry and pass through.
int CArticulated::MapBlendMode(int mode) const {
  if (decoder.blendOverride && mode >= 1 && mode <= 4 && decoder.blendOverride[mode - 1] != 0) {
    return decoder.blendOverride[mode - 1];
  }
  return mode;
}

// Makes one state for each part animation that has a part, with parents placed before their
// children. DecodeFrame relies on that order, because its single forward pass reads the parent's
// results.
void CArticulated::BuildPartStates() {
  decoder.decodeDirty = true;
  decoder.drawList.clear();
  decoder.partStates.clear();
  if (!cursor.pack || !cursor.animation) return;
  const auto& animes = cursor.animation->partAnimes;
  // States hold pointers to other states in this vector, and so does the draw list, so it must not
  // reallocate while it grows. Each animation adds at most one state, so this capacity is enough.
  decoder.partStates.reserve(std::max(cursor.pack->model.parts.size(), animes.size()));
  std::vector<bool> placed(animes.size(), false);
  const auto indexOf = [&](const CaPartAnime* pa) -> std::size_t {
    return static_cast<std::size_t>(pa - animes.data());
  };
  // Passes repeat until nothing is held back. With C under B under A, listed as C, B, A, the first
  // pass places A, the second B and the third C.
  for (;;) {
    bool skipped = false, placedAny = false;
    for (std::size_t i = 0; i < animes.size(); ++i) {
      if (placed[i]) continue;
      const CaPartAnime& pa = animes[i];
      const CaPartAnime* parentAnime = pa.parentAnime;
      // A parent whose index lies outside the list counts as ready, since waiting for it would
      // hold the part back for good.
      const bool parentReady = !parentAnime || indexOf(parentAnime) >= animes.size() || placed[indexOf(parentAnime)];
      // An animation without a part gets no state but counts as placed, so its children are not
      // held back; they become roots.
      if (!pa.part) {
        placed[i] = placedAny = true;
        continue;
      }
      if (!parentReady) {
        skipped = true;
        continue;
      }
      PartState state;
      state.part = pa.part;
      state.partAnime = &pa;
      // The position in partStates, which DecodeFrame also uses to find the state's slot in the
      // scratch buffer.
      state.index = static_cast<int>(decoder.partStates.size());
      if (parentAnime && parentAnime->part) {
        for (PartState& s : decoder.partStates) {
          if (s.part == parentAnime->part) {
            state.parent = &s;
            break;
          }
        }
      }
      D3DXMatrixIdentity(&state.matrix);
      decoder.partStates.push_back(std::move(state));
      placed[i] = placedAny = true;
    }
    // A pass that places nothing ends: looping parents get no state.
    if (!skipped || !placedAny) break;
  }
}

// Evaluates the current frame: key values first, then matrices, then colours, texture coordinates
// and corners of the parts to draw, and last the draw order. Corners stay in the model's own
// space; UpdateVertices places them on the screen.
void CArticulated::DecodeFrame() {
  using namespace detail_ca_decode;
  decoder.decodeDirty = false;
  decoder.drawList.clear();
  if (decoder.partStates.empty()) {
    decoder.verticesDirty = false;
    return;
  }
  decoder.verticesDirty = true;
  const int f = cursor.frame;
  std::vector<PartValues> values = TakeScratch(decoder.partStates.size());
  for (PartValues& v : values) D3DXMatrixIdentity(&v.matrix);
  for (PartState& state : decoder.partStates) {
    PartValues& v = values[state.index];
    state.values = &v;
    const CaPart& part = *state.part;
    // Inherit type 0 is "parent" in the file. The parent's rates are already resolved here, so a
    // chain of such parts ends up with those of the nearest ancestor that uses its own. A root
    // falls back on its own rates.
    state.inheritRates = state.parent && part.inheritType == 0 ? state.parent->inheritRates : part.inheritRates;
    for (const CaAttribute& attr : state.partAnime->attributes) {
      if (attr.keyframes.empty() || attr.timeMap.empty() || attr.tag < 0 || attr.tag >= kTagBNDR) continue;
      const CaKeyframe* left = nullptr;
      const CaKeyframe* right = nullptr;
      // Finds the first key after the frame; the one before it is the left key. With keys at 0 and
      // 10, frame 4 lies between them with t = 0.4, while frame 10 has no right key and holds the
      // last value. A frame before the first key uses that key's value.
      auto it = attr.timeMap.upper_bound(f);
      const bool beforeFirst = it == attr.timeMap.begin();
      if (beforeFirst) {
        left = &attr.keyframes[attr.timeMap.begin()->second];
      } else {
        left = &attr.keyframes[std::prev(it)->second];
        if (it != attr.timeMap.end()) right = &attr.keyframes[it->second];
      }
      float t = 0;
      if (right && left->ipType != kIpNone) {
        // Avoids a division by zero when both keys have the same time.
        if (left->time >= right->time) t = 1;
        else t = std::min(1.0f, static_cast<float>(f - left->time) / static_cast<float>(right->time - left->time));
      }
      const bool interpolate = right && t != 0;
      // A left key without a number keeps the current value, and a right key without one repeats
      // the left, so the value holds still.
      const auto number = [&](float current) -> float {
        const float a = varune::cell_to_float(&left->value, current);
        if (!interpolate) return a;
        const float b = varune::cell_to_float(&right->value, a);
        // Works on a copy, because the key belongs to the shared project and must not change
        // during playback.
        KeyframeCurve curve = left->curve;
        curve.startKeyTime = static_cast<float>(left->time);
        curve.endKeyTime = static_cast<float>(right->time);
        return Interpolate(left->ipType, curve, t, a, b);
      };
      const auto boolean = [&](bool current) -> bool {
        if (!interpolate) return ToBool(left->value, current);
        // A blended flag switches past the middle: linear keys 0 at frame 0 and 1 at frame 10 are
        // still off at frame 5 and on at frame 6.
        return number(current ? 1.0f : 0.0f) > 0.5f;
      };
      switch (attr.tag) {
        case kTagCELL:
          // The lookup runs when another key takes over, not on every frame; the state keeps its
          // cell in between.
          if (left != state.cellKey) {
            state.cellKey = left;
            ResolveCell(state, *cursor.pack, left->value);
          }
          break;
        case kTagPOSX: v.position[0] = number(v.position[0]); break;
        // The file's y axis points up and the model's points down, so a key of 20 is stored as
        // -20. The inner minus turns the stored value back, so a key without a number leaves it
        // unchanged.
        case kTagPOSY: v.position[1] = -number(-v.position[1]); break;
        case kTagPOSZ: v.position[2] = number(v.position[2]); break;
        // Degrees become radians with the sign reversed: 90 is stored as about -1.5708. Dividing
        // first turns the current value back into degrees, in case it serves as the fallback.
        case kTagROTX: v.rotation[0] = number(v.rotation[0] / -0.017453292f) * -0.017453292f; break;
        case kTagROTY: v.rotation[1] = number(v.rotation[1] / -0.017453292f) * -0.017453292f; break;
        case kTagROTZ: v.rotation[2] = number(v.rotation[2] / -0.017453292f) * -0.017453292f; break;
        case kTagSCLX: v.scale[0] = number(v.scale[0]); break;
        case kTagSCLY: v.scale[1] = number(v.scale[1]); break;
        case kTagALPH: v.alpha = number(v.alpha); break;
        case kTagPRIO: v.priority = number(v.priority); break;
        case kTagFLPH: v.flipX = boolean(v.flipX); break;
        case kTagFLPV: v.flipY = boolean(v.flipY); break;
        case kTagHIDE:
          // Unlike the other attributes, hiding does not take the first key's value ahead of its
          // time; until then the flag keeps its default.
          if (!beforeFirst || attr.keyframes[attr.timeMap.begin()->second].time <= f) v.hidden = boolean(v.hidden);
          break;
        case kTagIFLH: v.imageFlipX = boolean(v.imageFlipX); break;
        case kTagIFLV: v.imageFlipY = boolean(v.imageFlipY); break;
        case kTagVCOL:
          v.colorBlend = std::make_unique<ColorBlend>(interpolate ? InterpolateColorBlend(*left, *right, t)
                                                                  : ReadColorBlend(left->value));
          break;
        case kTagVERT: {
          std::optional<VertexOffsets> o =
              interpolate ? InterpolateVertexOffsets(*left, *right, t) : ReadVertexOffsets(left->value);
          bool any = false;
          if (o) {
            for (const Point2& c : o->corners) any = any || c.x != 0 || c.y != 0;
          }
          // Offsets that are all zero count as none, so the part stays a plain quad of four
          // vertices.
          if (any) v.vertexOffsets = std::make_unique<VertexOffsets>(*o);
          else v.vertexOffsets.reset();
          break;
        }
        case kTagPVTX: v.pivotOffset[0] = number(v.pivotOffset[0]); break;
        case kTagPVTY: v.pivotOffset[1] = number(v.pivotOffset[1]); break;
        case kTagSIZX:
        case kTagSIZY: {
          if (!v.size) {
            // NaN marks a side that no key has set. With a width key alone, the height still comes
            // from the cell.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            v.size = std::make_unique<std::pair<float, float>>(nan, nan);
          }
          float& slot = attr.tag == kTagSIZX ? v.size->first : v.size->second;
          slot = number(slot);
          break;
        }
        default: break;
      }
    }
    const float w = v.size && !std::isnan(v.size->first) ? v.size->first : state.cell ? state.cell->size.x : 0.0f;
    const float h = v.size && !std::isnan(v.size->second) ? v.size->second : state.cell ? state.cell->size.y : 0.0f;
    D3DXMATRIX local, r;
    D3DXMatrixScaling(&local, v.scale[0], v.scale[1], 1);
    D3DXMatrixRotationYawPitchRoll(&r, v.rotation[1], v.rotation[0], v.rotation[2]);
    Mul(&local, r);
    Translate(&local, v.position[0], v.position[1], v.position[2]);
    // The parent came earlier in this loop, so its matrix is ready and already includes its own
    // ancestors.
    if (state.parent) Mul(&local, state.parent->values->matrix);
    // Children build on this matrix, taken before pivot and mirroring go in, so a flip or pivot
    // shift of the parent does not move them.
    v.matrix = local;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Mirrors about the middle of the quad, so the image turns over in place: with w = 100, x = 10
    // goes to 90. The flips further down come after the pivot shift and so mirror about the pivot.
    if (v.imageFlipX) {
      Translate(&m, -w / 2, 0, 0);
      Mul(&m, MirrorX());
      Translate(&m, w / 2, 0, 0);
    }
    if (v.imageFlipY) {
      Translate(&m, 0, -h / 2, 0);
      Mul(&m, MirrorY());
      Translate(&m, 0, h / 2, 0);
    }
    const float cpx = state.cell ? state.cell->pivot.x : 0.0f, cpy = state.cell ? state.cell->pivot.y : 0.0f;
    // Pivots are fractions of the size, counted from the centre with y up. For a 100 by 40 cell,
    // pivot 0, 0 shifts by -50, -20 and puts the centre at the origin; pivot x 0.5 shifts by -100
    // and puts the right edge there.
    Translate(&m, -(0.5f + cpx + v.pivotOffset[0]) * w, -(0.5f - cpy - v.pivotOffset[1]) * h, 0);
    if (v.flipX) Mul(&m, MirrorX());
    if (v.flipY) Mul(&m, MirrorY());
    Mul(&m, local);
    state.matrix = m;
    state.blendMode = BlendModeOfType(part.alphaBlendType);
    if (v.colorBlend) state.colorBlend = std::move(v.colorBlend);
    state.alpha = v.alpha * (state.parent ? state.parent->alpha : 1.0f);
    // With a hide rate above one half, the parent's flag replaces the part's own.
    const bool hidden =
        state.parent && state.inheritRates[kTagHIDE] > 0.5f ? state.parent->values->hidden : v.hidden;
    // Leaves out drawing alone. Matrix, alpha and values are already set, so children of an
    // undrawn part still work.
    if (part.show == 0 || !state.cellMap || hidden) continue;
    state.fiveVertices = v.vertexOffsets ? 1 : 0;
    ApplyVertexColors(state);
    ArticulatedVertex* vx = state.vertices;
    if (state.cell) {
      const float su = state.cellMap->uPerPixel, sv = state.cellMap->vPerPixel;
      const CaCell& c = *state.cell;
      const float uL = c.pos.x * su, uR = (c.pos.x + c.size.x) * su;
      const float vT = c.pos.y * sv, vB = (c.pos.y + c.size.y) * sv;
      // The cell lies turned a quarter in the texture, so the top edge of the quad reads the left
      // side of its rectangle, from bottom to top.
      if (c.rotated) {
        vx[0].u = uL, vx[0].v = vB;
        vx[1].u = uL, vx[1].v = vT;
        vx[2].u = uR, vx[2].v = vB;
        vx[3].u = uR, vx[3].v = vT;
      } else {
        vx[0].u = uL, vx[0].v = vT;
        vx[1].u = uR, vx[1].v = vT;
        vx[2].u = uL, vx[2].v = vB;
        vx[3].u = uR, vx[3].v = vB;
      }
      vx[4].u = uL + (uR - uL) / 2;
      vx[4].v = vT + (vB - vT) / 2;
    } else {
      for (int i = 0; i < 5; ++i) vx[i].u = vx[i].v = 0;
    }
    D3DXVECTOR3 corners[5] = {{0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}, {w / 2, h / 2, 0}};
    if (v.vertexOffsets) {
      for (int i = 0; i < 4; ++i) {
        corners[i].x += v.vertexOffsets->corners[i].x;
        corners[i].y += v.vertexOffsets->corners[i].y;
      }
      D3DXVECTOR3 centre;
      float radius = 0;
      // The fifth vertex moves to the middle of the shifted corners; should the call fail, it
      // stays in the middle of the plain quad.
      if (SUCCEEDED(D3DXComputeBoundingSphere(corners, 4, sizeof(D3DXVECTOR3), &centre, &radius))) {
        corners[4] = centre;
      }
    }
    D3DXVec3TransformCoordArray(state.corners, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &m,
                                state.fiveVertices ? 5 : 4);
    state.sortKey = v.priority;
    decoder.drawList.push_back(&state);
  }
  if (decoder.drawList.size() >= 2) {
    // Mode 0 sorts by priority and mode 1 by depth; other values keep the order of the states. The
    // sorts are stable, so equal parts keep that order too.
    const int sortMode = cursor.pack->settings.sortMode;
    if (sortMode == 0) {
      std::stable_sort(decoder.drawList.begin(), decoder.drawList.end(), [](const PartState* a, const PartState* b) {
        // Priorities compare by whole number: 2.2 and 2.7 tie, while the small addition lets
        // 2.9995 count as 3.
        return std::floor(a->sortKey + 0.001f) < std::floor(b->sortKey + 0.001f);
      });
    } else if (sortMode == 1) {
      for (PartState* s : decoder.drawList) s->sortKey = s->matrix.m[3][2];
      std::stable_sort(decoder.drawList.begin(), decoder.drawList.end(),
                       [](const PartState* a, const PartState* b) { return a->sortKey < b->sortKey; });
    }
  }
  // These pointers lead into the scratch buffer, which another decode may take as soon as it is
  // returned.
  for (PartState& state : decoder.partStates) state.values = nullptr;
  ReturnScratch(std::move(values));
}

// Blends one colour entry, weighted by its rate, with the base colour. For the default mix, an
// entry of 1 at rate 0.25 over a base of 0.5 gives 0.25 + 0.375 = 0.625. Results are not clamped
// here; Pack does that.
void CArticulated::BlendColor(const ColorEntry& e, std::uint32_t base, int type, float alpha, float out[4]) {
  const float b[4] = {static_cast<float>((base >> 16) & 0xFF) / 255.0f, static_cast<float>((base >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(base & 0xFF) / 255.0f, static_cast<float>(base >> 24) / 255.0f};
  const float c[4] = {e.r * e.rate, e.g * e.rate, e.b * e.rate, e.a * e.rate};
  for (int i = 0; i < 4; ++i) {
    switch (type) {
      case kBlendAdd: out[i] = b[i] + c[i]; break;
      case kBlendSub: out[i] = b[i] - c[i]; break;
      case kBlendMul: out[i] = c[i] * b[i]; break;
      default: out[i] = c[i] + (1 - e.rate) * b[i]; break;
    }
  }
  out[3] *= alpha;
}

void CArticulated::ApplyVertexColors(PartState& state) {
  using namespace detail_ca_decode;
  const float f = state.alpha * decoder.alphaScale;
  const std::uint32_t base = decoder.color;
  const ColorBlend* blend = state.colorBlend.get();
  if (blend && blend->target == 0) {
    float c[4];
    BlendColor(blend->entries[0], base, blend->blendType, f, c);
    const std::uint32_t packed = Pack(c);
    for (ArticulatedVertex& v : state.vertices) v.color = packed;
  } else if (blend && blend->target == 1) {
    float sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      float c[4];
      BlendColor(blend->entries[i], base, blend->blendType, f, c);
      state.vertices[i].color = Pack(c);
      for (int k = 0; k < 4; ++k) sum[k] += c[k];
    }
    // The middle vertex gets the average of the four corners, taken before clamping.
    for (float& s : sum) s /= 4;
    state.vertices[4].color = Pack(sum);
  } else {
    std::uint32_t c = base;
    // A factor of exactly 1 leaves the base colour untouched. Otherwise its alpha is scaled and
    // rounded: 255 at 0.5 gives 128.
    if (f != 1) {
      const double a = static_cast<double>(base >> 24) * f + 0.5;
      const std::uint32_t ab = a <= 0 ? 0 : a >= 255 ? 255 : static_cast<std::uint32_t>(a);
      c = (ab << 24) | (base & 0xFFFFFF);
    }
    for (ArticulatedVertex& v : state.vertices) v.color = c;
  }
}

// Recolours the drawn parts from the alpha and blend kept by the last decode, so a new base colour
// or alpha scale needs no new decode.
void CArticulated::RefreshVertexColors() {
  for (PartState* s : decoder.drawList) ApplyVertexColors(*s);
}

// Moves the decoded corners to the screen and gives each vertex its depth. A NaN ground height
// means there is no ground to respect.
void CArticulated::UpdateVertices() {
  decoder.verticesDirty = false;
  const bool ground = !std::isnan(decoder.groundHeight);
  SpriteCamera cam;
  if (ground) {
    cam = CurrentSpriteCamera();
    if (groundPlaneHeight_ != decoder.groundHeight) {
      groundPlaneHeight_ = decoder.groundHeight;
      const D3DXVECTOR3 p(0, decoder.groundHeight, 0), n(0, 1, 0);
      D3DXPlaneFromPointNormal(&groundPlane_, &p, &n);
    }
  }
  // The ground matters when the camera looks down on it and a screen point can be turned back into
  // the scene.
  const bool useGround = ground && cam.viewDir[1] < 0 && cam.hasScreenToWorld;
  for (PartState* s : decoder.drawList) {
    const int count = s->fiveVertices ? 5 : 4;
    for (int i = 0; i < count; ++i) {
      D3DXVECTOR3 p;
      D3DXVec3TransformCoord(&p, &s->corners[i], &placement.world);
      float z = placement.position[2];
      if (placement.worldMode) {
        // A line along z through the vertex meets the depth plane at the wanted depth; if it runs
        // parallel to the plane, the placement's own z stays.
        const D3DXVECTOR3 a(p.x, p.y, 0), b(p.x, p.y, 1);
        D3DXVECTOR3 hit;
        if (D3DXPlaneIntersectLine(&hit, &placement.depthPlane, &a, &b)) z = hit.z;
      }
      if (useGround) {
        const D3DXVECTOR3 screen(p.x, p.y, z);
        D3DXVECTOR3 scene;
        D3DXVec3TransformCoord(&scene, &screen, &cam.screenToWorld);
        const D3DXVECTOR3 eye(cam.eye[0], cam.eye[1], cam.eye[2]);
        D3DXVECTOR3 hit;
        if (D3DXPlaneIntersectLine(&hit, &groundPlane_, &eye, &scene)) {
          D3DXVECTOR3 onScreen;
          D3DXVec3TransformCoord(&onScreen, &hit, &cam.worldToScreen);
          // The line from the eye through the vertex meets the ground at this depth. Taking the
          // smaller value keeps the part from lying deeper than the ground.
          z = std::min(z, onScreen.z);
        }
      }
      s->vertices[i].x = p.x;
      s->vertices[i].y = p.y;
      s->vertices[i].z = z;
    }
  }
}

// The order matters: decoding marks the vertices dirty, and UpdateVertices needs both the new
// corners and the new world matrix.
void CArticulated::UpdateFrame(const ViewRecord* /*view*/) {
  if (decoder.decodeDirty) DecodeFrame();
  if (placement.matrixDirty) UpdateMatrix();
  if (decoder.verticesDirty) UpdateVertices();
}

// Writes left, top, right, bottom of the drawn normal parts, first bringing the frame up to date.
// When invisible or out of depth range, the result is the placement's position as a point. The
// filter must be sorted, as it is searched by halves; an empty one accepts every blend mode.
void CArticulated::GetBounds(float out[4], const ViewRecord* view, const std::vector<int>& filter) {
  out[0] = out[2] = placement.position[0];
  out[1] = out[3] = placement.position[1];
  if (!decoder.visible) return;
  if (!view) {
    if (placement.worldMode) {
      ViewRecord local;
      CaptureView(local);
      UpdateProjection(local);
      if (!ZInRange()) return;
      UpdateFrame(&local);
    } else {
      if (!ZInRange()) return;
      UpdateFrame(nullptr);
    }
  } else {
    if (placement.worldMode) UpdateProjection(*view);
    if (!ZInRange()) return;
    UpdateFrame(view);
  }
  bool anyX = false;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const PartState* s : decoder.drawList) {
    if (s->part->type != 1) continue;
    if (!filter.empty() && !std::binary_search(filter.begin(), filter.end(), MapBlendMode(s->blendMode))) continue;
    const int count = s->fiveVertices ? 5 : 4;
    for (int i = 0; i < count; ++i) {
      const int x = static_cast<int>(s->vertices[i].x), y = static_cast<int>(s->vertices[i].y);
      if (!anyX) {
        minX = maxX = x;
        minY = maxY = y;
        anyX = true;
      }
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (!anyX) {
    minX = maxX = static_cast<int>(placement.position[0]);
    minY = maxY = static_cast<int>(placement.position[1]);
  }
  // Coordinates were cut to whole pixels, so the half moves them to pixel centres: 10.9 becomes 10
  // and then 10.5.
  out[0] = static_cast<float>(minX) + 0.5f;
  out[1] = static_cast<float>(minY) + 0.5f;
  out[2] = static_cast<float>(maxX) + 0.5f;
  out[3] = static_cast<float>(maxY) + 0.5f;
}

}  // namespace articulated
