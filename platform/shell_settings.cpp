#include "platform/shell_settings.h"

#include <cstring>

int AdapterOrdinal = 0;
int D3D9On12 = 0;
int DevType = 1;

int BumpEnable = 1;
int GlareEnable = 1;
int ShadowEnable = 1;
int ReflectLevel = 1;
int FieldReduce = 0;
int ShaderEnable = 1;
int ShaderUseAllowed = 1;

int EnableImageCache = 1;
int WheelEnable = 1;
int PauseInactive = 0;

int ConfiguredScreenWidth = 1280;
int ConfiguredScreenHeight = 720;
double ScreenScale = 1.0;
DrawingRect DrawingRectangle = {0, 0, 1280, 720};
std::uint32_t PresentationInterval = 0;

std::int32_t EffectChannelLevel = 10000;
std::int32_t VoiceChannelLevel = 10000;
std::int32_t VoiceBoostSetting = 0;
float VoiceBoostGain = 2.0f;

int StoryAutoMode = 0;
int StoryFastForwardMode = 0;

WindowColorHsv MessageWindowColor = kDefaultWindowColor;

char TypedText[80] = {};

void AppendTypedCharacter(char c) {
  std::size_t n = ::strnlen(TypedText, sizeof(TypedText) - 1);
  if (n >= 79) {
    std::memmove(TypedText, TypedText + 1, n - 1);
    n -= 1;
  }
  TypedText[n] = c;
  TypedText[n + 1] = 0;
}
