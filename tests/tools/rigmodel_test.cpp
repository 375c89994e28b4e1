// rigmodel dump over files of the rmd3 writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rig2d/core/rmd3_layout.h"
#include "tests/support/temp_dir.h"
#include "tools/common/rigmodel.h"
#include "tools/common/rmd3_builder.h"

namespace VARUNE_TEST_NS {

namespace r = rig2d::rmd3;

// Two parameters, a part and a mesh of three vertices.
rmd3builder::Builder Small(int version) {
  rmd3builder::Builder b(version);
  // The dump reads these as 100 px per unit, origin (200, 150) and size 400 x 300.
  b.canvas = {100, 200, 150, 400, 300, 0};
  const int x = b.AddParameter({"ParamX", -1, 1, 0});
  b.AddParameter({"ParamY", -1, 1, 0});
  // The binding has keys at -1 and 1 of ParamX, so the part and the mesh using this set each
  // supply two values. ParamY is bound to nothing and only raises the parameter count to 2.
  const int set = b.AddBindingSet({b.AddBinding(x, {-1, 1})});
  b.AddPart({"Root", set, {500, 500}});
  rmd3builder::ArtMesh mesh;
  mesh.id = "Mesh";
  mesh.binding_set = set;
  mesh.uvs = {0, 0, 1, 0, 0, 1};
  mesh.indices = {0, 1, 2};
  // One entry per binding key; the second moves all three vertices by 1 in x, so (0, 0) becomes
  // (1, 0).
  mesh.keys = {{1, 500, {0, 0, 1, 0, 0, 1}}, {1, 500, {1, 0, 2, 0, 1, 1}}};
  b.AddArtMesh(mesh);
  return b;
}

// The file lives only as long as this call, and status 0 is expected even for the damaged models
// below: the dump marks damage and does not fail on it.
std::string Dumped(const std::vector<std::uint8_t>& file) {
  testsupport::TempDir dir;
  const auto path = dir.write("model.rmd3", std::string(file.begin(), file.end()));
  std::string out;
  EXPECT_EQ(rigmodel::Run({"dump", path.string()}, &out), 0) << out;
  return out;
}

// Repeats the tool's column layout, so a change of width there must be made here too. The line end
// is included, so a count of 2 cannot match 20.
std::string CountLine(int index, long long value) {
  char text[96];
  std::snprintf(text, sizeof text, "  %2d %-34s %lld\n", index, r::kCountNames[index], value);
  return text;
}

// Has no line end, since the tool may add a remark such as the overlap one after the offset.
std::string SectionLine(int entry, std::int64_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "%5d %8lld", entry, static_cast<long long>(offset));
  return text;
}

TEST(RigModelTool, DumpsHeaderCountsAndSectionsOfEveryVersion) {
  for (int version = 1; version <= 4; ++version) {
    for (bool big : {false, true}) {
      rmd3builder::Builder b = Small(version);
      b.big_endian = big;
      // Build must come before offsets() is read below, as the offsets belong to the file just
      // built.
      const std::vector<std::uint8_t> file = b.Build();
      const std::string out = Dumped(file);
      const std::string what = "version " + std::to_string(version) + (big ? " big" : " little");
      EXPECT_NE(out.find("version     " + std::to_string(version) + "\n"), std::string::npos) << what << out;
      EXPECT_NE(out.find(big ? "big-endian (flag 1)" : "little-endian (flag 0)"), std::string::npos) << what;
      EXPECT_NE(out.find("length      " + std::to_string(file.size()) + " bytes\n"), std::string::npos) << what;
      EXPECT_NE(out.find(CountLine(r::kParameters, 2)), std::string::npos) << what << out;
      EXPECT_NE(out.find(CountLine(r::kMeshes, 1)), std::string::npos) << what;
      EXPECT_NE(out.find(CountLine(r::kVertexIndices, 3)), std::string::npos) << what;
      EXPECT_NE(out.find(CountLine(r::kMeshKeys, 2)), std::string::npos) << what;
      // Comparing two truth values checks both sides: the line is there in version 4 and missing
      // in versions 1 to 3.
      EXPECT_EQ(out.find("multiply colours") != std::string::npos, version == 4) << what;
      EXPECT_NE(out.find("400 x 300 px, origin (200, 150) px, 100 px per unit"), std::string::npos) << what;
      const int entries = r::EntriesOfVersion(version);
      for (int e = 0; e < entries; ++e)
        EXPECT_NE(out.find(SectionLine(e, b.offsets()[e])), std::string::npos) << what << " entry " << e;
      // The entry after the version's last one must not be listed with offset 0.
      EXPECT_EQ(out.find(SectionLine(entries, 0)), std::string::npos) << what;
      EXPECT_EQ(out.find("past the end"), std::string::npos) << what;
    }
  }
}

TEST(RigModelTool, MarksDamagedSectionsAndRefusesShortFiles) {
  rmd3builder::Builder b = Small(4);
  b.faults.overlong_entry = r::kCurvePointWeight;
  b.faults.overlap_entry = r::kMeshIds;
  const std::string out = Dumped(b.Build());
  EXPECT_NE(out.find("overlaps the one before"), std::string::npos) << out;

  rmd3builder::Builder c = Small(4);
  // The header claims 100000 keys while the model has only a few, so sections reach beyond the
  // file.
  c.faults.counts[r::kKeys] = 100000;
  EXPECT_NE(Dumped(c.Build()).find("past the end"), std::string::npos);

  testsupport::TempDir dir;
  const auto path = dir.write("short.rmd3", std::string(100, 'x'));
  std::string message;
  // A file that cannot be read or is too short gives 1; a missing path argument gives 2.
  EXPECT_EQ(rigmodel::Run({"dump", path.string()}, &message), 1);
  EXPECT_NE(message.find("too short"), std::string::npos);
  EXPECT_EQ(rigmodel::Run({"dump"}, &message), 2);
  EXPECT_EQ(rigmodel::Run({"dump", (dir.path() / "missing.rmd3").string()}, &message), 1);
}

}  // namespace VARUNE_TEST_NS
