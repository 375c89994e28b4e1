#pragma once
// The camp benches' device: the demo's archive as the program folder and
// the widget toolkit on the null device (call recording off); and one frame
// step of a process as the shell runs it (update, draw, the widgets' draw
// and advance).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/widget_device.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/process.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/widgets.h"

struct camp_bench_device_t {
  camp_bench_device_t() {
    LogEnabled = 0;
    const std::string program = (std::filesystem::path(VARUNE_BENCH_SOURCE_DIR) / "../demo/src/pak").string();
    setenv("VARUNE_PROGRAM_DIR", program.c_str(), 1);
    InstallFilePathTables();
    menu2::ResetFrameSkinForTest();
    ok = MakeWidgetBenchDevice(sys::gfx::Backend::Null, &input);
  }
  bool ok = false;
  DIApplication input;
};

inline void step_process(CProcess* process) {
  {
    ProcessHold hold(process);
    process->Update(1.0 / 60);
  }
  {
    ProcessHold hold(process);
    process->Draw();
  }
  menu2::CWidgets::Instance()->Draw();
  menu2::CWidgets::Instance()->AdvanceFrame();
}
