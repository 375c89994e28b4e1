// Text drawing rate: glyphs per millisecond for a page of 20 lines in the
// default message font (font set 1, 24 pixels), ASCII and Japanese, on the
// headless OpenGL device (llvmpipe here), with the glyph cache warm.
//
// Each iteration draws the page twice, the order of the two kinds of frame
// swapped from one iteration to the next:
// - submit: clear, the 20 lines, EndScene. What the game's thread spends on
//   the text: markup, glyph lookups, one textured quad per glyph through the
//   device layer, and at EndScene the device's batch handed to GL (the
//   vertices uploaded, the draw issued), not waiting for GL to draw it; a
//   one-pixel read-back after the timing lets GL finish before the next
//   frame.
// - raster: the same, then Present and the read-back inside the timing, so
//   that GL's rasterisation of the frame is included (headless, Present
//   only flushes; the read-back waits until the frame is done).
// Counters: glyphs drawn per frame, the median glyphs per millisecond of
// each kind of frame with its quartiles, and the median frame times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/font_tables.h"
#include "render/glyph_raster.h"
#include "render/shell_values.h"
#include "sys/codepage.h"
#include "sys/gfx/direct3d.h"
#include "sys/headless.h"
#include "tests/support/present_params.h"

namespace {

constexpr int kLines = 20;
constexpr int kHeight = 24;

// 80 characters a line (no markup characters).
std::string AsciiPage() {
  const std::string words =
      "The party reached the lower floor at dusk; torches were lit and the map was checked again. "
      "\"Keep to the walls,\" said the scout (counting 3 doors, 12 steps & 1 trap) - ready? "
      "Gold: 1,250 / HP 87% / #4 @ B2 north-west ~ a_b + c = d * e ^ f | g ' i ` j $! ";
  std::string page;
  std::size_t at = 0;
  for (int line = 0; line < kLines; ++line) {
    for (int c = 0; c < 80; ++c) page += words[at++ % words.size()];
    page += '\n';
  }
  return page;
}

// 40 characters a line of kana, kanji and full-width punctuation (UTF-8
// here, CP932 on the page): 66 different characters, so that the page fits
// the 90 cells of the glyph cache of a 24-pixel font.
std::string JapanesePage() {
  const std::string text =
      "一行は日暮れに地下の階へたどり着いた。松明に火をともし、もう一度地図を確かめる。"
      "「壁から離れるな」と戦士が言った。扉は三つ、罠は一つ。準備はいいか？"
      "北の通路に宝箱、西の部屋には魔物が二体いる。ゆっくり進もう。";
  std::vector<std::string> chars;  // one UTF-8 sequence each
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) chars.emplace_back();
    chars.back() += text[i];
  }
  std::string page;
  std::size_t at = 0;
  for (int line = 0; line < kLines; ++line) {
    std::string row;
    for (int c = 0; c < 40; ++c) row += chars[at++ % chars.size()];
    page += sys::Utf8ToCp932(row) + '\n';
  }
  return page;
}

class Page {
 public:
  Page() {
    LogSetPath(L"");
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    sys::gfx::SetCallRecording(false);
    MainWindowHandle = nullptr;  // headless
    if (!D3DApplication::Create(false)) return;
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedPresent(D3DFMT_D16);
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL)) || FAILED(g_d3dApp->SetDevice(&pp, g_d3dApp->deviceType))) {
      return;
    }
    dev_ = g_d3dApp->device;
    GdiplusInit();
    D3DFontDesc desc = GetFontSet(1).entries[0];
    desc.logfont.lfHeight = kHeight;
    if (FAILED(GetFont(&font_, desc, 0)) || !font_ || !font_->shared) return;
    dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_);
    dev_->CreateRenderTarget(1, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &one_, nullptr);
    dev_->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pixel_, nullptr);
    // The state text is drawn with.
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ok_ = back_ && one_ && pixel_;
  }
  ~Page() {
    if (pixel_) pixel_->Release();
    if (one_) one_->Release();
    if (back_) back_->Release();
    ReleaseAllFonts();
    GdiplusTerm();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  bool ok() const { return ok_; }

  // One frame of the page; false when a draw failed.
  bool Frame(const std::string& text) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    dev_->BeginScene();
    const HRESULT hr = font_->Draw(32, 40, text.c_str());
    dev_->EndScene();
    return SUCCEEDED(hr);
  }
  void Present() { dev_->Present(nullptr, nullptr, nullptr, nullptr); }
  // Waits for everything queued so far.
  void Finish() {
    const RECT centre{640, 360, 641, 361};
    dev_->StretchRect(back_, &centre, one_, nullptr, D3DTEXF_POINT);
    dev_->GetRenderTargetData(one_, pixel_);
  }
  // Glyphs that one frame of the text puts on the target.
  int CountGlyphs(const std::string& text) {
    int n = 0;
    SetGlyphDrawObserverForTest([](const GlyphDrawTrace&, void* count) { ++*static_cast<int*>(count); }, &n);
    Frame(text);
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    Finish();
    return n;
  }
  D3DFont* font() { return font_; }

 private:
  bool ok_ = false;
  IDirect3DDevice9Ex* dev_ = nullptr;
  D3DFont* font_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;
  IDirect3DSurface9* one_ = nullptr;
  IDirect3DSurface9* pixel_ = nullptr;
};

using bench::Quantile;

void text_rate(benchmark::State& state, const std::string& text) {
  using clock = std::chrono::steady_clock;
  Page page;
  if (!page.ok()) {
    state.SkipWithError("no OpenGL device or font");
    return;
  }
  // Warm-up: the glyph cache fills and is uploaded; the same cells serve
  // every later frame.
  for (int i = 0; i < 3; ++i) {
    page.Frame(text);
    page.Present();
    page.Finish();
  }
  auto cell_codes = [&page] {
    std::vector<std::uint32_t> codes;
    for (const D3DFont::GlyphCell& c : page.font()->shared->cells) codes.push_back(c.code);
    return codes;
  };
  const std::vector<std::uint32_t> cells_before = cell_codes();
  const int glyphs = page.CountGlyphs(text);
  std::vector<double> draw_ms, present_ms;
  bool draw_first = true;
  bool ok = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool present = (k == 0) != draw_first;
      const auto t0 = clock::now();
      ok = page.Frame(text) && ok;
      if (present) {
        page.Present();
        page.Finish();
      }
      const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
      (present ? present_ms : draw_ms).push_back(ms);
      if (!present) page.Finish();
    }
    draw_first = !draw_first;
  }
  if (!ok) state.SkipWithError("draw failed");
  // A glyph rasterised while timing would have taken a cell.
  if (cell_codes() != cells_before) state.SkipWithError("the glyph cache was not warm");
  auto rate = [glyphs](const std::vector<double>& ms, double q) { return glyphs / Quantile(ms, 1.0 - q); };
  state.counters["glyphs"] = glyphs;
  state.counters["submit_glyphs_per_ms"] = rate(draw_ms, 0.5);
  state.counters["submit_q1"] = rate(draw_ms, 0.25);
  state.counters["submit_q3"] = rate(draw_ms, 0.75);
  state.counters["raster_glyphs_per_ms"] = rate(present_ms, 0.5);
  state.counters["raster_q1"] = rate(present_ms, 0.25);
  state.counters["raster_q3"] = rate(present_ms, 0.75);
  state.counters["submit_frame_ms"] = Quantile(draw_ms, 0.5);
  state.counters["raster_frame_ms"] = Quantile(present_ms, 0.5);
}

void BM_TextAscii(benchmark::State& state) { text_rate(state, AsciiPage()); }
BENCHMARK(BM_TextAscii)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void BM_TextJapanese(benchmark::State& state) { text_rate(state, JapanesePage()); }
BENCHMARK(BM_TextJapanese)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  sys::PrepareHeadlessEnvironment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
