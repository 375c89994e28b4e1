#pragma once
// A keyring in memory for the online tests; `available` false stands for a
// machine without a keyring service.
#include <map>
#include <string>
#include <string_view>

#include "sys/keyring.h"

namespace testsupport {

class MemoryKeyring : public sys::SecretStore {
 public:
  bool Available() override { return available; }
  bool Store(std::string_view name, std::string_view, std::string_view secret) override {
    if (!available) return false;
    secrets[std::string(name)] = std::string(secret);
    return true;
  }
  bool Lookup(std::string_view name, std::string* secret, bool* found) override {
    *found = false;
    if (!available) return false;
    const auto it = secrets.find(std::string(name));
    if (it != secrets.end()) {
      *found = true;
      *secret = it->second;
    }
    return true;
  }
  bool Clear(std::string_view name) override {
    if (!available) return false;
    secrets.erase(std::string(name));
    return true;
  }
  bool available = true;
  std::map<std::string, std::string> secrets;
};

}  // namespace testsupport
