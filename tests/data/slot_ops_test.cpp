// Copying, exchanging and deleting slots; retries on sharing errors.
#include <gtest/gtest.h>

#include "data/save_file.h"
#include "data/slot_ops.h"
#include "data/thumbnail.h"
#include "sys/image.h"
#include "tests/data/save_fakes.h"
#include "tests/support/log_capture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Sharing errors on one path while the fake clock is below a limit.
std::wstring g_locked_path;
// The hook and the sleep function are free functions with no object to hold their state, so they
// share it with the tests through these globals.
int g_locked_ms = 0;
int g_clock_ms = 0;
int g_steps = 0;
// Counts each file step it is asked about, then answers 32 for the locked path while the clock is
// below the limit and 0 otherwise. The comparison is strict, so a limit of 200 is over when the
// clock reads 200.
std::uint32_t locked_hook(const std::wstring& path) {
  ++g_steps;
  return path == g_locked_path && g_clock_ms < g_locked_ms ? 32u : 0u;
}
// Moves the clock without waiting. A lock can therefore end only because the code under test slept
// between attempts, or because a test changed the limit.
void fake_sleep(unsigned ms) { g_clock_ms += static_cast<int>(ms); }

class SlotOps : public testsupport::SaveFixture {
 protected:
  void SetUp() override {
    SaveFixture::SetUp();
    previous_hook_ = set_file_step_hook(&locked_hook);
    previous_sleep_ = set_retry_sleep(&fake_sleep);
    g_locked_path.clear();
    // Globals keep their values between tests; a limit of 0 means no path is locked until a test
    // asks for it.
    g_clock_ms = g_locked_ms = g_steps = 0;
  }
  void TearDown() override {
    set_file_step_hook(previous_hook_);
    set_retry_sleep(previous_sleep_);
    SaveFixture::TearDown();
  }
  // A saved slot with its thumbnail, titled after it.
  void make_slot(int slot, const std::string& title) {
    save_record_t r;
    r.header.marker = kSaveMarker;
    set_header_text(r.header.title, 64, title.c_str());
    r.section1.assign(100 + slot, static_cast<std::uint8_t>(slot));
    ASSERT_TRUE(write_save_file(slot_file_path(slot), r, true));
    std::vector<std::uint32_t> px(16 * 9, 0xFF000000u + static_cast<std::uint32_t>(slot));
    std::vector<std::uint8_t> bmp;
    ASSERT_TRUE(sys::EncodeBmp(px.data(), 16, 9, false, &bmp));
    const std::vector<std::uint8_t> file = make_thumbnail_file(bmp, slot, false, title);
    std::ofstream(snap_path(slot + 1), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  // The thumbnail file carries the number of its slot, so this fails for one that was copied
  // without being renumbered.
  bool thumbnail_of(int slot, int belongs_to) {
    const std::vector<std::uint8_t> b = testsupport::ReadBytes(snap_path(slot + 1));
    return check_thumbnail(b.data(), b.size(), belongs_to).has_value();
  }
  void expect_no_work_files() {
    for (const auto& e : std::filesystem::directory_iterator(save_dir())) {
      const std::string n = e.path().filename().string();
      EXPECT_EQ(n.find(".bak"), std::string::npos) << n;
      EXPECT_EQ(n.find(".wrk"), std::string::npos) << n;
      EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    }
  }

  file_step_hook_t previous_hook_ = nullptr;
  retry_sleep_t previous_sleep_ = nullptr;
};

TEST_F(SlotOps, CopyRulesAndResults) {
  make_slot(3, "three");
  make_slot(105, "auto");
  make_slot(7, "seven");
  load_slot_headers(true);
  const std::vector<std::uint8_t> three = testsupport::ReadBytes(save_path(4));

  g_steps = 0;
  // The destination comes first and the source second, here and in the calls below.
  EXPECT_TRUE(copy_save_slot(3, 3));
  EXPECT_EQ(g_steps, 0) << "copying onto itself touches nothing";
  EXPECT_FALSE(copy_save_slot(105, 3)) << "automatic slots are not written by copies";
  EXPECT_FALSE(copy_save_slot(4, 50)) << "an empty source";
  EXPECT_FALSE(copy_save_slot(4, 110));

  // An automatic slot is refused as a destination but accepted as a source. The save file must be
  // identical byte for byte, while the thumbnail differs in its slot number and is checked through
  // thumbnail_of.
  ASSERT_TRUE(copy_save_slot(7, 105));
  EXPECT_EQ(testsupport::ReadBytes(save_path(8)), testsupport::ReadBytes(save_path(106)));
  EXPECT_TRUE(thumbnail_of(7, 7)) << "renumbered";
  // The headers are not loaded again, so the copy itself has to update the table entry.
  EXPECT_STREQ(slot_table()[7].header.title, "auto");
  EXPECT_EQ(testsupport::ReadBytes(save_path(4)), three);
  expect_no_work_files();

  // A source without a thumbnail removes the destination's.
  std::filesystem::remove(snap_path(4));
  ASSERT_TRUE(copy_save_slot(7, 3));
  EXPECT_FALSE(std::filesystem::exists(snap_path(8)));
  EXPECT_EQ(testsupport::ReadBytes(save_path(8)), three);
  expect_no_work_files();
}

TEST_F(SlotOps, ExchangeWithAnEmptySlotMovesTheSave) {
  make_slot(4, "four");
  load_slot_headers(true);
  const std::vector<std::uint8_t> four = testsupport::ReadBytes(save_path(5));
  // Taken by value, because the exchange rewrites the table entry that a reference would point to.
  const save_slot_t entry4 = slot_table()[4];
  ASSERT_TRUE(exchange_save_slots(4, 9));
  EXPECT_EQ(testsupport::ReadBytes(save_path(10)), four);
  EXPECT_TRUE(thumbnail_of(9, 9));
  EXPECT_FALSE(std::filesystem::exists(save_path(5)));
  EXPECT_FALSE(std::filesystem::exists(snap_path(5)));
  EXPECT_FALSE(slot_table()[4].present);
  EXPECT_TRUE(slot_table()[9].present);
  EXPECT_STREQ(slot_table()[9].header.title, entry4.header.title);
  expect_no_work_files();

  // Slot 9 now holds "four", so this second exchange has a save on both sides and must swap files,
  // thumbnails and table entries.
  make_slot(2, "two");
  load_slot_headers(true);
  ASSERT_TRUE(exchange_save_slots(2, 9));
  EXPECT_STREQ(slot_table()[2].header.title, "four");
  EXPECT_STREQ(slot_table()[9].header.title, "two");
  EXPECT_TRUE(thumbnail_of(2, 2) && thumbnail_of(9, 9));
  EXPECT_FALSE(exchange_save_slots(10, 11)) << "both empty";
  EXPECT_FALSE(exchange_save_slots(2, 100));
  EXPECT_TRUE(exchange_save_slots(2, 2));
}

TEST_F(SlotOps, SharingErrorsAreRetriedThenGiveUp) {
  make_slot(3, "three");
  make_slot(7, "seven");
  load_slot_headers(true);
  const std::vector<std::uint8_t> seven = testsupport::ReadBytes(save_path(8));
  const std::vector<std::uint8_t> seven_snap = testsupport::ReadBytes(snap_path(8));

  // Held for 200 ms: the 50 ms waits outlast it.
  g_locked_path = slot_file_path(7);
  g_locked_ms = 200;
  ASSERT_TRUE(copy_save_slot(7, 3));
  // The attempts at 0, 50, 100 and 150 ms meet the lock and the one at 200 passes: four waits,
  // with no sleep after the lock has ended.
  EXPECT_EQ(g_clock_ms, 200);
  EXPECT_STREQ(slot_table()[7].header.title, "three");
  expect_no_work_files();

  // Held for good: more than 10 attempts fail, and slot 7 is as it was.
  make_slot(7, "seven");
  load_slot_headers(true);
  g_clock_ms = 0;
  g_locked_path = thumbnail_path(7, L".bmp");
  // Far beyond what the retries can sleep, so the attempt limit ends the copy and not the clock.
  // The lock is on the thumbnail, yet the save file and the table entry must be unchanged as well.
  g_locked_ms = 1 << 30;
  EXPECT_FALSE(copy_save_slot(7, 3));
  EXPECT_EQ(testsupport::ReadBytes(save_path(8)), seven);
  EXPECT_EQ(testsupport::ReadBytes(snap_path(8)), seven_snap);
  EXPECT_STREQ(slot_table()[7].header.title, "seven");
  expect_no_work_files();

  // The delete returns the error of its last attempt, while the copy reports only success or
  // failure.
  EXPECT_EQ(delete_file_retry(thumbnail_path(7, L".bmp")), 32u);
  EXPECT_EQ(delete_file_retry(L""), 3u);
  EXPECT_FALSE(copy_file_retry(L"", slot_file_path(3)));
}

TEST_F(SlotOps, DeleteAndStartUpCleaning) {
  make_slot(6, "six");
  load_slot_headers(true);
  EXPECT_FALSE(delete_save_slot(100));
  g_locked_path = slot_file_path(6);
  g_locked_ms = 1 << 30;
  {
    // A delete the file system refuses is said in one line.
    testsupport::LogCapture log;
    EXPECT_FALSE(delete_save_slot(6));
    // However many attempts were made, the refusal is logged once, with the error code and the
    // path of slot 6, which is file number 7.
    EXPECT_EQ(log.utf8(), "saveload:DeleteSlot: error. 32 \"" + save_path(7).string() + "\"\r\n");
  }
  EXPECT_TRUE(slot_table()[6].present);
  // With a limit of 0 the hook stops reporting the lock, so the same delete now succeeds and takes
  // the thumbnail with it.
  g_locked_ms = 0;
  EXPECT_TRUE(delete_save_slot(6));
  EXPECT_FALSE(std::filesystem::exists(save_path(7)));
  EXPECT_FALSE(std::filesystem::exists(snap_path(7)));
  EXPECT_FALSE(slot_table()[6].present);

  // What a killed run left: temporary files and work files.
  for (const char* n : {"vrn1A2B.tmp", "save112.body.bak", "save112.a.snap.wrk"})
    root.write("documents/QuillfenWorks/brevane_1/save/" + std::string(n), "x");
  // Matches none of the work file patterns, so the cleaning must leave it in place.
  root.write("documents/QuillfenWorks/brevane_1/save/notes.txt", "kept");
  EXPECT_TRUE(recover_interrupt_save());
  expect_no_work_files();
  EXPECT_TRUE(std::filesystem::exists(save_dir() / "notes.txt"));
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
