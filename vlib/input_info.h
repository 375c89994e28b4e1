#pragma once
// The step input records of a scene. The direction and cursor records are
// defined with the step input; the step record only points at the cursor.

namespace varune::input_info {

struct input_inf_t {
  struct cursor_t;
};

}  // namespace varune::input_info
