/*
 * Keeps secrets through libsecret, which is opened at run time. CurrentSecretStore hands out the
 * replacement set for tests, or else one process-wide LibsecretStore. Its Store, Lookup and Clear
 * go through Available first, which loads the function pointers and probes the service once; the
 * pointers may be called only after it has answered true.
 */
#include "sys/keyring.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "sys/http.h"

namespace sys {
namespace detail_keyring {

// The schema name and the "name" attribute together identify an item, so changing either would
// leave items already stored out of reach. The null-named entry ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.varune.Account",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// libsecret and the GLib below it are loaded on first use, not at start:
// most runs never touch the password store.
struct Libsecret {
  decltype(&secret_service_get_sync) service_get_sync = nullptr;
  decltype(&secret_password_store_sync) store_sync = nullptr;
  decltype(&secret_password_lookup_sync) lookup_sync = nullptr;
  decltype(&secret_password_clear_sync) clear_sync = nullptr;
  decltype(&secret_password_free) password_free = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;

  // False when the library or one of its functions is missing.
  bool Load() {
    // The handle is not closed, which keeps the pointers valid for the rest of the run. The two g_
    // functions are found through it too, since dlsym also searches the library's dependencies.
    void* lib = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto get = [lib](auto* fn, const char* name) {
      *fn = reinterpret_cast<std::remove_reference_t<decltype(*fn)>>(dlsym(lib, name));
      return *fn != nullptr;
    };
    // Every function is looked up, also after a missing one.
    const bool found[] = {get(&service_get_sync, "secret_service_get_sync"),
                          get(&store_sync, "secret_password_store_sync"),
                          get(&lookup_sync, "secret_password_lookup_sync"),
                          get(&clear_sync, "secret_password_clear_sync"),
                          get(&password_free, "secret_password_free"),
                          get(&object_unref, "g_object_unref"),
                          get(&error_free, "g_error_free")};
    for (const bool f : found) {
      if (!f) return false;
    }
    return true;
  }
};

class LibsecretStore : public SecretStore {
 public:
  bool Available() override {
    // No session bus: libsecret would try to start one; say no instead.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // The probe runs once and its answer stays, so a service that starts later is not noticed. The
    // bus check above is repeated on each call.
    if (!probed_) {
      probed_ = true;
      if (!lib_.Load()) return false;
      GError* error = nullptr;
      SecretService* service = lib_.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
      available_ = service != nullptr && error == nullptr;
      if (service) lib_.object_unref(service);
      if (error) lib_.error_free(error);
    }
    return available_;
  }

  bool Store(std::string_view name, std::string_view label, std::string_view secret) override {
    if (!Available()) return false;
    const std::string n(name), l(label);
    // A copy of its own gives libsecret a NUL-terminated string and can be wiped right after the
    // call.
    std::string s(secret);
    GError* error = nullptr;
    // The attributes are variadic name and value pairs, which must end with a null pointer.
    const gboolean ok = lib_.store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), s.c_str(), nullptr, &error,
                                        "name", n.c_str(), nullptr);
    SecureZero(s);
    if (error) lib_.error_free(error);
    return ok != FALSE;
  }

  bool Lookup(std::string_view name, std::string* secret, bool* found) override {
    *found = false;
    secret->clear();
    if (!Available()) return false;
    const std::string n(name);
    GError* error = nullptr;
    gchar* value = lib_.lookup_sync(schema(), nullptr, &error, "name", n.c_str(), nullptr);
    // The error decides, not the value: a null value without an error means only that no item
    // matched.
    if (error) {
      lib_.error_free(error);
      if (value) lib_.password_free(value);
      return false;
    }
    if (value) {
      *found = true;
      secret->assign(value);
      lib_.password_free(value);
    }
    return true;
  }

  bool Clear(std::string_view name) override {
    if (!Available()) return false;
    const std::string n(name);
    GError* error = nullptr;
    // The return value is dropped because it is also false when no item matched, which counts as
    // success here; only an error makes Clear fail.
    lib_.clear_sync(schema(), nullptr, &error, "name", n.c_str(), nullptr);
    if (error) {
      lib_.error_free(error);
      return false;
    }
    return true;
  }

 private:
  std::mutex lock_;
  Libsecret lib_;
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

// The pointer is kept but not owned, so the given store must stay alive until it is replaced.
SecretStore* SetSecretStoreForTest(SecretStore* store) {
  SecretStore* previous = detail_keyring::test_store();
  detail_keyring::test_store() = store;
  return previous;
}

}  // namespace sys
