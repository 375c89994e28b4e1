/*
 * Checks the value, table and sprite packers, which turn text sources into binary files. Small
 * helpers encode a text and hand back either the bytes or the error message, and the tests compare
 * these with bytes written out by hand, with sizes, or with what the packed value parser reads
 * back. Other tests run the command line entry points in a temporary folder. Two more walk the
 * source folders, pack what they find and compare it with the stored files, which they can also
 * rewrite first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/codepage.h"
#include "tests/support/temp_dir.h"
#include "tools/common/fldpack.h"
#include "tools/common/sprpack.h"
#include "tools/common/tool_files.h"
#include "tools/common/valpack.h"
#include "vlib/packed_value.h"

namespace VARUNE_TEST_NS {

using bytes_t = std::vector<std::uint8_t>;

// A failed encode is recorded with its message but doesn't stop the test; the caller then gets
// whatever out holds.
bytes_t val(const std::string& text, valpack::Options options = {}) {
  bytes_t out;
  std::string message;
  EXPECT_TRUE(valpack::Encode(text, options, &out, &message)) << message;
  return out;
}

// Expects the encode to fail and returns the message, so callers can look for a telling fragment
// instead of fixing the whole wording.
std::string val_error(const std::string& text) {
  bytes_t out;
  std::string message;
  EXPECT_FALSE(valpack::Encode(text, {}, &out, &message)) << text;
  return message;
}

bytes_t fld(const std::string& text) {
  bytes_t out;
  std::string message;
  EXPECT_TRUE(fldpack::Encode(text, &out, &message)) << message;
  return out;
}

std::string fld_error(const std::string& text) {
  bytes_t out;
  std::string message;
  EXPECT_FALSE(fldpack::Encode(text, &out, &message)) << text;
  return message;
}

// Reads the bytes back with the vlib parser, so tests built on this check the encoder against the
// reader and not against itself.
std::string dump(const bytes_t& bytes) {
  const std::uint8_t* cursor = bytes.data();
  return varune::packed_dump(varune::packed_parse(cursor, bytes.data() + bytes.size()));
}

TEST(Valpack, ValuesOfEveryKind) {
  // The dump is not valid source again: it drops the u suffix, prints hex as decimal and leaves
  // the quote inside a\"b unescaped.
  EXPECT_EQ(dump(val("[1, -2, 3000000000u, 0x10, -0x10, 0.5, 0.1, 2.0, true, false, null, \"a\\\"b\", [], {}]")),
            "[1,-2,3000000000,16,-16,0.5,0.1,2,true,false,null,\"a\"b\",[],{}]");
  // Reals: float-exact in 4 bytes, others in 8, integral ones as integers.
  EXPECT_EQ(val("[0.5]"), (bytes_t{0x08, 0x36, 0x00, 0x00, 0x00, 0x3F, 0x80}));
  // 0.1 has no exact float form, so it takes 8 bytes: array start, tag, 8 bytes of value and array
  // end make 11.
  EXPECT_EQ(val("[0.1]").size(), 11u);
  EXPECT_EQ(val("[2.0]"), (bytes_t{0x08, 0x14, 0x02, 0x80}));
  EXPECT_EQ(val("[bin\"0a0B\"]"), (bytes_t{0x08, 0x1A, 0x02, 0x0A, 0x0B, 0x80}));
  // Big integers take 8 bytes; unsigned ones keep their type.
  EXPECT_EQ(dump(val("[-9223372036854775808, 18446744073709551615u]")),
            "[-9223372036854775808,18446744073709551615]");
}

TEST(Valpack, ObjectsKeysCommentsAndTexts) {
  // The raw literal leaves \x82\xa0 for the packer to decode, not the compiler. The text also
  // covers both comment styles, a bare key and a trailing comma.
  const bytes_t b = val(R"({
    # a comment
    plain: 1,   // another
    "07": "x",
    "s": "\x82\xa0",
    "j": "あ",
  })");
  const std::uint8_t* cursor = b.data();
  const varune::packed_value_t root = varune::packed_parse(cursor, b.data() + b.size());
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.find("plain")->as_int32().value, 1);
  EXPECT_EQ(root.find("07")->text().value.view(), "x");
  // Escaped bytes are stored as given, while the typed character below is converted; both end up
  // as the same two bytes.
  EXPECT_EQ(root.find("s")->text().value.view(), "\x82\xa0");
  EXPECT_EQ(root.find("j")->text().value.view(), "\x82\xa0") << "UTF-8 is stored as CP932";
  // With raw set the conversion is skipped, and the text keeps its UTF-8 bytes.
  valpack::Options raw;
  raw.raw = true;
  const bytes_t r = val(R"({"j": "あ"})", raw);
  cursor = r.data();
  EXPECT_EQ(varune::packed_parse(cursor, r.data() + r.size()).find("j")->text().value.view(), "あ");
}

TEST(Valpack, StringTableSharesTexts) {
  valpack::Options shared;
  shared.string_table = true;
  const bytes_t b = val(R"(["abc", "abc", "abc"])", shared);
  EXPECT_EQ(b.front(), 0x00) << "the table comes first";
  EXPECT_EQ(dump(b), "[\"abc\",\"abc\",\"abc\"]");
  EXPECT_LT(b.size(), val(R"(["abc", "abc", "abc"])").size());
}

TEST(Valpack, SyntaxErrorsNameTheirPlace) {
  EXPECT_NE(val_error("5").find("object or an array"), std::string::npos);
  EXPECT_NE(val_error("[1,\n 2 3]").find("line 2"), std::string::npos);
  EXPECT_NE(val_error("[1.5u]").find("unsigned"), std::string::npos);
  EXPECT_NE(val_error("[-1u]").find("negative"), std::string::npos);
  // One more than the largest signed 64-bit value, so it is only accepted as unsigned.
  EXPECT_NE(val_error("[9223372036854775808]").find("u suffix"), std::string::npos);
  EXPECT_NE(val_error("[\"open]").find("unterminated"), std::string::npos);
  EXPECT_NE(val_error("{a 1}").find("':'"), std::string::npos);
  EXPECT_NE(val_error("[1] 2").find("after the document"), std::string::npos);
  // Nesting has a limit: 300 open brackets end in an error message.
  EXPECT_NE(val_error(std::string(300, '[')).find("deeply"), std::string::npos);
}

TEST(Fldpack, HeadersRowsAndOverrides) {
  // The header takes 16 bytes: magic, total size, row size and row count, here 16 + 2 * 8 = 32.
  // The first row fills 6 of its 8 bytes and is padded with zeros; in the second, at:4 skips from
  // offset 1 to 4.
  const bytes_t b = fld("format FLD1\nrow_size 8\nrow i32:1 u16:2\nrow i8:-1 at:4 f32:0.5\n");
  EXPECT_EQ(b, (bytes_t{'F', 'L', 'D', '1', 32, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0,
                        1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0x3F}));
  // FLD0 has only the magic and the size, and the size includes the tail: 4 + 4 + 2 + 1 = 11.
  const bytes_t f0 = fld("format FLD0\nrow_size 2\nrow u16:0xABCD\ntail 01\n");
  EXPECT_EQ(f0, (bytes_t{'F', 'L', 'D', '0', 11, 0, 0, 0, 0xCD, 0xAB, 0x01}));
  const bytes_t raw = fld("format raw\nrow_size 3\nrow str:3:\"ab\"\n");
  EXPECT_EQ(raw, (bytes_t{'a', 'b', 0}));
  // The recorded_ lines change only what the header says. The one row still takes 4 bytes,
  // although the header claims rows of 8 and a size of 99. Without a format line the result is
  // FLD1.
  const bytes_t forged =
      fld("row_size 4\nrecorded_size 99\nrecorded_row_size 8\nrecorded_count 0xFFFFFFFF\nrow i32:7 # note\n");
  EXPECT_EQ(forged, (bytes_t{'F', 'L', 'D', '1', 99, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}));
  // i32 also takes the full 32-bit pattern in hex, past the signed maximum.
  EXPECT_EQ(fld("row_size 8\nrow i32:0x80000000 u32:4294967295\n").size(), 24u);
}

TEST(Fldpack, ErrorsNameTheirLine) {
  EXPECT_NE(fld_error("row i32:1\n").find("before row_size"), std::string::npos);
  EXPECT_NE(fld_error("row_size 2\nrow i32:1\n").find("longer than row_size"), std::string::npos);
  EXPECT_NE(fld_error("row_size 4\nrow i8:200\n").find("line 2"), std::string::npos);
  EXPECT_NE(fld_error("row_size 4\nrow u8:-1\n").find("bad u8"), std::string::npos);
  // pad:4 has already moved the position to 4, and at: can only move forward.
  EXPECT_NE(fld_error("row_size 8\nrow pad:4 at:2\n").find("goes back"), std::string::npos);
  EXPECT_NE(fld_error("format FLD2\n").find("unknown format"), std::string::npos);
  EXPECT_NE(fld_error("").find("no row_size"), std::string::npos);
}

TEST(DataTools, CommandLines) {
  testsupport::TempDir dir;
  const std::string in = dir.write("in.val", "[1, 2]").string();
  const std::string out = (dir.path() / "out.dat").string();
  std::string message;
  // Run returns 0 on success, 1 when the input can't be read and 2 for a wrong command line, such
  // as an unknown option or a missing output name.
  EXPECT_EQ(valpack::Run({in, out}, &message), 0) << message;
  EXPECT_EQ(dir.read("out.dat"), std::string("\x08\x14\x01\x14\x02\x80", 6));
  EXPECT_EQ(valpack::Run({"--bogus", in, out}, &message), 2);
  EXPECT_EQ(valpack::Run({(dir.path() / "none").string(), out}, &message), 1);
  const std::string table = dir.write("t.fld", "row_size 4\nrow i32:1\n").string();
  EXPECT_EQ(fldpack::Run({table, out}, &message), 0) << message;
  EXPECT_EQ(dir.read("out.dat").size(), 20u);
  EXPECT_EQ(fldpack::Run({table}, &message), 2);
}

// The fixtures under tests/data are made from their text sources by these
// tools; VARUNE_REFRESH_FIXTURES=1 writes them again.
TEST(DataTools, FixturesMatchTheirSources) {
  // Only the presence of the variable counts; setting it to 0 refreshes too.
  const bool refresh = std::getenv("VARUNE_REFRESH_FIXTURES") != nullptr;
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::source_path("data"))) {
    const std::filesystem::path& source = entry.path();
    const std::string ext = source.extension().string();
    // This also passes over the packed files, which lie beside their sources and may be written
    // during the walk.
    if (ext != ".val" && ext != ".fld" && ext != ".spd") continue;
    std::string text;
    ASSERT_TRUE(toolfiles::ReadAll(source.string(), &text)) << source;
    bytes_t made;
    std::string message;
    const bool ok = ext == ".val"   ? valpack::Encode(text, {}, &made, &message)
                    : ext == ".fld" ? fldpack::Encode(text, &made, &message)
                                    : sprpack::Encode(text, &made, &message);
    ASSERT_TRUE(ok) << source << ": " << message;
    // A .val and a .fld with the same stem would share one .dat, so stems must differ within a
    // folder.
    std::filesystem::path target = source;
    target.replace_extension(ext == ".spd" ? ".spr" : ".dat");
    // Written before the comparison, so a refresh run compares the new file with the bytes just
    // made.
    if (refresh) {
      ASSERT_TRUE(toolfiles::WriteAll(target.string(), made.data(), made.size()));
    }
    std::string stored;
    ASSERT_TRUE(toolfiles::ReadAll(target.string(), &stored)) << target << " is missing; refresh the fixtures";
    EXPECT_EQ(stored, std::string(made.begin(), made.end())) << target << " differs from its source";
    ++checked;
  }
  // Keeps the test from passing when the walk finds few or no sources.
  EXPECT_GE(checked, 10);
}

// The demo sprites (demo/src/sprite/*.spd → demo/src/pak/sprite/*.spr).
TEST(DataTools, DemoSpritesMatchTheirSources) {
  const bool refresh = std::getenv("VARUNE_REFRESH_FIXTURES") != nullptr;
  const std::filesystem::path demo = testsupport::source_path("../demo/src");
  int checked = 0;
  // Sources in a subfolder (the unit sprite sets "unit\\ch%03d") pack into
  // the same subfolder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(demo / "sprite")) {
    if (entry.path().extension() != ".spd") continue;
    std::string text, message;
    ASSERT_TRUE(toolfiles::ReadAll(entry.path().string(), &text));
    bytes_t made;
    ASSERT_TRUE(sprpack::Encode(text, &made, &message)) << entry.path() << ": " << message;
    // The path relative to the sprite folder is kept, so unit/ch001.spd goes to
    // pak/sprite/unit/ch001.spr.
    const std::filesystem::path target =
        demo / "pak" / "sprite" / entry.path().lexically_relative(demo / "sprite").replace_extension(".spr");
    if (refresh) {
      ASSERT_TRUE(toolfiles::WriteAll(target.string(), made.data(), made.size()));
    }
    std::string stored;
    ASSERT_TRUE(toolfiles::ReadAll(target.string(), &stored)) << target << " is missing; refresh the fixtures";
    EXPECT_EQ(stored, std::string(made.begin(), made.end())) << target << " differs from its source";
    ++checked;
  }
  // An exact count: adding or removing a demo sprite source means changing this number.
  EXPECT_EQ(checked, 13);
}

TEST(DataTools, SprpackWritesEveryVersionAndFaults) {
  bytes_t out;
  std::string message;
  ASSERT_TRUE(sprpack::Encode("version SPX5\ntexture a.png 2\npart 1 2 3 4 5 6 7 8\npoints 9\n"
                              "extra 2 0 1 0 0 1 1 1\nanim Run p0-3\n",
                              &out, &message)) << message;
  // Header, section table, one texture, one counted list, one part, extras,
  // one animation record and its script.
  ASSERT_EQ(out.size(), 12u + 24 + 256 + 8 + 16 + 32 + 36 + 4);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "SPX5");
  std::int32_t offsets[6];
  std::memcpy(offsets, out.data() + 12, 24);
  // The first entry equals the table's own 24 bytes. The next counts from the file start: 12 + 24
  // = 36, where the texture record begins. offsets[3] lies past that record and the 8-byte list,
  // at 300.
  EXPECT_EQ(offsets[0], 24);
  EXPECT_EQ(offsets[1], 36);
  EXPECT_EQ(offsets[3], 36 + 256 + 8);
  EXPECT_EQ(out[36 + 252], 2);
  // Builds a damaged file on purpose: a count of -1, whose bytes are all 0xff, a forced offset,
  // and a cut after 10 bytes.
  ASSERT_TRUE(sprpack::Encode("version SPA2\ncount parts -1\noffset parts 9\ntruncate 10\n", &out, &message));
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(out[6], 0xff);
  EXPECT_FALSE(sprpack::Encode("version SPA\n", &out, &message));
  EXPECT_NE(message.find("line 1"), std::string::npos);
  EXPECT_FALSE(sprpack::Encode("part 1 2\n", &out, &message));
  EXPECT_FALSE(sprpack::Encode("bogus\n", &out, &message));
}

}  // namespace
