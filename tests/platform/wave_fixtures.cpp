/*
 * Builds sound files in memory, so that the decoder tests need no files on disk. WAV headers are
 * written field by field, low byte first, in front of generated samples. Vorbis audio runs through
 * the encoder, then the Ogg stream, and leaves it as pages; the single-packet stream uses only the
 * Ogg half. MPEG frames and ID3 tags are assembled byte by byte. LogCapture redirects the debug
 * output while it lives.
 */
#include "tests/platform/wave_fixtures.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wavefixture {

namespace {

// Shifts give low byte first on any host: 0x1234 is stored as 34 12.
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

// The page only points into memory owned by the stream, which later calls may reuse, so both parts
// are copied at once.
void AppendPage(std::string& out, const ogg_page& page) {
  out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
  out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

}  // namespace

std::string Wav(unsigned channels, std::uint32_t rate, unsigned bits, const std::string& samples) {
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate
  // of 176400.
  const unsigned block = channels * bits / 8;
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36, plus the samples.
  Put32(s, static_cast<std::uint32_t>(36 + samples.size()));
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, static_cast<std::uint16_t>(channels));
  Put32(s, rate);
  Put32(s, rate * block);
  Put16(s, static_cast<std::uint16_t>(block));
  Put16(s, static_cast<std::uint16_t>(bits));
  s += "data";
  Put32(s, static_cast<std::uint32_t>(samples.size()));
  return s + samples;
}

std::string Samples16(const std::vector<std::int16_t>& samples) {
  std::string s;
  for (std::int16_t v : samples) Put16(s, static_cast<std::uint16_t>(v));
  return s;
}

std::string Sine16(unsigned channels, std::uint32_t rate, double frequency, double amplitude, std::uint32_t frames) {
  std::vector<std::int16_t> v;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The product is already a double when it is divided by rate, so no fraction is lost. The
    // amplitude must fit 16 bits, because the cast does not clamp.
    const auto x = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    for (unsigned c = 0; c < channels; ++c) v.push_back(x);
  }
  return Samples16(v);
}

std::string Square16(unsigned channels, std::uint32_t frames, std::uint32_t period, std::int16_t amplitude) {
  std::vector<std::int16_t> v;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // period must not be 0. With an odd one the negative part is longer: 5 gives 2 positive frames
    // and 3 negative.
    const std::int16_t x = (i % period) < period / 2 ? amplitude : static_cast<std::int16_t>(-amplitude);
    for (unsigned c = 0; c < channels; ++c) v.push_back(x);
  }
  return Samples16(v);
}

std::string OggVorbis(int channels, long rate, long frames, double frequency) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // The encoder refuses some combinations of channels and rate; the caller then gets an empty
  // string.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.2f) != 0) {
    vorbis_info_clear(&vi);
    return {};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 20240611);
  ogg_packet header, comment, code;
  // A Vorbis stream must begin with these three packets in this order. They are flushed before any
  // audio goes in, so that the audio starts on a page of its own.
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  std::string out;
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  // Moves whatever the encoder has ready into packets and on into pages. Only full pages come out
  // here; the remainder waits in the stream for the flush at the end.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
  };
  long done = 0;
  while (done < frames) {
    // 10000 frames go in as nine blocks of 1024 and a last one of 784.
    const long n = std::min(1024L, frames - done);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (long i = 0; i < n; ++i) {
      // Counting from done keeps the phase continuous from block to block; restarting at 0 would
      // add clicks.
      const float x = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * (done + i) / rate));
      for (int c = 0; c < channels; ++c) buffer[c][i] = x;
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    done += n;
    drain();
  }
  // Writing 0 frames marks the end. The encoder then finishes its last blocks and records the true
  // length, so that a decoder gives back exactly the requested number of frames.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  // The block and the encoder state go before vi, which the encoder state still refers to.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::string OggStream(const std::string& body) {
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  // The packet needs a pointer to writable bytes, which the const argument cannot give.
  std::string bytes = body;
  ogg_packet packet{};
  packet.packet = reinterpret_cast<unsigned char*>(bytes.data());
  packet.bytes = static_cast<long>(bytes.size());
  packet.b_o_s = 1;
  packet.e_o_s = 1;
  ogg_stream_packetin(&os, &packet);
  std::string out;
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  ogg_stream_clear(&os);
  return out;
}

namespace {
// The frame size follows from the header: 144 x 32000 / 48000 = 96 bytes.
std::string Mp3Frame() {
  // Sync, MPEG-1, layer III, no CRC; 32 kbit/s, 48000 Hz; one channel. The
  // side information and main data are all zero: silence.
  std::string f(kMp3FrameBytes, '\0');
  f[0] = static_cast<char>(0xFF);
  f[1] = static_cast<char>(0xFB);
  f[2] = static_cast<char>(0x14);
  f[3] = static_cast<char>(0xC0);
  return f;
}
}  // namespace

std::string Mp3Frames(int frames) {
  std::string s;
  for (int i = 0; i < frames; ++i) s += Mp3Frame();
  return s;
}

std::string Id3v1Tag() {
  std::string tag = "TAG" + Mp3Frame();
  // 3 + 96 = 99 bytes so far; 29 zeros fill the block.
  tag.resize(128, '\0');
  return tag;
}

std::string Id3v2Tag(std::uint32_t body) {
  std::string s = "ID3";
  s += '\x04';
  s += '\0';
  s += '\0';
  // The size is stored with 7 bits per byte, high part first: 300 = 2 x 128 + 44 becomes 0, 0, 2,
  // 44. This holds sizes below 2^28.
  s += static_cast<char>((body >> 21) & 0x7F);
  s += static_cast<char>((body >> 14) & 0x7F);
  s += static_cast<char>((body >> 7) & 0x7F);
  s += static_cast<char>(body & 0x7F);
  return s + std::string(body, '\0');
}

LogCapture::LogCapture() {
  // The hook holds the address of this object, so the object must stay in place until the
  // destructor restores the previous hook. Nested captures have to end in reverse order. Texts are
  // joined without a separator.
  previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { text_ += t; });
}

LogCapture::~LogCapture() { sys::SetDebugOutputHook(previous_); }

}  // namespace wavefixture
