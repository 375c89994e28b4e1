#pragma once
// The blurred backdrop: the screen area behind a rectangle is copied from
// the back buffer into one shared texture and drawn back nine times with
// small offsets and falling opacity, before the owner draws on top.
// Each backdrop keeps the picture its taps made; while the screen under it,
// its rectangle and its opacity stay the same, that picture is drawn once
// instead of the nine taps. Whether the screen stayed the same is read back
// and compared, unless the device's signature of the back buffer (what was
// drawn into it this frame) is the one of the last read. When a small part of the screen under it
// changed, the taps make that part of the picture again, and only that
// part of the screen is copied again into the shared texture.
#include <cstdint>
#include <memory>

#include "render/texture.h"

namespace menu2 {

class bokeh_t {
 public:
  class shared_t {
   public:
    shared_t();
    ~shared_t();
    shared_t(const shared_t&) = delete;
    shared_t& operator=(const shared_t&) = delete;

    std::shared_ptr<D3DTexture> texture;
    bool dirty = true;
    std::int32_t neededHalfWidth = 0;
    std::int32_t neededHalfHeight = 0;
    // How many times some backdrop copied the screen into the texture.
    std::uint64_t copies = 0;
  };

  bokeh_t();
  virtual ~bokeh_t();
  bokeh_t(const bokeh_t&) = delete;
  bokeh_t& operator=(const bokeh_t&) = delete;

  // Puts a bokeh_t into the slot when it holds none, then draws.
  static bool ensure(std::shared_ptr<bokeh_t>& slot, int left, int top, int right, int bottom, float opacity);
  // Draws the backdrop behind (left, top, right, bottom) with the opacity;
  // false when nothing could be drawn.
  bool Draw(float left, float top, float right, float bottom, float opacity);

  // The one shared state while some backdrop lives (null otherwise).
  static shared_t* Shared();
  // How many times, in this process, some backdrop drew its nine taps.
  static std::uint64_t TapPasses();
  // How many times, in this process, some backdrop read the screen under it
  // back (a frame whose back buffer the device's signature shows unchanged
  // reads nothing).
  static std::uint64_t ReadBacks();

  std::shared_ptr<shared_t> shared;
  shared_t* sharedRaw;

 private:
  struct cache_t;
  static void OnReset(int phase, int ok, void* context);
  std::unique_ptr<cache_t> cache_;
};

}  // namespace menu2
