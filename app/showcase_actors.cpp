// The gallery's "actors" scene: battle actors of the demo's unit sprite set
// on a generated floor, drawn with the demo battle's stage pieces, with the
// presentation core and a 3-D holder. One runs four cells to and fro in the
// floor's widest room with the camera following it, one floats, one hops on
// the spot; the camera's follow shows in the still ones sliding by.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/showcase_hud.h"
#include "interface/actors/actor.h"
#include "interface/actors/motion.h"
#include "interface/actors/registry.h"
#include "render/field_port_registration.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "vlib/field_port.h"
#include "vlib/holder_3d.h"

namespace varune::app::showcase {

namespace detail_showcase_actors {

constexpr Interface::UNIT_ID kRunner = 1, kFloater = 2, kHopper = 3;
// The demo battle's stage: its floor and wall pieces and its light.
constexpr const char* kStage = "map\\demo";

class actors_t : public hud_scene_t {
 public:
  actors_t() : saved_port_(graphic::field_port()) {
    // The camera lives in the field port's settings records.
    RegisterFieldPort();
    holder_ = std::make_unique<core::has_3d_t>();
    const stratum::floor_seed_t seed = stratum::floor_seed_from({0x2545F491u, 0x9E3779B9u, 0x7F4A7C15u, 0x1234567u});
    if (floor_.build_floor(seed, 0, 0, 0, 0, nullptr)) {
      holder_->load_field([this, seed](core::field_work_t& work) {
        return floor_->assemble_stage(work, seed, 0, kStage);
      });
      from_ = widest_room_start();
    }
    presentation_->holder3d = holder_.get();
    presentation_->record.floor = &floor_;
    add(kRunner, 2, from_);
    add(kFloater, 3, {from_.x + 2, from_.y + 2});
    add(kHopper, 2, {from_.x + 3, from_.y - 2});
    look_at(Interface::cell_to_world(from_));
    Interface::set_focus(*presentation_, kRunner);
    run();
  }
  ~actors_t() override {
    actors_.clear();
    presentation_.reset();
    holder_.reset();
    graphic::field_port() = saved_port_;
  }

  void advance(double seconds) override {
    time_ += seconds;
    if (!leg_ || leg_->finished) run();
    if (time_ >= next_hop_) {
      next_hop_ += 1.0;
      const Interface::cell_t at{from_.x + 3, from_.y - 2};
      presentation_->main_node()->push(Interface::make_toss(presentation_.get(), kHopper, at, 6.0f, 0.5, 0.6));
    }
    step_core(seconds);
    holder_->camera->step(seconds);
  }

  void draw() override { holder_->draw_3d([] {}, [](int) {}); }

 private:
  // Two cells in from the top left of the widest room, so that the runner's
  // four cells and the others' places lie on its floor.
  Interface::cell_t widest_room_start() const {
    stratum::cell_rect_t widest{10, 10, 10, 10};
    for (std::uint32_t r = 0; r < floor_->room_count; ++r) {
      const stratum::cell_rect_t b = floor_->room_rect(r);
      if (b.x1 - b.x0 > widest.x1 - widest.x0) widest = b;
    }
    return {widest.x0 + 1, widest.y0 + 2};
  }
  void add(Interface::UNIT_ID unit, std::int32_t row, Interface::cell_t cell) {
    auto record = std::make_shared<Interface::unit_actor_init_t>();
    record->unit = unit;
    record->actor_kind = row;
    record->x = cell.x;
    record->y = cell.y;
    record->direction = 2;
    record->marker_kind = 1;
    record->world = 1;
    if (auto made = Interface::add_actor(*presentation_, record)) actors_.push_back(std::move(made));
  }
  // The next leg of the runner: four cells east, then back west.
  void run() {
    const Interface::cell_t to{out_ ? from_.x : from_.x + 4, from_.y};
    out_ = !out_;
    leg_ = Interface::make_run(presentation_.get(), kRunner, to, 0.3);
    presentation_->main_node()->push(leg_);
  }
  // The camera 30 units from the point, 0.6 rad above the ground.
  void look_at(const D3DXVECTOR3& p) {
    core::view_state_t& view = *holder_->camera;
    const graphic::settings_view_t now = view.values();
    if (!now.camera) return;
    const float camera[6] = {p.x, p.y, p.z, 0.0f, 0.6f, 30.0f};
    const float perspective[4] = {0.8f, 1280.0f / 720.0f, 1.0f, 500.0f};
    std::copy(camera, camera + 6, now.camera);
    std::copy(perspective, perspective + 4, now.perspective);
    graphic::raw_camera_t& target = view.make_raw_camera();
    std::copy(camera, camera + 3, target.target);
    target.axis = camera[3];
    target.angle = camera[4];
    target.distance = camera[5];
    view.make_perspective() = graphic::FLDPERS{perspective[0], perspective[1], perspective[2], perspective[3]};
  }

  graphic::field_port_t saved_port_;
  std::unique_ptr<core::has_3d_t> holder_;
  stratum::floor_holder_t floor_;
  std::vector<std::shared_ptr<Interface::actor_t>> actors_;
  std::shared_ptr<Interface::run_t> leg_;
  Interface::cell_t from_{10, 10};
  bool out_ = false;
  double time_ = 0.0;
  double next_hop_ = 0.5;
};

}  // namespace detail_showcase_actors

std::unique_ptr<scene_t> MakeActorsScene() { return std::make_unique<detail_showcase_actors::actors_t>(); }

}  // namespace varune::app::showcase
