// The Secret Service through libsecret: one item per credential in the
// default collection, found by its single attribute "target", whoever
// stored it.

#include "platform/vault.hpp"

#include <libsecret/secret.h>

#include <mutex>

#include <fmt/format.h>

namespace tovik::platform {

namespace {

// Items carry the single attribute "target". The Secret Service calls are
// used without a schema: libsecret's schema-based calls would add an
// "xdg:schema" attribute of their own to every item.
GHashTable* target_attributes(const std::string& target) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    return attributes;
}

// libsecret's synchronous calls each spin a private main loop on the calling
// thread; one at a time keeps them from interleaving on the shared bus
// connection in ways the library does not promise to handle.
std::mutex& vault_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string take_error(GError* error) {
    std::string text = fmt::format("{} (os error {})", error->message ? error->message : "", error->code);
    g_error_free(error);
    return text;
}

}  // namespace

Result<std::optional<std::string>> vault_read(const std::string& target) {
    std::lock_guard lock(vault_mutex());
    GHashTable* attributes = target_attributes(target);
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(nullptr, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        if (value) secret_value_unref(value);
        return Failure{take_error(error)};
    }
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret;
    if (bytes && length > 0) secret.assign(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

Status vault_write(const std::string& target, const std::string& user_name, std::string_view secret) {
    std::lock_guard lock(vault_mutex());
    // secret_value_new copies the bytes into the library's own memory, which
    // it clears when the value is released.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    GHashTable* attributes = target_attributes(target);
    GError* error = nullptr;
    // An item with the same attributes is replaced, not duplicated.
    const gboolean stored = secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                      user_name.c_str(), value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (error) return Failure{take_error(error)};
    if (!stored) return Failure{"Secret Service did not store the item (os error 0)"};
    return ok_status();
}

Status vault_delete(const std::string& target) {
    std::lock_guard lock(vault_mutex());
    GHashTable* attributes = target_attributes(target);
    GError* error = nullptr;
    // FALSE without an error means that no item matched: already gone.
    secret_service_clear_sync(nullptr, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) return Failure{take_error(error)};
    return ok_status();
}

}  // namespace tovik::platform
