// Save files and the slot table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/zf.h"
#include "sys/file.h"
#include "sys/menu.h"
#include "tests/data/record_builder.h"
#include "tests/data/save_fakes.h"
#include "tests/support/log_capture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Copies the bytes because the offset need not be aligned. The caller makes sure that four bytes
// are there.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Gives an empty vector when the blob does not unpack, so a size check in the test catches it.
std::vector<std::uint8_t> unzip(const std::vector<std::uint8_t>& blob) {
  std::uint32_t size = 0;
  sys::LocalBlock raw = ZipToByte(blob.data(), blob.size(), &size);
  return raw ? std::vector<std::uint8_t>(raw.data(), raw.data() + size) : std::vector<std::uint8_t>{};
}

// Packs any image, valid or not, so that tests can put a damaged save inside a sound blob.
std::vector<std::uint8_t> zip(const std::vector<std::uint8_t>& image) {
  std::uint32_t size = 0;
  sys::LocalBlock blob = ByteToZip(image.data(), -1, static_cast<std::uint32_t>(image.size()), &size);
  return {blob.data(), blob.data() + size};
}

// FILETIME of a UTC calendar time.
std::uint64_t filetime_of(int y, int mo, int d, int h, int mi) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  // timegm reads the fields as UTC whatever the local zone is. The sum moves the start from 1970
  // back to 1601, and the factor turns seconds into steps of 100 ns.
  return (static_cast<std::uint64_t>(timegm(&t)) + 11644473600ull) * 10000000ull;
}

// A record with every stored part filled. It builds on the current game state, so it needs the
// reset that the fixture does.
save_record_t sample_record() {
  save_record_t r;
  r.header.marker = kSaveMarker;
  r.header.product_ver = 0x01020304;
  set_header_text(r.header.product_name, 64, "brevane_1");
  // Longer than the 64-byte field on purpose: 63 letters and the closing NUL remain.
  set_header_text(r.header.title, 64, std::string(80, 'T').c_str());
  set_header_text(r.header.filename, 32, "story01");
  set_header_text(r.header.label, 32, "scene_a");
  r.section1 = build_script_chunk({{"Tuisou01", 1}, {"SystemFlag", 0x1122334455667788ull}});
  testsupport::BuildRecord({.variables = 12});
  // Appended behind the script chunk, so section 1 holds both, chunk first.
  write_game_record(r.section1);
  r.chunks = {{0, 12}, {12, 99}};
  r.section2 = {1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2};
  return r;
}

using SaveFile = testsupport::SaveFixture;

// Checks the file twice: byte by byte at fixed offsets, then through the reader. The first half
// catches a layout change that writer and reader would make together.
TEST_F(SaveFile, WritesOneBlobAndReadsItBack) {
  const save_record_t r = sample_record();
  const std::wstring path = slot_file_path(0);
  ASSERT_TRUE(write_save_file(path, r, true));
  const std::vector<std::uint8_t> blob = testsupport::ReadBytes(save_path(1));
  ASSERT_GE(blob.size(), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.begin() + 4), (std::vector<std::uint8_t>{0x5A, 0x46, 1, 0}));
  const std::vector<std::uint8_t> image = unzip(blob);
  // A 208-byte header, then each section behind its own 4-byte length.
  ASSERT_EQ(image.size(), 208 + 4 + r.section1.size() + 4 + r.section2.size());
  // The blob's second word states the unpacked size, and the image's first word repeats it.
  EXPECT_EQ(u32_at(blob, 4), image.size());
  EXPECT_EQ(u32_at(image, 0), image.size());
  EXPECT_EQ(u32_at(image, 4), 5u);
  EXPECT_EQ(u32_at(image, 8), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(image, 12), 0x01020304u);
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 16), "brevane_1");
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(image.data() + 80)), 63u);
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 144), "story01");
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 176), "scene_a");
  EXPECT_EQ(u32_at(image, 208), r.section1.size());
  EXPECT_EQ(u32_at(image, 212), kScriptChunkMagic);
  EXPECT_EQ(u32_at(image, 216), 1u);
  // The chunk starts with three words, 12 bytes. Each variable adds its name with a NUL and an
  // 8-byte value: 8 + 1 + 8 and 10 + 1 + 8, so 48 in all.
  EXPECT_EQ(u32_at(image, 220), 12u + 9 + 8 + 11 + 8);
  EXPECT_EQ(u32_at(image, 212 + r.section1.size()), r.section2.size());

  save_record_t back;
  ASSERT_TRUE(read_save_file(path, back));
  save_header_t want = r.header;
  // The sample never sets its size; the writer fills it in. The expected header needs it before
  // the whole struct is compared.
  want.size = static_cast<std::uint32_t>(image.size());
  EXPECT_EQ(std::memcmp(&back.header, &want, sizeof want), 0);
  EXPECT_EQ(back.section1, r.section1);
  EXPECT_EQ(back.section2, r.section2);
  // The chunk list is not stored in the file, so it comes back empty although the sample had two
  // entries.
  EXPECT_TRUE(back.chunks.empty());
}

// Builds an image by hand. The stated lengths and the number of bytes really present are separate
// arguments, so a case can state a length that is wrong.
std::vector<std::uint8_t> image_with(std::uint32_t version, std::uint32_t len1, std::size_t real1, std::uint32_t len2,
                                     std::size_t real2) {
  std::vector<std::uint8_t> img(208, 0);
  const std::uint32_t header_size = 208;
  std::memcpy(img.data(), &header_size, 4);
  std::memcpy(img.data() + 4, &version, 4);
  const std::uint32_t marker = kSaveMarker;
  std::memcpy(img.data() + 8, &marker, 4);
  std::memset(img.data() + 80, 'a', 64);   // no NUL in the title
  std::memset(img.data() + 144, 'b', 32);  // nor in file name and label
  std::memset(img.data() + 176, 'c', 32);
  img.resize(212);
  std::memcpy(img.data() + 208, &len1, 4);
  img.insert(img.end(), real1, 0x11);
  img.resize(img.size() + 4);
  // Section 1 varies in length, so the second length word is placed counting from the end.
  std::memcpy(img.data() + img.size() - 4, &len2, 4);
  img.insert(img.end(), real2, 0x22);
  return img;
}

TEST_F(SaveFile, ReadsOldAndDamagedImagesOrSaysWhyNot) {
  // len1 and len2 are what the image claims, real1 and real2 what it holds, want1 and want2 the
  // section sizes after reading. A bad section 2 is dropped and the rest still read; a bad section
  // 1 refuses the image.
  struct Case {
    const char* what;
    std::uint32_t version, len1;
    std::size_t real1;
    std::uint32_t len2;
    std::size_t real2;
    std::size_t want1, want2;
    const char* why;  // empty: read
  } cases[] = {
      {"whole", 5, 10, 10, 6, 6, 10, 6, ""},
      {"version 1: no section 2", 1, 10, 10, 6, 6, 10, 0, ""},
      {"section 2 past the end", 5, 10, 10, 60, 6, 10, 0, ""},
      {"empty section 1", 5, 0, 0, 6, 6, 0, 6, ""},
      {"section 1 past the end", 5, 1000, 10, 6, 6, 0, 0, "section 1 runs past the end of the image"},
      {"section 1 one byte past", 5, 21, 10, 6, 6, 0, 0, "section 1 runs past the end of the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With 10 and 6 real bytes the image has 212 + 10 + 4 + 6 = 232 bytes, so 20 follow the first
    // length word. A stated length of 21 is therefore the smallest one that runs past the end.
    const std::vector<std::uint8_t> blob = zip(image_with(c.version, c.len1, c.real1, c.len2, c.real2));
    save_record_t r;
    std::string why;
    EXPECT_EQ(read_save_blob(blob.data(), blob.size(), r, &why), c.why[0] == 0);
    EXPECT_EQ(why, c.why);
    // A refused image must leave both sections empty, not half filled.
    EXPECT_EQ(r.section1.size(), c.want1);
    EXPECT_EQ(r.section2.size(), c.want2);
    if (!c.why[0]) {
      // The image fills these fields without a NUL, so the reader has to end them itself, at the
      // cost of the last letter.
      EXPECT_EQ(std::strlen(r.header.title), 63u);
      EXPECT_EQ(std::strlen(r.header.filename), 31u);
      EXPECT_EQ(std::strlen(r.header.label), 31u);
    }
  }
  // Blobs that do not read at all.
  std::vector<std::uint8_t> huge = zip(image_with(5, 0, 0, 0, 0));
  // One byte over the limit. The stream itself stays intact, so the refusal comes from the stated
  // size alone.
  const std::uint32_t claim = (64u << 20) + 1;
  std::memcpy(huge.data() + 4, &claim, 4);
  std::vector<std::uint8_t> broken = zip(image_with(5, 10, 10, 6, 6));
  // Byte 12 is the first one after the blob header. Deflate reads its lowest bit as "last block"
  // and the next two as the block type, here 3.
  broken[12] = 0x07;  // a final block of the reserved type
  std::vector<std::uint8_t> cut = zip(image_with(5, 10, 10, 6, 6));
  cut.resize(cut.size() / 2);
  // Whole images that are no save: no size in the header, no save marker.
  std::vector<std::uint8_t> no_size = image_with(5, 10, 10, 6, 6), no_marker = no_size;
  // Both images still pack and unpack well, so the reader gets as far as the header checks.
  std::fill(no_size.begin(), no_size.begin() + 4, 0);
  std::fill(no_marker.begin() + 8, no_marker.begin() + 12, 0);
  const struct {
    const char* what;
    std::vector<std::uint8_t> blob;
    const char* why;
  } refused[] = {
      {"too short", {0x5A, 0x46, 1, 0}, "the file is shorter than 12 bytes"},
      {"not a blob", std::vector<std::uint8_t>(40, 0x01), "the compressed data is damaged"},
      {"broken stream", broken, "the compressed data is damaged"},
      {"cut blob", cut, "the compressed data is damaged"},
      {"claimed above 64 MiB", huge, "the stated image size is too large"},
      {"image under 212 bytes", zip(std::vector<std::uint8_t>(211, 0)), "the image is shorter than 212 bytes"},
      {"no size in the header", zip(no_size), "the header's size word is 0"},
      {"no save marker", zip(no_marker), "the header lacks the save marker"},
  };
  // The reason is compared as well, which fixes the order of the checks: the 211 zero bytes also
  // lack a size word, yet they are refused for their length.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    save_record_t r;
    std::string why;
    EXPECT_FALSE(read_save_blob(c.blob.data(), c.blob.size(), r, &why));
    EXPECT_EQ(why, c.why);
  }
  save_record_t r;
  std::string why;
  // Nothing was written to slot 5 in this fresh folder; a missing file has its own reason, apart
  // from damage.
  EXPECT_FALSE(read_save_file(slot_file_path(5), r, &why));
  EXPECT_EQ(why, "there is no such file");
}

// The fixture argument is not read. The path comes from slot_file_path, so the helper needs the
// save folder of a running fixture.
void write_slot(const testsupport::SaveFixture&, int slot, std::uint32_t marker, const char* title) {
  save_record_t r;
  r.header.marker = marker;
  set_header_text(r.header.title, 64, title);
  r.section1 = {1, 2, 3};
  ASSERT_TRUE(write_save_file(slot_file_path(slot), r, true));
}

TEST_F(SaveFile, ScansSlotsAndPicksTheBoldItems) {
  write_slot(*this, 2, kSaveMarker, "two");
  write_slot(*this, 5, kSaveMarker, "five");
  // A complete file with a wrong marker, which must not count as a save.
  write_slot(*this, 7, 0x12345678, "bad marker");
  write_slot(*this, 103, kSaveMarker, "auto 3");
  write_slot(*this, 101, kSaveMarker, "auto 1");
  root.write("documents/QuillfenWorks/brevane_1/save/save010.dat", "short");
  const auto same = std::filesystem::file_time_type::clock::now();
  // These are file numbers, so they mean slots 2, 5, 103 and 101. One shared time forces a tie
  // within both ranges.
  for (int n : {3, 6, 104, 102}) std::filesystem::last_write_time(save_path(n), same);
  load_slot_headers(true);
  const std::vector<save_slot_t>& t = slot_table();
  EXPECT_TRUE(t[2].present && t[5].present && t[103].present);
  EXPECT_FALSE(t[7].present) << "a marker other than 0xFFFFFFFF";
  EXPECT_TRUE(t[7].damaged);
  EXPECT_FALSE(t[9].present);
  EXPECT_STREQ(t[5].header.title, "five");
  // Equal times: the lower slot wins, in both ranges.
  EXPECT_EQ(find_newest_slot(0, 100), 2);
  EXPECT_EQ(find_newest_slot(100, 110), 101);
  // The end of the range is left out: slots 3 and 4 are empty, and slot 5, which is present, does
  // not count.
  EXPECT_EQ(find_newest_slot(3, 5), -1);

  // A later scan that is not forced keeps the table.
  std::filesystem::remove(save_path(3));
  // Slot 2's file is gone by now, so its entry can be present just because the folder was not read
  // again.
  load_slot_headers(false);
  EXPECT_TRUE(slot_table()[2].present);
  // A file that cannot be read (slot 5's, now the first one read) shows
  // as damaged, not as empty.
  sys::InjectReadFault(0, EACCES);
  load_slot_headers(true);
  // Ends the injected fault so that it cannot reach later reads.
  sys::InjectReadFault(-1, 0);
  EXPECT_TRUE(slot_table()[5].damaged);
  EXPECT_FALSE(slot_table()[5].present);
  // The fault hit a single read; the slots after it were scanned as usual.
  EXPECT_TRUE(slot_table()[103].present);
}

// A slot file that is there but does not read as a save is no empty slot:
// it is marked damaged, its bytes are kept beside it and one line says so.
// So is a whole blob whose header has no size or lacks the save marker, and
// a folder in a slot file's place is damaged too.
TEST_F(SaveFile, ADamagedSlotFileIsMarkedKeptAsideAndSaidOnce) {
  std::string noise(3000, '\0');
  // Repeatable noise. It begins with byte 0x01, so as a file it is no blob, and packed it stays
  // longer than the 40 bytes kept below.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u + 13u) >> 3);
  const std::vector<std::uint8_t> whole = zip(std::vector<std::uint8_t>(noise.begin(), noise.end()));
  ASSERT_GT(whole.size(), 40u);
  const std::string cut(whole.begin(), whole.begin() + 40);  // a blob whose stream stops early
  // Makes a blob that unpacks well but has the given header words. The size word is overwritten
  // after the image is built, since building fills it in. For two empty sections the true size is
  // 208 + 4 + 4 = 216.
  auto blob_of = [](std::uint32_t size_word, std::uint32_t marker) {
    save_record_t r;
    r.header.marker = marker;
    std::vector<std::uint8_t> image = build_save_image(r);
    std::memcpy(image.data(), &size_word, 4);
    const std::vector<std::uint8_t> blob = zip(image);
    return std::string(blob.begin(), blob.end());
  };
  struct row_t {
    int slot;
    std::string bytes;
    const char* why;
  } const rows[] = {{2, noise, "the compressed data is damaged"},
                    {9, "short", "the file is shorter than 12 bytes"},
                    {11, cut, "the compressed data is damaged"},
                    {7, blob_of(216, 0x12345678), "the header lacks the save marker"},
                    {8, blob_of(0, kSaveMarker), "the header's size word is 0"}};
  for (const row_t& r : rows)
    root.write("documents/QuillfenWorks/brevane_1/save/" + save_path(r.slot + 1).filename().string(), r.bytes);
  // File number 13 belongs to slot 12.
  std::filesystem::create_directories(save_path(13));
  testsupport::LogCapture log;
  load_slot_headers(true);
  EXPECT_TRUE(slot_table()[12].damaged) << "a folder in the file's place";
  EXPECT_EQ(slot_item_text(12), "データ破損");
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.slot);
    EXPECT_TRUE(slot_table()[r.slot].damaged);
    EXPECT_FALSE(slot_table()[r.slot].present);
    EXPECT_EQ(slot_item_text(r.slot), "データ破損");
    // The suffix goes behind the full name, so slot 2 gives save003.dat.damaged.
    const std::filesystem::path kept = save_path(r.slot + 1).string() + ".damaged";
    const std::vector<std::uint8_t> copy = testsupport::ReadBytes(kept);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), r.bytes);
    EXPECT_TRUE(log.contains(save_path(r.slot + 1).filename().string() + "\" does not read (" + r.why + ")"))
        << log.utf8();
  }
  // Scanned again, the same bytes are not kept or said again.
  log.clear();
  load_slot_headers(true);
  EXPECT_TRUE(slot_table()[2].damaged);
  EXPECT_FALSE(log.contains("does not read")) << log.utf8();

  // A save written over a damaged file that no scan saw keeps it first,
  // one without the save marker too.
  const struct {
    int slot;
    std::string bytes;
  } unseen[] = {{4, noise.substr(0, 900)}, {5, blob_of(216, 0)}};
  for (const auto& u : unseen) {
    SCOPED_TRACE(u.slot);
    root.write("documents/QuillfenWorks/brevane_1/save/" + save_path(u.slot + 1).filename().string(), u.bytes);
    // No scan runs between the two writes, so it is the saving itself that must set the old bytes
    // aside before it replaces them.
    write_slot(*this, u.slot, kSaveMarker, "new");
    const std::vector<std::uint8_t> kept = testsupport::ReadBytes(save_path(u.slot + 1).string() + ".damaged");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), u.bytes);
    // Keeping the old bytes must not disturb the new save, which has to read back from the usual
    // path.
    save_record_t back;
    EXPECT_TRUE(read_save_file(slot_file_path(u.slot), back));
    EXPECT_STREQ(back.header.title, "new");
  }
  // Read as a load reads it, a blob without the marker is refused.
  save_record_t back;
  std::string why;
  // File save007.dat is slot 6, which no earlier step of this test has used.
  root.write("documents/QuillfenWorks/brevane_1/save/save007.dat", blob_of(216, 0));
  EXPECT_FALSE(read_save_file(slot_file_path(6), back, &why));
  EXPECT_EQ(why, "the header lacks the save marker");
}

TEST_F(SaveFile, AutomaticCursorFollowsTheNewestRingSlot) {
  // The older time is one second back, as 10,000,000 steps of 100 ns make a second.
  const std::uint64_t T = filetime_of(2024, 5, 1, 12, 0), older = T - 10000000;
  // Automatic slots form a ring from 100 to 109, so 100 follows 109. With equal times in both, an
  // older save in 101 makes 100 the newest; with 101 empty it is 109. An empty ring also gives
  // 109.
  struct Case {
    std::vector<std::pair<int, std::uint64_t>> slots;
    int want;
  } cases[] = {
      {{{100, T}, {101, T}}, 101},
      {{{100, T}, {101, older}, {109, T}}, 100},
      {{{100, T}, {109, T}}, 109},
      {{{100, older}, {105, T}, {106, T}}, 106},
      {{}, 109},
  };
  for (const Case& c : cases) {
    // The folder is empty, so a forced scan wipes the entries that the previous case put into the
    // table by hand.
    load_slot_headers(true);
    for (const auto& [slot, time] : c.slots) {
      slot_table()[slot].present = 1;
      slot_table()[slot].saved_at = time;
    }
    choose_auto_slot();
    EXPECT_EQ(auto_slot_cursor(), c.want) << c.slots.size();
  }
}

TEST_F(SaveFile, MenuItemsShowDateTimeAndTitle) {
  testsupport::ScopedEnv tz("TZ", "UTC");
  // The C library may keep the old zone until it is told to read TZ again.
  tzset();
  // The File popup: the load menu and the save menu, each grouping slots.
  auto file = std::unique_ptr<sys::Menu>(sys::CreatePopupMenu());
  sys::HMENU load = sys::CreatePopupMenu(), save = sys::CreatePopupMenu();
  sys::HMENU load_group = sys::CreatePopupMenu(), save_group = sys::CreatePopupMenu();
  // Four ordinary slots and one automatic. The command number is the base plus the slot, which is
  // how an item is found again; the text "x" is there to be replaced.
  for (int s : {0, 1, 2, 3, 105}) {
    sys::AppendMenuW8(load_group, sys::MF_STRING, kLoadCommandBase + s, "x");
    sys::AppendMenuW8(save_group, sys::MF_STRING, kSaveCommandBase + s, "x");
  }
  sys::AppendMenuW8(load, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(load_group), "1");
  sys::AppendMenuW8(save, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(save_group), "1");
  sys::AppendMenuW8(file.get(), sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(load), "load");
  sys::AppendMenuW8(file.get(), sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(save), "save");

  load_slot_headers(true);
  save_slot_t& s2 = slot_table()[2];
  s2.present = 1;
  // One minute before midnight at the end of January: in a zone ahead of UTC the item would show a
  // February date.
  s2.saved_at = filetime_of(2024, 1, 31, 23, 59);
  set_header_text(s2.header.title, 64, "\x8F\xCD");  // 章 in CP932
  scan_save_headers(file.get());
  const sys::MenuItem* load2 = file->Find(kLoadCommandBase + 2);
  EXPECT_EQ(load2->text, "2024/01/31 23:59 章");
  EXPECT_TRUE(load2->state & kMenuDefaultState) << "slots 0 and 1 are empty: slot 2 is the newest";
  // A filled slot can still be saved over, while an empty one, checked below, can be saved to but
  // not loaded.
  EXPECT_FALSE(file->Find(kSaveCommandBase + 2)->state & sys::MF_GRAYED);
  EXPECT_EQ(file->Find(kLoadCommandBase + 0)->text, "データ無し");
  EXPECT_TRUE(file->Find(kLoadCommandBase + 0)->state & sys::MF_GRAYED);
  EXPECT_FALSE(file->Find(kSaveCommandBase + 0)->state & sys::MF_GRAYED);
  EXPECT_TRUE(file->Find(kSaveCommandBase + 105)->state & sys::MF_GRAYED) << "automatic slots are never saved to";

  // Slot 3 becomes newer: the bold state moves; a null menu is the last one.
  slot_table()[3] = s2;
  // One second later is enough to be newest, although the minutes shown in the menu stay the same.
  slot_table()[3].saved_at += 10000000;
  scan_save_headers(nullptr);
  EXPECT_FALSE(file->Find(kLoadCommandBase + 2)->state & kMenuDefaultState);
  EXPECT_TRUE(file->Find(kLoadCommandBase + 3)->state & kMenuDefaultState);
  scan_save_headers(nullptr);
  tzset();
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
