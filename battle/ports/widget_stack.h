#pragma once
// The top of the program-wide widget stack as the battle asks it: the
// front widget, or null when the stack is empty. Only the battle's
// menu-open flag asks it, and nothing in the game sets that flag, so the
// program installs no query: the base logs once and answers null.
#include <functional>

namespace varune::battle {

using widget_top_query_t = std::function<const void*()>;

const void* widget_stack_top();
// An empty query puts the stand-in back.
void install_widget_top_query(widget_top_query_t query);

}  // namespace varune::battle
