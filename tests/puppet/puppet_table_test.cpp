// The puppet info table read from packed "btPuppet" documents.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "puppet/table.h"
#include "tests/puppet/display_fixture.h"
#include "tests/support/golden_image.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using varune::string_t;

// Each test packs a short text into bytes, has load_puppet_table read them, and inspects the
// resulting table. Load does the packing and reading, and Motion goes from a kind and puppet name
// to one motion. The first test runs a list of texts, each paired with its own check, and the
// later ones cover bad roots, the table's lifetime across puppets, a missing data file and the
// stored demo file. Load returns the table even when the read fails, so the state left by a
// failure can be checked too.
shared_t Load(const std::string& text, bool* ok = nullptr) {
  shared_t table;
  const std::vector<std::uint8_t> bytes = puppettest::Pack(text);
  const bool read = load_puppet_table(table, bytes.data(), bytes.data() + bytes.size());
  if (ok) *ok = read;
  return table;
}

// Returns null when either the puppet or the motion is absent, so a check can expect absence
// without a crash. The pointer belongs to the table and must not outlive it. Callers pass
// upper-case names even though the texts spell them in lower case.
const anime_inf_t* Motion(shared_t& t, char kind, const char* puppet, const char* motion) {
  puppet_entry_t* e = t.find(kind, string_t(puppet));
  if (!e) return nullptr;
  auto m = e->motions.find(string_t(motion));
  return m == e->motions.end() ? nullptr : m->second.get();
}

// The text and its check sit together, and the sentence in what becomes the trace of a failure. An
// ASSERT inside check leaves only that function, so the cases after it still run.
struct TableCase {
  const char* what;
  const char* text;
  std::function<void(shared_t&)> check;
};

TEST(PuppetTable, EachCaseReadsAsItShould) {
  const TableCase cases[] = {
      {"root keys a and A feed kind A; the motions under A clear both flags",
       R"({"a": {"hero": {"walk": [[8, "w"]]}}, "A": {"guard": {"stand": [[8, "s"]]}},
           "m": {"rock": {"spin": [[8, "x"]]}}, "s": {"imp": {".l": "x"}}, "long": {"X": {"y": [[8]]}}})",
       [](shared_t& t) {
         ASSERT_NE(t.find('A', string_t("HERO")), nullptr);
         // HERO came from the root key a and GUARD from A. Both land in the same group, so the
         // flags are what still tells the two spellings apart.
         EXPECT_EQ(t.find('A', string_t("HERO"))->form_flag, 1);
         ASSERT_NE(t.find('A', string_t("GUARD")), nullptr);
         EXPECT_EQ(t.find('A', string_t("GUARD"))->form_flag, 0);
         EXPECT_EQ(t.find('A', string_t("GUARD"))->model_flag, 0);
         EXPECT_EQ(t.find('M', string_t("ROCK"))->model_flag, 1);
         ASSERT_NE(t.find('S', string_t("IMP")), nullptr);
         EXPECT_EQ(t.find('S', string_t("IMP"))->form_flag, 0) << "no motion key, no flags";
         // The three groups are A, M and S: a and A share one.
         EXPECT_EQ(t.groups.size(), 3u) << "a root key of four letters is skipped";
       }},
      {"a motion with only L, H and D has no parts; an array value is its parts",
       R"({"S": {"p": {"marks": {"_L": 0.0, "_H": 0.25, "_D": 0.5}, "list": [[8, "idle"], [8, "run"]]}}})",
       [](shared_t& t) {
         const anime_inf_t* m = Motion(t, 'S', "P", "MARKS");
         ASSERT_NE(m, nullptr);
         ASSERT_TRUE(m->source);
         // The source exists although its part list is null, so code that walks parts must test
         // the pointer and not just the source.
         EXPECT_FALSE(m->source->parts);
         EXPECT_TRUE(m->source->has_hd);
         const anime_inf_t* l = Motion(t, 'S', "P", "LIST");
         ASSERT_NE(l, nullptr);
         // A bare array is the short form of a motion map that holds only a part list.
         ASSERT_TRUE(l->source->parts);
         ASSERT_EQ(l->source->parts->size(), 2u);
         EXPECT_EQ((*l->source->parts)[1].name.str(), "RUN");
       }},
      {"L 0.5 with H 0.2 and no D gives H 0.7 and D NaN; L -0.5 gives L 0.5",
       R"({"S": {"p": {"up": {"_L": 0.5, "_H": 0.2}, "down": {"_L": -0.5, "_H": 0.2, "_D": 0.4}}}})",
       [](shared_t& t) {
         const anime_src_t& up = *Motion(t, 'S', "P", "UP")->source;
         // Without a D, H is counted from L, so 0.5 and 0.2 add up to 0.7. The missing D is stored
         // as NaN, which needs isnan because NaN never equals itself.
         EXPECT_DOUBLE_EQ(up.H, 0.5 + 0.2);
         EXPECT_TRUE(std::isnan(up.D));
         const anime_src_t& down = *Motion(t, 'S', "P", "DOWN")->source;
         // Here L is negative and D is given: L loses its sign, while H stays 0.2 and does not
         // become 0.7.
         EXPECT_DOUBLE_EQ(down.L, 0.5);
         EXPECT_DOUBLE_EQ(down.H, 0.2);
         EXPECT_DOUBLE_EQ(down.D, 0.4);
       }},
      {"[9, 1.5, \"walk\"] lasts 1.5 s named WALK; [8] has no name; bits 0 and 1 keep both fields",
       R"({"S": {"p": {"m": {"_A": [[9, 1.5, "walk"], [8], [11, 0.25, 3, "jump"], "junk", [], [-1]]}}}})",
       [](shared_t& t) {
         const std::vector<anime_part_t>& parts = *Motion(t, 'S', "P", "M")->source->parts;
         ASSERT_EQ(parts.size(), 4u) << "non-arrays, empty arrays and unreadable masks are skipped";
         // The mask tells which fields follow. 9 has bit 0 set, so a duration comes before the
         // name; 11 has bits 0 and 1 set, so a duration and then a count come first; 8 has
         // neither.
         EXPECT_EQ(parts[0].mask, 9u);
         EXPECT_DOUBLE_EQ(parts[0].duration, 1.5);
         EXPECT_EQ(parts[0].name.str(), "WALK");
         EXPECT_TRUE(parts[1].name.empty());
         EXPECT_DOUBLE_EQ(parts[2].duration, 0.25);
         EXPECT_EQ(parts[2].count, 3);
         EXPECT_EQ(parts[2].name.str(), "JUMP");
         // A mask of -1 has every bit set, and clearing the top one leaves 0x7FFFFFFF. The part is
         // kept although its array holds nothing but the mask.
         EXPECT_EQ(parts[3].mask, 0x7FFFFFFFu) << "bit 31 is cleared";
       }},
      {".s [2, [], 0] with three .l texts gives anchors 2 and 0; negative indices are dropped",
       R"({"S": {"p": {".l": ["head", null, [], "Foot", "tail"], ".s": [2, [], 0, -2, 7]}, "q": {".s": 1}}})",
       [](shared_t& t) {
         const puppet_entry_t& e = *t.find('S', string_t("P"));
         // The null and the empty array drop out and the texts close up, so Foot moves from
         // position 3 to index 1. Unlike motion names, these keep their case.
         EXPECT_EQ(e.locater_names, (std::vector<std::string>{"head", "Foot", "tail"}));
         // Only the negative index goes. 7 stays although there are just three names, so an anchor
         // must be checked against the name list before it is used as an index.
         EXPECT_EQ(e.shadow_anchors, (std::vector<std::int32_t>{2, 0, 7}));
         // A bare number is read as a list of one, and .s alone is enough to make an entry.
         EXPECT_EQ(t.find('S', string_t("Q"))->shadow_anchors, std::vector<std::int32_t>{1});
       }},
      {"the events [2], [2, []] and [5, 0.1] are skipped",
       R"({"S": {"p": {"hit": {"_A": [[8, "hit"]], "_V": "stand", "_P": 0.5,
           "_E": [[2], [2, []], [5, 0.1], [1, 0.25, 7, 2.5], [0, 0.5, "se001"], [2, 0.1, 1, 1.5, true]]},
           "none": {"_E": [[2], [5, 0.1]]}}}})",
       [](shared_t& t) {
         const anime_inf_t& m = *Motion(t, 'S', "P", "HIT");
         ASSERT_EQ(m.events.size(), 3u);
         // Events are ordered by time and not by their place in the text: the smoke at 0.1 is
         // written last but comes first, then the callback at 0.25 and the sound at 0.5.
         auto it = m.events.begin();
         EXPECT_DOUBLE_EQ(it->first, 0.1);
         auto* smoke = dynamic_cast<smoke_t*>(it->second.get());
         ASSERT_NE(smoke, nullptr);
         EXPECT_EQ(smoke->locater, 1);
         EXPECT_FLOAT_EQ(smoke->size, 1.5f);
         EXPECT_TRUE(smoke->large);
         // The increment inside the cast moves on to the next event, so these blocks depend on
         // their order.
         auto* callback = dynamic_cast<callback_t*>((++it)->second.get());
         ASSERT_NE(callback, nullptr);
         EXPECT_EQ(callback->id, 7);
         EXPECT_DOUBLE_EQ(callback->value, 2.5);
         auto* sound = dynamic_cast<sound_t*>((++it)->second.get());
         ASSERT_NE(sound, nullptr);
         // The sound name keeps its lower case, while the follow-up motion below is upper-cased.
         // The event gives no volume, so it gets 1.
         EXPECT_EQ(sound->name.str(), "se001");
         EXPECT_FLOAT_EQ(sound->volume, 1.0f);
         EXPECT_EQ(m.follow_up.str(), "STAND");
         EXPECT_FLOAT_EQ(m.bias, 0.5f);
         EXPECT_EQ(Motion(t, 'S', "P", "NONE"), nullptr) << "no event read: no motion";
       }},
      {"an empty puppet map makes no entry; the empty name is the default entry",
       R"({"S": {"empty": {}, "": {"basic": [[8, "idle"]]}, "notmap": 3}})",
       [](shared_t& t) {
         EXPECT_EQ(t.find('S', string_t("EMPTY")), nullptr);
         EXPECT_EQ(t.find('S', string_t("NOTMAP")), nullptr);
         EXPECT_NE(Motion(t, 'S', "", "BASIC"), nullptr);
       }},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts false so that only a successful read can make the check below pass.
    bool ok = false;
    shared_t table = Load(c.text, &ok);
    EXPECT_TRUE(ok);
    c.check(table);
  }
}

TEST(PuppetTable, ARootThatIsNotAMapGivesAnEmptyTableAndSaysWhy) {
  // The capture has to exist before the load, or the message would be missed.
  testsupport::LogCapture log;
  bool ok = true;
  shared_t table = Load("[1, 2]", &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(table.groups.empty());
  EXPECT_TRUE(log.contains("btPuppet")) << log.utf8();
  shared_t none;
  // Two null pointers form an empty range, which is reported as a failed read and leaves the table
  // empty.
  EXPECT_FALSE(load_puppet_table(none, nullptr, nullptr));
  EXPECT_TRUE(none.groups.empty());
}

TEST(PuppetTable, IsSharedWhileAPuppetLivesAndReadAgainAfter) {
  puppettest::Stage stage(R"({"S": {"imp": {"walk": [[8, "walk"]]}}})");
  // A weak pointer watches the table without keeping it alive.
  std::weak_ptr<shared_t> seen;
  {
    auto a = puppet_t::make(stage.stage(), 'S', "imp", 1.0f);
    auto b = puppet_t::make(stage.stage(), 'S', "Imp", 1.0f);
    // These compare pointers, so both puppets must hold the very same table and entry, not equal
    // copies.
    EXPECT_EQ(a->impl->table, b->impl->table);
    EXPECT_EQ(a->impl->entry, b->impl->entry) << "names are upper-cased";
    seen = a->impl->table;
    EXPECT_NE(Motion(*a->impl->table, 'S', "IMP", "WALK"), nullptr);
  }
  EXPECT_TRUE(seen.expired()) << "freed with the last puppet";
  // The new text is written only after the old table is gone. A table still in use would be shared
  // again, and WALK would still be found.
  stage.WriteTable(R"({"S": {"imp": {"run": [[8, "run"]]}}})");
  auto c = puppet_t::make(stage.stage(), 'S', "imp", 1.0f);
  EXPECT_NE(Motion(*c->impl->table, 'S', "IMP", "RUN"), nullptr) << "read again from the file";
  EXPECT_EQ(Motion(*c->impl->table, 'S', "IMP", "WALK"), nullptr);
}

TEST(PuppetTable, AMissingFileGivesAnEmptyTableAndPuppetsAreStillMade) {
  puppettest::Stage stage;
  std::filesystem::remove(stage.program.dir.path() / "data" / "btPuppet.dat");
  auto p = puppet_t::make(stage.stage(), 'S', "nobody", 1.0f);
  // A puppet with an unknown name gets a real but empty entry, so its code can use the entry
  // without a null test.
  ASSERT_NE(p->impl->entry, nullptr);
  EXPECT_TRUE(p->impl->entry->motions.empty());
  EXPECT_NE(p->impl->table->find('S', string_t("NOBODY")), nullptr) << "an empty entry is added";
}

TEST(PuppetTable, TheFixturesPack) {
  const std::string text = puppettest::ReadTestData("motions.txt");
  ASSERT_FALSE(text.empty());
  bool ok = false;
  shared_t table = Load(text, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(table.find('S', string_t("ACTOR"))->locater_names.size(), 3u);
}

// demo/src/pak/data/btPuppet.dat is made from demo/src/tables/btPuppet.val;
// VARUNE_REFRESH_FIXTURES=1 writes it again.
TEST(PuppetTable, TheDemoTableMatchesItsSource) {
  const std::string text = puppettest::ReadDemoSource("tables/btPuppet.val");
  ASSERT_FALSE(text.empty());
  const std::vector<std::uint8_t> made = puppettest::Pack(text);
  const std::filesystem::path target = testsupport::source_path("../demo/src/pak/data/btPuppet.dat");
  if (testsupport::RefreshFixtures()) {
    // The stream closes at the end of this block, which flushes it before the file is read back
    // below.
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(made.data()), static_cast<std::streamsize>(made.size()));
  }
  std::ifstream in(target, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both sides are built from ranges, so zero bytes inside the data are compared too.
  EXPECT_EQ(stored, std::string(made.begin(), made.end())) << target << " differs from its source";
  shared_t table;
  ASSERT_TRUE(load_puppet_table(table, made.data(), made.data() + made.size()));
  // The pairs decay the names to plain pointers, which gives all three one type despite their
  // different lengths.
  for (auto [kind, name] : {std::pair{'S', "SPA5"}, std::pair{'A', "FIGURE"}, std::pair{'M', "WALKER"}}) {
    ASSERT_NE(table.find(kind, string_t(name)), nullptr) << name;
    EXPECT_NE(Motion(table, kind, name, "WALK"), nullptr) << name;
  }
}

}  // namespace VARUNE_TEST_NS
