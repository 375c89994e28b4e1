#pragma once
// Opening a web page, a mail or a folder with the desktop's own handler
// (ShellExecute's "open"): the one place that starts another program for
// that. `xdg-open` is started with posix_spawnp and an argument vector of
// its own (never a shell string); the child gets no descriptor of ours but
// the standard three and its own session. xdg-open hands the target over and
// ends, or ends with an error status when it finds no program for it (3,
// "no method available") or the program failed (4): its end is waited for a
// short while, so that such a failure is told; a program it keeps running
// (a browser started anew without a desktop) counts as handed over, and
// xdg-open is reaped in the background.
//
// Allowed targets:
//   https://<host>[/...] or http://<host>[/...]   a web page (no user or
//                          password part)
//   mailto:<address>[?...] a mail to write
//   an existing folder, as an absolute path or a file:// URL of one
//   an existing file under the program's "doc" folder (the manual), as an
//   absolute path
// Anything else is refused: other schemes (javascript, file URLs of files,
// …), relative paths, other files, texts that begin with "-" (an option)
// and texts with control characters.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

enum class OpenResult { Opened, Refused, Failed };

// The argument xdg-open gets for an allowed target ("" when refused): the
// target as given, a folder URL turned into its path.
std::string AllowedOpenTarget(std::string_view target);

// Why a start failed: the spawn's error (ENOENT: no xdg-open), or 0 and the
// status xdg-open ended with (3: no program for the target).
struct OpenFailure {
  int spawn_error = 0;
  int status = 0;
};
OpenResult OpenWithDesktop(std::string_view target, OpenFailure* why = nullptr);

// Test seam: gets the argument vector instead of a started program; its
// answer stands for posix_spawnp's (0: started and handed over). Empty: the
// real spawn.
using OpenerSpawn = std::function<int(const std::vector<std::string>& argv)>;
void SetOpenerSpawnForTest(OpenerSpawn spawn);

// Starts a program of our own (an absolute path to an existing file) with
// an argument vector (argv[0] is the path): posix_spawn, never a shell. 0
// with *process set, or the spawn's error (ENOENT when there is no such
// file). The opener's test seam gets the vector instead (*process is then
// 0, which counts as ended).
int SpawnProgram(const std::vector<std::string>& argv, long* process);
// True once the program has ended (it is reaped then); 0 has ended.
bool ProgramEnded(long process);
// Stops watching a program that still runs (it is reaped when it ends).
void ReleaseProgram(long process);

}  // namespace sys
