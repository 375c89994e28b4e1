#pragma once
// The draw ledger: while it lives, every draw from the program-wide xorshift
// is written down by its kind ("EffectRandom", "random_unit_float",
// "global_xorshift_next", ...), one entry per draw, in order; and the
// generator's state can be taken and put back, so that a test replays the
// same draws by hand.
#include <string>
#include <vector>

#include "vlib/global_xorshift.h"

namespace testsupport {

class DrawLedger {
 public:
  DrawLedger() : previous_(varune::set_xorshift_observer(Note)), saved_(varune::global_xorshift_state()) {
    current_ = this;
  }
  ~DrawLedger() {
    varune::set_xorshift_observer(previous_);
    current_ = nullptr;
  }
  DrawLedger(const DrawLedger&) = delete;
  DrawLedger& operator=(const DrawLedger&) = delete;

  // The state when the ledger was made (or last snapshot), and back to it.
  void Snapshot() { saved_ = varune::global_xorshift_state(); }
  void Restore() const { varune::global_xorshift_seed(saved_); }

  // The kinds in order, space separated, runs of one kind written "kind×n".
  std::string Text() const {
    std::string out;
    for (std::size_t i = 0; i < draws.size();) {
      std::size_t j = i;
      while (j < draws.size() && draws[j] == draws[i]) ++j;
      out += (out.empty() ? "" : " ") + draws[i] + (j - i > 1 ? "x" + std::to_string(j - i) : "");
      i = j;
    }
    return out;
  }

  std::vector<std::string> draws;

 private:
  static void Note(varune::xorshift_draw_t kind) {
    if (current_) current_->draws.push_back(varune::xorshift_draw_name(kind));
  }
  static inline DrawLedger* current_ = nullptr;
  varune::xorshift_observer_t previous_;
  varune::xorshift128_t saved_;
};

}  // namespace testsupport
