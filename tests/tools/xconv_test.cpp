// xconv: a text X file in, its binary encoding out, read back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/xfile.h"
#include "tests/support/temp_dir.h"
#include "tools/common/xconv.h"

namespace VARUNE_TEST_NS {

// The objects of a file as names, template names and packed data.
std::string Objects(const std::string& bytes) {
  // Text and binary files load through the same calls, so the strings of two encodings can be
  // compared directly.
  ID3DXFile* file = nullptr;
  D3DXFileCreate(&file);
  // The standard templates have to be known before the objects are enumerated, or Frame and
  // FrameTransformMatrix would not resolve. Note brings its own template in the file.
  file->RegisterTemplates(kStandardXTemplates, kStandardXTemplatesSize);
  D3DXF_FILELOADMEMORY memory{bytes.data(), bytes.size()};
  ID3DXFileEnumObject* e = nullptr;
  std::string out;
  if (SUCCEEDED(file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY, &e))) {
    SIZE_T n = 0;
    e->GetChildren(&n);
    // The loop does not descend into the children of an object, so the matrix inside Root gets no
    // line of its own.
    for (SIZE_T i = 0; i < n; ++i) {
      ID3DXFileData* d = nullptr;
      e->GetChild(i, &d);
      // The size in front of the data marks where it ends, since packed bytes may themselves
      // contain a newline or a zero.
      out += d->TemplateName() + " " + d->NameText() + " " + std::to_string(d->Data().size()) + ":" +
             std::string(d->Data()) + "\n";
      d->Release();
    }
    e->Release();
  } else {
    out = "error: " + file->LastError();
  }
  file->Release();
  return out;
}

TEST(Xconv, WritesTheBinaryEncodingOfATextFile) {
  testsupport::TempDir dir;
  const std::string text =
      "xof 0303txt 0032\n"
      "template Note { <12345678-1234-1234-1234-123456789ABC> STRING text; DWORD n; array FLOAT v[n]; }\n"
      "Note First { \"hello\"; 2; 1.5, -2.25;; }\n"
      "Frame Root { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } }\n";
  const std::string in = dir.write("in.x", text).string();
  const std::string out = (dir.path() / "out.x").string();
  // Both passes write to the same out.x, so the second one also checks that an existing output is
  // replaced.
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "float64" : "float32");
    std::vector<std::string> args;
    if (wide) args.push_back("--float64");
    args.push_back(in);
    args.push_back(out);
    std::string message;
    ASSERT_EQ(xconv::Run(args, &message), 0) << message;
    const std::string binary = dir.read("out.x");
    EXPECT_EQ(binary.substr(0, 16), wide ? "xof 0303bin 0064" : "xof 0303bin 0032");
    // The text declares 32-bit floats in both passes. Equality in the float64 pass therefore means
    // that the loaded data does not depend on the width stored in the file.
    EXPECT_EQ(Objects(binary), Objects(text));
    // Two loads that failed alike would give equal error strings and pass the comparison above, so
    // a real object is looked for as well.
    EXPECT_NE(Objects(text).find("Note First"), std::string::npos);
  }
}

TEST(Xconv, ReportsWhatStopsIt) {
  testsupport::TempDir dir;
  const std::string bad = dir.write("bad.x", "xof 0303txt 0032\nWidget { }\n").string();
  const std::string out = (dir.path() / "out.x").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, 2, "usage: xconv [--float64] <input.x> <output.x>\n"},
      {{"--fast", bad, out}, 2, "xconv: unknown option --fast\n"},
      {{(dir.path() / "missing.x").string(), out}, 1, "xconv: cannot read "},
      {{bad, out}, 1, "xconv: " + bad + ": line 2: unknown template \"Widget\"\n"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(xconv::Run(c.args, &message), c.status);
    // Just the beginning is compared, which lets the table give the read failure without the text
    // that follows it.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace VARUNE_TEST_NS
