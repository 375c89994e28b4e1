/*
 * Wraps each pass over a subtree in a child draw context on the stack, so the node's transform,
 * filter, blend and opacity reach its children, and the guards end with the pass.
 */
#include "vlib/draw_children.h"

namespace varune::draw {

has_bone_t::has_bone_t(std::int32_t priority, float depth)
    : node_t(priority, depth), transform(graphic::identity_matrix()) {}

void has_bone_t::prepare(draw_context_t& parent) {
  // Made afresh for each pass, so changes to the node's fields apply next time.
  draw_context_t state(parent, transform, filter, blend, alpha);
  prepare_children(state, parent);
}

void has_bone_t::draw(draw_context_t& parent) {
  draw_context_t state(parent, transform, filter, blend, alpha);
  draw_self(state, parent);
}

void has_bone_t::prepare_children(draw_context_t&, draw_context_t&) {}

void has_children_t::prepare_children(draw_context_t& state, draw_context_t&) { children.prepare_all(state); }

void has_children_t::draw_self(draw_context_t& state, draw_context_t&) { children.draw_all(state); }

}  // namespace varune::draw
