// The shared project cache: sharing, keys, reloading and preparation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "render/texture.h"

#include "platform/log.h"
#include "puppet/articulated/ca_cache.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace articulated;

// Parts: 0 root, 1 body (parent 0), 2 arm (parent 1), 3 hand (parent 2),
// 4 loop (parent 5), 5 knot (parent 4), 6 self (parent 6). The animation
// animates root, arm, hand, loop and self, not body or knot.
const char* kPack = R"(<CellAnimatorAnimePack>
  <name>Figure</name>
  <Model><partList>
    <value><name>root</name><arrayIndex>0</arrayIndex><parentIndex>-1</parentIndex></value>
    <value><name>body</name><arrayIndex>1</arrayIndex><parentIndex>0</parentIndex></value>
    <value><name>arm</name><arrayIndex>2</arrayIndex><parentIndex>1</parentIndex></value>
    <value><name>hand</name><arrayIndex>3</arrayIndex><parentIndex>2</parentIndex></value>
    <value><name>loop</name><arrayIndex>4</arrayIndex><parentIndex>5</parentIndex></value>
    <value><name>knot</name><arrayIndex>5</arrayIndex><parentIndex>4</parentIndex></value>
    <value><name>self</name><arrayIndex>6</arrayIndex><parentIndex>6</parentIndex></value>
  </partList></Model>
  <cellmapNames><value>BODY.cacm</value><value>nothing.cacm</value><value>Body</value></cellmapNames>
  <animeList>
    <anime><name>Wave</name><partAnimes>
      <partAnime><partName>root</partName><attributes>
        <attribute tag="POSX"/><attribute tag="CELL"/><attribute tag="ROTZ"/><attribute tag="CELL"/>
      </attributes></partAnime>
      <partAnime><partName>arm</partName></partAnime>
      <partAnime><partName>hand</partName></partAnime>
      <partAnime><partName>loop</partName></partAnime>
      <partAnime><partName>self</partName></partAnime>
      <partAnime><partName>ghost</partName></partAnime>
    </partAnimes></anime>
    <anime><name>wave</name></anime>
  </animeList>
</CellAnimatorAnimePack>)";

// The name "a" occurs twice, which lets the preparation test see which one a lookup returns.
const char* kCells = R"(<CellAnimatorCellMap><name>body</name><imagePath>body.png</imagePath>
  <cells><cell><name>a</name></cell><cell><name>b</name><pos>1 1</pos></cell><cell><name>a</name><pos>9 9</pos></cell></cells>
</CellAnimatorCellMap>)";

const char* kProject = R"(<CellAnimatorProject>
  <cellmapNames><value>body.cacm</value></cellmapNames>
  <animepackNames><value>figure.caap</value></animepackNames>
</CellAnimatorProject>)";

// Writes one complete project for each test. Unlike the fixture for the player tests it installs
// no texture loader; tests that look at pictures set their own.
class CaCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    const char* old = std::getenv("VARUNE_PROGRAM_DIR");
    hadSaved_ = old != nullptr;
    if (old) saved_ = old;
    setenv("VARUNE_PROGRAM_DIR", dir.path().c_str(), 1);
    dir.write("articulated/figure.capj", kProject);
    dir.write("articulated/figure.caap", kPack);
    dir.write("articulated/body.cacm", kCells);
    // Purged at the start as well as at the end, so a project left by an earlier test cannot
    // answer for the files just written.
    PurgeCaches_();
  }
  void TearDown() override {
    PurgeCaches_();
    if (hadSaved_) setenv("VARUNE_PROGRAM_DIR", saved_.c_str(), 1);
    else unsetenv("VARUNE_PROGRAM_DIR");
  }
  static void PurgeCaches_() { shared::PurgeCaches(); }
  // Gives the full path inside the temporary folder, the form that the cache shortens to a key.
  std::string Path(const std::string& relative) const { return (dir.path() / relative).string(); }

  testsupport::TempDir dir;

 private:
  bool hadSaved_ = false;
  std::string saved_;
};

TEST_F(CaCacheTest, PlayersShareAProjectUntilTheLastGoes) {
  const std::string path = Path("articulated/figure.capj");
  // The counter runs on over the whole process, so the test compares with this starting value
  // instead of with 0.
  const std::size_t loads = shared::ProjectLoadCount();
  auto a = shared::GetProject(path);
  auto b = shared::GetProject(path);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(shared::ProjectLoadCount(), loads + 1);
  a.reset();
  b.reset();
  // With both owners gone the cache no longer holds the project, and the same path is read from
  // disk again: the second load.
  auto c = shared::GetProject(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(shared::ProjectLoadCount(), loads + 2);
}

TEST_F(CaCacheTest, KeysDropTheArticulatedFolder) {
  EXPECT_EQ(shared::MakeCacheKey(Path("articulated/figure.capj")), "figure.capj");
  // The folder is recognised even when the whole path has been upper-cased, while the rest of the
  // key keeps the case it came in.
  EXPECT_EQ(shared::MakeCacheKey(shared::UpperCp932(Path("articulated/figure.capj"))), "FIGURE.CAPJ");
  EXPECT_EQ(shared::MakeCacheKey("figure.capj"), "figure.capj");
  // Outside the articulated folder nothing is cut off, so a file of the same name there gets an
  // entry of its own.
  EXPECT_EQ(shared::MakeCacheKey(Path("other/figure.capj")), Path("other/figure.capj"));
  // The same file by both spellings is one entry.
  auto a = shared::GetProject(Path("articulated/figure.capj"));
  // a is still held, so this finds its entry under the shared key "figure.capj".
  auto b = shared::GetProject("figure.capj");
  EXPECT_EQ(a, b);
}

TEST_F(CaCacheTest, PreparationLinksNamesPartsAndParents) {
  auto project = shared::GetProject(Path("articulated/figure.capj"));
  ASSERT_TRUE(project);
  // Pack names are stored in upper case: "Figure" is found as "FIGURE".
  ASSERT_EQ(project->packMap.count("FIGURE"), 1u);
  CaAnimePack* pack = project->packMap["FIGURE"];
  // The first animation of a name wins.
  ASSERT_EQ(pack->animationMap.size(), 1u);
  // "Wave" and "wave" fall on the same key, which leaves one entry pointing at the first.
  EXPECT_EQ(pack->animationMap["WAVE"], &pack->animations[0]);
  // Extension and letter case do not matter; an unknown name gives null.
  ASSERT_EQ(pack->cellMapList.size(), 3u);
  EXPECT_EQ(pack->cellMapList[0], project->cellMaps[0].get());
  // The unknown name keeps its place as null. Dropping it would shift the third entry to index 1,
  // and the list would no longer match cellmapNames.
  EXPECT_EQ(pack->cellMapList[1], nullptr);
  EXPECT_EQ(pack->cellMapList[2], project->cellMaps[0].get());
  const CaCellMap& cells = *project->cellMaps[0];
  // Cell names, unlike those of packs and animations, keep their letter case. Of the two cells
  // called "a" the first is the one found.
  EXPECT_EQ(cells.cellMap.at("a"), &cells.cells[0]);
  EXPECT_EQ(cells.cellMap.count("A"), 0u);

  const auto& pas = pack->animations[0].partAnimes;
  // CELL attributes first, each group in file order.
  ASSERT_EQ(pas[0].attributes.size(), 4u);
  // The file has POSX, CELL, ROTZ, CELL. Both CELL entries move to the front, and POSX stays
  // before ROTZ.
  EXPECT_EQ(pas[0].attributes[0].tag, kTagCELL);
  EXPECT_EQ(pas[0].attributes[1].tag, kTagCELL);
  EXPECT_EQ(pas[0].attributes[2].tag, kTagPOSX);
  EXPECT_EQ(pas[0].attributes[3].tag, kTagROTZ);
  struct Case {
    std::size_t anime;
    const char* part;      // null: no model part
    int parent;            // index into pas, -1 for none
  } cases[] = {
      {0, "root", -1}, {1, "arm", 0},   // body is not animated: the grandparent's
      {2, "hand", 1},  {3, "loop", -1},  // 4 -> 5 -> 4 ...: ends
      {4, "self", -1}, {5, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pas[c.anime].partName);
    if (c.part) {
      ASSERT_TRUE(pas[c.anime].part);
      EXPECT_EQ(pas[c.anime].part->name, c.part);
    } else {
      EXPECT_EQ(pas[c.anime].part, nullptr);
    }
    // parentAnime is the nearest ancestor that is animated too. The parent of arm is body, which
    // is not, so the search goes on to root, index 0. For loop it runs 4, 5 and back to 4, and for
    // self it meets itself; both must end with null instead of circling.
    EXPECT_EQ(pas[c.anime].parentAnime, c.parent < 0 ? nullptr : &pas[c.parent]);
  }
}

TEST_F(CaCacheTest, MissingProjectLogsAndGivesNone) {
  testsupport::LogCapture log;
  const std::string path = Path("articulated/none.capj");
  EXPECT_FALSE(shared::GetProject(path));
  // The message carries the path as it was passed in, not the shortened key.
  EXPECT_TRUE(log.contains("articulated::shared::GetProject: error: Articulated project load error. \"" + path + "\""))
      << log.utf8();
}

// Pictures recorded instead of loaded: 100 x 50 images on 128 x 64
// textures; paths containing "missing" and "articulated/x.png" fail with a
// log line.
struct PictureLog {
  std::vector<std::string> paths;
  // For each path, whether logging was quiet on the loading thread at that moment; the entries run
  // parallel to paths.
  std::vector<bool> quiet;
  int made = 0;
  D3DTexture* Load(const std::string& path, int) {
    paths.push_back(path);
    quiet.push_back(LogQuietOnThisThread());
    const std::string tail = "articulated/x.png";
    // The length is tested first because the subtraction is unsigned and would wrap for a shorter
    // path. "articulated/sub/x.png" does not end in the tail, so that picture loads.
    const bool besideMiss = path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    if (path.find("missing") != std::string::npos || besideMiss) {
      // Written in quiet mode too; whether the line reaches the log is up to the logger.
      LogPrintf("File not found. \"%s\"", path.c_str());
      // Another thread writes meanwhile; its line stays.
      std::thread([] { LogPrintf("from another thread"); }).join();
      return nullptr;
    }
    auto* t = new D3DTexture();
    // The texture is larger than the image on both axes, so a scale taken from the wrong one of
    // the two shows up.
    t->width = 128;
    t->height = 64;
    t->imageWidth = 100;
    t->imageHeight = 50;
    // Counts the pictures really made; failed tries appear in paths alone.
    ++made;
    return t;
  }
};

// The backslash is a folder separator here; the loader gets to see it as a forward slash.
const char* kCellsSub = R"(<CellAnimatorCellMap><name>body</name><imagePath>sub\x.png</imagePath></CellAnimatorCellMap>)";
const char* kCellsMissing = R"(<CellAnimatorCellMap><name>body</name><imagePath>missing.png</imagePath></CellAnimatorCellMap>)";

TEST_F(CaCacheTest, TexturesAreSharedAndScaled) {
  PictureLog pictures;
  shared::SetTextureLoader([&](const std::string& p, int m) { return pictures.Load(p, m); });
  // A second project file gets its own cache entry, so sharing can come only from the cell map or
  // the picture, not from the project.
  dir.write("articulated/second.capj", kProject);  // the same cell map and picture
  auto a = shared::GetProject(Path("articulated/figure.capj"));
  auto b = shared::GetProject(Path("articulated/second.capj"));
  // The loader refers to the local pictures, so it must be gone before the test returns. It is
  // removed ahead of the ASSERT below, which can return early.
  shared::SetTextureLoader(nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(pictures.made, 1);
  ASSERT_TRUE(a->cellMaps[0]->texture);
  EXPECT_EQ(a->cellMaps[0]->texture, b->cellMaps[0]->texture);
  EXPECT_EQ(pictures.paths[0], Path("articulated/body.png"));
  // 100 / 100 / 128 is 1/128: a pixel step is measured against the texture width, not the width of
  // the image. The vertical one is 1/64 in the same way.
  EXPECT_FLOAT_EQ(a->cellMaps[0]->uPerPixel, 100.0f / 100 / 128);
  EXPECT_FLOAT_EQ(a->cellMaps[0]->vPerPixel, 50.0f / 50 / 64);
}

TEST_F(CaCacheTest, PictureInASubfolderIsFirstTriedQuietlyBesideTheProject) {
  PictureLog pictures;
  shared::SetTextureLoader([&](const std::string& p, int m) { return pictures.Load(p, m); });
  // Replaces the cell map from SetUp, and must do so before the project is loaded.
  dir.write("articulated/body.cacm", kCellsSub);
  testsupport::LogCapture log;
  auto project = shared::GetProject(Path("articulated/figure.capj"));
  shared::SetTextureLoader(nullptr);
  ASSERT_TRUE(project);
  // Two tries and no more: the bare file name beside the project, then the path with its folder.
  ASSERT_EQ(pictures.paths.size(), 2u);
  EXPECT_EQ(pictures.paths[0], Path("articulated/x.png"));
  // The first try is expected to miss, so it is made with the log quiet; the second may report a
  // failure.
  EXPECT_TRUE(pictures.quiet[0]);
  EXPECT_EQ(pictures.paths[1], Path("articulated/sub/x.png"));
  EXPECT_FALSE(pictures.quiet[1]);
  EXPECT_TRUE(project->cellMaps[0]->texture);
  EXPECT_FALSE(log.contains("File not found.")) << log.utf8();
  // Quiet applies to the loading thread alone. A line written by another thread at the same time
  // still gets through.
  EXPECT_TRUE(log.contains("from another thread")) << log.utf8();
}

TEST_F(CaCacheTest, MissingPictureLeavesNoTextureAndNoScale) {
  PictureLog pictures;
  shared::SetTextureLoader([&](const std::string& p, int m) { return pictures.Load(p, m); });
  dir.write("articulated/body.cacm", kCellsMissing);
  testsupport::LogCapture log;
  auto project = shared::GetProject(Path("articulated/figure.capj"));
  shared::SetTextureLoader(nullptr);
  ASSERT_TRUE(project);
  // A lost picture does not fail the project. It loads with no texture, and the scale stays 0
  // because there is no size to divide by.
  EXPECT_FALSE(project->cellMaps[0]->texture);
  EXPECT_EQ(project->cellMaps[0]->uPerPixel, 0);
  EXPECT_TRUE(log.contains("File not found.")) << log.utf8();  // not quiet without a folder part
}

TEST(CaCacheUpper, LettersOnlyOutsideDoubleByteCharacters) {
  // 0x83 0x61 is a katakana whose trail byte is 'a': it stays.
  EXPECT_EQ(shared::UpperCp932("ab\x83\x61z/.x"), "AB\x83\x61Z/.X");
}

}  // namespace VARUNE_TEST_NS
