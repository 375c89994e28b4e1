#pragma once
// The "その他" page of the settings dialog (template 115): cursor, balloons,
// disguise, texture filters, image cache, pausing and scenario effects.
#include <string>
#include <vector>

#include "sys/dialog.h"

namespace varune::app {

// Label 1207: "表示まで %d.%d秒" of the balloon delay in milliseconds.
std::string BalloonDelayLabel(int milliseconds);
// Slider 1208 (0–3) and the delay it stands for (position × 500 ms).
int BalloonSliderPosition(int milliseconds);
int BalloonDelayOfPosition(int position);
// Label 1204: "速度(瞬時|高速|中速|低速)" of CursorSpeed 1–4.
std::string CursorSpeedLabel(int speed);
// Slider 1205 (1–4) is 5 − CursorSpeed, both ways.
inline int CursorSpeedSliderPosition(int speed) { return 5 - speed; }
inline int CursorSpeedOfPosition(int position) { return 5 - position; }
// The cursor set to store: with records present a negative (no selection)
// or too large index is brought into [0, count − 1]; without records -1.
int StoredCursorImage(int selection, int count);

// The texture filter values (0 point, 1 linear, n ≥ 2 anisotropic 2^(n−1))
// that the device's filter capabilities and maximum anisotropy offer, for
// the minification (mag false) or the magnification filter.
std::vector<int> OfferedTextureFilters(unsigned long filter_caps, unsigned long max_anisotropy, bool mag);
const char* TextureFilterLabel(int value);

constexpr int kCursorAutoMoveBox = 1203;
constexpr int kCursorSpeedLabel = 1204;
constexpr int kCursorSpeedSlider = 1205;
constexpr int kBalloonBox = 1206;
constexpr int kBalloonLabel = 1207;
constexpr int kBalloonSlider = 1208;
constexpr int kWindowDisguiseCombo = 1209;
constexpr int kFullScreenDisguiseCombo = 1210;
constexpr int kCursorImageCombo = 1211;
constexpr int kPauseInactiveBox = 1212;
constexpr int kAdvEffectBox = 1213;
constexpr int kFilterMinCombo = 1214;
constexpr int kFilterMagCombo = 1215;
constexpr int kOtherResetButton = 1216;
constexpr int kImageCacheBox = 1352;
// The page asks itself to refresh a label (wParam 1204 or 1207).
constexpr sys::UINT kRefreshLabelMessage = 0x0400 + 24;

const sys::DialogModel& OtherPageTemplate();
sys::INT_PTR OtherPageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);

}  // namespace varune::app
