/*
 * Drives savedump over save files made by the game's own save code, by hand-built images or from
 * raw bytes. One path prints a save as text, --write turns such a text into a save, and --resave
 * loads a save and stores it again. The fixture keeps the tool's out and err, which the next Dump
 * call replaces, so text needed later must be copied first. Status 1 means a refused save, with
 * its reason in out; status 2 means bad text or arguments, with the message in err.
 */
#include "tools/common/savedump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/zf.h"
#include "tests/data/record_builder.h"
#include "tests/data/save_fakes.h"
#include "tests/support/peak_memory.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace varune::data;
namespace fs = std::filesystem;

// Gives two upper-case digits per byte, so "Full" becomes 46756C6C. Taking bytes as unsigned char
// keeps both digit indexes within 0 to 15 for bytes above 0x7F as well.
std::string Hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The values of a save file's game record by key: the bytes of the binary
// ones, {1, 2, 3} for the others ("inf", "dung2").
std::map<std::string, std::vector<std::uint8_t>> RecordSections(const fs::path& path) {
  save_record_t r;
  std::map<std::string, std::vector<std::uint8_t>> out;
  // Anything that cannot be read gives an empty map, so callers check the size before they
  // compare. The 12 bytes are needed for the field read next.
  if (!read_save_file(path.wstring(), r) || r.section1.size() < 12) return out;
  std::uint32_t chunk = 0;
  // Bytes 8 to 11 of section 1 hold the length of the script chunk, and the game record starts
  // right behind it. With one variable the chunk takes 28 bytes.
  std::memcpy(&chunk, r.section1.data() + 8, 4);
  const std::uint8_t* cursor = r.section1.data() + chunk;
  const varune::packed_value_t map = varune::packed_parse(cursor, r.section1.data() + r.section1.size());
  if (!map.is_object()) return out;
  for (const auto& [key, value] : *map.object()) {
    const varune::packed_bytes_t b = value.binary();
    // The bytes are copied because they point into r, which ends with this function. With the
    // fixed {1, 2, 3} a comparison of two maps shows only that such a key is in both.
    out[key.str()] = b.ok ? std::vector<std::uint8_t>(b.begin, b.end) : std::vector<std::uint8_t>{1, 2, 3};
  }
  return out;
}

class SaveDump : public testsupport::SaveFixture {
 protected:
  // savedump with these arguments: its status; out and err kept.
  int Dump(const std::vector<std::string>& args) { return savedump::Run(args, &out, &err); }
  std::string File(int number) const { return save_path(number).string(); }
  // The texts get a folder of their own under root and the path is returned for use as an
  // argument.
  std::string Text(const std::string& name, const std::string& text) const {
    return root.write("texts/" + name, text).string();
  }
  void WriteBytes(int number, const std::vector<std::uint8_t>& bytes) const {
    // A test may write raw bytes before anything has been saved, so the folder may not exist yet.
    fs::create_directories(save_dir());
    std::ofstream f(save_path(number), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string out, err;
};

// What a battle writes into the saved game while it runs.
class BattleStub : public battle_record_port_t {
 public:
  bool battle_running() override { return true; }
  // This makes the "battle" line of the dump differ from the "-" printed for a missing section.
  bool write_battle_state(varune::value_writer_base_t& map) override {
    map.member("turn", 7);
    auto units = map.member_array("units");
    units.write(101);
    units.write(-3);
    return true;
  }
};

TEST_F(SaveDump, AFullSavePrintsEveryValueAndWritesBackTheSameText) {
  // Variables are printed as two 32-bit halves, low one first: 0x500000003 is 5 times 2 to the
  // power 32 plus 3 and prints as "3 5". Choice 22 below carries a 5 in its upper half in the same
  // way.
  story.vars = {{"Flag", 7}, {"MazeID", 0x500000003ull}};
  story.no_label = true;
  story.pages = 4;
  story.choice_list = {11, 22 | (5ull << 32)};
  testsupport::BuildRecord({});
  game_record_t& r = game_record();
  r.delivery.limit = 0;  // as a game that has not loaded a save keeps it (it reads -1 all the same)
  notimport_section() = {8, 12};
  r.notimport.saved_valid = 0;
  // This pending entry of kind 1 prints as 1:14:1:2, the first of the three in the dung2.pending
  // line.
  auto one = std::make_unique<reserve_t<1>>();
  one->id = 14;
  one->first = 1;
  one->second = 2;
  dung2_store().pending.emplace(1, std::move(one));
  BattleStub battle;
  set_battle_record_port(&battle);
  ASSERT_EQ(save_game("Full", "label", false, false, true, 0), kSaveDone);
  // The port points at a local object, so it is taken back once save_game has gathered the state.
  // The battle still reaches the file, because SaveGameData below writes what was gathered before.
  set_battle_record_port(nullptr);
  // Command offsets count from 0 and files from 1, so offset 4 writes File(5).
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 4, false, true), kSaveDone);

  ASSERT_EQ(Dump({File(5)}), 0) << err;
  const std::string text = out;
  // The items are all spelled as std::string because a braced list in a range for needs a single
  // type. The line ends put around each line below make it match as a whole, so a longer line with
  // the same start does not pass.
  for (const std::string& line : {
           "title " + Hex("Full"), "filename " + Hex("story01"), "label " + Hex("label"),
           "product " + Hex("brevane_1"), "var " + Hex("Flag") + " 7 0", "var " + Hex("MazeID") + " 3 5",
           std::string("inf 2 2 17 1 0"), std::string("pc 12 3 4567"), std::string("exist 3 5 9 11"),
           std::string("avalet 3 101 102 103"), std::string("kill 2 -4 291"), std::string("notimport 2 8 12"),
           std::string("dvalet 101 2 3 100 1 -1 7"), std::string("dvalet 103 4 5 300 3 -3 7"),
           std::string("cvalet 3 101:1 102:2 103:3"), std::string("vyriki 3 101:10 102:20 103:30"),
           std::string("ryriki 3 101:-1 102:-2 103:-3"), std::string("bexp 3 101:1001 102:1002 103:1003"),
           std::string("rem 1 77:88"), std::string("items 40 5"), std::string("strage 40 5"),
           std::string("delivery -1 5"), std::string("slot items 0 65536 00000008 1 0 0 0"),
           std::string("slot items 1 65537 00080011 101 0 1 5"), std::string("slot strage 2 65538 00000008 3 1 0 0"),
           std::string("slot delivery 3 65539 00080011 0 2 0 5"), std::string("build 201 1 2 3 4 5 6"),
           std::string("build 203 3 6 9 4 5 6"), std::string("shortcut 1 -2 3 0 0 1099511627776 0 0 9 0"),
           std::string("dung2 4 4294967295 -1 0 0 0"), std::string("dung2.pairs 2 5:7 6:8"),
           std::string("dung2.queue 2 1 2"), std::string("dung2.rows 1 2:3:4"), std::string("dung2.pairq 1 9:10"),
           std::string("dung2.pending 3 1:14:1:2 2:12:0:0:5 3:13:0:0:-1:-1"), std::string("result 3 4 5 1"),
           std::string("replay 1 4 2"), std::string("choice 11 0"), std::string("choice 22 5")}) {
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
  }
  // These lines are long, so only their start is checked. Strings appear in hex, 746578742031
  // being "text 1", and 0.84999999999999998 is 0.85 at 17 significant digits, enough to get the
  // same double back.
  for (const char* start :
       {"\nivalue 31 0 993 1993 2993 3993 4993 5993 0 11 22 9993 10993 ",
        "\nfvalue 30 0 0.25 0.5 0.84999999999999998 1 0 ", "\nsvalue 31 - 746578742031 746578742032 746578742033 - ",
        "\nrdrp 0 2 0123456789ABCDEF 1 0 ", "\nstatus ", "\ndungeon ", "\nbattle "})
    EXPECT_NE(text.find(start), std::string::npos) << start << "\n" << text;
  // The starts above would also match a missing section, printed as a lone "-", so that form is
  // ruled out here.
  for (const char* key : {"status", "dungeon", "battle"})
    EXPECT_EQ(text.find("\n" + std::string(key) + " -\n"), std::string::npos) << key << " is there";

  // The text written back prints the same.
  ASSERT_EQ(Dump({"--write", Text("full.txt", text), File(6)}), 0) << err;
  EXPECT_EQ(out, "");
  ASSERT_EQ(Dump({File(6)}), 0) << err;
  // Comparing the whole text covers the values not listed above: whatever is printed must survive
  // being written and read.
  EXPECT_EQ(out, text);

  // Saved again right after a load: every binary section byte for byte,
  // "inf" and "dung2" encoded again, no "battle".
  ASSERT_EQ(Dump({"--resave", File(5), File(7)}), 0) << err;
  std::map<std::string, std::vector<std::uint8_t>> before = RecordSections(save_path(5));
  const std::map<std::string, std::vector<std::uint8_t>> after = RecordSections(save_path(7));
  ASSERT_EQ(before.size(), 26u);
  // No battle is running at the resave, so its section must be taken out before the two maps can
  // be equal. The erase also proves that the first save had it.
  EXPECT_EQ(before.erase("battle"), 1u);
  EXPECT_EQ(after, before);
  save_record_t a, b;
  ASSERT_TRUE(read_save_file(save_path(5).wstring(), a));
  ASSERT_TRUE(read_save_file(save_path(7).wstring(), b));
  // The comparison starts at the version field and leaves out the four bytes before it.
  EXPECT_EQ(std::memcmp(&a.header.version, &b.header.version, kSaveHeaderSize - 4), 0) << "the header as read";
  EXPECT_EQ(a.section2, b.section2);
  ASSERT_EQ(Dump({File(7)}), 0) << err;
  EXPECT_NE(out.find("\nbattle -\n"), std::string::npos);
}

TEST_F(SaveDump, AFreshGamePrintsTheHandWrittenText) {
  story.vars = {{"Started", 1}};
  // Fixed generator states make the text repeatable; this number is 0x0123456789ABCDEF.
  game_record().rdrp.value.first.engine.x = 81985529216486895ull;
  game_record().rdrp.value.second.engine.x = 42;
  ASSERT_EQ(save_game("Fresh", nullptr, false, false, true, 0), kSaveDone);
  // The version is set on the record that save_game has gathered and before SaveGameData writes
  // it, so the expected text does not depend on the product version of the build.
  normal_record().header.product_ver = 0x01020304;
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 1, false, true), kSaveDone);
  ASSERT_EQ(Dump({File(2)}), 0) << err;
  std::string expected;
  {
    std::ifstream in(testsupport::source_path("data/record/fresh_game.dump"));
    std::stringstream s;
    s << in.rdbuf();
    expected = s.str();
  }
  // Comment lines of the expected text are not printed.
  std::string wanted;
  std::istringstream lines(expected);
  // getline drops the line end, so it is put back. A last line without one gains it as well.
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("#")) wanted += line + "\n";
  EXPECT_EQ(out, wanted);
  // The section lengths the text states: the "SCR " chunk with one
  // variable, and the hand-written record of a fresh game.
  std::ifstream in(testsupport::source_path("data/record/fresh_game.rec"));
  std::stringstream rec;
  rec << in.rdbuf();
  // The first three numbers are the 28 bytes of the script chunk; the rest is the packed record.
  // The sum is computed so that an edit to the record file carries through.
  const std::size_t section1 = 12 + 8 + 8 + testsupport::PackRecordText(rec.str()).size();
  EXPECT_NE(wanted.find("\nsection1 " + std::to_string(section1) + "\n"), std::string::npos) << section1;
  // The total is section 1 plus 228 bytes: 208 + 4 + 4 + 12.
  EXPECT_NE(wanted.find("header " + std::to_string(208 + 4 + section1 + 4 + 12) + " "), std::string::npos);
}

TEST_F(SaveDump, MissingKeysPrintTheDefaultsAndAResaveWritesThemEmpty) {
  save_record_t r;
  r.header.marker = kSaveMarker;
  r.section1 = build_script_chunk({});
  // Just two keys are given, each with a single value. pc keeps its 9 and fills up with defaults,
  // while the 7 of delivery is not kept and prints as -1.
  const std::vector<std::uint8_t> record = testsupport::PackRecordText("{ delivery: bin([7u]), pc: bin([9]) }");
  r.section1.insert(r.section1.end(), record.begin(), record.end());
  ASSERT_TRUE(write_save_file(save_path(3).wstring(), r, true));
  ASSERT_EQ(Dump({File(3)}), 0) << err;
  for (const char* line : {"\nivalue 0\n", "\npc 9 1 0\n", "\nexist 0\n", "\nitems 0 0\n", "\ndelivery -1 0\n",
                           "\nshortcut 0 0 0 0 0 0 0 0 0 0\n", "\nstatus -\n", "\ndung2 -\n", "\nresult -1 0 0 0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_EQ(out.find("\nreplay"), std::string::npos) << "no section 2, no replay";

  ASSERT_EQ(Dump({"--resave", File(3), File(4)}), 0) << err;
  const std::map<std::string, std::vector<std::uint8_t>> sections = RecordSections(save_path(4));
  // The full save of the first test has 26 sections.
  ASSERT_EQ(sections.size(), 22u) << "the 20 lazy sections and result: binary; inf";
  for (const auto& [key, bytes] : sections) {
    if (key == "inf") continue;
    const bool read = key == "delivery" || key == "pc";
    // Sections that were absent come back as empty binaries, and the two that were given keep
    // bytes. "inf" is skipped above because it is not binary and RecordSections fills in fixed
    // bytes for it.
    EXPECT_EQ(bytes.empty(), !read) << key;
  }
}

TEST_F(SaveDump, DamagedFilesAreRefusedInOneLine) {
  // The cases below start from this valid save, so each one differs from it in the damage under
  // test. It holds a script chunk with one variable, followed by a game record.
  save_record_t good;
  good.header.marker = kSaveMarker;
  good.section1 = build_script_chunk({{"A", 1}});
  std::vector<std::uint8_t> record;
  write_game_record(record);
  good.section1.insert(good.section1.end(), record.begin(), record.end());
  // Compresses an image the way a save file stores it and copies the result into a vector, so the
  // cases can change single bytes.
  auto zipped = [](const std::vector<std::uint8_t>& image) {
    std::uint32_t size = 0;
    sys::LocalBlock blob = ByteToZip(image.data(), -1, static_cast<std::uint32_t>(image.size()), &size);
    return std::vector<std::uint8_t>(blob.data(), blob.data() + size);
  };
  // Swaps section 1 in a copy of the good save and builds the image anew, so the header and the
  // compression stay right and the reader gets as far as the section.
  auto with_section1 = [&](std::vector<std::uint8_t> section1) {
    save_record_t r = good;
    r.section1 = std::move(section1);
    return zipped(build_save_image(r));
  };
  const std::vector<std::uint8_t> blob = zipped(build_save_image(good));
  std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(blob.size() / 2));
  std::vector<std::uint8_t> broken = blob;
  // In a deflate stream the lowest bit marks the final block and the next two give its type; 0x07
  // sets all three, and type 3 is reserved. Byte 12 is the first one after the 12 bytes a file
  // must have.
  broken[12] = 0x07;  // a final block of the reserved type
  std::vector<std::uint8_t> huge = blob;
  const std::uint32_t gib = 1u << 30;
  // Bytes 4 to 7 hold the stated size of the unpacked image, here set to 1073741824.
  std::memcpy(huge.data() + 4, &gib, 4);
  std::vector<std::uint8_t> bad_chunk = good.section1;
  // Byte 9 lies in the script chunk's length field, so that length becomes at least 65280 on a
  // little-endian machine.
  bad_chunk[9] = 0xFF;
  std::vector<std::uint8_t> not_map = build_script_chunk({{"A", 1}});
  // A packed list behind a good script chunk: the value itself is well formed but is not the map a
  // game record must be.
  varune::value_writer_t list = varune::value_writer_t::array();
  list.write(1);
  const std::vector<std::uint8_t> list_bytes = list.finish();
  not_map.insert(not_map.end(), list_bytes.begin(), list_bytes.end());
  // Losing the last 30 bytes leaves the script chunk whole and ends the map too early. The message
  // states the bytes left, hence record.size() - 30 below.
  std::vector<std::uint8_t> short_record(good.section1.begin(), good.section1.end() - 30);
  // A whole record one of whose sections does not read: a load would bring
  // the section back as its defaults.
  std::vector<std::uint8_t> broken_section = build_script_chunk({{"A", 1}});
  const std::vector<std::uint8_t> items_cut = testsupport::PackRecordText(R"({ pc: bin([3, 1, 0, 0]), items: bin"0814" })");
  broken_section.insert(broken_section.end(), items_cut.begin(), items_cut.end());
  save_record_t no_marker = good;
  no_marker.header.marker = 0;

  // The expected lines contain the path, so it must be known before the table is built.
  const std::string path = File(9);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string line;
  } cases[] = {
      {"empty file", {}, "saveload:LoadGameData: error. the file is shorter than 12 bytes \"" + path + "\""},
      {"cut blob", cut, "saveload:LoadGameData: error. the compressed data is damaged \"" + path + "\""},
      {"broken stream", broken, "saveload:LoadGameData: error. the compressed data is damaged \"" + path + "\""},
      {"1 GiB size field", huge, "saveload:LoadGameData: error. the stated image size is too large \"" + path + "\""},
      {"image under 212 bytes", zipped(std::vector<std::uint8_t>(211, 0)),
       "saveload:LoadGameData: error. the image is shorter than 212 bytes \"" + path + "\""},
      {"damaged SCR chunk", with_section1(bad_chunk), "saveload:LoadGameData: error. LoadScriptData"},
      {"record not a map", with_section1(not_map), "data\\game_record(-1): error: game record is not a map."},
      {"record cut short", with_section1(short_record),
       "data\\game_record(-1): error: game record is cut short or damaged. " +
           std::to_string(record.size() - 30) + " bytes"},
      {"a damaged section", with_section1(broken_section),
       "saveload:LoadGameData: error. the record section \"items\" is damaged"},
      {"no save marker", zipped(build_save_image(no_marker)),
       "saveload:LoadGameData: error. the header lacks the save marker \"" + path + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(9, c.bytes);
    testsupport::PeakMemory peak;
    // Reset tells whether the peak can be measured here; where it cannot, the memory check is
    // skipped and the rest still runs.
    const bool watched = peak.Reset();
    EXPECT_EQ(Dump({path}), 1);
    EXPECT_EQ(out, "refused: " + c.line + "\n");
    if (watched) {
      // The bound is 8 MiB. It matters most for the case that states 1 GiB, where reserving memory
      // by the size field alone would go far beyond it.
      EXPECT_LT(peak.GrowthBytes(), 8ll << 20) << "nothing near what a size field states";
    }
    // A resave must refuse with the same line as a dump, create no target and leave the source
    // bytes as they were.
    EXPECT_EQ(Dump({"--resave", path, File(10)}), 1);
    EXPECT_EQ(out, "refused: " + c.line + "\n");
    EXPECT_FALSE(fs::exists(save_path(10))) << "nothing written";
    EXPECT_EQ(testsupport::ReadBytes(save_path(9)), c.bytes);
  }
}

TEST_F(SaveDump, BadTextsAndArgumentsAreRefusedWithoutAFile) {
  // Messages name the line at fault, except for the last case: too few slots can only be noticed
  // once the text has ended. 4294967296 is one above the largest 32-bit value.
  const struct {
    const char* what;
    const char* text;
    std::string message;
  } cases[] = {
      {"unknown line", "pc 1 1 0\nfrobnicate 1\n", ":2: unknown line: frobnicate 1\n"},
      {"a number too large", "pc 1 1 4294967296\n", ":1: '4294967296' does not fit the experience: pc 1 1 4294967296\n"},
      {"a number of no kind", "items x 0\n", ":1: 'x' does not fit the slot limit: items x 0\n"},
      {"a section twice", "pc 1 1 0\ninf 0 0 0 0 1\npc 2 1 0\n", ":3: 'pc' is given twice: pc 2 1 0\n"},
      {"a slot before its store", "slot items 0 5 00000000 1 0 0 0\nitems 0 1\n",
       ":1: the slot comes before its store line: slot items 0 5 00000000 1 0 0 0\n"},
      {"a count that is not the list's", "kill 3 1 2\n", ":1: states 3 items but holds 2: kill 3 1 2\n"},
      {"a flag that is not 0 or 1", "result 1 2 3 2\n", ":1: '2' is not 0 or 1 for the flag: result 1 2 3 2\n"},
      {"fewer slots than stated", "items 0 2\nslot items 0 5 00000000 1 0 0 0\n",
       ": items states 2 slots but 1 are given\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Text("bad.txt", c.text);
    EXPECT_EQ(Dump({"--write", text, File(11)}), 2);
    EXPECT_EQ(err, "savedump: " + text + c.message);
    EXPECT_EQ(out, "");
    // The text must be checked in full before the target is created, since even a mistake on its
    // last line may leave no file.
    EXPECT_FALSE(fs::exists(save_path(11)));
  }
  // No arguments, --write without its second path, an unknown option and two plain paths all lead
  // to the usage text.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--write", "only-one"}, {"--bogus", "a", "b"}, {"a", "b"}}) {
    EXPECT_EQ(Dump(args), 2);
    EXPECT_TRUE(err.starts_with("usage: savedump FILE\n")) << err;
  }
  // A file that is not there counts as a bad argument with status 2 and a message in err, unlike a
  // damaged save, which gives 1 and answers in out.
  EXPECT_EQ(Dump({File(12)}), 2);
  EXPECT_EQ(err, "savedump: cannot read " + File(12) + "\n");
}

}  // namespace VARUNE_TEST_NS
