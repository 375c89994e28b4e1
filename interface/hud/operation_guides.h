#pragma once
// The operation guides that scripts show (_BTL_SetOperationGuide): a list
// of key-table pictures that fade in and out by wall-clock time. The story
// scene steps and draws them every frame after its own layers.
#include <deque>
#include <memory>

namespace varune::Interface {

class manual_draw_t;

// The guides in the order they were shown.
std::deque<std::shared_ptr<manual_draw_t>>& operation_guides();
// Hides every shown guide (fading when fade_time > 1/60 s) and, with show,
// adds a new one placed at `ratio` of the free height (NaN: 0.55).
void set_operation_guide(bool show, float ratio, double fade_time);
// Every guide disappears at once.
void clear_operation_guides();
// True while the list holds a guide that is not finished.
bool is_operation_guide();
// Advances one guide's fade and draws it; true when it is finished (or
// empty) and should leave the list.
bool step_operation_guide(const std::shared_ptr<manual_draw_t>& guide);
// step_operation_guide for every guide in list order, erasing the finished.
void step_operation_guides();

}  // namespace varune::Interface
