/*
 * Stores a secret in the desktop keyring as Base64 text and turns it back into bytes on lookup.
 * Storing, finding and removing first ask available(), which probes the session bus once and
 * remembers the answer. The blocking libsecret calls run beside a watchdog thread that cancels
 * them when the time limit passes, so a stuck service surfaces as an error. A lookup that matches
 * nothing is a normal empty result, kept apart from failure.
 */
#include "shell/platform/keyring_secret.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "util/base64.hpp"

namespace shell {
namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching along with the attributes, so
// renaming it would hide items already stored.
const SecretSchema kSchema = {"com.zennick.AppLock",
                              SECRET_SCHEMA_NONE,
                              {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"vault", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

constexpr const char* kSecretsName = "org.freedesktop.secrets";

struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() { g_clear_error(&error); }
  std::string text() const { return error ? error->message : "unknown keyring failure"; }
};

// Cancels `cancellable` when `timeout` passes before the guard goes away: libsecret's calls are
// synchronous D-Bus calls without a deadline of their own.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lock(mutex_);
          // Returns false only if the limit passed with done_ still unset. The predicate is tested
          // before sleeping, so a guard destroyed before the thread gets here causes neither a
          // wait nor a cancel.
          if (!done_cv_.wait_for(lock, timeout, [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so the thread cannot miss the change between testing done_ and going
      // to sleep.
      done_ = true;
    }
    done_cv_.notify_all();
    // The thread uses the cancellable and these members, so it must end before they do; callers
    // declare the cancellable before the guard.
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Declared last, because the thread may use the other members as soon as it is constructed.
  std::thread thread_;
};

struct CancellableOwner {
  GCancellable* c = g_cancellable_new();
  ~CancellableOwner() { g_object_unref(c); }
};

// A session bus this process can reach without starting one.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

bool bus_answers_for(GDBusConnection* bus, const char* method, std::chrono::milliseconds timeout) {
  ErrorOwner err;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      std::string_view(method) == "NameHasOwner" ? g_variant_new("(s)", kSecretsName) : nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &err.error);
  if (!reply) return false;
  bool found = false;
  if (std::string_view(method) == "NameHasOwner") {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    found = owned;
  } else {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
      if (std::string_view(name) == kSecretsName) found = true;
    }
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return found;
}

}  // namespace

SecretServiceKeyring::SecretServiceKeyring(std::string app_id, std::chrono::milliseconds timeout)
    : app_id_(std::move(app_id)), timeout_(timeout) {}

bool SecretServiceKeyring::available() {
  if (available_) return *available_;
  // Recorded before probing, so the early returns below are remembered as a no and later calls do
  // not wait again.
  available_ = false;
  if (!session_bus_configured()) return false;
  CancellableOwner cancel;
  Deadline deadline(cancel.c, timeout_);
  ErrorOwner err;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel.c, &err.error);
  if (!bus) return false;
  // A service that is not running but that the bus can start also counts. Each query has its own
  // limit, so with the default 3 seconds a first call can wait about 9: connecting, then two
  // queries.
  available_ = bus_answers_for(bus, "NameHasOwner", timeout_) ||
               bus_answers_for(bus, "ListActivatableNames", timeout_);
  g_object_unref(bus);
  return *available_;
}

Status<> SecretServiceKeyring::store(const std::string& vault_id, std::span<const uint8_t> secret) {
  if (!available()) return Error{"no Secret Service"};
  // libsecret takes NUL-terminated text and raw bytes may contain zeros; as Base64, 32 bytes
  // become 44 characters.
  std::string text = util::base64::encode(secret);
  CancellableOwner cancel;
  ErrorOwner err;
  gboolean stored = FALSE;
  {
    Deadline deadline(cancel.c, timeout_);
    // An existing item with the same attributes is updated, not duplicated.
    stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Zennick 应用锁",
                                        text.c_str(), cancel.c, &err.error, "application",
                                        app_id_.c_str(), "vault", vault_id.c_str(), nullptr);
  }
  secret_password_wipe(text.data());
  if (!stored) return Error{err.text()};
  return Unit{};
}

Result<std::optional<util::SecretBytes>> SecretServiceKeyring::find(const std::string& vault_id) {
  if (!available()) return Error{"no Secret Service"};
  CancellableOwner cancel;
  ErrorOwner err;
  gchar* found = nullptr;
  {
    Deadline deadline(cancel.c, timeout_);
    found = secret_password_lookup_sync(&kSchema, cancel.c, &err.error, "application",
                                        app_id_.c_str(), "vault", vault_id.c_str(), nullptr);
  }
  // A null result can mean failure or no such item; only the error tells them apart, so it is
  // tested first.
  if (err.error) return Error{err.text()};
  if (!found) return std::optional<util::SecretBytes>();
  auto decoded = util::base64::decode(found);
  secret_password_free(found);
  if (!decoded) return Error{"the keyring's item is damaged"};
  util::SecretBytes bytes(decoded.value().begin(), decoded.value().end());
  std::fill(decoded.value().begin(), decoded.value().end(), 0);
  return std::optional<util::SecretBytes>(std::move(bytes));
}

Status<> SecretServiceKeyring::remove(const std::string& vault_id) {
  if (!available()) return Error{"no Secret Service"};
  CancellableOwner cancel;
  ErrorOwner err;
  {
    Deadline deadline(cancel.c, timeout_);
    secret_password_clear_sync(&kSchema, cancel.c, &err.error, "application", app_id_.c_str(),
                               "vault", vault_id.c_str(), nullptr);
  }
  // The call also returns FALSE when nothing matched, so only the error is checked and removing an
  // absent item succeeds.
  if (err.error) return Error{err.text()};
  return Unit{};
}

}  // namespace shell
