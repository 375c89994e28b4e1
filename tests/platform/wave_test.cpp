/*
 * Checks that WAV, Ogg Vorbis and MPEG layer III data decode to PCM bytes with the right format,
 * byte count and gain. The fixtures build each file in memory, and most tests pass it through
 * Decode, which also frees the decoder's block. A limit of 0 means the whole sound, any other
 * value caps or fixes the byte count, and a null data pointer asks only for format and size.
 * Failures return 0; for Ogg, MPEG and missing files the tests also look for the log line.
 */
#include "platform/wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "sys/local_alloc.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using namespace wavefixture;

// Holds a copy of the samples, so that a test has no decoder memory to free. bytes stays empty
// when only the format was asked for.
struct Decoded {
  std::uint32_t count = 0;
  sys::PCMWAVEFORMAT format{};
  std::string bytes;
};

// Decodes from an exact-size heap copy, so that an over-read is caught.
Decoded Decode(const std::string& file, std::uint32_t limit = 0, float gain = 1.0f, bool want_data = true,
               const char* name = "t.wav") {
  std::vector<std::uint8_t> exact(file.begin(), file.end());
  Decoded d;
  // A null block makes the decoder allocate one, which is then released with LocalFree. A block
  // that is not null would be filled in place instead.
  void* data = nullptr;
  d.count = DecodeWaveData(name, exact.data(), exact.size(), &d.format, want_data ? &data : nullptr, limit, gain);
  if (data) {
    d.bytes.assign(static_cast<const char*>(data), d.count);
    sys::LocalFree(data);
  }
  return d;
}

std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Works on a copy, so the same plain file can serve several table rows. Both at and at + 1 must
// lie inside the string.
std::string Patch16(std::string s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
  return s;
}

// Copying avoids reading 16-bit values from a char buffer of unknown alignment. An odd last byte
// is dropped.
std::vector<std::int16_t> As16(const std::string& bytes) {
  std::vector<std::int16_t> v(bytes.size() / 2);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

double Rms(const std::vector<std::int16_t>& v) {
  double sum = 0;
  // Squares are summed as doubles, since an integer sum of thousands of samples near full scale
  // would overflow 32 bits.
  for (std::int16_t s : v) sum += static_cast<double>(s) * s;
  return v.empty() ? 0 : std::sqrt(sum / v.size());
}

TEST(WaveWav, HeaderFieldsAtFixedOffsets) {
  const std::string plain = Wav(1, 8000, 8, "abcd");
  // A LIST chunk where the data chunk should be: still read from byte 44
  // with the size at byte 40.
  const std::string listed = plain.substr(0, 36) + "LIST" + U32(4) + "INFO" + "data" + U32(4) + "abcd";
  // Claims 1000 bytes of data but carries only 3.
  std::string beyond = plain.substr(0, 40) + U32(1000) + "abc";

  // With a limit the count is the limit itself, even past the end of the data: 4 bytes and a limit
  // of 7 give 7, the last 3 zero. Without one, the count is cut to what is there. The patched
  // offsets are 22 for channels, 32 for block align, and 24 with 26 for the two halves of the
  // 32-bit rate.
  struct Case {
    const char* what;
    std::string file;
    std::uint32_t limit;
    std::uint32_t count;
    std::string bytes;
  } cases[] = {
      {"plain", plain, 0, 4, "abcd"},
      {"further chunk before the data", listed, 0, 4, "INFO"},
      {"limit below the data", plain, 2, 2, "ab"},
      {"limit beyond the data gives zeros", plain, 7, 7, std::string("abcd\0\0\0", 7)},
      {"data size beyond the file: what is there", beyond, 0, 3, "abc"},
      {"data size beyond the file with a limit", beyond, 6, 6, std::string("abc\0\0\0", 6)},
      {"ID3v2 tag in front is skipped", Id3v2Tag(21) + plain, 0, 4, "abcd"},
      {"shorter than the header", plain.substr(0, 43), 0, 0, ""},
      {"header only, whole-file read", plain.substr(0, 44), 0, 0, ""},
      {"no channels", Patch16(plain, 22, 0), 0, 0, ""},
      {"no block align", Patch16(plain, 32, 0), 0, 0, ""},
      {"no rate", Patch16(Patch16(plain, 24, 0), 26, 0), 0, 0, ""},
      {"empty data", Wav(1, 8000, 8, ""), 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.file, c.limit);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.bytes, c.bytes);
  }
  // Uses the file with the extra chunk, so the format fields must come out right there too.
  const Decoded d = Decode(listed);
  EXPECT_EQ(d.format.wFormatTag, 1);
  EXPECT_EQ(d.format.nChannels, 1);
  EXPECT_EQ(d.format.nSamplesPerSec, 8000u);
  EXPECT_EQ(d.format.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(d.format.nBlockAlign, 1);
  EXPECT_EQ(d.format.wBitsPerSample, 8);
}

TEST(WaveWav, FormatOnlyGivesTheDeclaredSize) {
  // The header alone is enough: the size comes from byte 40.
  std::string header = Wav(2, 44100, 16, "").substr(0, 40) + U32(176400);
  // The file is 44 bytes with no samples, yet it declares 176400, one second at 44100 Hz with 4
  // bytes per frame. With no data wanted, that figure is not cut to the file's size.
  const Decoded d = Decode(header, 0, 1.0f, false);
  EXPECT_EQ(d.count, 176400u);
  EXPECT_EQ(d.format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(Decode(header, 1000, 1.0f, false).count, 1000u);
}

TEST(WaveWav, CallerBlockIsFilledAndItsTailCleared) {
  std::vector<std::uint8_t> file;
  const std::string w = Wav(1, 8000, 8, "xyz");
  file.assign(w.begin(), w.end());
  // The 0xAA filling makes an untouched byte visible: 3 bytes are samples and the other 5 must be
  // cleared.
  std::vector<std::uint8_t> block(8, 0xAA);
  void* data = block.data();
  EXPECT_EQ(DecodeWaveData("t.wav", file.data(), file.size(), nullptr, &data, 8, 1.0f), 8u);
  // The pointer must be unchanged: the decoder used the caller's block and did not allocate.
  EXPECT_EQ(data, block.data());
  EXPECT_EQ(std::string(block.begin(), block.end()), std::string("xyz\0\0\0\0\0", 8));
}

TEST(WaveGain, TruncatesTowardZeroAndClamps) {
  const std::string pcm16 = Samples16({20000, -20000, 100, -3, 32767, -32768});
  // 20000 x 2 = 40000 stops at 32767, and -40000 at -32768.
  EXPECT_EQ(As16(Decode(Wav(1, 8000, 16, pcm16), 0, 2.0f).bytes),
            (std::vector<std::int16_t>{32767, -32768, 200, -6, 32767, -32768}));
  // -3 x 0.5 = -1.5 becomes -1, where rounding down would give -2; 32767 becomes 16383.
  EXPECT_EQ(As16(Decode(Wav(1, 8000, 16, pcm16), 0, 0.5f).bytes),
            (std::vector<std::int16_t>{10000, -10000, 50, -1, 16383, -16384}));

  const std::string pcm8("\xC8\x3C\x80\x7F\x00\xFF", 6);  // 200 60 128 127 0 255
  // 8-bit samples are unsigned around 128, so the gain acts on the distance from it. 200 is 72
  // above: doubled, 128 + 144 = 272 stops at 255. 60 is 68 below: 128 - 136 stops at 0.
  EXPECT_EQ(Decode(Wav(1, 8000, 8, pcm8), 0, 2.0f).bytes, std::string("\xFF\x00\x80\x7E\x00\xFF", 6));
  // 200 becomes 128 + 36 = 164 (A4). 127 is 1 below the middle, and -0.5 truncates to 0, which
  // gives 128 (80).
  EXPECT_EQ(Decode(Wav(1, 8000, 8, pcm8), 0, 0.5f).bytes, std::string("\xA4\x5E\x80\x80\x40\xBF", 6));
}

TEST(WaveOgg, VorbisDecodesToItsFrameCount) {
  const std::string ogg = OggVorbis(2, 22050, 10000, 440.0);
  ASSERT_FALSE(ogg.empty());
  const Decoded d = Decode(ogg, 0, 1.0f, true, "t.ogg");
  // Each frame is 2 channels of 2 bytes, so 10000 frames give 40000 bytes.
  EXPECT_EQ(d.count, 10000u * 4);
  EXPECT_EQ(d.format.wFormatTag, 1);
  EXPECT_EQ(d.format.nChannels, 2);
  EXPECT_EQ(d.format.nSamplesPerSec, 22050u);
  EXPECT_EQ(d.format.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(d.format.nBlockAlign, 4);
  EXPECT_EQ(d.format.wBitsPerSample, 16);
  // A sine of amplitude 0.5 has an RMS of about 0.354 of full scale.
  EXPECT_NEAR(Rms(As16(d.bytes)), 0.3536 * 32768, 0.05 * 32768);

  EXPECT_EQ(Decode(ogg, 1000, 1.0f, true, "t.ogg").count, 1000u);
  // The limit counts bytes, and the shortened result must be the start of the full one.
  EXPECT_EQ(Decode(ogg, 1000, 1.0f, true, "t.ogg").bytes, d.bytes.substr(0, 1000));
  EXPECT_EQ(Decode(ogg, 0, 1.0f, false, "t.ogg").count, 40000u);
  const Decoded loud = Decode(ogg, 0, 2.0f, true, "t.ogg");
  // Vorbis is lossy, so loudness is compared, not samples. Doubling an amplitude of 0.5 just
  // reaches full scale, so clipping hardly disturbs the ratio.
  EXPECT_NEAR(Rms(As16(loud.bytes)) / Rms(As16(d.bytes)), 2.0, 0.01);
}

TEST(WaveOgg, OpenFailuresAreLogged) {
  LogCapture log;
  // The container is valid Ogg, but its only packet is not a Vorbis header, so opening fails at
  // the codec and not at the page level.
  const Decoded d = Decode(OggStream(std::string("OpusHead\x01\x01\x38\x01\x80\xBB\0\0\0\0\0", 19)), 0, 1.0f, true,
                           "voice\\v001.ogg");
  EXPECT_EQ(d.count, 0u);
  EXPECT_TRUE(log.Contains(L"dslib:Ogg/Vorbis Error(voice\\v001.ogg): Bitstream does not contain any Vorbis data."))
      << std::string(log.text().begin(), log.text().end());

  // Emptied so that the message from the first failure cannot satisfy the check below.
  log.Clear();
  const std::string ogg = OggVorbis(1, 8000, 4000, 300.0);
  // 100 bytes end inside the header pages, before any audio. Only the start of the message is
  // checked.
  EXPECT_EQ(Decode(ogg.substr(0, 100), 0, 1.0f, true, "cut.ogg").count, 0u);
  EXPECT_TRUE(log.Contains(L"dslib:Ogg/Vorbis Error(cut.ogg): "));
}

TEST(WaveMpeg, FramesDecodeAndTrailingTagIsCut) {
  // One channel of 16-bit samples: 1152 x 2 = 2304 bytes per frame, 23040 for ten.
  const std::uint32_t frame_bytes = kMp3FrameSamples * 2;
  const Decoded plain = Decode(Mp3Frames(10), 0, 1.0f, true, "t.mp3");
  EXPECT_EQ(plain.count, 10 * frame_bytes);
  EXPECT_EQ(plain.format.wFormatTag, 1);
  EXPECT_EQ(plain.format.nChannels, 1);
  EXPECT_EQ(plain.format.nSamplesPerSec, 48000u);
  EXPECT_EQ(plain.format.nAvgBytesPerSec, 96000u);
  EXPECT_EQ(plain.format.nBlockAlign, 2);
  EXPECT_EQ(plain.format.wBitsPerSample, 16);
  EXPECT_EQ(plain.bytes, std::string(plain.count, '\0'));

  // The tag holds a whole frame after "TAG": it must not decode.
  EXPECT_EQ(Decode(Mp3Frames(10) + Id3v1Tag(), 0, 1.0f, true, "t.mp3").count, 10 * frame_bytes);
  // With a tag at both ends the count must still be that of the ten frames between them.
  EXPECT_EQ(Decode(Id3v2Tag(300) + Mp3Frames(10) + Id3v1Tag(), 0, 1.0f, true, "t.mp3").count, 10 * frame_bytes);
  // The limit may fall inside a frame: 100 bytes are 50 of its 1152 samples.
  EXPECT_EQ(Decode(Mp3Frames(10), 100, 1.0f, true, "t.mp3").count, 100u);
  EXPECT_EQ(Decode(Mp3Frames(10), 0, 1.0f, false, "t.mp3").count, 10 * frame_bytes);
}

TEST(WaveMpeg, BadHeaderIndicesFailWithAnAcmLine) {
  struct Case {
    const char* what;
    unsigned char b1, b2;
  } cases[] = {
      {"free bitrate (index 0)", 0xFB, 0x04},
      {"bitrate index 15", 0xFB, 0xF4},
      {"rate index 3", 0xFB, 0x1C},
      {"reserved layer", 0xF9, 0x14},
  };
  // Every frame gets the bad header, so the decoder finds no intact one further on. In the third
  // byte the top four bits are the bitrate index and the next two the rate index: 0x1C has rate
  // bits 11. In the second byte, 0xF9 has layer bits 00.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = Mp3Frames(3);
    for (std::size_t at = 0; at < file.size(); at += kMp3FrameBytes) {
      file[at + 1] = static_cast<char>(c.b1);
      file[at + 2] = static_cast<char>(c.b2);
    }
    // A new capture for each case, so that a line logged by one cannot pass for the next.
    LogCapture log;
    EXPECT_EQ(Decode(file, 0, 1.0f, true, "bad.mp3").count, 0u);
    EXPECT_TRUE(log.Contains(L"dslib:ACM Error(bad.mp3): The requested operation cannot be performed."));
  }
  LogCapture log;
  // Three bytes are less than one 4-byte frame header.
  EXPECT_EQ(Decode(std::string("\xFF\xFB\x14", 3), 0, 1.0f, true, "short.mp3").count, 0u);
  EXPECT_TRUE(log.Contains(L"dslib:ACM Error(short.mp3): "));
}

TEST(WaveFiles, LoadWaveDataReadsFiles) {
  testsupport::TempDir dir;
  // 800 frames of one 16-bit channel make 1600 bytes.
  const std::string samples = Sine16(1, 8000, 500, 8000, 800);
  const std::string path = dir.write("se001.wav", Wav(1, 8000, 16, samples)).string();
  sys::PCMWAVEFORMAT format{};
  void* data = nullptr;
  // An assertion that stops the test, because the next line reads through data.
  ASSERT_EQ(LoadWaveData(path.c_str(), &format, &data, 0, 1.0f), samples.size());
  EXPECT_EQ(std::string(static_cast<const char*>(data), samples.size()), samples);
  // LocalFree returns null on success, so data starts empty for the check on the missing file,
  // which must leave it null.
  data = sys::LocalFree(data);
  EXPECT_EQ(LoadWaveData(path.c_str(), &format, nullptr, 0, 1.0f), samples.size());
  EXPECT_EQ(LoadWaveData(path.c_str(), &format, nullptr, 100, 1.0f), 100u);

  LogCapture log;
  // The directory exists but this file was not written, so only the file itself is missing.
  const std::string missing = (dir.path() / "none.wav").string();
  EXPECT_EQ(LoadWaveData(missing.c_str(), &format, &data, 0, 1.0f), 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(log.Contains(L"File not found."));
}

}  // namespace
