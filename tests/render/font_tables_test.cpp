// The five built-in font sets and the choice of installed faces.
#include "render/font_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sys/codepage.h"

namespace VARUNE_TEST_NS {

std::string Sjis(const char* utf8) { return sys::Utf8ToCp932(utf8); }
std::string Face(const D3DFontDesc& d) { return std::string(d.logfont.lfFaceName, strnlen(d.logfont.lfFaceName, 32)); }

// Answers the installed-family question from a list while it lives, and
// remembers what was asked (UTF-8).
class Installed {
 public:
  explicit Installed(std::set<std::string> names) : names_(std::move(names)) {
    sys::font::SetFamilyQueryForTest([this](const std::string& n) {
      asked.push_back(n);
      return names_.count(n) > 0;
    });
  }
  ~Installed() { sys::font::SetFamilyQueryForTest(nullptr); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
  std::vector<std::string> asked;

 private:
  std::set<std::string> names_;
};

TEST(FontTables, FirstInstalledFaceAsksForAllButTheLast) {
  {
    Installed fonts({"B", "C"});
    EXPECT_EQ(FirstInstalledFace({"A", "B", "C"}), "B");
    EXPECT_EQ(fonts.asked, (std::vector<std::string>{"A", "B"}));
  }
  {
    Installed fonts({"C"});
    EXPECT_EQ(FirstInstalledFace({"A", "B", "C"}), "C");
    EXPECT_EQ(fonts.asked, (std::vector<std::string>{"A", "B"}));  // the last is never asked
  }
  {
    Installed fonts({});
    EXPECT_EQ(FirstInstalledFace({"A", "B"}), "B");  // returned even though not installed
    EXPECT_EQ(FirstInstalledFace({"Only"}), "Only");
    EXPECT_EQ(fonts.asked, (std::vector<std::string>{"A"}));
  }
}

TEST(FontTables, TheFiveSets) {
  Installed fonts({});  // none of the candidate faces
  const FontSets sets = BuildFontSets();
  struct Row {
    std::uint8_t charset, pitch;
    std::uint32_t flags;
    std::string face, plain_face;
  };
  const std::string gothic = Sjis("ＭＳ ゴシック");
  const Row rows[] = {
      {0, 0, 0, "Arial", "Arial"},
      {128, 0, 0, gothic, gothic},  // without "BIZ UDゴシック" all four use "ＭＳ ゴシック"
      {128, 1, 0, gothic, gothic},
      {128, 2, 3, Sjis("メイリオ"), Sjis("メイリオ")},
      {128, 2, 3, Sjis("ＭＳ Ｐ明朝"), Sjis("ＭＳ Ｐ明朝")},  // even though it is not installed either
  };
  for (int s = 0; s < kFontSetCount; ++s) {
    for (int e = 0; e < 4; ++e) {
      SCOPED_TRACE(testing::Message() << "set " << s << " entry " << e);
      const D3DFontDesc& d = sets[static_cast<std::size_t>(s)].entries[e];
      const Row& r = rows[s];
      EXPECT_EQ(d.logfont.lfHeight, 0);
      EXPECT_EQ(d.logfont.lfWidth, 0);
      EXPECT_EQ(d.logfont.lfWeight, e % 2 ? 700 : 400);
      EXPECT_EQ(d.logfont.lfQuality, e < 2 ? 4 : 3);
      EXPECT_EQ(d.logfont.lfCharSet, r.charset);
      EXPECT_EQ(d.logfont.lfPitchAndFamily, r.pitch);
      EXPECT_EQ(d.logfont.lfItalic | d.logfont.lfUnderline | d.logfont.lfStrikeOut, 0);
      EXPECT_EQ(d.logfont.lfEscapement | d.logfont.lfOrientation, 0);
      EXPECT_EQ(d.font_flags, r.flags);
      EXPECT_EQ(d.baseline_factor, 0.0f);
      EXPECT_EQ(Face(d), e < 2 ? r.face : r.plain_face);
    }
  }
  EXPECT_EQ(fonts.asked, (std::vector<std::string>{"BIZ UDゴシック", "UD デジタル 教科書体 NK-R", "HGP行書体", "游明朝"}));
}

TEST(FontTables, InstalledCandidatesAreChosen) {
  Installed fonts({"BIZ UDゴシック", "HGP行書体", "游明朝"});
  const FontSets sets = BuildFontSets();
  EXPECT_EQ(Face(sets[1].entries[0]), Sjis("BIZ UDゴシック"));
  EXPECT_EQ(Face(sets[1].entries[1]), Sjis("BIZ UDゴシック"));
  EXPECT_EQ(Face(sets[1].entries[2]), Sjis("ＭＳ ゴシック"));  // the non-antialiased face stays
  EXPECT_EQ(Face(sets[1].entries[3]), Sjis("ＭＳ ゴシック"));
  EXPECT_EQ(Face(sets[4].entries[0]), Sjis("HGP行書体"));
  EXPECT_EQ(Face(sets[4].entries[3]), Sjis("HGP行書体"));
}

TEST(FontTables, DescriptionsAndFaceCopies) {
  const D3DFontDesc d = InitFontDesc(700, 128, 3, 2, "Face", 0.25f, 0x401);
  EXPECT_EQ(d.logfont.lfWeight, 700);
  EXPECT_EQ(d.logfont.lfCharSet, 128);
  EXPECT_EQ(d.logfont.lfQuality, 3);
  EXPECT_EQ(d.logfont.lfPitchAndFamily, 2);
  EXPECT_EQ(d.baseline_factor, 0.25f);
  EXPECT_EQ(d.font_flags, 0x401u);
  EXPECT_STREQ(d.logfont.lfFaceName, "Face");
  // A face of 32 bytes or more fills the field without a terminator.
  const std::string long_face(40, 'x');
  const D3DFontDesc l = InitFontDesc(400, 0, 4, 0, long_face.c_str(), 0.0f, 0);
  EXPECT_EQ(std::string(l.logfont.lfFaceName, 32), std::string(32, 'x'));
  EXPECT_EQ(l.baseline_factor, 0.0f);  // the next field is untouched
  // The program's sets: set 1's first entry is the default message font.
  EXPECT_EQ(&DefaultMessageFontDesc(), &BuiltinFontSets()[1].entries[0]);
  EXPECT_EQ(&GetFontSet(3), &BuiltinFontSets()[3]);
}

}  // namespace
