// The effect dispatcher on the recording catalogue: every id against the
// hand-written table of tests/fixtures/effect_ids.tsv, the spelled-out cases
// and colour tables, the spawn flag and zero fields, returned objects and
// who owns them, and the cues through the sound sink.
#include "effect/dispatch/request.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "effect/catalog/manifest.h"
#include "effect/dispatch/id_table.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/effect_sound.h"
#include "platform/shell_settings.h"
#include "tests/effect/billboard_fixture.h"
#include "tests/support/allocation_count.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_catalog.h"
#include "vlib/global_xorshift.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::RecordedCall;
using testsupport::RecordingCatalog;

// Three different components, so a swapped or dropped axis shows up in the recorded text as
// something other than (1,2,3).
const float kAt[3] = {1.0f, 2.0f, 3.0f};

// The request the fixture table was written for.
EffectRequest Sentinel(int id) {
  EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.25f);
  // These values are binary fractions, so float holds them exactly and the recorded text needs no
  // tolerance. Other tests derive their numbers from them: the in-place test expects a control
  // point at 4.25, halfway between position 1 and target 7.5.
  r.time = -0.125;
  const float target[3] = {7.5f, 7.25f, 7.125f}, rotation[3] = {0.375f, 0.625f, 0.875f};
  std::copy(target, target + 3, r.target);
  std::copy(rotation, rotation + 3, r.rotation);
  r.sub_kind = 3;
  r.param1 = 2.5f;
  r.param2 = 1.5f;
  return r;
}

// The request fields that reached the builders, by argument name.
std::string FieldsOf(const std::vector<RecordedCall>& calls) {
  std::set<std::string> fields;
  for (const RecordedCall& c : calls) {
    // Arguments are recorded as name=value and the name is cut at the first '='. The sub_kind and
    // param names are matched by prefix because builders take derived values: "param2!=0=1" is cut
    // to "param2!" and counts as param2, and "sub_kind_colour_a" counts as sub_kind.
    for (const std::string& a : c.args) {
      const std::string name = a.substr(0, a.find('='));
      if (name == "time" || name == "target" || name == "rotation0" || name == "rotation" || name == "request")
        fields.insert(name);
      else if (name.rfind("sub_kind", 0) == 0) fields.insert("sub_kind");
      else if (name.rfind("param1", 0) == 0) fields.insert("param1");
      else if (name.rfind("param2", 0) == 0) fields.insert("param2");
    }
  }
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : " ") + f;
  // The fixture writes "-" for an empty cell, so an empty result has to read the same to compare
  // equal.
  return out.empty() ? "-" : out;
}

// Texture, mesh and model names in the arguments, sorted.
std::string ResourcesOf(const std::vector<RecordedCall>& calls) {
  std::set<std::string> names;
  for (const RecordedCall& c : calls)
    for (const char* key : {"texture", "mesh", "model"}) {
      // A resource name is recorded in quotes, and an argument the call lacks comes back as an
      // empty string. The length check skips the absent ones, for which substr(1) would throw, and
      // the rest lose their quotes: "\"circle_11\"" becomes circle_11.
      std::string v = c.Arg(key);
      if (v.size() >= 2) names.insert(v.substr(1, v.size() - 2));
    }
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out.empty() ? "-" : out;
}

// Puts the words of a fixture cell in the same order as ResourcesOf, whose set also sorts and
// drops duplicates. The cell can then list its names in any order.
std::string Sorted(const std::string& words) {
  std::istringstream in(words);
  std::set<std::string> s;
  for (std::string w; in >> w;) s.insert(w);
  std::string out;
  for (const std::string& w : s) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Unlike Sorted, this keeps order and repeats, because the order of the cues is part of what the
// tests compare.
std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
  return out.empty() ? "-" : out;
}

// Fixture for the recorded tests. Each test sends a request through the dispatcher, then reads
// rec, the one shared log of builder calls and sounds, which Run empties before every dispatch.
class DispatchTest : public BillboardTest {
 protected:
  // The records point at effects and billboards, so they are dropped before the base class tears
  // down.
  void TearDown() override {
    rec.Clear();
    BillboardTest::TearDown();
  }
  // Dispatches for a keeper and records; the object is the test's.
  std::unique_ptr<CEffect> Run(const EffectRequest& r) {
    // After this, rec describes the latest request alone, and pointers taken from earlier records
    // are no longer valid. A caller that ignores the result destroys the returned object at the
    // end of its statement, so it must keep the result if it wants to look at the object.
    rec.Clear();
    return DispatchEffectOwned(r);
  }
  // The pointers lead into rec.calls, so they hold only until the next dispatch or Clear.
  std::vector<const RecordedCall*> CallsOf(const std::string& builder) const {
    std::vector<const RecordedCall*> out;
    for (const RecordedCall& c : rec.calls)
      if (c.builder == builder) out.push_back(&c);
    return out;
  }
  RecordingCatalog rec;
};

// One row of effect_ids.tsv. The members other than flag follow the order of the file's cells, and
// flag is its last cell. Text cells use "-" for nothing.
struct TableRow {
  int id = 0, body = 0;
  std::string form, builders, fields, sounds, resources, returns;
  int flag = 0;
};

std::vector<TableRow> ReadTable() {
  std::ifstream in(testsupport::source_path("").string() + "fixtures/effect_ids.tsv");
  std::vector<TableRow> rows;
  for (std::string line; std::getline(in, line);) {
    // Blank lines and '#' comment lines carry no row.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    TableRow r;
    std::string id, body, flag;
    std::getline(cells, id, '\t');
    std::getline(cells, body, '\t');
    std::getline(cells, r.form, '\t');
    std::getline(cells, r.builders, '\t');
    std::getline(cells, r.fields, '\t');
    std::getline(cells, r.sounds, '\t');
    std::getline(cells, r.resources, '\t');
    std::getline(cells, r.returns, '\t');
    std::getline(cells, flag, '\t');
    // std::stoi throws on an empty or non-numeric cell, so a row cut short before its flag fails
    // the test instead of passing as zero.
    r.id = std::stoi(id);
    r.body = std::stoi(body);
    r.flag = std::stoi(flag);
    rows.push_back(r);
  }
  return rows;
}

TEST_P(DispatchTest, EveryIdBuildsWhatTheTableSays) {
  const std::vector<TableRow> table = ReadTable();
  ASSERT_EQ(table.size(), 725u);
  // Holds the log of the first id seen for each body. Later ids with the same body are compared
  // with that one.
  std::map<int, std::string> byBody;
  std::set<int> bodies;
  int returned = 0, unregistered = 0, forwarding = 0;
  for (const TableRow& row : table) {
    SCOPED_TRACE("id " + std::to_string(row.id));
    // Starts each row from a clear flag, so a flag seen by a builder was raised by the dispatcher
    // for this id.
    EffectSpawnFlag = 0;
    // The object is kept until the end of the row because its registration flag is read below and
    // the records still point at it.
    std::unique_ptr<CEffect> main = Run(Sentinel(row.id));
    const std::string builders = rec.Builders();
    EXPECT_EQ(builders.empty() ? "-" : builders, row.builders);
    EXPECT_EQ(FieldsOf(rec.calls), row.fields);
    EXPECT_EQ(Joined(rec.sounds), row.sounds);
    EXPECT_EQ(ResourcesOf(rec.calls), row.resources == "-" ? "-" : Sorted(row.resources));
    // The three outcomes of the returns column: no object, an object the registry already holds,
    // or an unregistered one that the caller must register or delete.
    const std::string returns =
        !main ? "-" : (main->flags & CEffect::EFFECT_REGISTERED) ? "reg" : "unreg";
    EXPECT_EQ(returns, row.returns);
    // Both predicates answer from the id alone, so they are checked against the table separately
    // from what the dispatch really returned.
    EXPECT_EQ(ReturnsObject(row.id), row.returns != "-");
    EXPECT_EQ(ReturnsUnregistered(row.id), row.returns == "unreg");
    EXPECT_EQ(EffectSpawnFlag, 0);
    for (std::size_t i = 0; i < rec.calls.size(); ++i) {
      // Id 667 lowers the flag part way through: its CCombo and CUpper see 1 and its
      // CEffectEnchant sees 0, so one flag cell cannot describe all three calls.
      const bool enchant = row.id == 667 && rec.calls[i].builder == "CEffectEnchant";
      EXPECT_EQ(rec.calls[i].spawnFlag, row.flag && !enchant ? 1 : 0) << rec.calls[i].Text();
    }
    // Ids sharing a body log the same for the same request (but its id).
    std::string log = rec.Text() + Joined(rec.sounds);
    // "request(id=" is 11 characters long, so at + 11 is where the number starts, and it is
    // replaced up to the next comma: "request(id=154," becomes "request(id=?,". Without this, two
    // ids sharing a body would differ in their own number.
    for (std::size_t at = log.find("request(id="); at != std::string::npos; at = log.find("request(id=", at + 1))
      log.replace(at + 11, log.find(',', at) - (at + 11), "?");
    if (byBody.count(row.body)) {
      EXPECT_EQ(log, byBody[row.body]) << "body " << row.body;
    }
    else byBody[row.body] = log;
    bodies.insert(row.body);
    // The comparisons are bools that add 0 or 1.
    returned += row.returns != "-";
    unregistered += row.returns == "unreg";
    forwarding += row.form == "forwarding";
    main.reset();
    // Effects left registered by this id must not live on into the next row.
    ClearEffects();
  }
  // Totals over the whole table, so a wrongly edited fixture is noticed even where its rows agree
  // with the code. Of the 81 ids that return an object, 53 return it unregistered, which leaves 28
  // registered; 725 ids on 656 bodies means that 69 rows reuse a body.
  EXPECT_EQ(returned, 81);
  EXPECT_EQ(unregistered, 53);
  EXPECT_EQ(forwarding, 345);
  EXPECT_EQ(bodies.size(), 656u);
}

TEST_P(DispatchTest, TheSeamRecordsAndRegistersAsTheManifestSays) {
  using namespace efEffect::catalog;
  // Calls every builder in the manifest directly, without the dispatcher, and passes nothing but a
  // position. The log must then show exactly that one argument, and what comes back must match the
  // registration kind in the manifest.
  for (int i = 0; i < kBuilderCount; ++i) {
    rec.Clear();
    const Entry& entry = Manifest(static_cast<Builder>(i));
    Call call;
    call.builder = static_cast<Builder>(i);
    Arg p;
    p.name = "position";
    p.kind = ArgKind::kPoint;
    p.point[0] = 4.0f;
    call.args.push_back(p);
    const Result r = Build(call);
    ASSERT_EQ(rec.calls.size(), 1u) << entry.name;
    EXPECT_EQ(rec.calls[0].Text(), std::string(entry.name) + "(position=(4,0,0))");
    const bool registered = r.effect && (r.effect->flags & CEffect::EFFECT_REGISTERED);
    // The kind also decides who owns the result. A kMode1 effect already belongs to the registry,
    // while kNever and kOnRequest hand over a loose object that the test has to delete.
    switch (entry.registration) {
      case Registration::kMode1: EXPECT_TRUE(registered) << entry.name; break;
      case Registration::kNever:
      case Registration::kOnRequest:  // not asked to
        ASSERT_NE(r.effect, nullptr) << entry.name;
        EXPECT_FALSE(registered) << entry.name;
        delete r.effect;
        break;
      case Registration::kNothing: EXPECT_EQ(r.effect, nullptr) << entry.name; break;
      case Registration::kBillboard: EXPECT_NE(r.billboard, nullptr) << entry.name; break;
    }
  }
  // The classes the catalogues leave unregistered, and those that ask.
  Builder b;
  for (const char* name : {"CTrap", "CFireBall", "CEffectEnchant", "CGroundFire", "CTwinkle", "CCircleTrap"}) {
    // FindBuilder reports through b, so the lookup has to succeed before b is used.
    ASSERT_TRUE(FindBuilder(name, &b)) << name;
    EXPECT_EQ(Manifest(b).registration, Registration::kNever) << name;
  }
  ASSERT_TRUE(FindBuilder("CBlizzard", &b));
  EXPECT_EQ(Manifest(b).registration, Registration::kOnRequest);
  ASSERT_TRUE(FindBuilder("CExplode", &b));
  EXPECT_EQ(Manifest(b).registration, Registration::kMode1);
}

TEST(DispatchStandIn, LogsEachNameOnceAndBuildsNothing) {
  testsupport::LogCapture log;
  ClearEffects();
  // Names are logged once per program run, and an earlier test may have used them up. Resetting
  // makes the count below independent of test order.
  ResetEffectLogOnce();
  const int before = EffectRegistry::LiveCount();
  // The same id is asked for twice so that the second request shows the message being held back.
  // Id 186 then shows that a different name still gets its own line.
  EXPECT_EQ(RequestEffect(1, kAt, nullptr, 1.0f), nullptr);
  EXPECT_EQ(RequestEffect(1, kAt, nullptr, 1.0f), nullptr);
  EXPECT_EQ(RequestEffect(186, kAt, nullptr, 1.0f), nullptr);
  const std::string text = log.utf8();
  std::size_t count = 0;
  for (std::size_t at = text.find("not built yet: CExplode"); at != std::string::npos;
       at = text.find("not built yet: CExplode", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << text;
  EXPECT_NE(text.find("not built yet: SpawnCase186"), std::string::npos) << text;
  EXPECT_EQ(EffectRegistry::LiveCount(), before);
  ClearEffects();
}

TEST_P(DispatchTest, Id1BuildsOneExplosionWithItsSpelledOutValues) {
  EXPECT_EQ(RequestEffect(1, kAt, nullptr, 1.0f), nullptr);
  EXPECT_EQ(rec.Text(), "CExplode(position=(1,2,3) scale=1 size=1.3 real0=0 int0=1 colour=0x8CC85032 int1=1 int2=0 time0=0.5)\n");
  rec.Clear();
  // The size does not simply follow the scale: it is 1.3 at scale 1 but 3, not 13, at scale 10.
  RequestEffect(1, kAt, nullptr, 10.0f);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].Arg("size"), "3");
}

TEST_P(DispatchTest, Id6GathersItsRingsInTheSubKindColourWithStartDelays) {
  // Sub kinds 0 and 9 both give white, while 3, 1 and 5 each have a colour of their own.
  for (const auto& [subKind, colour] : std::vector<std::pair<int, std::string>>{
           {3, "0x5064FA14"}, {0, "0x64FFFFFF"}, {9, "0x64FFFFFF"}, {1, "0x64C85050"}, {5, "0x78643296"}}) {
    EffectRequest r = MakeEffectRequest(6, kAt, nullptr, 1.0f);
    r.sub_kind = subKind;
    Run(r);
    const auto bbs = CallsOf("SpawnBillboard");
    ASSERT_EQ(bbs.size(), 6u);
    std::vector<double> delays;
    for (const RecordedCall* c : bbs) {
      // A start delay is stored as negative elapsed time, so an effect due in 0.08 s begins at
      // -0.08 and negating it gives the delay back.
      delays.push_back(-c->billboard->elapsed);
      // Only the circle_11 rings take the sub kind's colour. The other billboards stay white and
      // are twice as large.
      if (c->Arg("texture") == "\"circle_11\"") {
        EXPECT_EQ(c->Arg("sub_kind_colour"), colour) << subKind;
        EXPECT_EQ(c->Arg("size"), "40");
      } else {
        EXPECT_EQ(c->Arg("colour"), "0x64FFFFFF");
        EXPECT_EQ(c->Arg("size"), "80");
      }
      EXPECT_EQ(c->Arg("life"), "0.4");
      EXPECT_EQ(c->Arg("kind"), "5");
    }
    // In the order of the calls: a group of three at 0, 0.08 and 0, then the same group 0.1 s
    // later, which gives 0.1, 0.18 and 0.1. The second CConcentrate starts with that later group.
    const std::vector<double> expected = {0.0, 0.08, 0.0, 0.1, 0.18, 0.1};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(delays[i], expected[i], 1e-12) << i;
    const auto rings = CallsOf("CConcentrate");
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0]->Arg("colour"), "0x786464C8");
    EXPECT_NEAR(-rings[1]->effect->elapsed, 0.1, 1e-12);
  }
}

TEST_P(DispatchTest, CombinationFlashesAndTheMagicCircleFollowTheirTables) {
  struct Expect {
    int id;
    const char* first;
    const char* second;
    const char* stream;
  };
  // Each combo string reads colour_a, colour_b, int0, int1, in the order the lambda below joins
  // them. The first string is for the first CCombo built and the second for the next, so the build
  // order is checked as well.
  for (const Expect& e : {Expect{7, "0x64C85050 0x78C83232 0 5", "0x64000000 0x78000000 1 2", "0xC8C83232"},
                          Expect{8, "0x643232C8 0x783232C8 0 5", "0x32FFFFFF 0x3CFFFFFF 1 2", "0xC83232C8"},
                          Expect{10, "0x64C85050 0x78C83232 0 5", "0x64C86432 0x78502814 1 5", "0xC8C86432"}}) {
    Run(MakeEffectRequest(e.id, kAt, nullptr, 1.0f));
    const auto combos = CallsOf("CCombo");
    ASSERT_EQ(combos.size(), 2u) << e.id;
    auto four = [](const RecordedCall* c) {
      return c->Arg("colour_a") + " " + c->Arg("colour_b") + " " + c->Arg("int0") + " " + c->Arg("int1");
    };
    EXPECT_EQ(four(combos[0]), e.first) << e.id;
    EXPECT_EQ(four(combos[1]), e.second) << e.id;
    const auto streams = CallsOf("SpawnBallStream");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]->Arg("colour"), e.stream);
    EXPECT_EQ(streams[0]->Arg("count"), "5");
    EXPECT_EQ(Joined(rec.sounds), "ef082@0 ef109@0");
  }
  Run(MakeEffectRequest(9, kAt, nullptr, 2.0f));
  const auto squares = CallsOf("CMagicSquare");
  ASSERT_EQ(squares.size(), 2u);
  // At scale 2 the two squares differ in size, 2.6 against 2, and in the sign of value, -1 against
  // 1.
  EXPECT_EQ(squares[0]->Text(), "CMagicSquare(position=(1,2,3) scale=2 size=2.6 colour=0x286464C8 value=-1 time0=1)");
  EXPECT_EQ(squares[1]->Text(), "CMagicSquare(position=(1,2,3) scale=2 size=2 colour=0x506464C8 value=1 time0=1)");
  const auto streams = CallsOf("SpawnBallStream");
  ASSERT_EQ(streams.size(), 3u);
  // Delay and colour are joined without a space: "00xC83232C8" is delay 0 followed by 0xC83232C8,
  // and "0.30xC86464C8" is delay 0.3.
  EXPECT_EQ(streams[0]->Arg("delay") + streams[0]->Arg("colour"), "00xC83232C8");
  EXPECT_EQ(streams[1]->Arg("delay") + streams[1]->Arg("colour"), "0.30xC86464C8");
  EXPECT_EQ(streams[2]->Arg("delay") + streams[2]->Arg("colour"), "0.60xC86464C8");
}

TEST_P(DispatchTest, Id154RepeatsItsBurstsAtFixedOffsetsUnderASeed) {
  auto burst = [this](float param1) {
    // The burst positions are random. Seeding before every run makes them repeat, which is what
    // lets the whole log be compared with an earlier one further down.
    varune::global_xorshift_seed(1u, 2u, 3u, 4u);
    EffectRequest r = MakeEffectRequest(154, kAt, nullptr, 2.0f);
    r.param1 = param1;
    Run(r);
    return rec.Text() + Joined(rec.sounds);
  };
  const std::string four = burst(4.0f);
  const auto calls = CallsOf("SpawnCase154");
  ASSERT_EQ(calls.size(), 4u);
  // param1 is the number of bursts, and burst i plays its cue at i × 0.05 s.
  EXPECT_EQ(Joined(rec.sounds), "sb024@0 sb024@0.05 sb024@0.1 sb024@0.15");
  EXPECT_NE(calls[0]->Arg("request").find("position=(1,2,3)"), std::string::npos);
  for (int i = 0; i < 4; ++i) {
    const std::string q = calls[i]->Arg("request");
    // The forwarded request carries the case's own param1 and param2, not the burst count of 4
    // that was asked for.
    EXPECT_NE(q.find("param1=90,param2=3"), std::string::npos) << q;
    char time[32];
    // The first burst is written out as 0.0 because -0.05 * 0 is negative zero, which %g prints as
    // "-0". The others start in the past: burst 3 has time -0.15.
    std::snprintf(time, sizeof time, "time=%g,", i == 0 ? 0.0 : -0.05 * i);
    EXPECT_NE(q.find(time), std::string::npos) << q;
    float x, y, z;
    // The position is read back from the recorded text, so the range checks below allow a little
    // for rounding.
    ASSERT_EQ(std::sscanf(q.c_str() + q.find("position=("), "position=(%f,%f,%f)", &x, &y, &z), 3);
    EXPECT_LE(std::fabs(x - 1.0f), 1.0f + 1e-5f);  // 0.5 × scale
    EXPECT_LE(std::fabs(y - 2.0f), 2.0f + 1e-5f);  // 1 × scale
    EXPECT_EQ(z, 3.0f);
  }
  EXPECT_EQ(burst(4.0f), four);
  burst(1.0f);
  EXPECT_EQ(CallsOf("SpawnCase154").size(), 1u);
  // NaN and huge counts stay bounded.
  burst(std::numeric_limits<float>::quiet_NaN());
  // A NaN count gives a single burst, the same as a count of 1.
  EXPECT_EQ(CallsOf("SpawnCase154").size(), 1u);
  testsupport::LogCapture log;
  burst(1e9f);
  // A count of 1e9 is cut to 64 bursts with 64 cues, and the log says that more were asked for.
  EXPECT_EQ(CallsOf("SpawnCase154").size(), 64u);
  EXPECT_EQ(rec.sounds.size(), 64u);
  EXPECT_TRUE(log.contains("bursts asked")) << log.utf8();
}

TEST_P(DispatchTest, HealingGlowsTakeTheirColourGroupAndForm) {
  // Twelve ids form four colour groups of three forms each. Id 520 has offset 5, so 5 / 3 picks
  // colour 1, 0xC86464C8, and 5 % 3 picks form 2, "6 1 7.2".
  const char* colours[4] = {"0xC8969632", "0xC86464C8", "0xC8643296", "0xC8C83296"};
  for (int id = 515; id <= 526; ++id) {
    Run(MakeEffectRequest(id, kAt, nullptr, 2.0f));
    ASSERT_EQ(rec.calls.size(), 1u) << id;
    const RecordedCall& c = rec.calls[0];
    EXPECT_EQ(c.builder, "CHealing");
    EXPECT_EQ(c.Arg("colour"), colours[(id - 515) / 3]) << id;
    EXPECT_EQ(c.Arg("size2"), "4");
    const char* form[3] = {"0 0.9 0", "4 1 0", "6 1 7.2"};
    EXPECT_EQ(c.Arg("int0") + " " + c.Arg("real0") + " " + c.Arg("size3"), form[(id - 515) % 3]) << id;
  }
  // Id 615 lies outside the groups: it has a colour of its own and hands param1 to the builder.
  EffectRequest r = MakeEffectRequest(615, kAt, nullptr, 1.0f);
  r.param1 = 0.75f;
  Run(r);
  const auto heal = CallsOf("CHealing");
  ASSERT_EQ(heal.size(), 1u);
  EXPECT_EQ(heal[0]->Arg("colour") + " " + heal[0]->Arg("param1") + " " + heal[0]->Arg("int0"), "0xC8A050F0 0.75 6");
}

TEST_P(DispatchTest, DirectUppersAreBuiltOnlyWithoutParam1) {
  EffectRequest r = MakeEffectRequest(350, kAt, nullptr, 1.0f);
  // Any nonzero param1 would do here; the case then builds nothing and returns nothing. Clearing
  // it on the same request brings the upper back.
  r.param1 = 0.5f;
  EXPECT_EQ(Run(r), nullptr);
  EXPECT_TRUE(rec.calls.empty()) << rec.Text();
  r.param1 = 0.0f;
  Run(r);
  EXPECT_EQ(rec.Text(), "CUpper(position=(1,2,3) size=1 colour=0xC8C83232 real0=1 int0=1 int1=5)\n");
  // 404 swirls its petals beside the upper.
  Run(MakeEffectRequest(404, kAt, nullptr, 2.0f));
  EXPECT_EQ(rec.Text(),
            "CUpper(position=(1,2,3) size=1.6 colour=0xC864FA14 real0=1 int0=0 int1=5)\n"
            "SpawnPetalSwirl(position=(1,2,3) scale=2)\n");
  // 372 takes param2 for the upper, and keeps its enchantment either way.
  r = MakeEffectRequest(372, kAt, nullptr, 1.0f);
  r.param2 = 0.25f;
  auto enchant = Run(r);
  EXPECT_EQ(rec.Builders(), "CEffectEnchant CUpper");
  EXPECT_EQ(CallsOf("CUpper")[0]->Arg("param2"), "0.25");
  ASSERT_NE(enchant, nullptr);
  EXPECT_FALSE(enchant->flags & CEffect::EFFECT_REGISTERED);
}

TEST_P(DispatchTest, TrapsComeBackUnregisteredWithTheirColourAndFlags) {
  // Entry id - 469 holds the colour, flag1 and flag2 of each trap.
  const char* table[12] = {"0xB4F01414 0 0", "0x6400FF00 0 0", "0x64FFFF00 0 0", "0x78000000 0 0",
                           "0xF02828FF 1 0", "0xF01E30FF 1 0", "0xF02A1EFF 1 0", "0xF03C14F0 1 0",
                           "0xF01450F0 1 0", "0x64FFFFFF 0 0", "0x64FFFFFF 0 1", "0xAA3CC8F0 1 0"};
  for (int id = 469; id <= 480; ++id) {
    std::unique_ptr<CEffect> trap = Run(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    ASSERT_EQ(rec.calls.size(), 1u);
    const RecordedCall& c = rec.calls[0];
    EXPECT_EQ(c.builder, "CTrap");
    EXPECT_EQ(c.Arg("colour") + " " + c.Arg("flag1") + " " + c.Arg("flag2"), table[id - 469]) << id;
    // Only id 480 passes flag3 at all. For the others Arg gives an empty string, which tells a
    // missing argument from one that is 0.
    EXPECT_EQ(c.Arg("flag3"), id == 480 ? "1" : "") << id;
    // The object handed back must be the very one the builder made. The checks on the record and
    // on the returned pointer then concern the same trap.
    ASSERT_EQ(trap.get(), c.effect);
    EXPECT_FALSE(trap->flags & CEffect::EFFECT_REGISTERED);
  }
}

TEST_P(DispatchTest, GradedBurstsMapToVariantAndLevel) {
  // Rows are variants and columns are levels, both counted from 1 in the call. Id 645 sits in row
  // 2, column 1, so it must ask for variant 3 at level 2. The row of zeros marks variant 5, which
  // none of these ids produce.
  const int ids[7][3] = {{632, 633, 634}, {606, 607, 608}, {644, 645, 646}, {638, 639, 640},
                         {0, 0, 0},       {641, 642, 643}, {635, 636, 637}};
  for (int v = 0; v < 7; ++v)
    for (int l = 0; l < 3; ++l) {
      if (!ids[v][l]) continue;
      Run(MakeEffectRequest(ids[v][l], kAt, nullptr, 1.5f));
      char expected[96];
      std::snprintf(expected, sizeof expected, "SpawnElementBurst(position=(1,2,3) variant=%d scale=1.5 level=%d)\n",
                    v + 1, l + 1);
      EXPECT_EQ(rec.Text(), expected) << ids[v][l];
    }
}

TEST_P(DispatchTest, PopUpsTakeTheirStyleNumberAndFlag) {
  // Indexed by id - 698. Styles repeat: 698 and 700 both use 0, and 699 and 703 both use 3.
  const int styles[7] = {0, 3, 0, 1, 2, 3, 4};
  for (int id = 698; id <= 704; ++id) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    // param1 carries a whole number here, wrapped by EffectParam::Int, and must reach the pop-up
    // as 1234.
    r.param1 = EffectParam::Int(1234);
    r.param2 = 1.0f;
    Run(r);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].Arg("style"), std::to_string(styles[id - 698])) << id;
    EXPECT_EQ(rec.calls[0].Arg("param1"), "1234");
    // The argument's name is itself "param2!=0", so the pop-up receives a yes or no and not the
    // amount. The same name makes the text of the zero request below end in "param2!=0=0".
    EXPECT_EQ(rec.calls[0].Arg("param2!=0"), "1");
  }
  EffectRequest zero = MakeEffectRequest(700, kAt, nullptr, 1.0f);
  Run(zero);
  EXPECT_EQ(rec.Text(), "CPopup(position=(1,2,3) param1=0 style=0 param2!=0=0)\n");
  // These two ids have a fixed value instead of a style. Nothing clears the log between the
  // requests, so the newest call is read from the back.
  RequestEffectAt(696, kAt);
  EXPECT_EQ(rec.calls.back().Text(), "CPopup(position=(1,2,3) value=10)");
  RequestEffectAt(697, kAt);
  EXPECT_EQ(rec.calls.back().Text(), "CPopup(position=(1,2,3) value=11)");
}

TEST_P(DispatchTest, FallingLeavesTakeTheirTextureAndParam1) {
  const char* textures[4] = {"\"sakura\"", "\"maple\"", "\"ginkgo\"", "\"plume\""};
  // Maple and ginkgo are less transparent; the leaf sizes by picture.
  const char* colours[4] = {"0xD2FFFFFF", "0xE1FFFFFF", "0xE1FFFFFF", "0xD2FFFFFF"};
  // The columns are v0, v1, i0, i1 and i2. Only v1, the leaf size, differs between the pictures.
  const char* rows[4] = {"20 1 120 2 1", "20 1.6 120 2 1", "20 1.4 120 2 1", "20 1.6 120 2 1"};
  for (int id = 710; id <= 713; ++id) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 2.0f);
    r.param2 = 0.5f;
    Run(r);
    ASSERT_EQ(rec.calls.size(), 1u);
    const RecordedCall& c = rec.calls[0];
    EXPECT_EQ(c.Arg("texture"), textures[id - 710]);
    // At scale 2 the leaves start 4 above the requested height of 2.
    EXPECT_EQ(c.Arg("position"), "(1,6,3)");
    EXPECT_EQ(c.Arg("colour"), colours[id - 710]);
    EXPECT_EQ(c.Arg("v0") + " " + c.Arg("v1") + " " + c.Arg("i0") + " " + c.Arg("i1") + " " + c.Arg("i2"), rows[id - 710]);
    // The request sets only param2, yet param1 arrives as 2.
    EXPECT_EQ(c.Arg("param1") + " " + c.Arg("param2"), "2 0.5") << id;
  }
}

TEST_P(DispatchTest, ColourTablesPickBySubKindOrParam1) {
  // The object returned by the dispatch is dropped inside this helper, so after it only the
  // recorded arguments may be read.
  auto with = [this](int id, int subKind, float param1) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    r.sub_kind = subKind;
    r.param1 = param1;
    Run(r);
  };
  with(331, 0, 2.7f);
  ASSERT_EQ(CallsOf("CCombo").size(), 1u);
  // The two colours are compared as one joined string. A param1 of 2.7 and a NaN share the first
  // colour and differ in the second, so both halves are needed to tell the table entries apart.
  EXPECT_EQ(CallsOf("CCombo")[0]->Arg("param1_colour_a") + CallsOf("CCombo")[0]->Arg("param1_colour_b"),
            "0x646464C80x783232C8");
  // NaN must still land on a defined table entry.
  with(331, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(CallsOf("CCombo")[0]->Arg("param1_colour_a") + CallsOf("CCombo")[0]->Arg("param1_colour_b"),
            "0x646464C80x786464C8");
  with(331, 0, 6.0f);
  EXPECT_EQ(CallsOf("CCombo")[0]->Arg("param1_colour_b"), "0x78502814");
  with(511, 7, 0.0f);
  EXPECT_EQ(CallsOf("CSkill")[0]->Arg("sub_kind_colour"), "0xC86464C8");
  with(511, 3, 0.0f);
  EXPECT_EQ(CallsOf("CSkill")[0]->Arg("sub_kind_colour"), "0xA064FA14");
  with(461, 5, 0.0f);
  EXPECT_EQ(CallsOf("SpawnBallBurst")[0]->Arg("sub_kind_colour_a"), "0xC8643296");
  EXPECT_EQ(CallsOf("SpawnMagicRings")[0]->Arg("sub_kind_colour_b"), "0xF050283C");
  EXPECT_EQ(CallsOf("SpawnHitSparks")[0]->Arg("sub_kind_colour_b"), "0xF050283C");
  with(461, 0, 0.0f);
  EXPECT_EQ(CallsOf("SpawnBallBurst")[0]->Arg("sub_kind_colour_a"), "0xC8C86432");
  with(600, 7, 0.0f);
  ASSERT_EQ(CallsOf("CHokaku").size(), 2u);
  EXPECT_EQ(CallsOf("CHokaku")[1]->Arg("sub_kind_colour"), "0x6E64A0DC");
  // Sub kind 8 gets the grey 0x64787878, while 7 still has a colour of its own.
  with(600, 8, 0.0f);
  EXPECT_EQ(CallsOf("CHokaku")[0]->Arg("sub_kind_colour"), "0x64787878");
  // The last column is the first colour with its alpha halved: 0xC8 is 200, half of it is 100 or
  // 0x64, so 0xC8C86432 becomes 0x64C86432.
  for (const auto& [subKind, a, b, half] :
       std::vector<std::tuple<int, std::string, std::string, std::string>>{
           {1, "0xC8C86432", "0x78C83232", "0x64C86432"},
           {3, "0xC832C832", "0x78145014", "0x6432C832"},
           {7, "0xC86464C8", "0x783232C8", "0x646464C8"}}) {
    EffectRequest request = MakeEffectRequest(667, kAt, nullptr, 1.0f);
    request.sub_kind = subKind;
    auto enchant = Run(request);
    EXPECT_EQ(CallsOf("CCombo")[0]->Arg("sub_kind_colour_a"), a);
    EXPECT_EQ(CallsOf("CCombo")[0]->Arg("sub_kind_colour_c"), half);
    EXPECT_EQ(CallsOf("CUpper")[0]->Arg("sub_kind_colour_a"), a);
    // The combo takes the second colour; the enchantment the first at half alpha.
    EXPECT_EQ(CallsOf("CCombo")[0]->Arg("sub_kind_colour_b"), b);
    EXPECT_EQ(CallsOf("CEffectEnchant")[0]->Arg("sub_kind_colour_c"), half);
    ASSERT_NE(enchant, nullptr);
    // Of the three effects id 667 builds, the enchantment is the one given to the caller.
    EXPECT_EQ(enchant.get(), CallsOf("CEffectEnchant")[0]->effect);
  }
}

TEST_P(DispatchTest, FlagIdsLeaveTheSpawnFlagClear) {
  for (int id : {10, 178, 179, 331, 666, 667}) {
    // Raised beforehand, so the check after the dispatch proves that the case clears the flag and
    // did not merely find it clear.
    EffectSpawnFlag = 1;
    Run(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    EXPECT_EQ(EffectSpawnFlag, 0) << id;
    ASSERT_FALSE(rec.calls.empty()) << id;
    EXPECT_EQ(rec.calls.front().spawnFlag, 1) << id;
  }
  // 667 clears it before its enchantment; an id without the flag leaves it alone.
  Run(MakeEffectRequest(667, kAt, nullptr, 1.0f));
  EXPECT_EQ(rec.Builders(), "CCombo CUpper CEffectEnchant");
  EXPECT_EQ(rec.calls[1].spawnFlag, 1);
  EXPECT_EQ(rec.calls[2].spawnFlag, 0);
  EffectSpawnFlag = 1;
  Run(MakeEffectRequest(1, kAt, nullptr, 1.0f));
  // Id 1 does not use the flag and must leave a caller's value as it was. The flag is global, so
  // the test then puts it back to 0 for those that follow.
  EXPECT_EQ(EffectSpawnFlag, 1);
  EffectSpawnFlag = 0;
}

TEST_P(DispatchTest, ZeroFieldsAreReplaced) {
  // A scale of 0 means that none was given, and each of these ids puts in its own: 5, 6, 7 or 3.
  for (const auto& [id, scale] : std::vector<std::pair<int, const char*>>{
           {63, "5"}, {64, "5"}, {625, "6"}, {629, "6"}, {628, "7"}, {668, "3"}}) {
    Run(MakeEffectRequest(id, kAt, nullptr, 0.0f));
    ASSERT_FALSE(rec.calls.empty()) << id;
    EXPECT_EQ(rec.calls[0].Arg("scale"), scale) << id << " " << rec.Text();
  }
  // NaN does not compare equal to 0, so it is not replaced and reaches the builder as it is.
  Run(MakeEffectRequest(63, kAt, nullptr, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(rec.calls[0].Arg("scale"), "nan");
  // The requests leave param2 at 0, which these heals turn into 1. The 0.5 that follows shows that
  // a value the caller did give is kept.
  for (int id : {318, 319, 348, 349}) {
    Run(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    EXPECT_EQ(CallsOf("CHeal")[0]->Arg("param2"), "1") << id;
  }
  EffectRequest r = MakeEffectRequest(348, kAt, nullptr, 1.0f);
  r.param2 = 0.5f;
  Run(r);
  EXPECT_EQ(CallsOf("CHeal")[0]->Arg("param2"), "0.5");
  // For these ids only whether param2 is zero reaches the builder, so 2 is recorded as 1.
  for (int id : {52, 54, 69}) {
    r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    Run(r);
    EXPECT_EQ(rec.calls[0].Arg("param2!=0"), "0") << id;
    r.param2 = 2.0f;
    Run(r);
    EXPECT_EQ(rec.calls[0].Arg("param2!=0"), "1") << id;
  }
  auto blizzard = Run(MakeEffectRequest(100, kAt, nullptr, 1.0f));
  ASSERT_NE(blizzard, nullptr);
  // The cast is valid because the recording catalogue builds RecordedEffect objects, which carry
  // the name of the class they stand for.
  EXPECT_EQ(static_cast<testsupport::RecordedEffect*>(blizzard.get())->name, "CBlizzard");
  EXPECT_FALSE(blizzard->flags & CEffect::EFFECT_REGISTERED);
  auto glaciation = Run(MakeEffectRequest(101, kAt, nullptr, 1.0f));
  ASSERT_NE(glaciation, nullptr);
  EXPECT_EQ(static_cast<testsupport::RecordedEffect*>(glaciation.get())->name, "CGlaciation");
  EXPECT_TRUE(glaciation->flags & CEffect::EFFECT_REGISTERED);
  // A blizzard nobody returns registers itself.
  Run(MakeEffectRequest(693, kAt, nullptr, 1.0f));
  ASSERT_EQ(CallsOf("CBlizzard").size(), 1u);
  EXPECT_EQ(CallsOf("CBlizzard")[0]->Arg("register"), "1");
}

TEST_P(DispatchTest, OutOfRangeIdsBuildNothingAndPlainRequestsLeakNothing) {
  DispatchEffect(MakeEffectRequest(0, kAt, nullptr, 1.0f));  // the id table is made once, on first use
  const int live = EffectRegistry::LiveCount();
  // 0, 726, -5 and 100000 lie outside the ids of the table, while 106, 108 and 109 are inside its
  // range and still build nothing.
  for (int id : {0, 726, 106, 108, 109, -5, 100000}) {
    const EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    // Only the dispatch stands between the two readings, so the gtest checks cannot add to the
    // count.
    const std::uint64_t before = testsupport::AllocationCount();
    CEffect* e = DispatchEffect(r);
    const std::uint64_t after = testsupport::AllocationCount();
    EXPECT_EQ(e, nullptr) << id;
    // A count of all ones means that allocations are not being counted in this build, so there is
    // nothing to compare.
    if (before != ~0ull) {
      EXPECT_EQ(after, before) << id;
    }
    EXPECT_FALSE(ReturnsObject(id));
  }
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(EffectRegistry::LiveCount(), live);
  // Fire and forget: the unregistered trap is deleted at once.
  rec.Clear();
  EXPECT_EQ(RequestEffect(469, kAt, nullptr, 1.0f), nullptr);
  ASSERT_EQ(rec.calls.size(), 1u);
  // life expires with the effect, so the test can see the deletion without touching the dead
  // object.
  EXPECT_TRUE(rec.calls[0].life.expired());
  // A registered returned object stays with the registry.
  CEffect* glaciation = RequestEffect(101, kAt, nullptr, 1.0f);
  // This pointer is borrowed from the registry and must not be deleted here.
  ASSERT_NE(glaciation, nullptr);
  EXPECT_TRUE(glaciation->flags & CEffect::EFFECT_REGISTERED);
  // The keeper registers what it gets.
  rec.Clear();
  std::unique_ptr<CEffect> trap = RequestEffectOwned(469, kAt, nullptr, 1.0f);
  ASSERT_NE(trap, nullptr);
  EXPECT_FALSE(trap->flags & CEffect::EFFECT_REGISTERED);
  {
    // release() hands the trap to the holder, which registers it and marks it external. Leaving
    // the block destroys the holder, and the trap must go with it, as the expired life below
    // shows.
    EffectHolder holder(trap.release());
    ASSERT_NE(holder.Get(), nullptr);
    EXPECT_TRUE(holder.Get()->flags & CEffect::EFFECT_REGISTERED);
    EXPECT_TRUE(holder.Get()->flags & CEffect::EFFECT_EXTERNAL);
  }
  EXPECT_TRUE(rec.calls[0].life.expired());
}

TEST_P(DispatchTest, InPlaceEffectsTakeTheirFieldsAndEndWithTheirBodies) {
  EffectRequest r = Sentinel(19);
  r.param2 = 2.0f;
  auto none = Run(r);
  EXPECT_EQ(none, nullptr);
  // Slot 0 is read next, so the arrow has to be the only live effect.
  ASSERT_EQ(EffectRegistry::LiveCount(), 1);
  auto* arrow = dynamic_cast<efEffect::CProjectile*>(EffectRegistry::Slots()[0]);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->layer, 0);
  // The control point lies halfway from position to target: (1 + 7.5) / 2 = 4.25 and (2 + 7.25) /
  // 2 = 4.625. param2 then lifts its height by 2, and the size is 1.5 × the scale of 1.25.
  EXPECT_FLOAT_EQ(arrow->control[0], 4.25f);
  EXPECT_FLOAT_EQ(arrow->control[1], 4.625f + 2.0f);
  EXPECT_FLOAT_EQ(arrow->size, 1.5f * 1.25f);
  EXPECT_EQ(arrow->param1, 2.5);
  // 392: two leaves, the second 0.2 s late, raised by param1.
  ClearEffects();
  Run(Sentinel(392));
  std::vector<efEffect::CSakura*> leaves;
  for (CEffect* e : EffectRegistry::Slots())
    if (auto* s = dynamic_cast<efEffect::CSakura*>(e)) leaves.push_back(s);
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[1]->elapsed, -0.2);
  // Height 2 of the request plus param1 of 2.5.
  EXPECT_FLOAT_EQ(leaves[0]->position[1], 4.5f);
  // Returned unregistered in-place objects, updated by their catalogue body.
  auto ball = Run(Sentinel(679));
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(static_cast<efEffect::CEnergyBall*>(ball.get())->subKind, 3);
  EXPECT_FALSE(ball->Update(0.1));  // the recording body ends it
  EXPECT_EQ(ball->updateMask, 1u);
  // The flag is raised only around the dispatch. The object built under it gets update mask 2,
  // where the ball above, built with the flag down, has 1.
  EffectSpawnFlag = 1;
  auto magma = Run(Sentinel(681));
  EffectSpawnFlag = 0;
  ASSERT_NE(magma, nullptr);
  EXPECT_EQ(magma->updateMask, 2u);
}

// The cues through the effect sound sink.
struct Play {
  std::string path;
  std::int32_t volume;
};
// The sink is a plain function without a context argument, so what it records has to live in a
// static that the tests can reach and clear.
std::vector<Play>& Plays() {
  static std::vector<Play> p;
  return p;
}
// Keeps path and volume and ignores the other arguments.
int RecordPlay(const char* path, std::int32_t volume, std::uint32_t, float) {
  Plays().push_back({path, volume});
  return 0;
}
std::string Names() {
  std::string out;
  for (const Play& p : Plays()) {
    // Strips folder and extension: "sound/ef077c.ogg" becomes ef077c. A path without a slash also
    // works, since npos + 1 is 0.
    const std::string name = p.path.substr(p.path.find_last_of('/') + 1);
    out += (out.empty() ? "" : " ") + name.substr(0, name.find('.'));
  }
  return out;
}

TEST_P(DispatchTest, CasesPlayTheirCuesAtTheirTimes) {
  // The files only have to exist under the cue names; the sink is replaced, so their content is
  // never played.
  for (const char* cue : {"ef077c", "ef807z", "ef063", "ef064", "ef098", "ef103", "ef037", "ef906", "ef014", "se023"})
    dir.write(std::string("sound/") + cue + ".ogg", "not decoded here");
  const EffectSoundSink previous = SetEffectSoundSink(RecordPlay);
  const std::int32_t savedLevel = EffectChannelLevel;
  // A fixed level makes the volumes comparable whatever earlier tests left behind. It and the old
  // sink are put back at the end.
  EffectChannelLevel = 10000;
  auto step = [](double total) {
    // The small margin prevents an extra frame when the summed 0.05 steps end just below the
    // total.
    for (double t = 0.0; t < total - 1e-9; t += 0.05) UpdateEffects(0.05);
  };
  Plays().clear();
  RequestEffectAt(94, kAt);
  EXPECT_EQ(Names(), "ef077c");
  // The remaining five cues of id 94 must still be silent after 0.85 s and must all have played by
  // 0.95 s.
  step(0.85);
  EXPECT_EQ(Names(), "ef077c");
  step(0.1);
  EXPECT_EQ(Names(), "ef077c ef807z ef063 ef064 ef098 ef103");
  ClearEffects();
  Plays().clear();
  RequestEffectAt(397, kAt);
  // Id 397 waits longer for the same kind of change: one cue at 1.25 s, six by 1.35 s.
  step(1.25);
  EXPECT_EQ(Names(), "ef077c");
  step(0.1);
  EXPECT_EQ(Plays().size(), 6u);
  for (int id : {654, 655, 656}) {
    // param1 chooses what follows the opening ef037: two cues when it is nonzero, se023 alone when
    // it is 0.
    for (float param1 : {1.0f, 0.0f}) {
      ClearEffects();
      Plays().clear();
      EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
      r.param1 = param1;
      DispatchEffect(r);
      EXPECT_EQ(Names(), "ef037");
      // Four frames reach 0.2 s, just before the time, and two more reach 0.3 s, just after it.
      step(0.2);  // the spawn function's time is 0.25 s
      EXPECT_EQ(Names(), "ef037");
      step(0.1);
      if (param1 != 0.0f) {
        // An ASSERT, because the next line indexes the second and third plays.
        ASSERT_EQ(Names(), "ef037 ef906 ef014") << id;
        EXPECT_LT(Plays()[1].volume, Plays()[2].volume);  // 90 beside 100
      } else {
        EXPECT_EQ(Names(), "ef037 se023") << id;
      }
    }
  }
  SetEffectSoundSink(previous);
  EffectChannelLevel = savedLevel;
}

// Runs every TEST_P of DispatchTest once on the Null backend; without an instantiation they would
// not run at all. DispatchStandIn is a plain TEST and does not depend on it.
INSTANTIATE_TEST_SUITE_P(Null, DispatchTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
