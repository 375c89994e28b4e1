#pragma once
// The top of the program-wide widget stack as the battle asks it: the
// front widget, or null when the stack is empty. Until the widget stack
// answers it, the stand-in logs once and answers null.
#include <functional>

namespace varune::battle {

using widget_top_query_t = std::function<const void*()>;

const void* widget_stack_top();
// An empty query puts the stand-in back.
void install_widget_top_query(widget_top_query_t query);

}  // namespace varune::battle
