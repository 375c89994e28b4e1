#include "app/entry.h"

#include "app/startup.h"

namespace varune::app {

int Run(int, char**) { return WinMain(); }

}  // namespace varune::app
