/*
 * Turns a sound file image into PCM samples, or only reports its format and size. The loader reads
 * the file, the dispatcher skips a leading ID3v2 tag and picks the MPEG, Ogg or WAV decoder by the
 * first bytes, and each decoder works out the byte count before it touches the destination. Format
 * and size go out first; with a null data argument the decoder stops there. Otherwise it fills the
 * caller's block or a newly allocated one and applies the gain last, in place.
 */
#include "platform/wave.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/text.h"
#include "sys/local_alloc.h"
#include "sys/mp3.h"

namespace {

constexpr std::size_t kWaveHeaderSize = 44;
constexpr std::size_t kId3v1Size = 128;
constexpr const char* kLogTag = "dslib";

// Assembles little-endian values byte by byte, so the pointer needs no alignment.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Stereo at 44100 gives a block of 4 bytes and 176400 bytes per second.
sys::PCMWAVEFORMAT Pcm16Format(unsigned channels, std::uint32_t rate) {
  const auto block = static_cast<std::uint16_t>(channels * 2);
  return {sys::WAVE_FORMAT_PCM, static_cast<std::uint16_t>(channels), rate, rate * block, block, 16};
}

// Codes up to 21 are the general multimedia results; those from 512 on belong to the Audio
// Compression Manager.
const char* AcmErrorText(unsigned code) {
  switch (code) {
    case 1: return "unspecified error.";
    case 2: return "device ID out of range.";
    case 3: return "driver failed enable.";
    case 4: return "device already allocated.";
    case 5: return "device handle is invalid.";
    case 6: return "no device driver present.";
    case 7: return "memory allocation error.";
    case 8: return "function isn't supported.";
    case 9: return "error value out of range.";
    case 10: return "invalid flag passed.";
    case 11: return "invalid parameter passed.";
    case 12: return "handle being used.";
    case 13: return "specified alias not found.";
    case 14: return "bad registry database.";
    case 15: return "registry key not found.";
    case 16: return "registry read error.";
    case 17: return "registry write error.";
    case 18: return "registry delete error.";
    case 19: return "registry value not found.";
    case 20: return "driver does not call DriverCallback.";
    case 21: return "more data to be returned.";
    case 512: return "The requested operation cannot be performed.";
    case 513: return "busy.";
    case 514: return "The stream header specified in pash is currently not prepared.";
    case 515:
      return "The user chose the Cancel button or the Close command on the System menu to close the dialog box.";
    default: return "unknown error.";
  }
}

const char* VorbisErrorText(int code) {
  switch (code) {
    case OV_EREAD: return "A read from media returned an error.";
    case OV_EFAULT: return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case OV_ENOTVORBIS: return "Bitstream does not contain any Vorbis data.";
    case OV_EBADHEADER: return "Invalid Vorbis bitstream header.";
    case OV_EVERSION: return "Vorbis version mismatch.";
    default: return "unknown error.";
  }
}

void LogAcmError(const char* name, unsigned code) {
  LogPrintf("%s:ACM Error(%s): %s", kLogTag, name ? name : "", AcmErrorText(code));
}

void LogVorbisError(const char* name, int code) {
  LogPrintf("%s:Ogg/Vorbis Error(%s): %s", kLogTag, name ? name : "", VorbisErrorText(code));
}

// The caller's block, or a new zero-filled one stored in the slot.
std::uint8_t* SlotBlock(void** data, std::uint32_t bytes, bool* allocated) {
  *allocated = false;
  // Only a block made here sets the flag, which lets DropSlotBlock free it on failure without
  // touching a block the caller owns. If the allocation fails the slot stays null and the decoder
  // returns 0.
  if (!*data) {
    *data = sys::LocalAlloc(sys::LMEM_FIXED | sys::LMEM_ZEROINIT, bytes);
    *allocated = *data != nullptr;
  }
  return static_cast<std::uint8_t*>(*data);
}

void DropSlotBlock(void** data, bool allocated) {
  // LocalFree returns null on success, so the caller's slot is emptied along with the block.
  if (allocated) *data = sys::LocalFree(*data);
}

// ---- WAV: the canonical header at fixed offsets ----

std::uint32_t DecodeWav(const std::uint8_t* p, std::size_t n, sys::PCMWAVEFORMAT* format, void** data,
                        std::uint32_t limit, float gain) {
  if (n < kWaveHeaderSize) return 0;
  const std::uint16_t channels = U16(p + 22);
  const std::uint32_t rate = U32(p + 24);
  const std::uint16_t block = U16(p + 32);
  const std::uint16_t bits = U16(p + 34);
  const std::uint32_t data_size = U32(p + 40);
  if (channels == 0 || rate == 0 || block == 0) return 0;  // an empty sound
  const std::size_t present = n - kWaveHeaderSize;
  // A limit replaces the header's size even when it is larger. For a size query without a limit
  // the header's figure is returned as it stands, since LoadWaveData then reads only the 44 header
  // bytes.
  std::uint32_t count = limit ? limit : data_size;
  // The whole file was read: only the samples it holds.
  if (data && limit == 0) count = static_cast<std::uint32_t>(std::min<std::size_t>(data_size, present));
  if (count == 0) return 0;
  if (format) *format = {sys::WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits};
  if (!data) return count;
  bool allocated = false;
  std::uint8_t* out = SlotBlock(data, count, &allocated);
  if (!out) return 0;
  // With limit 1000, a header size of 400 and 300 bytes present, 300 bytes are copied and 700
  // zeroed. The zeroing matters for a caller's own block, which may hold old data.
  const std::size_t copy = std::min<std::size_t>({count, data_size, present});
  std::memcpy(out, p + kWaveHeaderSize, copy);
  std::memset(out + copy, 0, count - copy);
  if (gain != 1.0f) ApplyWaveGain(out, count, bits, gain);
  return count;
}

// ---- Ogg Vorbis through vorbisfile over a memory image ----

struct MemoryImage {
  const std::uint8_t* data;
  std::size_t size;
  // Stays within 0..size, which keeps the subtraction in ImageRead from wrapping.
  std::size_t position;
};

// Follows the contract of fread: the result counts whole items, not bytes, and 0 means the end of
// the data.
std::size_t ImageRead(void* out, std::size_t size, std::size_t count, void* source) {
  auto* image = static_cast<MemoryImage*>(source);
  if (!image) return static_cast<std::size_t>(-1);
  if (size == 0) return 0;
  // With 10 bytes left and items of 4 bytes, a request for 5 items yields 2 and moves the position
  // by 8.
  const std::size_t n = std::min(count, (image->size - image->position) / size);
  std::memcpy(out, image->data + image->position, n * size);
  image->position += n * size;
  return n;
}

// Having a working seek makes the stream seekable for vorbisfile, which ov_pcm_total needs to give
// the total length.
int ImageSeek(void* source, ogg_int64_t offset, int whence) {
  auto* image = static_cast<MemoryImage*>(source);
  if (!image) return -1;
  const auto size = static_cast<ogg_int64_t>(image->size);
  ogg_int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<ogg_int64_t>(image->position); break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  // Tested before the addition because signed overflow is undefined. A negative offset cannot
  // overflow, as base is at least 0.
  if (offset > 0 && base > INT64_MAX - offset) return -1;
  const ogg_int64_t target = base + offset;
  if (target < 0) return -1;
  // A target past the end is pulled back to the end, so the next read returns 0 items.
  image->position = static_cast<std::size_t>(std::min(target, size));
  return static_cast<int>(image->position);
}

// The bytes belong to the caller of the decoder, so there is nothing to release.
int ImageClose(void*) { return 0; }

long ImageTell(void* source) {
  auto* image = static_cast<MemoryImage*>(source);
  return image ? static_cast<long>(image->position) : -1;
}

// Opens the memory image, takes the format from the stream, fixes the output size from the limit
// or the total length, then decodes until the block is full or the stream ends. The returned count
// is what was really decoded, which can be less than a size query reported.
std::uint32_t DecodeOgg(const char* name, const std::uint8_t* p, std::size_t n, sys::PCMWAVEFORMAT* format,
                        void** data, std::uint32_t limit, float gain) {
  MemoryImage image{p, n, 0};
  const ov_callbacks callbacks = {ImageRead, ImageSeek, ImageClose, ImageTell};
  OggVorbis_File vf;
  const int opened = ov_open_callbacks(&image, &vf, nullptr, 0, callbacks);
  if (opened < 0) {
    LogVorbisError(name, opened);
    return 0;
  }
  // Declared only after a successful open, because a failed open leaves nothing to clear. From
  // here on every return releases the decoder state.
  struct Clear {
    OggVorbis_File* vf;
    ~Clear() { ov_clear(vf); }
  } clear{&vf};
  const vorbis_info* info = ov_info(&vf, -1);
  // The channel bound keeps the block size within its 16 bits: 255 channels make 510 bytes.
  if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0) return 0;
  const sys::PCMWAVEFORMAT f = Pcm16Format(static_cast<unsigned>(info->channels),
                                           static_cast<std::uint32_t>(info->rate));
  std::uint64_t size = limit;
  if (!limit) {
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (total < 0) {
      LogVorbisError(name, static_cast<int>(total));
      return 0;
    }
    // The total counts sample frames, so the byte size must be checked before multiplying. For
    // stereo, at 4 bytes a frame, more than 1073741823 frames are refused.
    if (static_cast<std::uint64_t>(total) > UINT32_MAX / f.nBlockAlign) return 0;  // no such block
    size = static_cast<std::uint64_t>(total) * f.nBlockAlign;
  }
  if (size == 0) return 0;
  if (format) *format = f;
  if (!data) return static_cast<std::uint32_t>(size);
  bool allocated = false;
  std::uint8_t* out = SlotBlock(data, static_cast<std::uint32_t>(size), &allocated);
  if (!out) return 0;
  std::uint64_t got = 0;
  int section = 0;
  while (got < size) {
    const int want = static_cast<int>(std::min<std::uint64_t>(size - got, INT_MAX));
    // One call may return far fewer bytes than asked for, hence the loop. The arguments 0, 2, 1
    // select little-endian, 16-bit, signed samples.
    const long r = ov_read(&vf, reinterpret_cast<char*>(out + got), want, 0, 2, 1, &section);
    // Both the end of the stream (0) and an error (negative) stop the loop, and the samples
    // decoded so far are kept.
    if (r <= 0) break;
    got += static_cast<std::uint64_t>(r);
  }
  if (got == 0) {
    DropSlotBlock(data, allocated);
    return 0;
  }
  if (gain != 1.0f) ApplyWaveGain(out, static_cast<std::uint32_t>(got), 16, gain);
  return static_cast<std::uint32_t>(got);
}

// ---- MPEG audio ----

// Kilobits per second by [MPEG-1 ? 0 : 1][layer 1..3 - 1][index].
constexpr std::uint16_t kMpegBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// Samples per second by [MPEG-1, MPEG-2, MPEG-2.5][index].
constexpr std::uint32_t kMpegRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Reads rate and channel count from the first frame header, which starts at p, and has the system
// decoder produce 16-bit PCM in that format. For bytes FF FB 90 00 this gives MPEG-1, layer 3, 128
// kbit/s, 44100 Hz and two channels.
std::uint32_t DecodeMpeg(const char* name, const std::uint8_t* p, std::size_t n, sys::PCMWAVEFORMAT* format,
                         void** data, std::uint32_t limit, float gain) {
  if (n < 4) {
    LogAcmError(name, sys::ACMERR_NOTPOSSIBLE);
    return 0;
  }
  const int version = !(p[1] & 0x10) ? 2 : (p[1] & 0x08) ? 0 : 1;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  // The two layer bits count downwards: 3 is layer 1, 1 is layer 3, and 0 becomes the reserved 4.
  const int layer = 4 - ((p[1] >> 1) & 3);                            // 1..3, 4 = reserved
  const int bitrate_index = p[2] >> 4;
  const int rate_index = (p[2] >> 2) & 3;
  const unsigned channels = (p[3] >> 6) == 3 ? 1 : 2;
  // The layer test has to come first, since layer 4 would index past the bitrate table. Bitrate
  // indexes 0 and 15 hold 0 in every row and are refused here, as is rate index 3, which has no
  // column in the rate table.
  if (layer > 3 || rate_index == 3 || kMpegBitrates[version == 0 ? 0 : 1][layer - 1][bitrate_index] == 0) {
    LogAcmError(name, sys::ACMERR_NOTPOSSIBLE);
    return 0;
  }
  const std::uint32_t rate = kMpegRates[version][rate_index];
  // An ID3v1 tag fills the last 128 bytes and is not audio, so it is cut off. The extra 4 in the
  // test keeps at least one frame header in front of it.
  if (n >= kId3v1Size + 4 && std::memcmp(p + n - kId3v1Size, "TAG", 3) == 0) n -= kId3v1Size;

  sys::MpegAudioDecoder decoder;
  const unsigned opened = decoder.Open(p, n, static_cast<long>(rate), static_cast<int>(channels));
  if (opened != sys::MMSYSERR_NOERROR) {
    LogAcmError(name, opened);
    return 0;
  }
  std::uint64_t count = decoder.TotalBytes();
  // Unlike in the WAV case, a limit above the decoded length is not padded: limit 5000 on a sound
  // of 3000 bytes gives 3000.
  if (limit && limit < count) count = limit;
  if (count == 0 || count > UINT32_MAX) return 0;  // no such destination block
  const sys::PCMWAVEFORMAT f = Pcm16Format(channels, rate);
  if (format) *format = f;
  if (!data) return static_cast<std::uint32_t>(count);
  bool allocated = false;
  std::uint8_t* out = SlotBlock(data, static_cast<std::uint32_t>(count), &allocated);
  if (!out) return 0;
  const std::size_t got = decoder.Read(out, static_cast<std::size_t>(count));
  // If the decoder delivers less than it announced, the rest becomes silence and the announced
  // count is still returned, so it matches the size query.
  std::memset(out + got, 0, static_cast<std::size_t>(count) - got);
  if (gain != 1.0f) ApplyWaveGain(out, static_cast<std::uint32_t>(count), 16, gain);
  return static_cast<std::uint32_t>(count);
}

}  // namespace

// Works in place, and sample sizes other than 8 and 16 bits pass through unchanged. A NaN gain is
// turned away because it would slip past the clamping comparisons and reach the integer casts.
void ApplyWaveGain(void* samples, std::uint32_t bytes, unsigned bits_per_sample, float gain) {
  if (!samples || std::isnan(gain)) return;
  auto* p = static_cast<std::uint8_t*>(samples);
  if (bits_per_sample == 16) {
    // The condition leaves out a trailing odd byte. Samples move through memcpy because the buffer
    // need not be aligned for 16-bit access.
    for (std::uint32_t i = 0; i + 1 < bytes; i += 2) {
      std::int16_t s;
      std::memcpy(&s, p + i, 2);
      const float v = static_cast<float>(s) * gain;
      // Clamped before the cast, since converting an out-of-range float to an integer is
      // undefined. A sample of 20000 at gain 2 gives 40000 and is stored as 32767.
      const std::int16_t r = v >= 32767.0f    ? std::int16_t{32767}
                             : v <= -32768.0f ? std::int16_t{-32768}
                                              : static_cast<std::int16_t>(v);
      std::memcpy(p + i, &r, 2);
    }
  } else if (bits_per_sample == 8) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
      const float v = static_cast<float>(static_cast<int>(p[i]) - 128) * gain;
      // Byte 200 at gain 2: 72 x 2 = 144, limited to 128, and 128 + 128 is clamped to 255. Byte
      // 100 at gain 0.5: -28 x 0.5 = -14, stored as 114.
      const int t = v >= 128.0f ? 128 : v <= -129.0f ? -129 : static_cast<int>(v);
      p[i] = static_cast<std::uint8_t>(std::clamp(t + 128, 0, 255));
    }
  }
}

std::uint32_t DecodeWaveData(const char* name, const std::uint8_t* file, std::size_t size,
                             sys::PCMWAVEFORMAT* format, void** data, std::uint32_t limit, float gain) {
  if (!file || size == 0) return 0;
  const std::uint8_t* p = file;
  std::size_t n = size;
  if (n >= 10 && std::memcmp(p, "ID3", 3) == 0) {
    // The tag length is stored in four bytes of 7 bits each and leaves out the 10-byte tag header.
    // Bytes 00 00 02 01 mean 2 x 128 + 1 = 257, so 267 bytes are skipped.
    const std::size_t tag = (static_cast<std::size_t>(p[6] & 0x7F) << 21 | (p[7] & 0x7F) << 14 |
                             (p[8] & 0x7F) << 7 | (p[9] & 0x7F)) + 10;
    if (tag <= n) {
      p += tag;
      n -= tag;
    }
  }
  // An MPEG frame starts with eleven set bits: a full FF byte and the top three bits of the next.
  if (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) return DecodeMpeg(name, p, n, format, data, limit, gain);
  if (n >= 3 && std::memcmp(p, "Ogg", 3) == 0) return DecodeOgg(name, p, n, format, data, limit, gain);
  // WAV is the fallback for data that carries neither of the other marks.
  return DecodeWav(p, n, format, data, limit, gain);
}

std::uint32_t LoadWaveData(const char* name, sys::PCMWAVEFORMAT* format, void** data, std::uint32_t limit,
                           float gain) {
  // The whole file for all of its samples, else the header and limit bytes.
  const std::uint64_t wanted = std::uint64_t{limit} + kWaveHeaderSize;
  // The sum is formed in 64 bits because a limit of 0xFFFFFFFF plus 44 would wrap to 43 in 32. A
  // read limit of 0 stands for the whole file, while a size query without a limit reads 44 bytes.
  const std::uint32_t read_limit =
      (data && limit == 0) ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, UINT32_MAX));
  const std::wstring wide = name ? MultiByteToWideString(name, -1, 3) : std::wstring();
  sys::LocalBlock file = LoadFileBlockW(name ? wide.c_str() : nullptr, read_limit);
  if (!file || file.size() == 0) return 0;
  return DecodeWaveData(name, file.data(), file.size(), format, data, limit, gain);
}
