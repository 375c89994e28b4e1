#include "app/startup.h"

#include "battle/script/data_script_port.h"
#include "battle/ports/camp.h"
#include "battle/script/script_port.h"
#include "battle/saved/state_record.h"
#include "battle/setup/initial_items.h"
#include "battle/unit/factory.h"
#include "camp/camp_port.h"
#include "field/efftest.h"
#include "interface/act/order_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adv/message_display.h"
#include "adv/story_scene.h"
#include "app/cursor.h"
#include "app/cursor_table.h"
#include "app/display_settings.h"
#include "app/effect_dispatch_port.h"
#include "app/frame.h"
#include "app/frame_capture.h"
#include "app/play_script.h"
#include "app/main_window.h"
#include "app/safe_start.h"
#include "app/save_ports.h"
#include "app/script_shell_port.h"
#include "app/services.h"
#include "app/settings.h"
#include "app/voice_page.h"
#include "effect/catalog/built.h"
#include "effect/engine/engine_port.h"
#include "effect/engine/scene_mgr.h"
#include "interface/core/implement.h"
#include "interface/hud/hud_services.h"
#include "interface/hud/operation_guides.h"
#include "platform/archive.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/text.h"
#include "platform/volume_requests.h"
#include "render/d3d_app.h"
#include "render/field_port_registration.h"
#include "render/graphic_port_registration.h"
#include "render/shell_values.h"
#include "render/user_icon.h"
#include "script/bind/ports.h"
#include "script/story_state.h"
#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/file.h"
#include "sys/heap.h"
#include "sys/input.h"
#include "sys/instance_lock.h"
#include "sys/local_time.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sys/settings_store.h"
#include "sysmenu/title_port.h"
#include "vlib/input_info.h"

namespace varune::app {

namespace {

constexpr const char* kDirect3DFailure =
    "Direct3Dの初期化に失敗しました。ビデオカードのドライバを更新するか、\r\n"
    "起動設定を変えてもだめな場合は動作基準を満たしていない可能性があります。";

// Dialog answers that come before the log is emptied wait here, so that
// the new log keeps them.
struct EarlyLog {
  bool started = false;
  std::vector<std::string> lines;  // CP932
};

EarlyLog& Early() {
  static EarlyLog log;
  return log;
}

// A line on standard error, for whoever started the program without
// being there to click (CR LF become LF).
void TellTerminal(const std::string& utf8) {
  std::string text = "varune: " + utf8;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  text += '\n';
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// A line for the log; held until the new log starts.
void LogOrHold(const std::string& utf8) {
  const std::string line = sys::Utf8ToCp932(utf8);
  EarlyLog& early = Early();
  if (!early.started) {
    early.lines.push_back(line);
    return;
  }
  LogPrintf("%s", line.c_str());
}

// A line for the log and standard error: an answer that no player gave,
// and what the program does because of it.
void Tell(const std::string& utf8) {
  LogOrHold(utf8);
  TellTerminal(utf8);
}

// A second copy's only line, on standard error.
void TellAlreadyRunning() {
  const int pid = sys::InstanceLockHolder(kWindowClassName);
  std::string text = "varune is already running";
  if (pid > 0) text += " (process " + std::to_string(pid) + ")";
  text += '\n';
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  sys::AskInstanceLockHolderForward(kWindowClassName);
}

void FlushEarlyLog() {
  EarlyLog& early = Early();
  early.started = true;
  for (const std::string& line : early.lines) LogPrintf("%s", line.c_str());
  early.lines.clear();
}

std::string Narrow(const std::wstring& wide) { return sys::WideToCp932(wide); }

// The log is rewritten line by line right after this, so emptying it
// needs no flush to disk (a flush here costs start-up a disk commit).
void EmptyLogFile() {
  const std::wstring& path = LogOpen();
  SaveFile(path.c_str(), StandardWriter(nullptr, 0), false);
}

// Non-zero when an archive was mounted.
int MountProgramArchives() {
  const char* pattern = GetFilePath(CurrentDataPathTable, 0, "*.pak");
  if (!pattern) return 0;
  return MountArchives(MultiByteToWideString(pattern, -1, sys::CP_THREAD_ACP));
}

// A settings file that did not read: the store kept its bytes aside and the
// game goes on with the defaults. Said in the log (held until the new log
// starts) and on standard error.
void TellDamagedSettings(const sys::SettingsDamage& damage) {
  const std::string line = "the settings file \"" + damage.file +
                           "\" is damaged; the game goes on with the defaults, its bytes " +
                           (damage.saved ? "are kept in \"" : "could not be kept in \"") + damage.kept + "\"";
  LogOrHold(line);
  TellTerminal(line);
}

// Tells the player why the game cannot start: the dialog, and one line in
// the log and on standard error.
void TellNoGameData(const std::string& dialog, const std::string& line, const std::string& advice) {
  LogOrHold(line);
  TellTerminal(line + advice);
  const std::string text = sys::Utf8ToCp932(dialog);
  const std::string caption = sys::Utf8ToCp932("エラー");
  sys::MessageBoxA(nullptr, text.c_str(), caption.c_str(), sys::MB_ICONERROR);
}

// An archive that could not be read, named for the player:
// "data.pak could not be read: the index does not inflate to its size".
bool TellDamagedArchive(const std::string& folder, const ArchiveFailure& failure) {
  const std::size_t slash = failure.archive.find_last_of(L"/\\");
  const std::wstring name = slash == std::wstring::npos ? failure.archive : failure.archive.substr(slash + 1);
  std::string what = sys::WideToUtf8(name) + " could not be read: " + failure.reason;
  std::replace(what.begin(), what.end(), '\\', '/');  // entry names as the folders show them
  TellNoGameData("ゲームのデータを読めません。\r\nフォルダ: " + folder + "\r\n" + what,
                 "damaged game data in \"" + folder + "\": " + what, "");
  return false;
}

// Without any archive and without a loose start script there is nothing to
// run: the player is told where the program looked and what is missing, or
// which archive could not be read. A start script that is in an archive
// but whose data cannot be read ends the run the same way. False when the
// game cannot go on.
bool CheckGameData(int archives_mounted) {
  const char* top = GetFilePath(CurrentDataPathTable, 7, "top");
  const std::string folder = sys::WideToUtf8(sys::ProgramFolder());
  if (archives_mounted) {
    if (!top || !ResolveExistingPath(top)) return true;  // the scripts say what is missing
    ClearArchiveFailure();
    std::uint32_t size = 0;
    if (sys::LocalBlock::Adopt(LoadFileA(top, &size, 0), size)) return true;
    const ArchiveFailure failure = LastArchiveFailure();
    return failure.archive.empty() || TellDamagedArchive(folder, failure);
  }
  if (top && ResolveExistingPath(top)) return true;
  if (const ArchiveFailure failure = LastArchiveFailure(); !failure.archive.empty())
    return TellDamagedArchive(folder, failure);
  TellNoGameData("ゲームのデータが見つかりません。\r\n"
                 "フォルダ: " + folder + "\r\n"
                 "アーカイブ (*.pak) も開始スクリプト (script/top.scb) もありません。",
                 "no game data in \"" + folder + "\": no archive (*.pak) and no start script (script/top.scb)",
                 "; set VARUNE_PROGRAM_DIR to the folder that holds them");
  return false;
}

// Ctrl+C and SIGTERM become a close request for the whole run (from the
// first step on, so that they never end it half-way).
struct QuitSignals {
  QuitSignals() { sys::CatchQuitSignals(); }
  ~QuitSignals() { sys::ReleaseQuitSignals(); }
};

void DefaultPresentation(D3DPRESENT_PARAMETERS* p) {
  *p = {};
  p->BackBufferWidth = static_cast<UINT>(ConfiguredScreenWidth);
  p->BackBufferHeight = static_cast<UINT>(ConfiguredScreenHeight);
  p->BackBufferFormat = D3DFMT_X8R8G8B8;
  p->BackBufferCount = 1;
  p->SwapEffect = D3DSWAPEFFECT_DISCARD;
  p->Windowed = TRUE;
  p->EnableAutoDepthStencil = TRUE;
  p->AutoDepthStencilFormat = D3DFMT_D24S8;  // with stencil: clip masks need it
  p->Flags = 3;  // a lockable back buffer, the depth-stencil discarded
  p->PresentationInterval = PresentationInterval;
}

// The record that the framework library's step input reads.
void FillInputEnvironment() {
  input_info::environment_t& env = input_info::environment();
  env.set_cursor_type = [](int type) { services().shell->set_cursor_type(type); };
  env.drawing_rect[0] = DrawingRectangle.left;
  env.drawing_rect[1] = DrawingRectangle.top;
  env.drawing_rect[2] = DrawingRectangle.right;
  env.drawing_rect[3] = DrawingRectangle.bottom;
  env.wheel_enable = WheelEnable;
}

// Step 37: the voice-gender switches and the speakers' voice values.
void ReadVoiceSettings() {
  int male = 1, female = 1;
  ReadSettingInt("voice", "male", &male);
  ReadSettingInt("voice", "female", &female);
  std::vector<StoryService::SpeakerRow>* rows = services().story->speaker_table();
  if (!rows) return;
  for (StoryService::SpeakerRow& row : *rows) {
    if (row.name.empty()) break;
    std::uint32_t value = 0;
    row.absent = !ReadSettingDword("voice", row.name.c_str(), &value);
    if (!row.absent) row.value = value;
    const int on = row.gender ? female : male;
    if (on == 0) {
      row.value |= 0x20000u;
    } else {
      row.value &= ~0x20000u;
    }
  }
}

// Step 38: the first script.
void EnterFirstScript() {
  ScriptHostService* script = services().script;
  script->start();
  DIApplication* in = DIApplication::Current();
  services().story->set_wheel_value(in ? in->wheel_rearm : 0);
  if (script->has_frame()) {
    const std::string path = script->top_frame_script();
    script->exec(path.c_str(), "top");
    return;
  }
  // No frame: the start script "top", at the label VARUNE_DEMO_START names
  // when the script has it (a run that starts at one scene).
  const char* top = GetFilePath(CurrentDataPathTable, 7, "top");
  const std::string path = top ? top : "";
  const char* start = std::getenv("VARUNE_DEMO_START");
  std::string label = "top";
  if (start && *start) {
    if (adv::script_has_label(path, start)) {
      label = start;
      LogPrintf("start: the start script is entered at \"%s\" (VARUNE_DEMO_START)", start);
    } else {
      LogPrintf("start: the start script has no label \"%s\" (VARUNE_DEMO_START); it is entered at \"top\"", start);
    }
  }
  script->exec(path.c_str(), label.c_str());
}

struct Progress {
  bool rig_started = false;
  bool scripts_started = false;
  bool frame_restore_registered = false;
};

StartupHooks& StartupHookSlots() {
  static StartupHooks hooks;
  return hooks;
}

int Shutdown(const Progress& progress) {
  Services& sv = services();
  if (StartupHookSlots().before_shutdown) StartupHookSlots().before_shutdown();
  StopFrameCapture();
  StopPlayScript();
  LogPrintf("shutdown: story scene and scripts");
  // Ending the story makes the scripts anew and runs their "initialized";
  // a start that ended before the scripts ran has no story to end, and its
  // scripts must not start now.
  if (progress.scripts_started) sv.story->shutdown();
  SaveVoiceMap();
  sv.script->shutdown();
  Quitting = 1;
  if (progress.rig_started) {
    LogPrintf("shutdown: Rig2D");
    sv.rig->release();
  }
  LogPrintf("shutdown: cursor and fonts");
  sv.shell->release_cursor();
  sv.render->release_fonts();
  if (progress.frame_restore_registered) sv.render->remove_frame_texture_restore();
  LogPrintf("shutdown: glyph renderer, input, Direct3D, sound");
  sv.render->shutdown_gdiplus();
  sys::SetRawInputListener(nullptr);
  DIApplication::Release();
  if (g_d3dApp) {
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  MainWindowHandle = nullptr;
  sv.sound->release();
  sys::SetMessageIdleHook(nullptr);
  sys::ReleaseMainWindow();
  CloseArchives();
  LogPrintf("shutdown: done");
  return 0;
}

}  // namespace

char RevisionLetter(unsigned revision) {
  if (revision == 0) return ' ';
  return static_cast<char>('a' + revision - 1);
}

std::string TimeLine() {
  char line[128];
  sys::CalendarTime t;
  int offset = 0;
  if (sys::LocalTime(&t, &offset)) {
    std::snprintf(line, sizeof line, "Time:            %04d-%02d-%02dT%02d:%02d:%02d%+03d:%02d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, offset / 60, std::abs(offset % 60));
  } else {
    t = sys::UtcTime();
    std::snprintf(line, sizeof line, "Time:            %04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
  }
  return line;
}

void LogProductLines() {
  unsigned major = 0, minor = 0, revision = 0;
  if (const FixedFileInfo* f = GetExeVersionInfo()) {
    major = f->product_version_ms >> 16;
    minor = f->product_version_ms & 0xFFFF;
    revision = f->product_version_ls >> 16;
  }
  LogPrintf("Product:         %s%s%s Ver.%d.%02d%c%s", GetFileDescription(), "", "", static_cast<int>(major),
            static_cast<int>(minor), RevisionLetter(revision), "");
  LogPrintf("Locale:          %s", "ja-JP");
  LogPrintf("%s", TimeLine().c_str());
  LogPrintf("ExecutePath:     %s", Narrow(sys::ProgramFolder()).c_str());
  const wchar_t* write_path = GetFilePathW(CurrentUserPathTable, 0, L"");
  LogPrintf("WritePath:       %s", Narrow(write_path ? write_path : L"").c_str());
  LogPrintf("LogPath:         %s", Narrow(LogOpen()).c_str());
}

void ComputeView(int width, int height) {
  ScreenScale = std::min(width / 1280.0, height / 720.0);
  const int w = static_cast<int>(ScreenScale * 1280.0);
  const int h = static_cast<int>(ScreenScale * 720.0);
  const int left = (width - w) / 2;
  const int top = (height - h) / 2;
  DrawingRectangle = {left, top, left + w, top + h};
  Shell().view_aspect = static_cast<double>(w) / static_cast<double>(h);
}

void RunMessageLoop() {
  const sys::AcceleratorTable& accelerators = MainAccelerators();
  const sys::HWND window = sys::MainWindow();
  FrameState& f = GetFrameState();
  sys::MSG msg;
  for (;;) {
    if (!f.blocked && !sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_NOREMOVE)) {
      RunFrame(1);
      continue;
    }
    const int got = sys::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (sys::TranslateAccelerator(window, &accelerators, &msg)) continue;
    sys::TranslateMessage(&msg);
    sys::DispatchMessage(&msg);
    DIApplication* in = DIApplication::Current();
    if (in && in->input_changed) {
      in->input_changed = 0;
      RunFrame(1);
    }
  }
}

void SetStartupHooks(const StartupHooks& hooks) { StartupHookSlots() = hooks; }

int WinMain() {
  ShellState& s = Shell();
  Services& sv = services();
  Progress progress;
  sys::SetDialogReport(&Tell);
  sys::SetSettingsDamageReport(&TellDamagedSettings);

  // One copy at a time: a second one ends here, before it shows or writes
  // anything (the running copy's log and settings stay untouched); it says
  // so and asks the running copy to bring its window forward.
  if (!sys::AcquireInstanceLock(kWindowClassName)) {
    TellAlreadyRunning();
    return 0;
  }
  QuitSignals quit_signals;
  sys::KeepFreedMemoryForReuse();
  // A played run's clock, before anything reads the time.
  StartPlayScript();

  // 1-3: COM and the 9-on-12 probe have no counterpart here (logged once
  // the log is new); the file tables.
  s.d3d9on12_entry = false;
  InstallFilePathTables();
  InstallFileExistsTest();
  LogOpen();

  // 4: the safe start after an unclean end.
  if (PreviousRunUnclean()) {
    if (PreviousRunPausedInBackground()) {
      PauseInactive = 1;
      WriteRegistryDword("main", "PauseInactive", 1);
    }
    if (ShowSafeStartDialog() == kSafeStartQuit) {
      Tell("safe start: the previous run did not end cleanly; the game ends here "
               "(its settings keep the mark until \"ゲームを起動する\" is chosen)");
      FlushEarlyLog();  // into the previous run's log, which stays
      return 0;
    }
    Tell("safe start: the previous run did not end cleanly; the game starts");
  }

  // 5-8: a new log, the archives, the environment and product lines.
  EmptyLogFile();
  const int archives_mounted = MountProgramArchives();
  GetEnvironmentInfo();
  LogProductLines();
  FlushEarlyLog();
  sv.shell->windows_only_step("COM initialisation");
  sv.shell->windows_only_step("Direct3D 9-on-12 probe");
  if (!CheckGameData(archives_mounted)) {
    Shutdown(progress);
    return kExitNoGameData;
  }

  // 10: the Direct3D object.
  ReadDirect3DSetting(s.d3d9on12_entry);
  s.d3d9on12_setting = D3D9On12;
  if (!D3DApplication::Create(D3D9On12 != 0)) return Shutdown(progress);
  g_d3dApp->QueryAdapter(0, static_cast<D3DDEVTYPE>(DevType));

  // 11-15: settings, cursors, the online consent, the account.
  ReadStartupSettings();
  SetChannelLevelConversions(&EffectLevelForFactor, &VoiceLevelForFactor);
  LoadCursorTable();
  // A close request before the window ends the start where it is: the
  // steps up to the window would otherwise wait for the player.
  const auto close_requested = [] {
    if (!sys::QuitRequestPending()) return false;
    LogPrintf("start: a close request came before the window; the game ends");
    return true;
  };
  if (!ReadOnlineSettings()) {
    close_requested();
    return Shutdown(progress);
  }
  ReadUserAccount();

  // 16-19: update check, Windows-only checks, the launcher.
  if (ConnectNetwork && AutoUpdate && sv.shell->run_update_check() != 0) return Shutdown(progress);
  sv.shell->windows_only_step("shader compiler check");
  sv.shell->windows_only_step("ActiveX control hosting");
  // The launcher's display settings fill the presentation parameters.
  DefaultPresentation(&s.present);
  if (close_requested() || sv.shell->run_launcher() == 2) return Shutdown(progress);

  // 20-22: the message font, "SafetyQuit", the window.
  ApplyDisplaySettings();
  const int width = static_cast<int>(s.present.BackBufferWidth);
  const int height = static_cast<int>(s.present.BackBufferHeight);
  s.message_font_size = static_cast<int>(std::min(width / 1280.0, height / 720.0) * 25.0);
  varune::story::story().base_text_size = s.message_font_size;
  sv.shell->load_message_font(s.message_font_size);
  WriteRegistryDword("main", "SafetyQuit", 1);
  const sys::HWND window = CreateGameWindow();
  if (!window) return Shutdown(progress);
  if (!sys::WindowsCanBeSeen()) Tell("no display: the game runs without a window; Ctrl+C stops it");

  // 23-25: window mode and place, DWM, sound.
  sv.shell->apply_window_mode(s.present.Windowed ? 0 : 1);
  sv.shell->restore_window_position();
  sv.shell->windows_only_step("DWM window attributes");
  LogPrintf("\r\n[DirectSound]");
  sv.sound->initialize(window);
  sv.sound->create_music_window(window);
  sys::SetMessageIdleHook([] { services().sound->pump_timers(); });

  // 26-27: the device.
  LogPrintf("\r\n[Direct3D]");
  AdapterSetting = static_cast<UINT>(AdapterOrdinal);
  if (FAILED(g_d3dApp->SetDevice(&s.present, static_cast<D3DDEVTYPE>(DevType)))) {
    const std::string caption = sys::Utf8ToCp932("エラー");
    sys::MessageBoxA(window, sys::Utf8ToCp932(kDirect3DFailure).c_str(), caption.c_str(), sys::MB_ICONERROR);
    return Shutdown(progress);
  }
  if ((g_d3dApp->caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) == 0) MipMap = 0;
  D3D_DispInfo();
  g_d3dApp->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  RegisterGraphicPort();
  RegisterFieldPort();
  InstallEffectEngine();
  InstallEffectDispatcher();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  ComputeView(width, height);
  s.window_ready = true;

  // 28-29: input.
  LogPrintf("%s", "");
  StartInput(ReadPadSettings());
  sys::SetRawInputListener([](sys::HRAWINPUT handle) {
    if (const sys::HWND main = sys::MainWindow()) {
      sys::SendMessage(main, sys::WM_INPUT, 0, reinterpret_cast<sys::LPARAM>(handle));
    }
  });

  // 30-33: glyphs, frame textures, the menu font, the cursor, filters.
  LogPrintf("%s", "");
  if (!sv.render->start_gdiplus() || !g_d3dApp || !g_d3dApp->device) return Shutdown(progress);
  sv.render->register_frame_texture_restore();
  progress.frame_restore_registered = true;
  battle::install_script_port();
  battle::install_data_script_port();
  // The unit kinds and floor objects come from the real factories.
  battle::unit::install_unit_factories();
  // A running battle goes into the saved game under "battle".
  battle::install_battle_record_port();
  // The item calls' re-rolls draw from a running battle's engines.
  battle::install_battle_item_engines();
  // The camp's menus opened during a battle work on the battle.
  battle::install_battle_io_hook();
  // Whether a camp runs, and the party switch reaching its menus.
  camp::install_camp_port();
  // Every battle gets the real presentation core.
  Interface::install_presentation_maker(Interface::make_battle_presentation);
  battle::act::install_order_player();
  bind::install_script_ports(WithMenuPort(WithShellPort(
      WithGameDataPort(WithUserIconPort<bind::UserIconPort, bind::USERICONINF>(bind::script_ports())))));
  bind::install_script_ports(WithSceneEffectPort(bind::script_ports()));
  // The effect test scene, with the shell's cursor type.
  bind::install_script_ports(olvast::WithEffTestPort(bind::script_ports()));
  olvast::EffTestShellHooks().cursor_type = [] { return GetCursorState().requested_type; };
  olvast::EffTestShellHooks().set_cursor_type = [](int type) { SetCursorType(type); };
  // _SaveMenu, _LoadMenu and the camp open the save and load screens.
  bind::install_script_ports(sysmenu::with_title_port(bind::script_ports()));
  Interface::install_hud_services();
  // The story scene draws the scripts' operation guides over its windows.
  adv::operation_guide_draw() = [] { Interface::step_operation_guides(); };
  InstallSavePorts();
  InstallStoryScene();
  InstallMenuLayer();
  sv.widgets->load_frame_textures();
  sv.widgets->set_menu_font(s.message_font_size);
  sv.shell->set_cursor_type(0);
  ReadTextureFilters();
  sv.shell->sync_window_to_adapter();
  FillInputEnvironment();
  InstallSceneCoreHooks();

  // 34-38: Rig2D, the interrupted save, the scripts, voices, the first script.
  sv.rig->start();
  progress.rig_started = true;
  sv.shell->recover_interrupt_save();
  progress.scripts_started = true;
  sv.story->run_initialized_script(true);
  ReadVoiceSettings();
  EnterFirstScript();
  if (StartupHookSlots().after_first_script) StartupHookSlots().after_first_script();
  StartFrameCapture();
  ReportPlayScript();

  // 39-40: the loop, then a clean end.
  s.loop_running = true;
  RunMessageLoop();
  s.loop_running = false;
  WriteRegistryDword("main", "SafetyQuit", 0);
  return Shutdown(progress);
}

}  // namespace varune::app
