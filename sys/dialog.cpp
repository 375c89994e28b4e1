#include "sys/dialog.h"

#include <SDL2/SDL.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <mutex>

#include "sys/codepage.h"
#include "sys/file.h"
#include "sys/sdl_events.h"

namespace sys {

namespace {

struct Hooks {
  std::mutex lock;
  DialogAnswerer answerer;
  std::function<void(const std::string&)> report;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

// The label as shown: "&&" is a '&', a single '&' marks the access key.
std::string ShownLabel(const std::string& label, char* access_key = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) {
      if (label[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      if (access_key) *access_key = label[i + 1];
      continue;
    }
    out += label[i];
  }
  return out;
}

std::string ButtonLabel(const DialogModel& model, int id) {
  for (const DialogButton& b : model.buttons) {
    if (b.id == id) return ShownLabel(b.label);
  }
  return "#" + std::to_string(id);
}

void Report(const DialogModel& model, int answer, const std::string& how) {
  std::function<void(const std::string&)> report;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    report = h.report;
  }
  if (!report) return;
  std::string line = "[" + model.caption + "] " + model.text + "\r\n-> " + ButtonLabel(model, answer) + " (" + how + ")";
  report(line);
}

int FirstOfRole(const DialogModel& model, DialogRole role) {
  for (const DialogButton& b : model.buttons) {
    if (b.role == role) return b.id;
  }
  return 0;
}

// --- The player's window ---

// A private configuration, so that the program-wide one (and whoever uses
// it) is left alone.
std::string FindJapaneseFontFile() {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"))) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        path = reinterpret_cast<const char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

// Looked up once per process.
const std::string& JapaneseFontFile() {
  static const std::string file = FindJapaneseFontFile();
  return file;
}

// SDL video stays initialised for the rest of the process once asked for.
bool EnsureVideo() {
  static bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  return ok;
}

bool NoDisplay() {
  if (!EnsureVideo()) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

Uint32 EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

using GlViewportFn = void (*)(int, int, int, int);
using GlClearColorFn = void (*)(float, float, float, float);
using GlClearFn = void (*)(unsigned);
constexpr unsigned kGlColorBufferBit = 0x00004000;

class DialogWindow {
 public:
  explicit DialogWindow(const DialogModel& model) : model_(model) {}
  ~DialogWindow() { Close(); }

  bool Open() {
    if (!EnsureVideo()) return false;
    previous_window_ = SDL_GL_GetCurrentWindow();
    previous_context_ = SDL_GL_GetCurrentContext();

    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();

    // Glyphs: the default ranges plus every character the dialog shows.
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    builder.AddText(model_.caption.c_str());
    builder.AddText(model_.text.c_str());
    builder.AddText(model_.box_text.c_str());
    for (const DialogButton& b : model_.buttons) builder.AddText(b.label.c_str());
    builder.BuildRanges(&ranges_);
    const std::string font = JapaneseFontFile();
    ImFont* face = nullptr;
    if (!font.empty()) face = io.Fonts->AddFontFromFileTTF(font.c_str(), 18.0f, nullptr, ranges_.Data);
    if (!face) face = io.Fonts->AddFontDefault();
    io.Fonts->Build();

    int width = model_.width, height = model_.height;
    ChooseSize(face, &width, &height);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow(model_.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window_) return false;
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return false;
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(1);
    viewport_ = reinterpret_cast<GlViewportFn>(SDL_GL_GetProcAddress("glViewport"));
    clear_color_ = reinterpret_cast<GlClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    clear_ = reinterpret_cast<GlClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (!viewport_ || !clear_color_ || !clear_) return false;
    if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_)) return false;
    sdl_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return false;
    gl_backend_ = true;
    SDL_RaiseWindow(window_);
    return true;
  }

  // Runs until a button is chosen; 0 when the window went away without one.
  int Run() {
    const Uint32 id = SDL_GetWindowID(window_);
    int answer = 0;
    while (answer == 0) {
      SDL_Event e;
      int got = SDL_WaitEventTimeout(&e, 50);
      while (got && answer == 0) {
        if (e.type == SDL_QUIT) {
          // The process is asked to end: the dialog gives its cancel answer
          // (a dialog without one its No) and the main window hears of it.
          TranslateSdlEvent(e);
          answer = model_.cancel_id ? model_.cancel_id : AutoAnswerFor(model_, "cancel");
          if (answer == 0 && !model_.buttons.empty()) answer = model_.buttons.back().id;
          Report(model_, answer, "the process was asked to end");
        } else if (EventWindowId(e) == id) {
          if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (model_.cancel_id) answer = model_.cancel_id;
          } else {
            ImGui_ImplSDL2_ProcessEvent(&e);
          }
        } else {
          TranslateSdlEvent(e);
        }
        if (answer == 0) got = SDL_PollEvent(&e);
      }
      if (answer == 0) answer = Frame();
    }
    return answer;
  }

 private:
  void ChooseSize(ImFont* face, int* width, int* height) {
    const float size = face->FontSize;
    if (*width <= 0) {
      const ImVec2 natural = face->CalcTextSizeA(size, FLT_MAX, 0.0f, model_.text.c_str());
      float w = natural.x + 2 * kPad;
      float buttons = kPad;
      for (const DialogButton& b : model_.buttons) {
        buttons += std::max(96.0f, face->CalcTextSizeA(size, FLT_MAX, 0.0f, ShownLabel(b.label).c_str()).x + 24) + 8;
      }
      w = std::max({w, buttons + kPad, 320.0f});
      if (!model_.box_text.empty()) w = std::max(w, 640.0f);
      *width = static_cast<int>(std::min(w, 720.0f));
    }
    if (*height <= 0) {
      const ImVec2 wrapped = face->CalcTextSizeA(size, FLT_MAX, static_cast<float>(*width) - 2 * kPad,
                                                 model_.text.c_str());
      float h = kPad + kButtonHeight + kPad;
      if (!model_.text.empty()) h += wrapped.y + kPad;
      if (!model_.box_text.empty()) h += kBoxHeight + kPad;
      *height = static_cast<int>(h);
    }
  }

  int Frame() {
    int answer = 0;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::SetCursorPos(ImVec2(kPad, kPad));
    if (!model_.text.empty()) {
      ImGui::PushTextWrapPos(io.DisplaySize.x - kPad);
      ImGui::TextUnformatted(model_.text.c_str());
      ImGui::PopTextWrapPos();
    }
    if (!model_.box_text.empty()) {
      box_.assign(model_.box_text.begin(), model_.box_text.end());
      box_.push_back('\0');
      ImGui::SetCursorPosX(kPad);
      ImGui::InputTextMultiline("##box", box_.data(), box_.size(), ImVec2(io.DisplaySize.x - 2 * kPad, kBoxHeight),
                                ImGuiInputTextFlags_ReadOnly);
    }
    // Buttons, right-aligned on the bottom row.
    float total = 0;
    std::vector<float> widths;
    for (const DialogButton& b : model_.buttons) {
      widths.push_back(std::max(96.0f, ImGui::CalcTextSize(ShownLabel(b.label).c_str()).x + 24));
      total += widths.back() + 8;
    }
    ImGui::SetCursorPos(ImVec2(std::max(kPad, io.DisplaySize.x - kPad - total + 8),
                               io.DisplaySize.y - kPad - kButtonHeight));
    for (std::size_t i = 0; i < model_.buttons.size(); ++i) {
      const DialogButton& b = model_.buttons[i];
      char key = 0;
      const std::string shown = ShownLabel(b.label, &key) + "##" + std::to_string(b.id);
      if (i) ImGui::SameLine(0, 8);
      const bool is_default = b.id == model_.default_id;
      if (is_default) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
      if (ImGui::Button(shown.c_str(), ImVec2(widths[i], kButtonHeight))) answer = b.id;
      if (is_default) ImGui::PopStyleVar();
      if (key && !io.WantTextInput) {
        const char lower = static_cast<char>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key);
        const SDL_Scancode sc = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(lower));
        if (sc != SDL_SCANCODE_UNKNOWN && ImGui::IsKeyPressed(sc, false)) answer = b.id;
      }
    }
    if (model_.default_id && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) answer = model_.default_id;
    if (model_.cancel_id && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) answer = model_.cancel_id;
    ImGui::End();
    ImGui::Render();
    viewport_(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    clear_color_(0.94f, 0.94f, 0.94f, 1.0f);
    clear_(kGlColorBufferBit);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
    return answer;
  }

  void Close() {
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    gl_backend_ = sdl_backend_ = false;
    if (imgui_) ImGui::DestroyContext(imgui_);
    imgui_ = nullptr;
    if (context_) {
      SDL_GL_MakeCurrent(window_, nullptr);
      SDL_GL_DeleteContext(context_);
      context_ = nullptr;
    }
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (previous_context_ && previous_window_) SDL_GL_MakeCurrent(previous_window_, previous_context_);
    previous_context_ = nullptr;
  }

  static constexpr float kPad = 16.0f;
  static constexpr float kButtonHeight = 30.0f;
  static constexpr float kBoxHeight = 280.0f;

  const DialogModel& model_;
  ImGuiContext* imgui_ = nullptr;
  ImVector<ImWchar> ranges_;
  std::vector<char> box_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  SDL_Window* previous_window_ = nullptr;
  SDL_GLContext previous_context_ = nullptr;
  GlViewportFn viewport_ = nullptr;
  GlClearColorFn clear_color_ = nullptr;
  GlClearFn clear_ = nullptr;
  bool sdl_backend_ = false;
  bool gl_backend_ = false;
};

}  // namespace

int AutoAnswerFor(const DialogModel& model, const std::string& word) {
  if (word == "yes") return FirstOfRole(model, DialogRole::Yes);
  if (word == "no") {
    int id = FirstOfRole(model, DialogRole::No);
    return id ? id : FirstOfRole(model, DialogRole::Cancel);
  }
  if (word == "cancel") {
    int id = FirstOfRole(model, DialogRole::Cancel);
    if (!id) id = model.cancel_id;
    return id ? id : FirstOfRole(model, DialogRole::No);
  }
  return 0;
}

int RunModalDialog(const DialogModel& model) {
  DialogAnswerer answerer;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    answerer = h.answerer;
  }
  if (answerer) {
    const int answer = answerer(model);
    Report(model, answer, "test answer");
    return answer;
  }
  const std::string word = GetEnv("VARUNE_AUTO_ANSWER");
  if (!word.empty()) {
    if (const int answer = AutoAnswerFor(model, word)) {
      Report(model, answer, "VARUNE_AUTO_ANSWER=" + word);
      return answer;
    }
  }
  const int fallback = model.cancel_id ? model.cancel_id : AutoAnswerFor(model, "cancel");
  if (NoDisplay()) {
    Report(model, fallback, "no display");
    return fallback;
  }
  int answer = 0;
  {
    DialogWindow window(model);
    if (window.Open()) answer = window.Run();
  }
  if (answer == 0) {
    answer = fallback;
    Report(model, answer, "the dialog could not be shown");
  }
  return answer;
}

void SetDialogAnswerer(DialogAnswerer answerer) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.answerer = std::move(answerer);
}

void SetDialogReport(std::function<void(const std::string&)> report) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.report = std::move(report);
}

DialogModel MessageBoxModel(const char* text, const char* caption, UINT type) {
  DialogModel m;
  m.caption = Cp932ToUtf8(caption ? caption : "");
  m.text = Cp932ToUtf8(text ? text : "");
  const DialogButton ok{IDOK, "OK", DialogRole::Yes};
  const DialogButton cancel{IDCANCEL, "キャンセル", DialogRole::Cancel};
  const DialogButton yes{IDYES, "はい(&Y)", DialogRole::Yes};
  const DialogButton no{IDNO, "いいえ(&N)", DialogRole::No};
  switch (type & 0xF) {
    case MB_OKCANCEL:
      m.buttons = {ok, cancel};
      m.cancel_id = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE:
      m.buttons = {{IDABORT, "中止(&A)", DialogRole::Cancel},
                   {IDRETRY, "再試行(&R)", DialogRole::Yes},
                   {IDIGNORE, "無視(&I)", DialogRole::No}};
      break;
    case MB_YESNOCANCEL:
      m.buttons = {yes, no, cancel};
      m.cancel_id = IDCANCEL;
      break;
    case MB_YESNO:
      m.buttons = {yes, no};
      break;
    case MB_RETRYCANCEL:
      m.buttons = {{IDRETRY, "再試行(&R)", DialogRole::Yes}, cancel};
      m.cancel_id = IDCANCEL;
      break;
    default:
      m.buttons = {ok};
      m.cancel_id = IDOK;
      break;
  }
  std::size_t index = 0;
  if (type & MB_DEFBUTTON2) index = 1;
  if (type & MB_DEFBUTTON3) index = 2;
  m.default_id = m.buttons[std::min(index, m.buttons.size() - 1)].id;
  return m;
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
  return RunModalDialog(MessageBoxModel(text, caption, type));
}

}  // namespace sys
