// voicegen: the demo's voice tone, its envelope and its WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/common/voicegen.h"

namespace VARUNE_TEST_NS {

// Gives the largest absolute sample in the half-open range from..to, and 0 when the range is
// empty. Each sample is widened to int before the abs, so -32768 counts as 32768, which 16 bits
// could not hold.
double PeakOf(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  int peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  return peak;
}

TEST(Voicegen, TheToneRisesAndFallsAndIsWrittenAsAWav) {
  const std::vector<std::int16_t> s = voicegen::Samples(1.5, 330);
  ASSERT_EQ(s.size(), static_cast<std::size_t>(1.5 * voicegen::kRate));
  const std::size_t tenth = voicegen::kRate / 10;
  // The outer windows touch the two ends of the 1.5 s tone and the middle one is centred on its
  // midpoint, so the three do not overlap.
  const double start = PeakOf(s, 0, tenth), middle = PeakOf(s, s.size() / 2 - tenth / 2, s.size() / 2 + tenth / 2),
               end = PeakOf(s, s.size() - tenth, s.size());
  EXPECT_GT(middle, 8000);
  EXPECT_LT(start, middle / 3) << "the level rises";
  EXPECT_LT(end, middle / 3) << "and falls";
  const std::vector<std::uint8_t> wav = voicegen::Wav(s);
  ASSERT_EQ(wav.size(), 44 + s.size() * 2);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  std::uint32_t data = 0;
  // The length field sits at byte 40, the last four bytes of the 44-byte header. Copying it avoids
  // a read through a cast pointer.
  std::memcpy(&data, wav.data() + 40, 4);
  EXPECT_EQ(data, s.size() * 2);
  std::string message;
  EXPECT_EQ(voicegen::Run({}, &message), 2);
  EXPECT_EQ(voicegen::Run({"x.wav", "0"}, &message), 2);
  EXPECT_EQ(voicegen::Run({"/nonexistent-folder/x.wav"}, &message), 1);
}

}  // namespace VARUNE_TEST_NS
