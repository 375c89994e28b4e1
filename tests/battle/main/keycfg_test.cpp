/*
 * Checks how key bindings are stored, loaded, checked and named, both on KEYCFG values and on real
 * files below a test folder. values_of flattens a configuration into 27 words, so that a loaded
 * one can be compared with kDefaultValues or with the words expected from a hand-made file.
 * make_file builds such files, and reference_read restates the loading rules to give damaged bytes
 * a second answer. The live configuration is shared by the whole process, so a test that changes
 * it has to put the defaults back.
 */
#include "battle/main/keycfg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "battle/records/btText.h"
#include "data/save_file.h"
#include "platform/file_path.h"
#include "sys/input.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// The 27 stored values in file order: fixed 50-53, fixed 54-57, the records.
std::vector<std::uint32_t> values_of(const KEYCFG& c) {
  std::vector<std::uint32_t> v(2, 0);
  for (int b = 0; b < 4; ++b) {
    // Each word holds four fixed keys, the lowest id in the lowest byte: 0xD0CDC8CB means
    // fixed_keys[0] = 0xCB up to fixed_keys[3] = 0xD0. The cast comes before the shift so that a
    // top byte of 0xD0 does not run into a sign bit.
    v[0] |= static_cast<std::uint32_t>(c.fixed_keys[b]) << (8 * b);
    v[1] |= static_cast<std::uint32_t>(c.fixed_keys[4 + b]) << (8 * b);
  }
  for (const auto& r : c.records()) v.push_back(r.record->stored_value());
  return v;
}

// Ids in the order the saver writes them, one for each word of values_of. Id 6 stands twice
// because action6_a and action6_b are two records under one id.
const std::vector<std::int32_t> kFileIds{-1, -2, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                         100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
// A record's word has the key in its low byte and the pad button in the next: 825 is 0x339, so key
// 0x39 (DIK_SPACE) and button 3. The two 825 entries belong to actions 3 and 7 and make the only
// links among the defaults.
const std::vector<std::uint32_t> kDefaultValues{0xD0CDC8CB, 0, 541, 284, 825, 0, 1322, 1039, 1039, 825, 199, 1743, 1993,
                                                209, 210, 211, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Counts list entries, not links: a link sits in the lists of both records it joins, so one shared
// key adds 2.
std::size_t link_count(KEYCFG& c) {
  std::size_t n = 0;
  for (const auto& r : c.records()) n += r.record->key_overlaps.size() + r.record->pad_overlaps.size();
  return n;
}

// One element of a hand-made file: an integer, null, or a nested array.
struct nested_t {};
using cell_t = std::variant<std::int32_t, std::nullptr_t, nested_t>;
using column_t = std::vector<cell_t>;

// Writes the columns as given, without checking that their lengths agree, since several cases need
// them to differ. A nested_t cell becomes an array holding 7, a value of the wrong type for the
// loader.
std::vector<std::uint8_t> make_file(const column_t& ids, const column_t& seconds, const column_t& values) {
  value_writer_t w = value_writer_t::array();
  for (const column_t* column : {&ids, &seconds, &values}) {
    auto a = w.open_array();
    for (const cell_t& cell : *column) {
      if (const auto* i = std::get_if<std::int32_t>(&cell)) a.write(*i);
      else if (std::holds_alternative<std::nullptr_t>(cell)) a.write_null();
      else a.open_array().write(7);
    }
  }
  return w.finish();
}

column_t zeros(std::size_t n) { return column_t(n, std::int32_t{0}); }

class KeyConfig : public testsupport::FoldersTest {
 protected:
  void SetUp() override { InstallFilePathTables(); }
  void TearDown() override { bt_text_reset(); }

  // save\save910.dat in the user folder, below the documents folder.
  static std::filesystem::path save_path() { return std::filesystem::path(save_file_path(910)); }
  static std::filesystem::path save_folder() { return save_path().parent_path(); }
  void write_file(const std::vector<std::uint8_t>& bytes) {
    // An output stream does not create folders, so the path is made first. The stream truncates an
    // older file, which lets one test write many cases in turn, and being a temporary it is closed
    // before a load opens the file.
    std::filesystem::create_directories(save_folder());
    std::ofstream(save_path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  std::string read_file() const {
    std::ifstream in(save_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(KeyConfig, NoFileGivesTheDefaultsWithTwoLinks) {
  current_key_config();  // made once; later loads refill it
  EXPECT_FALSE(load_key_config());
  KEYCFG& c = current_key_config();
  EXPECT_EQ(values_of(c), kDefaultValues);
  EXPECT_EQ(values_of(default_key_config()), kDefaultValues);

  // Actions 3 and 7 both default to DIK_SPACE and button 3, which gives one key link and one pad
  // link. The comparisons below are between pointers: both lists must hold the same object, so
  // that a state set through one action is seen by the other.
  ASSERT_EQ(c.action3.key_overlaps.size(), 1u);
  ASSERT_EQ(c.action3.pad_overlaps.size(), 1u);
  EXPECT_EQ(c.action3.key_overlaps[0], c.action7.key_overlaps.at(0)) << "one shared link";
  EXPECT_EQ(c.action3.pad_overlaps[0], c.action7.pad_overlaps.at(0));
  EXPECT_EQ(c.action3.key_overlaps[0]->code, sys::DIK_SPACE);
  EXPECT_EQ(c.action3.pad_overlaps[0]->code, 3);
  EXPECT_EQ(c.action3.key_overlaps[0]->state, 0);
  EXPECT_EQ(link_count(c), 4u) << "two links, each in two lists";
  EXPECT_TRUE(c.action6_a.key_overlaps.empty()) << "same id: never linked";
  EXPECT_TRUE(c.action6_b.pad_overlaps.empty());
  EXPECT_FALSE(std::filesystem::exists(save_folder())) << "loading writes nothing";
}

TEST_F(KeyConfig, SavesThreeArraysThroughATemporaryFileAndReadsThemBack) {
  const std::string documents = (root.path() / "documents").string();
  ASSERT_EQ(save_path().string().substr(0, documents.size()), documents);
  EXPECT_EQ(save_path().filename(), "save910.dat");
  EXPECT_EQ(save_folder().filename(), "save");
  ASSERT_TRUE(save_key_config(default_key_config()));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(save_folder())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"save910.dat"}) << "no temporary file left";

  const std::string bytes = read_file();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint8_t* cursor = data;
  const packed_value_t file = packed_parse(cursor, data + bytes.size());
  ASSERT_TRUE(file.is_array());
  ASSERT_EQ(file.size(), 3u);
  std::vector<std::int32_t> ids, seconds;
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < file.at(0)->size(); ++i) {
    ASSERT_TRUE(file.at(0)->at(i)->as_int32().ok);
    ids.push_back(file.at(0)->at(i)->as_int32().value);
    seconds.push_back(file.at(1)->at(i)->as_int32().value);
    // A word such as 0xD0CDC8CB is read as a negative int32; the cast brings the same 32 bits back
    // as unsigned.
    values.push_back(static_cast<std::uint32_t>(file.at(2)->at(i)->as_int32().value));
  }
  EXPECT_EQ(ids, kFileIds);
  EXPECT_EQ(seconds, std::vector<std::int32_t>(27, 0));
  EXPECT_EQ(values, kDefaultValues);
  EXPECT_EQ(file.at(1)->size(), 27u);
  EXPECT_EQ(file.at(2)->size(), 27u);

  // Changed bindings come back as saved, links rebuilt.
  KEYCFG changed = default_key_config();
  // Only fields change here, and the lists are not rebuilt. The file holds no links, so the loader
  // makes them from what it reads. With action 7 on DIK_Q the shared key is gone, while button 3
  // is still shared: one link, counted twice.
  changed.action7.key = sys::DIK_Q;
  changed.fixed_keys[5] = sys::DIK_W;
  ASSERT_TRUE(save_key_config(changed));
  KEYCFG loaded;
  EXPECT_TRUE(load_key_config(loaded));
  EXPECT_EQ(values_of(loaded), values_of(changed));
  EXPECT_EQ(link_count(loaded), 2u) << "only the pad link is left";
}

TEST_F(KeyConfig, SaveThatCannotWriteAnswersFalse) {
  // The parent exists, but a plain file takes the place of the save folder, so the folder can be
  // neither made nor entered. The loader then treats the save as absent and fills in the defaults.
  std::filesystem::create_directories(save_folder().parent_path());
  std::ofstream(save_folder()) << "a file where the folder belongs";
  EXPECT_FALSE(save_key_config(default_key_config()));
  KEYCFG loaded;
  EXPECT_FALSE(load_key_config(loaded));
  EXPECT_EQ(values_of(loaded), kDefaultValues);
}

TEST_F(KeyConfig, LoaderTable) {
  // Builds the 27 expected words from the few that are not 0. Positions follow kFileIds: actions 1
  // to 5 sit at 2 to 6, the id 6 records at 7 and 8, action 14 at 16. An id missing from a
  // readable file gives 0, not its default.
  const auto with = [](std::initializer_list<std::pair<std::size_t, std::uint32_t>> set) {
    std::vector<std::uint32_t> v(27, 0);
    for (const auto& [at, value] : set) v[at] = value;
    return v;
  };
  // A wrong shape refuses the whole file; within a good shape, wrong types just count as 0. For
  // ids {null, nested, 2, 3} the first two items are dropped as id 0, id 2 keeps 284 although its
  // second is null, and id 3 gets 0 from its nested value.
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool loaded;
    std::vector<std::uint32_t> values;
  } cases[] = {
      {"first array longer than the third",
       make_file({1, 2, 3}, zeros(3), {541, 284}), false, kDefaultValues},
      {"first array longer than the second",
       make_file({1, 2}, zeros(1), {541, 284}), false, kDefaultValues},
      {"two arrays", [] {
         value_writer_t w = value_writer_t::array();
         w.open_array().write(1);
         w.open_array().write(0);
         return w.finish();
       }(), false, kDefaultValues},
      {"an object", [] {
         value_writer_t w = value_writer_t::object();
         w.member("a", 1);
         return w.finish();
       }(), false, kDefaultValues},
      {"third element not an array", [] {
         value_writer_t w = value_writer_t::array();
         w.open_array().write(1);
         w.open_array().write(0);
         w.write(541);
         return w.finish();
       }(), false, kDefaultValues},
      {"empty file", {}, false, kDefaultValues},
      {"shorter first array", make_file({2}, zeros(2), {284, 541}), true, with({{3, 284}})},
      {"two id-6 items: both records take the first",
       make_file({6, 6}, zeros(2), {1039, 0x21}), true, with({{7, 1039}, {8, 1039}})},
      {"no id -2: codes 54-57 stay unset",
       make_file({-1, 1}, zeros(2), {static_cast<std::int32_t>(0xD0CDC8CB), 541}), true,
       with({{0, 0xD0CDC8CB}, {2, 541}})},
      {"id -2 alone", make_file({-2}, zeros(1), {0x04030201}), true, with({{1, 0x04030201}})},
      {"id-0 items skipped", make_file({0, 1}, zeros(2), {284, 541}), true, with({{2, 541}})},
      {"a repeated (id, second) keeps the first",
       make_file({1, 1}, zeros(2), {541, 7}), true, with({{2, 541}})},
      {"only second 0 is looked up",
       make_file({1, 1}, {1, 0}, {7, 541}), true, with({{2, 541}})},
      {"another type reads as 0",
       make_file({nullptr, nested_t{}, 2, 3}, {0, 0, nullptr, 0}, {541, 541, 284, nested_t{}}), true,
       with({{3, 284}})},
      {"unknown ids ignored", make_file({15, 99, 110, 4}, zeros(4), {1, 2, 3, 0x39}), true, with({{5, 0x39}})},
      {"spare bytes kept", make_file({14}, zeros(1), {0x7F000102}), true, with({{16, 0x7F000102}})},
  };
  for (const auto& c : cases) {
    KEYCFG target = default_key_config();
    write_file(c.file);
    EXPECT_EQ(load_key_config(target), c.loaded) << c.name;
    EXPECT_EQ(values_of(target), c.values) << c.name;
  }
}

// The loading rules over the framework's reader, for the corruption sweep.
bool reference_read(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& out) {
  if (bytes.empty()) return false;
  const std::uint8_t* cursor = bytes.data();
  const packed_value_t root = packed_parse(cursor, bytes.data() + bytes.size());
  if (!root.is_array() || root.size() < 3) return false;
  const packed_value_t *a = root.at(0), *b = root.at(1), *v = root.at(2);
  // The types are tested before the sizes. The first array alone sets the number of items, so the
  // other two may be longer but not shorter.
  if (!a->is_array() || !b->is_array() || !v->is_array() || a->size() > b->size() || a->size() > v->size())
    return false;
  std::map<std::pair<int, int>, std::uint32_t> map;
  for (std::size_t i = 0; i < a->size(); ++i) {
    // A value that is no int32 becomes 0, with a different effect in each column: an id of 0 drops
    // the item, a second of 0 makes it eligible for the lookup below, and a value of 0 leaves the
    // binding unset.
    const int id = a->at(i)->as_int32().ok ? a->at(i)->as_int32().value : 0;
    const int second = b->at(i)->as_int32().ok ? b->at(i)->as_int32().value : 0;
    const auto value = static_cast<std::uint32_t>(v->at(i)->as_int32().ok ? v->at(i)->as_int32().value : 0);
    if (id != 0 && !map.count({id, second})) map[{id, second}] = value;
  }
  out.clear();
  for (int id : kFileIds) {
    const auto it = map.find({id, 0});
    out.push_back(it == map.end() ? 0 : it->second);
  }
  return true;
}

TEST_F(KeyConfig, TruncatedAndFlippedFilesGiveDefaultsOrWhatTheRulesRead) {
  KEYCFG saved = default_key_config();
  saved.action4.key = sys::DIK_A;
  saved.action14.button = 9;
  saved.fixed_keys[4] = sys::DIK_Z;
  const std::vector<std::uint8_t> file = write_key_config(saved);
  ASSERT_GT(file.size(), 40u);
  int loaded = 0;
  for (int n = 0; n < 500; ++n) {
    // The first 250 cases cut the file to n/250 of its length, starting from empty; a 100-byte
    // file would keep 50 bytes at n = 125. The others flip one bit: the multiplier spreads the
    // positions, and n % 8 picks the bit, so n = 250 flips bit 2.
    std::vector<std::uint8_t> bytes = file;
    if (n < 250) bytes.resize(bytes.size() * static_cast<std::size_t>(n) / 250);
    else bytes[static_cast<std::size_t>(n * 7919) % bytes.size()] ^= static_cast<std::uint8_t>(1u << (n % 8));
    KEYCFG target;
    const bool ok = read_key_config(target, bytes.data(), bytes.size());
    std::vector<std::uint32_t> expected;
    ASSERT_EQ(ok, reference_read(bytes, expected)) << "case " << n;
    if (ok) {
      ++loaded;
      EXPECT_EQ(values_of(target), expected) << "case " << n;
    }
    // The whole loader from the file: the defaults when the bytes are refused.
    write_file(bytes);
    KEYCFG live;
    EXPECT_EQ(load_key_config(live), ok) << "case " << n;
    if (!ok) {
      EXPECT_EQ(values_of(live), kDefaultValues) << "case " << n;
    }
  }
  // Guards the sweep itself: if both readers refused nearly everything, the comparisons above
  // would still agree and show little.
  EXPECT_GT(loaded, 100) << "flips mostly keep the shape";
}

TEST_F(KeyConfig, ADamagedFileIsKeptAsideWithALogLineAndTheKeysStartAnew) {
  const std::filesystem::path kept = save_path().string() + ".damaged";
  const std::vector<std::uint8_t> damaged = make_file({1, 2, 3}, zeros(3), {541, 284});
  for (int load = 0; load < 2; ++load) {
    write_file(damaged);
    testsupport::LogCapture log;
    KEYCFG target = default_key_config();
    // Action 4 is unbound by default, so the key set here proves that a refused load replaces the
    // target's contents instead of leaving them.
    target.action4.key = sys::DIK_A;
    EXPECT_FALSE(load_key_config(target));
    EXPECT_EQ(values_of(target), kDefaultValues);
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(damaged.begin(), damaged.end()));
    // The same bytes again are not said again.
    EXPECT_EQ(log.contains("save910.dat\" does not read (not a key configuration)"), load == 0) << log.utf8();
  }
  // A file that reads keeps no copy.
  std::filesystem::remove(kept);
  ASSERT_TRUE(save_key_config(default_key_config()));
  KEYCFG target;
  EXPECT_TRUE(load_key_config(target));
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST_F(KeyConfig, AssignmentCheckAndConflicts) {
  const KEYCFG c = default_key_config();
  // An allowed key may still have conflicts; a refused one reports none. DIK_3 is code 4, the
  // default of action 102, so action 100 may take it but is told of 102. Actions 3 and 7 may share
  // a key, so action 3 with DIK_SPACE names nobody, while id 20 gets both. Refusal also depends on
  // the action: DIK_SPACE is open to action 3 but not to 105.
  const struct {
    int action;
    int key;
    bool allowed;
    std::vector<int> conflicts;
  } cases[] = {
      {105, sys::DIK_SPACE, false, {}}, {3, sys::DIK_SPACE, true, {}},  {1, sys::DIK_F1, false, {}},
      {2, sys::DIK_LEFT, true, {50}},   {9, sys::DIK_HOME, true, {8}},   {6, sys::DIK_SPACE, true, {}},
      {105, sys::DIK_ESCAPE, false, {}}, {104, sys::DIK_BACK, false, {}}, {100, sys::DIK_3, true, {102}},
      {20, sys::DIK_SPACE, true, {3, 7}}, {7, sys::DIK_UP, true, {51}},   {1, sys::DIK_RMENU, false, {}},
  };
  for (const auto& t : cases) {
    const auto [allowed, conflicts] = c.check_key_assignment(t.action, t.key);
    EXPECT_EQ(allowed, t.allowed) << t.action << " " << t.key;
    EXPECT_EQ(conflicts, t.conflicts) << t.action << " " << t.key;
  }

  std::vector<int> ids;
  EXPECT_TRUE(c.collect_key_conflicts(ids, kDevicePad, 7, 3));
  EXPECT_TRUE(ids.empty());
  KEYCFG nine = default_key_config();
  // Action 9 is outside the pair 3 and 7, so action 7 now gets 9 as a conflict but still not 3.
  // The call answers true only when there is no conflict.
  nine.action9.button = 3;
  rebuild_key_overlaps(nine);
  EXPECT_FALSE(nine.collect_key_conflicts(ids, kDevicePad, 7, 3));
  EXPECT_EQ(ids, std::vector<int>{9});
  ids.clear();
  EXPECT_FALSE(c.collect_key_conflicts(ids, kDevicePad, 2, 3));
  EXPECT_EQ(ids, std::vector<int>{3});
  ids.clear();
  EXPECT_TRUE(c.collect_key_conflicts(ids, kDevicePad, 6, 4)) << "action 6 compares nothing";

  const std::vector<std::uint8_t>& reserved = reserved_keys();
  // A key added to the list has to go in at its sorted place, and the count here changes with it.
  EXPECT_EQ(reserved.size(), 45u);
  EXPECT_TRUE(std::is_sorted(reserved.begin(), reserved.end()));
  EXPECT_EQ(fold_modifier_key(sys::DIK_RSHIFT), sys::DIK_LSHIFT);
  EXPECT_EQ(fold_modifier_key(sys::DIK_RCONTROL), sys::DIK_LCONTROL);
  EXPECT_EQ(fold_modifier_key(sys::DIK_RMENU), sys::DIK_LMENU);
  EXPECT_EQ(fold_modifier_key(sys::DIK_RWIN), sys::DIK_LWIN);
  EXPECT_EQ(fold_modifier_key(sys::DIK_SPACE), sys::DIK_SPACE);
}

TEST_F(KeyConfig, KeyNames) {
  value_writer_t w = value_writer_t::object();
  {
    // Group 5 names keys by their code in decimal, so 15 is DIK_TAB. Group 6 names pad buttons
    // from 0 while a binding counts from 1: action 6 has button 4 and takes entry 3, "(Y)".
    auto keys = w.member_object("5");
    keys.member("15", "Tab");
    keys.member("16", "Q");
    keys.member("200", "Up");
    keys.member("57", "Space");
  }
  {
    auto pad = w.member_object("6");
    pad.member("2", "(X)");
    pad.member("3", "(Y)");
  }
  const std::vector<std::uint8_t> table = w.finish();
  bt_text_load_from(table.data(), table.size());

  KEYCFG c = default_key_config();
  EXPECT_EQ(c.input_key_text(kDeviceKeyboard, 6).str(), "Tab") << "bound alike: once";
  EXPECT_EQ(c.input_key_text(kDevicePad, 6).str(), "(Y)");
  EXPECT_EQ(c.input_key_text(kDevicePad, 3).str(), "(X)");
  EXPECT_EQ(c.input_key_text(kDeviceKeyboard, 51).str(), "Up");
  EXPECT_TRUE(c.input_key_text(kDevicePad, 50).empty());
  EXPECT_TRUE(c.input_key_text(kDeviceBoth, 3).empty());
  EXPECT_TRUE(c.input_key_text(kDeviceKeyboard, 0).empty());
  EXPECT_TRUE(c.input_key_text(kDeviceKeyboard, 4).empty()) << "unbound";
  EXPECT_TRUE(c.input_key_text(kDeviceKeyboard, 12).empty()) << "no name for INSERT";
  EXPECT_TRUE(c.input_key_text(kDeviceKeyboard, 3, [](unsigned) { return false; }).empty());
  // No rebuild is needed: the names come from the key fields at the time of the call, not from the
  // links.
  c.action6_b.key = sys::DIK_Q;
  EXPECT_EQ(c.input_key_text(kDeviceKeyboard, 6).str(), "Tab / Q");
}

TEST_F(KeyConfig, AssignMovesTheLinksAndRebuildDiscardsStates) {
  KEYCFG source = default_key_config();
  source.fixed_keys[7] = sys::DIK_E;
  // A third owner beside the two lists. It also keeps the old link alive after the rebuild, so its
  // address cannot be reused and the check for a different pointer is reliable.
  const auto link = source.action3.key_overlaps.at(0);
  KEYCFG target = empty_key_config();
  assign_key_config(target, source);
  EXPECT_EQ(values_of(target), values_of(source));
  EXPECT_EQ(target.action3.key_overlaps.at(0), link);
  EXPECT_EQ(target.action7.key_overlaps.at(0), link);
  EXPECT_EQ(link_count(source), 0u) << "the source's lists are empty";
  EXPECT_EQ(link.use_count(), 3) << "two lists and this test";

  link->state = 1;
  rebuild_key_overlaps(target);
  ASSERT_EQ(target.action3.key_overlaps.size(), 1u);
  EXPECT_NE(target.action3.key_overlaps[0], link);
  EXPECT_EQ(target.action3.key_overlaps[0]->state, 0) << "armed before, idle after";
  EXPECT_EQ(link.use_count(), 1);

  // Into the live configuration.
  KEYCFG other = default_key_config();
  other.action8.key = sys::DIK_LSHIFT;
  // Action 5 has DIK_LSHIFT by default, so action 8 now shares it. Assignment moves the lists as
  // they are; without this rebuild the live configuration would lack the link.
  rebuild_key_overlaps(other);
  assign_key_config(other);
  EXPECT_EQ(current_key_config().action8.key, sys::DIK_LSHIFT);
  EXPECT_EQ(current_key_config().action5.key_overlaps.size(), 1u);
  // The live configuration outlasts this test, so the defaults are put back.
  KEYCFG defaults = default_key_config();
  assign_key_config(defaults);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
