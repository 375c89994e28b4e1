#pragma once
// The "その他" page of the settings dialog (template 115): cursor, balloons,
// disguise, texture filters, image cache, pausing and scenario effects.
#include <string>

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

}  // namespace varune::app
