// The software mixer, one output period of 1024 frames: voices at the
// output rate and at half of it (interpolated), with volume and pan; and
// decoding a WAV file with a gain.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave.h"
#include "sys/audio.h"
#include "sys/local_alloc.h"

namespace {

// Sets up state.range(0) looping voices once, then times only Pull. Since the output is pulled by
// hand, one iteration is exactly one 1024-frame period.
void BM_MixPeriod(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  sys::SetAudioManualPull(true);
  std::unique_ptr<sys::SoundDevice> device;
  if (sys::DirectSoundCreate8(nullptr, &device) != sys::DS_OK) {
    state.SkipWithError("no audio driver");
    return;
  }
  std::vector<std::unique_ptr<sys::SoundBuffer>> buffers;
  for (int i = 0; i < state.range(0); ++i) {
    // Even voices run at 44100 Hz and odd ones at 22050 Hz, so Arg(1) mixes no half-rate voice and
    // Arg(8) mixes four of each.
    sys::PCMWAVEFORMAT f{sys::WAVE_FORMAT_PCM, 2, i % 2 ? 22050u : 44100u, 0, 4, 16};
    f.nAvgBytesPerSec = f.nSamplesPerSec * 4;
    sys::DSBUFFERDESC desc;
    desc.dwFlags = sys::DSBCAPS_CTRLVOLUME | sys::DSBCAPS_CTRLPAN;
    desc.dwBufferBytes = 44100 * 4;
    // The descriptor only points at f, so the buffer must be created before this loop pass ends.
    desc.lpwfxFormat = &f;
    std::unique_ptr<sys::SoundBuffer> b;
    device->CreateSoundBuffer(desc, &b);
    b->SetVolume(-300);
    b->SetPan(200);
    b->Play(0, 0, sys::DSBPLAY_LOOPING);
    buffers.push_back(std::move(b));
  }
  std::vector<std::int16_t> out(2 * 1024);
  for (auto _ : state) {
    device->Pull(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // An item is one frame of one voice: 8 voices give 8192 items per period.
  state.SetItemsProcessed(state.iterations() * 1024 * state.range(0));
  // The buffers go before the device that created them.
  buffers.clear();
  device.reset();
  sys::SetAudioManualPull(false);
}
BENCHMARK(BM_MixPeriod)->Arg(1)->Arg(8)->Arg(32);

void BM_DecodeWavWithGain(benchmark::State& state) {
  const std::uint32_t bytes = 44100 * 4;
  // The canonical header: 16-bit stereo, 44100 Hz, one second.
  std::string file =
      std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data", 40);
  // Appends the data size in little-endian order: 176400 is 0x0002B110, stored as 10 B1 02 00.
  // That completes the 44-byte header.
  for (int i = 0; i < 4; ++i) file += static_cast<char>(bytes >> (8 * i));
  file.resize(44 + bytes, '\x11');
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data());
  for (auto _ : state) {
    void* data = nullptr;
    benchmark::DoNotOptimize(DecodeWaveData("bench.wav", p, file.size(), nullptr, &data, 0, 2.0f));
    // Freed on each pass, or every iteration would leave a decoded second of sound behind; the
    // timing includes it.
    sys::LocalFree(data);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DecodeWavWithGain);

}  // namespace

BENCHMARK_MAIN();
