// Fuzz target of the online answers: any bytes through the login answer,
// the update answer (status and entries) and the screenshot post's answer,
// with the limits the readers promise checked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/online.h"

// Feeds the same text to three independent parsers and aborts when a result breaks its limits. The
// login and upload answers come back as values, but the update entries collect in a shared table,
// which has to be emptied around each run. No parser has to accept the input; only the shape of
// its result is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ServerAnswer login = ParseLoginAnswer(text);
  if (login.params.size() > 128) std::abort();
  // An answer without a code must carry no parameters and the fixed message "Error".
  if (!login.has_code && (!login.params.empty() || login.message != "Error")) std::abort();
  for (const auto& [key, value] : login.params) {
    if (key.size() > size || value.size() > size) std::abort();
    // A key without '=' means that a line such as "a=b=c" can only be split at its first '='.
    if (key.find('=') != std::string::npos) std::abort();
  }

  const ServerAnswer upload = ParseUploadAnswer(text);
  if (!upload.params.empty() || (upload.has_code && upload.message.size() > size)) std::abort();
  (void)UploadNotice(true, upload);

  // Cleared here and again at the end, so that entries from one input cannot be blamed on another.
  UpdateEntries().clear();
  UpdateLatest latest;
  (void)UpdateStatus(text);
  ReadUpdateEntries(text, &latest);
  for (const auto& [id, value] : UpdateEntries()) {
    if (id < 0 || id > kUpdateExec || value.size() > size) std::abort();
  }
  (void)UpdateVersionText(latest[kUpdateName], UpdateVersionOf(latest));
  UpdateEntries().clear();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const std::string& s :
       {std::string("100 OK\na=1\nb=\n"), std::string("100 OK\r\nnickname=Taro\r\nrank=3\r\n"),
        std::string("101\nname=N\nmajor=1\nminor=5\nrevision=2\nfile=https://h/a\nfile=https://h/b\nexec=b\n"),
        std::string("101\r\nNAME=x\r\nfiles=y\r\nmajor=65537\r\n"), std::string("150 Too large\r\n"),
        std::string("=\n==\r\n=x\n"), std::string(" \r\n")})
    seeds.emplace_back(s.begin(), s.end());
  std::string many = "100 OK\n";
  // 140 lines, more than the 128 parameters the login check allows; the key is the same each time.
  for (int i = 0; i < 140; ++i) many += "k=v\n";
  seeds.emplace_back(many.begin(), many.end());
  return seeds;
}
