/*
 * Stores small values under text keys in whichever platform key store was last installed, through
 * the account client's keychain handler. Each call builds a fresh acctkit_keychain_handler over
 * the installed store, so set_store takes effect on the next operation.
 */
#include "tellum/tl_skeychain_handler.h"

#include "zorsystem/platform/acct_keychain.h"

const char* const tl_skeychain_handler::machine_key = "com.tellum.machine_key";

namespace {

// The store shared by every operation; it stays null until set_store runs.
zor_kchain_interface* g_store = nullptr;

}  // namespace

// The items have the account client's limits; the operations are its own.
static_assert(tl_skeychain_handler::max_key_chars == acctkit_keychain_handler::max_key_chars, "key limit");
// The account client's handler enforces the limits, so these constants must match its own or the
// header would misstate what is refused.
static_assert(tl_skeychain_handler::max_value_bytes == size_t(acctkit_keychain_handler::max_value_bytes),
              "value limit");

void tl_skeychain_handler::set_store(zor_kchain_interface* store) { g_store = store; }

zor_kchain_interface* tl_skeychain_handler::store() { return g_store; }

bool tl_skeychain_handler::key_ok(const std::string& key) { return acctkit_keychain_handler::key_ok(key); }

bool tl_skeychain_handler::save_keychain_value(const std::string& key, const std::string& value) {
    return acctkit_keychain_handler(g_store).save_keychain_value(key, value);
}

bool tl_skeychain_handler::load_keychain_value(const std::string& key, std::string& value) {
    return acctkit_keychain_handler(g_store).load_keychain_value(key, value);
}

bool tl_skeychain_handler::delete_keychain(const std::string& key) {
    return acctkit_keychain_handler(g_store).delete_keychain(key);
}
