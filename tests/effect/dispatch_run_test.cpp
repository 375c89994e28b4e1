// Every id 0..726 dispatched once on the program's stand-in catalogue, with
// the case cues played through the real mixer into SDL's disk audio driver:
// nothing crashes or leaks (the sanitizer build checks), the stand-in names
// each missing builder once, and the cues reach the output.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/id_table.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/timer.h"
#include "tests/effect/billboard_fixture.h"
#include "tests/platform/disk_audio.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/caps.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// The cue names of the id table's sound column.
std::set<std::string> TableCues() {
  std::ifstream in(testsupport::source_path("").string() + "fixtures/effect_ids.tsv");
  std::set<std::string> cues;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    std::string cell;
    for (int i = 0; i < 6; ++i) std::getline(cells, cell, '\t');
    std::istringstream words(cell);
    for (std::string w; words >> w;)
      if (w != "-") cues.insert(w.substr(0, w.find('@')));
  }
  cues.insert("se023");
  return cues;
}

// Every id once, a frame after each, with the same request values.
void SweepEveryId() {
  const float at[3] = {0.0f, 1.0f, 2.0f}, target[3] = {3.0f, 1.0f, -2.0f};
  for (int id = 0; id <= 726; ++id) {
    EffectRequest r = MakeEffectRequest(id, at, target, 1.0f);
    r.sub_kind = id % 8;
    r.param1 = 3.0f;
    r.param2 = 1.0f;
    DispatchEffect(r);
    // The keepers' way too: the object is the test's to delete.
    if (ReturnsObject(id)) DispatchEffectOwned(r).reset();
    UpdateEffects(1.0 / 60.0);
  }
}

class DispatchStandInRun : public BillboardTest {};

TEST_P(DispatchStandInRun, EveryIdRunsOnTheStandInAndItsCuesPlay) {
  const std::set<std::string> cues = TableCues();
  ASSERT_GT(cues.size(), 60u);
  const std::string tone = wavefixture::Wav(1, 22050, 16, wavefixture::Sine16(1, 22050, 660.0, 12000.0, 1100));
  for (const std::string& cue : cues) dir.write("sound/" + cue + ".wav", tone);
  const std::string raw = (dir.path() / "out.raw").string();
  const std::int32_t savedLevel = EffectChannelLevel;
  EffectChannelLevel = 10000;
  testsupport::LogCapture log;
  {
    testsupport::DiskAudio disk(raw);
    ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x6000)), sys::S_OK);
    SweepEveryId();
    for (int frame = 0; frame < 120; ++frame) UpdateEffects(1.0 / 30.0);
    DirectSound* ds = DirectSound::Instance();
    const auto end = testsupport::deadline(std::chrono::seconds(10));
    while (ds && !ds->buffers.empty() && std::chrono::steady_clock::now() < end) {
      sys::DispatchTimers();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DirectSound::Shutdown();
  }
  EffectChannelLevel = savedLevel;
  ClearEffects();
  const std::string text = log.utf8();
  // Each missing builder is named once at most (earlier tests of this
  // program may have named some already).
  std::set<std::string> named;
  for (std::size_t at = text.find("not built yet: "); at != std::string::npos;
       at = text.find("not built yet: ", at + 1)) {
    const std::size_t end = text.find_first_of("\r\n", at);
    EXPECT_TRUE(named.insert(text.substr(at, end - at)).second) << text.substr(at, end - at);
  }
  const std::string bytes = dir.read("out.raw");
  int peak = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                             (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  EXPECT_GT(peak, 3000);
}

INSTANTIATE_TEST_SUITE_P(Null, DispatchStandInRun, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

// The same sweep on the built catalogue: nothing crashes or leaks, and what
// still reaches the stand-in is only what the built catalogue does not answer.
class DispatchBuiltRun : public BillboardTest {};

TEST_P(DispatchBuiltRun, EveryIdRunsOnTheBuiltCatalogueAndOnlyUnansweredBuildersReachTheStandIn) {
  namespace cat = efEffect::catalog;
  cat::InstallCatalog(&cat::BuiltCatalog());
  testsupport::LogCapture log;
  SweepEveryId();
  for (int frame = 0; frame < 60; ++frame) UpdateEffects(1.0 / 30.0);
  ClearEffects();
  cat::InstallCatalog(nullptr);
  const std::string text = log.utf8();
  for (int b = 0; b < cat::kBuilderCount; ++b) {
    const auto builder = static_cast<cat::Builder>(b);
    if (!cat::BuiltAnswers(builder)) continue;
    const std::string stub = std::string("not built yet: ") + cat::Manifest(builder).name;
    for (std::size_t at = text.find(stub); at != std::string::npos; at = text.find(stub, at + 1)) {
      const char next = at + stub.size() < text.size() ? text[at + stub.size()] : '\n';
      EXPECT_TRUE(next != '\r' && next != '\n') << stub;
    }
  }
}

// What the built catalogue was asked for by the id being dispatched: the
// builders it does not answer and the largest case billboard.
struct IdWatch {
  std::set<std::string> unanswered;
  double largest = 0.0;
};
IdWatch* g_watch = nullptr;

efEffect::catalog::Result WatchedBuild(const efEffect::catalog::Call& call) {
  namespace cat = efEffect::catalog;
  if (g_watch) {
    if (!cat::BuiltAnswers(call.builder)) g_watch->unanswered.insert(cat::Manifest(call.builder).name);
    if (call.builder == cat::Builder::SpawnBillboard)
      if (const cat::Arg* size = call.Find("size")) g_watch->largest = std::max(g_watch->largest, size->real);
  }
  return cat::BuiltCatalog().build(call);
}

// The ids of the table of catalogue functions by id.
std::set<int> RoutedIds() {
  std::ifstream in(testsupport::source_path("").string() + "fixtures/effect_functions.tsv");
  std::set<int> ids;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    for (int id : efEffect::dispatch::ParseIdList(line.substr(0, line.find('\t')).c_str())) ids.insert(id);
  }
  return ids;
}

TEST_P(DispatchBuiltRun, EveryIdReachesBuiltFunctionsAndNoCaseBillboardCoversTheView) {
  namespace cat = efEffect::catalog;
  // Ids whose pieces no catalogue page names (they keep their stand-in
  // parts), and the case of id 6, whose rings the id table sizes itself (40
  // and 80). No id of the table of catalogue functions is among them.
  const std::set<int> readings = {12,  154, 161, 163, 166, 169, 170, 173, 174, 234, 290,
                                  291, 294, 295, 415, 463, 590, 609};
  const std::set<int> routed = RoutedIds();
  ASSERT_GT(routed.size(), 500u);
  for (int id : readings) EXPECT_FALSE(routed.count(id)) << id;
  cat::Catalog watched = cat::BuiltCatalog();
  watched.build = WatchedBuild;
  cat::InstallCatalog(&watched);
  const float at[3] = {0.0f, 1.0f, 2.0f}, target[3] = {3.0f, 1.0f, -2.0f};
  for (const float scale : {1.0f, 3.0f}) {
    for (int id = 1; id <= 725; ++id) {
      IdWatch watch;
      g_watch = &watch;
      EffectRequest r = MakeEffectRequest(id, at, target, scale);
      r.sub_kind = id % 8;
      r.param1 = 0.5f;
      r.param2 = 1.0f;
      r.rotation[0] = 0.5f;
      DispatchEffect(r);
      UpdateEffects(1.0 / 60.0);
      g_watch = nullptr;
      if (!readings.count(id)) {
        std::string names;
        for (const std::string& n : watch.unanswered) names += " " + n;
        EXPECT_TRUE(watch.unanswered.empty()) << "id " << id << " reaches the stand-in:" << names;
      }
      if (id != 6) {
        EXPECT_LE(watch.largest, 8.0 * scale) << "id " << id << " scale " << scale;
      }
    }
    ClearEffects();
  }
  cat::InstallCatalog(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Null, DispatchBuiltRun, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
