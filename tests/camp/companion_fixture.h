#pragma once
// Fixture of the companion tests: companions of two races in the saved
// roster with their unit, race, level, master and skill rows and texts
// (Companions), and the wolf set up for its unit card in an open camp
// (UnitCard).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/records/btText.h"
#include "camp/command_menu.h"
#include "camp/companion_rows.h"
#include "camp/facilities.h"
#include "camp/item_menu.h"
#include "camp/system.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "tests/camp/camp_fixture.h"
#include "tests/data/fakes.h"
#include "tools/common/fldpack.h"
#include "widget/list_menu.h"

namespace companiontest {

namespace vc = varune::camp;
namespace vd = varune::data;
using menu_t = varune::widget::menu::menu_t;

// Companions: two wolves (race 0x500), a crow (race 0x501), one without a
// unit row, a hidden one.
constexpr std::int32_t kWolf = 0x21, kCrow = 0x22, kRowless = 0x23, kWolf2 = 0x24, kHidden = 0x25, kKnownOnly = 0x26;
constexpr std::int32_t kWolves = 0x500, kCrows = 0x501, kBears = 0x502;
// Skills of the wolf's master row.
constexpr std::int32_t kBite = 0x01000001, kHowl = 0x01000002, kNature = 0x01000003, kPack = 0x01000004,
                       kLate = 0x01000005, kRankSkill = 0x01000006;

inline std::string Pack(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string message;
  EXPECT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
  return std::string(bytes.begin(), bytes.end());
}

// One list line: label, right text, colour.
struct line_t {
  std::string text;
  std::string right;
  std::uint32_t colour;
  bool operator==(const line_t&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const line_t& l) {
  return out << "{\"" << l.text << "\", \"" << l.right << "\", " << std::hex << l.colour << std::dec << "}";
}

class Companions : public camptest::CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    saved_rect_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    vd::reset_game_record();
    vd::reset_valet_caches();
    config.cells[7] = varune::variant_t(static_cast<std::int32_t>(20));
    config.cells[190] = varune::variant_t(static_cast<std::int32_t>(15));
    Text(0, 41, "Leave");
    Text(0, 73, "Records");
    Text(0, 74, "Units");
    Text(0, 75, "Races");
    Text(0, 100, "???");
    Text(0, 124, "Lv");
    Text(0, 125, "Lv%d");
    Text(0, 127, "No one");
    Text(0, 143, "Youkon");
    Text(0, 157, "Youriki");
    Text(0, 186, "Unknown");
    Text(0, 315, "Keen");
    Text(0, 316, "Tough");
    Text(0, 193, "Level", {"", "", "Lv"});
    Text(0, 16, "sep", {"/"});
    Text(1, kWolf, "Wolf", {"", "okami"});
    Text(1, kWolf2, "Grey wolf", {"", "haiiro"});
    Text(1, kCrow, "Crow", {"", "karasu"});
    Text(1, kRowless, "Stray");
    Text(1, kKnownOnly, "Known");
    Text(1, 0x1000002c, "Summon");
    Text(1, kBite, "Bite");
    Text(1, kHowl, "Howl");
    Text(1, kNature, "Nature");
    Text(1, kPack, "Pack");
    Text(1, kLate, "Late");
    Text(1, kRankSkill, "Rank");
    Text(9, kWolves, "Wolves", {"", "ookami"});
    Text(9, kCrows, "Crows", {"", "karasu"});
    Text(9, kBears, "Bears of the northern wood", {"", "kuma"});
    varune::bt_text_table().needs_loading = false;
    // The display order is the row's place in the file: the hidden one,
    // the crow, the second wolf, the wolf, the known one.
    WriteProgramFile("data/btUnit.dat", Pack("format FLD1\nrow_size 76\n"
                                             "row i32:0x25 at:12 i32:1\n"
                                             "row i32:0x22 at:12 i32:1\n"
                                             "row i32:0x24 at:12 i32:1\n"
                                             "row i32:0x21 at:12 i32:1\n"
                                             "row i32:0x26 at:12 i32:1\n"));
    WriteProgramFile("data/btRaceNo.dat", Pack("format FLD1\nrow_size 12\n"
                                               "row u32:0x10008 u32:0x21 i32:0x500\n"
                                               "row u32:0x10008 u32:0x22 i32:0x501\n"
                                               "row u32:0x10008 u32:0x24 i32:0x500\n"
                                               "row u32:0x10008 u32:0x26 i32:0x502\n"
                                               "row u32:0x10001 u32:0x27 i32:0x502\n"));
    WriteProgramFile("data/btLevel.dat", Pack("format FLD1\nrow_size 12\n"
                                              "row at:8 i32:0\nrow at:8 i32:0\nrow at:8 i32:100\n"
                                              "row at:8 i32:300\nrow at:8 i32:600\nrow at:8 i32:1000\n"));
    // The wolf: bite from the start, howl from level 5, the nature skill
    // (a summary) from the start, pack from level 3, a rank skill at rank 2
    // and its repeats at ranks 12 and 4, bite again as a level entry, late
    // from level 10.
    WriteProgramFile("data/btMaster.dat",
                     Pack("format FLD1\nrow_size 128\n"
                          "row i32:0x21 at:8 i32:0x01000001 i16:1 i16:100 f32:1 i32:0x01000002 i16:5 i16:100 f32:1"
                          " i32:0x01000003 i16:1 i16:100 f32:1 i32:0x01000004 i16:3 i16:100 f32:1"
                          " i32:0x01000006 i16:32767 i16:2 f32:1 i32:0x01000006 i16:32767 i16:12 f32:1"
                          " i32:0x01000001 i16:2 i16:100 f32:1 i32:0x01000006 i16:32767 i16:4 f32:1"
                          " i32:0x01000005 i16:10 i16:100 f32:1\n"));
    WriteProgramFile("data/btSkill.dat", Pack("format FLD1\nrow_size 88\n"
                                              "row i32:0x01000001\nrow i32:0x01000002\n"
                                              // nature: the summary flag (byte 84's sign) and a
                                              // quiet use (byte 87's); pack: a quiet use alone
                                              "row i32:0x01000003 at:84 u8:0x80 at:87 u8:0x80\n"
                                              "row i32:0x01000004 at:87 u8:0x80\nrow i32:0x01000006\n"));
    Passives("");
    Reload();
  }
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    varune::bt_text_table().groups.clear();
    varune::bt_text_table().needs_loading = true;
    vd::reset_game_record();
    vd::reset_valet_caches();
    Reload();
    DrawingRectangle = saved_rect_;
    CampTest::TearDown();
  }
  static void Reload() {
    varune::info::unload_info_tables();
    varune::info::raceno_table().unload();
  }
  static void Text(int group, int id, const std::string& single, std::vector<std::string> items = {}) {
    auto& g = varune::bt_text_table().groups[group];
    g.singles[id] = varune::basic_string_t<char>(single);
    if (items.empty()) return;
    std::vector<varune::basic_string_t<char>> list{varune::basic_string_t<char>(single)};
    for (const std::string& item : items) list.emplace_back(item);
    g.lists[id] = list;
  }
  // The wolf's passive rows (owner 0x21): source at 8, kind at 12,
  // parameter at 16, flags at 44.
  void Passives(const std::string& rows) {
    WriteProgramFile("data/btPassive.dat", Pack("format FLD1\nrow_size 48\n" + rows));
    Reload();
  }
  static vd::valet_record_t& Hire(std::int32_t id, std::int32_t level, bool hidden = false) {
    vd::valet_record_t& r = vd::dvalet_section_for_change()[id];
    r.id = id;
    r.level = level;
    r.highest_level = level;
    r.kind = hidden ? 1 : 0;
    return r;
  }
  std::shared_ptr<vc::command_menu_t> OpenFacility(std::shared_ptr<vc::facilitator_t> facility) {
    EXPECT_EQ(vc::launch_camp_process(io, std::move(facility)), 1);
    auto commands = TopNode<vc::command_menu_t>();
    Frame(0.05);
    return commands;
  }
  void Command(vc::menu_node_t& node, std::int32_t id) {
    auto state = PressState();
    const any::CAny value(id);
    node.on_decide(node.current_entry(), &value, state, false);
  }
  static std::vector<line_t> Lines(const vc::menu_node_t& node) {
    std::vector<line_t> out;
    if (!node.menu) return out;
    const menu_t& m = *node.menu;
    for (int i = 0; i < m.item_count(); ++i) {
      const menu2::CMenu2Item* item = m.grid->GetItem({0, i});
      const menu2::CMenu2Item* right = m.two_columns() ? m.grid->GetItemAt(1, i) : nullptr;
      // The prefix leads the left cell and ends the right one.
      auto lead = [&](const std::string& t) { return t.substr(std::min(t.size(), m.prefix.size())); };
      auto tail = [&](const std::string& t) { return t.substr(0, t.size() - std::min(t.size(), m.prefix.size())); };
      out.push_back({item ? lead(item->text) : "", right ? tail(right->text) : "", item ? item->colour[0] : 0u});
    }
    return out;
  }
  // The row lines of a list (those whose value is a row).
  static std::vector<line_t> RowLines(const vc::menu_node_t& node) {
    std::vector<line_t> all = Lines(node);
    std::vector<line_t> out;
    for (int i = 0; i < node.menu->item_count(); ++i) {
      if (vc::row_of(node.menu->value_at(i))) out.push_back(all[static_cast<std::size_t>(i)]);
    }
    return out;
  }
  static int LineOf(const vc::menu_node_t& node, const std::string& text) {
    const std::vector<line_t> lines = Lines(node);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text == text) return static_cast<int>(i);
    }
    return -1;
  }

  // The camp's io, inside a battle or with the numbers hidden on request.
  class card_io_t : public vc::camp_io_t {
   public:
    bool in_dungeon() override { return battle; }
    bool details_shown() override { return numbers; }
    std::int32_t current_character() override { return character ? character : camp_io_t::current_character(); }
    bool battle = false;
    bool numbers = true;
    std::int32_t character = 0;
  };
  std::shared_ptr<card_io_t> io = std::make_shared<card_io_t>();
  testsupport::FakeConfig config;

 private:
  DrawingRect saved_rect_{};
};

class UnitCard : public Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    config.cells[180] = varune::variant_t(static_cast<std::int32_t>(50));
    config.cells[195] = varune::variant_t(static_cast<std::int32_t>(70));  // youriki for rank 3
    Text(0, 4, "->");
    Text(0, 17, "??");
    Text(0, 144, "|");
    for (int id = 192; id <= 199; ++id) Text(0, id, "L" + std::to_string(id));
    for (int id = 250; id <= 255; ++id) Text(0, id, "G" + std::to_string(id));
    // The wolf: level 2 with 100 experience, youkon 5/2/1, 40 youriki
    // points at rank 2, build-up experience for level 4.
    vd::valet_record_t& wolf = Hire(kWolf, 2);
    wolf.experience = 100;
    wolf.youkon[1] = 5;
    wolf.youkon[2] = 2;
    wolf.youkon[3] = 1;
    vd::keyed_section_t::entries(vd::game_record().vyriki)[kWolf] = 40;
    vd::keyed_section_t::entries(vd::game_record().ryriki)[kWolf] = 2;
    vd::keyed_section_t::entries(vd::game_record().bexp)[kWolf] = 600;
    commands_ = OpenFacility(std::make_shared<vc::camp_t>(true));
    ASSERT_TRUE(Scene() && Scene()->balloon_viewer);
  }
  void TearDown() override {
    vc::buildup_markers().clear();
    vc::set_card_text_seam({});
    commands_.reset();
    Companions::TearDown();
  }
  vc::balloon_viewer_t& Balloon() { return *Scene()->balloon_viewer; }
  // The texts of a card's request.
  std::vector<vc::balloon_text_t> Texts(const std::shared_ptr<const void>& card) {
    using pair_t = std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>;
    const auto* tokens = static_cast<const pair_t*>(card.get());
    return tokens ? vc::request_texts(Balloon(), tokens->first) : std::vector<vc::balloon_text_t>{};
  }
  // The text at (line, x), or "(none)".
  static std::string At(const std::vector<vc::balloon_text_t>& texts, std::int32_t line, double x) {
    for (const vc::balloon_text_t& t : texts) {
      if (t.line == line && t.x == x) return t.text;
    }
    return "(none)";
  }
  static std::tuple<int, int, int, int, int, int> Record(std::int32_t id) {
    const vd::valet_record_t& r = vd::dvalet_section().at(id);
    return {r.youkon[1], r.youkon[2], r.youkon[3], r.level, r.highest_level, r.experience};
  }

  // The barn's list behind command `id`.
  std::shared_ptr<vc::itemlike_menu_t> OpenBarnList(std::int32_t id) {
    while (CProcess* body = vc::camp_process().body) body->Release();
    commands_ = OpenFacility(std::make_shared<vc::barn_t>());
    if (!commands_) return nullptr;
    Command(*commands_, id);
    Frame(0.05);
    return TopNode<vc::itemlike_menu_t>();
  }
  // A message box is up.
  bool NoticeShown() {
    bool shown = false;
    Scene()->draw_list.for_each([&](varune::draw::node_t& node) {
      shown |= node.priority == varune::Interface::kMsgboxDrawOrder;
    });
    return shown;
  }

  std::shared_ptr<vc::command_menu_t> commands_;
};

}  // namespace companiontest
