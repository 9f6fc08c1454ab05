/*
 * Keeps generic-password items in the Secret Service through libsecret, each item found by its
 * service and account attributes. Every public operation runs through withConnection, which holds
 * a mutex, connects the session bus and a service proxy on demand, and runs one search-then-act
 * step on the service. statusOf maps libsecret, D-Bus and GIO errors to keychain status codes. A
 * status that suggests the service went away drops the proxy, so that one retry can run on a fresh
 * one. Adds go to the default collection, and updates and deletes act on every matching item.
 */
#include "Platform/SecretServiceKeychain.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

namespace Platform {
namespace {

// Deleters that let unique_ptr release GLib objects, errors, hash tables and secret values.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Every stored secret carries this content type, so its bytes are kept as opaque binary.
constexpr const char* binaryContentType = "application/octet-stream";

// The outcome of one step: a status, and the value when the step succeeded.
template <class T>
struct Step {
    KeychainStatus status;
    // Meaningful only when status is success; otherwise it is left empty or null.
    T value;
};

// A failure with no status of its own: the status alone would hide its cause, so it is reported.
KeychainStatus unexpected(const GError& error) {
    // The mapped status, internalComponent, drops the error's domain, code and message, so they
    // are printed to stderr here.
    std::fprintf(stderr, "zembly: Secret Service error (%s %d): %s\n",
                 g_quark_to_string(error.domain), error.code, error.message);
    return Keychain::internalComponent;
}

// Locked, missing and duplicate items map to their own statuses. D-Bus errors that mean nothing
// answers on the bus, and a closed stream, become notAvailable. Every other error is logged and
// becomes internalComponent.
KeychainStatus statusOf(const GError& error) {
    if (error.domain == SECRET_ERROR) {
        switch (error.code) {
        case SECRET_ERROR_IS_LOCKED:
            return Keychain::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return Keychain::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS:
            return Keychain::duplicateItem;
        default:
            return unexpected(error);
        }
    }
    if (error.domain == G_DBUS_ERROR) {
        switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FAILED:
            return Keychain::notAvailable;
        default:
            return unexpected(error);
        }
    }
    if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CLOSED) {
        return Keychain::notAvailable;
    }
    return unexpected(error);
}

// The session bus, held for as long as the keychain uses it: the process-wide connection that
// libsecret shares is closed when its last user lets go, and could be handed out again closed.
Step<GObjectPtr<GDBusConnection>> connectToBus() {
    GError* rawError = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    GErrorPtr error(rawError);
    // Any failure to reach the session bus counts as notAvailable, whatever the error says.
    if (error || !bus) {
        return {Keychain::notAvailable, nullptr};
    }
    // A session bus that goes away must end the keychain calls, not the process.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return {Keychain::success, std::move(bus)};
}

// A service proxy of this keychain's own, with an open session for transferring secrets. (The
// process-wide one of libsecret would keep a service that was not there when first asked for.)
Step<GObjectPtr<SecretService>> openService() {
    GError* rawError = nullptr;
    // Opening a session is needed before secret values can be sent or received. Any failure here
    // is reported as notAvailable.
    GObjectPtr<SecretService> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
    GErrorPtr error(rawError);
    if (error || !service) {
        return {Keychain::notAvailable, nullptr};
    }
    return {Keychain::success, std::move(service)};
}

AttributesPtr attributesOf(const KeychainItemAddress& address) {
    // The table owns copies of keys and values, freed with g_free when it is unreferenced.
    AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(address.service.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(address.account.c_str()));
    return attributes;
}

SecretValuePtr binaryValueOf(std::span<const std::uint8_t> data) {
    // An empty span may have a null data pointer, so a static byte gives secret_value_new a valid
    // pointer while the length stays 0.
    static constexpr char noData = 0;
    const auto* bytes = data.empty() ? &noData : reinterpret_cast<const gchar*>(data.data());
    return SecretValuePtr(
        secret_value_new(bytes, static_cast<gssize>(data.size()), binaryContentType));
}

// Every item of the service with exactly this address, their secrets loaded where unlocked.
// A locked match makes the whole step fail: unlocking would need the user.
Step<std::vector<GObjectPtr<SecretItem>>> findItems(SecretService& service,
                                                    const KeychainItemAddress& address) {
    const auto attributes = attributesOf(address);
    // SEARCH_ALL returns every match rather than one, and LOAD_SECRETS fetches the secret values
    // so that copyMatching can read them from the item.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    GError* rawError = nullptr;
    GList* list =
        secret_service_search_sync(&service, nullptr, attributes.get(), flags, nullptr, &rawError);
    GErrorPtr error(rawError);
    std::vector<GObjectPtr<SecretItem>> items;
    // The items go into owning pointers before the error is checked, so they are released on every
    // path.
    for (GList* node = list; node != nullptr; node = node->next) {
        items.emplace_back(static_cast<SecretItem*>(node->data));
    }
    // Frees only the list nodes; the vector now holds the item references.
    g_list_free(list);
    if (error) {
        return {statusOf(*error), {}};
    }
    for (const auto& item : items) {
        // A locked item has no loaded secret and could only be used after the user unlocks it.
        if (secret_item_get_locked(item.get())) {
            return {Keychain::interactionNotAllowed, {}};
        }
    }
    return {Keychain::success, std::move(items)};
}

KeychainStatus createItem(SecretService& service, const KeychainItemAddress& address,
                          std::span<const std::uint8_t> data) {
    GError* rawError = nullptr;
    // A null collection with no error means no default alias is set, which is noDefaultKeychain.
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        &service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
    if (GErrorPtr error(rawError); error) {
        return statusOf(*error);
    }
    if (!collection) {
        return Keychain::noDefaultKeychain;
    }
    // Creating an item in a locked collection would need the user to unlock it.
    if (secret_collection_get_locked(collection.get())) {
        return Keychain::interactionNotAllowed;
    }
    const auto attributes = attributesOf(address);
    const auto value = binaryValueOf(data);
    // The item's label is the service name. SECRET_ITEM_CREATE_NONE does not replace anything, so
    // duplicates are kept out by the search in addItem.
    GObjectPtr<SecretItem> item(secret_item_create_sync(
        collection.get(), nullptr, attributes.get(), address.service.c_str(), value.get(),
        SECRET_ITEM_CREATE_NONE, nullptr, &rawError));
    if (GErrorPtr error(rawError); error) {
        return statusOf(*error);
    }
    // A null item without an error is still reported as a failure.
    return item ? Keychain::success : Keychain::internalComponent;
}

// As findItems, where finding no item is itemNotFound.
Step<std::vector<GObjectPtr<SecretItem>>> findSomeItems(SecretService& service,
                                                        const KeychainItemAddress& address) {
    auto found = findItems(service, address);
    // A search that succeeds with no matches becomes itemNotFound, which update, delete and read
    // report to their callers.
    if (found.status == Keychain::success && found.value.empty()) {
        found.status = Keychain::itemNotFound;
    }
    return found;
}

// Runs a libsecret call on each item; the status of the first call that fails.
template <class Call>
KeychainStatus forEachItem(const std::vector<GObjectPtr<SecretItem>>& items, Call call) {
    for (const auto& item : items) {
        GError* rawError = nullptr;
        // The call reports failure through the error pointer. Items before a failing one have
        // already been changed, and later ones are not tried.
        call(item.get(), &rawError);
        if (GErrorPtr error(rawError); error) {
            return statusOf(*error);
        }
    }
    return Keychain::success;
}

// These overloads let withConnection read the status of either result type.
KeychainStatus statusOf(KeychainStatus status) {
    return status;
}
KeychainStatus statusOf(const KeychainReadResult& result) {
    return result.status;
}

template <class Result>
Result failure(KeychainStatus status) {
    // A failed read carries no data.
    if constexpr (std::is_same_v<Result, KeychainReadResult>) {
        return {status, std::nullopt};
    } else {
        return status;
    }
}

// What a service that went away, or restarted and forgot our session, answers.
bool mayBeGone(KeychainStatus status) {
    // Unknown errors also map to internalComponent, so a real failure of that kind costs one retry
    // as well.
    return status == Keychain::notAvailable || status == Keychain::internalComponent;
}

} // namespace

// Caches the bus and the service proxy between calls; it is used only under the keychain's mutex.
class SecretServiceKeychain::Connection {
public:
    // The service, connected first when it is not (or no longer) connected.
    Step<SecretService*> service() {
        // A closed bus makes the proxy built on it stale, so the proxy is dropped and both are
        // connected again.
        if (!bus_ || g_dbus_connection_is_closed(bus_.get())) {
            service_.reset();
            auto bus = connectToBus();
            if (bus.status != success) {
                return {bus.status, nullptr};
            }
            bus_ = std::move(bus.value);
        }
        // A proxy dropped after a failure is reopened on the bus that is still open.
        if (!service_) {
            auto opened = openService();
            if (opened.status != success) {
                return {opened.status, nullptr};
            }
            service_ = std::move(opened.value);
        }
        return {success, service_.get()};
    }

    bool hasService() const { return service_ != nullptr; }
    void dropService() { service_.reset(); }

private:
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<SecretService> service_;
};

// Nothing is connected until the first operation asks for the service.
SecretServiceKeychain::SecretServiceKeychain() : connection_(std::make_unique<Connection>()) {
}
SecretServiceKeychain::~SecretServiceKeychain() = default;

template <class Operation>
auto SecretServiceKeychain::withConnection(Operation operation) {
    using Result = std::invoke_result_t<Operation&, SecretService&>;
    // Serialises all operations and every change to the cached connection.
    std::lock_guard lock(mutex_);
    // Records whether this call opens the proxy itself; a failure on a proxy opened in this call
    // gets no retry.
    bool fresh = !connection_->hasService();
    for (;;) {
        const auto service = connection_->service();
        if (service.status != success) {
            return failure<Result>(service.status);
        }
        Result result = operation(*service.value);
        if (!mayBeGone(statusOf(result))) {
            return result;
        }
        connection_->dropService();
        // For example, a cached proxy whose service restarted answers internalComponent. The proxy
        // is dropped and the loop runs once more on a new one. If the new one fails the same way,
        // its result is returned, so there are at most two attempts.
        if (fresh) {
            return result;
        }
        fresh = true;
    }
}

KeychainStatus SecretServiceKeychain::addItem(const KeychainItemAddress& address,
                                              std::span<const std::uint8_t> data) {
    return withConnection([&](SecretService& service) -> KeychainStatus {
        // The search comes first because createItem does not replace an existing item.
        // duplicateItem lets save fall back to updateItem.
        const auto existing = findItems(service, address);
        if (existing.status != success) {
            return existing.status;
        }
        if (!existing.value.empty()) {
            return duplicateItem;
        }
        return createItem(service, address, data);
    });
}

KeychainReadResult SecretServiceKeychain::copyMatching(const KeychainItemAddress& address) {
    return withConnection([&](SecretService& service) -> KeychainReadResult {
        const auto found = findSomeItems(service, address);
        if (found.status != success) {
            return {found.status, std::nullopt};
        }
        // Only the first match is read; any further matches are ignored here.
        const SecretValuePtr value(secret_item_get_secret(found.value.front().get()));
        // An item whose secret was not loaded is reported as success with no data, which read
        // turns into corruptedData.
        if (!value) {
            return {success, std::nullopt};
        }
        gsize length = 0;
        const auto* bytes =
            reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
        // The bytes are copied into SecretBytes before the secret value is unreferenced at the end
        // of the step.
        return {success, SecretBytes(std::span(bytes, length))};
    });
}

KeychainStatus SecretServiceKeychain::updateItem(const KeychainItemAddress& address,
                                                 std::span<const std::uint8_t> data) {
    return withConnection([&](SecretService& service) -> KeychainStatus {
        const auto found = findSomeItems(service, address);
        if (found.status != success) {
            return found.status;
        }
        const auto value = binaryValueOf(data);
        // Every match gets the new bytes, in search order, stopping at the first failure.
        return forEachItem(found.value, [&](SecretItem* item, GError** error) {
            secret_item_set_secret_sync(item, value.get(), nullptr, error);
        });
    });
}

KeychainStatus SecretServiceKeychain::deleteItem(const KeychainItemAddress& address) {
    return withConnection([&](SecretService& service) -> KeychainStatus {
        const auto found = findSomeItems(service, address);
        if (found.status != success) {
            return found.status;
        }
        // Deletes every item with this address, stopping at the first failure.
        return forEachItem(found.value, [](SecretItem* item, GError** error) {
            secret_item_delete_sync(item, nullptr, error);
        });
    });
}

} // namespace Platform
