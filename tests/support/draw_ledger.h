#pragma once
// The draw ledger: while it lives, every draw from the program-wide xorshift
// is written down by its kind ("EffectRandom", "random_unit_float",
// "global_xorshift_next", ...), one entry per draw, in order, and by its
// letter (E EffectRandom, U random_unit_float, U* the same over
// [0, 0.99999994), I global_int_draw, F global_float_draw, X a raw step);
// and the generator's state can be taken and put back, so that a test
// replays the same draws by hand.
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
  std::string Text() const { return Runs(draws); }
  // The letters the same way ("E U*x2 X").
  std::string Letters() const { return Runs(letters); }
  static const char* Letter(varune::xorshift_draw_t kind) {
    switch (kind) {
      case varune::xorshift_draw_t::effect_random: return "E";
      case varune::xorshift_draw_t::unit_float: return "U";
      case varune::xorshift_draw_t::unit_float_below_one: return "U*";
      case varune::xorshift_draw_t::int_draw: return "I";
      case varune::xorshift_draw_t::float_draw: return "F";
      case varune::xorshift_draw_t::next: return "X";
    }
    return "?";
  }

  std::vector<std::string> draws;
  std::vector<std::string> letters;

 private:
  static std::string Runs(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size();) {
      std::size_t j = i;
      while (j < items.size() && items[j] == items[i]) ++j;
      out += (out.empty() ? "" : " ") + items[i] + (j - i > 1 ? "x" + std::to_string(j - i) : "");
      i = j;
    }
    return out;
  }
  static void Note(varune::xorshift_draw_t kind) {
    if (!current_) return;
    current_->draws.push_back(varune::xorshift_draw_name(kind));
    current_->letters.push_back(Letter(kind));
  }
  static inline DrawLedger* current_ = nullptr;
  varune::xorshift_observer_t previous_;
  varune::xorshift128_t saved_;
};

}  // namespace testsupport
