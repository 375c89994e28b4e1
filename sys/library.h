#pragma once
// System libraries by their Windows file names. Only the names of a fixed
// list are known; each stands for a module of stand-in functions (looked up
// by their Windows export names) and, where Linux has the counterpart, a
// real library that is opened by its full path in the system library
// folders, never through the search path. Anything else is not found.
#include <string>

#include "sys/error.h"

namespace sys {

struct Module;
using HMODULE = Module*;
using FARPROC = void (*)();

// As LoadLibrary of the file in the system folder: case-insensitive name,
// ".dll" implied when there is no extension; a name with a folder in it is
// not found. Null with ERROR_MOD_NOT_FOUND (or ERROR_BAD_ARGUMENTS for an
// empty name). Each load counts a reference.
HMODULE LoadSystemModule(const char* file_name);
// The export of that name, or null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Drops a reference; the real library is closed with the last one.
bool FreeLibrary(HMODULE module);

// The system library folder (where the real libraries are looked for).
std::string SystemDirectory();

}  // namespace sys
