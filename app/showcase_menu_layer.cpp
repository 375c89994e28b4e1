// The gallery's "menu layer" scene: a picture fills the screen; at 1 s a
// Yes/No box opens over it, the picture dims and blurs behind the box, and
// at 2.25 s the box is answered and the picture comes back as it was.
#include <memory>

#include "app/showcase.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "sysmenu/message_box.h"

namespace varune::app::showcase {

namespace detail_showcase_menu_layer {

constexpr double kOpenAt = 1.0;
constexpr double kAnswerAt = 2.25;

class menu_layer_t : public scene_t {
 public:
  menu_layer_t() = default;
  ~menu_layer_t() override {
    if (auto open = box_.lock()) open->close(false);
    if (picture_) ReleaseListedTexture(picture_);
  }

  void advance(double seconds) override {
    const double before = time_;
    time_ += seconds;
    if (before < kOpenAt && time_ >= kOpenAt) {
      auto box = std::make_shared<sysmenu::messagebox_t>(false, "Leave the watchtower for the night?\r\nThe dusk waits behind this box.",
                                                         nullptr, 4, nullptr);
      sysmenu::push_menu(box);
      box_ = box;
    }
    if (before < kAnswerAt && time_ >= kAnswerAt) {
      if (auto open = box_.lock()) open->finish(6);
    }
  }
  void draw() override {
    // Loaded at the first draw: the first scene is made before the device.
    // A texture of its own (flag 1): the story beneath may hold one of that
    // name whose pixels come only when the story draws it.
    if (!loaded_) {
      loaded_ = true;
      const char* path = GetFilePath(CurrentDataPathTable, 18, "visual\\bg_dusk");
      if (!path || FAILED(GetTexture(path, &picture_, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED))) {
        picture_ = nullptr;
        LogPrintf("showcase: menu layer: no picture %s", path ? path : "visual\\bg_dusk");
      }
    }
    if (!picture_) return;
    // The picture as it is: textured, opaque, no depth test or write.
    graphic::modulated_stage_guard_t stage;
    graphic::render_state_guard_t z(D3DRS_ZENABLE, FALSE), z_write(D3DRS_ZWRITEENABLE, FALSE),
        blend(D3DRS_ALPHABLENDENABLE, FALSE), alpha_test(D3DRS_ALPHATESTENABLE, FALSE),
        lighting(D3DRS_LIGHTING, FALSE);
    const float dest[4] = {0.0f, 0.0f, 1280.0f, 720.0f};
    picture_->DrawQuad(dest, nullptr, 0xFFFFFFFFu, 0.0f);
  }
  D3DXVECTOR2 caption_at() const override { return {24.0f, 660.0f}; }

 private:
  D3DTexture* picture_ = nullptr;
  bool loaded_ = false;
  std::weak_ptr<sysmenu::messagebox_t> box_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_menu_layer

std::unique_ptr<scene_t> MakeMenuLayerScene() { return std::make_unique<detail_showcase_menu_layer::menu_layer_t>(); }

}  // namespace varune::app::showcase
