/*
 * Synthesises a tone and stores it as a WAV file. Run checks the arguments, Samples computes the
 * wave, and Wav puts a 44-byte header before the little-endian samples. Both use kRate, which
 * keeps the playing time equal to the requested seconds.
 */
#include "tools/common/voicegen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace voicegen {

std::vector<std::int16_t> Samples(double seconds, double pitch) {
  // Negative lengths become 0 samples and a fraction is cut off: 1.5 s gives 33075.
  const auto n = static_cast<std::size_t>(std::max(0.0, seconds) * kRate);
  std::vector<std::int16_t> out(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double envelope = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double f = pitch * (1.0 + 0.03 * std::sin(2 * std::numbers::pi * 5.0 * t));
    // The phase is summed step by step because the frequency varies; computing it as frequency
    // times time would make it jump.
    phase += 2 * std::numbers::pi * f / kRate;
    // The three weights add up to 1, so the value stays within -1 to 1 and the scaled sample
    // within 12000, inside the 16-bit range.
    const double v = envelope * (0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
    out[i] = static_cast<std::int16_t>(std::lround(v * 12000));
  }
  return out;
}

std::vector<std::uint8_t> Wav(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto text = [&](const char* s) { out.insert(out.end(), s, s + 4); };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  text("RIFF");
  // The size excludes the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the data
  // chunk's head make 36.
  put(36 + data, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  text("data");
  put(data, 4);
  for (std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
  return out;
}

int Run(const std::vector<std::string>& args, std::string* message) {
  if (args.empty() || args.size() > 3) {
    *message = "usage: voicegen <out.wav> [seconds] [pitch in Hz]\n";
    return 2;
  }
  const double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 1.5;
  const double pitch = args.size() > 2 ? std::atof(args[2].c_str()) : 330.0;
  // Written as negated ranges so that NaN is refused too; text that is no number reads as 0 and
  // also fails.
  if (!(seconds > 0 && seconds <= 60) || !(pitch > 20 && pitch < 8000)) {
    *message = "voicegen: seconds must lie in (0, 60], pitch in (20, 8000)\n";
    return 2;
  }
  const std::vector<std::uint8_t> wav = Wav(Samples(seconds, pitch));
  std::ofstream file(args[0], std::ios::binary);
  file.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  if (!file) {
    *message = "voicegen: cannot write " + args[0] + "\n";
    return 1;
  }
  *message = "voicegen: " + args[0] + "\n";
  return 0;
}

}  // namespace voicegen
