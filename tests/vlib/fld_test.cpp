/*
 * Exercises fld_t, a table of fixed-size rows that loads its data file on first use, through small
 * files built byte by byte. The helpers compose rows and FLD0 or FLD1 headers, the fixture stores
 * them as .dat files and captures debug output, and each test compares the resulting rows and log
 * lines. A load runs the order pass on rows in file order, then sorts them by key, and find
 * searches the sorted rows. Once tried, a load is not repeated until unload is called.
 */
#include "vlib/vxlFLD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/platform/folders.h"

namespace varune {
namespace VARUNE_TEST_NS {

// A 12-byte test row: key, file position (written by the order pass), value.
struct row_t {
  // A byte array has alignment 1 and no padding, so sizeof(row_t) is exactly the 12 that the
  // headers below record; the fields are read through load_i32.
  std::uint8_t bytes[12];
  std::int32_t key() const { return fld_detail::load_i32(bytes); }
  std::int32_t position() const { return fld_detail::load_i32(bytes + 4); }
  std::int32_t value() const { return fld_detail::load_i32(bytes + 8); }
  // Being static, it has an ordinary function address, which fld_key_less_t takes as a template
  // argument.
  static std::int32_t key_of(const row_t& r) { return r.key(); }
};
using row_less = fld_key_less_t<row_t, std::int32_t, &row_t::key_of>;

// Counts order passes, one for each load of a table_t. It is atomic because the threading test can
// trigger a load from any of its threads.
std::atomic<int> g_order_runs{0};
struct positions_t {
  void operator()(row_t* rows, std::size_t count) const {
    ++g_order_runs;
    // Overwrites the filler in bytes 4 to 7 with the row's index at this moment, which is its
    // place in the file.
    for (std::size_t i = 0; i < count; ++i) fld_detail::store_i32(rows[i].bytes + 4, static_cast<std::int32_t>(i));
  }
};

using table_t = fld_t<row_t, row_less, positions_t>;
using plain_table_t = fld_t<row_t>;

void put32(std::string& s, std::uint32_t v) {
  // Low byte first: 40 becomes the bytes 28 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

std::string rows_of(const std::vector<std::pair<int, int>>& rows) {
  std::string s;
  for (const auto& [key, value] : rows) {
    put32(s, static_cast<std::uint32_t>(key));
    // Filler for the position field; if it is still there after loading, no order pass ran.
    put32(s, 0xEEEEEEEEu);
    put32(s, static_cast<std::uint32_t>(value));
  }
  return s;
}

// The header is 16 bytes: magic, total size including the header, row size and row count. Two
// 12-byte rows give a total of 40. Row size and count are taken as given, so tests can record
// values that do not match the rows.
std::string fld1(const std::string& rows, std::uint32_t row_size, std::uint32_t count) {
  std::string s = "FLD1";
  put32(s, static_cast<std::uint32_t>(16 + rows.size()));
  put32(s, row_size);
  put32(s, count);
  return s + rows;
}

std::string fld0(const std::string& rows) {
  std::string s = "FLD0";
  // This header is only the magic and the total size, 8 bytes, with no row size or count to check.
  put32(s, static_cast<std::uint32_t>(8 + rows.size()));
  return s + rows;
}

class FldTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { log_ += sys::WideToUtf8(t); });
  }
  void TearDown() override { sys::SetDebugOutputHook(previous_); }

  void write(const std::string& name, const std::string& bytes) { root.write("program/data/" + name + ".dat", bytes); }
  // Empties the log as it returns it, so each check sees only the lines written since the previous
  // call.
  std::string take_log() {
    std::string s = log_;
    log_.clear();
    return s;
  }
  // Calling rows() loads the table if needed, so this is often the call that triggers the load.
  static std::vector<std::pair<int, int>> contents(table_t& t) {
    std::vector<std::pair<int, int>> out;
    for (const row_t& r : t.rows()) out.emplace_back(r.key(), r.value());
    return out;
  }

  std::string log_;
  sys::DebugOutputHook previous_;
};

TEST_F(FldTest, RowsAreSortedStablyWithTheirFilePositions) {
  write("btTest", fld1(rows_of({{5, 1}, {2, 2}, {5, 3}, {-1, 4}, {2, 5}}), 12, 5));
  table_t t("btTest");
  // Constructing the table reads nothing; contents() on the next line does the loading.
  EXPECT_TRUE(t.needs_load());
  EXPECT_EQ(contents(t), (std::vector<std::pair<int, int>>{{-1, 4}, {2, 2}, {2, 5}, {5, 1}, {5, 3}}));
  EXPECT_FALSE(t.needs_load());
  // The keys in the file are 5, 2, 5, -1, 2, so sorting brings the rows from positions 3, 1, 4, 0,
  // 2 together in that order.
  EXPECT_EQ(t.rows()[0].position(), 3) << "the order pass sees file order";
  EXPECT_EQ(t.rows()[4].position(), 2);
  ASSERT_NE(t.find(2), nullptr);
  EXPECT_EQ(t.find(2)->value(), 2) << "equal keys: the first in file order";
  EXPECT_EQ(t.find(5)->value(), 1);
  // The misses cover a gap between keys, a key above the last and a key below the first.
  EXPECT_EQ(t.find(3), nullptr);
  EXPECT_EQ(t.find(9), nullptr);
  EXPECT_EQ(t.find(-7), nullptr);
  EXPECT_EQ(take_log(), "");
}

TEST_F(FldTest, HeaderChecksAndTheirLines) {
  struct case_t {
    const char* what;
    std::string bytes;
    std::vector<std::pair<int, int>> rows;
    std::string line;
  };
  const std::string two = rows_of({{1, 10}, {2, 20}});
  std::string wrong_total = fld1(two, 12, 2);
  // Offset 4 holds the low byte of the total size; the other three bytes are zero, so the recorded
  // 40 becomes 99.
  wrong_total[4] = 99;
  std::string short_fld1 = "FLD1";
  // The file is 12 bytes and says so, which gets it past the total size check and on to the header
  // size check.
  put32(short_fld1, 12);
  put32(short_fld1, 12);
  std::string other = fld0(two);
  other[3] = '9';
  // For two rows the read count is (40 - 16) / 12 = 2. A differing recorded count only warns, and
  // the smaller count is used. With "xyz" appended, 27 / 12 is still 2 and the tail is dropped
  // without a message. A differing row size matters only when there are row bytes.
  const case_t cases[] = {
      {"an empty FLD1 with count 0", fld1("", 12, 0), {}, ""},
      {"a larger recorded count", fld1(two, 12, 5), {{1, 10}, {2, 20}},
       "vlib\\vxlFLD(4294967295): warning: element count. read count:2 recorded count:5 btVoice\r\n"},
      {"a smaller recorded count", fld1(two, 12, 1), {{1, 10}},
       "vlib\\vxlFLD(4294967295): warning: element count. read count:2 recorded count:1 btVoice\r\n"},
      {"a recorded count of 0xFFFFFFFF", fld1(two, 12, 0xFFFFFFFFu), {},
       "vlib\\vxlFLD(4294967295): warning: element count. read count:2 recorded count:4294967295 btVoice\r\n"},
      {"another row size", fld1(two, 16, 2), {},
       "vlib\\vxlFLD(4294967295): error: element size. request size:12 recorded size:16 btVoice\r\n"},
      {"another row size without rows", fld1("", 16, 0), {}, ""},
      {"FLD0 with a partial row", fld0(two + "xyz"), {{1, 10}, {2, 20}}, ""},
      {"a partial FLD1 row", fld1(two + "xyz", 12, 2), {{1, 10}, {2, 20}}, ""},
      {"a wrong total size", wrong_total, {},
       "vlib\\vxlFLD(4294967295): error: file size. read size:40 wrote size:99 btVoice\r\n"},
      {"a short file", std::string("FLD1\x07", 5), {}, "vlib\\vxlFLD(4294967295): error: unknown file format. btVoice\r\n"},
      {"a short FLD1 header", short_fld1, {},
       "vlib\\vxlFLD(4294967295): error: header size. read size:12 header size:16 btVoice\r\n"},
      {"an unknown magic", other, {}, "vlib\\vxlFLD(4294967295): error: unknown file version. btVoice\r\n"},
      {"an empty file", "", {}, ""},
  };
  for (const case_t& c : cases) {
    write("btVoice", c.bytes);
    table_t t("btVoice");
    // The contents are read before the log is taken, because the load that writes the line happens
    // here.
    EXPECT_EQ(contents(t), c.rows) << c.what;
    const std::string line = take_log();
    EXPECT_EQ(line, c.line) << c.what;
  }
}

// The counts compare as signed numbers: a recorded count of 2^31 or more is
// negative, so the table has no rows (the warning names it as unsigned).
TEST_F(FldTest, ARecordedCountOfTwoToThe31OrMoreLeavesNoRows) {
  for (const std::uint32_t recorded : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    std::string bytes = fld1(rows_of({{1, 1}, {2, 2}, {3, 3}}), 12, recorded);
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    // Calls the loader directly on a buffer in memory. Only 0x7FFFFFFF stays positive when signed,
    // so there the read count of 3 is the smaller one.
    const fld_rows_t rows = fld_load(data, data + bytes.size(), "btUnit", 12);
    EXPECT_EQ(rows.count, recorded < 0x80000000u ? 3u : 0u) << recorded;
  }
  take_log();
}

TEST_F(FldTest, HeaderlessTablesAreAllRows) {
  write("btRaw", rows_of({{3, 30}, {1, 10}}) + "ab");
  // The false means the file has no header: all 26 bytes are row data, giving two rows and two
  // bytes left over.
  fld_t<row_t, row_less> t("btRaw", false);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.rows()[0].key(), 1);
  EXPECT_EQ(t.rows()[1].position(), static_cast<std::int32_t>(0xEEEEEEEEu)) << "no order pass";

  // No sort: file order.
  write("btPlain", fld1(rows_of({{3, 30}, {1, 10}}), 12, 2));
  plain_table_t p("btPlain");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p.rows()[0].key(), 3);
}

TEST_F(FldTest, MissingFileStaysEmptyUntilUnloaded) {
  table_t t("btLate");
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.begin(), t.end());
  EXPECT_EQ(t.find(1), nullptr);
  EXPECT_NE(take_log().find("File not found."), std::string::npos);
  write("btLate", fld1(rows_of({{1, 10}}), 12, 1));
  // A failed load also counts as done, so the file written just above is not noticed and nothing
  // more is logged.
  EXPECT_EQ(t.size(), 0u) << "not retried while loaded";
  EXPECT_EQ(take_log(), "");
  t.unload();
  EXPECT_TRUE(t.needs_load());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.find(1)->value(), 10);

  // Unloading drops the rows; the file is read again.
  write("btLate", fld1(rows_of({{1, 11}, {2, 22}}), 12, 2));
  t.unload();
  // Unloading a table that is already unloaded is allowed and the next use still loads it.
  t.unload();
  EXPECT_EQ(contents(t), (std::vector<std::pair<int, int>>{{1, 11}, {2, 22}}));
}

TEST_F(FldTest, ThreadsMeetingOnFirstUseLoadOnce) {
  write("btShared", fld1(rows_of({{2, 20}, {1, 10}}), 12, 2));
  for (int round = 0; round < 20; ++round) {
    // A new table each round gives the threads a first use to meet on again.
    table_t t("btShared");
    g_order_runs = 0;
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int i = 0; i < 6; ++i)
      threads.emplace_back([&] {
        // The key 1 is second in the file, so a thread must see the finished, sorted rows to find
        // it.
        const row_t* r = t.find(1);
        if (r && r->value() == 10) ++found;
      });
    // The threads hold references to t and found, so they are joined before either is read or
    // destroyed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(g_order_runs.load(), 1);
    EXPECT_EQ(found.load(), 6);
  }
}

}  // namespace
}  // namespace varune
