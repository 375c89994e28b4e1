// CellAnimator project, cell-map and anime-pack loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_path.h"
#include "platform/log.h"
#include "puppet/articulated/ca_project.h"
#include "sys/codepage.h"
#include "sys/file.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace articulated;

// Returns the bytes of one file from the test data folder, read in binary so that they arrive
// unchanged. SetUp copies these texts into a temporary program folder, and the tests run the
// project, anime pack and cell map loaders on the copies. A fixture that cannot be opened gives an
// empty string and no error here, so it shows up later as a file that fails to load.
std::string Fixture(const std::string& name) {
  std::ifstream in(testsupport::source_path("").string() + "data/puppet/articulated/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program folder of its own holding the fixtures:
// articulated/project.capj, articulated/anime/*.caap, articulated/cells/*.cacm.
class CaProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    // Both variables are saved before either is changed, since TearDown puts back whatever was
    // stored here.
    Save("VARUNE_PROGRAM_DIR", &savedProgram_);
    Save("VARUNE_USER_DIR", &savedUser_);
    setenv("VARUNE_PROGRAM_DIR", dir.path().c_str(), 1);
    setenv("VARUNE_USER_DIR", (dir.path() / "user").c_str(), 1);
    dir.write("articulated/project.capj", Fixture("project.capj"));
    dir.write("articulated/anime/values.caap", Fixture("values.caap"));
    dir.write("articulated/anime/broken.caap", Fixture("broken.caap"));
    dir.write("articulated/cells/cells.cacm", Fixture("cells.cacm"));
    dir.write("outside.cacm", Fixture("cells.cacm"));
  }
  // Runs after a failed ASSERT too. The environment belongs to the whole process, so without this
  // later tests would look in a folder that belonged to this one.
  void TearDown() override {
    Restore("VARUNE_PROGRAM_DIR", savedProgram_);
    Restore("VARUNE_USER_DIR", savedUser_);
  }
  std::string Path(const std::string& relative) const { return (dir.path() / relative).string(); }
  // Adds a file to the temporary folder and returns its full path, ready to be passed to a loader.
  std::string WriteXml(const std::string& relative, const std::string& text) const {
    return dir.write(relative, text).string();
  }

  testsupport::TempDir dir;

 private:
  static void Save(const char* name, std::pair<bool, std::string>* out) {
    // The value is copied into a string at once, because the pointer from getenv may stop being
    // valid after a setenv. The flag keeps an unset variable apart from one set to an empty text.
    const char* v = std::getenv(name);
    *out = {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& saved) {
    // A variable that was not set before is removed again, not left behind as an empty one.
    if (saved.first) setenv(name, saved.second.c_str(), 1);
    else unsetenv(name);
  }
  // first tells whether the variable was set, second holds its old value.
  std::pair<bool, std::string> savedProgram_, savedUser_;
};

TEST_F(CaProjectTest, CellMapReadsListsPointsAndConvertsNames) {
  auto map = LoadSsCellMap(Path("articulated/cells/cells.cacm").c_str());
  ASSERT_TRUE(map);
  // Names come out of the loader in code page 932, so the UTF-8 literal goes through the same
  // conversion before the comparison.
  EXPECT_EQ(map->name, sys::Utf8ToCp932("顔パーツ"));
  EXPECT_EQ(map->imagePath, "face.png");
  EXPECT_EQ(map->pixelSize.x, 64);
  EXPECT_EQ(map->pixelSize.y, 32);
  EXPECT_TRUE(map->overrideTexSettings);
  EXPECT_EQ(map->wrapMode, 1);
  EXPECT_EQ(map->filterMode, -1);  // "Linear": the texts are case-sensitive
  // The second item has another element name and still counts.
  ASSERT_EQ(map->cells.size(), 2u);
  const CaCell& eye = map->cells[0];
  EXPECT_EQ(eye.name, "eye");
  EXPECT_EQ(eye.pos.x, 0);  // one number: (0, 0)
  EXPECT_EQ(eye.pos.y, 0);
  EXPECT_EQ(eye.size.x, 16);
  EXPECT_FLOAT_EQ(eye.pivot.y, -0.25f);
  EXPECT_TRUE(eye.rotated);
  const CaCell& mouth = map->cells[1];
  EXPECT_EQ(mouth.name, sys::Utf8ToCp932("口"));
  EXPECT_EQ(mouth.pos.x, 16);
  EXPECT_EQ(mouth.pos.y, 24);
  EXPECT_FALSE(mouth.rotated);  // only the integer 1 is true
  EXPECT_EQ(mouth.pivot.x, 0);
}

TEST_F(CaProjectTest, AnimePackModelSettingsAndEnumerations) {
  auto pack = LoadSsAnimePack(Path("articulated/anime/values.caap").c_str());
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->name, sys::Utf8ToCp932("歩き"));
  // These are the pack's own settings. The animation "walk" carries separate ones, 30 fps against
  // 20 here, and the two must not be mixed up.
  EXPECT_EQ(pack->settings.fps, 20);
  EXPECT_EQ(pack->settings.frameCount, 10);
  EXPECT_EQ(pack->settings.sortMode, 1);
  EXPECT_EQ(pack->settings.canvasSize.x, 320);
  ASSERT_EQ(pack->cellmapNames.size(), 1u);
  EXPECT_EQ(pack->cellmapNames[0], "cells.cacm");

  ASSERT_EQ(pack->model.parts.size(), 2u);
  const CaPart& root = pack->model.parts[0];
  EXPECT_EQ(root.parentIndex, -1);
  EXPECT_EQ(root.type, 0);
  EXPECT_EQ(root.boundsType, 2);
  EXPECT_EQ(root.inheritType, 1);
  EXPECT_EQ(root.alphaBlendType, 2);
  EXPECT_EQ(root.show, 1);
  // ALPH 0 sets only that rate; an unknown tag is ignored.
  for (int tag = 0; tag < kTagCount; ++tag) {
    // Rates a part does not list start at 0 for hide and the flips and at 1 for the rest. ALPH
    // joins the zeros only because the file says so for this part.
    const bool zero = tag == kTagALPH || tag == kTagFLPH || tag == kTagFLPV || tag == kTagHIDE ||
                      tag == kTagIFLH || tag == kTagIFLV;
    EXPECT_EQ(root.inheritRates[tag], zero ? 0.0f : 1.0f) << AttributeTagText(tag);
  }
  const CaPart& arm = pack->model.parts[1];
  // -1 stands both for a text that matches no known name, case included, and for an element that
  // is absent.
  EXPECT_EQ(arm.type, -1);            // "Normal"
  EXPECT_EQ(arm.alphaBlendType, -1);  // "blend"
  EXPECT_EQ(arm.boundsType, -1);      // absent
  // The root's ALPH of 0 stays with the root; this part still has 1.
  EXPECT_EQ(arm.inheritRates[kTagALPH], 1.0f);

  ASSERT_EQ(pack->animations.size(), 1u);
  const CaAnimation& walk = pack->animations[0];
  EXPECT_EQ(walk.name, "walk");
  EXPECT_EQ(walk.settings.fps, 30);
  EXPECT_EQ(walk.settings.sortMode, -1);
  ASSERT_EQ(walk.partAnimes.size(), 1u);
  EXPECT_EQ(walk.partAnimes[0].partName, "arm");
  // An attribute with an unknown tag is kept in the list with tag -1 and not dropped, so the count
  // is 3.
  ASSERT_EQ(walk.partAnimes[0].attributes.size(), 3u);
  EXPECT_EQ(walk.partAnimes[0].attributes[2].tag, -1);  // "ROT"
}

TEST_F(CaProjectTest, KeyframeValuesCurvesAndTimeMap) {
  auto pack = LoadSsAnimePack(Path("articulated/anime/values.caap").c_str());
  ASSERT_TRUE(pack);
  const CaAttribute& posx = pack->animations[0].partAnimes[0].attributes[0];
  EXPECT_EQ(posx.tag, kTagPOSX);
  ASSERT_EQ(posx.keyframes.size(), 4u);
  // One row per keyframe in file order. A non-null text selects the text comparison; otherwise
  // number is compared.
  struct Case {
    int time, ip;
    int kind;
    float number;
    const char* text;
  } cases[] = {
      {0, kIpLinear, varune::variant_t::single_float, 12.0f, nullptr},
      {4, kIpHermite, varune::variant_t::single_float, -1.5f, nullptr},
      {4, kIpBezier, varune::variant_t::text, 0, "abc"},
      {8, kIpNone, varune::variant_t::single_float, 0.0f, nullptr},  // unknown ipType, empty value
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const CaKeyframe& k = posx.keyframes[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(k.time, cases[i].time);
    EXPECT_EQ(k.ipType, cases[i].ip);
    // An ASSERT, because the text comparison below dereferences the result of text_value, which
    // needs a value of the text kind.
    ASSERT_EQ(k.value.kind(), static_cast<std::uint32_t>(cases[i].kind));
    if (cases[i].text) {
      EXPECT_EQ(*k.value.text_value(), cases[i].text);
    } else {
      EXPECT_EQ(k.value.as_float(), cases[i].number);
    }
  }
  // Three numbers leave the curve at zeros; four fill it.
  EXPECT_EQ(posx.keyframes[1].curve.startTime, 0);
  EXPECT_EQ(posx.keyframes[1].curve.endTime, 0);
  EXPECT_EQ(posx.keyframes[2].curve.startTime, 1);
  EXPECT_EQ(posx.keyframes[2].curve.endValue, 4);
  // Both keys at time 4 are listed; the map keeps the first.
  ASSERT_EQ(posx.timeMap.size(), 3u);
  // Comparing addresses proves which of the two keys at time 4 is found, and that KeyAt returns
  // the listed keyframe itself.
  EXPECT_EQ(posx.KeyAt(4), &posx.keyframes[1]);
  // KeyAt matches exact times only; between keys it gives null, not the nearest key.
  EXPECT_EQ(posx.KeyAt(5), nullptr);

  const CaAttribute& vcol = pack->animations[0].partAnimes[0].attributes[1];
  ASSERT_EQ(vcol.keyframes.size(), 2u);
  EXPECT_EQ(vcol.keyframes[0].time, 0);  // no "time"
  EXPECT_EQ(vcol.keyframes[1].value.kind(), varune::variant_t::empty);  // no "value"
  const varune::variant_table_t* map = vcol.keyframes[0].value.table_value();
  ASSERT_TRUE(map);
  // blendType, color and rate: the repeated rate takes one entry, not two.
  EXPECT_EQ(map->size(), 3u);
  EXPECT_EQ(*map->find("blendType")->text_value(), "mix");
  EXPECT_EQ(map->find("rate")->as_float(), 0.5f);  // the later element replaces
  const varune::variant_table_t* color = map->find("color")->table_value();
  ASSERT_TRUE(color);
  EXPECT_EQ(*color->find("rgba")->text_value(), "80FF0000");
  const varune::variant_table_t* deep = color->find("deep")->table_value();
  ASSERT_TRUE(deep);
  // Three tables down, the entry still exists but holds no value.
  EXPECT_EQ(deep->find("deeper")->kind(), varune::variant_t::empty);
}

TEST_F(CaProjectTest, DeepValueNestingStopsAtTheLimit) {
  // Builds a pack whose one value holds the given number of nested m elements around a number. The
  // value element is a table too, so nest(2) gives three tables: value, m and m, with x as the
  // leaf in the last.
  auto nest = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += "<m>";
      close = "</m>" + close;
    }
    return "<CellAnimatorAnimePack><animeList><anime><partAnimes><partAnime><attributes>"
           "<attribute tag=\"USER\"><key><value>" +
           open + "<x>1</x>" + close +
           "</value></key></attribute></attributes></partAnime></partAnimes></anime></animeList>"
           "</CellAnimatorAnimePack>";
  };
  // Follows the first entry of each table until it meets something that is not a table, and
  // returns the number of tables passed and the kind found there. Each table must have an entry to
  // follow, which holds for the values from nest.
  auto depth = [](const KeyframeValue& v) {
    int d = 0;
    const KeyframeValue* at = &v;
    while (const varune::variant_table_t* t = at->table_value()) {
      ++d;
      at = t->find(t->begin()->first);
    }
    return std::make_pair(d, at->kind());
  };
  // One level below the limit: together with the value element that makes exactly kMaxValueDepth
  // tables, and the number inside survives.
  auto ok = LoadSsAnimePack(WriteXml("ok.caap", nest(kMaxValueDepth - 1)).c_str());
  ASSERT_TRUE(ok);
  auto [d1, k1] = depth(ok->animations[0].partAnimes[0].attributes[0].keyframes[0].value);
  EXPECT_EQ(d1, kMaxValueDepth);
  EXPECT_EQ(k1, varune::variant_t::single_float);
  // One more m would need a table past the limit. The count stays at the maximum, the innermost m
  // is left empty and the number is lost, yet the pack as a whole still loads.
  auto deep = LoadSsAnimePack(WriteXml("deep.caap", nest(kMaxValueDepth)).c_str());
  ASSERT_TRUE(deep);
  auto [d2, k2] = depth(deep->animations[0].partAnimes[0].attributes[0].keyframes[0].value);
  EXPECT_EQ(d2, kMaxValueDepth);
  EXPECT_EQ(k2, varune::variant_t::empty);
}

TEST_F(CaProjectTest, ProjectLoadsPacksAndCellMapsSkippingBadOnes) {
  // Has to exist before the load so that the messages about skipped files are caught.
  testsupport::LogCapture log;
  auto project = LoadSsProject(Path("articulated/project.capj").c_str());
  ASSERT_TRUE(project);
  EXPECT_EQ(project->projectDirectory, Path("articulated/"));
  EXPECT_EQ(project->animeBaseDirectory, "anime");
  EXPECT_EQ(project->imageBaseDirectory, "images");
  EXPECT_EQ(project->exportBaseDirectory, "out");
  EXPECT_TRUE(project->queryExportBaseDirectory);
  EXPECT_EQ(project->wrapMode, 2);
  // The name lists keep all three entries as written in the project, skipped ones included, so
  // their indices do not line up with animePacks or cellMaps, which hold one each.
  EXPECT_EQ(project->animepackNames.size(), 3u);
  EXPECT_EQ(project->cellmapNames.size(), 3u);
  ASSERT_EQ(project->animePacks.size(), 1u);
  EXPECT_EQ(project->animePacks[0]->settings.fps, 20);
  ASSERT_EQ(project->cellMaps.size(), 1u);
  EXPECT_EQ(project->cellMaps[0]->cells.size(), 2u);
  // Each skipped file says why; the broken one also names its line.
  EXPECT_TRUE(log.contains("skipped anime pack \"" + Path("articulated/anime/missing.caap") + "\": not loaded"))
      << log.utf8();
  EXPECT_TRUE(log.contains("\"" + Path("articulated/anime/broken.caap") + "\" line ")) << log.utf8();
  EXPECT_TRUE(log.contains("XML_ERROR_")) << log.utf8();
  // Accepts the message with the name as listed or with the cell folder already joined in front.
  EXPECT_TRUE(log.contains("skipped cell map \"..\\..\\..\\outside.cacm\"") ||
              log.contains("skipped cell map \".\\cells\\..\\..\\..\\outside.cacm\""))
      << log.utf8();
  EXPECT_TRUE(log.contains("path outside the data folders")) << log.utf8();
  EXPECT_TRUE(log.contains("absolute path in the file")) << log.utf8();
}

TEST_F(CaProjectTest, MissingMalformedAndForeignFilesGiveNone) {
  testsupport::LogCapture log;
  EXPECT_FALSE(LoadSsProject(nullptr));
  EXPECT_FALSE(LoadSsProject(Path("articulated/none.capj").c_str()));
  EXPECT_FALSE(LoadSsAnimePack(Path("articulated/anime/broken.caap").c_str()));
  EXPECT_FALSE(LoadSsCellMap(WriteXml("empty.cacm", "").c_str()));
  // The length is given because the text contains a zero byte; without it the string would end
  // after "BPJ".
  EXPECT_FALSE(LoadSsProject(WriteXml("binary.bpj", std::string("BPJ\0\x01\x02", 6)).c_str()));
  EXPECT_TRUE(log.contains("broken.caap\" line 4: XML_ERROR_MISMATCHED_ELEMENT")) << log.utf8();
  // Well-formed with another root: defaults, not none.
  auto other = LoadSsCellMap(WriteXml("other.cacm", "<Something><name>x</name></Something>").c_str());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "");
  EXPECT_EQ(other->wrapMode, -1);
  EXPECT_TRUE(other->cells.empty());
}

TEST_F(CaProjectTest, CombinedPathsStayInsideTheDataFolders) {
  const std::string folder = Path("articulated/");
  struct Case {
    // base is a folder setting as a project would hold it, name an entry from its lists.
    const char* base;
    const char* name;
    const char* expect;  // relative to the program folder, or null for refused
  } cases[] = {
      {"anime", "a.caap", "articulated/anime/a.caap"},
      {".\\anime\\", "sub\\a.caap", "articulated/anime/sub/a.caap"},
      {"", "a.caap", "articulated/a.caap"},
      {"..", "a.caap", "a.caap"},
      {"../..", "a.caap", nullptr},
      {"/etc", "passwd", nullptr},
      {"anime", "\\\\server\\share\\a.caap", nullptr},
      {"C:\\data", "a.caap", nullptr},
      {"anime", "d:a.caap", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, so that a reason left by an earlier refusal cannot make a
    // later one pass.
    std::string reason;
    const std::string out = CombineDataPath(folder, c.base, c.name, &reason);
    if (c.expect) {
      EXPECT_EQ(out, Path(c.expect)) << c.base << " " << c.name;
    } else {
      // A refusal has to show in both ways: an empty path and a text saying why.
      EXPECT_TRUE(out.empty() && !reason.empty()) << c.base << " " << c.name << " -> " << out;
    }
  }
  std::string reason;
  std::string user = sys::WideToCp932(sys::DocumentsFolder() + UserSubfolder);
  std::replace(user.begin(), user.end(), '\\', '/');
  // Folders under the user's documents are accepted as a starting point as well as those of the
  // program.
  EXPECT_FALSE(CombineDataPath(user, "x", "a.caap", &reason).empty()) << reason;
  // The name alone is already kMaxCombinedPath characters long, so with the folder in front the
  // result is too long wherever the temporary folder lies.
  EXPECT_TRUE(CombineDataPath(folder, "anime", std::string(kMaxCombinedPath, 'a'), &reason).empty());
  EXPECT_EQ(reason, "path too long");
}

}  // namespace VARUNE_TEST_NS
