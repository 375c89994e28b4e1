// One frame of an open shop: the camp scene's update (its advancers: the
// balloon, the account, the caption strip, the status panel) and draw
// (command menu, status panel, caption strip, balloon) on the null device
// with call recording off, beside the same update and draw of an empty
// scene core. The counters "balloon_builds" and "caption_builds" are the
// widget rebuilds per frame of the unchanged shop (0 expected: panels
// rebuild only when their tokens change).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "battle/records/btText.h"
#include "bench/camp_device.h"
#include "camp/facilities.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/process.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/widgets.h"

namespace {

namespace vc = varune::camp;

class Device : public camp_bench_device_t {
 public:
  Device() {
    auto& texts = varune::bt_text_table();
    for (int id : {34, 41, 43, 44, 104, 105, 106, 279, 281, 284, 285, 286, 287}) {
      texts.groups[0].singles[id] = varune::basic_string_t<char>("Text " + std::to_string(id));
    }
    texts.needs_loading = false;
    varune::data::set_ivalue(3, 1000);
  }
};

Device& device() {
  static Device d;
  return d;
}

void step(CProcess* process) { step_process(process); }

void BM_ShopFrame(benchmark::State& state) {
  if (!device().ok) {
    state.SkipWithError("no device");
    return;
  }
  vc::launch_camp_process(vc::make_camp_io(), vc::make_script_facility(2, {}));
  vc::system_t* scene = vc::running_camp();
  if (!scene) {
    state.SkipWithError("no camp");
    return;
  }
  auto* money = dynamic_cast<vc::dynamic_money_viewer_t*>(scene->money_viewer.get());
  auto preview = money ? money->preview(-300) : nullptr;
  auto description = scene->balloon_viewer->show_text("Buy", "Goods of the shop./For money.", false, false);
  CProcess* camp = vc::camp_process().body;
  for (int i = 0; i < 4; ++i) step(camp);  // the previews are built
  const std::uint64_t balloon_before = scene->balloon_viewer->builds;
  const std::uint64_t caption_before = vc::captions()->builds;
  for (auto _ : state) step(camp);
  const double frames = static_cast<double>(state.iterations());
  state.counters["balloon_builds"] = static_cast<double>(scene->balloon_viewer->builds - balloon_before) / frames;
  state.counters["caption_builds"] = static_cast<double>(vc::captions()->builds - caption_before) / frames;
  description.reset();
  preview.reset();
  while (CProcess* body = vc::camp_process().body) body->Release();
}
BENCHMARK(BM_ShopFrame)->Unit(benchmark::kMicrosecond);

// The baseline: an empty scene core, updated and drawn the same way.
class empty_core_t : public varune::core::core_t {
 public:
  explicit empty_core_t(const std::shared_ptr<empty_core_t>& self) : core_t(self, nullptr, nullptr) {}
};

void BM_EmptySceneFrame(benchmark::State& state) {
  if (!device().ok) {
    state.SkipWithError("no device");
    return;
  }
  auto core = varune::pre_shared::make_pre_shared<empty_core_t>();
  core->see_through = true;
  for (auto _ : state) {
    core->update(nullptr, false, 1.0 / 60);
    core->draw(nullptr);
    menu2::CWidgets::Instance()->Draw();
    menu2::CWidgets::Instance()->AdvanceFrame();
  }
}
BENCHMARK(BM_EmptySceneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
