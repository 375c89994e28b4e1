// Saving and loading the game, headless, through recording story and shell
// ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "data/slot_ops.h"
#include "platform/zf.h"
#include "sys/file.h"
#include "vlib/packed_writer.h"
#include "tests/data/record_builder.h"
#include "tests/data/save_fakes.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

double g_now = 100.0;
double fake_seconds() { return g_now; }

class SaveLoad : public testsupport::SaveFixture {
 protected:
  void SetUp() override {
    SaveFixture::SetUp();
    previous_clock_ = set_saveload_clock(&fake_seconds);
    g_now = 100.0;
    story.vars = {{"Flag", 7}, {"MazeID", 3}};
    testsupport::BuildRecord({.variables = 5});
  }
  void TearDown() override {
    set_saveload_clock(previous_clock_);
    SaveFixture::TearDown();
  }
  bool has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  }
  // The title stored in a slot's file.
  std::string title_of(int slot) {
    save_record_t r;
    return read_save_file(slot_file_path(slot), r) ? std::string(r.header.title) : std::string("<none>");
  }

  seconds_clock_t previous_clock_ = nullptr;
};

TEST_F(SaveLoad, SavePointsFillTheRingAndWrap) {
  for (int i = 0; i < 11; ++i) {
    const std::string title = "point " + std::to_string(i);
    ASSERT_EQ(save_game(title.c_str(), nullptr, true, true, false, 0), kSaveDone);
    EXPECT_EQ(auto_slot_cursor(), 100 + i % 10);
    EXPECT_EQ(title_of(100 + i % 10), title);
  }
  EXPECT_TRUE(std::filesystem::exists(save_path(980))) << "the global game data follows the automatic saves";
  EXPECT_EQ(pending_thumbnails().size(), 11u);
  EXPECT_TRUE(slot_table()[100].present);
  EXPECT_TRUE(shell.boxes.empty()) << "automatic saves ask nothing";

  // A save within 1 s of loading the cursor's slot reuses it; later ones
  // move on.
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 100, false), kSaveDone);
  g_now += 0.5;
  ASSERT_EQ(save_game("again", nullptr, true, true, false, 0), kSaveDone);
  EXPECT_EQ(title_of(100), "again");
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 100, false), kSaveDone);
  g_now += 1.5;
  ASSERT_EQ(save_game("later", nullptr, true, true, false, 0), kSaveDone);
  EXPECT_EQ(title_of(100), "again");
  EXPECT_EQ(title_of(101), "later");
}

TEST_F(SaveLoad, SaveGameKeepsTheSavePointsHalfWithoutTitle) {
  ASSERT_EQ(save_game("*keep", "label_x", false, true, false, 0), kSaveDone);
  EXPECT_STREQ(normal_record().header.title, "") << "a title starting with * keeps the old one";
  EXPECT_STREQ(normal_record().header.label, "label_x");
  EXPECT_STREQ(normal_record().header.filename, "story01");
  ASSERT_EQ(save_game("Chapter", nullptr, false, true, false, 0), kSaveDone);
  EXPECT_STREQ(normal_record().header.label, "scene_a") << "no label: the top frame's";
  const std::uint32_t chunk = normal_record().chunks.at(0).second;
  // Without a title the script half stays that of the save point.
  story.vars["Flag"] = 99;
  ASSERT_EQ(save_game(nullptr, nullptr, false, true, false, 0), kSaveDone);
  ASSERT_EQ(normal_record().chunks.size(), 2u);
  EXPECT_EQ(normal_record().chunks[0].second, chunk);
  std::vector<script_variable_t> vars;
  ASSERT_TRUE(parse_script_chunk(normal_record().section1.data(), chunk, vars));
  EXPECT_EQ(vars, (std::vector<script_variable_t>{{"Flag", 7}, {"MazeID", 3}}));
}

TEST_F(SaveLoad, LoadReentersTheScriptAndReplays) {
  story.no_label = true;
  story.pages = 4;
  story.choice_list = {11, 22};
  ASSERT_EQ(save_game("Chapter", nullptr, false, false, true, 0), kSaveDone);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveDone);
  const std::int32_t saved = get_ivalue(3);
  reset_game_state();
  story.vars.clear();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 3, true), kSaveDone);
  EXPECT_EQ(story.calls, (std::vector<std::string>{"end_story", "replace_script_variables", "set_resume_flags",
                                                   "script_init", "run_script story01 scene_a", "call load_init",
                                                   "start_replay 4 2"}));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"se001", "stop_music"}));
  EXPECT_EQ(story.vars.at("Flag"), 7u);
  EXPECT_EQ(get_ivalue(3), saved) << "the game record is back";
  EXPECT_EQ(last_loaded_slot(), 3);

  // A version 1 file loads without replay; a script that cannot run skips it too.
  save_record_t old;
  ASSERT_TRUE(read_save_file(slot_file_path(3), old));
  old.header.version = 1;
  ASSERT_TRUE(write_save_file(slot_file_path(4), old, true));
  story.calls.clear();
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 4, false), kSaveDone);
  EXPECT_FALSE(has(story.calls, "start_replay 4 2"));
  EXPECT_TRUE(has(story.calls, "call load_init"));
  // A script that cannot be entered, once the running game has ended, is a
  // failed load, not a done one: no story would run.
  story.calls.clear();
  story.script_runs = false;
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 3, false), kSaveBadRecord);
  EXPECT_FALSE(last_load_kept_game());
  EXPECT_NE(log.find("saveload:LoadGameData: error. the script \"story01\" could not be entered at \"scene_a\""),
            std::string::npos);
  EXPECT_FALSE(has(story.calls, "call load_init"));
  EXPECT_FALSE(has(story.calls, "start_replay 4 2"));

  // Missing file and unknown ids.
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 50, true), kLoadMissing);
  EXPECT_EQ(shell.boxes.back(), "警告！|");
  EXPECT_EQ(LoadGameData(123, true), kSaveNoSlot);
  EXPECT_EQ(SaveGameData(kLoadCommandBase, true, false), kSaveNoSlot);
}

TEST_F(SaveLoad, OverwriteQuestionFollowsAskAndForce) {
  ASSERT_EQ(save_game("New", nullptr, false, false, true, 0), kSaveDone);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveDone);
  EXPECT_TRUE(shell.boxes.empty()) << "force never asks";
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 3, false, false), kSaveRefused) << "not asked: refused";
  for (int i = 0; i < 2; ++i) {
    shell.answer = 1;
    EXPECT_EQ(SaveGameData(kSaveCommandBase + 3, true, false), kSaveDone);
  }
  ASSERT_EQ(shell.boxes.size(), 4u) << "asked each time, then told it was saved";
  EXPECT_EQ(shell.boxes[0], "確認|   『New』を\r\n004『New』に\r\n上書き保存します。よろしいですか？");
  EXPECT_EQ(shell.boxes[1], "お知らせ|ゲームデータを保存しました。");
  shell.answer = 2;
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 3, true, false), kSaveRefused);
  shell.boxes.clear();
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveDone);
  EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(SaveLoad, InterruptSaveIsLoadedOnceAndRecovered) {
  ASSERT_EQ(save_game("Camp", "resume", true, false, true, 1), kSaveDone);
  ASSERT_TRUE(std::filesystem::exists(save_path(111)));
  const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(save_path(111));
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 110, false), kSaveDone);
  EXPECT_FALSE(std::filesystem::exists(save_path(111)));
  EXPECT_EQ(testsupport::ReadBytes(save_path(311)), bytes);
  EXPECT_FALSE(slot_table()[110].present);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 110, false), kLoadMissing);

  EXPECT_TRUE(recover_interrupt_save());
  EXPECT_EQ(testsupport::ReadBytes(save_path(111)), bytes);
  EXPECT_FALSE(std::filesystem::exists(save_path(311)));
  EXPECT_TRUE(slot_table()[110].present);

  // A copy that cannot be made keeps save111 in place.
  std::filesystem::create_directories(save_path(311));
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 110, false), kSaveDone);
  EXPECT_EQ(testsupport::ReadBytes(save_path(111)), bytes);
  EXPECT_TRUE(slot_table()[110].present);
}

TEST_F(SaveLoad, FailedWritesLeaveTheOldFile) {
  ASSERT_EQ(save_game("Old", nullptr, true, false, true, 0), kSaveDone);  // slot 100
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveDone);
  const std::vector<std::uint8_t> old_normal = testsupport::ReadBytes(save_path(4));
  const std::vector<std::uint8_t> old_auto = testsupport::ReadBytes(save_path(101));

  ASSERT_EQ(save_game("New", nullptr, false, false, true, 0), kSaveDone);
  sys::InjectWriteFault(0, ENOSPC);
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 3, true, true), kSaveWriteFailed);
  sys::InjectWriteFault(-1, 0);
  ASSERT_EQ(shell.boxes.size(), 1u);
  EXPECT_EQ(shell.boxes[0].rfind("警告！|ゲームデータの保存に失敗しました。", 0), 0u);
  EXPECT_EQ(testsupport::ReadBytes(save_path(4)), old_normal);
  EXPECT_NE(log.find("saveload:SaveGameData: error. Normal game data(3) save error."), std::string::npos);

  // An automatic slot: logged, yet the entry reads as saved and the result is 0.
  slot_table()[100].present = 0;
  sys::InjectWriteFault(0, ENOSPC);
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 100, true, false), kSaveDone);
  sys::InjectWriteFault(-1, 0);
  EXPECT_NE(log.find("saveload:SaveGameData: error. Auto game data(100) save error."), std::string::npos);
  EXPECT_TRUE(slot_table()[100].present);
  EXPECT_STREQ(slot_table()[100].header.title, "New");
  EXPECT_EQ(testsupport::ReadBytes(save_path(101)), old_auto);

  // The global copy and the direct write both fail.
  std::filesystem::remove(save_path(980));
  std::filesystem::create_directories(save_path(980) / "blocked");
  EXPECT_EQ(SaveGameData(kSaveCommandBase + 101, false, false), kSaveDone);
  EXPECT_NE(log.find("saveload:SaveGameData: error. Global game data(980) save error."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(save_path(102)));
}

// The slots are read again from the files whenever a screen opens: a
// save's file carries the save's time, and a copy the time of the save it
// copies, so that the slot reads as saved when it was.
std::uint64_t noon_2026() { return 134117424000000000ull; }
TEST_F(SaveLoad, ASlotReadAgainKeepsTheTimeOfItsSave) {
  const filetime_clock_t previous = set_filetime_clock(&noon_2026);
  ASSERT_EQ(save_game("Timed", nullptr, false, false, true, 0), kSaveDone);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 7, false, true), kSaveDone);
  set_filetime_clock(previous);
  EXPECT_EQ(slot_table()[7].saved_at, noon_2026());
  ASSERT_TRUE(copy_save_slot(8, 7));
  load_slot_headers(true);
  EXPECT_EQ(slot_table()[7].saved_at, noon_2026());
  EXPECT_EQ(slot_table()[8].saved_at, noon_2026());
}

TEST_F(SaveLoad, HostileScriptNamesAreRefused) {
  for (const char* name : {"../evil", "a/b", "a\\b", "c:evil", "/etc/passwd", "..", "x..y"}) {
    SCOPED_TRACE(name);
    story.frame_script = name;
    ASSERT_EQ(save_game("Bad", nullptr, false, false, true, 0), kSaveDone);
    ASSERT_EQ(SaveGameData(kSaveCommandBase + 8, false, true), kSaveDone);
    story.calls.clear();
    EXPECT_EQ(LoadGameData(kLoadCommandBase + 8, false), kSaveBadRecord);
    EXPECT_TRUE(story.calls.empty()) << "refused before the story ends";
    EXPECT_NE(log.find("saveload:LoadGameData: error. Bad script name"), std::string::npos);
  }
  EXPECT_TRUE(plain_script_name("story01"));
  EXPECT_TRUE(plain_script_name("第一章"));
}

TEST_F(SaveLoad, BrokenScriptChunkAnswers3) {
  save_record_t r;
  r.header.marker = kSaveMarker;
  r.section1 = {'N', 'O', 'P', 'E', 1, 0, 0, 0, 12, 0, 0, 0};
  ASSERT_TRUE(write_save_file(slot_file_path(9), r, true));
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 9, false), kSaveBadRecord);
  EXPECT_NE(log.find("script:LoadScriptData: error. Script::SetData"), std::string::npos);
  EXPECT_NE(log.find("saveload:LoadGameData: error. LoadScriptData"), std::string::npos);
  // A good chunk followed by a broken game record.
  r.section1 = build_script_chunk({{"A", 1}});
  r.section1.push_back(0xFF);
  ASSERT_TRUE(write_save_file(slot_file_path(9), r, true));
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 9, false), kSaveBadRecord);
  EXPECT_EQ(story.vars, (std::map<std::string, std::uint64_t>{{"Flag", 7}, {"MazeID", 3}})) << "nothing restored";
}

// Every file of a folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> folder_bytes(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = testsupport::ReadBytes(e.path());
  return files;
}

void write_blob(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> zipped(const std::vector<std::uint8_t>& image) {
  std::uint32_t size = 0;
  sys::LocalBlock blob = ByteToZip(image.data(), -1, static_cast<std::uint32_t>(image.size()), &size);
  return {blob.data(), blob.data() + size};
}

// A record that is whole but one of whose sections does not read would
// load as that section's defaults (the goods or the companions gone) and be
// reported as a load: the load is refused before anything changes, the
// slot is shown as damaged (also after the slots are read again) and its
// bytes are kept aside. The running game's own decode still takes the
// defaults for such a section.
TEST_F(SaveLoad, ARecordWithADamagedSectionIsRefusedAndItsSlotShownDamaged) {
  ASSERT_EQ(save_game("Before", nullptr, false, false, true, 0), kSaveDone);
  const save_record_t normal = normal_record();
  const std::vector<std::uint8_t> chunk = build_script_chunk({{"Flag", 1}});
  auto blob_of = [&](const std::vector<std::uint8_t>& record) {
    save_record_t r;
    r.header.marker = kSaveMarker;
    set_header_text(r.header.filename, 32, "story02");
    set_header_text(r.header.label, 32, "scene_b");
    r.section1 = chunk;
    r.section1.insert(r.section1.end(), record.begin(), record.end());
    return zipped(build_save_image(r));
  };
  // One changed byte inside the belongings: the record still reads as a
  // whole map, the section does not.
  std::vector<std::uint8_t> record;
  write_game_record(record);
  std::vector<std::uint8_t> one_byte;
  for (std::size_t at = 0; at < record.size() && one_byte.empty(); ++at) {
    std::vector<std::uint8_t> changed = record;
    changed[at] = static_cast<std::uint8_t>(changed[at] ^ 0x40);
    if (check_game_record(changed.data(), changed.data() + changed.size()) &&
        damaged_record_section(changed.data(), changed.data() + changed.size()) == "items")
      one_byte = changed;
  }
  ASSERT_FALSE(one_byte.empty()) << "no single byte of the belongings breaks only them";
  std::filesystem::create_directories(save_dir());
  const struct {
    const char* what;
    std::vector<std::uint8_t> record;
    const char* key;
  } cases[] = {
      {"a byte of the belongings", one_byte, "items"},
      {"bytes cut inside a section", testsupport::PackRecordText(R"({ pc: bin"0814", items: bin([]) })"), "pc"},
      {"a section of the wrong kind", testsupport::PackRecordText(R"({ dvalet: bin({ a: 1 }) })"), "dvalet"},
      {"the builds as a list", testsupport::PackRecordText(R"({ build: bin([1, 2]) })"), "build"},
      {"the mode not a list", testsupport::PackRecordText(R"({ inf: 5 })"), "inf"},
      {"a section not binary", testsupport::PackRecordText(R"({ kill: [1, 2] })"), "kill"},
      {"the battle cut", testsupport::PackRecordText(R"({ battle: bin"0914" })"), "battle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> blob = blob_of(c.record);
    write_blob(save_path(41), blob);
    load_slot_headers(true);
    ASSERT_TRUE(slot_table()[40].present) << "its header reads";
    story.calls.clear();
    log.clear();
    EXPECT_EQ(LoadGameData(kLoadCommandBase + 40, false), kSaveBadRecord);
    EXPECT_NE(log.find("saveload:LoadGameData: error. the record section \"" + std::string(c.key) + "\" is damaged"),
              std::string::npos)
        << log;
    EXPECT_TRUE(story.calls.empty()) << story.calls.front();
    EXPECT_EQ(story.vars, (std::map<std::string, std::uint64_t>{{"Flag", 7}, {"MazeID", 3}}));
    EXPECT_EQ(build_save_image(normal_record()), build_save_image(normal)) << "the running game is kept";
    EXPECT_TRUE(last_load_kept_game());
    EXPECT_EQ(pc_section().level, 12) << "the running record is untouched";
    // Damaged, not a save: kept aside, and so after the next reading.
    EXPECT_TRUE(slot_table()[40].damaged);
    EXPECT_FALSE(slot_table()[40].present);
    EXPECT_EQ(testsupport::ReadBytes(save_path(41).string() + ".damaged"), blob);
    load_slot_headers(true);
    EXPECT_TRUE(slot_table()[40].damaged);
    EXPECT_EQ(slot_item_text(40), "データ破損");
  }
  // The same slot holding a save that reads is a save again.
  std::vector<std::uint8_t> whole;
  write_game_record(whole);
  write_blob(save_path(41), blob_of(whole));
  load_slot_headers(true);
  EXPECT_TRUE(slot_table()[40].present);
  EXPECT_FALSE(slot_table()[40].damaged);
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 40, false), kSaveDone);
  // The running game's own record decodes a damaged section to its defaults.
  const std::uint8_t* cursor = one_byte.data();
  ASSERT_TRUE(read_game_record(cursor, one_byte.data() + one_byte.size()));
  EXPECT_TRUE(item_store_t::slots(game_record().items).empty());
}

TEST_F(SaveLoad, ARefusedLoadKeepsTheRunningGame) {
  ASSERT_EQ(save_game("Before", nullptr, false, false, true, 0), kSaveDone);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 20, false, true), kSaveDone);
  const std::vector<std::uint8_t> before = testsupport::ReadBytes(save_path(21));

  const std::vector<std::uint8_t> chunk = build_script_chunk({{"Flag", 1}, {"Other", 2}});
  std::vector<std::uint8_t> record;
  write_game_record(record);
  auto image_of = [&](std::vector<std::uint8_t> section1, const char* file = "story02", const char* label = "scene_b") {
    save_record_t r;
    r.header.marker = kSaveMarker;
    set_header_text(r.header.filename, 32, file);
    set_header_text(r.header.label, 32, label);
    r.section1 = std::move(section1);
    return build_save_image(r);
  };
  auto joined = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  value_writer_t list = value_writer_t::array();
  list.write(1);
  std::vector<std::uint8_t> past_end = image_of(joined(chunk, record));
  const std::uint32_t len1 = static_cast<std::uint32_t>(chunk.size() + record.size() + 50);
  std::memcpy(past_end.data() + 208, &len1, 4);
  std::vector<std::uint8_t> bad_chunk = joined(chunk, record);
  bad_chunk[9] = 0xFF;  // the chunk's length runs past the section
  std::vector<std::uint8_t> broken = zipped(image_of(joined(chunk, record)));
  broken[12] = 0x07;  // a final block of the reserved type

  const struct {
    const char* what;
    std::vector<std::uint8_t> blob;
    int answer;
    std::string line;
    bool damaged = true;
  } cases[] = {
      {"record not a map", zipped(image_of(joined(chunk, list.finish()))), kSaveBadRecord,
       "data\\game_record(-1): error: game record is not a map.\r\n"},
      {"record cut short", zipped(image_of(joined(chunk, {record.begin(), record.begin() + 40}))), kSaveBadRecord,
       "data\\game_record(-1): error: game record is cut short or damaged. 40 bytes\r\n"},
      {"section 1 past the end", zipped(past_end), kLoadMissing,
       "saveload:LoadGameData: error. section 1 runs past the end of the image \"" + save_path(31).string() + "\"\r\n"},
      {"broken stream", broken, kLoadMissing,
       "saveload:LoadGameData: error. the compressed data is damaged \"" + save_path(31).string() + "\"\r\n"},
      {"damaged SCR chunk", zipped(image_of(bad_chunk)), kSaveBadRecord,
       "script:LoadScriptData: error. Script::SetData\r\nsaveload:LoadGameData: error. LoadScriptData\r\n"},
      // Whole files that name no place to resume at, or one the script
      // lacks: a load would leave no story running.
      {"no label", zipped(image_of(joined(chunk, record), "story02", "")), kSaveBadRecord,
       "saveload:LoadGameData: error. the save names no script or label to resume at \"" + save_path(31).string() +
           "\"\r\n", false},
      {"no script", zipped(image_of(joined(chunk, record), "", "scene_b")), kSaveBadRecord,
       "saveload:LoadGameData: error. the save names no script or label to resume at \"" + save_path(31).string() +
           "\"\r\n", false},
      {"a label the script lacks", zipped(image_of(joined(chunk, record), "story02", "gone")), kSaveBadRecord,
       "saveload:LoadGameData: error. the script \"story02\" has no label \"gone\" to resume at \"" +
           save_path(31).string() + "\"\r\n", false},
  };
  story.lacking_label = "gone";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_blob(save_path(31), c.blob);
    const auto files = folder_bytes(save_dir());
    const save_record_t normal = normal_record();
    story.calls.clear();
    log.clear();
    EXPECT_EQ(LoadGameData(kLoadCommandBase + 30, false), c.answer);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_TRUE(story.calls.empty()) << story.calls.front();
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_EQ(story.vars, (std::map<std::string, std::uint64_t>{{"Flag", 7}, {"MazeID", 3}}));
    EXPECT_EQ(build_save_image(normal_record()), build_save_image(normal));
    // A damaged file is kept aside; nothing else in the save folder changes.
    auto expected = files;
    if (c.damaged) expected["save031.dat.damaged"] = c.blob;
    EXPECT_EQ(folder_bytes(save_dir()), expected);
    if (c.damaged) {
      EXPECT_TRUE(slot_table()[30].damaged);
    }
    EXPECT_EQ(last_loaded_slot(), -2);
    EXPECT_TRUE(last_load_kept_game());
  }
  // The game goes on and saves what it held before.
  ASSERT_EQ(save_game(nullptr, nullptr, false, false, true, 0), kSaveDone);
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 21, false, true), kSaveDone);
  EXPECT_EQ(testsupport::ReadBytes(save_path(22)), before);
  // The same file with its place loads.
  write_blob(save_path(31), zipped(image_of(joined(chunk, record))));
  story.calls.clear();
  EXPECT_EQ(LoadGameData(kLoadCommandBase + 30, false), kSaveDone);
  EXPECT_TRUE(has(story.calls, "run_script story02 scene_b"));
  EXPECT_FALSE(last_load_kept_game());
}

// The record a save point never built (the camp's refresh keeps its empty
// header), or one whose save point had no script frame or no label, would
// not load back: no slot is written, and the player who asked is told it
// failed, never that it was saved.
TEST_F(SaveLoad, ARecordThatNamesNoPlaceToResumeAtIsNeverSaved) {
  const struct {
    const char* what;
    bool save_point;
    std::optional<std::string> script, label;
  } rows[] = {
      {"no save point yet", false, "story01", "scene_a"},
      {"no script frame", true, std::nullopt, "scene_a"},
      {"no label", true, "story01", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::ResetSaveState();
    story.frame_script = row.script;
    story.frame_label = row.label;
    if (row.save_point) {
      // The save point's own automatic save is refused, quietly.
      shell.boxes.clear();
      EXPECT_EQ(save_game("Point", nullptr, true, false, false, 0), kSaveBadRecord);
      EXPECT_TRUE(shell.boxes.empty());
    } else {
      ASSERT_EQ(save_game(nullptr, nullptr, false, true, false, 0), kSaveDone);
    }
    shell.boxes.clear();
    log.clear();
    EXPECT_EQ(SaveGameData(kSaveCommandBase + 3, true, true), kSaveBadRecord);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].rfind("警告！|ゲームデータの保存に失敗しました。", 0), 0u) << shell.boxes[0];
    EXPECT_EQ(log,
              "saveload:SaveGameData: error. Normal game data(3) names no script or label to resume at; nothing is "
              "saved.\r\n");
    EXPECT_FALSE(slot_table()[3].present);
    // The battle's automatic save writes neither the ring nor the global file.
    EXPECT_EQ(save_game(nullptr, "battle", true, false, false, 0), kSaveBadRecord);
    EXPECT_EQ(shell.boxes.size(), 1u);
    for (int number : {4, 101, 980}) EXPECT_FALSE(std::filesystem::exists(save_path(number))) << number;
  }
}

// A run that began past the story's save points (a start at a label) has
// a record no save point built: the battle's and the camp's automatic saves
// skip the ring without an error, say so once, and still carry the memory
// variables to the global file. A save point's own save that names no place
// stays an error.
TEST_F(SaveLoad, AnAutomaticSaveBeforeAnySavePointSkipsTheRingAndKeepsTheMemoryVariables) {
  story.memory = {"MazeID"};
  story.vars["MazeID"] = 3;
  ASSERT_EQ(save_game("Earlier", nullptr, true, false, false, 0), kSaveDone);  // an earlier run's save980
  testsupport::ResetSaveState();
  for (int slot = kFirstAutoSlot; slot < kInterruptSlot; ++slot) std::filesystem::remove(save_path(slot + 1));
  story.vars["MazeID"] = 7;
  log.clear();
  for (int step = 0; step < 2; ++step) {
    EXPECT_EQ(save_game(nullptr, nullptr, true, false, false, 0), kSaveBadRecord);
    EXPECT_EQ(save_game(nullptr, "battle", true, false, false, 0), kSaveBadRecord);
  }
  EXPECT_EQ(log,
            "saveload:SaveGameData: Auto game data(100) is not written: no save point has been reached, so it has no "
            "place to resume at.\r\n")
      << "once, and no error";
  EXPECT_TRUE(shell.boxes.empty());
  for (int slot = kFirstAutoSlot; slot < kInterruptSlot; ++slot) {
    EXPECT_FALSE(slot_table()[slot].present) << slot;
    EXPECT_FALSE(std::filesystem::exists(save_path(slot + 1))) << slot;
  }
  story.vars["MazeID"] = 0;
  ASSERT_TRUE(load_memory_variables());
  EXPECT_EQ(story.vars.at("MazeID"), 7u) << "the live memory variable reached the global file";

  // A save point's automatic save that names no place is still an error.
  story.frame_label = std::nullopt;
  log.clear();
  EXPECT_EQ(save_game("Point", nullptr, true, false, false, 0), kSaveBadRecord);
  EXPECT_NE(log.find("error. Auto game data("), std::string::npos) << log;
}

TEST_F(SaveLoad, ADamagedGlobalFileIsKeptAndSaidOnce) {
  story.memory = {"MazeID"};
  ASSERT_EQ(save_game("Auto", nullptr, true, false, false, 0), kSaveDone);
  const std::vector<std::uint8_t> global = testsupport::ReadBytes(save_path(980));
  const std::vector<std::uint8_t> cut(global.begin(), global.begin() + static_cast<std::ptrdiff_t>(global.size() / 2));
  write_blob(save_path(980), cut);
  const std::filesystem::path kept = save_dir() / "save980.dat.damaged";
  const std::string line = "saveload: error. \"" + save_path(980).string() +
                           "\" does not read (the compressed data is damaged); it starts anew, its bytes are kept in \"" +
                           kept.string() + "\"\r\n";
  log.clear();
  story.vars["MazeID"] = 9;
  EXPECT_FALSE(load_memory_variables());
  EXPECT_EQ(story.vars.at("MazeID"), 9u) << "the game goes on with what it holds";
  EXPECT_EQ(testsupport::ReadBytes(kept), cut);
  EXPECT_FALSE(save_memory_variables("MazeID"));
  EXPECT_FALSE(load_memory_variables());
  EXPECT_EQ(log, line) << "one line for the damaged file, however often it is read";

  // The next automatic save writes the file anew; the copy stays.
  ASSERT_EQ(save_game("Next", nullptr, true, false, false, 0), kSaveDone);
  EXPECT_TRUE(load_memory_variables());
  EXPECT_EQ(testsupport::ReadBytes(kept), cut);
  EXPECT_EQ(log, line);

  // Damaged and then replaced by an automatic save without being read
  // first: kept before the save writes over it.
  std::filesystem::remove(kept);
  write_blob(save_path(980), cut);
  log.clear();
  ASSERT_EQ(save_game("Later", nullptr, true, false, false, 0), kSaveDone);
  EXPECT_EQ(testsupport::ReadBytes(kept), cut);
  EXPECT_EQ(log, line);
  EXPECT_TRUE(load_memory_variables());

  // Damaged again, otherwise: the copy holds the newest damage.
  const std::vector<std::uint8_t> junk(300, 0x5A);
  write_blob(save_path(980), junk);
  log.clear();
  EXPECT_FALSE(load_memory_variables());
  EXPECT_EQ(testsupport::ReadBytes(kept), junk);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // A missing file is no damage.
  std::filesystem::remove(save_path(980));
  log.clear();
  EXPECT_FALSE(load_memory_variables());
  EXPECT_EQ(log, "");
}

std::uint32_t chunk_length(const std::filesystem::path& path) {
  save_record_t r;
  if (!read_save_file(path.wstring(), r) || r.section1.size() < 12) return 0;
  std::uint32_t n = 0;
  std::memcpy(&n, r.section1.data() + 8, 4);
  return n;
}

TEST_F(SaveLoad, MemoryVariablesLiveInTheGlobalFile) {
  story.memory = {"MazeID"};
  EXPECT_FALSE(load_memory_variables()) << "no global file yet";
  EXPECT_FALSE(save_memory_variables("MazeID"));
  ASSERT_EQ(save_game("Auto", nullptr, true, false, false, 0), kSaveDone);
  // Named after the automatic save: the global file lacks it.
  story.memory = {"MazeID", "Clear"};
  const std::vector<std::uint8_t> global = testsupport::ReadBytes(save_path(980));
  const std::uint32_t length = chunk_length(save_path(980));

  EXPECT_FALSE(save_memory_variables(""));
  EXPECT_EQ(testsupport::ReadBytes(save_path(980)), global) << "nothing written";

  story.vars["MazeID"] = 42;  // present in the file: overwritten in place
  ASSERT_TRUE(save_memory_variables("MazeID"));
  EXPECT_EQ(chunk_length(save_path(980)), length);
  story.vars["Clear"] = 5;  // absent: appended
  ASSERT_TRUE(save_memory_variables(nullptr));
  EXPECT_EQ(chunk_length(save_path(980)), length + 6 + 8);
  save_record_t r;
  ASSERT_TRUE(read_save_file(slot_file_path(100), r));
  const std::size_t game_record_size = r.section1.size() - chunk_length(save_path(101));
  save_record_t g;
  ASSERT_TRUE(read_save_file(save_file_path(kGlobalSaveNumber), g));
  EXPECT_EQ(g.section1.size() - chunk_length(save_path(980)), game_record_size) << "the game record stays after it";

  // A load brings the listed names back, 0 for what the file lacks.
  story.memory = {"MazeID", "Clear", "Missing"};
  story.vars = {{"MazeID", 1}, {"Clear", 1}, {"Missing", 9}};
  ASSERT_TRUE(load_memory_variables());
  EXPECT_EQ(story.vars.at("MazeID"), 42u);
  EXPECT_EQ(story.vars.at("Clear"), 5u);
  EXPECT_EQ(story.vars.at("Missing"), 0u);
}

// A memory variable stored since the last save point (a reminiscence
// carried in the dungeon) is kept by the battle's automatic saves, which
// copy themselves over the global file with the save point's script half;
// after a load, the loaded slot's older value does not come back either.
TEST_F(SaveLoad, AutomaticSavesKeepTheLiveMemoryVariables) {
  story.memory = {"Carried"};
  story.vars["Carried"] = 1;
  ASSERT_EQ(save_game("Point", "scene_a", true, false, false, 0), kSaveDone);  // slot 100
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveDone);       // the player's slot 3
  const std::int32_t money = get_ivalue(3);
  story.vars["Carried"] = 5;
  ASSERT_TRUE(save_memory_variables("Carried"));
  // Named after the save point and stored: not in the save point's chunk.
  story.memory = {"Carried", "Later"};
  story.vars["Later"] = 9;
  ASSERT_TRUE(save_memory_variables("Later"));

  g_now += 5;
  ASSERT_EQ(save_game(nullptr, "battle", true, false, false, 0), kSaveDone);  // slot 101
  story.vars = {};
  ASSERT_TRUE(load_memory_variables()) << "a restart";
  EXPECT_EQ(story.vars, (std::map<std::string, std::uint64_t>{{"Carried", 5}, {"Later", 9}}));
  // The slot keeps the save point's other variables, and its game record
  // still reads after the longer chunk.
  save_record_t slot;
  ASSERT_TRUE(read_save_file(slot_file_path(101), slot));
  std::vector<script_variable_t> variables;
  ASSERT_EQ(check_loaded_record(slot, &variables), kSaveDone);
  EXPECT_EQ(variables, (std::vector<script_variable_t>{{"Carried", 5}, {"Flag", 7}, {"MazeID", 3}, {"Later", 9}}));

  // A load of slot 3 (Carried 1 in its chunk) takes the global file's 5;
  // the loaded dungeon's first automatic save keeps it.
  story.vars = {{"Flag", 7}, {"MazeID", 3}, {"Carried", 8}, {"Later", 8}};
  ASSERT_TRUE(save_memory_variables(nullptr));
  ASSERT_EQ(LoadGameData(kLoadCommandBase + 3, false), kSaveDone);
  EXPECT_EQ(story.vars.at("Carried"), 8u);
  EXPECT_EQ(get_ivalue(3), money);
  g_now += 5;
  ASSERT_EQ(save_game(nullptr, "battle", true, false, false, 0), kSaveDone);  // slot 102
  story.vars = {};
  ASSERT_TRUE(load_memory_variables());
  EXPECT_EQ(story.vars, (std::map<std::string, std::uint64_t>{{"Carried", 8}, {"Later", 8}}));
  save_record_t player;
  ASSERT_TRUE(read_save_file(slot_file_path(3), player));
  ASSERT_EQ(check_loaded_record(player, &variables), kSaveDone);
  EXPECT_EQ(variables, (std::vector<script_variable_t>{{"Carried", 1}, {"Flag", 7}, {"MazeID", 3}}))
      << "a player's slot is written as the record holds it";
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
