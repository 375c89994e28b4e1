#pragma once
// SDL's "disk" audio driver for the life of the object, writing into the
// given file. Without SDL_DISKAUDIOFILE the driver would write
// "sdlaudio.raw" into the working folder, so the two are only set together.
// The sound device is shut before the variables are restored, also when a
// test stops early.
#include <string>

#include "platform/sound.h"
#include "tests/sys/scoped_env.h"

namespace testsupport {

class DiskAudio {
 public:
  explicit DiskAudio(const std::string& output_file)
      : output_("SDL_DISKAUDIOFILE", output_file), driver_("SDL_AUDIODRIVER", "disk") {}
  ~DiskAudio() { DirectSound::Shutdown(); }
  DiskAudio(const DiskAudio&) = delete;
  DiskAudio& operator=(const DiskAudio&) = delete;

 private:
  ScopedEnv output_;
  ScopedEnv driver_;
};

}  // namespace testsupport
