/*
 * Checks the store of numbered battle settings that is read from btConfig.dat. The first getter or
 * verify() loads the file, turns its array elements into cells and checks the guard cells; later
 * reads use those cells until a reset. Ids without a usable value give the caller's default. The
 * tests place a file in a temporary folder or hand bytes to a store of their own, and compare both
 * the values and the log lines caught by a debug output hook.
 */
#include "battle/records/btConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "data/game_ports.h"
#include "data/game_reset.h"
#include "data/value_text.h"
#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/platform/folders.h"
#include "vlib/packed_writer.h"

namespace varune {
namespace VARUNE_TEST_NS {

// The store as the game reads it: through the game data's getters.
using data::config_cell;
using data::config_float;
using data::config_int;
using data::config_real;

// The store and the output hook are program-wide, so both are put into a known state before a test
// and given back after it.
class ConfigStore : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    // An earlier test may have loaded the store, and a loaded store would not look at this test's
    // file.
    config_store().reset();
    previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { log_ += sys::WideToUtf8(t); });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it has to go before the fixture does.
    sys::SetDebugOutputHook(previous_);
    config_store().reset();
  }
  void use_fixture() {
    const auto to = root.path() / "program" / "data" / "btConfig.dat";
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(testsupport::source_path("data/config/btConfig.dat"), to,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void write(const std::vector<std::uint8_t>& bytes) {
    root.write("program/data/btConfig.dat", std::string(bytes.begin(), bytes.end()));
  }
  // An array of n zeros with the guard values in place, then changes.
  static std::vector<variant_t> guarded(std::size_t n) {
    std::vector<variant_t> cells(n, variant_t::make_int(0));
    // Guard ids beyond n are passed over, so a short array can be asked for too.
    for (std::int32_t id : kConfigGuardIds)
      if (static_cast<std::size_t>(id) < n) cells[static_cast<std::size_t>(id)] = variant_t::make_int(kConfigGuardValue);
    return cells;
  }
  // Writes the cells in order as one packed array. Kinds not named in the switch, such as boxed
  // doubles, become null, which still takes a place and keeps the later ids right.
  static std::vector<std::uint8_t> encode(const std::vector<variant_t>& cells) {
    value_writer_t w = value_writer_t::array();
    for (const variant_t& c : cells) {
      switch (c.kind()) {
        case variant_t::signed_integer: w.write(c.as_int()); break;
        case variant_t::unsigned_integer: w.write(c.as_uint()); break;
        case variant_t::single_float: w.write(c.as_float()); break;
        case variant_t::text: w.write(*c.text_value()); break;
        default: w.write_null(); break;
      }
    }
    return w.finish();
  }
  // Hands over the log and empties it, so the next check sees just the lines written since.
  std::string take_log() {
    std::string s = log_;
    log_.clear();
    return s;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  std::string log_;
  sys::DebugOutputHook previous_;
};

TEST_F(ConfigStore, FixtureValuesByGetter) {
  use_fixture();
  // Nothing was loaded before this call, so it is the one that reads the file.
  EXPECT_EQ(config_int(0, 99), 15);
  EXPECT_EQ(config_store().size(), 256u);
  // Past the end or negative: the default.
  EXPECT_EQ(config_int(256, 99), 99);
  EXPECT_EQ(config_int(-1, 99), 99);
  EXPECT_EQ(config_real(100000, 0.25), 0.25);
  EXPECT_EQ(config_cell(-5), nullptr);

  // 0.5 is a float cell, 0.1 a boxed double; both read back exactly.
  ASSERT_NE(config_cell(1), nullptr);
  EXPECT_EQ(config_cell(1)->kind(), variant_t::single_float);
  EXPECT_EQ(config_real(1, 9.0), 0.5);
  EXPECT_EQ(config_float(1, 9.0f), 0.5f);
  // 0.1 has no exact float form: kept as a float it would read back as about 0.1000000015. That is
  // why it stays a double.
  EXPECT_EQ(config_cell(2)->kind(), variant_t::boxed);
  EXPECT_TRUE(holds_double(*config_cell(2)));
  EXPECT_EQ(config_real(2, 9.0), 0.1);

  struct case_t {
    int id;
    int want;
  };
  // Cell 7 holds 3000000000, which is too large for a signed 32-bit integer and wraps to
  // -1294967296. config_real below gives the full number.
  const case_t ints[] = {
      {3, 2},         {4, -2},  {5, 1},   {6, 0}, {7, static_cast<std::int32_t>(3000000000u)},
      {9, 42},        {10, -7}, {14, -1}, {15, 0},
  };
  for (const case_t& c : ints) EXPECT_EQ(config_int(c.id, 12345), c.want) << c.id;
  EXPECT_EQ(config_real(7, 0.0), 3000000000.0);
  // 1e300 is far beyond the range of a float and becomes infinity, while the double getter keeps
  // it.
  EXPECT_TRUE(std::isinf(config_float(11, 0.0f)));
  EXPECT_EQ(config_real(11, 0.0), 1e300);

  // Elements of other kinds are empty cells: the default, and the ids after
  // them keep their places.
  for (int id : {8, 12, 13}) {
    EXPECT_EQ(config_cell(id)->kind(), variant_t::empty) << id;
    EXPECT_EQ(config_int(id, 77), 77) << id;
    EXPECT_EQ(config_float(id, 7.5f), 7.5f) << id;
    EXPECT_EQ(config_real(id, 0.75), 0.75) << id;
  }
  // The lines are written once while loading, not at the reads: three getters on three empty cells
  // added none. No mismatch line is there either, so the file's guards are right.
  EXPECT_EQ(take_log(),
            "battle\\btConfig(-1): error: unknown config type. 8:text\r\n"
            "battle\\btConfig(-1): error: unknown config type. 12:null\r\n"
            "battle\\btConfig(-1): error: unknown config type. 13:[1,2]\r\n");
  // The game data reads the same store through its port.
  EXPECT_EQ(data::config_int(9, 0), 42);
  EXPECT_EQ(data::config_real(2, 0.0), 0.1);
  EXPECT_EQ(take_log(), "") << "loaded once";
}

TEST_F(ConfigStore, TopValueThatIsNotAnArray) {
  value_writer_t w = value_writer_t::object();
  w.member("a", 1);
  write(w.finish());
  EXPECT_EQ(config_int(0, 5), 5);
  const std::string log = take_log();
  // rfind with start 0 asks whether the log begins with this line. The 4294967295 is -1 printed as
  // an unsigned number.
  EXPECT_EQ(log.rfind("vlib\\vxlDeserialize(4294967295): error: deserialize. not array \"btConfig\"\r\n", 0), 0u)
      << log;
  EXPECT_EQ(count(log, "mismatch config id."), 16);
  // A failed load counts as loaded, so later getters give defaults without reading and logging
  // again.
  EXPECT_TRUE(config_store().loaded());
  EXPECT_EQ(config_store().size(), 0u);
}

TEST_F(ConfigStore, MissingFileGivesDefaultsAndSixteenMismatchLines) {
  EXPECT_EQ(config_int(6, 100), 100);
  EXPECT_EQ(config_real(12, 1.0), 1.0);
  const std::string log = take_log();
  EXPECT_NE(log.find("File not found."), std::string::npos);
  EXPECT_NE(log.find("deserialize. not array \"btConfig\""), std::string::npos);
  EXPECT_EQ(count(log, "battle\\btConfig(-1): error: mismatch config id. #"), 16);
  // The checker number is the id less 240, so the sixteen guards run from 240 to 255.
  EXPECT_NE(log.find("battle\\btConfig(-1): error: mismatch config id. #240 checker0\r\n"), std::string::npos);
  EXPECT_NE(log.find("battle\\btConfig(-1): error: mismatch config id. #255 checker15\r\n"), std::string::npos);
  // Not read again until a reset.
  use_fixture();
  EXPECT_EQ(config_int(0, 99), 99);
}

TEST_F(ConfigStore, IntegrityCheckNamesWrongGuards) {
  std::vector<variant_t> cells = guarded(256);
  cells[240] = variant_t::make_int(5);
  cells[241] = variant_t::make_float(0.5f);
  cells[242] = variant_t::make_text("x");
  cells[243] = variant_t::make_uint(kConfigGuardValue);  // unsigned is fine
  // Cuts off ids 250 to 255. Guards that don't exist are reported without an "is" part.
  cells.resize(250);
  write(encode(cells));
  // The store was reset in SetUp, so this call loads the file as well as checking it.
  config_store().verify();
  const std::string log = take_log();
  EXPECT_NE(log.find("mismatch config id. #240 checker0 is 5\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("mismatch config id. #241 checker1 is 0.5\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("mismatch config id. #242 checker2 is unknown\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("#243"), std::string::npos);
  EXPECT_NE(log.find("mismatch config id. #250 checker10\r\n"), std::string::npos);
  // Three wrong values, 240 to 242, and six absent cells; the unsigned guard at 243 adds no line.
  EXPECT_EQ(count(log, "mismatch config id."), 3 + 6);
}

TEST_F(ConfigStore, ReplacedFileTakesEffectAfterTheReset) {
  std::vector<variant_t> cells = guarded(256);
  cells[0] = variant_t::make_int(1);
  write(encode(cells));
  EXPECT_EQ(config_int(0, 99), 1);
  cells[0] = variant_t::make_int(2);
  write(encode(cells));
  EXPECT_EQ(config_int(0, 99), 1) << "no reload before the reset";
  // Drops what has been logged so far, so that the exact comparison at the end sees the later
  // loads alone.
  take_log();
  // Resetting the game state also unloads this store; the next getter then reads the file again
  // and finds 2.
  reset_game_state();
  EXPECT_FALSE(config_store().loaded());
  EXPECT_EQ(config_int(0, 99), 2);
  cells[245] = variant_t::make_int(0);
  write(encode(cells));
  reset_game_state();
  // The whole log is one line, so loading and verifying in one call reports the wrong guard once.
  config_store().verify();
  EXPECT_EQ(take_log(), "battle\\btConfig(-1): error: mismatch config id. #245 checker5 is 0\r\n")
      << "the check runs again at every load";
}

TEST_F(ConfigStore, ElementsFromMemory) {
  value_writer_t w = value_writer_t::array();
  w.write(true);
  w.write(std::int64_t{-5000000000});
  w.write(0.75);
  const char blob[] = "ab";
  w.write_binary(blob, blob + 2);
  {
    // The block ends the inner writer's life, which closes the object before finish() is called on
    // the outer array.
    auto inner = w.open_object();
    inner.member("k", 1);
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  // A store apart from the program-wide one, filled straight from bytes instead of a file.
  config_store_t store("memory", false, false);
  store.load_from(bytes.data(), bytes.size());
  ASSERT_EQ(store.size(), 5u);
  EXPECT_EQ(store.cell(0)->kind(), variant_t::boolean);
  // The value needs more than 32 bits and must be kept whole in its cell.
  EXPECT_EQ(store.cell(1)->as_int(), -5000000000);
  EXPECT_EQ(store.cell(2)->as_float(), 0.75f);
  // Binary data and objects can't be settings. They still take up ids 3 and 4, so the size stays
  // 5.
  EXPECT_EQ(store.cell(3)->kind(), variant_t::empty);
  EXPECT_EQ(store.cell(4)->kind(), variant_t::empty);
  const std::string log = take_log();
  EXPECT_NE(log.find("unknown config type. 3:binary(size:2)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("unknown config type. 4:{\"k\":1}\r\n"), std::string::npos) << log;

  std::uint32_t counter = 7;
  const std::uint8_t text[] = {0x08, 0x17, 0x01, 'z', 0x80};
  const std::uint8_t* cursor = text;
  const packed_value_t list = packed_parse(cursor, text + sizeof text);
  EXPECT_EQ(read_config_value(*list.at(0), counter).kind(), variant_t::empty);
  // The counter gives the id for the message, 7 here, and moves on even for an element that is
  // refused; otherwise later messages would name the wrong id.
  EXPECT_EQ(counter, 8u);
  EXPECT_NE(take_log().find("unknown config type. 7:z"), std::string::npos);

  config_store_t nothing("nothing", false, false);
  // No bytes at all are handled like a top value of the wrong kind: one message, no cells, and the
  // store counts as loaded.
  nothing.load_from(nullptr, 0);
  EXPECT_TRUE(nothing.loaded());
  EXPECT_EQ(nothing.size(), 0u);
  EXPECT_NE(take_log().find("deserialize. not array \"nothing\""), std::string::npos);
}

}  // namespace
}  // namespace varune
