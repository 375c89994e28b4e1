#pragma once
// voicegen: a short original voice stand-in for the demo, a tone whose
// loudness rises and falls (so its level changes while it plays), written
// as a 16-bit mono PCM WAV file. No recorded audio.
//
//   voicegen <out.wav> [seconds] [pitch in Hz]
#include <cstdint>
#include <string>
#include <vector>

namespace voicegen {

constexpr std::uint32_t kRate = 22050;

// The samples: a tone with a light vibrato under a sine envelope
// (silent at both ends, loudest in the middle).
std::vector<std::int16_t> Samples(double seconds, double pitch);
// A canonical WAV file of mono 16-bit samples at kRate.
std::vector<std::uint8_t> Wav(const std::vector<std::int16_t>& samples);
// The command line; 0 on success, with a message either way.
int Run(const std::vector<std::string>& args, std::string* message);

}  // namespace voicegen
