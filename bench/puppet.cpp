// Puppet displays, one thread: 300 puppets (100 sprites, 100 articulated
// figures, 100 models of the demo, each with a round shadow) advancing and
// preparing per frame, with the facing unchanged and with the facing
// turning every frame. Null device: the figure is the puppets' own work.
// Counters: direction choices per frame (0 with the facing unchanged) and
// draw calls of the shadow mesh per frame (1: all shadows in one batch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/log.h"
#include "puppet/articulated/ca_cache.h"
#include "puppet/display.h"
#include "render/d3d_app.h"
#include "render/graphic_port_registration.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

namespace {

using namespace varune;

// Members are destroyed in reverse order, so the request tokens go first, then the puppets, and
// the two lists that the stage points to go last.
struct Scene {
  advancer::container_t advance_list;
  render::container_t render_list;
  std::vector<std::weak_ptr<core::SHADOW::shadow_t>> meshes;
  std::vector<std::shared_ptr<puppet::puppet_t>> puppets;
  std::vector<puppet::request_token_t> walks;
};

// Sets up the null device, builds the scene, runs the timed frames and takes everything down
// again. The library may call it several times in one process, so each run has to leave the
// globals ready for the next.
void Frames(benchmark::State& state, bool turning) {
  LogEnabled = 0;
  setenv("VARUNE_PROGRAM_DIR", (std::string(VARUNE_BENCH_SOURCE_DIR) + "/../demo/src/pak").c_str(), 1);
  InstallFilePathTables();
  sys::gfx::SelectBackend(sys::gfx::Backend::Null);
  sys::gfx::SetCallRecording(true);
  if (!D3DApplication::Create(false)) {
    state.SkipWithError("no Direct3D object");
    return;
  }
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) {
    state.SkipWithError("no device");
    // The application object already exists here, so this early return has to destroy it and clear
    // the pointer itself.
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    return;
  }
  RegisterGraphicPort();
  {
    // The scene lives in its own block so that its puppets are destroyed before the caches are
    // purged and the application is destroyed below.
    Scene scene;
    puppet::stage_t stage{&scene.advance_list, &scene.render_list, &scene.meshes};
    const float offset[3] = {0.0f, 0.0f, 0.0f};
    const struct {
      char kind;
      const char* name;
    } kinds[] = {{'S', "spa5"}, {'A', "figure"}, {'M', "walker"}};
    for (const auto& k : kinds) {
      for (int i = 0; i < 100; ++i) {
        auto puppet = puppet::puppet_t::make(stage, k.kind, k.name, 1.0f);
        // Places each kind on a grid of 20 columns and 5 rows: i = 45 stands at x = -5, z = 4. The
        // three kinds share the same 100 positions.
        puppet->impl->position[0] = static_cast<float>(i % 20) - 10.0f;
        puppet->impl->position[2] = static_cast<float>(i / 20) * 2.0f;
        puppet->impl->set_shadow(offset, 1.0f, 70.0f);
        scene.walks.push_back(puppet->request("WALK", 1, true));
        scene.puppets.push_back(std::move(puppet));
      }
    }
    for (auto& puppet : scene.puppets) {
      if (!puppet->impl->holder) state.SkipWithError("a puppet without a part");
    }
    graphic::camera_snapshot_t& camera = graphic::camera_snapshot();
    // Zeroed first and then given a unit diagonal, which makes it the identity matrix.
    camera.combined = sys::d3d9::D3DMATRIX{};
    camera.combined._11 = camera.combined._22 = camera.combined._33 = camera.combined._44 = 1.0f;
    camera.eye[2] = -40.0f;
    render_context_t context;
    inputter::state_t step;
    step.frame_time = step.advance_time = 1.0 / 60.0;
    step.running = true;
    // Sums the running counters of all holders. They are not reset, so a figure for the timed
    // frames is the difference of two calls.
    auto choices = [&scene] {
      std::uint64_t n = 0;
      for (auto& puppet : scene.puppets) n += puppet->impl->holder->direction_choices;
      return n;
    };
    // One frame first: the first pose chooses every direction once.
    scene.advance_list.run(step);
    scene.render_list.prepare_all(context);
    // Taken after the warm-up frame, so the choices made for the first pose are not counted.
    const std::uint64_t choices_before = choices();
    std::uint64_t draws = 0;
    float facing = 0.0f;
    for (auto _ : state) {
      if (turning) {
        // The angle accumulates without wrapping, so every frame hands the puppets a facing that
        // differs from the one before.
        facing += 0.7853982f;
        for (auto& puppet : scene.puppets) puppet->impl->holder->facing = facing;
      }
      scene.advance_list.run(step);
      ++context.draw_counter;
      scene.render_list.prepare_all(context);
      state.PauseTiming();
      // Taking the log and dropping the result discards the calls recorded up to here; the log
      // taken after the loop below then holds the shadow draws alone.
      sys::gfx::TakeCallLog();
      // The scene holds the meshes weakly, so one whose owners are gone is skipped.
      for (auto& weak : scene.meshes)
        if (auto mesh = weak.lock()) mesh->draw(context);
      for (const std::string& call : sys::gfx::TakeCallLog())
        draws += call.rfind("DrawIndexedPrimitiveUP", 0) == 0 ? 1 : 0;
      state.ResumeTiming();
    }
    const double frames = static_cast<double>(state.iterations());
    // Inverting the rate gives time per puppet and frame: 100 frames in 30 ms are 30000 puppet
    // updates, so 1 microsecond each. The 300 must match the three kinds of 100 above.
    state.counters["per_puppet"] =
        benchmark::Counter(frames * 300.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["choices_per_frame"] = static_cast<double>(choices() - choices_before) / frames;
    state.counters["shadow_draws_per_frame"] = static_cast<double>(draws) / frames;
  }
  articulated::shared::PurgeCaches();
  // Puts back the default port and, below, a null application pointer, because the next run
  // registers and creates its own.
  varune::graphic::port() = varune::graphic::default_port();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

void BM_Puppets300FacingUnchanged(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_Puppets300FacingUnchanged)->Unit(benchmark::kMicrosecond);

void BM_Puppets300FacingTurning(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_Puppets300FacingTurning)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
