// Field models: one frame of UpdateAllModels plus the class passes for 500
// models (400 still models sharing one mesh, 100 animated skinned models
// skinned through the workers) on the null back end with recording off,
// with every model in view and with half of them outside it; heap
// allocations per frame in steady state.
// Field frames: one DrawField at 1280 x 720 on the OpenGL device with the
// reflection, under-water view, shadow map, fog and glare on, beside the
// same frame with all of them off. The device is made once per run, so the
// frame cases run alone: --benchmark_filter=FieldFrameFeatures. Their
// "wall_ms" and "main_cpu_ms" are a frame's wall time and the main thread's
// processor time.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/frame_times.h"
#include "platform/environment.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_frame.h"
#include "render/field/field_material.h"
#include "render/field/field_model.h"
#include "render/render_state.h"
#include "render/shell_values.h"
#include "render/skinning.h"
#include "render/xfile_extend.h"
#include "platform/shell_settings.h"
#include "sys/gfx/direct3d.h"
#include "sys/gfx/window.h"
#include "sys/image.h"
#include "tests/render/field/field_fixture.h"
#include "tests/support/present_params.h"
#include "bench/alloc_scratch.h"

namespace {

using bench::g_allocations;

std::string Folder() {
  static const std::string folder = bench::ScratchFolder("field");
  return folder;
}

std::string Write(const std::string& name, const std::string& bytes) {
  const std::string path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string N(float v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", static_cast<double>(v));
  return s;
}

// A still prop: four one-unit quads (ground, wall, a second-layer decal and
// a glass pane of the alpha class), each its own material.
std::string PropX() {
  const char* names[4] = {"Ground", "Wall", "Decal", "Glass"};
  std::string x = "xof 0303txt 0032\nFrame Prop {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n";
  x += " Mesh PropMesh {\n  16;\n";
  for (int q = 0; q < 4; ++q) {
    const float o = static_cast<float>(q) * 0.25f;
    const float c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      x += "  " + N(c[k][0] + o) + ";" + N(c[k][1]) + ";" + N(-o) + ";" + (q == 3 && k == 3 ? ";\n" : ",\n");
    }
  }
  std::string faces = "  8;\n";
  for (int q = 0; q < 4; ++q) {
    const int b = q * 4;
    faces += "  3;" + std::to_string(b) + "," + std::to_string(b + 2) + "," + std::to_string(b + 1) + ";,\n";
    faces += "  3;" + std::to_string(b) + "," + std::to_string(b + 3) + "," + std::to_string(b + 2) + ";" +
             (q == 3 ? ";\n" : ",\n");
  }
  x += faces;
  x += "  MeshNormals {\n   16;\n";
  for (int v = 0; v < 16; ++v) x += std::string("   0;0;-1;") + (v == 15 ? ";\n" : ",\n");
  x += faces + "  }\n";
  x += "  MeshMaterialList {\n   4; 8;\n";
  for (int f = 0; f < 8; ++f) x += "   " + std::to_string(f / 2) + (f == 7 ? ";;\n" : ",\n");
  for (const char* name : names) x += std::string("   Material ") + name + " { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n";
  x += "  }\n }\n}\n";
  return x;
}

// A walker: a columns x rows grid bent by four chained bones, every vertex
// weighing all four, and an animation that sways the second bone.
std::string WalkerX(int columns, int rows) {
  std::string x = "xof 0303txt 0032\nFrame B0 {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n";
  for (int b = 1; b < 4; ++b) {
    x += " Frame B" + std::to_string(b) + " {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0.5,0,1;; }\n";
  }
  for (int b = 1; b < 4; ++b) x += " }\n";
  x += " Mesh Body {\n  " + std::to_string(columns * rows) + ";\n";
  char line[96];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      std::snprintf(line, sizeof line, "  %g;%g;0;%s\n", c * 0.05, r * 0.1, r == rows - 1 && c == columns - 1 ? ";" : ",");
      x += line;
    }
  }
  const int quads = (columns - 1) * (rows - 1);
  x += "  " + std::to_string(quads * 2) + ";\n";
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      const int v = r * columns + c;
      const bool last = r == rows - 2 && c == columns - 2;
      std::snprintf(line, sizeof line, "  3;%d,%d,%d;,\n  3;%d,%d,%d;%s\n", v, v + columns, v + columns + 1, v,
                    v + columns + 1, v + 1, last ? ";" : ",");
      x += line;
    }
  }
  x += "  MeshNormals { 1; 0;0;-1;; " + std::to_string(quads * 2) + ";";
  for (int f = 0; f < quads * 2; ++f) x += f + 1 < quads * 2 ? " 3;0,0,0;," : " 3;0,0,0;;";
  x += " }\n  MeshMaterialList { 1; 1; 0;; Material Skin { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n";
  const int n = columns * rows;
  for (int b = 0; b < 4; ++b) {
    x += "  SkinWeights { \"B" + std::to_string(b) + "\"; " + std::to_string(n) + ";";
    for (int v = 0; v < n; ++v) x += std::to_string(v) + (v + 1 < n ? "," : ";");
    for (int v = 0; v < n; ++v) x += (b == 0 ? "0.4" : "0.2") + std::string(v + 1 < n ? "," : ";");
    std::snprintf(line, sizeof line, " 1,0,0,0,0,1,0,0,0,0,1,0,0,%g,0,1;; }\n", -0.5 * b);
    x += line;
  }
  x += " }\n}\n";
  x += "AnimationSet Sway {\n Animation { {B1} AnimationKey { 4; 2;"
       " 0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0.5,0,1;;,"
       " 60;16;0.8,0.6,0,0,-0.6,0.8,0,0,0,0,1,0,0,0.5,0,1;;; } }\n}\n";
  return x;
}

unsigned CoresOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// The null device with recording off and a camera looking down on a 40 x 40
// square around the origin.
struct Device {
  Device() {
    LogEnabled = 0;
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::SetCallRecording(false);
    MainWindowHandle = nullptr;
    if (!D3DApplication::Create(false)) std::abort();
    D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D24S8, nullptr);
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL) != D3D_OK) std::abort();
    if (g_d3dApp->SetDevice(&present, g_d3dApp->deviceType) != D3D_OK) std::abort();
    const float eye[3] = {0.0f, 25.0f, -45.0f}, at[3] = {0.0f, 0.0f, 5.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.9f, 16.0f / 9.0f, 1.0f, 200.0f);
  }
};

// Made once and kept for the whole program.
void EnsureDevice() { [[maybe_unused]] static const Device* const device = new Device; }

class Scene {
 public:
  // hidden: every other model stands far to the side, out of view.
  explicit Scene(bool hidden) {
    const std::string prop = Write("prop.x", PropX());
    Write("prop.txt", "@material Decal @layer 1\n@material Glass @blend alpha\n");
    const std::string walker = Write("walker.x", WalkerX(10, 20));
    Write("walker.txt", "");
    std::unique_ptr<CXFileExtend> propText = LoadXFileExtend(prop.c_str());
    SFieldLoadRecord record;
    record.extend = propText.get();
    for (int i = 0; i < 500; ++i) {
      CModel* m = new CModel;
      const bool skinned = i % 5 == 0;
      if (FAILED(m->Load(skinned ? walker.c_str() : prop.c_str(), skinned ? nullptr : &record, nullptr, false, 0x10))) {
        std::abort();
      }
      if (skinned) m->object->SetAnimation(0, 0.0);
      const float x = static_cast<float>(i % 25) * 1.6f - 20.0f + (hidden && i % 2 ? 1000.0f : 0.0f);
      const float z = static_cast<float>(i / 25) * 2.0f - 15.0f;
      D3DXMATRIX at;
      D3DXMatrixTranslation(&at, x, 0.0f, z);
      m->SetMatrix(at);
      m->speed = 1.0 + 0.01 * i;
      models_.push_back(m);
    }
  }
  ~Scene() {
    for (CModel* m : models_) m->Release();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static void Frame() {
    UpdateAllModels(nullptr, 1.0 / 60.0);
    for (int blend = 0; blend < 15; ++blend) {
      if (blend == 9) {
        DrawModelsSorted(blend, INT_MAX, 0xFFFFFFFFu, nullptr);
      } else {
        DrawModels(blend, INT_MAX, 0xFFFFFFFFu, nullptr);
      }
    }
  }

  int Visible() const {
    int n = 0;
    for (CModel* m : models_) n += m->IsVisible();
    return n;
  }

 private:
  std::vector<CModel*> models_;
};

void FieldFrame(benchmark::State& state, bool hidden) {
  EnsureDevice();
  static EnvironmentInfo environment;
  environment.physical_cores = CoresOfThisProcess();
  SetSkinningEnvironmentForTest(&environment);
  {
    Scene scene(hidden);
    for (int i = 0; i < 5; ++i) Scene::Frame();  // start the pool, grow the scratch vectors and lists
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) Scene::Frame();
    state.counters["allocations/frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["visible"] = scene.Visible();
    state.counters["workers"] = SkinningWorkerCount();
  }
  StopSkinningWorkers();
}

void BM_FieldFrameAllInView(benchmark::State& state) { FieldFrame(state, false); }
BENCHMARK(BM_FieldFrameAllInView)->Unit(benchmark::kMillisecond);

void BM_FieldFrameHalfHidden(benchmark::State& state) { FieldFrame(state, true); }
BENCHMARK(BM_FieldFrameHalfHidden)->Unit(benchmark::kMillisecond);

// The demo's field effects copied into the program folder's shader folder;
// false when one of them cannot be copied.
bool CopyFieldShaders() {
  const std::filesystem::path shaders = std::filesystem::path(VARUNE_BENCH_SOURCE_DIR) / "../demo/src/pak/shader";
  std::error_code error;
  std::filesystem::create_directories(Folder() + "/shader", error);
  for (const char* name : {"ShadowMap.fx", "NormalMap.fx"}) {
    if (error || !std::filesystem::copy_file(shaders / name, Folder() + "/shader/" + name,
                                             std::filesystem::copy_options::overwrite_existing, error)) {
      std::fprintf(stderr, "bench_field: cannot copy %s: %s\n", (shaders / name).c_str(), error.message().c_str());
      return false;
    }
  }
  return true;
}

// The OpenGL device at 1280 x 720 with the demo's field effects.
bool EnsureGlDevice() {
  static const bool ready = [] {
    if (g_d3dApp) return false;  // the null device of the model cases
    LogEnabled = 0;
    if (!CopyFieldShaders()) return false;
    setenv("VARUNE_PROGRAM_DIR", Folder().c_str(), 1);
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    MainWindowHandle = sys::gfx::CreateRenderWindow("bench", 1280, 720, false);
    if (!MainWindowHandle || !D3DApplication::Create(false)) return false;
    D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D24S8, MainWindowHandle);
    present.Flags = 3;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL) == D3D_OK &&
           g_d3dApp->SetDevice(&present, g_d3dApp->deviceType) == D3D_OK;
  }();
  return ready;
}

void WritePicture(const std::string& name, std::uint32_t colour) {
  const std::vector<std::uint32_t> px(16, colour);
  std::vector<std::uint8_t> file;
  if (!sys::EncodePng(px.data(), 4, 4, true, &file)) std::abort();
  Write(name, std::string(file.begin(), file.end()));
}

// A floor, a post casting a shadow and a reflecting water pane, lit by a
// sun, with fog and glare.
void FrameFeatures(benchmark::State& state, bool on) {
  if (!EnsureGlDevice()) {
    state.SkipWithError(
        "needs the OpenGL device alone (--benchmark_filter=FieldFrameFeatures) and the demo's shader folder");
    return;
  }
  WritePicture("floor.png", 0xFFC0C0C0u);
  WritePicture("post.png", 0xFFD04030u);
  WritePicture("sea.png", 0xFFFFFFFFu);
  WritePicture("sea_n.png", 0xFF8080FFu);
  std::vector<fieldtest::Quad> quads(3);
  quads[0] = {"Floor", "floor.png", true, 0.0f, 0.0f, -6.0f, 12.0f};
  quads[1] = {"Post", "post.png", false, 0.0f, 4.0f, -1.0f, 2.0f};
  quads[2] = {"Sea", "sea.png", true, 0.05f, 0.0f, -1.75f, 3.5f};
  const std::string path = Write("frame.x", fieldtest::FieldX(quads, 0.0f));
  Write("frame.txt",
        "@material Floor @receiver 1\n@material Post @caster 1 @cull none\n"
        "@material Sea @water 0.06 0.02 @reflect @normalmap sea_n.png\n");
  BumpEnable = ShadowEnable = GlareEnable = ShaderEnable = varune::graphic::shader_path_flag = on ? 1 : 0;
  ReflectLevel = on ? 1 : 0;
  FieldReduce = 0;
  std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
  CFieldMap* map = new CFieldMap;
  if (!extend || !map->Load(path.c_str(), extend.get(), nullptr, nullptr, false, 0x10)) std::abort();
  SFieldSettings settings;
  InitFieldSettings(&settings);
  settings.fog_on = on ? 1 : 0;
  settings.fog_color = 0xFF405060u;
  settings.fog_start = 12.0f;
  settings.fog_end = 40.0f;
  settings.shadowmap_strength = 0.7f;
  settings.shadowmap_bias = 0.01f;
  settings.glare_directions = on ? 1 : 0;
  settings.glare_steps = 2;
  settings.glare_intensity = 0.3f;
  settings.glare_length = 0.02f;
  settings.perspective[0] = 0.8f;
  settings.perspective[1] = 16.0f / 9.0f;
  ApplyFieldFog(&settings);
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 1, 1, 1};
  sun.Direction = {1.0f, -1.0f, 0.3f};
  device->SetLight(0, &sun);
  device->LightEnable(0, TRUE);
  const float eye[3] = {0.0f, 4.0f, -4.0f}, at[3] = {0.0f, 0.0f, 6.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.8f, 16.0f / 9.0f, 0.5f, 50.0f);
  auto frame = [&] {
    device->BeginScene();
    DrawField(nullptr, &settings, nullptr, map);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  for (int i = 0; i < 3; ++i) frame();
  const FrameTimes times;
  for (auto _ : state) frame();
  times.Report(state);
  const SFieldRenderState& shared = FieldRenderState();
  state.counters["shadow"] = shared.shadow != nullptr;
  state.counters["reflect"] = shared.reflect_target != nullptr;
  state.counters["under"] = shared.under_target != nullptr;
  state.counters["glare"] = shared.glare_target != nullptr;
  map->Release();
}

void BM_FieldFrameFeaturesOn(benchmark::State& state) { FrameFeatures(state, true); }
BENCHMARK(BM_FieldFrameFeaturesOn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FieldFrameFeaturesOff(benchmark::State& state) { FrameFeatures(state, false); }
BENCHMARK(BM_FieldFrameFeaturesOff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
