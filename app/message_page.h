#pragma once
// The "メッセージ" page of the settings dialog (template 119): fast-forward
// and automatic-advance switches, text speed with a live sample, the
// automatic-advance speed, and the transparency of the message window.
#include <string>

#include "render/glyph_raster.h"
#include "sys/dialog.h"

namespace varune::app {

// The active message font: the LOGFONTA, the vertical offset (a fraction
// of the text height) and the rendering mode.
const D3DFontDesc& ActiveMessageFont();
// Rebuilds the active message font from "MessageFont" in "main" (the
// default font when it is absent or not 60 bytes) and tells the story
// scenes.
void LoadMessageFont();

// Seconds per character for each TextSpeed (0 … 12, larger is faster).
double TextSpeedSeconds(int speed);

// The five steps of the automatic-advance slider.
struct AutoAdvanceStep {
  int unit;
  int interval;
  const char* label;
};
const AutoAdvanceStep& AutoAdvanceStepAt(int step);
// The first step whose unit is not above the stored unit, else step 2.
int AutoAdvanceStepOfUnit(int unit);

// The text sample of the page: "メッセージ表示のサンプルです。" revealed at the
// text speed, then shown whole for half a second before it starts again.
class TextSample {
 public:
  static constexpr int kLength = 15;
  void Restart() {
    count_ = -1;
    accumulated_ = 0.0;
  }
  // One timer tick, elapsed seconds since the previous one.
  void Tick(double elapsed, int speed);
  int count() const { return count_; }
  // The characters shown now (UTF-8).
  std::string Shown() const;

 private:
  int count_ = -1;
  double accumulated_ = 0.0;
};

// Clamps value into 0…max, shows it in the slider and the number field,
// and stores it into *target: true when *target changed. False without
// the slider.
bool SyncSliderEdit(sys::Dialog& dialog, int slider, int number, int* target, int value, int max);

const sys::DialogModel& MessagePageTemplate();
sys::INT_PTR MessagePageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

// The sample of the live page (null without one); its timer (10 ms, id 3)
// ticks it with the milliseconds of sys::timeGetTime.
const TextSample* MessagePageSample();

// The vertical-position dialog (template 133) for the face of the active
// message font; 1 after OK, 2 after Cancel.
const sys::DialogModel& FontOffsetTemplate();
sys::INT_PTR FontOffsetProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
constexpr int kOffsetFaceField = 1268;
constexpr int kOffsetDefaultFace = 1346;
constexpr int kOffsetSample = 1345;
constexpr int kOffsetField = 1341;
constexpr int kOffsetUpDown = 1342;
constexpr int kOffsetStandardButton = 1344;

// A style name of the font chooser that shows a slanted face (removed from
// its list).
bool IsSlantedStyle(const std::string& style);
// The hook of the font chooser (button 1339): the size and script lists are
// disabled and every slanted style leaves the style list, after set-up and
// after each change of face; the style chosen before is selected again
// (the same name, else the first that begins with it).
sys::INT_PTR FontChooserHook(sys::Dialog& chooser, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// What the font chooser's OK stores: italic, underline and strike-out are
// cleared; the default face at the default weight deletes "MessageFont",
// anything else is stored as 60 bytes. Then LoadMessageFont.
void StoreChosenMessageFont(sys::font::LOGFONTA font);

// Control ids of the page.
constexpr int kTextSpeedSlider = 1253;
constexpr int kTextSample = 1255;
constexpr int kAutoAdvanceSlider = 1260;
constexpr int kAutoAdvanceLabel = 1259;
constexpr int kTransparencySlider = 1325;
constexpr int kTransparencyNumber = 1251;
constexpr int kMessageFaceField = 1340;
constexpr int kMessageFontButton = 1339;
constexpr int kMessageOffsetField = 1348;
constexpr int kMessageOffsetButton = 1347;
constexpr int kMessageResetButton = 1265;

}  // namespace varune::app
