// The definition-text readers: the shared tokenizer and its error lines,
// the material extensions beside a mesh and a field's definition text.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive.h"
#include "platform/file_path.h"
#include "render/field_extend.h"
#include "render/texture.h"
#include "render/text_loader.h"
#include "render/xfile_extend.h"
#include "sys/codepage.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace fs = std::filesystem;
namespace F = MaterialFlag;

// The literals here are UTF-8 while the readers work on CP932 bytes, so Japanese input and the
// tokens expected from it both go through this.
std::string Cp(std::string_view utf8) { return sys::Utf8ToCp932(utf8); }

// A fixture of tests/data/render/textdef/ (UTF-8) as CP932 with the given
// line ends.
std::string Fixture(const std::string& name, std::string_view eol = "\n") {
  // Binary mode keeps the line ends as stored. Each '\n' is then replaced by eol, so the stored
  // file should use bare '\n'; a '\r' already in it would stay and add to the one from eol.
  std::ifstream in(testsupport::source_path("data/render/textdef/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string lf = s.str();
  EXPECT_FALSE(lf.empty()) << name;
  std::string out;
  for (char c : lf) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
  return Cp(out);
}

const char* const kLineEnds[] = {"\r\n", "\n", "\r"};

// Collects every token of a text.
class TokenList : public CTextLoader {
 public:
  TokenList() : CTextLoader("TokenList") {}
  // SetText calls this once with the first token, or null if the text has none, and the rest is
  // fetched with NextToken until that returns null. The list is cleared first so that one object
  // can read several texts.
  bool Parse(const char* first) override {
    calls++;
    first_was_null = first == nullptr;
    tokens.clear();
    for (const char* t = first; t; t = NextToken()) tokens.emplace_back(t);
    return true;
  }
  // SetText runs Parse before it returns, so the tokens are complete here.
  std::vector<std::string> Read(const std::string& text) {
    SetText(text.data(), text.size());
    return tokens;
  }
  int calls = 0;
  bool first_was_null = false;
  std::vector<std::string> tokens;
};

// Runs of commas, blanks, tabs and line ends separate tokens and yield no empty ones; only a pair
// of quotes does. An open quote runs to the end of the text, across line ends. A comment is
// recognised at the start of a token, so 12//x stays whole, and a quoted token that begins with //
// also drops the rest of its line, which leaves only y in that case.
TEST(TextLoader, CutsTextsIntoTokens) {
  const struct {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,b  c\t\r\nd", {"a", "b", "c", "d"}},
      {",,a,,", {"a"}},
      {"\"x y\",x", {"x y", "x"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"open, to the end\nof the text", {"open, to the end\nof the text"}},
      {"12//x", {"12//x"}},
      {"a\n// c d\nb", {"a", "b"}},
      {"a // the last line ends the text", {"a"}},
      {"a\r\n//x\r\n// y\rb\n//\n", {"a", "b"}},
      {"a //c\r\n\r\nb", {"a", "b"}},
      {"\"// quoted\" x\ny", {"y"}},
      // The trail bytes of 表 and ソ are '\'; a lead byte at the very end
      // stands alone.
      {Cp("表,ソ \"日本 語\""), {Cp("表"), Cp("ソ"), Cp("日本 語")}},
      {"\"a\x93", {"a\x93"}},
      {"x\x93", {"x\x93"}},
  };
  for (const auto& c : cases) {
    TokenList list;
    EXPECT_EQ(list.Read(c.text), c.tokens) << c.text;
    EXPECT_EQ(list.calls, 1);
  }
  // Parse runs with null when there is no token.
  for (const std::string text : {"", "   \r\n\t,", "// only\r\n// comments", "//", "\n//x\n"}) {
    // A new list per text, so that calls must be exactly 1 and first_was_null comes from this
    // text.
    TokenList list;
    EXPECT_TRUE(list.Read(text).empty()) << text;
    EXPECT_EQ(list.calls, 1);
    EXPECT_TRUE(list.first_was_null) << text;
  }
}

// PutBack makes NextToken return the current token once more, even the one Parse was given. With
// "a b" the reader sees a, again a, b, again b, and then null. The end is asked for twice because
// it has to stay null on repeated calls.
TEST(TextLoader, APutBackTokenIsReadAgain) {
  struct Reader : CTextLoader {
    Reader() : CTextLoader("Reader") {}
    bool Parse(const char* first) override {
      seen.emplace_back(first);
      PutBack();
      seen.emplace_back(NextToken());
      seen.emplace_back(NextToken());
      PutBack();
      seen.emplace_back(NextToken());
      return NextToken() == nullptr && NextToken() == nullptr;
    }
    std::vector<std::string> seen;
  } reader;
  EXPECT_TRUE(reader.SetText("a b", 3));
  EXPECT_EQ(reader.seen, (std::vector<std::string>{"a", "a", "b", "b"}));
}

// IsNumberStart accepts a digit or a sign, IsNumberChar a leading point as well. A lone sign
// therefore counts as a number and reads as 0. The difference shows in the field keywords, where
// .5 is refused in place of a whole number, as in @glare 0.1 0.2 0.3 .5.
TEST(TextLoader, NumberTestsLookAtTheFirstCharacterOnly) {
  TokenList l;
  for (const char* t : {"12abc", "-", "+", "+7", "0x10"}) EXPECT_TRUE(l.IsNumberStart(t)) << t;
  for (const char* t : {".5", "a1", "@1", ""}) EXPECT_FALSE(l.IsNumberStart(t)) << t;
  EXPECT_TRUE(l.IsNumberChar(".5"));
  EXPECT_TRUE(l.IsNumberChar("-.5"));
  EXPECT_FALSE(l.IsNumberChar("e5"));
  EXPECT_TRUE(l.IsDirective("@x"));
  EXPECT_FALSE(l.IsDirective("x@"));
  EXPECT_TRUE(l.IsComment("//x"));
  EXPECT_FALSE(l.IsComment("/x"));

  // Reading is decimal and stops at the first character that does not fit: 12abc gives 12, 1.5
  // gives 1 and 0x10 gives 0. Values out of range stick at INT_MAX or INT_MIN and do not wrap,
  // which lets a later range test refuse them.
  const std::pair<const char*, int> ints[] = {
      {"12abc", 12}, {"-", 0}, {"1.5", 1}, {"+7", 7}, {"-40", -40}, {"0x10", 0},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const auto& [t, v] : ints) EXPECT_EQ(TextTokenInt(t), v) << t;
  const std::pair<const char*, float> reals[] = {{"1.5", 1.5f}, {".25x", 0.25f}, {"-2e1", -20.0f}, {"-", 0.0f}};
  for (const auto& [t, v] : reals) EXPECT_EQ(TextTokenReal(t), v) << t;
  // Fits a double but not a float, so it ends as infinity with its sign kept.
  EXPECT_EQ(TextTokenReal("1e300"), INFINITY);
  EXPECT_EQ(TextTokenReal("-1e300"), -INFINITY);
}

// The whole word must match apart from case: @textures is not taken for @texture. No match and a
// null word both give -1, and the name handed back is the lower case one with its @.
TEST(TextLoader, KeywordsIgnoreCase) {
  EXPECT_EQ(FindTextKeyword("@TEXTURE"), kKwTexture);
  EXPECT_EQ(FindTextKeyword("Alpha"), kWordAlpha);
  EXPECT_EQ(FindTextKeyword("@Camera_Axis"), kKwCameraAxis);
  EXPECT_EQ(FindTextKeyword("LANDSCAPE"), kWordLandscape);
  EXPECT_EQ(FindTextKeyword("@textures"), -1);
  EXPECT_EQ(FindTextKeyword(nullptr), -1);
  EXPECT_EQ(TextKeywordName(kKwGlare), "@glare");
}

// A program directory of its own for each test, with the log captured. Write puts files where the
// readers look up relative names.
class TextFiles : public ::testing::Test {
 protected:
  testsupport::TempDir root;
  // Built from root's path, so root has to stay declared before it.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
  testsupport::LogCapture log;

  void SetUp() override { fs::create_directories(root.path() / "program"); }
  void Write(const std::string& name, const std::string& bytes) { root.write("program/" + name, bytes); }
};

// A line end counts once whether it is \r\n, \n or a lone \r, so the same fixture gives the same
// line number in all three forms. Readers are checked both directly and through the loading
// functions.
TEST_F(TextFiles, AnErrorLineNamesTheReaderTheFileAndTheLineWhateverTheLineEnds) {
  for (const char* eol : kLineEnds) {
    Write("x.txt", Fixture("x.txt", eol));
    log.clear();
    CXFileExtend reader;
    EXPECT_EQ(reader.file_name, "*");
    EXPECT_FALSE(reader.LoadFile("x.txt"));
    EXPECT_EQ(log.utf8(), "CXFileExtend: error: file(x.txt): line(3): レイヤーの指定が間違ってます。16\r\n");
    // A failed load does not empty the reader: the entry is created at its keyword, and the bad
    // @layer after it only stops the reading.
    ASSERT_EQ(reader.entries.size(), 1u);
    EXPECT_EQ(reader.entries[0].name, "a.png");

    // The reader of the mesh beside it keeps what was read before the error.
    log.clear();
    // Takes the mesh name and reads the .txt beside it. A reader comes back even when the text has
    // an error; null means that there was no text to read.
    const std::unique_ptr<CXFileExtend> beside = LoadXFileExtend("x.x");
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(log.utf8(), "CXFileExtend: error: file(x.txt): line(3): レイヤーの指定が間違ってます。16\r\n");
    ASSERT_EQ(beside->entries.size(), 1u);
    EXPECT_EQ(beside->entries[0].name, "a.png");
  }
  // Ended where a value was expected: the last line (line ends + 1).
  for (const char* eol : kLineEnds) {
    Write("bad_env.txt", Fixture("bad_env.txt", eol));
    log.clear();
    SFieldSettings s;
    EXPECT_FALSE(LoadFieldExtend(&s, "bad_env.txt"));
    EXPECT_EQ(log.utf8(), "CFieldExtend: error: file(bad_env.txt): line(4): フォグの指定が間違ってます。null\r\n");
    EXPECT_EQ(s.camera_max.zoom, 240.0f);  // set before the error
    // The bad @fog leaves the switch off, since its numbers are all read before any of them is
    // stored.
    EXPECT_EQ(s.fog_on, 0);
  }
  // No file yet: "*".
  log.clear();
  SFieldSettings s;
  CFieldExtend reader(&s);
  const std::string text = "\n\n@glare x";
  EXPECT_FALSE(reader.SetText(text.data(), text.size()));
  EXPECT_EQ(log.utf8(), "CFieldExtend: error: file(*): line(3): グレアの指定が間違ってます。x\r\n");
}

// LoadFile fails without calling Parse for a missing file and for an empty one. That differs from
// SetText, which calls Parse with null for an empty text and can succeed.
TEST_F(TextFiles, AMissingFileIsNotParsed) {
  TokenList reader;
  EXPECT_FALSE(reader.LoadFile("gone.txt"));
  EXPECT_EQ(reader.calls, 0);
  EXPECT_TRUE(log.contains("File not found."));
  Write("empty.txt", "");
  EXPECT_FALSE(reader.LoadFile("empty.txt"));
  EXPECT_EQ(reader.calls, 0);
  EXPECT_EQ(reader.file_name, "*");

  log.clear();
  SFieldSettings s;
  // A mesh or field without a definition text is a normal case, so these two functions write no
  // log line, while LoadFile on its own reports the missing file.
  EXPECT_FALSE(LoadFieldExtend(&s, "gone_env.txt"));
  EXPECT_EQ(LoadXFileExtend("gone.x"), nullptr);
  EXPECT_EQ(log.utf8(), "");
}

// The bad token is quoted in the message, so its length comes from the data. The start of the
// message must survive and the whole line stay under 4200 bytes, counted in UTF-8 as the captured
// log returns it, though the token has 10000 characters.
TEST_F(TextFiles, AnOverlongMessageIsCut) {
  SFieldSettings s;
  CFieldExtend reader(&s);
  const std::string text = "@glare " + std::string(10000, 'x');
  EXPECT_FALSE(reader.SetText(text.data(), text.size()));
  const std::string line = log.utf8();
  EXPECT_NE(line.find("グレアの指定が間違ってます。xxx"), std::string::npos);
  EXPECT_LT(line.size(), 4200u);
}

// ---------------------------------------------------------------------------
// Material extensions

using EntryCheck = std::function<void(const std::vector<SXFileMaterialExtend>&)>;

// Values of an entry whose keywords did not touch them. INT_MAX lies outside what the words store,
// for example 0 for @zenable false or 1 for @cull none, so a setting that was not given can be
// told from one that was.
void ExpectCommonDefaults(const SXFileMaterialExtend& e) {
  EXPECT_EQ(e.zenable, INT_MAX);
  EXPECT_EQ(e.zwrite, INT_MAX);
  EXPECT_EQ(e.cull, INT_MAX);
  EXPECT_EQ(e.zbias, 0.0f);
  EXPECT_EQ(e.bump_value, 255);
  EXPECT_EQ(e.multi_value1, 1.0f);
  EXPECT_EQ(e.multi_value2, 1.0f);
  EXPECT_EQ(e.scroll_mode, 0);
  EXPECT_EQ(e.trans_value1, 4.0f);
  EXPECT_EQ(e.trans_alpha, 0.4f);
  EXPECT_EQ(e.trans_value3, 0);
  EXPECT_EQ(e.water_value1, 0.06f);
  EXPECT_EQ(e.water_value2, 0.02f);
  EXPECT_TRUE(e.anime_frames.empty());
  EXPECT_EQ(e.anime_interval, 0.0f);
  EXPECT_TRUE(e.bump_texture.empty() && e.normal_texture.empty() && e.multi_texture.empty() &&
              e.cube_texture.empty());
}

// Each row is one text with the expected message, or null for success, and an optional check of
// the entries. Values out of range are treated in two ways: @zbias is clamped, so 20 becomes 16
// and -3 becomes 0, while @layer takes 0 to 15 and reports 16 or -1 as an error.
TEST(XFileExtend, AttributesOfEntries) {
  // What an entry starts with. @clip and @trans take Opaque away again; most other flags are added
  // to these three.
  const std::uint32_t kDefault = F::Opaque | F::Caster | F::Receiver;
  const struct {
    const char* text;
    const char* error;  // the message after the line, or null for success
    EntryCheck check;
  } cases[] = {
      {"@texture a.png @material m", nullptr,
       [&](auto& e) {
         // An ASSERT leaves only this lambda, so it guards the indexing below while the loop goes
         // on with the next row.
         ASSERT_EQ(e.size(), 2u);
         EXPECT_EQ(e[0].kind, 1);
         EXPECT_EQ(e[0].name, "a.png");
         EXPECT_EQ(e[1].kind, 2);
         EXPECT_EQ(e[1].name, "m");
         for (const auto& x : e) {
           EXPECT_EQ(x.blend, 1);
           EXPECT_EQ(x.layer, 0);
           EXPECT_EQ(x.flags, 0x3001u);
           ExpectCommonDefaults(x);
         }
       }},
      {"@texture t @trans", nullptr,
       [](auto& e) {
         // Bare @trans swaps the opaque bit 1 for the bit 8 and keeps the caster and receiver bits
         // 0x3000. Its three numbers are optional and keep their defaults.
         EXPECT_EQ(e[0].flags, 0x3008u);
         EXPECT_EQ(e[0].trans_value1, 4.0f);
         EXPECT_EQ(e[0].trans_alpha, 0.4f);
         EXPECT_EQ(e[0].trans_value3, 0);
       }},
      {"@texture t @trans 2.0 128", nullptr,
       [](auto& e) {
         EXPECT_EQ(e[0].trans_value1, 2.0f);
         // The second number is written on a scale of 0 to 255 and stored as a fraction: 128
         // becomes about 0.502.
         EXPECT_EQ(e[0].trans_alpha, 128.0f / 255.0f);
         EXPECT_EQ(e[0].trans_value3, 0);
       }},
      {"@texture t @trans 1 2 3 @layer 4", nullptr,
       [](auto& e) {
         // All three numbers are taken, then @layer. In shorter lists too, the first token that is
         // no number ends the optional values and is read as the next keyword.
         EXPECT_EQ(e[0].trans_value3, 3);
         EXPECT_EQ(e[0].layer, 4);
       }},
      {"@texture t @zbias 20", nullptr, [](auto& e) { EXPECT_EQ(e[0].zbias, 16.0f); }},
      {"@texture t @zbias -3", nullptr, [](auto& e) { EXPECT_EQ(e[0].zbias, 0.0f); }},
      {"@texture t @zbias 2.5", nullptr, [](auto& e) { EXPECT_EQ(e[0].zbias, 2.5f); }},
      {"@texture t @layer 15", nullptr, [](auto& e) { EXPECT_EQ(e[0].layer, 15); }},
      {"@texture t @layer 16", "レイヤーの指定が間違ってます。16", nullptr},
      {"@texture t @layer -1", "レイヤーの指定が間違ってます。-1", nullptr},
      {"@texture t @layer", "レイヤーの指定が間違ってます。null", nullptr},
      {"@texture t @layer @clip", "レイヤーの指定が間違ってます。@clip", nullptr},
      {"@texture t @scroll 3", "スクロールの指定が間違ってます。3", nullptr},
      {"@texture t @scroll -1", "スクロールの指定が間違ってます。-1", nullptr},
      {"@texture t @scroll 2 0.5 -1 @clip", nullptr,
       [&](auto& e) {
         // The mode must be 0 to 2 and is followed by optional values. Here two are given and
         // @clip ends the list, so the third stays 0. A word that is neither number nor keyword is
         // an error of @scroll itself, as the next row shows.
         EXPECT_EQ(e[0].scroll_mode, 2);
         EXPECT_EQ(e[0].scroll_values[0], 0.5f);
         EXPECT_EQ(e[0].scroll_values[1], -1.0f);
         EXPECT_EQ(e[0].scroll_values[2], 0.0f);
         EXPECT_EQ(e[0].flags, (kDefault & ~F::Opaque) | F::Clip);
       }},
      {"@texture t @scroll 1 0.5 x", "スクロールの指定が間違ってます。x", nullptr},
      {"@texture t @blend Alpha", nullptr, [](auto& e) { EXPECT_EQ(e[0].blend, 9); }},
      {"@TEXTURE t @BLEND ADD @Blend none", nullptr, [](auto& e) { EXPECT_EQ(e[0].blend, 0); }},
      {"@texture t @blend sub", nullptr, [](auto& e) { EXPECT_EQ(e[0].blend, 14); }},
      {"@texture t @blend usew", "ブレンドの指定が間違ってます。usew", nullptr},
      {"@texture t @blend", "ブレンドの指定が間違ってます。null", nullptr},
      {"@texture t @zenable usew @zwrite only @cull ccw_cw", nullptr,
       [](auto& e) {
         // Each keyword has its own set of words: usew is valid for @zenable but not for @zwrite,
         // and only the other way round, as the error rows below show.
         EXPECT_EQ(e[0].zenable, 2);
         EXPECT_EQ(e[0].zwrite, 2);
         EXPECT_EQ(e[0].cull, 13);
       }},
      {"@texture t @zenable False @zwrite TRUE @cull none", nullptr,
       [](auto& e) {
         EXPECT_EQ(e[0].zenable, 0);
         EXPECT_EQ(e[0].zwrite, 1);
         EXPECT_EQ(e[0].cull, 1);
       }},
      {"@texture t @zwrite usew", "Ｚバッファ書き込みの指定が間違ってます。usew", nullptr},
      {"@texture t @zenable only", "Ｚバッファチェックの指定が間違ってます。only", nullptr},
      {"@texture t @cull copy", "カリングの指定が間違ってます。copy", nullptr},
      {"@texture t @water", nullptr,
       [&](auto& e) {
         // Without numbers both water flags are set, with the default values 0.06 and 0.02.
         EXPECT_EQ(e[0].flags, kDefault | F::Water | F::WaterSecond);
         EXPECT_EQ(e[0].water_value1, 0.06f);
         EXPECT_EQ(e[0].water_value2, 0.02f);
       }},
      {"@texture t @water @water 0.1 0", nullptr,
       [&](auto& e) {
         // The second number decides WaterSecond: 0 clears the flag that the bare @water before it
         // had set.
         EXPECT_EQ(e[0].flags, kDefault | F::Water);
         EXPECT_EQ(e[0].water_value1, 0.1f);
         EXPECT_EQ(e[0].water_value2, 0.0f);
       }},
      {"@texture t @water 0.5 0 @water", nullptr,
       [&](auto& e) {
         // A later bare @water starts again from the defaults, so the 0.5 is gone and WaterSecond
         // is back.
         EXPECT_EQ(e[0].flags, kDefault | F::Water | F::WaterSecond);
         EXPECT_EQ(e[0].water_value1, 0.06f);
       }},
      {"@texture t @water y", "水面の指定が間違ってます。y", nullptr},
      {"@texture t @caster 0", nullptr, [&](auto& e) { EXPECT_EQ(e[0].flags, kDefault & ~F::Caster); }},
      {"@texture t @receiver 0 @receiver 7", nullptr, [&](auto& e) { EXPECT_EQ(e[0].flags, kDefault); }},
      {"@texture t @caster", "キャスターの指定が間違ってます。null", nullptr},
      {"@texture t @receiver z", "レシーバーの指定が間違ってます。z", nullptr},
      {"@texture t @clip @poket", nullptr,
       [](auto& e) { EXPECT_EQ(e[0].flags, F::Clip | F::Poket | F::Caster | F::Receiver); }},
      {"@texture t @trace 1 0 2 @reflect_caster 0 @reflect_caster 5", nullptr,
       [&](auto& e) {
         // The three numbers stand for x, y and z, and any nonzero one sets its flag, so 1 0 2
         // sets x and z. @reflect_caster 0 sets the off flag and 5 the on flag; neither clears the
         // other, so both remain.
         EXPECT_EQ(e[0].flags, kDefault | F::TraceX | F::TraceZ | F::ReflectCasterOn | F::ReflectCasterOff);
       }},
      {"@texture t @trace 1 1", "トレースの指定が間違ってます。null", nullptr},
      {"@texture t @reflect_caster on", "特殊な映り込み対象物の指定が間違ってます。on", nullptr},
      {"@texture t @effect_only @normal_light @fog_disable @light_disable @reflect", nullptr,
       [&](auto& e) {
         EXPECT_EQ(e[0].flags,
                   kDefault | F::EffectOnly | F::NormalLight | F::FogDisable | F::LightDisable | F::Reflect);
       }},
      {"@texture t @bump b.png 128 @normalmap n.png 0.5 @multi m.png 0.25 @cubemap c.dds", nullptr,
       [&](auto& e) {
         // Each of these takes a texture name, and all but @cubemap an optional number after it.
         // @bump reads a whole number, @normalmap and @multi a fraction; the second value of
         // @multi keeps its default of 1.
         EXPECT_EQ(e[0].flags, kDefault | F::Bump | F::NormalMap | F::Multi | F::CubeMap);
         EXPECT_EQ(e[0].bump_texture, "b.png");
         EXPECT_EQ(e[0].bump_value, 128);
         EXPECT_EQ(e[0].normal_texture, "n.png");
         EXPECT_EQ(e[0].normal_value, 0.5f);
         EXPECT_EQ(e[0].multi_texture, "m.png");
         EXPECT_EQ(e[0].multi_value1, 0.25f);
         EXPECT_EQ(e[0].multi_value2, 1.0f);
         EXPECT_EQ(e[0].cube_texture, "c.dds");
       }},
      {"@texture t @bumpmap b2.png", nullptr,
       [&](auto& e) {
         // @bumpmap sets the same flag and fields as @bump, and the value left out stays at 255.
         EXPECT_EQ(e[0].flags, kDefault | F::Bump);
         EXPECT_EQ(e[0].bump_value, 255);
       }},
      {"@texture t @bump @layer 1", "バンプの指定が間違ってます。@layer", nullptr},
      {"@texture t @bump b.png x", "バンプの指定が間違ってます。x", nullptr},
      {"@texture t @cubemap", "キューブマップの指定が間違ってます。null", nullptr},
      {"@texture t @normalmap n 1 2", "拡張データの記述が間違ってます。2", nullptr},
      {"@texture t @multi m 1 q", "マルチレイヤ－の指定が間違ってます。q", nullptr},
      {"@texture t @trans 1 x", "トランスの指定が間違ってます。x", nullptr},
      {"@texture t @anime 3 0.1", nullptr,
       [](auto& e) {
         // The count only makes empty slots; reading the text loads no picture.
         ASSERT_EQ(e[0].anime_frames.size(), 3u);
         for (const auto& f : e[0].anime_frames) EXPECT_FALSE(f);
         EXPECT_EQ(e[0].anime_interval, 0.1f);
       }},
      {"@texture t @anime 1024 0.5 @anime 0 1", nullptr,
       [](auto& e) {
         // 1024 is the largest count accepted, and a later @anime replaces the earlier one, so 0
         // empties the list again. 4000000000 does not fit an int, sticks at INT_MAX and is
         // refused by the same limit.
         EXPECT_TRUE(e[0].anime_frames.empty());
         EXPECT_EQ(e[0].anime_interval, 1.0f);
       }},
      {"@texture t @anime -1 0.1", "アニメーションの指定が間違ってます。-1", nullptr},
      {"@texture t @anime 1025 0.1", "アニメーションの指定が間違ってます。1025", nullptr},
      {"@texture t @anime 4000000000 0.1", "アニメーションの指定が間違ってます。4000000000", nullptr},
      {"@texture t @anime 2", "アニメーションの指定が間違ってます。null", nullptr},
      // Entries and names.
      {"@layer 3", "拡張データの記述が間違ってます。@layer", [](auto& e) { EXPECT_TRUE(e.empty()); }},
      {"@texture t @camera 0 0 0 0 0 0", "拡張データの記述が間違ってます。@camera", nullptr},
      {"@texture t alpha", "拡張データの記述が間違ってます。alpha", nullptr},
      {"@texture t @unknown", "拡張データの記述が間違ってます。@unknown", nullptr},
      {"@texture", "名前の指定がありません。",
       [](auto& e) {
         // The entry is added before its name is read, so a text that ends there leaves one with
         // an empty name.
         ASSERT_EQ(e.size(), 1u);
         EXPECT_EQ(e[0].name, "");
       }},
      {"@texture @layer @layer 2", nullptr,
       [](auto& e) {
         // The token after @texture is the name whatever it looks like, even a keyword. Texture
         // names inside an entry are stricter: @bump refuses @layer.
         EXPECT_EQ(e[0].name, "@layer");
         EXPECT_EQ(e[0].layer, 2);
       }},
      {"// only comments\n// here", nullptr, [](auto& e) { EXPECT_TRUE(e.empty()); }},
      // What was read before an error stays.
      {"@texture a @layer 2 @material b @blend add @layer 99 @texture c", "レイヤーの指定が間違ってます。99",
       [](auto& e) {
         // The third entry is never reached. The second keeps its blend, which came before the bad
         // layer.
         ASSERT_EQ(e.size(), 2u);
         EXPECT_EQ(e[0].layer, 2);
         EXPECT_EQ(e[1].blend, 13);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::LogCapture log;
    CXFileExtend reader;
    EXPECT_EQ(reader.SetText(c.text, std::strlen(c.text)), c.error == nullptr);
    if (c.error) {
      std::string expected = "CXFileExtend: error: file(*): line(";
      expected += std::strchr(c.text, '\n') ? "2): " : "1): ";
      expected += c.error;
      expected += "\r\n";
      EXPECT_EQ(log.utf8(), expected);
    } else {
      EXPECT_EQ(log.utf8(), "");
    }
    // Also run after an error, to see what was kept; rows without a check pass null.
    if (c.check) c.check(reader.entries);
  }
}

// Kind 1 is @texture and kind 2 is @material. A.PNG with layer 1 and a.png with layer 3 are the
// same name, and the earlier one wins; the material a.png between them is found only under its own
// kind.
TEST(XFileExtend, FindTakesTheFirstEntryOfAKindAndNameWithoutCase) {
  const std::string text = "@texture A.PNG @layer 1 @material a.png @layer 2 @texture a.png @layer 3";
  CXFileExtend reader;
  ASSERT_TRUE(reader.SetText(text.data(), text.size()));
  ASSERT_NE(reader.Find(1, "a.png"), nullptr);
  EXPECT_EQ(reader.Find(1, "a.png")->layer, 1);
  ASSERT_NE(reader.Find(2, "A.Png"), nullptr);
  EXPECT_EQ(reader.Find(2, "A.Png")->layer, 2);
  EXPECT_EQ(reader.Find(2, "b.png"), nullptr);
  EXPECT_EQ(reader.Find(3, "a.png"), nullptr);
}

// Records that hold textures give back one reference per held slot.
TEST(XFileExtend, RecordsHoldAndGiveBackTextureReferences) {
  D3DTexture* texture = new D3DTexture();  // one reference: ours
  {
    SXFileMaterialExtend e(SXFileMaterialExtend::kTexture);
    e.anime_frames.resize(3);
    // reset takes over a reference and adds none, so each slot needs one of its own first. Ours,
    // the frame's and the material texture's make 3.
    texture->AddRef();
    e.anime_frames[1].reset(texture);
    texture->AddRef();
    e.material_texture.reset(texture);
    EXPECT_EQ(texture->refCount, 3);
    {
      // A copy adds a reference for each filled slot, two here, so 3 becomes 5; the empty frame
      // slots stay empty. They are given back when the copy ends.
      const SXFileMaterialExtend copy = e;
      EXPECT_EQ(texture->refCount, 5);
      EXPECT_FALSE(copy.anime_frames[0]);
      EXPECT_EQ(copy.anime_frames[1].get(), texture);
    }
    EXPECT_EQ(texture->refCount, 3);
    // A move hands the references over, so the count stays 3 and e gives nothing back when it
    // ends. Only ours is left after the block.
    SXFileMaterialExtend moved = std::move(e);
    EXPECT_EQ(texture->refCount, 3);
  }
  EXPECT_EQ(texture->refCount, 1);
  texture->Release();
}

// The result is the folder of base, up to and including its last separator, followed by the last
// part of file. Both slashes count as separators, and a drive colon does too, so d:n.png gives
// n.png. The separators of base are kept as written, a base that ends in one is all folder, and a
// base without one gives the bare name.
TEST(XFileExtend, SiblingPaths) {
  const struct {
    std::string base, file, out;
  } cases[] = {
      {"mesh\\map\\f01.x", "tex/rock.png", "mesh\\map\\rock.png"},
      {"mesh/map/f01.x", "a\\b\\c.dds", "mesh/map/c.dds"},
      {"c:\\data\\f.x", "d:n.png", "c:\\data\\n.png"},
      {"f.x", "dir/n", "n"},
      {"mesh\\map\\", "x.y.png", "mesh\\map\\x.y.png"},
      // The trail byte of ソ is '\' and no separator.
      {Cp("ソ.x"), "a.png", "a.png"},
      {"m/" + Cp("表"), Cp("x/ソ.png"), "m/" + Cp("ソ.png")},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeSiblingPath(c.base, c.file), c.out) << c.base << " " << c.file;
}

// The material text of a floor, beside its mesh in an archive made by the
// project's pakpack.
TEST_F(TextFiles, MaterialTextBesideAMeshInAnArchive) {
  // The link leads to the running test binary, and the packer is expected in the same directory.
  const fs::path pakpack = fs::read_symlink("/proc/self/exe").parent_path() / "pakpack";
  ASSERT_TRUE(fs::exists(pakpack)) << "build the pakpack tool beside the tests";
  // The text lies under src and not in the program directory, so it can be found only through the
  // archive. Packing starts at src, which makes the stored name begin with mesh.
  root.write("src/mesh/map/f01.txt", Fixture("f01.txt", "\r\n"));
  const fs::path pak = root.path() / "floors.pak";
  const std::string command =
      "'" + pakpack.string() + "' '" + (root.path() / "src").string() + "' '" + pak.string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(OpenArchive(pak.wstring()), 1);

  // Drops whatever opening the archive wrote, so that the empty log below speaks for the reader
  // alone.
  log.clear();
  std::unique_ptr<CXFileExtend> reader = LoadXFileExtend("mesh\\map\\f01.x");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(log.utf8(), "");
  EXPECT_EQ(reader->file_name, "mesh\\map\\f01.txt");
  ASSERT_EQ(reader->entries.size(), 3u);
  const SXFileMaterialExtend* rock = reader->Find(1, "ROCK01.png");
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->blend, 9);
  EXPECT_EQ(rock->layer, 2);
  EXPECT_EQ(rock->zbias, 1.5f);
  EXPECT_EQ(rock->cull, 1);
  const SXFileMaterialExtend* water = reader->Find(2, "water surface");
  ASSERT_NE(water, nullptr);
  // @trans removed Opaque, so only the caster and receiver flags are left of the defaults.
  EXPECT_EQ(water->flags, F::Water | F::Trans | F::Caster | F::Receiver);
  EXPECT_EQ(water->water_value1, 0.08f);
  EXPECT_EQ(water->trans_alpha, 128.0f / 255.0f);
  EXPECT_EQ(water->scroll_mode, 1);
  EXPECT_EQ(water->scroll_values[1], 0.02f);
  const SXFileMaterialExtend* moss = reader->Find(1, "moss.png");
  ASSERT_NE(moss, nullptr);
  EXPECT_EQ(moss->flags, F::Clip | F::Receiver);

  // Forward slashes find it too; no text, no reader and no log line.
  EXPECT_NE(LoadXFileExtend("mesh/map/f01.x"), nullptr);
  EXPECT_EQ(LoadXFileExtend("mesh\\map\\f02.x"), nullptr);
  // Another folder with the same file name finds nothing: the whole path has to match.
  EXPECT_EQ(LoadXFileExtend("mesh\\obj\\f01.x"), nullptr);
  EXPECT_EQ(log.utf8(), "");
  // Open archives are shared by the whole process and would still answer lookups in later tests.
  CloseArchives();
}

// ---------------------------------------------------------------------------
// Field definitions

// Every value of a record by name, so that a case can say exactly what
// changed.
std::map<std::string, std::string> Values(const SFieldSettings& s) {
  // Values and Names must list the same keys for every record, since Changed looks up each name of
  // one map in the other. A field added to SFieldSettings has to be added here too, or a change to
  // it goes unseen.
  std::map<std::string, std::string> v;
  // Floats are kept by their bits, so the comparison is exact and any difference shows, even that
  // between 0 and -0.
  auto f = [&](const std::string& name, float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    v[name] = std::to_string(bits);
  };
  auto i = [&](const std::string& name, std::int64_t x) { v[name] = std::to_string(x); };
  auto cam = [&](const std::string& name, const SFieldCamera& c) {
    for (int k = 0; k < 3; ++k) f(name + ".position" + std::to_string(k), c.position[k]);
    f(name + ".axis", c.axis);
    f(name + ".angle", c.angle);
    f(name + ".zoom", c.zoom);
  };
  auto colour = [&](const std::string& name, const D3DCOLORVALUE& c) {
    f(name + ".r", c.r);
    f(name + ".g", c.g);
    f(name + ".b", c.b);
    f(name + ".a", c.a);
  };
  v["bg_image"] = s.bg_image;
  f("bg_scale_u", s.bg_scale_u);
  f("bg_scale_v", s.bg_scale_v);
  i("bg_color", s.bg_color);
  i("bg_form", s.bg_form);
  f("bg_form_value", s.bg_form_value);
  v["sky_image"] = s.sky_image;
  for (int k = 0; k < 4; ++k) f("sky_extent" + std::to_string(k), s.sky_extent[k]);
  f("sky_value1", s.sky_value1);
  f("sky_value2", s.sky_value2);
  i("glare_directions", s.glare_directions);
  i("glare_steps", s.glare_steps);
  f("glare_length", s.glare_length);
  f("glare_intensity", s.glare_intensity);
  f("glare_value2", s.glare_value2);
  f("scene_value", s.scene_value);
  cam("camera_min", s.camera_min);
  cam("camera_max", s.camera_max);
  for (int k = 0; k < 6; ++k) f("camera_speed" + std::to_string(k), s.camera_speed[k]);
  for (int k = 0; k < 3; ++k) f("camera_offset" + std::to_string(k), s.camera_offset[k]);
  for (int k = 0; k < 4; ++k) f("camera_factors" + std::to_string(k), s.camera_factors[k]);
  cam("camera", s.camera);
  for (int k = 0; k < 4; ++k) f("perspective" + std::to_string(k), s.perspective[k]);
  for (int k = 0; k < 8; ++k) {
    const std::string n = "light" + std::to_string(k);
    i(n + ".enabled", s.light_enabled[k]);
    const D3DLIGHT9& l = s.lights[k];
    i(n + ".type", l.Type);
    colour(n + ".diffuse", l.Diffuse);
    colour(n + ".specular", l.Specular);
    colour(n + ".ambient", l.Ambient);
    f(n + ".position.x", l.Position.x);
    f(n + ".position.y", l.Position.y);
    f(n + ".position.z", l.Position.z);
    f(n + ".direction.x", l.Direction.x);
    f(n + ".direction.y", l.Direction.y);
    f(n + ".direction.z", l.Direction.z);
    // The map's size serves as a running number that keeps these names apart. It is the same for
    // each record because entries are always added in the same order; inserting a field above
    // shifts the numbers.
    for (float x : {l.Range, l.Falloff, l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Theta, l.Phi})
      f(n + ".other" + std::to_string(v.size()), x);
  }
  i("ambient", s.ambient);
  i("specular_on", s.specular_on);
  i("fog_on", s.fog_on);
  i("fog_color", s.fog_color);
  f("fog_start", s.fog_start);
  f("fog_end", s.fog_end);
  f("fog_camera_offset", s.fog_camera_offset);
  f("shadow_value1", s.shadow_value1);
  f("shadow_value2", s.shadow_value2);
  f("shadow_value3", s.shadow_value3);
  f("shadowmap_strength", s.shadowmap_strength);
  f("shadowmap_bias", s.shadowmap_bias);
  f("color_scale", s.color_scale);
  return v;
}

// The names whose values differ.
std::vector<std::string> Changed(const SFieldSettings& before, const SFieldSettings& after) {
  const auto a = Values(before), b = Values(after);
  std::vector<std::string> out;
  for (const auto& [name, value] : a)
    if (b.at(name) != value) out.push_back(name);
  return out;
}

std::vector<std::string> Names(const std::vector<const char*>& prefixes, const SFieldSettings& s) {
  std::vector<std::string> out;
  for (const auto& [name, value] : Values(s))
    for (const char* p : prefixes)
      if (name == p || name.rfind(std::string(p) + ".", 0) == 0) out.push_back(name);
  return out;
}

// The definition texts give angles in degrees; the record holds radians.
float Rad(float degrees) { return degrees * 3.141592654f / 180.0f; }

// The limits let the camera go anywhere: positions span the whole float range and the axis a full
// turn. The angle runs from 20 degrees (0.349) to 40 (0.698), and the camera itself starts at the
// lower angle and zoom. The first perspective value is 11.25 degrees.
TEST(FieldExtend, TheDefaultRecord) {
  const SFieldSettings s;
  EXPECT_EQ(s.camera_min.position[0], -FLT_MAX);
  EXPECT_EQ(s.camera_max.position[2], FLT_MAX);
  EXPECT_NEAR(s.camera_min.angle, 0.34906584f, 1e-7);
  EXPECT_NEAR(s.camera_max.angle, 0.69813168f, 1e-7);
  EXPECT_NEAR(s.camera_max.axis, 6.2831855f, 1e-6);
  EXPECT_EQ(s.camera_min.zoom, 80.0f);
  EXPECT_EQ(s.camera_max.zoom, 240.0f);
  EXPECT_NEAR(s.camera.angle, 0.34906584f, 1e-7);
  EXPECT_EQ(s.camera.zoom, 80.0f);
  EXPECT_NEAR(s.perspective[0], 0.19634954f, 1e-7);
  EXPECT_EQ(s.perspective[1], 1280.0f / 720.0f);
  EXPECT_EQ(s.perspective[2], 1.0f);
  EXPECT_EQ(s.perspective[3], 2000.0f);
  EXPECT_EQ(s.lights[0].Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(s.lights[0].Diffuse.r, 0.7f);
  EXPECT_EQ(s.lights[0].Diffuse.a, 1.0f);
  EXPECT_EQ(s.lights[0].Direction.y, 1.0f);
  EXPECT_EQ(s.lights[1].Type, 0u);
  EXPECT_EQ(s.ambient, 0xff000000u);
  EXPECT_EQ(s.shadow_value3, 0.1f);
  EXPECT_EQ(s.sky_extent[3], 9.0f);
  EXPECT_EQ(s.color_scale, 1.0f);

  // InitFieldSettings must bring a used record back to exactly what the constructor gives.
  SFieldSettings changed;
  changed.fog_on = 1;
  changed.bg_image = "x";
  InitFieldSettings(&changed);
  EXPECT_TRUE(Changed(s, changed).empty());
}

// Each row reads one text into a new record and compares every value with the defaults, so a
// keyword that writes to a wrong field fails as well. Most keywords read all their required
// numbers before storing, so their error rows list no change; @bg_image, @sky and @shadow store in
// steps and keep the part before the error.
TEST(FieldExtend, KeywordsSetTheirValuesAndNothingElse) {
  const SFieldSettings fresh;
  // Two rules show only in the rows. Colour parts are cut to their low byte: 300 is 256 + 44 and
  // gives 0x2C, and -1 gives 0xFF. @title takes a name, 6 to 12 numbers and one further token, and
  // stores nothing: with numbers up to 14 the 13 is swallowed and the 14 is an error.
  const struct {
    const char* text;
    const char* error;               // message after the line; null: success
    std::vector<const char*> changes;  // names (or name prefixes) that change
    std::function<void(const SFieldSettings&)> check;
  } cases[] = {
      {"@camera_axis 350 10", nullptr, {"camera_min.axis", "camera_max.axis"},
       [](auto& s) {
         // The upper end is raised by whole turns until it is not below the lower one: 10 degrees
         // becomes 370, which is 6.4577 radians, so the range from 350 runs on through north.
         EXPECT_NEAR(s.camera_min.axis, 6.1086526f, 1e-6);
         EXPECT_NEAR(s.camera_max.axis, 6.4577184f, 1e-6);
       }},
      {"@camera_axis 10 -1000", nullptr, {"camera_min.axis", "camera_max.axis"},
       [](auto& s) {
         // Three turns bring -1000 to 80, which lies between 10 and 370. The next row starts at
         // 1e30, where adding one turn no longer changes a float; it asks only that the order
         // holds and that the reading ends.
         EXPECT_GE(s.camera_max.axis, s.camera_min.axis);
         EXPECT_LT(s.camera_max.axis, s.camera_min.axis + Rad(360.0f));
       }},
      {"@camera_axis 1e30 0", nullptr, {"camera_min.axis", "camera_max.axis"},
       [](auto& s) { EXPECT_GE(s.camera_max.axis, s.camera_min.axis); }},
      {"@bg_color 300 0 0", nullptr, {"bg_color"}, [](auto& s) { EXPECT_EQ(s.bg_color, 0xFF2C0000u); }},
      {"@bg_color -1 1 2", nullptr, {"bg_color"}, [](auto& s) { EXPECT_EQ(s.bg_color, 0xFFFF0102u); }},
      {"@bg_image sky.png 2 0.5", nullptr, {"bg_image", "bg_scale_u", "bg_scale_v", "bg_color"},
       [](auto& s) {
         EXPECT_EQ(s.bg_image, "sky.png");
         EXPECT_EQ(s.bg_scale_u, 2.0f);
         EXPECT_EQ(s.bg_scale_v, 0.5f);
         // An image sets the background colour to white if no colour was given. The next row gives
         // one first, and it stays.
         EXPECT_EQ(s.bg_color, 0xffffffffu);
       }},
      {"@bg_color 1 2 3 @bg_image sky.png 1 1", nullptr, {"bg_image", "bg_color"},
       [](auto& s) { EXPECT_EQ(s.bg_color, 0xFF010203u); }},
      {"@bg_image sky.png 1", "バックグラウンド画像の指定が間違ってます。null", {"bg_image"}, nullptr},
      {"@bg_form landscape 0.5", nullptr, {"bg_form", "bg_form_value"},
       [](auto& s) {
         // The value after landscape is optional. The other forms take none, so in pipe 3 the
         // number is read as the next keyword and fails, with the form already stored.
         EXPECT_EQ(s.bg_form, 3);
         EXPECT_EQ(s.bg_form_value, 0.5f);
       }},
      {"@bg_form Sphere", nullptr, {"bg_form"}, [](auto& s) { EXPECT_EQ(s.bg_form, 2); }},
      {"@bg_form pipe 3", "拡張データの記述が間違ってます。3", {"bg_form"}, nullptr},
      {"@bg_form cube", "バックグラウンド形状の指定が間違ってます。cube", {}, nullptr},
      {"@sky clouds.png 0.5 2", nullptr, {"sky_image", "sky_value1", "sky_value2"}, nullptr},
      {"@sky 1 2", "空の指定が間違ってます。null", {"sky_image"}, nullptr},
      {"@light_diffuse 510 0 0", nullptr, {"light0.diffuse.r", "light0.diffuse.g", "light0.diffuse.b", "light0.enabled"},
       [](auto& s) {
         // Light colours are divided by 255 and not clamped, so 510 gives 2.0. @light_diffuse also
         // switches the light on.
         EXPECT_EQ(s.lights[0].Diffuse.r, 2.0f);
         EXPECT_EQ(s.lights[0].Diffuse.a, 1.0f);
         EXPECT_EQ(s.light_enabled[0], 1);
       }},
      {"@light 255 0 51 90 0", nullptr, {"light0", "light0.enabled"},
       [](auto& s) {
         // Three colour parts and two angles. Specular equals the diffuse colour (51 / 255 = 0.2),
         // and ambient is a tenth of it, alpha included. The angles 90 and 0 point along z.
         const D3DLIGHT9& l = s.lights[0];
         EXPECT_EQ(l.Diffuse.r, 1.0f);
         EXPECT_EQ(l.Specular.b, 0.2f);
         EXPECT_NEAR(l.Ambient.r, 0.1f, 1e-7);
         EXPECT_EQ(l.Ambient.a, 0.1f);
         EXPECT_NEAR(l.Direction.x, 0.0f, 1e-6);
         EXPECT_NEAR(l.Direction.z, 1.0f, 1e-6);
         EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
       }},
      {"@light_dir 0 45 @light_specular 0 0 255 @light_ambient 255 255 255", nullptr, {"light0"},
       [](auto& s) {
         const D3DLIGHT9& l = s.lights[0];
         // With 0 and 45 degrees the direction rises halfway between x and y, each part being the
         // root of 0.5.
         EXPECT_NEAR(l.Direction.x, std::sqrt(0.5f), 1e-6);
         EXPECT_NEAR(l.Direction.y, std::sqrt(0.5f), 1e-6);
         EXPECT_EQ(l.Specular.b, 1.0f);
         EXPECT_EQ(l.Ambient.a, 1.0f);
         EXPECT_EQ(l.Diffuse.r, 0.7f);
         // Unlike @light and @light_diffuse, these three keywords leave the switch as it was.
         EXPECT_EQ(s.light_enabled[0], 0);
       }},
      {"@light 1 2 3 4", "ライトの指定が間違ってます。null", {}, nullptr},
      {"@glare", nullptr, {"glare_directions", "glare_steps", "glare_length", "glare_intensity"},
       [](auto& s) {
         // A bare @glare does not leave the record as it is: it stores values of its own for
         // directions, steps, length and intensity.
         EXPECT_EQ(s.glare_directions, 4);
         EXPECT_EQ(s.glare_steps, 2);
         EXPECT_EQ(s.glare_length, 0.06f);
         EXPECT_EQ(s.glare_intensity, 0.3f);
         EXPECT_EQ(s.glare_value2, 0.0f);
       }},
      {"@glare 0.5", nullptr, {"glare_directions", "glare_steps", "glare_length", "glare_intensity"},
       [](auto& s) {
         EXPECT_EQ(s.glare_directions, 4);
         EXPECT_EQ(s.glare_steps, 2);
         EXPECT_EQ(s.glare_length, 0.06f);
         // A single number is the intensity; the others take the same values as for the bare
         // keyword.
         EXPECT_EQ(s.glare_intensity, 0.5f);
       }},
      {"@glare 0.1 0.2 0.3 6 3", nullptr, {"glare_directions", "glare_steps", "glare_length", "glare_intensity",
                                           "glare_value2"},
       [](auto& s) {
         // The order in the text is intensity, glare_value2, length, directions, steps. The last
         // two are whole numbers, so the .5 in the next row is refused, and nothing is stored.
         EXPECT_EQ(s.glare_value2, 0.2f);
         EXPECT_EQ(s.glare_length, 0.3f);
         EXPECT_EQ(s.glare_directions, 6);
         EXPECT_EQ(s.glare_steps, 3);
       }},
      {"@glare 0.1 0.2 0.3 .5", "グレアの指定が間違ってます。.5", {}, nullptr},
      {"@shadowmap @fog 10 100 0 0 0", nullptr,
       {"shadowmap_strength", "shadowmap_bias", "fog_on", "fog_start", "fog_end", "fog_color"},
       [](auto& s) {
         // Both numbers of @shadowmap are optional, and @fog ends the list at once. @fog itself
         // needs all five: start, end and a colour.
         EXPECT_EQ(s.shadowmap_strength, 0.7f);
         EXPECT_EQ(s.shadowmap_bias, 0.01f);
         EXPECT_EQ(s.fog_on, 1);
         EXPECT_EQ(s.fog_start, 10.0f);
         EXPECT_EQ(s.fog_end, 100.0f);
         EXPECT_EQ(s.fog_color, 0xff000000u);
       }},
      {"@shadowmap 0.5 x", "拡張データの記述が間違ってます。x", {"shadowmap_strength", "shadowmap_bias"},
       [](auto& s) {
         // The x only ends the optional numbers and then fails as a keyword of its own, so the
         // error is the general one and the strength is already stored.
         EXPECT_EQ(s.shadowmap_strength, 0.5f);
         EXPECT_EQ(s.shadowmap_bias, 0.01f);
       }},
      {"@shadow 1 2", nullptr, {"shadow_value1", "shadow_value2"}, nullptr},
      {"@shadow 1 2 3", nullptr, {"shadow_value1", "shadow_value2", "shadow_value3"}, nullptr},
      {"@shadow 1 2 x", "影の指定が間違ってます。x", {"shadow_value1", "shadow_value2"}, nullptr},
      {"@perspective 45 1 500", nullptr, {"perspective0", "perspective3"},
       [](auto& s) {
         // The order is angle, near, far and an optional aspect. The near value 1 equals the
         // default and the aspect was left out, so only the first and last values change.
         EXPECT_NEAR(s.perspective[0], 0.78539819f, 1e-7);
         EXPECT_EQ(s.perspective[1], 1280.0f / 720.0f);
         EXPECT_EQ(s.perspective[2], 1.0f);
         EXPECT_EQ(s.perspective[3], 500.0f);
       }},
      {"@perspective 45 2 500 1.5", nullptr, {"perspective0", "perspective1", "perspective2", "perspective3"},
       [](auto& s) { EXPECT_EQ(s.perspective[1], 1.5f); }},
      {"@perspective 45 1", "パースの指定が間違ってます。null", {}, nullptr},
      {"@camera 1 2 3 90 45 150", nullptr, {"camera"},
       [](auto& s) {
         EXPECT_EQ(s.camera.position[2], 3.0f);
         EXPECT_NEAR(s.camera.axis, Rad(90.0f), 1e-7);
         EXPECT_NEAR(s.camera.angle, Rad(45.0f), 1e-7);
         EXPECT_EQ(s.camera.zoom, 150.0f);
       }},
      {"@camera_pos -1 -2 -3 4 5 6", nullptr,
       {"camera_min.position0", "camera_min.position1", "camera_min.position2", "camera_max.position0",
        "camera_max.position1", "camera_max.position2"},
       [](auto& s) {
         // The first three numbers are the lower corner, the last three the upper one.
         EXPECT_EQ(s.camera_min.position[1], -2.0f);
         EXPECT_EQ(s.camera_max.position[2], 6.0f);
       }},
      {"@camera_angle 10 80 @camera_zoom 50 300", nullptr,
       {"camera_min.angle", "camera_max.angle", "camera_min.zoom", "camera_max.zoom"}, nullptr},
      {"@camera_speed 1 2 3 4 5 6 @camera_offset 0 5 0", nullptr,
       {"camera_speed1", "camera_speed2", "camera_speed3", "camera_speed4", "camera_speed5", "camera_offset1"},
       nullptr},
      {"@camera_speed 1 2 3 4 5 @fog", "カメラ速度の指定が間違ってます。@fog", {}, nullptr},
      {"@camera_offset 1 2", "カメラオフセットの指定が間違ってます。null", {}, nullptr},
      {"@camera_pos 1 2 3 4 5 a", "カメラ位置範囲の指定が間違ってます。a", {}, nullptr},
      {"@camera_axis 1", "カメラ方角範囲の指定が間違ってます。null", {}, nullptr},
      {"@camera_angle x 1", "カメラ仰角範囲の指定が間違ってます。x", {}, nullptr},
      {"@camera_zoom 1 @x", "カメラズーム範囲の指定が間違ってます。@x", {}, nullptr},
      {"@camera 1 2 3", "カメラの指定が間違ってます。null", {}, nullptr},
      {"@ambient 16 32 48 @specular", nullptr, {"ambient", "specular_on"},
       [](auto& s) { EXPECT_EQ(s.ambient, 0xFF102030u); }},
      {"@ambient 1 2", "アンビエントの指定が間違ってます。null", {}, nullptr},
      {"@light_diffuse 1 x 3", "ライトのディフューズの指定が間違ってます。x", {}, nullptr},
      {"@light_specular", "ライトのスペキュラの指定が間違ってます。null", {}, nullptr},
      {"@light_ambient 1 2 .3", "ライトのアンビエントの指定が間違ってます。.3", {}, nullptr},
      {"@light_dir 1", "ライトの方向の指定が間違ってます。null", {}, nullptr},
      {"@bg_color 1 2", "バックグラウンド色の指定が間違ってます。null", {}, nullptr},
      {"@fog 1 2 3 4", "フォグの指定が間違ってます。null", {}, nullptr},
      {"@title \"A Cave\" 0 0 0 1 1 1 @fog 1 2 3 4 5", nullptr, {"fog_on", "fog_start", "fog_end", "fog_color"},
       nullptr},
      {"@title t 1 2 3 4 5 6 7 8 9 10 11 12 ignored @specular", nullptr, {"specular_on"}, nullptr},
      {"@title t 1 2 3 4 5 6 7 8 9 10 11 12 @specular", nullptr, {"specular_on"}, nullptr},
      {"@title t 1 2 3 4 5 6 7 8 9 10 11 12 13 14", "拡張データの記述が間違ってます。14", {}, nullptr},
      {"@title t 1 2 3 4 5", "タイトルの指定が間違ってます。null", {}, nullptr},
      {"@title t 1 2 3 4 5 6 x", "タイトルの指定が間違ってます。x", {}, nullptr},
      {"@texture", "拡張データの記述が間違ってます。@texture", {}, nullptr},
      {"@FOG 1 2 3 4 5 @Specular", nullptr, {"fog_on", "fog_start", "fog_end", "fog_color", "specular_on"}, nullptr},
      {"fog", "拡張データの記述が間違ってます。fog", {}, nullptr},
      {"// only comments\r\n//@fog 1 2 3 4 5", nullptr, {}, nullptr},
      {"", nullptr, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::LogCapture log;
    // A record per row, because a reader adds to the record it is given and does not reset it.
    SFieldSettings s;
    CFieldExtend reader(&s);
    EXPECT_EQ(reader.SetText(c.text, std::strlen(c.text)), c.error == nullptr);
    if (c.error) {
      // All failing rows are single lines, so the number is always 1. A failing row with a line
      // end would need the rule used for the material texts.
      EXPECT_EQ(log.utf8(), std::string("CFieldExtend: error: file(*): line(1): ") + c.error + "\r\n");
    } else {
      EXPECT_EQ(log.utf8(), "");
    }
    // A value set to what it already was does not count as changed, which is why the @camera_speed
    // row leaves out camera_speed0.
    std::vector<std::string> expected = Names(c.changes, fresh);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> changed = Changed(fresh, s);
    std::sort(changed.begin(), changed.end());
    // A prefix names a group of which only some values may change.
    for (const std::string& name : changed)
      EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name << " changed";
    for (const char* exact : c.changes) {
      const auto names = Names({exact}, fresh);
      // A listed name that stands for exactly one value must have changed. One that covers
      // several, such as light0 or camera, only permits changes, since some of its values may
      // equal the defaults.
      if (names.size() == 1) {
        EXPECT_NE(std::find(changed.begin(), changed.end(), exact), changed.end()) << exact << " unchanged";
      }
    }
    if (c.check) c.check(s);
  }
}

// The second @glare wins as a whole, and scene_value and fog_on, set before the reading, show that
// only the keywords in the text touch the record. Settings can thus be built up from several
// texts.
TEST(FieldExtend, ALaterKeywordOverridesAndTheRecordIsNotReset) {
  SFieldSettings s;
  s.scene_value = 5.0f;
  s.fog_on = 1;
  CFieldExtend reader(&s);
  const std::string text = "@glare 0.5\n@glare 0.25 1\n@bg_color 0 0 1\n";
  ASSERT_TRUE(reader.SetText(text.data(), text.size()));
  EXPECT_EQ(s.glare_intensity, 0.25f);
  EXPECT_EQ(s.glare_value2, 1.0f);
  EXPECT_EQ(s.scene_value, 5.0f);
  EXPECT_EQ(s.fog_on, 1);
  EXPECT_EQ(s.bg_color, 0xff000001u);
}

TEST_F(TextFiles, AFieldDefinitionFromDisk) {
  for (const char* eol : kLineEnds) {
    Write("cave_env.txt", Fixture("field_env.txt", eol));
    Write("quiet_env.txt", Fixture("comments_env.txt", eol));
    SFieldSettings s;
    ASSERT_TRUE(LoadFieldExtend(&s, "cave_env.txt")) << log.utf8();
    EXPECT_NEAR(s.camera.axis, Rad(45.0f), 1e-7);
    EXPECT_EQ(s.camera.zoom, 120.0f);
    // The upper end again lies past a full turn, at 370 degrees.
    EXPECT_NEAR(s.camera_max.axis, 6.4577184f, 1e-6);
    EXPECT_EQ(s.camera_min.zoom, 60.0f);
    EXPECT_EQ(s.perspective[3], 500.0f);
    EXPECT_EQ(s.light_enabled[0], 1);
    EXPECT_EQ(s.ambient, 0xff282830u);
    EXPECT_EQ(s.fog_color, 0xff141428u);
    EXPECT_EQ(s.bg_image, "sky01.png");
    // The fixture's image brings the white background with it, as in the @bg_image row above.
    EXPECT_EQ(s.bg_color, 0xffffffffu);
    EXPECT_EQ(s.shadowmap_strength, 0.7f);
    EXPECT_EQ(s.glare_intensity, 0.5f);

    // A text of comments alone is a success and leaves the values of the earlier load in place.
    const SFieldSettings before = s;
    EXPECT_TRUE(LoadFieldExtend(&s, "quiet_env.txt"));
    EXPECT_TRUE(Changed(before, s).empty());
  }
  EXPECT_EQ(log.utf8(), "");
}

// Picture names come from data: the file layer refuses those that would
// leave the field's folder.
TEST_F(TextFiles, PictureNamesThatLeaveTheFieldFolderAreRefused) {
  SFieldSettings s;
  CFieldExtend reader(&s);
  const std::string text = "@bg_image ..\\..\\secret.png 1 1 @sky ../up.png 1 1";
  // The reader stores both names as written and reports no error; the refusal comes only when
  // GetFilePath builds the path.
  ASSERT_TRUE(reader.SetText(text.data(), text.size()));
  for (const std::string& name : {s.bg_image, s.sky_image}) {
    log.clear();
    const char* path = GetFilePath(DataPathTable, 22, name.c_str());
    // Refused means null or an empty path, and a warning has to be in the log as well.
    EXPECT_TRUE(path == nullptr || *path == 0) << name << " -> " << path;
    EXPECT_TRUE(log.contains("Warning: File path refused.")) << log.utf8();
  }
}

// ---------------------------------------------------------------------------
// Readers on several threads

TEST(TextLoader, ReadersOnTwoThreadsKeepTheirOwnPositions) {
  // Each token is different, so a reader that picked up the other's position would show a wrong
  // list. Seven kinds of separator take turns, with a comment among them.
  std::string text;
  std::vector<std::string> expected;
  const char* const separators[] = {" ", ",", "\t", "\r\n", "  ", "\n// note\n", "\r"};
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("t" + std::to_string(i));
    text += expected.back();
    text += separators[i % 7];
  }
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  auto run = [&] {
    TokenList list;
    // Each thread reports in and then waits for the other, so that both read at the same time;
    // otherwise the first could be done before the second starts.
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    // The same list is used for all rounds, which also checks that a reader starts from the
    // beginning with each SetText.
    for (int round = 0; round < 200; ++round)
      if (list.Read(text) != expected) wrong.fetch_add(1);
  };
  std::thread a(run), b(run);
  // Both joins come before the count is read, and before text and expected, which the threads use
  // by reference, go out of scope.
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace VARUNE_TEST_NS
