/*
 * Creates the program statics, then runs WinMain and returns its result.
 */
#include "app/entry.h"

#include "app/program_statics.h"
#include "app/startup.h"

namespace varune::app {

int Run(int, char**) {
  CreateProgramStatics();
  return WinMain();
}

}  // namespace varune::app
