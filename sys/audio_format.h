#pragma once
// The PCM sample format of sound buffers and decoded sounds: the 16-byte
// PCM part of a WAVEFORMATEX (PCMWAVEFORMAT), laid out as on Windows.
#include <cstdint>

namespace sys {

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct PCMWAVEFORMAT {
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
};
static_assert(sizeof(PCMWAVEFORMAT) == 16);

}  // namespace sys
