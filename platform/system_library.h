#pragma once
// System libraries loaded from the system folder only, and the text of a
// byte count for log reports.
#include <cstdint>

#include "sys/library.h"

// The library of that file name from the system folder, never through the
// search path. An empty or null name: null with ERROR_BAD_ARGUMENTS.
sys::HMODULE LoadSystemLibrary(const char* file_name);
// "kernel32.dll" and "mlang.dll", each loaded once and freed at exit.
sys::HMODULE GetKernel32Module();
sys::HMODULE GetMlangModule();
// kernel32's SetDllDirectoryA when it exports one, else 0.
int CallSetDllDirectory(const char* path);

// "1023byte", "1KB", "1.50MB", … The text lives in one of four buffers of
// the calling thread, used in turn: a fifth call reuses the first buffer.
const char* ByteCountText(std::uint64_t count);
// The same with a leading "-" for a negative count.
const char* SignedByteCountText(std::int64_t count);
