/*
 * Draws chosen frames of a simulated floor battle on a graphics device and turns them into pixel
 * pictures, which can then be written as PNG files. run_battle_frames opens the device, puts its
 * own callbacks around those in the options and hands them to run_floor_sim, so the drawing
 * happens inside the run. Device and result are captured by reference and must outlive that call.
 * A failed drawing does not stop the run; the first message stays in the result.
 */
#include "tests/support/battle_frames.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "battle/scene/system.h"
#include "render/d3d_app.h"
#include "render/field_port_registration.h"
#include "render/graphic_port_registration.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "vlib/field_port.h"
#include "vlib/graphic_port.h"
#include "tests/support/present_params.h"

namespace testsupport {

namespace detail_battle_frames {

// The device of one run; gone (with everything made on it) at the end.
class frame_device_t {
 public:
  bool open(std::uint32_t width, std::uint32_t height, bool null_device, std::string& error) {
    // The program-wide ports are put back at the end: later tests see the
    // ones they had (a registered field port gives every scene a camera).
    ports_ = saved_ports_t{varune::graphic::port(), varune::graphic::field_port()};
    RegisterGraphicPort();
    RegisterFieldPort();
    // Noted before the first return that can fail, so the destructor puts back the right backend
    // even after a half-done open.
    previous_ = sys::gfx::SelectedBackend();
    sys::gfx::SelectBackend(null_device ? sys::gfx::Backend::Null : sys::gfx::Backend::OpenGL);
    sys::gfx::ClearFailures();
    const char* name = null_device ? "the null device cannot be made" : "the OpenGL device cannot be made";
    if (!D3DApplication::Create(false) || !g_d3dApp) {
      error = name;
      return false;
    }
    sys::d3d9::D3DPRESENT_PARAMETERS present = WindowedPresent(sys::d3d9::D3DFMT_D24S8);
    present.BackBufferWidth = width;
    present.BackBufferHeight = height;
    present.PresentationInterval = sys::d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
    if (g_d3dApp->QueryAdapter(0, sys::d3d9::D3DDEVTYPE_HAL) != sys::d3d9::D3D_OK ||
        g_d3dApp->SetDevice(&present, g_d3dApp->deviceType) != sys::d3d9::D3D_OK || !g_d3dApp->device) {
      error = name;
      return false;
    }
    return true;
  }
  // Goes backwards through open: the device goes while its backend is still selected, then the
  // backend and the ports return. ports_ is empty if open never ran, and the ports are then left
  // alone.
  ~frame_device_t() {
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::SelectBackend(previous_);
    if (ports_) {
      varune::graphic::port() = ports_->graphic;
      varune::graphic::field_port() = ports_->field;
    }
  }
  // The scene's frame drawn and handed to the device, not read back.
  bool submit(varune::battle::system_t& system) {
    sys::d3d9::IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device || device->BeginScene() != sys::d3d9::D3D_OK) return false;
    system.draw(nullptr);
    device->EndScene();
    return device->Present(nullptr, nullptr, nullptr, nullptr) == sys::d3d9::D3D_OK;
  }
  // The scene's frame as the program draws it, read back.
  bool draw(varune::battle::system_t& system, std::int32_t frame, battle_frame_t& out) {
    sys::d3d9::IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device || device->BeginScene() != sys::d3d9::D3D_OK) return false;
    system.draw(nullptr);
    device->EndScene();
    // There is no Present on this path: the back buffer is read while it still holds the frame
    // just drawn.
    sys::d3d9::IDirect3DSurface9* back = nullptr;
    if (device->GetBackBuffer(0, 0, sys::d3d9::D3DBACKBUFFER_TYPE_MONO, &back) != sys::d3d9::D3D_OK) return false;
    out = {};
    out.frame = frame;
    sys::d3d9::UINT w = 0, h = 0;
    const bool read = sys::gfx::ReadSurfacePixels(device, back, &out.pixels, &w, &h);
    // GetBackBuffer added a reference, which is given back whether the read worked or not.
    back->Release();
    out.width = w;
    out.height = h;
    return read;
  }

 private:
  struct saved_ports_t {
    varune::graphic::port_t graphic;
    varune::graphic::field_port_t field;
  };
  std::optional<saved_ports_t> ports_;
  sys::gfx::Backend previous_ = sys::gfx::Backend::OpenGL;
};

}  // namespace detail_battle_frames

battle_frames_result_t run_battle_frames(floor_sim_options_t options, const battle_frames_options_t& frames) {
  battle_frames_result_t result;
  detail_battle_frames::frame_device_t device;
  if (!device.open(frames.width, frames.height, frames.null_device, result.error)) return result;
  if (frames.null_device && !frames.record_calls) sys::gfx::SetCallRecording(false);
  options.real_presentation = true;
  const std::set<std::int32_t>& wanted = frames.wanted;
  const bool with_last = frames.with_last;
  const auto drawn = [&](std::int32_t frame, varune::battle::system_t& system) {
    // A wanted frame that is also the last comes here twice, from on_frame and on_end. With 30
    // wanted in a run of 30 frames, the second call finds 30 at the back and returns. A frame that
    // failed was not stored, so it gets a second try.
    if (!result.frames.empty() && result.frames.back().frame == frame) return;
    battle_frame_t picture;
    if (device.draw(system, frame, picture)) {
      result.frames.push_back(std::move(picture));
    } else if (result.error.empty()) {
      result.error = "frame " + std::to_string(frame) + " could not be drawn or read back";
    }
  };
  // inner takes a copy of the caller's callback before the assignment replaces it. The frame is
  // drawn first, so the picture shows the scene before inner can change it.
  options.on_frame = [&, inner = options.on_frame](std::int32_t frame, varune::battle::system_t& system) {
    if (wanted.count(frame)) {
      drawn(frame, system);
    } else if (frames.draw_every_frame && !device.submit(system) && result.error.empty()) {
      result.error = "frame " + std::to_string(frame) + " could not be drawn";
    }
    if (inner) inner(frame, system);
  };
  options.on_end = [&, inner = options.on_end](std::int32_t count, varune::battle::system_t& system) {
    if (inner) inner(count, system);
    // inner has run by now, so its changes can show in the last picture; a run of no frames gives
    // none.
    if (with_last && count > 0) drawn(count, system);
  };
  result.run = run_floor_sim(options);
  return result;
}

bool write_battle_frames(const std::string& folder, const std::vector<battle_frame_t>& frames, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const battle_frame_t& f : frames) {
    const std::string path = (std::filesystem::path(folder) / ("battle-" + std::to_string(f.frame) + ".png")).string();
    std::vector<std::uint8_t> png;
    if (!sys::EncodePng(f.pixels.data(), f.width, f.height, false, &png)) {
      error = "cannot encode " + path;
      return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A file that did not open fails here as well, which is also how a folder that could not be
    // made is noticed, since ec is not looked at.
    if (!out) {
      error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace testsupport
