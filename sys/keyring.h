#pragma once
// Secrets in the desktop keyring (the Secret Service, through libsecret):
// one text per name, stored under the product's attributes. Without a
// session bus or a keyring service every call answers false at once, so the
// caller keeps the secret for the run only. Secrets are never logged.
#include <string>
#include <string_view>

namespace sys {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Whether a keyring service answers.
  virtual bool Available() = 0;
  // Replaces the secret of the name.
  virtual bool Store(std::string_view name, std::string_view label, std::string_view secret) = 0;
  // true with *found false when the keyring holds nothing for the name.
  virtual bool Lookup(std::string_view name, std::string* secret, bool* found) = 0;
  virtual bool Clear(std::string_view name) = 0;
};

// libsecret, unless a test set another store.
SecretStore& CurrentSecretStore();
// Test seam: replaces the store (null restores libsecret); returns the
// previous replacement.
SecretStore* SetSecretStoreForTest(SecretStore* store);

}  // namespace sys
