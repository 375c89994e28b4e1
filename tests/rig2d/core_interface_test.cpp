// The Core's programming interface: argument checks, the log, revival and
// the arrays it hands out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "rig2d/core/rig_core.h"
#include "rig2d/core/rmd3_layout.h"
#include "tests/rig2d/rig_models.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using rigtest::AlignedBuffer;
using rigtest::Bytes;
using rigtest::RigLogCapture;

// The major number sits in the top byte, the minor in the next and the patch in the low 16 bits: 4
// x 16777216 + 2 x 65536 + 4 = 67239940. The banner test below expects the same version as 4.2.4.
TEST(RigCoreInterface, Version) {
  EXPECT_EQ(rigGetCoreVersion(), 67239940u);
  EXPECT_EQ(rigGetCoreVersion() >> 24, 4u);
  EXPECT_EQ((rigGetCoreVersion() >> 16) & 255, 2u);
  EXPECT_EQ(rigGetCoreVersion() & 65535, 4u);
}

TEST(RigCoreInterface, LogHandlerIsInstalledAndRemoved) {
  // The inner scope ends the capture's life before the next check, which then shows that the
  // capture put the earlier handler back.
  rigLogFunction before = rigGetLogHandler();
  {
    RigLogCapture log;
    EXPECT_NE(rigGetLogHandler(), nullptr);
  }
  EXPECT_EQ(rigGetLogHandler(), before);
  // Without a handler a message is dropped and the call still answers.
  rigSetLogHandler(nullptr);
  EXPECT_EQ(rigGetPartCount(nullptr), -1);
  // The handler is shared by the whole process, so it must be restored or later tests would run
  // without one.
  rigSetLogHandler(before);
}

// The two in-place calls ask for different alignments: revival refuses an address that is only
// 16-aligned, while model initialization accepts it.
TEST(RigCoreInterface, AddressAlignedTo16ButNot64) {
  RigLogCapture log;
  const Bytes file = rigtest::M1();
  // The buffer lies 16 bytes past a 64-byte boundary. Its contents are a complete valid file, so
  // the address is the only thing to object to.
  AlignedBuffer shifted(file.size(), 64, 16);
  std::memcpy(shifted.data(), file.data(), file.size());
  EXPECT_EQ(rigReviveRmdInPlace(shifted.data(), shifted.size32()), nullptr);
  EXPECT_EQ(log.text(), "[RIG] [E]rigReviveRmdInPlace: \"address\" alignment is invalid.\n");

  auto loaded = rigtest::Load(file);
  ASSERT_TRUE(loaded);
  const unsigned int size = rigGetSizeofModel(loaded->rmd);
  AlignedBuffer model(size, 64, 16);
  log.clear();
  // The returned model is the caller's own memory, not a separate allocation, so the buffer must
  // outlive each use of m. The same holds for the revived file that it was built from.
  rigModel* m = rigInitializeModelInPlace(loaded->rmd, model.data(), size);
  EXPECT_EQ(m, reinterpret_cast<rigModel*>(model.data()));
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(rigGetDrawableCount(m), 1);
}

TEST(RigCoreInterface, ModelArgumentChecks) {
  auto loaded = rigtest::Load(rigtest::M1());
  ASSERT_TRUE(loaded);
  const unsigned int size = rigGetSizeofModel(loaded->rmd);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(size % 16, 0u);
  // With the base aligned to 64, data() + 8 is certain to miss a 16-byte boundary, as the
  // alignment case needs.
  AlignedBuffer buffer(size, 64);
  RigLogCapture log;
  struct Case {
    const char* name;
    // The calls return different pointer types, which all convert to void*, so one table can hold
    // them.
    std::function<void*()> call;
    std::string message;
  };
  const std::string e = "[RIG] [E]rigInitializeModelInPlace: ";
  const Case cases[] = {
      {"size one byte short", [&] { return rigInitializeModelInPlace(loaded->rmd, buffer.data(), size - 1); },
       e + "\"size\" is invalid\n"},
      {"null rmd", [&] { return rigInitializeModelInPlace(nullptr, buffer.data(), size); },
       e + "\"rmd\" is invalid.\n"},
      {"null address", [&] { return rigInitializeModelInPlace(loaded->rmd, nullptr, size); },
       e + "\"address\" is null.\n"},
      {"address aligned to 8", [&] { return rigInitializeModelInPlace(loaded->rmd, buffer.data() + 8, size); },
       e + "\"address\" alignment is invalid.\n"},
      {"revival of null", [&] { return rigReviveRmdInPlace(nullptr, 1280); },
       "[RIG] [E]rigReviveRmdInPlace: \"address\" is null.\n"},
      {"revival of size 0", [&] { return rigReviveRmdInPlace(buffer.data(), 0); },
       "[RIG] [E]rigReviveRmdInPlace: \"size\" is invalid.\n"},
  };
  // Each case spoils one argument and leaves the others usable, so the message shows which check
  // fired. Texts are compared in full, down to the full stop that the "size" message of
  // initialization lacks and that of revival has.
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(c.call(), nullptr) << c.name;
    EXPECT_EQ(log.text(), c.message) << c.name;
  }
  log.clear();
  // The result is unsigned, so failure is reported as 0 and not as the -1 of the count queries.
  EXPECT_EQ(rigGetSizeofModel(nullptr), 0u);
  EXPECT_EQ(log.text(), "[RIG] [E]rigGetSizeofModel: \"rmd\" is invalid.\n");
}

// On a null model, counts answer -1, array queries answer null, and calls without a result only
// log. The message always carries the name of the function that was called.
TEST(RigCoreInterface, NullModelQueries) {
  RigLogCapture log;
  // Compares the whole log and then empties it, so it has to run after each query. If one were
  // skipped, its message would still be there and fail the next comparison.
  const auto expect_log = [&](const char* function) {
    EXPECT_EQ(log.text(), std::string("[RIG] [E]") + function + ": \"model\" is invalid.\n");
    log.clear();
  };
  EXPECT_EQ(rigGetPartCount(nullptr), -1);
  expect_log("rigGetPartCount");
  EXPECT_EQ(rigGetParameterCount(nullptr), -1);
  expect_log("rigGetParameterCount");
  EXPECT_EQ(rigGetDrawableCount(nullptr), -1);
  expect_log("rigGetDrawableCount");
  EXPECT_EQ(rigGetParameterValues(nullptr), nullptr);
  expect_log("rigGetParameterValues");
  EXPECT_EQ(rigGetParameterIds(nullptr), nullptr);
  expect_log("rigGetParameterIds");
  EXPECT_EQ(rigGetPartOpacities(nullptr), nullptr);
  expect_log("rigGetPartOpacities");
  EXPECT_EQ(rigGetDrawableVertexPositions(nullptr), nullptr);
  expect_log("rigGetDrawableVertexPositions");
  EXPECT_EQ(rigGetDrawableMasks(nullptr), nullptr);
  expect_log("rigGetDrawableMasks");
  EXPECT_EQ(rigGetDrawableParentPartIndices(nullptr), nullptr);
  expect_log("rigGetDrawableParentPartIndices");
  // These last two calls return nothing, so the log line is the only sign of the refusal, along
  // with the fact that they come back at all.
  rigUpdateModel(nullptr);
  expect_log("rigUpdateModel");
  rigResetDrawableDynamicFlags(nullptr);
  expect_log("rigResetDrawableDynamicFlags");
}

TEST(RigCoreInterface, CanvasInfo) {
  auto loaded = rigtest::Load(rigtest::M1());
  ASSERT_TRUE(loaded);
  // The starting -1 differs from all the values expected at the end, so an output that was written
  // too early would show.
  rigVector2 size{-1, -1}, origin{-1, -1};
  float ppu = -1;
  RigLogCapture log;
  rigReadCanvasInfo(loaded->model, &size, nullptr, &ppu);
  EXPECT_EQ(log.text(), "[RIG] [E]rigReadCanvasInfo: \"outOriginInPixels\" is null.\n");
  // One null output stops the whole call: the outputs that were given stay at -1 and are not
  // filled in part.
  EXPECT_EQ(size.X, -1);
  EXPECT_EQ(ppu, -1);
  log.clear();
  rigReadCanvasInfo(loaded->model, nullptr, &origin, &ppu);
  EXPECT_EQ(log.text(), "[RIG] [E]rigReadCanvasInfo: \"outSizeInPixels\" is null.\n");
  log.clear();
  rigReadCanvasInfo(loaded->model, &size, &origin, nullptr);
  EXPECT_EQ(log.text(), "[RIG] [E]rigReadCanvasInfo: \"outPixelsPerUnit\" is null.\n");
  EXPECT_EQ(origin.X, -1);
  log.clear();
  rigReadCanvasInfo(nullptr, &size, &origin, &ppu);
  EXPECT_EQ(log.text(), "[RIG] [E]rigReadCanvasInfo: \"model\" is invalid.\n");

  rigReadCanvasInfo(loaded->model, &size, &origin, &ppu);
  // The same variables now receive real values, which shows that the earlier refusals came from
  // the null arguments and not from the model. The origin of 200 is the middle of the 400 wide
  // canvas.
  EXPECT_EQ(size.X, 400);
  EXPECT_EQ(size.Y, 400);
  EXPECT_EQ(origin.X, 200);
  EXPECT_EQ(origin.Y, 200);
  EXPECT_EQ(ppu, 100);
}

TEST(RigRevival, BannerGoesToTheDebugOutputOnly) {
  testsupport::LogCapture debug;
  AlignedBuffer buffer = AlignedBuffer::Of(rigtest::M1());
  // The capture is ended by GetCapturedStdout below, so nothing between the two may leave the test
  // early.
  testing::internal::CaptureStdout();
  EXPECT_NE(rigReviveRmdInPlace(buffer.data(), buffer.size32()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(debug.utf8(), "Rig2D Rig SDK Core Version 4.2.4\n");
}

TEST(RigRevival, RefusesWhatIsNotARmd3) {
  RigLogCapture log;
  // The builder is made anew for each part, as a fault set on it would otherwise carry over into
  // the next file.
  rmd3builder::Builder b = rigtest::M1Builder();
  b.faults.length = 1216;  // shorter than the header and table
  AlignedBuffer short_file = AlignedBuffer::Of(b.Build());
  EXPECT_EQ(rigReviveRmdInPlace(short_file.data(), short_file.size32()), nullptr);
  // A short file and a wrong magic give the same text. The two blanks after "Corrupted" belong to
  // it.
  EXPECT_EQ(log.text(), "[RIG] [E]rigReviveRmdInPlace is failed. Corrupted  rmd3 file.\n");

  b = rigtest::M1Builder();
  b.faults.magic = "XMD3";
  AlignedBuffer magic = AlignedBuffer::Of(b.Build());
  log.clear();
  EXPECT_EQ(rigReviveRmdInPlace(magic.data(), magic.size32()), nullptr);
  EXPECT_EQ(log.text(), "[RIG] [E]rigReviveRmdInPlace is failed. Corrupted  rmd3 file.\n");

  b = rigtest::M1Builder();
  // The file is otherwise intact, so the version gets its own message, naming both the newest
  // version accepted, 4, and the one found, 9.
  b.faults.version_byte = 9;
  AlignedBuffer later = AlignedBuffer::Of(b.Build());
  log.clear();
  EXPECT_EQ(rigReviveRmdInPlace(later.data(), later.size32()), nullptr);
  EXPECT_EQ(log.text(),
            "[RIG] [E]rigReviveRmdInPlace is failed. The Core unsupport later than rmd3 ver:[4]. This rmd3 ver is [9].\n");

  // Version 0 is refused by the check but not by revival.
  b = rigtest::M1Builder(1);
  b.faults.version_byte = 0;
  AlignedBuffer zero = AlignedBuffer::Of(b.Build());
  log.clear();
  EXPECT_NE(rigReviveRmdInPlace(zero.data(), zero.size32()), nullptr);
  EXPECT_EQ(log.text(), "");
}

TEST(RigRevival, CompactsMaskRuns) {
  // M3 with D's run turned into -1, 4.
  rmd3builder::Builder m3 = rigtest::M3Builder();
  // Entry 2 of the mask table is the first of D's run, which reads 0, 4 before the change. Revival
  // must drop the -1, move the 4 to the front and lower the count to 1.
  m3.faults.PokeInt(rig2d::rmd3::kMaskEntryMesh, 2, -1);
  auto loaded = rigtest::Load(m3.Build());
  ASSERT_TRUE(loaded);
  const int d = loaded->DrawableIndex("D");
  EXPECT_EQ(rigGetDrawableMaskCounts(loaded->model)[d], 1);
  EXPECT_EQ(rigGetDrawableMasks(loaded->model)[d][0], 4);
  // B's run has no -1 and must keep its length while D's is shortened.
  EXPECT_EQ(rigGetDrawableMaskCounts(loaded->model)[loaded->DrawableIndex("B")], 1);

  // A mesh whose run is -1, 3, -1.
  rmd3builder::Builder b(4);
  const int none = b.AddBindingSet({});
  for (const char* id : {"A", "B", "C", "D"}) {
    rmd3builder::ArtMesh mesh;
    mesh.id = id;
    mesh.binding_set = none;
    mesh.uvs = {0, 0};
    mesh.keys = {rmd3builder::MeshKey{1, 500, {0, 0}}};
    // Unused entries stand on both sides of the valid one, so dropping only the leading or only
    // the trailing -1 would not pass. Index 3 is D, the last mesh added.
    if (std::string(id) == "B") mesh.masks = {-1, 3, -1};
    b.AddArtMesh(mesh);
  }
  loaded = rigtest::Load(b.Build());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(rigGetDrawableMaskCounts(loaded->model)[1], 1);
  EXPECT_EQ(rigGetDrawableMasks(loaded->model)[1][0], 3);
  // A was given no masks, so its count is 0 and its run must not be read.
  EXPECT_EQ(rigGetDrawableMaskCounts(loaded->model)[0], 0);
}

// One triangle (0, 1, 2) with a UV of (0.25, 0.2) at vertex 0.
Bytes Triangle(std::uint8_t canvas_flags) {
  rmd3builder::Builder b(4);
  b.canvas.flags = canvas_flags;
  rmd3builder::ArtMesh mesh;
  mesh.id = "T";
  mesh.binding_set = b.AddBindingSet({});
  mesh.uvs = {0.25f, 0.2f, 1, 0, 0, 1};
  mesh.indices = {0, 1, 2};
  mesh.keys = {rmd3builder::MeshKey{1, 500, {0.5f, 1.5f, 2, -1, 0, 3}}};
  b.AddArtMesh(mesh);
  return b.Build();
}

// With flags 0 the indices 0, 1, 2 become 2, 1, 0, the V of 0.2 becomes 1 - 0.2 = 0.8 and the Y of
// 1.5 becomes -1.5. With flags 1 all three stay as stored.
TEST(RigRevival, FlipsTrianglesVAndYUnlessYIsReversed) {
  struct Case {
    std::uint8_t flags;
    unsigned short first, third;
    float v, y0;
  };
  for (const Case& c : {Case{0, 2, 0, 0.8f, -1.5f}, Case{1, 0, 2, 0.2f, 1.5f}}) {
    auto loaded = rigtest::Load(Triangle(c.flags));
    ASSERT_TRUE(loaded);
    const unsigned short* indices = rigGetDrawableIndices(loaded->model)[0];
    const rigVector2* uvs = rigGetDrawableVertexUvs(loaded->model)[0];
    const rigVector2* positions = rigGetDrawableVertexPositions(loaded->model)[0];
    EXPECT_EQ(indices[0], c.first);
    // The middle index is the same in both cases, since swapping the outer two is enough to
    // reverse the winding.
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], c.third);
    EXPECT_FLOAT_EQ(uvs[0].X, 0.25f);
    EXPECT_FLOAT_EQ(uvs[0].Y, c.v);
    EXPECT_FLOAT_EQ(positions[0].X, 0.5f);
    EXPECT_FLOAT_EQ(positions[0].Y, c.y0);
    // Vertex 1 is stored with Y = -1. The formula gives 1.5 / 1.5 = 1 when Y is negated and -1.5 /
    // 1.5 = -1 when it is kept.
    EXPECT_FLOAT_EQ(positions[1].Y, -c.y0 / 1.5f);
  }
}

// The ids, UVs, indices and masks are handed out as pointers into the file buffer and not as
// copies, so that buffer must stay alive and in place as long as the model is used.
TEST(RigRevival, AddressArraysPointIntoTheRevivedBuffer) {
  auto loaded = rigtest::Load(rigtest::M3());
  ASSERT_TRUE(loaded);
  const std::uint8_t* begin = loaded->rmd_buffer.data();
  const std::uint8_t* end = begin + loaded->rmd_buffer.size();
  // The range is half open: a pointer to one past the last byte counts as outside.
  const auto inside = [&](const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b >= begin && b < end;
  };
  const rigModel* m = loaded->model;
  const char* names[] = {"A", "B", "C", "D", "E"};
  for (int i = 0; i < rigGetDrawableCount(m); ++i) {
    EXPECT_TRUE(inside(rigGetDrawableIds(m)[i]));
    EXPECT_STREQ(rigGetDrawableIds(m)[i], names[i]);
    EXPECT_TRUE(inside(rigGetDrawableVertexUvs(m)[i]));
    EXPECT_TRUE(inside(rigGetDrawableIndices(m)[i]));
    EXPECT_TRUE(inside(rigGetDrawableMasks(m)[i]));
    EXPECT_FALSE(inside(rigGetDrawableVertexPositions(m)[i]));  // those live in the model
    // Four vertices and six indices make each drawable a quad of two triangles.
    EXPECT_EQ(rigGetDrawableVertexCounts(m)[i], 4);
    EXPECT_EQ(rigGetDrawableIndexCounts(m)[i], 6);
  }
  EXPECT_TRUE(inside(rigGetDrawableTextureIndices(m)));
  EXPECT_TRUE(inside(rigGetDrawableConstantFlags(m)));
  EXPECT_EQ(rigGetDrawableConstantFlags(m)[2], rigIsInvertedMask);
  // D's run in the unchanged file, 0 and 4, which the compaction test above starts from.
  EXPECT_EQ(rigGetDrawableMasks(m)[3][0], 0);
  EXPECT_EQ(rigGetDrawableMasks(m)[3][1], 4);

  auto m1 = rigtest::Load(rigtest::M1());
  ASSERT_TRUE(m1);
  EXPECT_STREQ(rigGetParameterIds(m1->model)[0], "ParamX");
  EXPECT_STREQ(rigGetPartIds(m1->model)[0], "Root");
  // A parent is given as an index into the part arrays, so 0 means "Root", the part checked one
  // line earlier.
  EXPECT_EQ(rigGetDrawableParentPartIndices(m1->model)[0], 0);
  EXPECT_EQ(rigGetParameterMinimumValues(m1->model)[0], -1);
  EXPECT_EQ(rigGetParameterMaximumValues(m1->model)[0], 1);
  EXPECT_EQ(rigGetParameterDefaultValues(m1->model)[0], 0);
  EXPECT_TRUE(reinterpret_cast<const std::uint8_t*>(rigGetParameterIds(m1->model)[0]) >= m1->rmd_buffer.data());
  // The file's runtime slots and reserved area keep their bytes.
  for (std::size_t i = 704; i < 1280; ++i) ASSERT_EQ(m1->rmd_buffer.data()[i], 0) << i;
}

}  // namespace VARUNE_TEST_NS
