#pragma once
// The "ボイス" page of the settings dialog (template 131): the male and
// female switches, one switch and one volume button per speaker, and
// whether advancing stops a playing voice; the speaker volume window
// (template 132) that previews the speaker's last line while dragging.
#include <cstdint>

#include "sys/dialog.h"

namespace varune::app {

// Bits of a speaker's "voice" value: low 16 bits the volume in percent.
constexpr std::uint32_t kSpeakerOff = 1u << 16;
constexpr std::uint32_t kSpeakerGenderOff = 1u << 17;
// A speaker's volume button is 1100 + row index.
constexpr int kSpeakerButtonBase = 1100;
constexpr int kMaleSwitch = 1307;
constexpr int kFemaleSwitch = 1308;
constexpr int kVoiceSkipBox = 1309;
constexpr int kVoiceResetButton = 1310;
constexpr int kSpeakerSlider = 1244;
constexpr int kSpeakerNumber = 1245;
// The voice played when the heroine has not spoken yet.
constexpr const char* kDefaultVoiceSample = "Ys00046";

const sys::DialogModel& VoicePageTemplate();
sys::INT_PTR VoicePageProc(sys::Dialog& page, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// Shows row i of the page from the registry with the two gender switches.
void UpdateSpeakerRow(sys::Dialog& page, int row, int male_on, int female_on);

// The row of the speaker with that check box: its in-memory value becomes
// the volume (0–100), bit 16 when off, bit 17 when its gender is off.
void SetSpeakerVoice(int control, int volume, bool on);

// Template 132 and its procedure; the parameter is a SpeakerVolumeBlock*.
struct SpeakerVolumeBlock {
  sys::Dialog* page = nullptr;
  int row = 0;
  std::uint8_t on = 1;
  int volume = 100;
};
const sys::DialogModel& SpeakerVolumeTemplate();
sys::INT_PTR SpeakerVolumeProc(sys::Dialog& window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM lparam);
// The file the preview of the row plays ("" plays nothing).
const char* SpeakerPreviewSample(int row);
// True while the single preview slot holds a buffer.
bool SpeakerPreviewPlaying();

// At exit: "S_" + each spoken speaker's value name in "voice" gets the
// last voice played; the map is emptied.
void SaveVoiceMap();

}  // namespace varune::app
