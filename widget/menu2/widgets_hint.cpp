// Balloon hints of the widget container: at most one hint for the whole
// toolkit, a request counting down or a balloon on screen; any change of
// the widget order takes it away.
#include <cmath>
#include <string>

#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "widget/menu2/widgets.h"

namespace menu2 {

namespace detail_widgets_hint {

std::uint32_t& request_counter() {
  static std::uint32_t counter = 0;
  return counter;
}

std::uint32_t next_request_id() {
  std::uint32_t& counter = request_counter();
  // Zero stands for "no hint" in RequestBalloon's result, in shownId and in the holders, so a
  // counter that wraps past 4294967295 goes on with 1.
  if (++counter == 0) ++counter;
  return counter;
}

}  // namespace detail_widgets_hint

void CWidgets::balloon_hint_reset() {
  balloonRequest.reset();
  hintBalloon.reset();
  shownId = 0;
}

std::uint32_t CWidgets::RequestBalloon(const char* text, float x, float y) {
  balloon_hint_reset();
  if (!BalloonEnable || !text || !*text) return 0;
  // The factory runs later, from UpdateBalloonHint, when the caller's buffer may be gone, so it
  // captures its own copy of the text.
  std::string copy(text);
  auto factory = [copy](long bx, long by) {
    const int saved = TextureLoadDivisor;
    const unsigned one = 1;
    // The divisor outlives this call, so it is 1 just while the balloon is created and is then put
    // back; a saved value below 1 comes back as 1.
    SetTextureLoadDivisor(&one);
    BalloonPtr made(CBalloon::Create(static_cast<int>(bx), static_cast<int>(by), copy.c_str()));
    const unsigned back = saved < 1 ? 1u : static_cast<unsigned>(saved);
    SetTextureLoadDivisor(&back);
    return made;
  };
  balloon_hint_reset();
  if (!BalloonEnable) return 0;
  auto request = std::make_unique<BalloonRequest>();
  request->id = detail_widgets_hint::next_request_id();
  request->factory = std::move(factory);
  request->x = x;
  request->y = y;
  // BalloonTime is in milliseconds: 500 waits 0.5 seconds, and a negative value counts as no
  // delay.
  request->delay = BalloonTime < 0 ? 0.0 : BalloonTime / 1000.0;
  const std::uint32_t id = request->id;
  balloonRequest = std::move(request);
  // Pending widget changes are worked off before the snapshot, so that only later ones make
  // UpdateBalloonHint drop this request.
  ProcessDirty();
  orderSnapshot = changeCounter;
  return id;
}

// Acts only when the holder's id matches the balloon on screen or the waiting request, so a stale
// holder leaves a newer hint alone. The id becomes 0 either way, which makes a second call
// harmless.
void CWidgets::CancelBalloonHint(BalloonHintHolder& holder) {
  if (holder.id != 0) {
    if (hintBalloon && shownId == holder.id) {
      balloon_hint_reset();
    } else if (balloonRequest && balloonRequest->id == holder.id) {
      balloonRequest.reset();
    }
  }
  holder.id = 0;
}

void CWidgets::UpdateBalloonHint(double seconds) {
  if (balloonRequest) {
    balloonRequest->delay -= seconds;
    if (balloonRequest->delay <= 0.0) {
      if (BalloonEnable) {
        const long bx = static_cast<long>(std::trunc(balloonRequest->x + 0.5f));
        const long by = static_cast<long>(std::trunc(balloonRequest->y + 0.5f));
        BalloonPtr made = balloonRequest->factory ? balloonRequest->factory(bx, by) : BalloonPtr{};
        hintBalloon = std::move(made);
        if (hintBalloon) {
          hintBalloon->flags |= CBalloon::kOwnerDrawn;
          shownId = balloonRequest->id;
        } else {
          shownId = 0;
        }
      } else {
        hintBalloon.reset();
        shownId = 0;
      }
      balloonRequest.reset();
      // Creating the balloon may itself alter the widget order; the new snapshot takes that in, or
      // the check below would remove the balloon in the same call.
      ProcessDirty();
      orderSnapshot = changeCounter;
    }
  }
  if (balloonRequest || hintBalloon) {
    ProcessDirty();
    if (orderSnapshot != changeCounter || !BalloonEnable) {
      orderSnapshot = changeCounter;
      balloon_hint_reset();
    }
  }
}

void CWidgets::DrawBalloonHint() {
  if (!hintBalloon) return;
  IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device) return;
  varune::graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE), zw(D3DRS_ZWRITEENABLE, FALSE);
  varune::graphic::render_state_guard_t zf(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  varune::graphic::render_state_guard_t at(D3DRS_ALPHATESTENABLE, TRUE), af(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  varune::graphic::render_state_guard_t ar(D3DRS_ALPHAREF, 0);
  varune::graphic::filter_guard_t filter(D3DTEXF_POINT);
  const float depth = QuadDepth;
  // The old depth has to go back after the balloon, or later quads would be drawn at 0 too.
  QuadDepth = 0.0f;
  hintBalloon->Draw();
  QuadDepth = depth;
}

}  // namespace menu2
