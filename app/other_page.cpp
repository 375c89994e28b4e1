#include "app/other_page.h"

#include <algorithm>
#include <cstdio>

namespace varune::app {

std::string BalloonDelayLabel(int milliseconds) {
  char text[64];
  std::snprintf(text, sizeof(text), "表示まで %d.%d秒", milliseconds / 1000, (milliseconds / 100) % 10);
  return text;
}

int BalloonSliderPosition(int milliseconds) { return std::clamp(milliseconds / 500, 0, 3); }

int BalloonDelayOfPosition(int position) { return std::clamp(position, 0, 3) * 500; }

std::string CursorSpeedLabel(int speed) {
  static const char* const kLabels[] = {"瞬時", "高速", "中速", "低速"};
  return std::string("速度(") + kLabels[std::clamp(speed, 1, 4) - 1] + ")";
}

int StoredCursorImage(int selection, int count) {
  if (count <= 0) return -1;
  return std::clamp(selection, 0, count - 1);
}

}  // namespace varune::app
