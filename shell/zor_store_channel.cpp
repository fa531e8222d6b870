/*
 * Keeps one process-wide channel that downloads a library package from the game's
 * ChannelLibraryURL, has vh_signed_load check it against the build's public key and a version
 * floor, and forwards the game's login, payment and user-center calls to the library's entry
 * table. The library calls back through mhost, whose context is the delegate; the host_ functions
 * pass those calls on. The calls go default_config, then setup, then start; the download answer is
 * posted to the main loop, where load_package runs. shutdown raises a generation counter so a
 * download still in flight loads nothing, unloads the library and forgets the delegate and config.
 */
#include "shell/zor_store_channel.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_prefs.h"
#include "platform/zor_game_folder.h"
#include "platform/zor_service_settings.h"
#include "host/vh_runloop.h"
#include "host/vh_signed_library.h"
#include "shell/zor_store_channel_build.h"

namespace {

constexpr const char* k_version_key = "channel_library_version";

zor_store_channel_delegate* delegate_of(void* context) {
    return static_cast<zor_store_channel_delegate*>(context);
}

// Each host_ callback drops the call while the context is null (from construction until setup, and
// again after shutdown); a null token reaches the delegate as "".
void host_login_success(void* context, const char* token, uint64_t ticket) {
    if (context) delegate_of(context)->channel_login_success(token ? token : "", ticket);
}
void host_logged_off(void* context) {
    if (context) delegate_of(context)->channel_logged_off();
}
void host_payment_result(void* context, int32_t code) {
    if (context) delegate_of(context)->channel_payment_result(code);
}
void host_user_center_shown(void* context) {
    if (context) delegate_of(context)->channel_user_center_shown();
}
void host_user_center_closed(void* context) {
    if (context) delegate_of(context)->channel_user_center_closed();
}

acct_http_transport* transport() {
    // Never deleted, so the transport stays valid for the whole process.
    static acct_http_transport* shared = new acct_http_transport();  // lives as long as the process
    return shared;
}

}  // namespace

zor_store_channel* zor_store_channel::instance() {
    static zor_store_channel* shared = new zor_store_channel();
    return shared;
}

zor_store_channel::zor_store_channel() {
    mhost.context = nullptr;
    mhost.login_success = host_login_success;
    mhost.logged_off = host_logged_off;
    mhost.payment_result = host_payment_result;
    mhost.user_center_shown = host_user_center_shown;
    mhost.user_center_closed = host_user_center_closed;
}

zor_store_channel::config zor_store_channel::default_config(const zor_game& game) {
    const zor_store_channel_build& build = zor_store_channel_build_values();
    config c;
    c.app_id = build.app_id;
    c.app_key = build.app_key;
    std::string key;
    // The key is kept only when the hex decodes; an empty public_key later makes start refuse the
    // channel.
    if (vh_signed_key_from_hex(build.public_key_hex, vh_signed_public_key_bytes, &key)) c.public_key = key;
    c.min_version = build.min_version;
    c.library_url = game.setting("ChannelLibraryURL");
    // Without a data folder no version file is kept, and the floor is only the build's
    // min_version.
    if (!game.folders.data.empty()) c.version_file = game.folders.data + "/channel.json";
    return c;
}

void zor_store_channel::setup(zor_store_channel_delegate* delegate, const config& c) {
    mdelegate = delegate;
    mconfig = c;
    mhost.context = delegate;
    // A library that is already loaded is set up again with the new delegate and keys; before a
    // load, load_package does this step.
    if (mapi) mapi->setup(&mhost, mconfig.app_id, mconfig.app_key.c_str());
}

uint32_t zor_store_channel::floor_version() const {
    uint32_t floor = mconfig.min_version;
    if (!mconfig.version_file.empty()) {
        acct_prefs kept(mconfig.version_file);
        const auto v = kept.get(k_version_key);
        // The stored version raises the floor only when it is an unsigned number above min_version
        // that fits 32 bits: min 3 and stored 7 give 7, a stored 2^32 is ignored.
        if (v.is_number_unsigned() && v.get<uint64_t>() > floor && v.get<uint64_t>() <= 0xffffffffu)
            floor = uint32_t(v.get<uint64_t>());
    }
    return floor;
}

bool zor_store_channel::start() {
    // While a download is pending, or after a load, nothing new starts; a failed download resets
    // mstarted to false, so a later call retries.
    if (mstarted || mapi) return mstarted;
    // A game without a channel configures no URL: nothing to say then.
    if (mconfig.library_url.empty()) return false;
    if (mconfig.public_key.size() != vh_signed_public_key_bytes) {
        acct_log("store channel: no signing key in this build; the channel stays off");
        return false;
    }
    acct_http_request req;
    req.method = "GET";
    req.url = mconfig.library_url;
    req.timeout_ms = 120000;
    // shutdown increments mgeneration, so an answer carrying the old value is dropped.
    const uint64_t generation = mgeneration;
    const bool ok = transport()->submit(req, [this, generation](const acct_http_response& r) {
        // Loaded on the main thread, where every other call of the channel runs.
        const acct_http_response answer = r;
        vh_runloop::main_loop()->post([this, answer, generation] {
            // A download the ended game began loads nothing into the next.
            if (generation != mgeneration) return;
            if (answer.error != ACCT_HTTP_OK || answer.status != 200) {
                acct_log("store channel: library download failed (transport %d, status %ld)", answer.error,
                         answer.status);
                mstarted = false;
                return;
            }
            load_package(answer.body);
        });
    });
    // When submit refuses the request, mstarted stays false and start may be tried again.
    if (!ok) acct_log("store channel: library URL refused (https only)");
    mstarted = ok;
    return ok;
}

int zor_store_channel::load_package(const std::string& package) {
    // Once a library is loaded, a second package is ignored and reported as success.
    if (mapi) return VH_SIGNED_OK;
    uint32_t version = 0;
    int result = VH_SIGNED_BAD_KEY;
    std::string error;
    // The floor is read at load time, so a version stored by an earlier run refuses any older
    // package.
    void* handle = vh_signed_load(package, mconfig.public_key, floor_version(), &version, &result, &error);
    if (!handle) {
        acct_log("store channel: library refused: %s", acct_log_safe(error).c_str());
        return result;
    }
    auto entry = reinterpret_cast<zor_channel_entry_fn>(dlsym(handle, ZOR_CHANNEL_ENTRY));
    const zor_channel_api* api = entry ? entry() : nullptr;
    // The ABI version must match and every function the channel forwards to must be present;
    // otherwise the handle is closed.
    if (!api || api->abi_version != ZOR_CHANNEL_ABI_VERSION || !api->setup || !api->login || !api->logout ||
        !api->show_user_center || !api->pay || !api->handle_payment_return || !api->confirm_login) {
        acct_log("store channel: library has no usable entry");
        dlclose(handle);
        return VH_SIGNED_LOAD_FAILED;
    }
    if (api->setup(&mhost, mconfig.app_id, mconfig.app_key.c_str()) != 0) {
        acct_log("store channel: library set-up failed");
        return VH_SIGNED_LOAD_FAILED;  // its code may hold state; it stays loaded but unused
    }
    mapi = api;
    mlibrary = handle;
    mversion = version;
    // Only a newer version is written, so within this code the stored floor never goes down.
    if (!mconfig.version_file.empty() && version > floor_version()) {
        acct_prefs kept(mconfig.version_file);
        kept.set(k_version_key, version);
    }
    if (mdelegate) mdelegate->channel_library_loaded();
    return VH_SIGNED_OK;
}

void zor_store_channel::shutdown() {
    // Incremented first so any posted download answer compares unequal and returns.
    ++mgeneration;
    // From here on every forwarding method below does nothing until another package loads.
    mapi = nullptr;
    if (mlibrary) dlclose(mlibrary);
    mlibrary = nullptr;
    mversion = 0;
    mstarted = false;
    mdelegate = nullptr;
    mhost.context = nullptr;
    mconfig = config();
}

void zor_store_channel::login() {
    if (mapi) mapi->login();
}
void zor_store_channel::logout() {
    if (mapi) mapi->logout();
}
void zor_store_channel::show_user_center() {
    if (mapi) mapi->show_user_center();
}
void zor_store_channel::pay(int32_t amount, const std::string& bill_no, const std::string* title,
                            const std::string& role_id, int32_t zone_id) {
    // A null title reaches the library as a null pointer, not as an empty string.
    if (mapi) mapi->pay(amount, bill_no.c_str(), title ? title->c_str() : nullptr, role_id.c_str(), zone_id);
}
void zor_store_channel::handle_payment_return(const std::string& url) {
    if (mapi) mapi->handle_payment_return(url.c_str());
}
void zor_store_channel::confirm_login(uint64_t ticket, bool accepted) {
    if (mapi) mapi->confirm_login(ticket, accepted ? 1 : 0);
}
