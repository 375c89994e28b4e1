/*
 * Builds batches of countdown nodes held through their virtual base. Each starts at 1e300, so
 * ordinary steps leave it unchanged and done stays false.
 */
#include "bench/virtual_nodes.h"

namespace benchsupport {

plain_node_t::~plain_node_t() = default;

namespace {

struct plain_wait_t final : plain_node_t {
  void advance(double dt) override {
    remaining -= dt;
    // Written as a negation so that a NaN remainder also ends the wait.
    if (!(remaining > 0.0)) done = true;
  }
  double remaining = 1e300;
  bool done = false;
};

}  // namespace

std::vector<std::unique_ptr<plain_node_t>> make_plain_waits(int count) {
  std::vector<std::unique_ptr<plain_node_t>> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) nodes.push_back(std::make_unique<plain_wait_t>());
  return nodes;
}

}  // namespace benchsupport
