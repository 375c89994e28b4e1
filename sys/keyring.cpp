#include "sys/keyring.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

#include "sys/http.h"

namespace sys {
namespace detail_keyring {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.varune.Account",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

class LibsecretStore : public SecretStore {
 public:
  bool Available() override {
    // No session bus: libsecret would try to start one; say no instead.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!probed_) {
      probed_ = true;
      GError* error = nullptr;
      SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
      available_ = service != nullptr && error == nullptr;
      if (service) g_object_unref(service);
      if (error) g_error_free(error);
    }
    return available_;
  }

  bool Store(std::string_view name, std::string_view label, std::string_view secret) override {
    if (!Available()) return false;
    const std::string n(name), l(label);
    std::string s(secret);
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), s.c_str(), nullptr,
                                                   &error, "name", n.c_str(), nullptr);
    SecureZero(s);
    if (error) g_error_free(error);
    return ok != FALSE;
  }

  bool Lookup(std::string_view name, std::string* secret, bool* found) override {
    *found = false;
    secret->clear();
    if (!Available()) return false;
    const std::string n(name);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "name", n.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      if (value) secret_password_free(value);
      return false;
    }
    if (value) {
      *found = true;
      secret->assign(value);
      secret_password_free(value);
    }
    return true;
  }

  bool Clear(std::string_view name) override {
    if (!Available()) return false;
    const std::string n(name);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "name", n.c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return false;
    }
    return true;
  }

 private:
  std::mutex lock_;
  bool probed_ = false;
  bool available_ = false;
};

SecretStore*& test_store() {
  static SecretStore* store = nullptr;
  return store;
}

}  // namespace detail_keyring

SecretStore& CurrentSecretStore() {
  if (SecretStore* s = detail_keyring::test_store()) return *s;
  static detail_keyring::LibsecretStore store;
  return store;
}

SecretStore* SetSecretStoreForTest(SecretStore* store) {
  SecretStore* previous = detail_keyring::test_store();
  detail_keyring::test_store() = store;
  return previous;
}

}  // namespace sys
