#pragma once
// Sound file decoding: one WAV (canonical 44-byte header), Ogg Vorbis or
// MPEG audio file to PCM in memory, told apart by their first bytes; an
// ID3v2 tag in front is skipped. Keeps no state: any thread may call it.
#include <cstddef>
#include <cstdint>

#include "sys/audio_format.h"

// Decodes the sound file name (narrow, CP932).
//  format: receives the decoded format when not null.
//  data:   null for the format and size only; else the caller's block
//          pointer: when it is null a zero-filled LocalAlloc block of the
//          byte count is allocated and stored there (the caller frees it
//          with LocalFree), otherwise the samples are written into the
//          caller's block, which must be large enough.
//  limit:  0 for the whole sound, else the most PCM bytes wanted (a WAV
//          file gives exactly that many, zeros after its data).
//  gain:   linear factor applied to 8- and 16-bit samples (1.0: none).
// Returns the PCM byte count, 0 on failure.
std::uint32_t LoadWaveData(const char* name, sys::PCMWAVEFORMAT* format, void** data,
                           std::uint32_t limit, float gain);

// The decoding step of LoadWaveData over the bytes it read from the file
// (the whole file, or its first limit + 44 bytes); name is used in log
// lines only.
std::uint32_t DecodeWaveData(const char* name, const std::uint8_t* file, std::size_t size,
                             sys::PCMWAVEFORMAT* format, void** data, std::uint32_t limit,
                             float gain);

// Multiplies 8-bit (unsigned, centred on 128) or 16-bit samples by gain in
// single precision, truncating toward zero and clamping.
void ApplyWaveGain(void* samples, std::uint32_t bytes, unsigned bits_per_sample, float gain);
