#pragma once
// The baseline of the timeline benchmark: nodes with a virtual advance,
// made in a translation unit of their own, so that the compiler of the
// caller does not know their type and every call through them stays an
// indirect call (made where it can see the type, the loop was inlined).
#include <memory>
#include <vector>

namespace benchsupport {

struct plain_node_t {
  virtual ~plain_node_t();
  virtual void advance(double dt) = 0;
};

// `count` waits that never finish (each counts a remaining time down).
std::vector<std::unique_ptr<plain_node_t>> make_plain_waits(int count);

}  // namespace benchsupport
