// The consistency check of a rmd3 file: the header test over the section
// table, then the data test over every index and run.
#include <cstring>
#include <utility>

#include "rig2d/core/core_internal.h"
#include "rig2d/core/rig_core.h"

namespace rig2d::core {

namespace detail_rmd_check {

using rmd3::Entry;
namespace r = rig2d::rmd3;

// At most this many bindings in one binding set: the update keeps room for
// 2^n combinations per set and object.
constexpr int kMaxSetBindings = 16;

// Sections lie in table order after the header, each inside the file, at
// its elements' alignment, not before the end of the one before it.
bool HeaderTest(const std::uint8_t* base, std::uint32_t size, bool big) {
  const int entries = r::EntriesOfVersion(base[r::kVersionByte]);
  // Starting at the end of the header keeps the first section out of it. Gaps between sections are
  // accepted, which leaves room for alignment padding.
  std::int64_t previous_end = r::kHeaderSize;
  // All zero until entry 0 has been read. That entry and the canvas have count index -1 and are
  // sized without this array, so the real counts are in place when entry 2 first needs one.
  std::int32_t counts[r::kCountNumber] = {};
  for (int e = 0; e < entries; ++e) {
    const r::Section& s = r::kSections[e];
    // Read without a swap, because the caller has already converted the offset table of a
    // big-endian file.
    const std::int64_t offset = Load32(base + r::kTableOffset + 4 * e);
    const std::int64_t count = s.count < 0 ? 1 : counts[s.count];
    if (count < 0) return false;
    // Computed in 64 bits: a count near 2^31 times 64 bytes for ids would not fit in 32.
    const std::int64_t end = offset + count * r::ElementSize(s.element);
    // The test offset >= size holds for empty sections too, so even a section without elements
    // needs an offset below the file size. If the section before ends at 2005, an int32 section at
    // 2004 fails on order, one at 2006 on alignment, and one at 2008 passes when its end fits.
    if (offset % r::ElementAlignment(s.element) != 0 || offset >= size || end > size || offset < previous_end)
      return false;
    previous_end = end;
    if (e == r::kCountTable) {
      for (int c = 0; c < r::kCountNumber; ++c) {
        std::uint32_t v = Load32(base + offset + 4 * c);
        // Only this local copy is converted. The count table in the buffer stays in file order
        // until the caller swaps the sections.
        counts[c] = static_cast<std::int32_t>(big ? Swap32(v) : v);
      }
    }
  }
  return true;
}

// Tests the contents of a file whose sections have already passed HeaderTest, since it reads
// through the section pointers without checking them. It keeps a reference to the view, which must
// outlive it, and changes nothing.
class DataTest {
 public:
  explicit DataTest(const RmdView& v) : v_(v) {}

  bool Run() const {
    // The order matters, because && stops at the first failure and later tests read through
    // indices that earlier ones have checked. Bindings comes before the tests that call Keyed,
    // Warps and Meshes before KeyRecords walks their key runs, and Meshes before Joints and
    // Version4 use vertex counts.
    return Ids() && Bindings() && Parts() && Deformers() && Warps() && Rotations() && Meshes() &&
           Parameters() && KeyRecords() && Groups() && Joints() && Version2() && Version4();
  }

 private:
  static bool Flag(std::int32_t x) { return x == 0 || x == 1; }
  static bool Valid(std::int64_t i, std::int64_t n) { return i >= 0 && i < n; }
  static bool ValidOrNone(std::int64_t i, std::int64_t n) { return i == -1 || Valid(i, n); }
  // A run of count elements from begin inside an array of length elements.
  static bool RunIn(std::int64_t begin, std::int64_t count, std::int64_t length) {
    // An empty run passes with any begin, even a negative one, because no element is read through
    // it. Otherwise, in an array of 10, begin 8 with count 2 passes and count 3 fails. The 64-bit
    // arguments keep the sum from overflowing.
    if (count == 0) return true;
    return count >= 1 && count <= length && begin >= 0 && begin <= length - 1 && begin + count <= length;
  }
  // A span that must be read whole, also when its length is 0.
  static bool SpanIn(std::int64_t begin, std::int64_t count, std::int64_t length) {
    // Unlike RunIn, this still tests begin when count is 0: begin 11 in an array of 10 fails here
    // but would pass there.
    return begin >= 0 && count >= 0 && begin + count <= length;
  }

  std::int32_t N(r::Count c) const { return v_.N(c); }
  // Does no range test, so a caller must already know that i lies inside the section.
  std::int32_t I(Entry e, std::int64_t i) const { return v_.I(e)[i]; }

  bool Ids() const {
    const std::pair<Entry, r::Count> kinds[] = {{r::kPartIds, r::kParts},
                                                {r::kDeformerIds, r::kDeformers},
                                                {r::kMeshIds, r::kMeshes},
                                                {r::kParamIds, r::kParameters},
                                                {r::kJointIds, r::kJoints}};
    // Demands a terminator within the 64 bytes of each id, so that reading it as a string cannot
    // run on into the next one.
    for (const auto& [entry, count] : kinds)
      for (std::int32_t i = 0; i < N(count); ++i)
        if (!std::memchr(v_.Id(entry, i), 0, r::kIdSize)) return false;
    return true;
  }

  bool Bindings() const {
    // Checked before any set is followed, because GridNeed uses these values as binding indices.
    for (std::int32_t i = 0; i < N(r::kSetEntries); ++i)
      if (!Valid(I(r::kSetEntryBinding, i), N(r::kBindings))) return false;
    for (std::int32_t s = 0; s < N(r::kSets); ++s) {
      const std::int32_t count = I(r::kSetEntryCount, s);
      if (!RunIn(I(r::kSetEntryBegin, s), count, N(r::kSetEntries)) || count > kMaxSetBindings) return false;
    }
    for (std::int32_t b = 0; b < N(r::kBindings); ++b)
      if (!RunIn(I(r::kBindingKeyBegin, b), I(r::kBindingKeyCount, b), N(r::kKeys))) return false;
    return true;
  }

  // Key records that the grid of a binding set reaches: the last combination
  // index plus one (the first binding varies fastest).
  std::int64_t GridNeed(std::int32_t set) const {
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    // With bindings of 3 and 2 keys, the first adds 1 * 2 and makes the stride 3, the second adds
    // 3 * 1, so last is 5 and the need is 6 records. A set without bindings leaves last at 0 and
    // still needs one record.
    std::int64_t stride = 1, last = 0;
    const std::int32_t begin = I(r::kSetEntryBegin, set);
    for (std::int32_t i = 0; i < I(r::kSetEntryCount, set); ++i) {
      const std::int64_t keys = I(r::kBindingKeyCount, I(r::kSetEntryBinding, begin + i));
      // A binding with one key or none adds no step to the last index.
      if (keys > 1) last += stride * (keys - 1);
      stride *= keys;
      if (stride > kCap) stride = kCap;
      if (last > kCap) last = kCap;
    }
    return last + 1;
  }

  // Binding set index, key record run and the grid inside that run.
  bool Keyed(std::int32_t set, std::int32_t begin, std::int32_t count, r::Count records) const {
    // GridNeed comes last because it needs a valid set. It returns at least 1, so an object with
    // no key records fails here even though RunIn accepts an empty run.
    return Valid(set, N(r::kSets)) && RunIn(begin, count, N(records)) && count >= GridNeed(set);
  }

  bool Parts() const {
    for (std::int32_t p = 0; p < N(r::kParts); ++p) {
      if (!Keyed(I(r::kPartSet, p), I(r::kPartKeyBegin, p), I(r::kPartKeyCount, p), r::kPartKeys) ||
          !Flag(I(r::kPartVisible, p)) || !Flag(I(r::kPartEnabled, p)) ||
          !ValidOrNone(I(r::kPartParent, p), N(r::kParts)))
        return false;
    }
    return true;
  }

  bool Deformers() const {
    for (std::int32_t d = 0; d < N(r::kDeformers); ++d) {
      const std::int32_t type = I(r::kDeformerType, d);
      // Only the set index is tested here. The key records belong to the warp or rotation that the
      // specific index names, and Warps and Rotations test those runs.
      if (!Valid(I(r::kDeformerSet, d), N(r::kSets)) || !Flag(I(r::kDeformerFlag, d)) ||
          !Flag(I(r::kDeformerEnabled, d)) || !ValidOrNone(I(r::kDeformerParentPart, d), N(r::kParts)) ||
          !ValidOrNone(I(r::kDeformerParentDeformer, d), N(r::kDeformers)) || (type != 0 && type != 1) ||
          !Valid(I(r::kDeformerSpecific, d), type == 0 ? N(r::kWarps) : N(r::kRotations)))
        return false;
    }
    return true;
  }

  bool Warps() const {
    for (std::int32_t w = 0; w < N(r::kWarps); ++w) {
      // Widened to 64 bits so that (rows + 1) * (columns + 1) cannot overflow before it is
      // compared with the stored grid count.
      const std::int64_t rows = I(r::kWarpRows, w), columns = I(r::kWarpColumns, w);
      if (!Keyed(I(r::kWarpSet, w), I(r::kWarpKeyBegin, w), I(r::kWarpKeyCount, w), r::kWarpKeys) || rows < 1 ||
          columns < 1 || I(r::kWarpGridCount, w) != (rows + 1) * (columns + 1))
        return false;
    }
    return true;
  }

  bool Rotations() const {
    for (std::int32_t k = 0; k < N(r::kRotations); ++k)
      if (!Keyed(I(r::kRotationSet, k), I(r::kRotationKeyBegin, k), I(r::kRotationKeyCount, k), r::kRotationKeys))
        return false;
    return true;
  }

  bool Meshes() const {
    const auto* indices = reinterpret_cast<const std::uint16_t*>(v_.section[r::kIndices]);
    for (std::int32_t m = 0; m < N(r::kMeshes); ++m) {
      const std::int64_t vertices = I(r::kMeshVertexCount, m);
      const std::int32_t index_begin = I(r::kMeshIndexBegin, m), index_count = I(r::kMeshIndexCount, m);
      // UVs use SpanIn, so a mesh with no vertices still needs a begin inside the UV array or at
      // its end. Indices and masks use RunIn, where an empty run may have any begin.
      if (!Keyed(I(r::kMeshSet, m), I(r::kMeshKeyBegin, m), I(r::kMeshKeyCount, m), r::kMeshKeys) ||
          !Flag(I(r::kMeshFlag, m)) || !Flag(I(r::kMeshEnabled, m)) ||
          !ValidOrNone(I(r::kMeshParentPart, m), N(r::kParts)) ||
          !ValidOrNone(I(r::kMeshParentDeformer, m), N(r::kDeformers)) || I(r::kMeshTexture, m) < 0 ||
          vertices < 0 || !SpanIn(I(r::kMeshUvBegin, m), 2 * vertices, N(r::kUvValues)) ||
          !RunIn(index_begin, index_count, N(r::kVertexIndices)) ||
          !RunIn(I(r::kMeshMaskBegin, m), I(r::kMeshMaskCount, m), N(r::kMaskEntries)))
        return false;
      // Every index names a vertex of its own mesh.
      for (std::int32_t i = 0; i < index_count; ++i)
        if (indices[index_begin + i] >= vertices) return false;
    }
    // A mask entry may be -1 for no mesh, unlike a joint's meshes, which must both exist.
    for (std::int32_t i = 0; i < N(r::kMaskEntries); ++i)
      if (!ValidOrNone(I(r::kMaskEntryMesh, i), N(r::kMeshes))) return false;
    return true;
  }

  bool Parameters() const {
    for (std::int32_t p = 0; p < N(r::kParameters); ++p) {
      if (!Flag(I(r::kParamRepeat, p)) || I(r::kParamDecimals, p) < 0 ||
          !RunIn(I(r::kParamBindingBegin, p), I(r::kParamBindingCount, p), N(r::kBindings)))
        return false;
    }
    return true;
  }

  bool Positions(Entry begins, std::int32_t first, std::int32_t count, std::int64_t points) const {
    // Expects first and count to be a run already tested against the key records, since it reads a
    // begin for each. Two floats are needed per point, so 12 grid points need 24 values from each
    // begin.
    for (std::int32_t k = first; k < first + count; ++k)
      if (!SpanIn(I(begins, k), 2 * points, N(r::kPositionValues))) return false;
    return true;
  }

  bool KeyRecords() const {
    // Goes through the warps rather than the warp key records, because the number of points a
    // record must supply is known only from the warp that uses it.
    for (std::int32_t w = 0; w < N(r::kWarps); ++w)
      if (!Positions(r::kWarpKeyPositionBegin, I(r::kWarpKeyBegin, w), I(r::kWarpKeyCount, w),
                     I(r::kWarpGridCount, w)))
        return false;
    for (std::int32_t k = 0; k < N(r::kRotationKeys); ++k)
      if (!Flag(I(r::kRotationKeyReflectX, k)) || !Flag(I(r::kRotationKeyReflectY, k))) return false;
    for (std::int32_t m = 0; m < N(r::kMeshes); ++m)
      if (!Positions(r::kMeshKeyPositionBegin, I(r::kMeshKeyBegin, m), I(r::kMeshKeyCount, m),
                     I(r::kMeshVertexCount, m)))
        return false;
    return true;
  }

  // Draw order groups form a tree below group 0: a part's child group comes
  // after the group that places it, and every group has room for the art
  // meshes it places, so that render orders stay below the drawable count.
  bool Groups() const {
    const std::int32_t groups = N(r::kGroups);
    // All held counts are checked in a pass of their own, because the next loop reads those of
    // child groups it has not reached yet.
    for (std::int32_t g = 0; g < groups; ++g) {
      const std::int32_t held = I(r::kGroupHeld, g);
      if (held < 0 || held > N(r::kMeshes)) return false;
    }
    for (std::int32_t g = 0; g < groups; ++g) {
      const std::int32_t begin = I(r::kGroupObjectBegin, g), count = I(r::kGroupObjectCount, g);
      if (!RunIn(begin, count, N(r::kGroupObjects))) return false;
      // Counts one for each mesh and the whole held count for each child group. A group with 3
      // meshes and a child that holds 2 places 5, so its own held count must be 5 or more.
      std::int64_t placed = 0;
      for (std::int32_t o = begin; o < begin + count; ++o) {
        const std::int32_t type = I(r::kGroupObjectType, o), index = I(r::kGroupObjectIndex, o);
        const std::int32_t child = I(r::kGroupObjectChild, o);
        if (!ValidOrNone(child, groups)) return false;
        if (type == 0) {
          if (!Valid(index, N(r::kMeshes))) return false;
          ++placed;
        } else if (type == 1) {
          if (!Valid(index, N(r::kParts))) return false;
          if (child >= 0) {
            // A child must have a higher index than its parent, which rules out cycles and a group
            // that contains itself.
            if (child <= g) return false;
            placed += I(r::kGroupHeld, child);
          }
        } else {
          return false;
        }
      }
      if (placed > I(r::kGroupHeld, g)) return false;
    }
    return true;
  }

  bool Joints() const {
    const auto* vertices = reinterpret_cast<const std::uint16_t*>(v_.section[r::kJointEntryVertex]);
    for (std::int32_t j = 0; j < N(r::kJoints); ++j) {
      const std::int32_t a = I(r::kJointMeshA, j), b = I(r::kJointMeshB, j);
      const std::int32_t begin = I(r::kJointEntryBegin, j), count = I(r::kJointEntryCount, j);
      if (!Keyed(I(r::kJointSet, j), I(r::kJointKeyBegin, j), I(r::kJointKeyCount, j), r::kJointKeys) ||
          !Valid(a, N(r::kMeshes)) || !Valid(b, N(r::kMeshes)) || !RunIn(begin, count, N(r::kJointEntries)))
        return false;
      // Entries are compared in pairs, the first against mesh a and the second against mesh b.
      // With an odd count of 5, pairs 0 and 1 are tested and the last entry is not compared.
      for (std::int32_t pair = 0; 2 * pair + 1 < count; ++pair) {
        if (vertices[begin + 2 * pair] >= I(r::kMeshVertexCount, a) ||
            vertices[begin + 2 * pair + 1] >= I(r::kMeshVertexCount, b))
          return false;
      }
    }
    return true;
  }

  bool Version2() const {
    // A version 1 table has no such entry and HeaderTest did not check its offset, so the section
    // must not be read.
    if (v_.version < 2) return true;
    for (std::int32_t w = 0; w < N(r::kWarps); ++w)
      if (!Flag(I(r::kWarpQuad, w))) return false;
    return true;
  }

  // Blend shapes of one target kind: targets, runs of key record bindings,
  // and the key records each of them adds (with their positions).
  bool BlendShapes(Entry target_e, Entry begin_e, Entry count_e, r::Count shapes, r::Count targets,
                   r::Count records, Entry position_begins, Entry target_points) const {
    // One routine serves warps and meshes; the arguments name the sections to use. It relies on
    // the loop in Version4 that has already tested kBlendRecBinding, because that value is used
    // below as an index.
    for (std::int32_t s = 0; s < N(shapes); ++s) {
      const std::int32_t target = I(target_e, s), begin = I(begin_e, s), count = I(count_e, s);
      if (!Valid(target, N(targets)) || !RunIn(begin, count, N(r::kBlendRecordBindings))) return false;
      for (std::int32_t k = begin; k < begin + count; ++k) {
        const std::int32_t first = I(r::kBlendRecBegin, k), n = I(r::kBlendRecCount, k);
        if (!RunIn(first, n, N(records))) return false;
        // The binding's key index names the key record it adds.
        if (n < I(r::kBlendKeyCount, I(r::kBlendRecBinding, k))) return false;
        if (!Positions(position_begins, first, n, I(target_points, target))) return false;
      }
    }
    return true;
  }

  bool Version4() const {
    if (v_.version < 4) return true;
    // The two counts must be equal so that testing a colour run once against colors covers both
    // kinds.
    if (N(r::kMultiplyColors) != N(r::kScreenColors)) return false;
    const std::int32_t colors = N(r::kMultiplyColors);
    for (std::int32_t p = 0; p < N(r::kParameters); ++p) {
      const std::int32_t type = I(r::kParamType, p);
      if (!RunIn(I(r::kParamKeyListBegin, p), I(r::kParamKeyListCount, p), N(r::kKeys)) ||
          (type != 0 && type != 1) ||
          !RunIn(I(r::kParamBlendBegin, p), I(r::kParamBlendCount, p), N(r::kBlendBindings)))
        return false;
    }
    // Colour runs have no stored length of their own; they take one colour for each key record of
    // the object.
    for (std::int32_t w = 0; w < N(r::kWarps); ++w)
      if (!RunIn(I(r::kWarpColorBegin, w), I(r::kWarpKeyCount, w), colors)) return false;
    for (std::int32_t k = 0; k < N(r::kRotations); ++k)
      if (!RunIn(I(r::kRotationColorBegin, k), I(r::kRotationKeyCount, k), colors)) return false;
    for (std::int32_t m = 0; m < N(r::kMeshes); ++m)
      if (!RunIn(I(r::kMeshColorBegin, m), I(r::kMeshKeyCount, m), colors)) return false;
    for (std::int32_t b = 0; b < N(r::kBlendBindings); ++b) {
      const std::int32_t keys = I(r::kBlendKeyCount, b);
      // The base key counts from the binding's own first key. It must be below keys, so a blend
      // binding without keys is refused.
      if (!RunIn(I(r::kBlendKeyBegin, b), keys, N(r::kKeys)) || !Valid(I(r::kBlendBaseKey, b), keys))
        return false;
    }
    // Has to run before BlendShapes, which looks up the key count of the binding named here.
    for (std::int32_t k = 0; k < N(r::kBlendRecordBindings); ++k) {
      if (!Valid(I(r::kBlendRecBinding, k), N(r::kBlendBindings)) ||
          !RunIn(I(r::kBlendRecConstraintBegin, k), I(r::kBlendRecConstraintCount, k), N(r::kConstraintEntries)))
        return false;
    }
    if (!BlendShapes(r::kWarpBlendTarget, r::kWarpBlendBegin, r::kWarpBlendCount, r::kWarpBlends, r::kWarps,
                     r::kWarpKeys, r::kWarpKeyPositionBegin, r::kWarpGridCount) ||
        !BlendShapes(r::kMeshBlendTarget, r::kMeshBlendBegin, r::kMeshBlendCount, r::kMeshBlends, r::kMeshes,
                     r::kMeshKeys, r::kMeshKeyPositionBegin, r::kMeshVertexCount))
      return false;
    for (std::int32_t i = 0; i < N(r::kConstraintEntries); ++i)
      if (!Valid(I(r::kConstraintEntryIndex, i), N(r::kConstraints))) return false;
    for (std::int32_t c = 0; c < N(r::kConstraints); ++c) {
      if (!ValidOrNone(I(r::kConstraintParam, c), N(r::kParameters)) ||
          !RunIn(I(r::kConstraintPointBegin, c), I(r::kConstraintPointCount, c), N(r::kCurvePoints)))
        return false;
    }
    return true;
  }

  const RmdView& v_;
};

void Fail(const char* text) { Log(kLogError, "[RIG] [E]rigHasRmdConsistency: %s\n", text); }

}  // namespace detail_rmd_check

}  // namespace rig2d::core

// Returns 1 when the whole file is consistent and 0 otherwise. It may write to the buffer: a
// big-endian file that passes the header test is converted in place.
extern "C" int rigHasRmdConsistency(void* address, unsigned int size) {
  namespace core = rig2d::core;
  namespace r = rig2d::rmd3;
  using core::detail_rmd_check::Fail;
  if (!core::CheckBufferArguments("rigHasRmdConsistency", address, size)) return 0;
  auto* base = static_cast<std::uint8_t*>(address);
  // Comes before the magic and version tests, so that the header bytes they read lie inside the
  // buffer.
  if (size < static_cast<unsigned int>(r::kHeaderSize)) {
    Fail("This rmd3 size is invalid.");
    return 0;
  }
  if (!core::HasMagic(base)) {
    Fail("FileType is invalid.");
    return 0;
  }
  const int version = base[r::kVersionByte];
  if (version == 0) {
    core::Log(core::kLogError, "[RIG] [E]rigHasRmdConsistency: This rmd3 ver is invalid [ver:%d].\n", version);
    return 0;
  }
  if (version > r::kLatestVersion) {
    core::Log(core::kLogError,
              "[RIG] [E]rigHasRmdConsistency: The Core unsupport later than rmd3 ver:[%d]. This rmd3 ver is [%d].\n",
              r::kLatestVersion, version);
    return 0;
  }
  const bool big = core::IsBigEndianFile(base);
  if (big) core::SwapTable(base);
  if (!core::detail_rmd_check::HeaderTest(base, size, big)) {
    Fail("Header section is invalid.");
    // Swaps the table a second time, so that a refused file keeps its offsets in file order and
    // still matches its endian byte.
    if (big) core::SwapTable(base);
    return 0;
  }
  core::RmdView view;
  core::ViewOf(base, big, &view);
  if (big) {
    // The sections can be converted only now, when HeaderTest has shown that they lie inside the
    // buffer and do not overlap.
    core::SwapSections(view);
    // Marks the buffer as little-endian, so that a later call does not swap it again. This also
    // holds when the data test below fails: the buffer then stays converted and its marker agrees
    // with it.
    base[r::kEndianByte] = 0;
  }
  if (!core::detail_rmd_check::DataTest(view).Run()) {
    Fail("Data section is invalid.");
    return 0;
  }
  return 1;
}
