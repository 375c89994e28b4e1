#pragma once
// Sound files made at test time: canonical WAV files, Ogg Vorbis files
// encoded with vorbisenc, Ogg streams of another codec, and MPEG layer III
// files of silent frames. Also a log capture for the sound tests.
#include <cstdint>
#include <string>
#include <vector>

#include "sys/debug_output.h"

namespace wavefixture {

// A WAV file with the canonical 44-byte header over samples (raw bytes).
std::string Wav(unsigned channels, std::uint32_t rate, unsigned bits, const std::string& samples);
// 16-bit samples as bytes.
std::string Samples16(const std::vector<std::int16_t>& samples);
// frames of a sine wave (16-bit, every channel the same).
std::string Sine16(unsigned channels, std::uint32_t rate, double frequency, double amplitude, std::uint32_t frames);
// frames of a square wave of +-amplitude (16-bit), period in frames.
std::string Square16(unsigned channels, std::uint32_t frames, std::uint32_t period, std::int16_t amplitude);

// An Ogg Vorbis file of frames frames of a sine wave.
std::string OggVorbis(int channels, long rate, long frames, double frequency);
// An Ogg stream whose only packet is this (not a Vorbis header).
std::string OggStream(const std::string& packet);

// MPEG-1 layer III, 32 kbit/s, 48000 Hz, one channel: frames silent frames
// of 96 bytes, each 1152 samples.
constexpr std::size_t kMp3FrameBytes = 96;
constexpr std::uint32_t kMp3FrameSamples = 1152;
std::string Mp3Frames(int frames);
// A 128-byte ID3v1 block: "TAG", then a whole MPEG frame, then zeros.
std::string Id3v1Tag();
// An ID3v2 tag of `body` zero bytes in front of anything.
std::string Id3v2Tag(std::uint32_t body);

// Collects every log text while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  const std::wstring& text() const { return text_; }
  bool Contains(const std::wstring& s) const { return text_.find(s) != std::wstring::npos; }
  void Clear() { text_.clear(); }

 private:
  std::wstring text_;
  sys::DebugOutputHook previous_;
};

}  // namespace wavefixture
