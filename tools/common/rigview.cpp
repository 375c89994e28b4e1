/*
 * Plays a model folder through AppModel and writes each frame as a PNG, as a line of values, or
 * both. Run parses the options and starts the framework; View then opens a Device, loads the model
 * and lets the model manager advance it, calling AppendFrame and DrawFrame after each update. The
 * lifetimes are nested: framework outside, device within it, model innermost, and they must end in
 * the reverse order. Both random generators are seeded before the model is created, so that a run
 * can be repeated.
 */
#include "tools/common/rigview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "render/d3d_app.h"
#include "render/texture.h"
#include "rig2d/app/app_model.h"
#include "rig2d/app/app_texture_manager.h"
#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_renderer_d3d9.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "tools/common/rig_framework_use.h"
#include "tools/common/tool_files.h"
#include "vlib/rng.h"

namespace rigview {

namespace detail_rigview {

constexpr double kFrameSeconds = 1.0 / 60.0;
const char* kUsage =
    "usage: rigview <model folder> --motion <group> [--seed N] [--frames N] [--out <dir>] [--trace]\n"
    "               [--expression <name>] [--size WxH]\n";

struct Options {
  std::string folder, motion, out, expression;
  std::uint64_t seed = 1;
  int frames = 180;
  unsigned width = 320, height = 400;
  bool trace = false;
};

// Global because the eye blink takes a plain function as its source, which has nowhere to carry
// state. View seeds it anew on each run.
varune::xorshift64_t g_blink;
double BlinkUnit() { return static_cast<double>(g_blink.next()) / 4294967295.0; }

bool Parse(const std::vector<std::string>& args, Options* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last matches no branch below and makes the parse
    // fail.
    const bool has_value = i + 1 < args.size();
    if (a == "--motion" && has_value) {
      o->motion = args[++i];
    } else if (a == "--seed" && has_value) {
      o->seed = std::strtoull(args[++i].c_str(), nullptr, 10);
    } else if (a == "--frames" && has_value) {
      o->frames = std::atoi(args[++i].c_str());
    } else if (a == "--out" && has_value) {
      o->out = args[++i];
    } else if (a == "--expression" && has_value) {
      o->expression = args[++i];
    } else if (a == "--size" && has_value) {
      unsigned w = 0, h = 0;
      // "640x480" passes; "640" yields one number instead of two and is refused, as are a zero
      // side and one above 4096.
      if (std::sscanf(args[++i].c_str(), "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 4096 || h > 4096)
        return false;
      o->width = w;
      o->height = h;
    } else if (a == "--trace") {
      o->trace = true;
    } else if (o->folder.empty() && a.rfind("--", 0) != 0) {
      o->folder = a;
    } else {
      return false;
    }
  }
  // Zero frames is allowed: the model is loaded, but nothing is drawn or traced.
  return !o->folder.empty() && !o->motion.empty() && o->frames >= 0;
}

void AppendFrame(const rig2d::RigModel* model, int frame, std::string* out) {
  // GetModel can't be called on a const model; the core is only read here.
  rigModel* core = const_cast<rig2d::RigModel*>(model)->GetModel();
  const int parameters = rigGetParameterCount(core);
  const char** parameter_ids = rigGetParameterIds(core);
  const float* values = rigGetParameterValues(core);
  const int parts = rigGetPartCount(core);
  const char** part_ids = rigGetPartIds(core);
  const float* opacities = rigGetPartOpacities(core);
  char number[64];
  *out += "frame " + std::to_string(frame);
  for (int i = 0; i < parameters; ++i) {
    std::snprintf(number, sizeof number, "=%.5f", static_cast<double>(values[i]));
    *out += std::string(" ") + parameter_ids[i] + number;
  }
  for (int i = 0; i < parts; ++i) {
    std::snprintf(number, sizeof number, "=%.5f", static_cast<double>(opacities[i]));
    *out += std::string(" part:") + part_ids[i] + number;
  }
  *out += "\n";
}

// A device of its own for the run: OpenGL headless when pictures are asked
// for, the recording null device otherwise. Torn down with the object.
class Device {
 public:
  // A failure at any step returns with device_ still null, so the caller must test get(). The
  // object counts as constructed even then, and its destructor runs.
  Device(bool draw, unsigned width, unsigned height) {
    sys::gfx::SelectBackend(draw ? sys::gfx::Backend::OpenGL : sys::gfx::Backend::Null);
    if (!D3DApplication::Create(false)) return;
    D3DPRESENT_PARAMETERS present{};
    present.BackBufferWidth = width;
    present.BackBufferHeight = height;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.BackBufferCount = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.Windowed = 1;
    present.EnableAutoDepthStencil = 1;
    present.AutoDepthStencilFormat = D3DFMT_D24S8;
    present.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (FAILED(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL)) || FAILED(g_d3dApp->SetDevice(&present, D3DDEVTYPE_HAL)))
      return;
    device_ = g_d3dApp->device;
    rig2d::Rendering::RigRenderer_D3D9::SetConstantSettings(1, device_);
  }
  // Textures and the renderer's statics are released first, while the application that owns the
  // device still exists. g_d3dApp may be null here if Create failed.
  ~Device() {
    rig2d::AppTextureManager::GetInstance()->ReleaseTextures();
    rig2d::Rendering::RigRenderer_D3D9::ReleaseStatics();
    rig2d::Rendering::RigRenderer_D3D9::SetConstantSettings(0, nullptr);
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  IDirect3DDevice9Ex* get() const { return device_; }

 private:
  IDirect3DDevice9Ex* device_ = nullptr;
};

bool DrawFrame(IDirect3DDevice9Ex* device, rig2d::AppModel* model, const Options& o, int frame,
               std::string* message) {
  rig2d::Rendering::RigRenderer_D3D9* renderer = model->GetRenderer();
  if (!renderer) {
    *message = "rigview: the model has no renderer\n";
    return false;
  }
  // Model space onto the picture: the canvas height spans the picture's
  // height, the x axis is scaled to keep the aspect.
  rig2d::RigMatrix44 projection;
  // With a picture of 320 x 400, x is scaled by 400 / 320 = 1.25. One unit is then 1.25 * 160 =
  // 200 pixels across and 1 * 200 = 200 pixels up, so shapes keep their proportions.
  projection.SetScale(static_cast<float>(o.height) / static_cast<float>(o.width), 1.0f);
  rig2d::RigMatrix44 mvp;
  float combined[16];
  // The model matrix comes first and the projection second; swapping them would scale the model's
  // own offset differently.
  rig2d::RigMatrix44::MultiplyArrays(model->GetModelMatrix()->GetArray(), projection.GetArray(), combined);
  mvp.SetArray(combined);
  renderer->SetMvpMatrix(&mvp);
  rig2d::Rendering::RigRenderer_D3D9::StartFrame(device, o.width, o.height);
  // Cleared for each picture, so nothing of the previous frame shows through.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFE8E4DC, 1.0f, 0);
  device->BeginScene();
  renderer->DrawModel();
  device->EndScene();
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
    *message = "rigview: no back buffer\n";
    return false;
  }
  std::vector<std::uint32_t> pixels;
  UINT w = 0, h = 0;
  const bool read = sys::gfx::ReadSurfacePixels(device, back, &pixels, &w, &h);
  // GetBackBuffer added a reference. It is given back before the result is tested, so the error
  // return below doesn't leak it.
  back->Release();
  std::vector<std::uint8_t> png;
  if (!read || !sys::EncodePng(pixels.data(), w, h, false, &png)) {
    *message = "rigview: cannot read or encode frame " + std::to_string(frame) + "\n";
    return false;
  }
  char name[32];
  // Frame 7 becomes frame_0007.png; the zeros keep the names in frame order up to 9999.
  std::snprintf(name, sizeof name, "frame_%04d.png", frame);
  const std::string path = (std::filesystem::path(o.out) / name).string();
  if (!toolfiles::WriteAll(path, png.data(), png.size())) {
    *message = "rigview: cannot write " + path + "\n";
    return false;
  }
  return true;
}

int View(const Options& o, std::string* out) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Made absolute, so the paths built from it don't depend on the working directory.
  const fs::path folder = fs::absolute(o.folder, error);
  std::vector<fs::path> settings;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 9 && name.compare(name.size() - 9, 9, ".rig.json") == 0) settings.push_back(entry.path());
  }
  if (settings.empty()) {
    *out = "rigview: no *.rig.json in " + o.folder + "\n";
    return 1;
  }
  std::sort(settings.begin(), settings.end());
  // The error isn't looked at here: if the folder can't be made, the first DrawFrame fails to
  // write and reports the path.
  if (!o.out.empty()) fs::create_directories(o.out, error);

  // Without an output folder the null device is enough. Being a local, the device is destroyed on
  // return, after the models released below.
  Device device(!o.out.empty(), o.width, o.height);
  if (!device.get()) {
    *out = "rigview: no device\n";
    return 1;
  }
  rig2d::CreateR2DFrameTime();
  rig2d::AppModel::SeedRandom(o.seed);
  // An xorshift generator whose state is zero yields nothing but zeros, so seed 0 is replaced by
  // 1.
  g_blink.x = o.seed ? o.seed : 1;
  auto* model = new rig2d::AppModel();
  rig2d::AppRig2DManager* manager = rig2d::AppRig2DManager::GetInstance();
  int status = 0;
  if (!model->LoadAssets(settings[0].string().c_str())) {
    *out = "rigview: cannot load " + settings[0].string() + "\n";
    // A model that failed to load is deleted directly; one that loaded is left to the manager's
    // ReleaseAllModels and must not be deleted here too.
    delete model;
    status = 1;
  } else {
    // A model may come without an eye blink.
    if (model->GetEyeBlink()) model->GetEyeBlink()->SetRandomSource(&BlinkUnit);
    model->StartNamedMotion(o.motion.c_str(), 2);
    if (!o.expression.empty()) model->SetExpression(o.expression.c_str());
    std::string trace, message;
    for (int frame = 0; frame < o.frames && status == 0; ++frame) {
      // The update comes before the output, so frame 0 already shows the model 1/60 s into the
      // motion.
      manager->OnUpdate(kFrameSeconds);
      if (o.trace) AppendFrame(model->GetModel(), frame, &trace);
      if (!o.out.empty() && !DrawFrame(device.get(), model, o, frame, &message)) status = 1;
    }
    *out = status == 0 ? trace : message;
    manager->ReleaseAllModels();
    // The queue is worked off here, while the device that the models draw with is still there.
    manager->StepDeletionQueue();
    manager->StepDeletionQueue();
  }
  // Reached by both branches, to match CreateR2DFrameTime above.
  rig2d::ReleaseR2DFrameTime();
  return status;
}

}  // namespace detail_rigview

int Run(const std::vector<std::string>& args, std::string* out) {
  detail_rigview::Options options;
  if (!detail_rigview::Parse(args, &options)) {
    *out = detail_rigview::kUsage;
    return 2;
  }
  rigtools::FrameworkUse framework;
  return detail_rigview::View(options, out);
}

}  // namespace rigview
