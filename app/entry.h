#pragma once

namespace varune::app {

// The program: start-up, message loop and shutdown (the command line is not
// read). Returns the exit code.
int Run(int argc, char** argv);

}  // namespace varune::app
