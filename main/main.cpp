/*
 * Passes the command line unchanged to the application's Run, whose result becomes the process
 * exit code.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return varune::app::Run(argc, argv); }
