// The rmd3 writer against the Core's consistency check: every version and
// byte order passes, and each kind of damage gives the check's message.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rig2d/core/rig_core.h"
#include "rig2d/core/rmd3_layout.h"
#include "tests/rig2d/rig_models.h"

namespace VARUNE_TEST_NS {

namespace r = rig2d::rmd3;
using rigtest::AlignedBuffer;
using rigtest::Bytes;
using rigtest::RigLogCapture;

// Runs the check on a copy; returns its result and what it logged.
struct CheckResult {
  // 1 when the file passed and 0 when it was refused.
  int ok;
  std::string log;
  // The buffer as the check left it, which can differ from the input because a big-endian file is
  // converted in place.
  Bytes after;
};

// The bytes are copied into an aligned buffer for two reasons: the Core refuses a misaligned
// address, and it may write into the buffer. The caller's bytes therefore stay usable for
// comparing with the result. The log capture is made first so that it is in place when the check
// runs.
CheckResult Check(const Bytes& bytes) {
  RigLogCapture log;
  AlignedBuffer buffer = AlignedBuffer::Of(bytes);
  CheckResult result;
  result.ok = rigHasRmdConsistency(buffer.data(), buffer.size32());
  result.log = log.text();
  result.after.assign(buffer.data(), buffer.data() + buffer.size());
  return result;
}

TEST(Rmd3Writer, EveryVersionAndByteOrderPassesTheCheck) {
  // Four versions, two byte orders and three models make 24 files.
  for (int version = 1; version <= 4; ++version) {
    for (bool big : {false, true}) {
      for (auto make : {rigtest::M1Builder, rigtest::M2Builder, rigtest::M3Builder}) {
        rmd3builder::Builder b = make(version);
        b.big_endian = big;
        const Bytes file = b.Build();
        // The writer pads its files to a multiple of 64 bytes.
        ASSERT_EQ(file.size() % 64, 0u);
        // Byte 4 holds the version and byte 5 the byte order, 1 for big-endian. Single bytes read
        // the same in both orders, so they can be looked at before any conversion.
        EXPECT_EQ(file[4], version);
        EXPECT_EQ(file[5], big ? 1 : 0);
        const CheckResult result = Check(file);
        EXPECT_EQ(result.ok, 1) << "version " << version << (big ? " big" : " little") << ": " << result.log;
        EXPECT_EQ(result.log, "");
      }
    }
  }
  // M4 is varied only by byte order, so it stands outside the loop over versions.
  for (bool big : {false, true}) {
    const CheckResult result = Check(rigtest::M4(big));
    EXPECT_EQ(result.ok, 1) << result.log;
  }
  const CheckResult masks = Check(rigtest::MaskSets(20));
  EXPECT_EQ(masks.ok, 1) << masks.log;
}

TEST(Rmd3Writer, BigEndianFileIsLittleEndianAfterTheCheckAndRevivesWithoutSwapping) {
  const Bytes little = rigtest::M4(false);
  const Bytes big = rigtest::M4(true);
  // If both files were the same, the comparison after the check would prove nothing.
  ASSERT_NE(little, big);
  const CheckResult result = Check(big);
  ASSERT_EQ(result.ok, 1) << result.log;
  // Converted in place: table, counts and every section, flag 0.
  EXPECT_EQ(result.after[5], 0);
  EXPECT_EQ(result.after, little);

  // Reviving the converted buffer does what reviving the little-endian file does.
  AlignedBuffer converted = AlignedBuffer::Of(result.after);
  AlignedBuffer plain = AlignedBuffer::Of(little);
  // Each revive works on its own copy. Comparing the two buffers afterwards works only as long as
  // reviving stores nothing that depends on the buffer's address.
  ASSERT_NE(rigReviveRmdInPlace(converted.data(), converted.size32()), nullptr);
  ASSERT_NE(rigReviveRmdInPlace(plain.data(), plain.size32()), nullptr);
  EXPECT_EQ(std::memcmp(converted.data(), plain.data(), plain.size()), 0);
}

TEST(Rmd3Writer, LaysSectionsOutInTableOrderAfterTheHeader) {
  // The builder is kept because offsets() is read after Build, to compare the table in the file
  // with what the writer recorded.
  rmd3builder::Builder b = rigtest::M4Builder();
  const Bytes file = b.Build();
  // Starting from the header size makes the loop also prove that the first section does not begin
  // inside the header.
  std::int64_t previous = r::kHeaderSize;
  for (int e = 0; e < r::kEntryNumber; ++e) {
    std::uint32_t offset;
    // Table entries are four bytes each. memcpy avoids a misaligned read, and the value can be
    // used as it is because the builder writes little-endian unless told otherwise.
    std::memcpy(&offset, file.data() + r::kTableOffset + 4 * e, 4);
    EXPECT_EQ(offset, b.offsets()[e]);
    EXPECT_EQ(offset % 16, 0u) << e;
    // Equal offsets are allowed, so an empty section may share its start with the next one.
    EXPECT_GE(offset, previous) << e;
    previous = offset;
  }
  // Reserved area and runtime slots are zero.
  for (int i = r::kReservedOffset; i < r::kHeaderSize; ++i) ASSERT_EQ(file[i], 0) << i;
  // Twelve bytes are checked, four for each of M4's three meshes.
  for (int i = 0; i < 3 * 4; ++i) EXPECT_EQ(file[b.offsets()[r::kMeshIdSlots] + i], 0);
  // Identifiers take 64 bytes each.
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + b.offsets()[r::kMeshIds] + 64), "Arm");
}

// The two messages below are built from this string. Objects in one source file are initialised in
// the order they are written, so it has to stay above them.
const std::string kPrefix = "[RIG] [E]rigHasRmdConsistency: ";
const std::string kHeaderInvalid = kPrefix + "Header section is invalid.\n";
const std::string kDataInvalid = kPrefix + "Data section is invalid.\n";

// One kind of damage and the answer expected for it. The table below fills the fields by position,
// so their order matters.
struct Fault {
  const char* name;
  // Gives a fresh builder, so damage from one case cannot reach the next.
  std::function<rmd3builder::Builder()> make;
  // Changes the builder's faults and not finished bytes, so the same damage can be written out in
  // both byte orders.
  std::function<void(rmd3builder::Builder&)> damage;
  // The whole log expected, not a part of it; a second message would fail the case.
  std::string message;
};

// These wrappers take no arguments, as Fault::make requires. A builder function with an optional
// version cannot be stored there directly, because default arguments are lost when a function is
// held through a pointer.
rmd3builder::Builder M1() { return rigtest::M1Builder(); }
rmd3builder::Builder M2() { return rigtest::M2Builder(); }
rmd3builder::Builder M3() { return rigtest::M3Builder(); }
rmd3builder::Builder M4() { return rigtest::M4Builder(); }

// Returns a damage step that overwrites one integer in a section. Poke(kMeshTexture, 1, -1), for
// example, gives the second mesh the texture -1. The values are captured by copy because the step
// runs long after this call has returned.
std::function<void(rmd3builder::Builder&)> Poke(int entry, int element, std::int32_t value) {
  return [=](rmd3builder::Builder& b) { b.faults.PokeInt(entry, element, value); };
}

// A set of 17 bindings, each on its own parameter, over one mesh.
rmd3builder::Builder SeventeenBindings() {
  rmd3builder::Builder b(4);
  std::vector<int> bindings;
  for (int i = 0; i < 17; ++i) {
    // Each binding has a single key, so the grid of key combinations is 1 multiplied 17 times,
    // which is still 1. The one mesh key below therefore fits the grid, and the number of bindings
    // is left as the only fault.
    const int p = b.AddParameter({"P" + std::to_string(i), 0, 1, 0});
    bindings.push_back(b.AddBinding(p, {0}));
  }
  const int set = b.AddBindingSet(bindings);
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = set;
  mesh.uvs = {0, 0};
  mesh.keys = {rmd3builder::MeshKey{1, 500, {0, 0}}};
  b.AddArtMesh(mesh);
  return b;
}

TEST(Rmd3Check, DamagedFilesGiveTheCheckMessages) {
  using namespace r;
  // Most values sit just past a limit. M4 has three meshes, so mesh index 3 is the first one
  // refused, and flags that allow 0 and 1 are given 2. Cases that need rotation keys or masks use
  // M2 or M3. Size, magic and version faults have messages of their own, while the rest share one
  // header and one data message, so a case in those groups cannot tell which rule refused it.
  const std::vector<Fault> faults = {
      {"1216 bytes", M1, [](auto& b) { b.faults.length = 1216; }, kPrefix + "This rmd3 size is invalid.\n"},
      {"magic", M1, [](auto& b) { b.faults.magic = "RMD2"; }, kPrefix + "FileType is invalid.\n"},
      {"version 0", M1, [](auto& b) { b.faults.version_byte = 0; }, kPrefix + "This rmd3 ver is invalid [ver:0].\n"},
      {"version 5", M1, [](auto& b) { b.faults.version_byte = 5; },
       kPrefix + "The Core unsupport later than rmd3 ver:[4]. This rmd3 ver is [5].\n"},
      // Header test.
      {"overlapping section", M4, [](auto& b) { b.faults.overlap_entry = kPartIds; }, kHeaderInvalid},
      {"overlong section", M4, [](auto& b) { b.faults.overlong_entry = kCurvePointWeight; }, kHeaderInvalid},
      {"empty section at the end", M1, [](auto& b) { b.faults.overlong_entry = kJointKeyIntensity; },
       kHeaderInvalid},
      {"negative count", M4, [](auto& b) { b.faults.counts[kJoints] = -1; }, kHeaderInvalid},
      {"count past the file", M4, [](auto& b) { b.faults.counts[kKeys] = 1 << 28; }, kHeaderInvalid},
      {"count table in the header", M1, [](auto& b) { b.faults.offsets[kCountTable] = 704; }, kHeaderInvalid},
      {"misaligned section", M4,
       [](auto& b) {
         // offsets() is known only after a build, so the file is built once before its offset is
         // moved by one byte, off the 16-byte grid.
         b.Build();
         b.faults.offsets[kIndices] = b.offsets()[kIndices] + 1;
       },
       kHeaderInvalid},
      // Data test, one case per kind of run and index.
      {"identifier without NUL", M1, [](auto& b) { b.faults.ids_without_nul.push_back({kPartIds, 0}); },
       kDataInvalid},
      {"mesh identifier without NUL", M4, [](auto& b) { b.faults.ids_without_nul.push_back({kMeshIds, 2}); },
       kDataInvalid},
      {"part binding set", M4, Poke(kPartSet, 0, 2), kDataInvalid},
      {"part key run", M4, Poke(kPartKeyCount, 0, 2), kDataInvalid},
      {"part visible", M4, Poke(kPartVisible, 0, 2), kDataInvalid},
      {"part parent", M4, Poke(kPartParent, 0, 1), kDataInvalid},
      {"deformer binding set", M4, Poke(kDeformerSet, 0, -1), kDataInvalid},
      {"deformer enabled", M4, Poke(kDeformerEnabled, 0, 3), kDataInvalid},
      {"deformer parent part", M4, Poke(kDeformerParentPart, 0, -2), kDataInvalid},
      {"deformer parent", M4, Poke(kDeformerParentDeformer, 0, 1), kDataInvalid},
      {"deformer type", M4, Poke(kDeformerType, 0, 2), kDataInvalid},
      {"deformer record", M4, Poke(kDeformerSpecific, 0, 1), kDataInvalid},
      {"warp rows", M4, Poke(kWarpRows, 0, 0), kDataInvalid},
      {"warp grid count", M4, Poke(kWarpGridCount, 0, 5), kDataInvalid},
      {"warp key run", M4, Poke(kWarpKeyBegin, 0, 100), kDataInvalid},
      {"rotation key run", M2, Poke(kRotationKeyCount, 0, 4), kDataInvalid},
      {"rotation reflect", M2, Poke(kRotationKeyReflectX, 1, 2), kDataInvalid},
      {"mesh key run", M4, Poke(kMeshKeyBegin, 2, -1), kDataInvalid},
      {"mesh flag", M4, Poke(kMeshFlag, 0, 2), kDataInvalid},
      {"mesh parent deformer", M4, Poke(kMeshParentDeformer, 0, 1), kDataInvalid},
      {"mesh texture", M4, Poke(kMeshTexture, 1, -1), kDataInvalid},
      {"mesh vertex count", M4, Poke(kMeshVertexCount, 1, -1), kDataInvalid},
      {"mesh UV run", M4, Poke(kMeshUvBegin, 2, 17), kDataInvalid},
      {"mesh index run", M4, Poke(kMeshIndexCount, 2, 7), kDataInvalid},
      {"mesh mask run", M3, Poke(kMeshMaskCount, 3, 3), kDataInvalid},
      {"mask entry", M3, Poke(kMaskEntryMesh, 0, 5), kDataInvalid},
      {"parameter repeat", M4, Poke(kParamRepeat, 0, 2), kDataInvalid},
      {"parameter decimals", M4, Poke(kParamDecimals, 1, -1), kDataInvalid},
      {"parameter binding run", M4, Poke(kParamBindingCount, 0, 2), kDataInvalid},
      {"warp key positions", M4, Poke(kWarpKeyPositionBegin, 0, 100000), kDataInvalid},
      {"mesh key positions", M4, Poke(kMeshKeyPositionBegin, 1, 100000), kDataInvalid},
      {"binding set entry", M4, Poke(kSetEntryBinding, 0, 1), kDataInvalid},
      {"binding set run", M4, Poke(kSetEntryCount, 0, 2), kDataInvalid},
      {"binding key run", M4, Poke(kBindingKeyCount, 0, 100), kDataInvalid},
      {"group object run", M4, Poke(kGroupObjectCount, 1, 3), kDataInvalid},
      {"group object type", M4, Poke(kGroupObjectType, 0, 2), kDataInvalid},
      {"group art mesh", M4, Poke(kGroupObjectIndex, 0, 3), kDataInvalid},
      {"group part", M4, Poke(kGroupObjectIndex, 1, 1), kDataInvalid},
      {"child group", M4, Poke(kGroupObjectChild, 1, 2), kDataInvalid},
      {"joint binding set", M4, Poke(kJointSet, 0, 5), kDataInvalid},
      {"joint key run", M4, Poke(kJointKeyCount, 0, 2), kDataInvalid},
      {"joint mesh", M4, Poke(kJointMeshB, 0, 3), kDataInvalid},
      {"joint entry run", M4, Poke(kJointEntryCount, 0, 4), kDataInvalid},
      {"joint vertex", M4, Poke(kJointEntryVertex, 1, 4), kDataInvalid},
      {"quad interpolation flag", M4, Poke(kWarpQuad, 0, 2), kDataInvalid},
      {"parameter key list run", M4, Poke(kParamKeyListCount, 0, 100), kDataInvalid},
      {"colour counts differ", M4, [](auto& b) { b.faults.counts[kScreenColors] = 5; }, kDataInvalid},
      {"warp colour run", M4, Poke(kWarpColorBegin, 0, 6), kDataInvalid},
      {"mesh colour run", M4, Poke(kMeshColorBegin, 0, 5), kDataInvalid},
      {"parameter type", M4, Poke(kParamType, 1, 2), kDataInvalid},
      {"blend binding run", M4, Poke(kParamBlendCount, 1, 2), kDataInvalid},
      {"blend key run", M4, Poke(kBlendKeyCount, 0, 100), kDataInvalid},
      {"base key", M4, Poke(kBlendBaseKey, 0, 2), kDataInvalid},
      {"record binding", M4, Poke(kBlendRecBinding, 0, 1), kDataInvalid},
      {"record constraint run", M4, Poke(kBlendRecConstraintCount, 1, 2), kDataInvalid},
      {"warp blend target", M4, Poke(kWarpBlendTarget, 0, 1), kDataInvalid},
      {"warp blend binding run", M4, Poke(kWarpBlendCount, 0, 3), kDataInvalid},
      {"blend key records", M4, Poke(kBlendRecCount, 0, 5), kDataInvalid},
      {"mesh blend target", M4, Poke(kMeshBlendTarget, 0, 3), kDataInvalid},
      {"constraint entry", M4, Poke(kConstraintEntryIndex, 0, 1), kDataInvalid},
      {"constraint parameter", M4, Poke(kConstraintParam, 0, 2), kDataInvalid},
      {"curve point run", M4, Poke(kConstraintPointCount, 0, 3), kDataInvalid},
      // Checks beyond the listed ones: what the update relies on.
      {"key records off the grid", M4, Poke(kMeshKeyCount, 0, 2), kDataInvalid},
      {"no key record", M4, Poke(kPartKeyCount, 0, 0), kDataInvalid},
      {"vertex index past the vertex count", M4, Poke(kIndices, 5, 4), kDataInvalid},
      {"UV run before the array", M4, Poke(kMeshUvBegin, 0, -2), kDataInvalid},
      {"child group cycle", M4, Poke(kGroupObjectChild, 1, 0), kDataInvalid},
      {"group holds too few", M4, Poke(kGroupHeld, 0, 1), kDataInvalid},
      {"group holds more than the drawables", M4, Poke(kGroupHeld, 1, 4), kDataInvalid},
      {"blend records fewer than keys", M4, Poke(kBlendRecCount, 1, 1), kDataInvalid},
      {"blend record positions", M4, Poke(kMeshKeyPositionBegin, 6, 100000), kDataInvalid},
  };
  for (const Fault& f : faults) {
    rmd3builder::Builder b = f.make();
    // The undamaged file must pass first; otherwise a refusal later on could come from the model
    // and not from the damage.
    const CheckResult clean = Check(b.Build());
    ASSERT_EQ(clean.ok, 1) << f.name << ": the undamaged file fails: " << clean.log;
    f.damage(b);
    // The same builder is built again for each byte order with its faults still set. The result
    // and the message must not depend on the order.
    for (bool big : {false, true}) {
      b.big_endian = big;
      const CheckResult result = Check(b.Build());
      EXPECT_EQ(result.ok, 0) << f.name << (big ? " (big-endian)" : "");
      EXPECT_EQ(result.log, f.message) << f.name << (big ? " (big-endian)" : "");
    }
  }
}

// Together with the next test this pins the limit from both sides: 16 bindings in a set pass and
// 17 do not.
TEST(Rmd3Check, SeventeenBindingsInASetAreRefused) {
  const CheckResult result = Check(SeventeenBindings().Build());
  EXPECT_EQ(result.ok, 0);
  EXPECT_EQ(result.log, kDataInvalid);
}

TEST(Rmd3Check, SixteenBindingsInASetPass) {
  rmd3builder::Builder b(4);
  std::vector<int> bindings;
  // The same shape as SeventeenBindings with one binding fewer. One key per binding again keeps
  // the grid at a single mesh key.
  for (int i = 0; i < 16; ++i) bindings.push_back(b.AddBinding(b.AddParameter({"P" + std::to_string(i), 0, 1, 0}), {0}));
  rmd3builder::ArtMesh mesh;
  mesh.id = "M";
  mesh.binding_set = b.AddBindingSet(bindings);
  mesh.uvs = {0, 0};
  mesh.keys = {rmd3builder::MeshKey{1, 500, {0, 0}}};
  b.AddArtMesh(mesh);
  EXPECT_EQ(Check(b.Build()).ok, 1);
}

// A file refused by the header test must come back byte for byte as it was, including the byte
// order flag, so the buffer still describes itself correctly.
TEST(Rmd3Check, BigEndianFileFailingTheHeaderTestKeepsItsByteOrder) {
  rmd3builder::Builder b = rigtest::M4Builder();
  b.big_endian = true;
  // The overlap is a header fault, which stops the check before the data test.
  b.faults.overlap_entry = r::kMeshIds;
  const Bytes file = b.Build();
  const CheckResult result = Check(file);
  EXPECT_EQ(result.ok, 0);
  EXPECT_EQ(result.log, kHeaderInvalid);
  EXPECT_EQ(result.after, file);
}

// The data test runs on converted data, and a refusal there does not turn the conversion back. A
// caller must not expect its original bytes after this failure.
TEST(Rmd3Check, BigEndianFileFailingTheDataTestStaysConverted) {
  rmd3builder::Builder b = rigtest::M4Builder();
  b.faults.PokeInt(r::kDeformerType, 0, 7);
  // Built from the same builder with the fault already set, so it is the damaged file in
  // little-endian order and can be compared with the converted one as a whole.
  const Bytes little = b.Build();
  b.big_endian = true;
  const CheckResult result = Check(b.Build());
  EXPECT_EQ(result.log, kDataInvalid);
  EXPECT_EQ(result.after, little);
}

TEST(Rmd3Check, ArgumentChecks) {
  RigLogCapture log;
  // The size given here is a multiple of 64, and the null address alone is reported.
  EXPECT_EQ(rigHasRmdConsistency(nullptr, 1280), 0);
  EXPECT_EQ(log.text(), kPrefix + "\"address\" is null.\n");
  AlignedBuffer buffer = AlignedBuffer::Of(rigtest::M1());
  // The captured text grows with each call and is compared whole, so it is cleared before the next
  // one.
  log.clear();
  EXPECT_EQ(rigHasRmdConsistency(buffer.data(), 0), 0);
  EXPECT_EQ(log.text(), kPrefix + "\"size\" is invalid.\n");
  log.clear();
  // One byte less breaks the multiple of 64, although address and contents are those of a good
  // file.
  EXPECT_EQ(rigHasRmdConsistency(buffer.data(), buffer.size32() - 1), 0);
  EXPECT_EQ(log.text(), kPrefix + "\"size\" is invalid.\n");
  // This buffer has a fitting size but a shifted start, and no file is copied into it here. The
  // alignment message is the only one expected, so the contents are not judged first.
  AlignedBuffer shifted(buffer.size(), 64, 32);
  log.clear();
  EXPECT_EQ(rigHasRmdConsistency(shifted.data(), shifted.size32()), 0);
  EXPECT_EQ(log.text(), kPrefix + "\"address\" alignment is invalid.\n");
}

TEST(Rmd3Check, VersionQuery) {
  RigLogCapture log;
  const Bytes file = rigtest::M1(3);
  // The query reads the version without running the consistency check and logs nothing when it
  // succeeds.
  EXPECT_EQ(rigGetRmdVersion(file.data(), static_cast<unsigned int>(file.size())), 3u);
  EXPECT_EQ(log.text(), "");
  Bytes damaged = file;
  damaged[0] = 'X';
  // 0 works as the failure value because the valid versions run from 1 to 4. Callers have to test
  // for it before using the result.
  EXPECT_EQ(rigGetRmdVersion(damaged.data(), 0), 0u);
  EXPECT_EQ(log.text(), "[RIG] [E]rigGetRmdVersion is failed. Corrupted rmd3 file.\n");
  log.clear();
  EXPECT_EQ(rigGetRmdVersion(nullptr, 0), 0u);
  EXPECT_EQ(log.text(), "[RIG] [E]rigGetRmdVersion: \"address\" is null.\n");
}

}  // namespace VARUNE_TEST_NS
