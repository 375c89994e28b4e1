/*
 * Fixes the byte layout of the model file at compile time: which sections exist, in what order,
 * from which version, and how many elements of which kind each one holds. An Entry value numbers a
 * section, and the same number picks both its offset in the file's table and its row in kSections.
 * The row's count index leads into the count table, which is itself section 0. A section's length
 * is computed as its count times ElementSize. The static asserts stop the build when an enum
 * shifts or the table runs short.
 */
#pragma once
// Layout of a rmd3 file: the header, the object counts and the section
// offset table, entry by entry. Shared by the Core's reader and the
// project's writer (tools/common/rmd3_builder).
#include <cstdint>

namespace rig2d::rmd3 {

constexpr int kMagicSize = 4;            // "RMD3"
constexpr int kVersionByte = 4;
constexpr int kEndianByte = 5;           // 0 = little-endian, else big-endian
// The offset of entry e is read at 64 + 4 * e, so kCanvas (1) has its offset at byte 68 and
// kCurvePointWeight (136) at byte 608. The table ends at 64 + 160 * 4 = 704, where the reserved
// area starts.
constexpr int kTableOffset = 64;         // 160 x uint32 section offsets
// Capacity, not use: version 4 fills 137 of these and leaves 23 spare.
constexpr int kTableEntries = 160;
constexpr int kReservedOffset = 704;     // 576 bytes kept for run-time addresses
constexpr int kHeaderSize = 1280;        // header, table and reserved area
constexpr int kLatestVersion = 4;
// 32 * 4 = 128 bytes in every version: a version 1 file also carries the counts marked version 4
// only, though none of its sections use them.
constexpr int kCountTableSize = 128;     // 32 x int32
constexpr int kCanvasSize = 64;
constexpr int kIdSize = 64;              // NUL-terminated, at most 63 characters

// Object counts, in the order of the count table (section 0).
enum Count : int {
  // Each name is the index of an int32 in the stored table, so the order is part of the file
  // format. kCountNames has to follow the same order.
  kParts, kDeformers, kWarps, kRotations, kMeshes, kParameters,
  kPartKeys, kWarpKeys, kRotationKeys, kMeshKeys, kPositionValues,
  kSetEntries, kSets, kBindings, kKeys, kUvValues, kVertexIndices, kMaskEntries,
  kGroups, kGroupObjects, kJoints, kJointEntries, kJointKeys,
  // Version 4 only.
  kMultiplyColors, kScreenColors, kBlendBindings, kBlendRecordBindings,
  kWarpBlends, kMeshBlends, kConstraintEntries, kConstraints, kCurvePoints,
  kCountNumber
};

// Sections, in the order of the section offset table.
enum Entry : int {
  // The count table must stay first: the header test needs its counts before it can size the
  // sections sized by a count.
  kCountTable, kCanvas,
  kPartIdSlots, kPartIds, kPartSet, kPartKeyBegin, kPartKeyCount, kPartVisible, kPartEnabled, kPartParent,
  kDeformerIdSlots, kDeformerIds, kDeformerSet, kDeformerFlag, kDeformerEnabled, kDeformerParentPart,
  // kDeformerType picks the array that kDeformerSpecific indexes: 0 means the warps, 1 the
  // rotations. With type 1 and specific 2, the rest of the deformer is row 2 of the rotation
  // sections.
  kDeformerParentDeformer, kDeformerType, kDeformerSpecific,
  // kWarpGridCount must agree with the two fields after it: 2 rows and 3 columns need (2 + 1) * (3
  // + 1) = 12 points, and the data test refuses another number.
  kWarpSet, kWarpKeyBegin, kWarpKeyCount, kWarpGridCount, kWarpRows, kWarpColumns,
  kRotationSet, kRotationKeyBegin, kRotationKeyCount, kRotationBaseAngle,
  kMeshIdSlots, kMeshUvSlots, kMeshIndexSlots, kMeshMaskSlots, kMeshIds, kMeshSet, kMeshKeyBegin,
  kMeshKeyCount, kMeshFlag, kMeshEnabled, kMeshParentPart, kMeshParentDeformer, kMeshTexture,
  // kMeshConstantFlags holds one byte per mesh, and the int32 section after it needs 4-byte
  // alignment. Five flags from offset 2000 end at 2005, so kMeshVertexCount can start no earlier
  // than 2008.
  kMeshConstantFlags, kMeshVertexCount, kMeshUvBegin, kMeshIndexBegin, kMeshIndexCount,
  kMeshMaskBegin, kMeshMaskCount,
  kParamIdSlots, kParamIds, kParamMax, kParamMin, kParamDefault, kParamRepeat, kParamDecimals,
  kParamBindingBegin, kParamBindingCount,
  kPartKeyDrawOrder, kWarpKeyOpacity, kWarpKeyPositionBegin,
  kRotationKeyOpacity, kRotationKeyAngle, kRotationKeyOriginX, kRotationKeyOriginY, kRotationKeyScale,
  kRotationKeyReflectX, kRotationKeyReflectY,
  // A position begin is the index of a float in kPositions, not of a point or a byte. A mesh of 10
  // vertices spans 20 floats for each key record.
  kMeshKeyOpacity, kMeshKeyDrawOrder, kMeshKeyPositionBegin, kPositions,
  // A set reaches its key values in three steps: its run of set entries, the binding each entry
  // names, and that binding's run in kKeyValues. Several sets may name the same binding.
  kSetEntryBinding, kSetEntryBegin, kSetEntryCount, kBindingKeyBegin, kBindingKeyCount, kKeyValues,
  kUvs, kIndices, kMaskEntryMesh,
  kGroupObjectBegin, kGroupObjectCount, kGroupHeld, kGroupMax, kGroupMin,
  kGroupObjectType, kGroupObjectIndex, kGroupObjectChild,
  kJointIdSlots, kJointIds, kJointSet, kJointKeyBegin, kJointKeyCount, kJointMeshA, kJointMeshB,
  // kJointEntryVertex alternates: even places in a joint's run name a vertex of kJointMeshA, odd
  // places one of kJointMeshB.
  kJointEntryBegin, kJointEntryCount, kJointEntryWeight, kJointEntryVertex, kJointKeyIntensity,
  // Version 2.
  kWarpQuad,
  // Version 4.
  kParamKeyListSlots, kParamKeyListBegin, kParamKeyListCount,
  // These begins have no count of their own: the run is as long as the object's key record count,
  // and it has to fit the multiply and the screen colours alike.
  kWarpColorBegin, kRotationColorBegin, kMeshColorBegin,
  kMultiplyRed, kMultiplyGreen, kMultiplyBlue, kScreenRed, kScreenGreen, kScreenBlue,
  kParamType, kParamBlendBegin, kParamBlendCount,
  kBlendKeyBegin, kBlendKeyCount, kBlendBaseKey,
  kBlendRecBinding, kBlendRecBegin, kBlendRecCount, kBlendRecConstraintBegin, kBlendRecConstraintCount,
  kWarpBlendTarget, kWarpBlendBegin, kWarpBlendCount,
  kMeshBlendTarget, kMeshBlendBegin, kMeshBlendCount,
  kConstraintEntryIndex, kConstraintParam, kConstraintPointBegin, kConstraintPointCount,
  kCurvePointValue, kCurvePointWeight,
  kEntryNumber
};

enum class Element : std::uint8_t { kCountTable, kCanvas, kSlot, kId, kInt32, kFloat32, kUint16, kByte };

struct Section {
  std::uint8_t version;  // first version that has the entry
  std::int8_t count;     // index into the count table; -1 = one element
  Element element;
};

constexpr int ElementSize(Element e) {
  switch (e) {
    case Element::kCountTable: return kCountTableSize;
    case Element::kCanvas: return kCanvasSize;
    case Element::kId: return kIdSize;
    case Element::kUint16: return 2;
    case Element::kByte: return 1;
    // Takes kSlot, kInt32 and kFloat32. A new element kind of another width would land here
    // without a warning and give wrong section lengths, so it needs its own case.
    default: return 4;
  }
}

// Alignment the reader demands of a section's offset: arrays are read in
// place, so every element must sit at its natural alignment.
constexpr int ElementAlignment(Element e) {
  switch (e) {
    // An id is 64 bytes wide but made of characters, so any offset will do.
    case Element::kId:
    case Element::kByte: return 1;
    case Element::kUint16: return 2;
    default: return 4;
  }
}

// Number of table entries a version uses.
constexpr int EntriesOfVersion(int version) {
  // Each version uses a prefix of the enum: version 1 has entries 0 to 100, which makes 101,
  // versions 2 and 3 add kWarpQuad for 102, and version 4 has all 137.
  return version >= 4 ? kEntryNumber : version >= 2 ? kWarpQuad + 1 : kWarpQuad;
}

namespace detail_layout {
using E = Element;
// The casts are needed because braces refuse to narrow an int that is not a constant expression,
// such as a parameter.
constexpr Section S(int v, int c, E e) { return {static_cast<std::uint8_t>(v), static_cast<std::int8_t>(c), e}; }
}  // namespace detail_layout

// Row e describes Entry e by position alone, and two swapped rows still compile, so change both
// lists at the same place. A row reads as first version, count, element: version 4, kWarps and
// kInt32 mean one int32 per warp from version 4 on.
inline constexpr Section kSections[kEntryNumber] = {
    detail_layout::S(1, -1, Element::kCountTable), detail_layout::S(1, -1, Element::kCanvas),
    // Parts.
    detail_layout::S(1, kParts, Element::kSlot), detail_layout::S(1, kParts, Element::kId),
    detail_layout::S(1, kParts, Element::kInt32), detail_layout::S(1, kParts, Element::kInt32),
    detail_layout::S(1, kParts, Element::kInt32), detail_layout::S(1, kParts, Element::kInt32),
    detail_layout::S(1, kParts, Element::kInt32), detail_layout::S(1, kParts, Element::kInt32),
    // Deformers.
    detail_layout::S(1, kDeformers, Element::kSlot), detail_layout::S(1, kDeformers, Element::kId),
    detail_layout::S(1, kDeformers, Element::kInt32), detail_layout::S(1, kDeformers, Element::kInt32),
    detail_layout::S(1, kDeformers, Element::kInt32), detail_layout::S(1, kDeformers, Element::kInt32),
    detail_layout::S(1, kDeformers, Element::kInt32), detail_layout::S(1, kDeformers, Element::kInt32),
    detail_layout::S(1, kDeformers, Element::kInt32),
    // Warp deformers.
    detail_layout::S(1, kWarps, Element::kInt32), detail_layout::S(1, kWarps, Element::kInt32),
    detail_layout::S(1, kWarps, Element::kInt32), detail_layout::S(1, kWarps, Element::kInt32),
    detail_layout::S(1, kWarps, Element::kInt32), detail_layout::S(1, kWarps, Element::kInt32),
    // Rotation deformers.
    detail_layout::S(1, kRotations, Element::kInt32), detail_layout::S(1, kRotations, Element::kInt32),
    detail_layout::S(1, kRotations, Element::kInt32), detail_layout::S(1, kRotations, Element::kFloat32),
    // Art meshes.
    detail_layout::S(1, kMeshes, Element::kSlot), detail_layout::S(1, kMeshes, Element::kSlot),
    detail_layout::S(1, kMeshes, Element::kSlot), detail_layout::S(1, kMeshes, Element::kSlot),
    detail_layout::S(1, kMeshes, Element::kId), detail_layout::S(1, kMeshes, Element::kInt32),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kInt32),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kInt32),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kInt32),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kByte),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kInt32),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kInt32),
    detail_layout::S(1, kMeshes, Element::kInt32), detail_layout::S(1, kMeshes, Element::kInt32),
    // Parameters.
    detail_layout::S(1, kParameters, Element::kSlot), detail_layout::S(1, kParameters, Element::kId),
    detail_layout::S(1, kParameters, Element::kFloat32), detail_layout::S(1, kParameters, Element::kFloat32),
    detail_layout::S(1, kParameters, Element::kFloat32), detail_layout::S(1, kParameters, Element::kInt32),
    detail_layout::S(1, kParameters, Element::kInt32), detail_layout::S(1, kParameters, Element::kInt32),
    detail_layout::S(1, kParameters, Element::kInt32),
    // Key records.
    detail_layout::S(1, kPartKeys, Element::kFloat32),
    detail_layout::S(1, kWarpKeys, Element::kFloat32), detail_layout::S(1, kWarpKeys, Element::kInt32),
    detail_layout::S(1, kRotationKeys, Element::kFloat32), detail_layout::S(1, kRotationKeys, Element::kFloat32),
    detail_layout::S(1, kRotationKeys, Element::kFloat32), detail_layout::S(1, kRotationKeys, Element::kFloat32),
    detail_layout::S(1, kRotationKeys, Element::kFloat32), detail_layout::S(1, kRotationKeys, Element::kInt32),
    detail_layout::S(1, kRotationKeys, Element::kInt32),
    detail_layout::S(1, kMeshKeys, Element::kFloat32), detail_layout::S(1, kMeshKeys, Element::kFloat32),
    detail_layout::S(1, kMeshKeys, Element::kInt32),
    detail_layout::S(1, kPositionValues, Element::kFloat32),
    // Bindings, keys, UVs, indices, masks.
    detail_layout::S(1, kSetEntries, Element::kInt32),
    detail_layout::S(1, kSets, Element::kInt32), detail_layout::S(1, kSets, Element::kInt32),
    detail_layout::S(1, kBindings, Element::kInt32), detail_layout::S(1, kBindings, Element::kInt32),
    detail_layout::S(1, kKeys, Element::kFloat32),
    detail_layout::S(1, kUvValues, Element::kFloat32),
    detail_layout::S(1, kVertexIndices, Element::kUint16),
    detail_layout::S(1, kMaskEntries, Element::kInt32),
    // Draw order groups.
    detail_layout::S(1, kGroups, Element::kInt32), detail_layout::S(1, kGroups, Element::kInt32),
    detail_layout::S(1, kGroups, Element::kInt32), detail_layout::S(1, kGroups, Element::kInt32),
    detail_layout::S(1, kGroups, Element::kInt32),
    detail_layout::S(1, kGroupObjects, Element::kInt32), detail_layout::S(1, kGroupObjects, Element::kInt32),
    detail_layout::S(1, kGroupObjects, Element::kInt32),
    // Joints.
    detail_layout::S(1, kJoints, Element::kSlot), detail_layout::S(1, kJoints, Element::kId),
    detail_layout::S(1, kJoints, Element::kInt32), detail_layout::S(1, kJoints, Element::kInt32),
    detail_layout::S(1, kJoints, Element::kInt32), detail_layout::S(1, kJoints, Element::kInt32),
    detail_layout::S(1, kJoints, Element::kInt32), detail_layout::S(1, kJoints, Element::kInt32),
    detail_layout::S(1, kJoints, Element::kInt32),
    detail_layout::S(1, kJointEntries, Element::kFloat32), detail_layout::S(1, kJointEntries, Element::kUint16),
    detail_layout::S(1, kJointKeys, Element::kFloat32),
    // Version 2.
    detail_layout::S(2, kWarps, Element::kInt32),
    // Version 4.
    detail_layout::S(4, kParameters, Element::kSlot), detail_layout::S(4, kParameters, Element::kInt32),
    detail_layout::S(4, kParameters, Element::kInt32),
    detail_layout::S(4, kWarps, Element::kInt32), detail_layout::S(4, kRotations, Element::kInt32),
    detail_layout::S(4, kMeshes, Element::kInt32),
    detail_layout::S(4, kMultiplyColors, Element::kFloat32), detail_layout::S(4, kMultiplyColors, Element::kFloat32),
    detail_layout::S(4, kMultiplyColors, Element::kFloat32),
    detail_layout::S(4, kScreenColors, Element::kFloat32), detail_layout::S(4, kScreenColors, Element::kFloat32),
    detail_layout::S(4, kScreenColors, Element::kFloat32),
    detail_layout::S(4, kParameters, Element::kInt32), detail_layout::S(4, kParameters, Element::kInt32),
    detail_layout::S(4, kParameters, Element::kInt32),
    detail_layout::S(4, kBlendBindings, Element::kInt32), detail_layout::S(4, kBlendBindings, Element::kInt32),
    detail_layout::S(4, kBlendBindings, Element::kInt32),
    detail_layout::S(4, kBlendRecordBindings, Element::kInt32),
    detail_layout::S(4, kBlendRecordBindings, Element::kInt32),
    detail_layout::S(4, kBlendRecordBindings, Element::kInt32),
    detail_layout::S(4, kBlendRecordBindings, Element::kInt32),
    detail_layout::S(4, kBlendRecordBindings, Element::kInt32),
    detail_layout::S(4, kWarpBlends, Element::kInt32), detail_layout::S(4, kWarpBlends, Element::kInt32),
    detail_layout::S(4, kWarpBlends, Element::kInt32),
    detail_layout::S(4, kMeshBlends, Element::kInt32), detail_layout::S(4, kMeshBlends, Element::kInt32),
    detail_layout::S(4, kMeshBlends, Element::kInt32),
    detail_layout::S(4, kConstraintEntries, Element::kInt32),
    detail_layout::S(4, kConstraints, Element::kInt32), detail_layout::S(4, kConstraints, Element::kInt32),
    detail_layout::S(4, kConstraints, Element::kInt32),
    detail_layout::S(4, kCurvePoints, Element::kFloat32), detail_layout::S(4, kCurvePoints, Element::kFloat32),
};

namespace detail_layout {
// Rows missing at the end are zero-initialised, and their version 0 gives them away, since each
// written row has 1, 2 or 4. Too many rows fail to compile without this test, because the array
// length is fixed.
constexpr bool EveryEntryFilled() {
  for (const Section& s : kSections)
    if (s.version == 0) return false;
  return true;
}
}  // namespace detail_layout

static_assert(detail_layout::EveryEntryFilled());
static_assert(kEntryNumber == 137);
static_assert(kCountNumber == 32);
// These pin entry numbers at points along the enum. An entry inserted or removed before one of
// them fails the build instead of pairing the later sections with the wrong offsets.
static_assert(kJointKeyIntensity == 100 && kWarpQuad == 101 && kParamKeyListSlots == 102);
static_assert(kMeshConstantFlags == 42 && kIndices == 79 && kGroupObjectChild == 88);
static_assert(kParamType == 114 && kBlendRecBinding == 120 && kCurvePointWeight == 136);

// Readable names of the counts, for tools.
inline constexpr const char* kCountNames[kCountNumber] = {
    "parts", "deformers", "warp deformers", "rotation deformers", "art meshes", "parameters",
    "part key records", "warp key records", "rotation key records", "art mesh key records",
    "position values", "binding set entries", "binding sets", "parameter bindings", "keys",
    "UV values", "vertex indices", "mask entries", "draw order groups", "draw order group objects",
    "joints", "joint vertex entries", "joint key records", "multiply colours", "screen colours",
    "blend shape bindings", "blend shape key record bindings", "warp blend shapes",
    "art mesh blend shapes", "constraint entries", "constraints", "curve points"};

}  // namespace rig2d::rmd3
