// The camp's settings: the options menu over the settings store (rows,
// marks, what is written), its descriptions, the restore message while it
// is open and after it closed, the manual row; the key configuration's
// lists, the reception of keys and pad buttons with the binding rules,
// the reset and the saved file; what the options menu draws (call order on
// the recording device, a picture on the OpenGL one).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "battle/main/keycfg.h"
#include "battle/records/btText.h"
#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/key_config_menu.h"
#include "camp/settings_menu.h"
#include "camp/system.h"
#include "data/battle_options.h"
#include "data/game_io.h"
#include "interface/hud/key_texts.h"
#include "interface/hud/msgbox.h"
#include "platform/file_path.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "platform/registry.h"
#include "sys/codepage.h"
#include "tests/camp/camp_fixture.h"
#include "tests/camp/frame_checks.h"
#include "tests/support/fake_input.h"
#include "tests/support/golden_image.h"
#include "tests/sys/scoped_env.h"
#include "vlib/inputter_state.h"
#include "widget/list_menu.h"

namespace VARUNE_TEST_NS {

namespace vc = varune::camp;
namespace vd = varune::data;
using menu_t = varune::widget::menu::menu_t;

// The camp's io: in a dungeon or not, and what io 79 answers.
class settings_io_t : public vc::camp_io_t {
 public:
  bool in_dungeon() override { return dungeon; }
  // Stands in for io 79: counts each call and returns whatever manual_answer holds, whatever the
  // arguments. A test can therefore tell "not asked" from "asked and refused", and may change the
  // answer between two openings because the camp holds the same shared io.
  result_id apply_battle_option(std::int32_t, std::int32_t) override {
    ++manual_asks;
    return manual_answer;
  }
  bool dungeon = false;
  result_id manual_answer = refused;
  int manual_asks = 0;
};

std::uint32_t StoredDword(const char* name) {
  // The start value is neither 0 nor 1, so a read that fills nothing in cannot pass for a stored
  // option.
  std::uint32_t value = 0xDEADBEEFu;
  ReadRegistryValue(HKEY_CURRENT_USER, "main", name, &value, sizeof value, nullptr);
  return value;
}
bool Stored(const char* name) { return RegistryValueExists("main", name) == 1; }

// Fixture with a hand-filled text table, known option values and the default key configuration.
// Tests open menus through the Open helpers, act on rows with DecideValue, feed polls with Keys or
// Buttons followed by Receive, and compare texts, sounds and stored values. A test that opens a
// second camp closes the first one's menus beforehand.
class Settings : public camptest::CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    InstallFilePathTables();
    // Must come before the four assignments below, as TearDown puts these values back. The order
    // inside the tuple has to match the std::tie there.
    saved_ = {varune::BtlSkipEnable, varune::BtlTextVisible, varune::BtlExclamation, varune::BtlSortMode};
    varune::BtlSkipEnable = 0;
    varune::BtlTextVisible = 1;
    varune::BtlExclamation = 1;
    varune::BtlSortMode = 2;
    auto& t = varune::bt_text_table();
    // Texts of group 0 by id. The tests compare against these words, so a changed word here has to
    // be changed in the expectations too; "Reset the %s?" with text 62, for instance, becomes
    // "Reset the Keyboard?".
    const std::pair<int, const char*> singles[] = {
        {15, "(none)"},     {41, "Back"},        {61, "Keys"},          {62, "Keyboard"},
        {63, "Pad"},        {65, "Reset"},       {66, "Options"},       {67, "Settings"},
        {68, "Skip"},       {69, "Show texts"},  {70, "Exclamation"},   {72, "Manual"},
        {172, "Tidying"},   {288, "Key for %s"}, {289, "Button for %s"}, {290, "%s cannot be used."},
        {292, "Reset the %s?"}, {293, "The %s was reset."}, {294, "Cancel"}, {295, "Remove"},
        {296, "Menu."},     {297, "Menu, or 4."}};
    // Each id gets a single text and a two-entry list, the text itself and "about " plus the text,
    // so a lookup by either way finds something.
    for (auto [id, text] : singles) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(text);
      t.groups[0].lists[id] = {varune::basic_string_t<char>(text), varune::basic_string_t<char>(std::string("about ") + text)};
    }
    // Action names are "A" plus the number: 14 ordinary actions, 8 fixed ones (50 to 57) and 10
    // shortcuts (100 to 109), 32 together. The keyboard list test counts on that sum.
    for (int action : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 50, 51, 52, 53, 54, 55, 56, 57, 100, 101, 102,
                       103, 104, 105, 106, 107, 108, 109}) {
      t.groups[4].singles[action] = varune::basic_string_t<char>("A" + std::to_string(action));
    }
    // Key names by DirectInput scan code. Left and right Shift (42 and 54) have different names,
    // and "A" (30) and "Z" (44) serve as the free keys that tests bind.
    const std::pair<int, const char*> keys[] = {
        {1, "Esc"},    {2, "1"},      {3, "2"},      {4, "3"},      {5, "4"},      {6, "5"},     {7, "6"},
        {8, "7"},      {9, "8"},      {10, "9"},     {11, "0"},     {14, "Back"},  {15, "Tab"},  {28, "Enter"},
        {29, "Ctrl"},  {30, "A"},     {42, "Shift"}, {44, "Z"},     {54, "RShift"}, {57, "Space"}, {59, "F1"},
        {199, "Home"}, {200, "Up"},   {201, "PgUp"}, {203, "Left"}, {205, "Right"}, {207, "End"}, {208, "Down"},
        {209, "PgDn"}, {210, "Ins"},  {211, "Del"}};
    for (auto [code, name] : keys) t.groups[5].singles[code] = varune::basic_string_t<char>(name);
    // Button names count from 0 while the configuration stores buttons from 1: a stored 1 shows as
    // "B0".
    for (int b = 0; b < 8; ++b) t.groups[6].singles[b] = varune::basic_string_t<char>("B" + std::to_string(b));
    // The table is filled by hand, so it has to count as loaded; TearDown sets the flag again
    // after emptying the groups.
    t.needs_loading = false;
    // The defaults are copied through a heap object that lives until the end of this statement.
    // The overlaps are rebuilt afterwards because they belong to the configuration just assigned.
    vd::assign_key_config(vd::current_key_config(), *std::make_unique<vd::KEYCFG>(vd::default_key_config()));
    vd::rebuild_key_overlaps(vd::current_key_config());
  }
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    // Emptied and flagged for loading, so the next user of the table does not meet this fixture's
    // texts.
    varune::bt_text_table().groups.clear();
    varune::bt_text_table().needs_loading = true;
    std::tie(varune::BtlSkipEnable, varune::BtlTextVisible, varune::BtlExclamation, varune::BtlSortMode) = saved_;
    CampTest::TearDown();
  }

  // Decides the row whose value is `value` (by pointer unless told).
  bool DecideValue(vc::menu_node_t& node, int value, bool by_pointer = true) {
    // Calls the row's handler directly with a fresh press state. True means that a row with this
    // value was found, not that the decision was accepted: the grey "Remove" row returns true and
    // still plays "se003". The first match wins, and rows without a value are passed over.
    if (!node.menu) return false;
    for (int i = 0; i < node.menu->item_count(); ++i) {
      const any::CAny* v = node.menu->value_at(i);
      if (!v || vc::settings_row_value(v) != value) continue;
      auto state = PressState();
      node.on_decide(node.menu->grid->GetItem({0, i}), v, state, by_pointer);
      return true;
    }
    return false;
  }
  // The camp (script-opened or from a dungeon), its command menu decided on
  // 67: the settings menu.
  std::shared_ptr<vc::config_menu_t> OpenSettings(bool script_opened = true) {
    // Walks the same way as a player: launch, command menu, row 67. The result is null if the
    // expected menu is not on top at some step, so callers assert it before use.
    EXPECT_EQ(vc::launch_camp_process(io, std::make_shared<vc::camp_t>(script_opened)), 1);
    auto commands = TopNode<vc::command_menu_t>();
    if (!commands) return nullptr;
    Frame(0.05);
    DecideValue(*commands, vc::kSettingsCommand);
    return TopNode<vc::config_menu_t>();
  }
  // Starts from a script-opened camp. The dungeon test therefore opens the options by hand from
  // OpenSettings(false).
  std::shared_ptr<vc::any_config_menu_t> OpenOptions() {
    auto settings = OpenSettings();
    if (!settings) return nullptr;
    Frame(0.05);
    DecideValue(*settings, vc::kOptionsRow);
    Frame(0.05);
    return TopNode<vc::any_config_menu_t>();
  }
  // One level deeper than the options: settings, device list, then the action list of that device.
  // The device constant doubles as the value of its row in the device list.
  std::shared_ptr<vc::kc_targets_menu_t> OpenTargets(int device) {
    auto settings = OpenSettings();
    if (!settings) return nullptr;
    Frame(0.05);
    DecideValue(*settings, vc::kKeyConfigRow);
    auto devices = TopNode<vc::key_config_menu_t>();
    if (!devices) return nullptr;
    Frame(0.05);
    DecideValue(*devices, device);
    Frame(0.05);
    return TopNode<vc::kc_targets_menu_t>();
  }
  // Texts of one column, one entry per item with the heading at index 0. A cell without an item
  // gives an empty string, so the indices stay equal to the row numbers.
  static std::vector<std::string> Texts(const vc::menu_node_t& node, int column = 0) {
    std::vector<std::string> out;
    const menu_t& m = *node.menu;
    for (int i = 0; i < m.item_count(); ++i) {
      const menu2::CMenu2Item* item = m.grid->GetItemAt(column, i);
      std::string text = item ? item->text : "";
      // rfind with position 0 is a "starts with" test: column 0 loses the menu's prefix only where
      // the text really begins with it.
      if (column == 0 && text.rfind(m.prefix, 0) == 0) text = text.substr(m.prefix.size());
      // The binding column has its padding at the end: as many characters as the prefix is long
      // are cut off there, without comparing them.
      if (column == 1 && text.size() >= m.prefix.size()) text = text.substr(0, text.size() - m.prefix.size());
      out.push_back(text);
    }
    return out;
  }
  // The newest message box on the scene, or null.
  menu_t* Box() {
    menu_t* box = nullptr;
    // Later nodes overwrite earlier ones, so the last box in the draw list is the result. That is
    // how the notice is found after a question has been answered.
    if (vc::system_t* scene = Scene()) {
      scene->draw_list.for_each([&](varune::draw::node_t& node) {
        if (node.priority == varune::Interface::kMsgboxDrawOrder) box = dynamic_cast<menu_t*>(&node);
      });
    }
    return box;
  }
  static std::string Text(const menu_t& m, int row) {
    const menu2::CMenu2Item* item = m.grid->GetItemAt(0, row);
    // The length is capped because substr throws when it starts beyond the end; a text shorter
    // than the prefix gives an empty string.
    return item ? item->text.substr(std::min(item->text.size(), m.prefix.size())) : "";
  }
  // One poll: what was down becomes the previous state, `down` is down now.
  void Keys(std::initializer_list<int> down) {
    DIApplication& in = shell->input;
    // Has to run before the keys are cleared: a press or a release shows only as a difference
    // between the two arrays. Keys({44}) after Keys({}) is a press of Z, and a second Keys({44})
    // is Z being held.
    std::copy(std::begin(in.keys), std::end(in.keys), std::begin(in.previous_keys));
    std::fill(std::begin(in.keys), std::end(in.keys), 0);
    // DirectInput marks a key as down with the high bit, 0x80.
    for (int k : down) in.keys[k] = 0x80;
  }
  void Buttons(std::initializer_list<int> down) {
    DIApplication& in = shell->input;
    // Same order as for the keys, but the whole pad state is kept. The numbers passed in count
    // from 0, so Buttons({5}) is what the configuration stores as button 6.
    in.previous_pad_state = in.pad_state;
    std::fill(std::begin(in.pad_state.js.rgbButtons), std::end(in.pad_state.js.rgbButtons), 0);
    for (int b : down) in.pad_state.js.rgbButtons[b] = 0x80;
  }
  // The reception node reads the poll.
  void Receive(vc::kc_reception_node_t& node) {
    // Keys and Buttons only prepare a poll; the node sees it here. Two polls in a row without a
    // Receive between them would lose the first one's press or release.
    auto state = PressState();
    node.input(state);
  }

  // Both directories lie under the test's own root and are set while the fixture is constructed,
  // before SetUp runs, so settings and the key file are kept away from the user's real ones.
  testsupport::ScopedEnv config_dir{"VARUNE_CONFIG_DIR", (root.path() / "config").string()};
  testsupport::ScopedEnv user_dir{"VARUNE_USER_DIR", (root.path() / "documents").string()};
  std::shared_ptr<settings_io_t> io = std::make_shared<settings_io_t>();

 private:
  // Skip, text, exclamation and sort mode, in that order.
  std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t> saved_;
};

// Endings of marked rows: the first for a switch that is on, the second for the tidy choice in
// force.
const std::string kMark = "`{20}", kChoiceMark = "`{00}{20}";

TEST_F(Settings, OptionsShowTheirMarksAndWriteOnlyWhatDiffersOrWasStored) {
  auto options = OpenOptions();
  ASSERT_TRUE(options);
  const auto& names = vc::tidy_option_names();
  // With sort mode 2 the third choice carries the mark. The tidy choices are items 5 to 8, so mode
  // m is found at index 5 + m: mode 2 at 7, mode 3 at 8.
  const std::vector<std::string> expected = {"Options",
                                             "{00} Skip",
                                             "{00} Show texts" + kMark,
                                             "{00} Exclamation" + kMark,
                                             "Tidying",
                                             "{00}{00} " + names[0],
                                             "{00}{00} " + names[1],
                                             "{00}{00} " + names[2] + kChoiceMark,
                                             "{00}{00} " + names[3],
                                             "Back"};
  EXPECT_EQ(Texts(*options), expected);
  // Option names are held in code page 932, not UTF-8, so the literal has to be converted before
  // comparing.
  EXPECT_EQ(names[2], sys::Utf8ToCp932("整頓できる"));

  // Off: written as 0; on again: written as 1, a value exists now.
  ASSERT_TRUE(DecideValue(*options, vc::kTextVisibleRow));
  EXPECT_EQ(varune::BtlTextVisible, 0);
  EXPECT_EQ(StoredDword("BtlTextVisible"), 0u);
  EXPECT_EQ(Texts(*options)[2], "{00} Show texts");
  ASSERT_TRUE(DecideValue(*options, vc::kTextVisibleRow));
  EXPECT_EQ(StoredDword("BtlTextVisible"), 1u);
  EXPECT_EQ(Texts(*options)[2], "{00} Show texts" + kMark);

  // The default choice never stored: nothing written; another is.
  ASSERT_TRUE(DecideValue(*options, -3));
  EXPECT_FALSE(Stored("BtlSortMode"));
  ASSERT_TRUE(DecideValue(*options, -4));
  EXPECT_EQ(varune::BtlSortMode, 3);
  EXPECT_EQ(StoredDword("BtlSortMode"), 3u);
  EXPECT_EQ(Texts(*options)[8], "{00}{00} " + names[3] + kChoiceMark);
  EXPECT_EQ(Texts(*options)[7], "{00}{00} " + names[2]);
  EXPECT_FALSE(Stored("BtlSkipEnable"));
  // The four include the decision on -3, which plays the sound although it writes nothing.
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "se001"), 6);  // 67, 66 and four changes

  // Not a row of the menu: refused.
  auto state = PressState();
  // Value 99 belongs to no row, and the item is null as well; the handler has to answer by the
  // value alone.
  const any::CAny odd(99);
  options->on_decide(nullptr, &odd, state, true);
  EXPECT_EQ(sounds.back(), "se003");
}

TEST_F(Settings, TheOptionsMenuInADungeonHasEightRowsAndTheCloseButton) {
  // Both kinds of camp in one test: the dungeon flag of the io and the way the camp was opened are
  // switched together.
  for (bool dungeon : {false, true}) {
    io->dungeon = dungeon;
    auto settings = OpenSettings(!dungeon);
    ASSERT_TRUE(settings);
    Frame(0.05);
    ASSERT_TRUE(DecideValue(*settings, vc::kOptionsRow));
    auto options = TopNode<vc::any_config_menu_t>();
    ASSERT_TRUE(options);
    // The missing row in the dungeon is "Back"; the close button takes its place. The heading is
    // not part of this number: outside a dungeon the menu holds ten items and reports 9.
    EXPECT_EQ(options->menu->rows, dungeon ? 8 : 9) << dungeon;
    EXPECT_EQ(options->menu->button(menu_t::close_slot) != nullptr, dungeon);
    EXPECT_EQ(Texts(*options).back() == "Back", !dungeon);
    options->close_all();
    Frame(0.05);
  }
}

TEST_F(Settings, TidyChoicesDescribeThemselvesAndAllButTheDefaultAddTheShiftNote) {
  // Says that opening the item list with Shift held ignores this setting and shows the tidy
  // command.
  const std::string shift = sys::Utf8ToCp932("Shiftキーを押しながら道具一覧を開いたときは この設定を無視し、整頓コマンドを表示します。");
  // By mode: no tidy command; none inside dungeons; the command is shown; the list is tidied
  // automatically each time it is opened.
  const char* own[] = {"整頓コマンドが表示されません。", "ダンジョン内では整頓コマンドが表示されません。",
                       "整頓コマンドが表示されます。", "道具一覧を開くたびに自動で整頓します。"};
  for (int i = 0; i < 4; ++i) {
    const std::string body = vc::tidy_choice_description(i);
    std::string expected = "{00}" + sys::Utf8ToCp932(own[i]);
    // Choice 2 shows the command anyway, so the note would tell the player nothing. For the others
    // it follows as a second part after "/", with its own "{00}".
    if (i != 2) expected += "/{00}" + shift;
    EXPECT_EQ(body, expected) << i;
  }
}

TEST_F(Settings, TheRestoreMessageRedrawsTheMarksUntilTheMenuCloses) {
  auto options = OpenOptions();
  ASSERT_TRUE(options);
  vc::system_t* scene = Scene();
  ASSERT_TRUE(scene);
  // The shell's shortcut key flips the option, then posts 1046.
  varune::BtlTextVisible = 0;
  scene->message(shell->window, 0x416, 0);
  Frame(0.05);
  EXPECT_EQ(Texts(*options)[2], "{00} Show texts");
  // A weak pointer, so the test can see the menu being destroyed without keeping it alive.
  std::weak_ptr<vc::any_config_menu_t> gone = options;
  ASSERT_TRUE(DecideValue(*options, vc::kBackRow));
  EXPECT_FALSE(options->settings_listener);
  // The test's own reference must go first, or the menu could not expire in the next frame.
  options.reset();
  Frame(0.05);
  EXPECT_TRUE(gone.expired());
  // The option changes and the message is sent once more with the options menu gone. A listener
  // left registered would now reach a destroyed menu.
  varune::BtlTextVisible = 1;
  scene->message(shell->window, 0x416, 0);  // no callback left (ASan watches)
  Frame(0.05);
  EXPECT_TRUE(TopNode<vc::config_menu_t>());
}

TEST_F(Settings, TheManualRowEndsTheScriptCampOrAsksTheGameState) {
  // The script's camp: Result 3, every menu closed.
  {
    auto settings = OpenSettings(true);
    ASSERT_TRUE(settings);
    auto* camp = dynamic_cast<vc::camp_t*>(settings->facility);
    ASSERT_TRUE(camp);
    ASSERT_TRUE(DecideValue(*settings, vc::kManualRow));
    EXPECT_EQ(camp->result, 3);
    EXPECT_EQ(io->manual_asks, 0);
    // Dropped before the frame: the count of live nodes can reach 0 only when the test holds none
    // itself.
    settings.reset();
    Frame(0.05);
    EXPECT_EQ(vc::live_camp_nodes(), 0);
  }
  // Elsewhere io 79 decides: refused plays "se003"; 6 closes every menu.
  while (CProcess* body = vc::camp_process().body) body->Release();
  for (auto answer : {vc::io_t::refused, vc::io_t::to_battle}) {
    io->manual_answer = answer;
    auto settings = OpenSettings(false);
    ASSERT_TRUE(settings);
    // Opening the menus has played sounds already; only the row's answer should be compared.
    sounds.clear();
    ASSERT_TRUE(DecideValue(*settings, vc::kManualRow));
    settings.reset();
    Frame(0.05);
    if (answer == vc::io_t::refused) {
      EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
      EXPECT_TRUE(TopNode<vc::config_menu_t>());
      // A refusal leaves the settings open, so they are closed here before the next pass launches
      // another camp.
      TopNode<vc::config_menu_t>()->close_all();
      Frame(0.05);
    } else {
      EXPECT_EQ(vc::live_camp_nodes(), 0);
    }
  }
  // One question for each of the two passes; the script's camp asked none.
  EXPECT_EQ(io->manual_asks, 2);
}

TEST_F(Settings, KeyListsShowEveryActionWithItsBindings) {
  auto keyboard = OpenTargets(vd::kDeviceKeyboard);
  ASSERT_TRUE(keyboard);
  auto labels = Texts(*keyboard), values = Texts(*keyboard, 1);
  // Heading, 32 actions, then "Reset" and "Back". Actions follow the list's own order and not
  // their numbers: A51 is at index 4, A6 at 14 and A100 at 23.
  ASSERT_EQ(labels.size(), 1u + 32 + 2);
  EXPECT_EQ(labels[1], "A2");
  EXPECT_EQ(values[1], "Enter");
  EXPECT_EQ(labels[4], "A51");
  EXPECT_EQ(values[4], "Up");
  EXPECT_EQ(values[3], "(none)");  // action 4
  EXPECT_EQ(labels[14], "A6");
  EXPECT_EQ(values[14], "Tab");  // both records, one name
  EXPECT_EQ(labels[23], "A100");
  EXPECT_EQ(values[23], "1");
  EXPECT_EQ(labels[33], "Reset");
  EXPECT_EQ(labels[34], "Back");
  // Two bindings: joined.
  vd::current_key_config().action6_b.key = 30;
  // The list keeps the texts it was built with, so a key written straight into the configuration
  // shows only after a rebuild. 30 is "A", beside the Tab still held by the action's other record.
  keyboard->rebuild();
  EXPECT_EQ(Texts(*keyboard, 1)[14], "Tab / A");
  keyboard->close_all();
  Frame(0.05);

  auto pad = OpenTargets(vd::kDevicePad);
  ASSERT_TRUE(pad);
  labels = Texts(*pad);
  values = Texts(*pad, 1);
  // The pad has the 14 ordinary actions alone; neither the fixed keys nor the shortcuts appear.
  ASSERT_EQ(labels.size(), 1u + 14 + 2);
  const std::vector<std::string> actions(labels.begin() + 1, labels.begin() + 15);
  EXPECT_EQ(actions, (std::vector<std::string>{"A2", "A3", "A4", "A1", "A5", "A6", "A7", "A8", "A9", "A10", "A11",
                                               "A12", "A13", "A14"}));
  EXPECT_EQ(values[1], "B0");
  EXPECT_EQ(values[3], "(none)");
}

// The pad list's binding names pass the pad-name rewrite while a pad is
// attached (the virtual game controller of the input fake), not without.
TEST_F(Settings, PadNamesPassThePadRulesWhileTheVirtualControllerIsAttached) {
  auto& t = varune::bt_text_table();
  // Rule 8: pattern text (7, 8), replacement text (6, 8).
  t.groups[7].singles[8] = varune::basic_string_t<char>("B(\\d)");
  t.groups[6].singles[8] = varune::basic_string_t<char>("Pad $1");
  // Needed once the table has its new entries, so that rule 8 is taken from them.
  varune::Interface::reset_text_rules();
  auto pad = OpenTargets(vd::kDevicePad);
  ASSERT_TRUE(pad);
  EXPECT_EQ(Texts(*pad, 1)[1], "B0") << "no pad attached";
  pad->close_all();
  Frame(0.05);
  while (CProcess* body = vc::camp_process().body) body->Release();
  {
    testsupport::fake_input_t input(testsupport::fake_input_t::mode_t::devices, true);
    // One poll, so that the controller is known before its flag is checked.
    input.step();
    ASSERT_NE(input.app().device_flags & 4, 0u) << "the virtual game controller is the pad";
    auto& env = varune::core::environment();
    const auto saved = env.input;
    // The lambda refers to the local input object, so the saved function has to be back in place
    // before this block ends.
    env.input = [&input] { return &input.app(); };
    pad = OpenTargets(vd::kDevicePad);
    ASSERT_TRUE(pad);
    // "B0" matches the pattern, the digit is captured as 0, and "Pad $1" becomes "Pad 0".
    EXPECT_EQ(Texts(*pad, 1)[1], "Pad 0");
    EXPECT_EQ(Texts(*pad, 1)[3], "(none)") << "the none text is not a binding";
    pad->close_all();
    Frame(0.05);
    while (CProcess* body = vc::camp_process().body) body->Release();
    env.input = saved;
  }
  varune::Interface::reset_text_rules();
}

// The reception node of an action on a device, opened from its list.
class KeyReception : public Settings {
 protected:
  std::shared_ptr<vc::kc_reception_node_t> OpenReception(int device, int action) {
    // Kept in the fixture, so that a test can return to the list after the reception has closed.
    targets = OpenTargets(device);
    if (!targets) return nullptr;
    if (!DecideValue(*targets, action)) return nullptr;
    Frame(0.05);
    return TopNode<vc::kc_reception_node_t>();
  }
  vd::KEYCFG& config() { return vd::current_key_config(); }
  std::shared_ptr<vc::kc_targets_menu_t> targets;
};

TEST_F(KeyReception, SpaceAndBackspaceHeldAtTheStartBindOnlyOnASecondRelease) {
  // The order matters. Action 7 starts on Space (57), and binding 57 again leaves it there; the
  // Backspace pass then still finds 57 before its release. The other way round the check before
  // the release would meet 14.
  for (int key : {57, 14}) {
    Keys({key});
    auto node = OpenReception(vd::kDeviceKeyboard, 7);
    ASSERT_TRUE(node);
    std::weak_ptr<vc::kc_reception_node_t> alive = node;
    Keys({key});
    Receive(*node);  // still held
    Keys({});
    Receive(*node);  // released: seen up, does not bind
    Keys({key});
    Receive(*node);  // pressed: waits for the release
    EXPECT_FALSE(alive.expired()) << key;
    EXPECT_EQ(config().action7.key, 57) << key;
    Keys({});
    // In the Space pass the key is the same before and after, so the sound is the proof that a
    // binding took place. Older sounds have to be cleared for that.
    sounds.clear();
    Receive(*node);
    EXPECT_EQ(config().action7.key, key) << key;
    EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
    node.reset();
    Frame(0.05);
    EXPECT_TRUE(alive.expired());
    TopNode<vc::kc_targets_menu_t>()->close_all();
    Frame(0.05);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(KeyReception, KeysBindOnTheirPressWithTheRulesOfTheConfiguration) {
  struct Case {
    const char* name;
    int action;
    int key;
    bool binds;
    int stored;  // the action's key afterwards
  };
  // For a refused key the last number is the action's default, which must be untouched: 28 for
  // action 2, 2 for action 100, 3 for action 101.
  const Case cases[] = {
      {"an ordinary key on its press", 2, 44, true, 44},
      {"F1 is reserved", 2, 59, false, 28},
      {"a shortcut action refuses Space", 100, 57, false, 2},
      {"a shortcut action refuses Backspace", 101, 14, false, 3},
      {"right Shift binds left Shift", 2, 54, true, 42},
      {"a fixed action keeps right Shift", 54, 54, true, 54},
  };
  for (const Case& c : cases) {
    // Nothing may be down when the reception opens, or the key under test would count as held and
    // not as pressed.
    Keys({});
    auto node = OpenReception(vd::kDeviceKeyboard, c.action);
    ASSERT_TRUE(node) << c.name;
    std::weak_ptr<vc::kc_reception_node_t> alive = node;
    sounds.clear();
    Keys({c.key});
    Receive(*node);
    if (c.key == 57 || c.key == 14) {  // seen up, then pressed and released
      Keys({});
      Receive(*node);
      Keys({c.key});
      Receive(*node);
      Keys({});
      Receive(*node);
    }
    // Fixed actions have no record of their own but a slot in an array: action 54 is slot 54 - 50
    // = 4.
    const int stored = c.action >= 50 && c.action <= 57 ? config().fixed_keys[c.action - 50]
                                                        : config().record(c.action)->key;
    EXPECT_EQ(stored, c.stored) << c.name;
    ASSERT_FALSE(sounds.empty()) << c.name;
    EXPECT_EQ(sounds.back(), c.binds ? "se001" : "se003") << c.name;
    node.reset();
    Frame(0.05);
    // An accepted key closes the reception, while a refused one leaves it waiting for another.
    EXPECT_EQ(alive.expired(), c.binds) << c.name;
    if (!c.binds && c.key == 59) {
      menu_t* notice = Box();
      ASSERT_TRUE(notice) << c.name;
      EXPECT_EQ(Text(*notice, 0), "F1 cannot be used.");
    }
    if (auto top = TopNode<vc::menu_node_t>()) top->close_all();
    Frame(0.05);
    while (CProcess* body = vc::camp_process().body) body->Release();
    // Back to the defaults for the next case: the first one leaves action 2 on 44, but the second
    // expects 28.
    vd::assign_key_config(config(), *std::make_unique<vd::KEYCFG>(vd::default_key_config()));
  }
  // The refusal's reason for Escape is the configuration's own.
  EXPECT_FALSE(config().check_key_assignment(105, 1).first);
}

TEST_F(KeyReception, SharingGroupsAndThePartnerActionsGiveTheirBindingsUp) {
  // Tab taken by action 5 from action 6 (both in the first group), and by
  // action 3: action 4 loses its key even for a pad binding.
  config().action4.key = 30;
  auto node = OpenReception(vd::kDeviceKeyboard, 5);
  ASSERT_TRUE(node);
  Keys({15});
  Receive(*node);
  EXPECT_EQ(config().action5.key, 15);
  // Action 6 has two records, each in a different sharing group. Taking Tab empties the one that
  // shares a group with action 5 and leaves the other.
  EXPECT_EQ(config().action6_a.key, 0);
  EXPECT_EQ(config().action6_b.key, 15);  // the other group keeps it
  node.reset();
  Frame(0.05);
  targets->close_all();
  Frame(0.05);
  while (CProcess* body = vc::camp_process().body) body->Release();

  Buttons({});
  node = OpenReception(vd::kDevicePad, 3);
  ASSERT_TRUE(node);
  Buttons({5});
  Receive(*node);
  // Index 5 in the poll is button 6 in the configuration.
  EXPECT_EQ(config().action3.button, 6);
  EXPECT_EQ(config().action9.button, 6);  // the other group keeps it
  // Action 4 was given key 30 at the start. It loses it although action 3 received a pad button
  // and no key.
  EXPECT_EQ(config().action4.key, 0);
  // The file holds what the menu shows.
  vd::KEYCFG loaded = vd::empty_key_config();
  ASSERT_TRUE(vd::load_key_config(loaded));
  EXPECT_EQ(loaded.action3.button, 6);
  EXPECT_EQ(loaded.action5.key, 15);
  EXPECT_EQ(loaded.action6_a.key, 0);
}

TEST_F(KeyReception, RowsAnswerOnlyToThePointerOnTheKeyboardAndRemoveWhatIsBound) {
  auto node = OpenReception(vd::kDeviceKeyboard, 4);  // action 4 has no key
  ASSERT_TRUE(node);
  EXPECT_EQ(Texts(*node), (std::vector<std::string>{"Key for A4", "Remove", "Cancel"}));
  // A negated value marks "Remove" as unavailable while nothing is bound; the grey colour shows
  // the same to the player.
  EXPECT_EQ(vc::settings_row_value(node->menu->value_at(1)), -vc::kRemoveRow);
  EXPECT_EQ(node->menu->grid->GetItem({0, 1})->colour[0], 0xFF808080u);
  sounds.clear();
  ASSERT_TRUE(DecideValue(*node, vc::kCancelRow, false));  // not by pointer: nothing
  EXPECT_TRUE(sounds.empty());
  // By pointer the unavailable row does answer, but with the refusal sound.
  ASSERT_TRUE(DecideValue(*node, -vc::kRemoveRow));
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  // Escape cancels on its release.
  Keys({1});
  Receive(*node);
  // The press alone changes nothing; the node is still in its container.
  EXPECT_TRUE(node->container);
  Keys({});
  Receive(*node);
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.back(), "se002");
  node.reset();
  Frame(0.05);

  // Action 2 has Enter by default, so its "Remove" row carries the plain value this time.
  ASSERT_TRUE(DecideValue(*targets, 2));
  Frame(0.05);
  node = TopNode<vc::kc_reception_node_t>();
  ASSERT_TRUE(node);
  ASSERT_TRUE(DecideValue(*node, vc::kRemoveRow));
  EXPECT_EQ(config().action2.key, 0);
  EXPECT_EQ(sounds.back(), "se001");
}

TEST_F(KeyReception, AResetRestoresTheDefaultsAfterTheQuestion) {
  auto keyboard = OpenTargets(vd::kDeviceKeyboard);
  ASSERT_TRUE(keyboard);
  config().action1.key = 30;
  config().numbers[0].key = 44;
  config().action1.button = 8;
  // No first: after a yes the changed keys would be gone and a refusal could not be told from a
  // reset.
  for (bool yes : {false, true}) {
    ASSERT_TRUE(DecideValue(*keyboard, vc::kResetRow));
    menu_t* box = Box();
    ASSERT_TRUE(box);
    EXPECT_EQ(Text(*box, 0), "Reset the Keyboard?");
    auto state = PressState();
    const any::CAny value(static_cast<std::int32_t>(yes ? 1 : 0));
    // Both passes hand over the same item; the answer lies in the value, 1 for yes and 0 for no.
    box->on_decide(state, box->grid->GetItem({0, 1}), &value, false);
    if (yes) {
      menu_t* notice = Box();
      ASSERT_TRUE(notice);
      EXPECT_EQ(Text(*notice, 0), "The Keyboard was reset.");
    }
    Frame(0.05);
    EXPECT_EQ(config().action1.key, yes ? 29 : 30) << yes;
    EXPECT_EQ(config().numbers[0].key, yes ? 2 : 44) << yes;
    EXPECT_EQ(config().action1.button, 8) << "the pad stays";
  }
  vd::KEYCFG loaded = vd::empty_key_config();
  ASSERT_TRUE(vd::load_key_config(loaded));
  EXPECT_EQ(loaded.action1.key, 29);
  // Action 1 is at index 12 of the keyboard list. The open list must show the restored key 29
  // without a rebuild by the test.
  EXPECT_EQ(Texts(*keyboard, 1)[12], "Ctrl");
}

// Rest and Wait (actions 3 and 4) give each other's key up: once the
// reception closes, the list shows both rows' change and its cursor is on
// the row that was chosen.
TEST_F(KeyReception, APartnersKeyGoesAndTheListShowsBothRowsWithTheCursorKept) {
  struct Case {
    int action, partner, row;
  };
  // Action 3 is at row 2 and action 4 at row 3, and each serves once as the one that takes and
  // once as the one that loses.
  for (const Case c : {Case{3, 4, 2}, Case{4, 3, 3}}) {
    SCOPED_TRACE(c.action);
    vd::assign_key_config(config(), *std::make_unique<vd::KEYCFG>(vd::default_key_config()));
    // The partner needs a key to lose; otherwise the "(none)" checked below could have been there
    // from the start.
    config().record(c.partner)->key = 30;  // A
    Keys({});
    targets = OpenTargets(vd::kDeviceKeyboard);
    ASSERT_TRUE(targets);
    // The cursor is put on the chosen row by hand, because DecideValue calls the handler without
    // moving it.
    targets->menu->grid->SetCursor({1, c.row}, true);
    Frame(0.05);
    ASSERT_TRUE(DecideValue(*targets, c.action));
    Frame(0.05);
    auto node = TopNode<vc::kc_reception_node_t>();
    ASSERT_TRUE(node);
    Keys({44});  // Z
    Receive(*node);
    Keys({});
    // Released so that the closed reception can go away; the frames that follow let the list come
    // back to the top.
    node.reset();
    for (int i = 0; i < 4; ++i) Frame(0.05);
    EXPECT_EQ(config().record(c.action)->key, 44);
    EXPECT_EQ(config().record(c.partner)->key, 0);
    auto list = TopNode<vc::kc_targets_menu_t>();
    ASSERT_TRUE(list);
    const std::vector<std::string> values = Texts(*list, 1);
    EXPECT_EQ(values[static_cast<std::size_t>(c.action == 3 ? 2 : 3)], "Z");
    EXPECT_EQ(values[static_cast<std::size_t>(c.partner == 3 ? 2 : 3)], "(none)");
    EXPECT_EQ(list->menu->grid->GetCursor().row, c.row);
    list->close_all();
    Frame(0.05);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

// With "CursorAutoMove" on, the list carries the pointer onto its cursor
// again (a glide) once the reset's question is answered no or its notice is
// closed; with it off, not. The reception gives no caption while the
// pointer is being moved.
TEST_F(KeyReception, AfterTheResetThePointerFollowsTheCursorAndNoCaptionWhileItMoves) {
  const int saved = CursorAutoMove;
  auto keyboard = OpenTargets(vd::kDeviceKeyboard);
  ASSERT_TRUE(keyboard);
  struct Case {
    int auto_move;
    bool yes;
  };
  for (const Case c : {Case{1, false}, Case{1, true}, Case{0, false}, Case{0, true}}) {
    SCOPED_TRACE(std::to_string(c.auto_move) + (c.yes ? " yes" : " no"));
    CursorAutoMove = c.auto_move;
    ASSERT_TRUE(DecideValue(*keyboard, vc::kResetRow));
    menu_t* box = Box();
    ASSERT_TRUE(box);
    Frame(0.05);
    // -1 means that no glide is under way, so a value of 0 or more afterwards was set by the
    // answer.
    GetFrameState().cursor_target_x = -1;
    auto state = PressState();
    const any::CAny value(static_cast<std::int32_t>(c.yes ? 1 : 0));
    box->on_decide(state, box->grid->GetItem({0, 1}), &value, false);
    if (c.yes) {
      menu_t* notice = Box();
      ASSERT_TRUE(notice);
      Frame(0.05);
      // Cleared again: after a yes the glide is due when the notice closes, and one started
      // earlier must not be counted.
      GetFrameState().cursor_target_x = -1;
      auto closing = PressState();
      notice->on_decide(closing, notice->grid->GetItem({0, 0}), nullptr, false);
    }
    EXPECT_EQ(GetFrameState().cursor_target_x >= 0, c.auto_move != 0) << "a glide to the list's cursor";
    GetFrameState().cursor_target_x = -1;
    Frame(0.05);
  }
  CursorAutoMove = 1;
  ASSERT_TRUE(DecideValue(*keyboard, 2));
  Frame(0.05);
  auto node = TopNode<vc::kc_reception_node_t>();
  ASSERT_TRUE(node);
  ASSERT_TRUE(Scene()->balloon_viewer);
  menu2::CMenu2Item* remove = node->menu->grid->GetItem({0, 1});
  FrameState& frame = GetFrameState();
  const int target = frame.cursor_target_x;
  // Any target from 0 up counts as a move in progress; the value before it is put back at the end.
  frame.cursor_target_x = 300;  // a pointer move under way
  vc::attachments_t attachments;
  node->on_cursor(remove, attachments);
  EXPECT_TRUE(attachments.empty());
  EXPECT_TRUE(node->hide_cancel_caption);
  frame.cursor_target_x = -1;
  node->on_cursor(remove, attachments);
  // The same container is used for both calls, so the single entry comes from the second one.
  EXPECT_EQ(attachments.size(), 1u);
  EXPECT_FALSE(node->hide_cancel_caption);
  frame.cursor_target_x = target;
  CursorAutoMove = saved;
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// Where the opened options draw: the command menu, the settings menu
// beside it, the options beside that (the newest on top).
TEST_F(Settings, TheOptionsDrawBesideTheSettingsMenu) {
  auto options = OpenOptions();
  ASSERT_TRUE(options);
  auto settings = TopNode<vc::config_menu_t>();
  ASSERT_TRUE(settings);
  Frame(0.05);
  // Turned on after the menus have settled, so that the recording holds the frame drawn next.
  Observe();
  Frame(0.05);
  const float settings_x = settings->menu->origin.x, options_x = options->menu->origin.x;
  EXPECT_EQ(options->menu->origin.y, 133.0f);
  EXPECT_GT(options_x, settings_x);
  // Each area ends 8 pixels short of the next menu's left edge, so a draw call of one menu is not
  // taken for its neighbour's.
  camptest::ExpectDrawOrder(draws, {
                                       {"command menu", 60, 120, settings_x - 8, 300},
                                       {"settings menu", settings_x, 133, options_x - 8, 260},
                                       {"options", options_x, 133, options_x + 350, 420},
                                   });
}

class SettingsGolden : public Settings {
 protected:
  sys::gfx::Backend DeviceBackend() const override { return sys::gfx::Backend::OpenGL; }
  void SetUp() override {
    // The base comes first, as it prepares the fixture that the files written below are added to.
    Settings::SetUp();
    camptest::WritePlainFrameSkin(root);
    // The menus' icon strip: icon 0x20 (row 1, column 12 of 16-pixel
    // cells) a green square, the others empty.
    rendertest::WritePng(root, "program/bmp/battle/bt_icons16.png", 320, 32, [](std::uint32_t x, std::uint32_t y) {
      // The strip is 320 / 16 = 20 cells wide, so icon 0x20 = 32 = 1 * 20 + 12. The square leaves
      // a margin of 3 pixels and covers x 195 to 204 and y 19 to 28.
      return x / 16 == 12 && y / 16 == 1 && x % 16 >= 3 && x % 16 < 13 && y % 16 >= 3 && y % 16 < 13 ? 0xFF60E070u
                                                                                                       : 0u;
    });
  }
  void ExpectGolden(const char* golden) {
    // The helper receives one function that advances a frame and one that reads the back buffer,
    // so it decides itself when to draw and when to compare.
    camptest::ExpectGoldenFrames(
        device, [this] { Frame(0.05); }, [this](UINT* w, UINT* h) { return BackBuffer(w, h); }, golden);
  }
};

// The options with "BtlTextVisible" off and tidying automatic; then the
// keyboard's action list with action 2 on Z.
TEST_F(SettingsGolden, TheOptionsAndTheKeyboardList) {
  // Set before the menu is opened, because its marks are built from these values.
  varune::BtlTextVisible = 0;
  varune::BtlSortMode = 3;
  auto options = OpenOptions();
  ASSERT_TRUE(options);
  ExpectGolden("settings-options");
  options->close_all();
  Frame(0.05);
  while (CProcess* body = vc::camp_process().body) body->Release();
  // Written before the list opens, so no rebuild is needed for action 2 to show "Z".
  vd::current_key_config().action2.key = 44;
  auto keyboard = OpenTargets(vd::kDeviceKeyboard);
  ASSERT_TRUE(keyboard);
  ExpectGolden("keyconfig-keyboard");
}

}  // namespace VARUNE_TEST_NS
