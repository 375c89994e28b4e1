/*
 * Runs the settings page for message display, together with its font chooser hook and the small
 * dialog for a face's vertical offset. Sliders and number fields change the program-wide settings
 * at once, check boxes are read back only when the page is destroyed, and that is also when these
 * settings go to the registry. The font takes another path: a choice or offset is written to the
 * registry straight away, and LoadMessageFont then rebuilds the one active font record from it.
 * The page, its working colour, the animated text sample and its timer are file-wide state set up
 * in WM_INITDIALOG and released in WM_DESTROY, so one page can be live at a time.
 */
#include "app/message_page.h"

#include <algorithm>
#include <cstring>
// GCC 12 reports false "may be used uninitialized" warnings inside <regex>.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "app/dialog_mode.h"
#include "app/services.h"
#include "app/settings_dialog.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/font_tables.h"
#include "script/story_reveal.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/font_chooser.h"
#include "sys/main_window.h"
#include "sys/timer.h"

namespace varune::app {

namespace detail_message_page {


// Each row holds unit, interval and label. The units must stay in falling order because
// AutoAdvanceStepOfUnit takes the first row whose unit is not above the setting. Row 2 (60, 1000)
// matches the defaults in kWritten.
constexpr AutoAdvanceStep kSteps[5] = {
    {100, 2000, "速度（鈍速）"}, {80, 1500, "速度（低速）"}, {60, 1000, "速度（普通）"},
    {35, 700, "速度（高速）"},   {10, 300, "速度（超速）"},
};

// TextSample::Shown cuts this text by bytes, three per character, so a replacement may hold only
// three-byte UTF-8 characters, and TextSample::kLength must not exceed their number. The present
// text has 15 characters, 45 bytes.
constexpr const char* kSampleText = "メッセージ表示のサンプルです。";

// Faces drawn with rendering mode 0 (CP932 compared without regard to case).
constexpr const char* kBuiltinFaces[] = {
    "BIZ UDゴシック", "BIZ UD明朝", "ＭＳ ゴシック", "ＭＳ 明朝", "UD デジタル 教科書体 N-R",
    "UD デジタル 教科書体 N-B", "HGｺﾞｼｯｸM", "HGｺﾞｼｯｸE", "HG明朝B", "HG明朝E", "HG教科書体", "HG行書体",
    "HG創英角ｺﾞｼｯｸUB", "HG創英ﾌﾟﾚｾﾞﾝｽEB", "HG創英角ﾎﾟｯﾌﾟ体",
};

// Face names compared without regard to ASCII case.
bool SameFace(const char* a, const char* b) {
  // Works on unsigned byte values, so bytes of 0x80 and above compare as they are and are never
  // taken for negative characters.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (; *a && *b; ++a, ++b) {
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the end of the shorter name; the names match only if both end there, so a
  // mere prefix does not count.
  return *a == *b;
}

// Takes a CP932 face name as stored in a LOGFONT. The table is UTF-8 in the source, so each entry
// is converted before the comparison.
bool IsBuiltinFace(const char* face) {
  for (const char* f : kBuiltinFaces) {
    if (SameFace(sys::Utf8ToCp932(f).c_str(), face)) return true;
  }
  return false;
}

// The single active font record, made from the default font on first use. LoadMessageFont
// overwrites it in place, so a reference obtained earlier shows the new font afterwards.
D3DFontDesc& Active() {
  static D3DFontDesc record = DefaultMessageFontDesc();
  return record;
}

// The colour components: slider, number field, maximum, member.
struct Component {
  int slider;
  int number;
  int max;
  // A pointer to member lets one loop serve all four components: g_working.*member reads or writes
  // the right field.
  std::int32_t WindowColorHsv::*member;
};
constexpr Component kComponents[4] = {
    {1313, 1327, 359, &WindowColorHsv::hue},
    {1315, 1328, 255, &WindowColorHsv::saturation},
    {1314, 1329, 255, &WindowColorHsv::value},
    {kTransparencySlider, kTransparencyNumber, 255, &WindowColorHsv::alpha},
};

struct Check {
  int control;
  int* value;
};
// Links each check box to its setting. WM_INITDIALOG and the reset copy from setting to box,
// WM_DESTROY from box to setting.
const Check kChecks[6] = {
    {1257, &MsgSkipUnseen},        {1258, &MsgSkipLowCancel}, {1262, &MsgUseRuby},
    {1261, &MsgAutoNoVoiceToSkip}, {1263, &MsgAlreadyColor},  {1264, &MsgBtnAutoHide},
};

struct Written {
  const char* name;
  int* value;
  int default_value;
};
// The values saved when the page closes, with their defaults. The reset branch of MessagePageProc
// assigns the same defaults by hand, so a change here must be made there too.
const Written kWritten[] = {
    {"MsgSkipUnseen", &MsgSkipUnseen, 0},
    {"MsgSkipLowCancel", &MsgSkipLowCancel, 0},
    {"MsgUseRuby", &MsgUseRuby, 1},
    {"TextSpeed", &TextSpeed, 8},
    {"MsgAutoInterval", &MsgAutoInterval, 1000},
    {"MsgAutoUnit", &MsgAutoUnit, 60},
    {"MsgAutoNoVoiceToSkip", &MsgAutoNoVoiceToSkip, 0},
    {"MsgAlreadyColor", &MsgAlreadyColor, 0},
    {"MsgBtnAutoHide", &MsgBtnAutoHide, 0},
};

struct Tip {
  int control;
  const char* text;
};
// Tooltips by control id. An entry may name a control that the page does not contain;
// WM_INITDIALOG looks each one up first and passes over those.
const Tip kTips[] = {
    {1257, "早送りモードの時、まだ読んでいないメッセージも早送りします。\r\nCtrlキーを押している時は、この設定にかかわらず早送りします。"},
    {1258, "早送りモードをできるだけ解除しないようにします。"},
    {1262, "難しい漢字にルビを振ります。\r\n次のメッセージから有効になります。"},
    {1253, "メッセージの表示速度を調整します。"},
    {1260, "自動送りモードの時、次のメッセージへ進める速さを調整します。"},
    {1261, "自動送りモードの時、音声のないメッセージを読み飛ばします。"},
    {1313, "メッセージウィンドウの色を調整します。"},
    {1327, "メッセージウィンドウの色を調整します。"},
    {1315, "メッセージウィンドウの鮮やかさを調整します。"},
    {1328, "メッセージウィンドウの鮮やかさを調整します。"},
    {1314, "メッセージウィンドウの明るさを調整します。"},
    {1329, "メッセージウィンドウの明るさを調整します。"},
    {1325, "メッセージウィンドウの透明度を調整します。"},
    {1251, "メッセージウィンドウの透明度を調整します。"},
    {1263, "既に読んだことのあるメッセージを、いつもと違う色で表示します。\r\n次のメッセージから有効になります。"},
    {1264, "メッセージウィンドウのボタンを、使っていないときに隠します。"},
    {1339, "メッセージウィンドウに表示する文字のフォントを変更します。\r\n表示する高さがおかしい場合、『縦方向の位置』を調整してください。\r\n次のメッセージから有効になります。"},
    {1347, "メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効になります。"},
    {2, "ウィンドウを閉じてゲームに戻ります。"},
};

// The live page, its working colour, its sample and its timer.
sys::Dialog* g_page = nullptr;
// The colour being edited, as hue, saturation, value and alpha. It is loaded from
// MessageWindowColor when the page opens and copied back by ApplyColor after each change.
WindowColorHsv g_working{};
TextSample g_sample;
// The identifier SetTimer returned, needed to stop the timer; 0 means that none is running.
sys::UINT_PTR g_timer = 0;
std::uint32_t g_last_tick = 0;

// An unsigned number at the start of the text; no number counts as 0.
int ReadNumber(const std::string& text) {
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capping after every digit keeps a long digit string from overflowing, and the cap is still
    // far above the component maxima, so the caller's clamp decides. "12a" gives 12, "300" gives
    // 300.
    v = std::min(v * 10 + (c - '0'), 1000000L);
  }
  return static_cast<int>(v);
}

// Does nothing while no page is live, so the timer callback can call it without a check of its
// own.
void ShowSample() {
  if (g_page) g_page->SetItemText(kTextSample, g_sample.Shown());
}

void SampleTimer(sys::HWND, sys::UINT, sys::UINT_PTR, sys::DWORD) {
  const std::uint32_t now = sys::timeGetTime();
  // The unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5 is
  // 10 ms, or 0.01 seconds.
  const double elapsed = static_cast<std::uint32_t>(now - g_last_tick) / 1000.0;
  g_last_tick = now;
  g_sample.Tick(elapsed, TextSpeed);
  ShowSample();
}

// Derives the slider position from MsgAutoUnit alone; MsgAutoInterval plays no part. A unit
// between two rows shows the next lower one, so 70 appears as step 2.
void ShowAutoStep(sys::Dialog& page) {
  const int step = AutoAdvanceStepOfUnit(MsgAutoUnit);
  page.SetPosition(kAutoAdvanceSlider, step);
  page.SetItemText(kAutoAdvanceLabel, kSteps[step].label);
}

void ShowFont(sys::Dialog& page) {
  const D3DFontDesc& font = Active();
  page.SetItemText(kMessageFaceField, sys::Cp932ToUtf8(font.logfont.lfFaceName));
  // The setting is a fraction and the field shows hundredths, so 0.25 appears as 25.
  page.SetItemText(kMessageOffsetField,
                   std::to_string(static_cast<int>(GetFontSetting(font.logfont.lfFaceName, true) * 100)));
}

void ShowColor(sys::Dialog& page) {
  for (const Component& c : kComponents) {
    // Components without a slider on the page are skipped, so the table may list more than the
    // template builds.
    if (!page.Item(c.slider)) continue;
    page.SetRange(c.slider, 0, c.max);
    page.SetPosition(c.slider, g_working.*c.member);
    page.LimitText(c.number, 3);
    page.SetItemText(c.number, std::to_string(g_working.*c.member));
  }
}

// Keeps the HSV and ARGB forms of the colour in step, then lets the story take it over and has the
// main window redrawn. The change is live at once; closing the page does not undo it.
void ApplyColor() {
  MessageWindowColor = g_working;
  WndColor = HsvToArgb(g_working);
  services().story->apply_window_color();
  sys::InvalidateRect(sys::MainWindow());
}

// The signed number of the offset field; false when it holds none.
bool ReadSigned(const std::string& text, int* out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  long v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = std::min(v * 10 + (text[i] - '0'), 100000L);
    any = true;
  }
  if (!any) return false;
  *out = static_cast<int>(negative ? -v : v);
  return true;
}

// The offset dialog's last accepted text and whether it is set up.
std::string g_offset_text;
// False while the offset dialog is being filled or has been ended, so that changes to the field
// made by the code are not handled as typing.
bool g_offset_ready = false;

// The standard offset of a face in hundredths. The offset dialog compares against it to decide
// whether a stored value is needed at all.
int BuiltinOffset(const char* face) { return static_cast<int>(GetFontSetting(face, false) * 100); }

void StopTimer() {
  if (g_timer) sys::KillTimer(nullptr, g_timer);
  g_timer = 0;
}

}  // namespace detail_message_page

namespace mp = detail_message_page;

const D3DFontDesc& ActiveMessageFont() { return mp::Active(); }

void LoadMessageFont() {
  const D3DFontDesc& fallback = DefaultMessageFontDesc();
  sys::font::LOGFONTA stored{};
  std::uint32_t size = 0;
  D3DFontDesc record = fallback;
  if (ReadRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", &stored, sizeof(stored), &size) &&
      size == sizeof(stored)) {
    // Registry data need not contain a terminating zero, and the face name is read as a C string
    // below.
    stored.lfFaceName[sizeof(stored.lfFaceName) - 1] = '\0';
    record.logfont = stored;
    record.logfont.lfHeight = 0;
    record.logfont.lfWidth = 0;
    record.baseline_factor = GetFontSetting(stored.lfFaceName, true);
    // Weight is tested first, so a built-in face in another weight gets flags 3 and not 0. A face
    // outside the table gets 4 if the two low flag bits of the default font are clear, otherwise
    // 3.
    if (stored.lfWeight != fallback.logfont.lfWeight) {
      record.font_flags = 3;
    } else if (mp::IsBuiltinFace(stored.lfFaceName)) {
      record.font_flags = 0;
    } else {
      record.font_flags = (fallback.font_flags & 3) == 0 ? 4 : 3;
    }
  }
  // The record must be replaced before the story refreshes, since ActiveMessageFont returns this
  // very object.
  mp::Active() = record;
  services().story->refresh_message_font();
}

double TextSpeedSeconds(int speed) { return varune::story::text_speed_seconds(speed); }

const AutoAdvanceStep& AutoAdvanceStepAt(int step) { return mp::kSteps[std::clamp(step, 0, 4)]; }

// Searches the falling units for the first one not above the given unit: 60 gives 2, 70 also gives
// 2, and 120 gives 0. A unit below 10 fits no row and gets the middle step.
int AutoAdvanceStepOfUnit(int unit) {
  for (int i = 0; i < 5; ++i) {
    if (mp::kSteps[i].unit <= unit) return i;
  }
  return 2;
}

// Advances the typing animation by the elapsed seconds. A speed whose time per character is zero
// or less shows the whole text at once. Otherwise a negative count marks a fresh start, and that
// first tick only sets the state to zero, dropping its elapsed time.
void TextSample::Tick(double elapsed, int speed) {
  const double s = varune::story::text_speed_seconds(speed);
  if (s <= 0) {
    count_ = kLength;
    return;
  }
  if (count_ < 0) {
    count_ = 0;
    accumulated_ = 0.0;
    return;
  }
  accumulated_ += elapsed;
  // Time left over is carried to the next tick. At 0.04 seconds per character, a tick of 0.1 shows
  // two more characters and keeps 0.02. At full length the loop stops consuming time.
  while (count_ < kLength && accumulated_ >= s) {
    ++count_;
    accumulated_ -= s;
  }
  // With the text complete, the time left over builds up to half a second before the sample starts
  // again from nothing.
  if (count_ >= kLength && accumulated_ >= 0.5) {
    accumulated_ -= 0.5;
    count_ = 0;
  }
}

std::string TextSample::Shown() const {
  // Every character of the sample is three bytes in UTF-8.
  const int n = std::clamp(count_, 0, kLength);
  return std::string(mp::kSampleText, static_cast<std::size_t>(n) * 3);
}

// Brings slider, number field and setting to one clamped value, and returns true only if the
// setting changed, so callers apply the colour only then. A missing slider returns false with
// nothing touched.
bool SyncSliderEdit(sys::Dialog& dialog, int slider, int number, int* target, int value, int max) {
  const int v = std::clamp(value, 0, max);
  if (!dialog.Item(slider)) return false;
  if (dialog.Position(slider) != v) dialog.SetPosition(slider, v);
  const std::string text = dialog.ItemText(number);
  const int shown = mp::ReadNumber(text);
  // The text is rewritten only when its numeric value is wrong, which leaves the user's typing
  // alone: an emptied field counts as 0 and stays empty, and "007" stays for 7. With a maximum of
  // 255, "300" becomes "255". Once rewritten, the text matches, so a further change notice does
  // not rewrite it again.
  if (v == 0 ? shown != 0 : (shown != v || text.empty())) dialog.SetItemText(number, std::to_string(v));
  if (*target == v) return false;
  *target = v;
  return true;
}

// Null unless a page is live, although the sample object itself outlasts the page.
const TextSample* MessagePageSample() { return mp::g_page ? &mp::g_sample : nullptr; }

const sys::DialogModel& MessagePageTemplate() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 119;
    m.width = 280;
    m.height = 196;
    m.x = 4;
    m.y = 16;
    using K = sys::ControlKind;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({1257, K::CheckBox, "未読メッセージも早送りする", 8, 6, 130, 10, 0});
    c.push_back({1258, K::CheckBox, "早送りをできるだけ解除しない", 138, 6, 136, 10, 0});
    c.push_back({1262, K::CheckBox, "ルビを表示する", 8, 18, 130, 10, 0});
    c.push_back({1261, K::CheckBox, "台詞以外を読み飛ばす", 138, 18, 136, 10, 0});
    c.push_back({1263, K::CheckBox, "既読メッセージは色を変えて表示する", 8, 30, 180, 10, 0});
    c.push_back({1264, K::CheckBox, "ボタンを自動的に隠す", 8, 42, 130, 10, 0});
    c.push_back({1380, K::Static, "表示速度", 8, 58, 56, 10, 0});
    c.push_back({kTextSpeedSlider, K::TrackBar, "", 66, 56, 130, 14, 0});
    c.push_back({kTextSample, K::Static, "", 66, 72, 206, 10, 0});
    c.push_back({1381, K::Static, "自動送り", 8, 88, 56, 10, 0});
    c.push_back({kAutoAdvanceSlider, K::TrackBar, "", 66, 86, 130, 14, 0});
    c.push_back({kAutoAdvanceLabel, K::Static, "", 200, 88, 72, 10, 0});
    c.push_back({1387, K::Static, "透明度", 8, 108, 56, 10, 0});
    c.push_back({kTransparencySlider, K::TrackBar, "", 66, 106, 130, 14, 0});
    c.push_back({kTransparencyNumber, K::Edit, "", 200, 106, 24, 14, sys::CS_NUMBER});
    c.push_back({1388, K::Static, "フォント", 8, 130, 56, 10, 0});
    c.push_back({kMessageFaceField, K::Edit, "", 66, 128, 130, 14, sys::CS_READONLY});
    c.push_back({kMessageFontButton, K::Button, "変更", 200, 128, 40, 14, 0});
    c.push_back({1389, K::Static, "縦方向の位置", 8, 150, 56, 10, 0});
    c.push_back({kMessageOffsetField, K::Edit, "", 66, 148, 40, 14, sys::CS_READONLY});
    c.push_back({kMessageOffsetButton, K::Button, "調整", 110, 148, 40, 14, 0});
    c.push_back({kMessageResetButton, K::Button, kResetButton, 140, 172, 132, 16, 0});
    return m;
  }();
  return model;
}

sys::INT_PTR MessagePageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam) {
  switch (message) {
    case sys::WM_INITDIALOG: {
      sys::EmbedTabPage(page);
      // Must be set before ShowSample, which writes through this pointer.
      mp::g_page = &page;
      mp::g_working = MessageWindowColor;
      mp::ShowColor(page);
      for (const mp::Check& c : mp::kChecks) page.CheckButton(c.control, *c.value ? 1 : 0);
      page.SetRange(kTextSpeedSlider, 0, 12);
      page.SetPosition(kTextSpeedSlider, TextSpeed);
      mp::g_sample.Restart();
      mp::ShowSample();
      // Taken just before the timer starts, so the first callback measures from now and not from
      // an earlier opening of the page.
      mp::g_last_tick = sys::timeGetTime();
      // Without a window the requested id is not the one in force, so the returned identifier is
      // kept for StopTimer. The callback is due every 10 ms.
      mp::g_timer = sys::SetTimer(nullptr, 3, 10, &mp::SampleTimer);
      page.SetRange(kAutoAdvanceSlider, 0, 4);
      mp::ShowAutoStep(page);
      mp::ShowFont(page);
      for (const mp::Tip& tip : mp::kTips) {
        if (page.Item(tip.control)) AttachTooltip(page, tip.control, tip.text);
      }
      return 1;
    }
    case sys::WM_HSCROLL: {
      // Here lparam carries the control id of the slider, not a window handle.
      const int slider = static_cast<int>(lparam);
      if (slider == kTextSpeedSlider) {
        // The sample follows at once, because SampleTimer passes the current TextSpeed on every
        // tick.
        TextSpeed = page.Position(kTextSpeedSlider);
        return 1;
      }
      if (slider == kAutoAdvanceSlider) {
        const AutoAdvanceStep& step = AutoAdvanceStepAt(page.Position(kAutoAdvanceSlider));
        // Unit and interval change together, so the pair always comes from one row of the table.
        MsgAutoUnit = step.unit;
        MsgAutoInterval = step.interval;
        page.SetItemText(kAutoAdvanceLabel, step.label);
        return 1;
      }
      for (const mp::Component& c : mp::kComponents) {
        if (slider != c.slider) continue;
        if (SyncSliderEdit(page, c.slider, c.number, &(mp::g_working.*c.member), page.Position(c.slider), c.max)) {
          mp::ApplyColor();
        }
        return 1;
      }
      return 0;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      const unsigned code = sys::HIWORD(wparam);
      for (const mp::Component& c : mp::kComponents) {
        if (id != c.number || code != sys::EN_CHANGE) continue;
        if (SyncSliderEdit(page, c.slider, c.number, &(mp::g_working.*c.member),
                           mp::ReadNumber(page.ItemText(c.number)), c.max)) {
          mp::ApplyColor();
        }
        return 1;
      }
      if (id == kMessageFontButton && code == sys::BN_CLICKED) {
        // Starts from the default font and takes over only the active face and weight. The active
        // record has height 0 when it came from the registry, so the chooser is given one;
        // LoadMessageFont drops it again.
        sys::font::LOGFONTA font = DefaultMessageFontDesc().logfont;
        std::memcpy(font.lfFaceName, ActiveMessageFont().logfont.lfFaceName, sizeof(font.lfFaceName));
        font.lfWeight = ActiveMessageFont().logfont.lfWeight;
        font.lfHeight = 22;
        const int chosen = sys::ChooseFontA(sys::MainWindow(), &font, &FontChooserHook);
        // A negative result is a failure and beeps, 1 is a choice to store, and anything else
        // leaves the font as it was.
        if (chosen < 0) {
          sys::MessageBeep(sys::MB_ICONHAND);
        } else if (chosen == 1) {
          StoreChosenMessageFont(font);
          mp::ShowFont(page);
        }
        return 1;
      }
      if (id == kMessageOffsetButton && code == sys::BN_CLICKED) {
        if (sys::DialogBoxParam(FontOffsetTemplate(), sys::MainWindow(), &FontOffsetProc, 0) != 0) mp::ShowFont(page);
        return 1;
      }
      if (id == kMessageResetButton && code == sys::BN_CLICKED) {
        if (!AskResetPage(page)) return 1;
        // The working colour comes first, since both ShowColor and ApplyColor read it.
        mp::g_working = kDefaultWindowColor;
        mp::ShowColor(page);
        mp::ApplyColor();
        MsgUseRuby = 1;
        MsgSkipUnseen = 0;
        MsgSkipLowCancel = 0;
        TextSpeed = 8;
        MsgAutoUnit = 60;
        MsgAutoInterval = 1000;
        MsgAutoNoVoiceToSkip = 0;
        MsgAlreadyColor = 0;
        MsgBtnAutoHide = 0;
        // The boxes must follow the settings here, because WM_DESTROY copies them back and would
        // otherwise restore the old choices.
        for (const mp::Check& c : mp::kChecks) page.CheckButton(c.control, *c.value ? 1 : 0);
        page.SetPosition(kTextSpeedSlider, TextSpeed);
        mp::ShowAutoStep(page);
        // With the stored font gone, LoadMessageFont falls back to the default, so the deletion
        // has to come first.
        DeleteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont");
        LoadMessageFont();
        mp::ShowFont(page);
        for (const mp::Written& w : mp::kWritten) DeleteRegistryValue(HKEY_CURRENT_USER, "main", w.name);
        DeleteRegistryValue(HKEY_CURRENT_USER, "main", "WndColor");
        DeleteRegistryValue(HKEY_CURRENT_USER, "main", "WndColorHSV");
        return 1;
      }
      return 0;
    }
    case sys::WM_DESTROY:
      // Stopped first, so that no further sample tick is aimed at a page that is going away.
      mp::StopTimer();
      // The boxes are read before the loop below, which saves the very variables they set.
      for (const mp::Check& c : mp::kChecks) *c.value = page.IsChecked(c.control) ? 1 : 0;
      for (const mp::Written& w : mp::kWritten) {
        WriteRegistryDwordIfChanged("main", w.name, static_cast<std::uint32_t>(*w.value),
                                    static_cast<std::uint32_t>(w.default_value));
      }
      WriteRegistryDwordIfChanged("main", "WndColor", WndColor, HsvToArgb(kDefaultWindowColor));
      SaveWindowColor();
      if (mp::g_page == &page) mp::g_page = nullptr;
      return 1;
    default:
      return 0;
  }
}

// Limits the font chooser to what the message font can use: size and script lists are disabled,
// and slanted styles are taken out of the style list at the start and after each change of face.
sys::INT_PTR FontChooserHook(sys::Dialog& chooser, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  // A message the hook sends to itself, so both triggers share one filtering step.
  constexpr sys::UINT kFilterStyles = 0x0400 + 1;
  switch (message) {
    case sys::WM_INITDIALOG:
      chooser.EnableItem(sys::kChooserSizeList, false);
      chooser.EnableItem(sys::kChooserScriptList, false);
      chooser.Send(kFilterStyles, 0, 0);
      return 1;
    case sys::WM_COMMAND:
      if (sys::LOWORD(wparam) == sys::kChooserFaceList && sys::HIWORD(wparam) == sys::CBN_SELCHANGE) {
        chooser.Send(kFilterStyles, 0, 0);
      }
      return 0;
    case kFilterStyles: {
      sys::Control* styles = chooser.Item(sys::kChooserStyleList);
      if (!styles) return 1;
      // The selected text is remembered before the removal, because erasing entries shifts the
      // indices. An index outside the list counts as no selection.
      const std::string before = styles->selection >= 0 && styles->selection < static_cast<int>(styles->items.size())
                                     ? styles->items[static_cast<std::size_t>(styles->selection)]
                                     : std::string();
      // Runs from the end, so erasing an entry does not move those still to be checked.
      for (std::size_t i = styles->items.size(); i-- > 0;) {
        if (IsSlantedStyle(styles->items[i])) styles->items.erase(styles->items.begin() + static_cast<std::ptrdiff_t>(i));
      }
      int again = -1;
      for (std::size_t i = 0; i < styles->items.size() && again < 0; ++i) {
        if (styles->items[i] == before) again = static_cast<int>(i);
      }
      // When no entry equals the old text, one that begins with it is taken: "Bold" could find
      // "Bold Condensed". A removed style such as "Bold Italic" usually finds nothing, and -1
      // clears the selection.
      for (std::size_t i = 0; i < styles->items.size() && again < 0 && !before.empty(); ++i) {
        if (styles->items[i].rfind(before, 0) == 0) again = static_cast<int>(i);
      }
      chooser.SetSelection(sys::kChooserStyleList, again);
      return 1;
    }
    default:
      return 0;
  }
}

// Searches anywhere in the name, so "Bold Italic" counts too. The expression is compiled once and
// kept.
bool IsSlantedStyle(const std::string& style) {
  static const std::regex slanted("斜体|イタリック|italic|Italic|ITALIC|oblique|Oblique|OBLIQUE");
  return std::regex_search(style, slanted);
}

// Takes a copy, which it strips of italic, underline and strike-out before use. LoadMessageFont at
// the end makes the choice active.
void StoreChosenMessageFont(sys::font::LOGFONTA font) {
  font.lfItalic = 0;
  font.lfUnderline = 0;
  font.lfStrikeOut = 0;
  font.lfFaceName[sizeof(font.lfFaceName) - 1] = '\0';
  const sys::font::LOGFONTA& fallback = DefaultMessageFontDesc().logfont;
  // A choice equal to the default in weight and face is stored as no value at all, so the default
  // applies again. Otherwise the whole structure is written, the size LoadMessageFont insists on.
  if (font.lfWeight == fallback.lfWeight && mp::SameFace(font.lfFaceName, fallback.lfFaceName)) {
    DeleteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont");
  } else {
    WriteRegistryValue(HKEY_CURRENT_USER, "main", "MessageFont", sys::REG_BINARY, &font, sizeof(font));
  }
  LoadMessageFont();
}

const sys::DialogModel& FontOffsetTemplate() {
  static const sys::DialogModel model = [] {
    sys::DialogModel m;
    m.template_id = 133;
    m.caption = "メッセージ文字の縦方向の位置の調整";
    m.width = 240;
    m.height = 150;
    using K = sys::ControlKind;
    std::vector<sys::ControlModel>& c = m.controls;
    c.push_back({kOffsetFaceField, K::Edit, "", 8, 8, 104, 14, sys::CS_READONLY});
    c.push_back({kOffsetDefaultFace, K::Static, "", 128, 10, 104, 10, 0});
    c.push_back({kOffsetSample, K::Static, "", 8, 28, 224, 70, 0});
    c.push_back({1390, K::Static, "縦方向の位置", 8, 108, 56, 10, 0});
    c.push_back({kOffsetField, K::Edit, "", 66, 106, 30, 14, 0});
    c.push_back({kOffsetUpDown, K::UpDown, "", 96, 106, 10, 14, 0});
    c.push_back({kOffsetStandardButton, K::Button, "標準に戻す", 112, 106, 56, 14, 0});
    c.push_back({sys::IDOK, K::Button, "OK", 120, 128, 54, 16, sys::CS_DEFAULT, sys::DialogRole::Yes});
    c.push_back({sys::IDCANCEL, K::Button, "キャンセル", 178, 128, 54, 16, 0, sys::DialogRole::Cancel});
    m.default_id = sys::IDOK;
    m.cancel_id = sys::IDCANCEL;
    return m;
  }();
  return model;
}

sys::INT_PTR FontOffsetProc(sys::Dialog& dialog, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) {
  // Points into the active font record, which LoadMessageFont overwrites; the OK branch therefore
  // finishes with the name before reloading.
  const char* face = ActiveMessageFont().logfont.lfFaceName;
  switch (message) {
    case sys::WM_INITDIALOG: {
      // Filling the field below can raise change notices, which are ignored until the flag is set
      // again.
      mp::g_offset_ready = false;
      dialog.SetItemText(kOffsetFaceField, sys::Cp932ToUtf8(face));
      dialog.SetItemText(kOffsetDefaultFace, sys::Cp932ToUtf8(DefaultMessageFontDesc().logfont.lfFaceName));
      // The up arrow lowers the value.
      dialog.SetRange(kOffsetUpDown, 999, -999);
      dialog.LimitText(kOffsetField, 3);
      mp::g_offset_text = std::to_string(static_cast<int>(GetFontSetting(face, true) * 100));
      dialog.SetItemText(kOffsetField, mp::g_offset_text);
      AttachTooltip(dialog, kOffsetStandardButton,
                    "メッセージウィンドウに表示する文字の縦方向の位置を標準設定に戻します。");
      for (int id : {kOffsetField, kOffsetUpDown}) {
        AttachTooltip(dialog, id,
                      "メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効になります。");
      }
      mp::g_offset_ready = true;
      return 1;
    }
    case sys::WM_COMMAND: {
      const int id = static_cast<int>(sys::LOWORD(wparam));
      const unsigned code = sys::HIWORD(wparam);
      if (id == kOffsetField && code == sys::EN_CHANGE) {
        if (!mp::g_offset_ready) return 1;
        static const std::regex accepted("-?[0-9]*");
        const std::string text = dialog.ItemText(kOffsetField);
        // An empty field and a lone minus sign pass, since they occur while a number is being
        // typed; OK turns them down later. Something like "1a" is replaced by the last accepted
        // text, with a beep.
        if (std::regex_match(text, accepted)) {
          mp::g_offset_text = text;
        } else {
          dialog.SetItemText(kOffsetField, mp::g_offset_text);
          sys::MessageBeep(sys::MB_ICONHAND);
        }
        return 1;
      }
      if (id == sys::IDOK && code == sys::BN_CLICKED) {
        int number = 0;
        if (!mp::ReadSigned(dialog.ItemText(kOffsetField), &number)) {
          sys::MessageBeep(sys::MB_ICONHAND);
          return 1;
        }
        const int v = std::clamp(number, -999, 999);
        // An offset equal to the standard one is kept by deleting the stored value, so the face
        // goes back to its built-in setting.
        if (v == mp::BuiltinOffset(face)) {
          DeleteRegistryValue(kCommonKeyRoot, "v1_font", face);
        } else {
          // The DWORD holds the bit pattern of a float, not a whole number: 25 becomes 0.25 and is
          // stored as 0x3E800000.
          const float offset = static_cast<float>(v) / 100.0f;
          std::uint32_t bits = 0;
          std::memcpy(&bits, &offset, sizeof(bits));
          WriteRegistryValue(kCommonKeyRoot, "v1_font", face, sys::REG_DWORD, &bits, sizeof(bits));
        }
        LoadMessageFont();
        mp::g_offset_ready = false;
        dialog.End(1);
        return 1;
      }
      if (id == sys::IDCANCEL && code == sys::BN_CLICKED) {
        mp::g_offset_ready = false;
        dialog.End(2);
        return 1;
      }
      if (id == kOffsetStandardButton && code == sys::BN_CLICKED) {
        const std::string text = sys::Utf8ToCp932("標準設定に戻しますか？");
        const std::string caption = sys::Utf8ToCp932("確認");
        if (sys::MessageBoxA(sys::MainWindow(), text.c_str(), caption.c_str(),
                             sys::MB_YESNO | sys::MB_ICONQUESTION | sys::MB_DEFBUTTON2) == sys::IDYES) {
          // Only the field changes here; nothing is stored until OK, so Cancel still discards it.
          // The accepted text is set first so that both agree.
          mp::g_offset_text = std::to_string(mp::BuiltinOffset(face));
          dialog.SetItemText(kOffsetField, mp::g_offset_text);
        }
        return 1;
      }
      return 0;
    }
    case sys::WM_CLOSE:
      mp::g_offset_ready = false;
      // Ends with the same result as Cancel. Both 1 and 2 are non-zero, so the page redraws its
      // font fields in either case.
      dialog.End(2);
      return 1;
    default:
      return 0;
  }
}

}  // namespace varune::app
