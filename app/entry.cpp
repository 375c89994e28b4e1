#include "app/entry.h"

#include "platform/log.h"
#include "sys/file.h"

namespace varune::app {

int Run(int, char**) {
  // Until the shell lands: open the log, start it empty and say so.
  const std::wstring& path = LogOpen();
  std::wstring folder = path.substr(0, path.find_last_of(L'/'));
  sys::CreateDirectories(folder);
  {
    sys::File empty;
    empty.Open(path, sys::FileMode::CreateAlways);
  }
  LogPrintf("varune: started; the shell is not built yet, exiting.");
  return 0;
}

}  // namespace varune::app
