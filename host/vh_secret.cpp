/*
 * Stores, reads and removes byte values in the desktop Secret Service through libsecret's
 * synchronous calls, each item found by the same three string attributes of one schema; every
 * function frees the GError and answers only a boolean.
 */
#include "host/vh_secret.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* schema() {
    // The attribute list ends with a null-named entry; these three names must match the ones
    // passed to every call below.
    static const SecretSchema s = {"org.vantrel.Keychain",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"game", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

}  // namespace

bool vh_secret_available() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // The error is freed without being reported: only whether a service object came back counts,
    // and that reference is released at once.
    if (error) g_error_free(error);
    if (!service) return false;
    g_object_unref(service);
    return true;
}

bool vh_secret_store(const vh_secret_name& name, const uint8_t* data, size_t size) {
    // The value holds the bytes with their content type and is released after the store whether it
    // succeeded or not.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data), gssize(size), "application/octet-stream");
    GError* error = nullptr;
    const std::string label = name.service + " " + name.game + " " + name.key;
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                          nullptr, &error, "service", name.service.c_str(), "game",
                                                          name.game.c_str(), "key", name.key.c_str(), nullptr);
    secret_value_unref(value);
    if (error) g_error_free(error);
    return ok;
}

bool vh_secret_lookup(const vh_secret_name& name, size_t max_size, std::vector<uint8_t>& value) {
    GError* error = nullptr;
    SecretValue* found = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", name.service.c_str(),
                                                            "game", name.game.c_str(), "key", name.key.c_str(), nullptr);
    if (error) g_error_free(error);
    // A missing item and a failed lookup both come back as null; value is left untouched whenever
    // false is answered.
    if (!found) return false;
    gsize n = 0;
    const gchar* bytes = secret_value_get(found, &n);
    // Empty values are refused as well as oversized ones: with a max_size of 64, both 0 and 65
    // bytes answer false.
    const bool ok = n > 0 && n <= max_size;
    if (ok) value.assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + n);
    secret_value_unref(found);
    return ok;
}

bool vh_secret_clear(const vh_secret_name& name) {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", name.service.c_str(),
                                                        "game", name.game.c_str(), "key", name.key.c_str(), nullptr);
    // No matching item gives removed false without an error, and is still reported as a failure.
    const bool failed = error != nullptr || !removed;
    if (error) g_error_free(error);
    return !failed;
}
