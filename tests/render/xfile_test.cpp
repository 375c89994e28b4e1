// The X-file reader: both encodings, templates, references, packed data,
// and refusals of malformed files.
#include "render/xfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/render/x_fixture.h"

namespace VARUNE_TEST_NS {

// An enumeration of a file with the standard templates, or the error.
struct Parsed {
  // Both pointers start null and hr starts as a failure. If the enumeration fails, objects stays
  // null, so a test checks hr before it touches objects.
  ID3DXFile* file = nullptr;
  ID3DXFileEnumObject* objects = nullptr;
  HRESULT hr = E_FAIL;
  std::string error;

  // Registers the standard templates first, since data objects can only be read against a template
  // known by then. A failed enumeration is stored in hr rather than asserted, so tests of
  // malformed input can build a Parsed too. The bytes are often a temporary that dies when the
  // constructor returns, as in Parsed p(Binary(text)), so later reads through objects must not
  // depend on them.
  explicit Parsed(const std::string& bytes) {
    D3DXFileCreate(&file);
    EXPECT_EQ(file->RegisterTemplates(kStandardXTemplates, kStandardXTemplatesSize), S_OK) << file->LastError();
    D3DXF_FILELOADMEMORY memory{bytes.data(), bytes.size()};
    hr = file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY, &objects);
    error = file->LastError();
  }
  // objects is null after a failed enumeration, hence the test. Pass a Parsed by reference, as
  // DumpAll does: a copy would release the same two pointers a second time.
  ~Parsed() {
    if (objects) objects->Release();
    file->Release();
  }
  // The caller owns the returned reference and must Release it. Call this only after hr was
  // asserted, because objects is null otherwise.
  ID3DXFileData* Top(SIZE_T i) {
    ID3DXFileData* d = nullptr;
    EXPECT_EQ(objects->GetChild(i, &d), S_OK);
    return d;
  }
};

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  // The loop variable is unsigned so that bytes from 0x80 up give an index of 8 to 15. A signed
  // char would turn negative there and index before the table. Byte 0xC0 gives 12 and 0, printed
  // as "c0".
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

// Appends one line for d and then, two blanks deeper, one for each child. Member data goes out as
// hex, so two equal dumps mean equal bytes in every member and not merely equal printed numbers.
void DumpObject(ID3DXFileData* d, int depth, std::string* out) {
  GUID type{};
  const HRESULT hr = d->GetType(&type);
  *out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + (d->IsReference() ? "ref " : "") +
          d->TemplateName() + " " + GuidText(type) + " \"" + d->NameText() + "\" " + Hex(d->Data()) +
          (SUCCEEDED(hr) ? "" : " unresolved") + "\n";
  // A reference is printed but not descended into, since it may point back to an object that
  // contains it. Thing in kSample holds a reference to its own GUID, so following it would recurse
  // without end.
  if (d->IsReference()) return;
  SIZE_T n = 0;
  d->GetChildren(&n);
  for (SIZE_T i = 0; i < n; ++i) {
    ID3DXFileData* c = nullptr;
    // GetChild resolves a reference and fails when the target does not exist. The branch below
    // then uses ChildAt, which hands out the unresolved entry, so a dangling name still shows in
    // the dump.
    if (SUCCEEDED(d->GetChild(i, &c))) {
      DumpObject(c, depth + 1, out);
      c->Release();
    } else {
      *out += std::string(static_cast<std::size_t>(depth + 1) * 2, ' ') + "unresolved " +
              d->ChildAt(i)->NameText() + "\n";
    }
  }
}

// Needs a successful parse, since p.objects is used unchecked. Top-level objects are dumped in
// file order, so a change of order shows up as a difference.
std::string DumpAll(Parsed& p) {
  std::string out;
  SIZE_T n = 0;
  p.objects->GetChildren(&n);
  for (SIZE_T i = 0; i < n; ++i) {
    ID3DXFileData* d = p.Top(i);
    DumpObject(d, 0, &out);
    d->Release();
  }
  return out;
}

// Turns text into the binary encoding with the project's own writer. A write error is recorded as
// a test failure, and whatever was written so far is still returned.
std::string Binary(const std::string& text, bool float64 = false) {
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_EQ(WriteBinaryXFile(text.data(), text.size(), &out, &error, float64), S_OK) << error;
  return std::string(out.begin(), out.end());
}

// Thing uses each scalar type once and n = 2, so points holds two vectors and grid holds 2 x 2 = 4
// DWORDs. Inner has n = 0, which leaves both arrays empty while their separators remain. The first
// reference is by name, the second by GUID and leads back to Thing itself.
const char kSample[] = R"(xof 0303txt 0032
template Mixed {
 <11111111-2222-3333-4444-555555555555>
 WORD w; DWORD d; FLOAT f; DOUBLE g; CHAR c; UCHAR u; SWORD s; SDWORD sd; STRING text;
 DWORD n; array Vector points[n]; array DWORD grid[2][n];
 [...]
}
Material Shared { 1.0;0.5;0.25;1.0;; 8.0; 0;0;0;; 0;0;0;; }
Mixed Thing <AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE> {
 65535; 4294967295; -1.5; 0.125; -3; 200; -2; -7; "text; with {braces}";
 2; 1.0;2.0;3.0;, -4;5;6e-1;;
 1,2,3,4;;
 { Shared }
 { <AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE> }
 Mixed Inner { 1; 2; 3; 4; 5; 6; 7; 8; ""; 0;;; }
}
)";

TEST(XFile, SampleReadsTheSameInBothEncodingsAndBothFloatSizes) {
  const std::string text = kSample;
  Parsed fromText(text);
  ASSERT_EQ(fromText.hr, S_OK) << fromText.error;
  const std::string expected = DumpAll(fromText);
  Parsed fromBinary(Binary(text));
  ASSERT_EQ(fromBinary.hr, S_OK) << fromBinary.error;
  EXPECT_EQ(DumpAll(fromBinary), expected);
  // The dump compares bytes as the template lays them out, so wider floats in the file must come
  // back in each member's declared size, 4 bytes for a FLOAT, to match.
  Parsed fromDoubles(Binary(text, true));
  ASSERT_EQ(fromDoubles.hr, S_OK) << fromDoubles.error;
  EXPECT_EQ(DumpAll(fromDoubles), expected);
}

TEST(XFile, LockHandsOutMembersPackedInTemplateOrder) {
  Parsed p(kSample);
  ASSERT_EQ(p.hr, S_OK) << p.error;
  // Index 0 is Shared; the template definition before it is not counted as an object.
  ID3DXFileData* thing = p.Top(1);
  EXPECT_EQ(thing->NameText(), "Thing");
  GUID id{};
  thing->GetId(&id);
  EXPECT_EQ(GuidText(id), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  SIZE_T size = 0;
  const void* data = nullptr;
  ASSERT_EQ(thing->Lock(&size, &data), S_OK);
  const char* p8 = static_cast<const char*>(data);
  std::uint16_t w;
  std::uint32_t d;
  float f;
  double g;
  // Members follow each other without padding, so d starts at offset 2, f at 6 and g at 10. Those
  // addresses need not suit the type's alignment, which is why the values are copied out and not
  // read through a cast pointer.
  std::memcpy(&w, p8, 2);
  std::memcpy(&d, p8 + 2, 4);
  std::memcpy(&f, p8 + 6, 4);
  std::memcpy(&g, p8 + 10, 8);
  EXPECT_EQ(w, 65535);
  EXPECT_EQ(d, 4294967295u);
  EXPECT_EQ(f, -1.5f);
  EXPECT_EQ(g, 0.125);
  // Plain char may be signed or unsigned depending on the platform, so both casts are needed. Read
  // as signed, the byte for 200 would be -56.
  EXPECT_EQ(static_cast<signed char>(p8[18]), -3);
  EXPECT_EQ(static_cast<unsigned char>(p8[19]), 200);
  std::int16_t s;
  std::int32_t sd;
  std::memcpy(&s, p8 + 20, 2);
  std::memcpy(&sd, p8 + 22, 4);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(sd, -7);
  // The scalars take 2+4+4+8+1+1+2+4 = 26 bytes. The string's characters follow in place, ended by
  // a zero byte, and not as a pointer.
  EXPECT_STREQ(p8 + 26, "text; with {braces}");
  // The text has 19 characters, so after is 26 + 19 + 1 = 46 and the whole object takes 46 + 4 +
  // 24 + 16 = 90 bytes.
  const std::size_t after = 26 + std::strlen("text; with {braces}") + 1;
  // n, two points, a 2 x 2 grid.
  EXPECT_EQ(size, after + 4 + 24 + 16);
  // The vectors begin behind the 4 bytes of n. Element 3 is the second vector's first component,
  // -4, and element 5 is its last, written as 6e-1.
  float points[6];
  std::memcpy(points, p8 + after + 4, 24);
  EXPECT_EQ(points[3], -4.0f);
  EXPECT_FLOAT_EQ(points[5], 0.6f);
  thing->Unlock();

  // Two references (by name and by GUID) and an object child.
  SIZE_T n = 0;
  thing->GetChildren(&n);
  ASSERT_EQ(n, 3u);
  ID3DXFileData* byName = nullptr;
  ASSERT_EQ(thing->GetChild(0, &byName), S_OK);
  // A resolved reference still says that it is one, but its type, name and data are those of its
  // target. The 44 bytes are the 4 + 1 + 3 + 3 = 11 floats of Shared.
  EXPECT_TRUE(byName->IsReference());
  GUID type{};
  byName->GetType(&type);
  EXPECT_TRUE(IsEqualGUID(type, TID_D3DRMMaterial));
  EXPECT_EQ(byName->NameText(), "Shared");
  EXPECT_EQ(byName->Data().size(), 44u);
  ID3DXFileData* byGuid = nullptr;
  ASSERT_EQ(thing->GetChild(1, &byGuid), S_OK);
  // This child refers to the object that holds it, which is allowed as long as nobody follows it
  // repeatedly.
  EXPECT_EQ(byGuid->NameText(), "Thing");
  byName->Release();
  byGuid->Release();
  thing->Release();
}

TEST(XFile, ReferencesThatNameNothingFailOnlyWhereTheyAreFollowed) {
  Parsed p("xof 0303txt 0032\nFrame A { { Missing } Frame B { } }\n");
  ASSERT_EQ(p.hr, S_OK) << p.error;
  ID3DXFileData* a = p.Top(0);
  ID3DXFileData* child = nullptr;
  // Parsing succeeded although Missing does not exist; only this lookup reports it and leaves
  // child null. ChildAt below still reaches the entry and its name.
  EXPECT_EQ(a->GetChild(0, &child), D3DXFERR_NOTFOUND);
  EXPECT_EQ(child, nullptr);
  EXPECT_TRUE(a->ChildAt(0)->IsReference());
  EXPECT_EQ(a->ChildAt(0)->NameText(), "Missing");
  ASSERT_EQ(a->GetChild(1, &child), S_OK);
  EXPECT_EQ(child->NameText(), "B");
  child->Release();
  // Past the last child the code differs from that of a dangling reference, so a loop over
  // children can tell the end of the list from a bad entry.
  EXPECT_EQ(a->GetChild(2, &child), D3DXFERR_NOMOREOBJECTS);
  a->Release();
}

TEST(XFile, EveryFixtureSurvivesTheBinaryRoundTrip) {
  for (const char* name : {"cube.x", "strip.x", "materials.x", "unnamed.x", "short_names.x", "bad_templates.x",
                           "patch.x", "pmesh.x"}) {
    SCOPED_TRACE(name);
    const std::string text = xtest::ReadFile(xtest::TextPath(name));
    // These assertions end the whole test, so fixtures later in the list are not tried once one of
    // them fails.
    ASSERT_FALSE(text.empty());
    Parsed fromText(text);
    ASSERT_EQ(fromText.hr, S_OK) << fromText.error;
    // The file xconv wrote at build time is the one written here.
    const std::string binary = xtest::ReadFile(xtest::BinaryPath(name));
    // Binary runs with its default float size here, so the prebuilt file must use the same one,
    // and the writer must give the same bytes for the same text on each run.
    EXPECT_EQ(binary, Binary(text));
    Parsed fromBinary(binary);
    ASSERT_EQ(fromBinary.hr, S_OK) << fromBinary.error;
    EXPECT_EQ(DumpAll(fromBinary), DumpAll(fromText));
  }
}

TEST(XFile, MalformedFilesFailWithAReason) {
  struct Case {
    const char* what;
    std::string bytes;
    HRESULT hr;
    const char* message;
  };
  const std::string h = "xof 0303txt 0032\n";
  const std::vector<Case> cases = {
      {"too short", "xof 0303", D3DXFERR_BADFILETYPE, "not an X file"},
      {"no magic", "abc 0303txt 0032", D3DXFERR_BADFILETYPE, "no \"xof \" header"},
      {"text zip", "xof 0303tzip0032\x01\x02", D3DXFERR_BADFILETYPE, "compressed X file (\"tzip\") is not read"},
      {"binary zip", "xof 0303bzip0032\x01\x02", D3DXFERR_BADFILETYPE, "compressed X file (\"bzip\") is not read"},
      {"format", "xof 0303abc 0032", D3DXFERR_BADFILETYPE, "unknown X file format \"abc \""},
      {"float size", "xof 0303txt 0016", D3DXFERR_BADFILEFLOATSIZE, "unknown float size \"0016\""},
      {"unknown template", h + "Widget { 1; }", D3DXFERR_BADTYPE, "line 2: unknown template \"Widget\""},
      {"unclosed object", h + "Frame A {\n Frame B { }\n", D3DXFERR_PARSEERROR, "has no closing \"}\""},
      {"unclosed string", h + "TextureFilename { \"abc; }", D3DXFERR_PARSEERROR, "closing quote"},
      {"bad guid", h + "template T { <1234> DWORD a; }", D3DXFERR_PARSEERROR, "malformed GUID"},
      {"size names nothing", h + "template T { <11111111-2222-3333-4444-555555555555> array DWORD a[n]; }",
       D3DXFERR_BADARRAYSIZE, "names no earlier integer member"},
      {"template uses itself", h + "template T { <11111111-2222-3333-4444-555555555555> T inner; }",
       D3DXFERR_BADTYPE, "unknown template \"T\""},
      {"too few values", h + "Vector { 1.0; 2.0; }", D3DXFERR_PARSEERROR, "where a number belongs"},
      {"too many values", h + "Vector { 1.0; 2.0; 3.0; 4.0; }", D3DXFERR_PARSEERROR,
       "a number in object of template \"Vector\""},
      {"huge count", h + "MeshFace { 4000000000; 1, 2, 3; }", D3DXFERR_BADARRAYSIZE, "larger than the file"},
      {"string for a number", h + "Vector { \"x\"; 2.0; 3.0; }", D3DXFERR_PARSEERROR, "where a number belongs"},
      {"data in a template file", h + "Vector { 1; 2; 3; }", S_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p(c.bytes);
    EXPECT_EQ(p.hr, c.hr) << p.error;
    // Only a part of the message is looked for. The empty text of the successful case is found in
    // any string, so that case rests on the code and on objects.
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    // objects must be null exactly when the call failed, so neither a leftover enumeration nor a
    // success without one gets through.
    EXPECT_EQ(p.objects == nullptr, FAILED(c.hr));
  }
  // A file of templates that holds data is refused by RegisterTemplates.
  ID3DXFile* file = nullptr;
  // This file has no templates registered, so Vector is unknown to it. Still the expected code is
  // the parse error and not the D3DXFERR_BADTYPE of the unknown template case.
  D3DXFileCreate(&file);
  const std::string data = h + "Vector { 1; 2; 3; }";
  EXPECT_EQ(file->RegisterTemplates(data.data(), data.size()), D3DXFERR_PARSEERROR);
  file->Release();
}

TEST(XFile, DeepNestingAndLongArraysAreRefusedNotFollowed) {
  std::string deep = "xof 0303txt 0032\n";
  // The braces are balanced, so the depth of 200 is the only reason to refuse the text.
  for (int i = 0; i < 200; ++i) deep += "Frame {";
  for (int i = 0; i < 200; ++i) deep += "}";
  Parsed p(deep);
  EXPECT_EQ(p.hr, D3DXFERR_PARSEERROR);
  EXPECT_NE(p.error.find("nested deeper than 64"), std::string::npos) << p.error;

  // Templates nested as deep as the limit allows and one more.
  std::string chain = "xof 0303txt 0032\ntemplate T0 { <00000000-0000-0000-0000-000000000000> DWORD v; }\n";
  // Each template contains the one before it, because a template must be defined before it is
  // used. The loop ends at T32, which makes 33 templates with T0. The number is also printed into
  // the GUID to keep the GUIDs distinct.
  for (int i = 1; i <= 32; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "template T%d { <%08d-0000-0000-0000-000000000000> T%d inner; }\n", i, i, i - 1);
    chain += line;
  }
  Parsed q(chain);
  EXPECT_EQ(q.hr, D3DXFERR_PARSEERROR);
  EXPECT_NE(q.error.find("deeper than 32"), std::string::npos) << q.error;

  // Binary lists that claim more than the file holds.
  std::string binary = Binary("xof 0303txt 0032\nVector { 1; 2; 3; }");
  // The length of 6 is given because the pattern contains zero bytes, at the first of which a
  // plain C string would end. The last four bytes are the list's count of 3, low byte first.
  const std::size_t list = binary.find(std::string("\x07\x00\x03\x00\x00\x00", 6));
  ASSERT_NE(list, std::string::npos);
  // Only the count's low byte changes, so the list now claims 127 values where three are stored.
  binary[list + 2] = '\x7F';
  Parsed r(binary);
  EXPECT_EQ(r.hr, D3DXFERR_BADARRAYSIZE);
  EXPECT_NE(r.error.find("a list longer than the file"), std::string::npos) << r.error;
}

TEST(XFile, EveryCutOfABinaryFileFailsCleanly) {
  const std::string binary = xtest::ReadFile(xtest::BinaryPath("strip.x"));
  // Without this check an empty or unreadable fixture would skip the loop and let the test pass
  // with nothing tried.
  ASSERT_GT(binary.size(), 100u);
  int parsed = 0;
  // Each proper prefix is tried, from the empty one up to one byte short of the file. The complete
  // file is left out, as it would parse.
  for (std::size_t n = 0; n < binary.size(); ++n) {
    Parsed p(binary.substr(0, n));
    if (SUCCEEDED(p.hr)) {
      ++parsed;
    } else {
      EXPECT_FALSE(p.error.empty());
    }
  }
  // Only cuts between top-level objects read as whole files.
  EXPECT_LT(parsed, 8);
}

TEST(XFile, PrintedNansAndOddSeparatorsRead) {
  // The first two values are the way older Microsoft runtimes print NaNs. The text also has both
  // comment styles, a doubled comma and no separator after the last value.
  Parsed p("xof 0303txt 0032\n# comment\nVector { -1.#IND00 ,, 1.#QNAN0; 5 } // end\n");
  ASSERT_EQ(p.hr, S_OK) << p.error;
  ID3DXFileData* v = p.Top(0);
  float xyz[3];
  ASSERT_EQ(v->Data().size(), 12u);
  std::memcpy(xyz, v->Data().data(), 12);
  // Printed NaNs are read as 0, so they do not reach the data as NaNs.
  EXPECT_EQ(xyz[0], 0.0f);
  EXPECT_EQ(xyz[1], 0.0f);
  EXPECT_EQ(xyz[2], 5.0f);
  v->Release();
}

TEST(XFile, RegisteredTemplatesAreReplacedByLaterOnes) {
  ID3DXFile* file = nullptr;
  D3DXFileCreate(&file);
  const std::string first = "xof 0303txt 0032\ntemplate Pair { <11111111-0000-0000-0000-000000000000> DWORD a; }";
  const std::string second =
      "xof 0303txt 0032\ntemplate Pair { <22222222-0000-0000-0000-000000000000> DWORD a; DWORD b; }";
  ASSERT_EQ(file->RegisterTemplates(first.data(), first.size()), S_OK);
  ASSERT_EQ(file->RegisterTemplates(second.data(), second.size()), S_OK);
  // Two values fit only the second definition. Under the first, the 2 would be one number too many
  // for Pair.
  const std::string data = "xof 0303txt 0032\nPair { 1; 2; }";
  D3DXF_FILELOADMEMORY memory{data.data(), data.size()};
  ID3DXFileEnumObject* e = nullptr;
  ASSERT_EQ(file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK) << file->LastError();
  ID3DXFileData* pair = nullptr;
  ASSERT_EQ(e->GetChild(0, &pair), S_OK);
  GUID type{};
  pair->GetType(&type);
  EXPECT_EQ(GuidText(type), "22222222-0000-0000-0000-000000000000");
  // Two DWORDs take 8 bytes; the replaced template would have given 4.
  EXPECT_EQ(pair->Data().size(), 8u);
  // Objects keep their enumeration alive.
  e->Release();
  // From here pair is the only reference the test still holds, and its data must stay readable
  // until it is released.
  file->Release();
  EXPECT_EQ(pair->Data().size(), 8u);
  pair->Release();
}

}  // namespace VARUNE_TEST_NS
