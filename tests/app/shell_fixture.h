/*
 * Gives each test a real main window run by MainWndProc, with the services it calls replaced by
 * recorders that live in the fixture. SetUp clears the process-wide state, installs the recorders
 * and then creates the window and its menu. A test may add Direct3D with MakeDirect3D, sends its
 * input, runs Pump to deliver it, and then reads the recorders, the shell state or Stored.
 * TearDown puts the globals back, because they outlast the fixture and would reach the next test.
 * The fixed machine and its environment guard stand apart from the fixture, so a test that needs
 * them creates them itself.
 */
#pragma once
// The main window with recording neighbours: a test sends messages or
// injects keys and reads what the window did to the shell's state, the
// settings and the neighbouring subsystems.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/dialog_mode.h"
#include "app/main_window.h"
#include "app/services.h"
#include "app/settings.h"
#include "platform/environment.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "data/battle_options.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "sys/accelerator.h"
#include "sys/dialog.h"
#include "sys/display.h"
#include "sys/gfx/direct3d.h"
#include "sys/main_window.h"
#include "sys/menu.h"
#include "sys/opener.h"
#include "sys/system_info.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"
#include "tests/sys/event_injector.h"

namespace apptest {

using namespace varune::app;

// A machine whose facts stay the same on every computer: C: holds the
// system, D: the temporary folder, E: a removable drive holding nothing.
class FixedMachine : public sys::MachineInfo {
 public:
  bool HasCpuid() const override { return false; }
  bool AffinityMask(std::uint64_t* mask) const override {
    *mask = 1;
    return true;
  }
  std::uint32_t PhysicalCores() const override { return 4; }
  std::uint32_t LogicalProcessors() const override { return 8; }
  std::uint32_t MeasureCpuFrequency() const override { return 360000; }
  sys::OsFacts Os() const override { return {"Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.0", "x86_64"}; }
  std::string UserLanguage() const override { return "ja_JP"; }
  // Fills the facts by position, so the values must follow the member order of sys::MemoryFacts:
  // 16 << 30 is 16 GiB, 8 << 30 is 8 GiB and 1 << 47 is 128 TiB.
  bool Memory(sys::MemoryFacts* facts) const override {
    *facts = {std::uint64_t{16} << 30, std::uint64_t{8} << 30, 0, 0, std::uint64_t{1} << 47, 0};
    return true;
  }
  std::uint32_t LogicalDrives() const override { return drive_mask; }
  // Looks up with find because the method is const and operator[] would insert; an index without
  // an entry gives default facts.
  sys::DriveFacts Drive(int index) const override {
    const auto it = drives.find(index);
    return it == drives.end() ? sys::DriveFacts{} : it->second;
  }
  int SystemDrive() const override { return 2; }
  int TempDrive() const override { return temp_drive; }
  bool HasPageFile(int) const override { return false; }

  // Bit n stands for drive index n, with C: at 2, so the start value is 4 + 8 = 12. A test adds E:
  // with 1u << 4, and Drive(4) then answers with default facts.
  std::uint32_t drive_mask = (1u << 2) | (1u << 3);
  // Sizes are in bytes; 3 << 29 is 1.5 GiB, written that way because whole GiB shifts cannot
  // express the half.
  std::map<int, sys::DriveFacts> drives{
      {2, {sys::DRIVE_FIXED, std::uint64_t{20} << 30, std::uint64_t{100} << 30, "system", "ext4"}},
      {3, {sys::DRIVE_FIXED, std::uint64_t{3} << 29, std::uint64_t{8} << 30, "scratch", "ext4"}}};
  int temp_drive = 3;
};

// Makes the environment record from the fixed machine (with a processor
// name of its own); the real machine comes back with the destructor.
class FixedEnvironment {
 public:
  // The order matters: the machine is set first and the old record dropped, so that the record
  // fetched next comes from the fixed facts; only then are the name and frequency overwritten. The
  // machine is passed on by address, so it must outlive this object.
  explicit FixedEnvironment(const FixedMachine& machine) {
    sys::SetMachineInfo(&machine);
    ResetEnvironmentInfoForTest();
    auto& info = const_cast<EnvironmentInfo&>(GetEnvironmentInfo());
    std::snprintf(info.processor_name, sizeof(info.processor_name), "Varune Test CPU @ 3.60GHz");
    info.frequency = 360000;
  }
  ~FixedEnvironment() {
    sys::SetMachineInfo(nullptr);
    ResetEnvironmentInfoForTest();
  }
};

// The toggles only note that they were called. They leave skip and automatic alone, so a test sets
// those fields itself to change what the window is told.
class RecordingStory : public StoryService {
 public:
  // The range check keeps n inside the 32 flags; a number outside reads as false.
  bool system_flag(int n) override { return n >= 0 && n < 32 && flags[n]; }
  bool skip_requested() override { return skip; }
  bool skip_in_effect() override { return skip; }
  bool auto_mode() override { return automatic; }
  void toggle_skip_mode() override { calls.push_back("skip"); }
  void toggle_auto_mode() override { calls.push_back("auto"); }
  void open_backlog() override { calls.push_back("backlog"); }
  bool backlog_has_entries() override { return backlog; }
  void write_state_report() override { calls.push_back("state report"); }
  void sounds_blocked(bool blocked) override { calls.push_back(blocked ? "sounds blocked" : "sounds on"); }
  void apply_window_color() override { calls.push_back("window colour"); }
  void refresh_message_font() override { calls.push_back("message font"); }
  // Hands out the recorder's own rows, so changes made through the pointer show up in speakers.
  std::vector<SpeakerRow>* speaker_table() override { return &speakers; }
  // The service's own voice map (read from "voice" on first use).
  std::map<int, std::string>& voices() { return *voice_map(); }
  std::vector<SpeakerRow> speakers = game_speakers();
  bool flags[32] = {};
  bool skip = false, automatic = false, backlog = false;
  std::vector<std::string> calls;
};

class RecordingSystemMenu : public SystemMenuService {
 public:
  void pre_quit() override { ++asked; }
  bool disguise_active() override { return disguised; }
  bool quit_confirmation_open() override { return quit_open; }
  bool box_open() override { return box; }
  bool system_menu_allowed() override { return true; }
  bool toggle_system_menu() override { return true; }
  // Unlike the story recorder's toggles, this one really flips the state that disguise_active
  // reports.
  void toggle_disguise() override { disguised = !disguised; }
  void run_slot_command(unsigned command, int mode, int flag) override {
    slots.push_back({command, mode, flag});
  }
  struct Slot {
    unsigned command;
    int mode, flag;
    // Lets a test compare the whole slots vector with an expected list.
    bool operator==(const Slot&) const = default;
  };
  int asked = 0;
  bool disguised = false, quit_open = false, box = false;
  std::vector<Slot> slots;
};

class RecordingShellParts : public ShellPartsService {
 public:
  void set_cursor_type(int) override {}
  void update_cursor(double) override {}
  void open_settings_dialog(unsigned command) override { calls.push_back("settings " + std::to_string(command)); }
  // Writes no picture; it reports success with a fixed path, so what follows from the path is
  // predictable.
  bool save_screenshot(const char*, std::wstring* path) override {
    calls.push_back("screenshot");
    *path = L"/tmp/ss/0001.png";
    return true;
  }
  void show_upload_dialog(sys::HWND, const std::string& path) override {
    // The nesting is read during the call, since it may have changed by the time the test looks.
    // "a.png" at depth 1 gives "upload a.png (in dialog mode)"; any other depth gives no suffix.
    calls.push_back("upload " + path + (DialogNesting() == 1 ? " (in dialog mode)" : ""));
  }
  bool quick_slot_has_save() override { return slot0; }
  void scan_save_headers(void*) override {}
  void play_sound(const char* name) override { sounds.push_back(name); }
  bool slot0 = false;
  std::vector<std::string> calls;
  std::vector<std::string> sounds;
};

class RecordingMusic : public SoundService {
 public:
  void music_blocked(bool blocked) override { sent.push_back(blocked ? 1 : 0); }
  std::vector<int> sent;  // wParam of each 1026
};

// A top screen that records the window commands it sees and passes them on.
class CommandRecorder : public CProcess {
 public:
  CommandRecorder() : CProcess("Script") {}
  int HandleMessage(sys::HWND, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) override {
    // The command number is the low word of wparam; the high word is dropped, so 0x10005 is
    // recorded as 5.
    if (message == sys::WM_COMMAND) commands.push_back(sys::LOWORD(wparam));
    return 1;
  }
  std::vector<unsigned> commands;
};

class ShellTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    sys::ResetMessageQueue();
    sys::ResetKeyState();
    ResetLogOnce();
    ResetDialogNesting();
    Shell() = ShellState{};
    Quitting = 0;
    WindowMode = true;
    // The present values follow the reset of Shell(), which would wipe them, and match the size of
    // the window created below.
    Shell().present.Windowed = TRUE;
    Shell().present.BackBufferWidth = 320;
    Shell().present.BackBufferHeight = 180;
    GetFrameState() = FrameState{};
    // Installed before the window exists, so that service calls made during its creation already
    // reach the recorders.
    services().story = &story;
    services().system_menu = &menu;
    services().shell = &parts;
    services().sound = &music;
    window = sys::CreateMainWindow("test", 320, 180, &MainWndProc);
    // A failure here ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_NE(window, nullptr);
    Shell().main_menu = LoadMainMenu();
    PrepareMainMenu(Shell().main_menu);
    sys::SetMenu(window, Shell().main_menu);
  }
  void TearDown() override {
    sys::SetDialogDriver(nullptr);
    sys::SetDialogAnswerer(nullptr);
    sys::SetMenuPicker(nullptr);
    sys::SetOpenerSpawnForTest(nullptr);
    sys::SetDisplayListForTest({});
    // The window goes before the queue is reset, so messages left by its closing are dropped too.
    sys::ReleaseMainWindow();
    sys::ResetMessageQueue();
    sys::ResetKeyState();
    // Must come before Shell() is reset, which would lose the menu handle.
    sys::DestroyMenu(Shell().main_menu);
    // The services point at members of this fixture, which is destroyed after the test.
    ResetServices();
    Shell() = ShellState{};
    Quitting = 0;
    WindowMode = true;
    QuitRequested = false;
    GetFrameState() = FrameState{};
    ResetDialogNesting();
    // SetUp does not touch these settings, so this is where a test's changes to them end.
    PauseInactive = 0;
    varune::BtlTextVisible = 1;
    CaptureFormat = 3;
    ConnectNetwork = 0;
    UserAccount.clear();
    sys::gfx::ClearFailures();
    // Set only if a test made the Direct3D object.
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    MainWindowHandle = nullptr;
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  }
  // A Direct3D object (and, with a device, a null device on the window).
  void MakeDirect3D(bool with_device) {
    // The backend is chosen before the object is created on it; TearDown selects OpenGL again. A
    // failed ASSERT below leaves only this function, not the calling test.
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    ASSERT_TRUE(D3DApplication::Create(false));
    if (!with_device) return;
    // A reference, so the fields are filled in the shell's own record and the window mode and size
    // from SetUp stay in force.
    D3DPRESENT_PARAMETERS& p = Shell().present;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.hDeviceWindow = sys::RenderWindowOf(window);
    MainWindowHandle = p.hDeviceWindow;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL), D3D_OK);
    // Reached only once the device is set, since the checks above return early.
    Shell().window_ready = true;
  }
  // The message loop's part that takes messages (with the accelerators)
  // until WM_QUIT or until nothing waits; the messages taken, in order.
  std::vector<sys::UINT> Pump() {
    std::vector<sys::UINT> seen;
    sys::MSG msg;
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) {
      // Noted before translation, so a key taken by an accelerator is listed as well.
      seen.push_back(msg.message);
      // WM_QUIT is listed but not dispatched, and whatever waits behind it stays in the queue.
      if (msg.message == sys::WM_QUIT) break;
      // A translated key is not dispatched, or the window would get the key as well as its
      // command.
      if (sys::TranslateAccelerator(window, &MainAccelerators(), &msg)) continue;
      sys::DispatchMessage(&msg);
    }
    return seen;
  }
  std::uint32_t Stored(const char* name) {
    // A recognisable start value: if the read writes nothing, the test sees 0xDEADBEEF instead of
    // an undefined number.
    std::uint32_t v = 0xDEADBEEF;
    ReadSettingDword("main", name, &v);
    return v;
  }

  RecordingStory story;
  RecordingSystemMenu menu;
  RecordingShellParts parts;
  RecordingMusic music;
  sys::HWND window = nullptr;
};

}  // namespace apptest
