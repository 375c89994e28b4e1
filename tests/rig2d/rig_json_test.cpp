// The JSON parser: error texts, readings, look-ups that never fail and
// hostile input (unterminated buffers, deep nesting).
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rig2d/framework/rig_json.h"
#include "tests/rig2d/rig_framework_fixture.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigtest::FrameworkScope;

// Feeds byte buffers to the rig2d JSON parser and checks what comes back: error texts, typed
// readings, look-ups on absent or wrong values, and refusal of cut-off or very deep input. Parse
// allocates a parser, runs it and keeps the result flag and error text in one holder, while other
// checks use the static Create, which gives a null pointer when the text does not parse. A
// FrameworkScope is declared before the parsers in each test, so their holders are destroyed while
// it is still alive, and its log can be read back.
struct Parsed {
  Utils::RigJson* json = nullptr;
  bool ok = false;
  std::string error;
  ~Parsed() { RigDelete(json); }
};

// Returned by pointer so there is one owner: the destructor frees the raw parser pointer, and a
// copied holder would free it twice.
std::unique_ptr<Parsed> Parse(const std::string& text) {
  auto p = std::make_unique<Parsed>();
  p->json = RigNew<Utils::RigJson>();
  p->ok = p->json->ParseBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // The error text may be null, and building a std::string from null is undefined, so null becomes
  // an empty text that tests can compare.
  p->error = p->json->GetParseError() ? p->json->GetParseError() : "";
  return p;
}

TEST(RigJson, ErrorTexts) {
  FrameworkScope framework;
  // The text depends on how far the parser got: an object that stops after a comma gives "':' not
  // found", while "{ 1 " gives "key not found". An unclosed array shares its message with an
  // unclosed object.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "illegal end of value"},
      {"   ", "illegal end of value"},
      {"[1,,2]", "illegal ',' position"},
      {"\"a\\u0041\"", "parse string/unicode escape not supported"},
      {"\"abc", "parse string/illegal end"},
      {"\"abc\\", "parse string/escape error"},
      {"fals", "parse false"},
      {"tru", "parse true"},
      {"nul", "parse null"},
      {"{:}", "illegal ':' position"},
      {"{\"a\" } :1}", "illegal '}' position"},
      {"{\"a\" 1", "':' not found"},
      {"{ 1 ", "key not found"},
      {"{\"a\":1, ", "':' not found"},
      {"{\"a\":1 ", "illegal end of parseObject"},
      {"{", "illegal end of parseObject"},
      {"[1 ", "illegal end of parseObject"},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.text);
    EXPECT_FALSE(p->ok) << c.text;
    EXPECT_EQ(p->error, c.error) << c.text;
  }
  EXPECT_EQ(Utils::RigJson::Create(reinterpret_cast<const std::uint8_t*>(""), 0), nullptr);
}

// This failure leaves no error text and no log line, so a caller has to test the result, not the
// message.
TEST(RigJson, ClosingBracketAloneFailsSilently) {
  FrameworkScope framework;
  auto p = Parse("]");
  EXPECT_FALSE(p->ok);
  EXPECT_EQ(p->error, "");
  EXPECT_EQ(framework.log(), "");
  EXPECT_EQ(Utils::RigJson::Create(reinterpret_cast<const std::uint8_t*>("]"), 1), nullptr);
}

TEST(RigJson, ErrorLineIsLoggedAtInformationLevel) {
  {
    FrameworkScope framework(RigLogLevel_Info);
    const std::string text = "{\n\"a\": 1,\n\"b\": [1,,2]\n}";
    EXPECT_EQ(Utils::RigJson::Create(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), nullptr);
    EXPECT_EQ(framework.log(), "[RIG][I]Json parse error : @line 3\n\n");
  }
  {
    FrameworkScope framework(RigLogLevel_Warning);
    auto p = Parse("[,]");
    EXPECT_FALSE(p->ok);
    EXPECT_EQ(framework.log(), "");
  }
}

TEST(RigJson, Readings) {
  FrameworkScope framework;
  // Words are matched loosely: trux reads as true and nil0 as null, though the shorter tru and nul
  // fail in ErrorTexts. The unknown escape \q vanishes along with its letter.
  auto p = Parse("[trux, nil0, 1e3, -.5, 0.1, \"a\\qb\\n\\t\\\"\\/\", [], {}, false]");
  ASSERT_TRUE(p->ok) << p->error;
  Utils::Value& root = p->json->GetRoot();
  ASSERT_EQ(root.GetSize(), 9);
  EXPECT_TRUE(root[0].IsBool());
  EXPECT_TRUE(root[0].ToBoolean(false));
  EXPECT_TRUE(root[1].IsNull());
  EXPECT_EQ(root[2].ToFloat(), 1000.0f);
  EXPECT_EQ(root[3].ToFloat(), -0.5f);
  EXPECT_EQ(root[4].ToFloat(), 0.1f);
  EXPECT_STREQ(root[5].GetRawString(), "ab\n\t\"/");
  EXPECT_TRUE(root[6].IsArray());
  EXPECT_EQ(root[6].GetSize(), 0);
  EXPECT_TRUE(root[7].IsMap());
  EXPECT_EQ(root[7].GetSize(), 0);
  EXPECT_FALSE(root[8].ToBoolean(true));
  // A number's text is formatted from its value with six decimals, not kept as written (1e3).
  EXPECT_STREQ(root[2].GetRawString(), "1000.000000");
  // Numbers beyond the int or float range convert without undefined casts.
  auto big = Parse("[1e30, -1e30, 1e300, 2147483520, nan ]");
  ASSERT_TRUE(big->ok);
  Utils::Value& b = big->json->GetRoot();
  EXPECT_EQ(b[0].ToInt(), 2147483647);
  // Written as a subtraction because 2147483648 does not fit in an int before the minus is
  // applied.
  EXPECT_EQ(b[1].ToInt(), -2147483647 - 1);
  EXPECT_TRUE(std::isinf(b[2].ToFloat()));
  // This is the largest float below 2^31, so it must convert exactly rather than hit the upper
  // limit.
  EXPECT_EQ(b[3].ToInt(), 2147483520);
  EXPECT_TRUE(b[4].IsNull());  // "nan" reads as the word null
}

TEST(RigJson, NumbersReadAsStrtodReadsThem) {
  FrameworkScope framework;
  for (const char* text : {"0", "-0", ".5", "-.5e-3", "1e3", "1e", "3.4028235e38", "1e-50", "0x1p3", "-0X10",
                           "-inf", "-infinity", "123456789012345678901234567890", "0.1", "-", ".", "7.", "-.e1"}) {
    auto p = Parse(std::string("[") + text + "]");
    ASSERT_TRUE(p->ok) << text;
    char* stop = nullptr;
    // strtod leaves stop at the start when nothing converts, as for "-", "." and "-.e1"; the
    // parser still accepts those and reads 0. For "1e" it converts the 1 and stops before the e.
    // Narrowing to float turns 1e-50 into 0.
    const float expected = static_cast<float>(std::strtod(text, &stop));
    if (stop == text) {
      EXPECT_EQ(p->json->GetRoot()[0].ToFloat(), 0.0f) << text;
    } else {
      EXPECT_EQ(p->json->GetRoot()[0].ToFloat(), expected) << text;
    }
  }
}

TEST(RigJson, LookUpsNeverFail) {
  FrameworkScope framework;
  auto p = Parse("{\"k\": 1, \"k\": -2.7, \"list\": [1, 2, 3], \"text\": \"12\", \"none\": null}");
  ASSERT_TRUE(p->ok);
  Utils::Value& root = p->json->GetRoot();
  // Five members are written, but the repeated "k" takes one place.
  EXPECT_EQ(root.GetSize(), 4);
  EXPECT_EQ(root["k"].ToFloat(), -2.7f);  // the later value wins
  // Conversion drops the fraction towards zero, so -2.7 gives -2, not -3.
  EXPECT_EQ(root["k"].ToInt(), -2);
  EXPECT_EQ(root["text"].ToInt(5), 5);
  // A wrong kind of key or a bad index yields an error value, while a missing key yields null, and
  // null answers further look-ups with null again.
  Utils::Value& mismatch = root["list"]["x"];
  EXPECT_TRUE(mismatch.IsError());
  EXPECT_STREQ(mismatch.GetRawString(), "Error:type mismatch");
  Utils::Value& out = root["list"][5];
  EXPECT_TRUE(out.IsError());
  EXPECT_STREQ(out.GetRawString(), "Error:index out of bounds");
  EXPECT_TRUE(root["list"][-1].IsError());
  EXPECT_TRUE(root["missing"].IsNull());
  EXPECT_TRUE(root["none"].IsNull());
  EXPECT_TRUE(root["missing"]["deeper"][3]["x"].IsNull());
  EXPECT_EQ(root["missing"].ToFloat(4.5f), 4.5f);
  // A non-array with no default gives one shared empty vector.
  EXPECT_EQ(root["text"].GetVector(), root["k"].GetVector());
  EXPECT_EQ(root["text"].GetVector()->GetSize(), 0);
  EXPECT_EQ(root["list"].GetVector()->GetSize(), 3);
  // Keys in document order; a rigString look-up adds a missing key.
  EXPECT_EQ(root.GetKeys().GetSize(), 4);
  EXPECT_TRUE(root.GetKeys()[2] == "text");
  EXPECT_TRUE(root[rigString("added")].IsNull());
  EXPECT_EQ(root.GetKeys().GetSize(), root.GetSize());
  EXPECT_TRUE(root["text"].Equals("12"));
  EXPECT_TRUE(root["k"].Equals(-2.7f));
}

TEST(RigJson, PrintedForm) {
  FrameworkScope framework;
  auto p = Parse("{\"a\": [1, true], \"b\": \"x\"}");
  ASSERT_TRUE(p->ok);
  // The array's items get one tab and its closing bracket none, although it sits inside an object:
  // indentation does not add up with depth.
  EXPECT_STREQ(p->json->GetRoot().GetRawString("", ""),
               "{\n\ta : [\n\t1.000000\n\ttrue\n]\n\n\tb : x\n}\n");
}

TEST(RigJson, NumberAtTheEndOfAnUnterminatedBuffer) {
  FrameworkScope framework;
  // Exactly the bytes, nothing after them: the sanitizer sees a read past.
  for (const char* text : {"12", "-3.5e2", "[1,2"}) {
    const std::size_t n = std::strlen(text);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[n]);
    std::memcpy(bytes.get(), text, n);
    auto* json = Utils::RigJson::Create(bytes.get(), n);
    if (text[0] != '[') {
      ASSERT_NE(json, nullptr) << text;
      EXPECT_EQ(json->GetRoot().ToFloat(), static_cast<float>(std::strtod(text, nullptr)));
    } else {
      EXPECT_EQ(json, nullptr);
    }
    // For "[1,2" the pointer is null here, so Delete has to accept null.
    Utils::RigJson::Delete(json);
  }
}

TEST(RigJson, DeepNestingFailsCleanly) {
  FrameworkScope framework;
  // Far beyond the 512 levels accepted below, and the expected text shows that the depth limit
  // stops it, not the missing closing brackets.
  const std::string deep(100000, '[');
  auto p = Parse(deep);
  EXPECT_FALSE(p->ok);
  EXPECT_EQ(p->error, "nesting too deep");
  auto objects = std::string();
  for (int i = 0; i < 1000; ++i) objects += "{\"a\":";
  auto q = Parse(objects);
  EXPECT_FALSE(q->ok);
  // 512 levels still parse.
  auto r = Parse(std::string(512, '[') + std::string(512, ']'));
  EXPECT_TRUE(r->ok) << r->error;
}

}  // namespace VARUNE_TEST_NS
