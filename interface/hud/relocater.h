#pragma once
// The valet gauges' relocation pass, deferred to the first advance after a
// request (or run at once by a flush): the gauges sorted into rows under
// the DP gauge, which comes with the first valet and slides out after the
// last one.
#include <memory>

#include "vlib/advancer.h"
#include "vlib/driver.h"
#include "vlib/suicider.h"

namespace varune::Interface {

class cockpit_t;

class valet_relocater_t : public advancer::node_t,
                          public suicider::node_t,
                          public suicider::has_on_suicide,
                          public driver::has_on_drive_t {
 public:
  valet_relocater_t(cockpit_t* cockpit, bool immediate);

  // Both only remove the relocater, which runs the pass.
  void advance(const inputter::state_t& step) override;
  bool on_drive() override;
  void on_suicide(bool by_owner) override;

  cockpit_t* cockpit;
  std::weak_ptr<cockpit_t> cockpit_life;  // the pass is skipped once the cockpit is gone
  bool pending = true;
  bool immediate;

 private:
  void run_pass();
};

}  // namespace varune::Interface
