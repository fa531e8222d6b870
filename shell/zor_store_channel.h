// The store channel's static part: the account and payment SDK of the store
// the game is sold through. Its working code is a dynamic library that the
// maker publishes signed: start() downloads the package over https (plain
// http only to a loopback host, for tests) from "ChannelLibraryURL" of the
// game's app.properties ($VANTREL_CHANNEL_LIBRARY_URL wins), checks its
// Ed25519 signature against the public key of the build configuration,
// refuses a version older than the newest one taken before on this machine,
// and loads only the verified bytes (host/vh_signed_library.h).
// Until the library is loaded every request is dropped.
//
// The channel's application id and key come from the build configuration
// (VANTREL_CHANNEL_APP_ID, VANTREL_CHANNEL_APP_KEY) and are never logged.
// Main thread only; the library's callbacks arrive on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "shell/zor_channel_abi.h"

struct zor_game;

class zor_store_channel_delegate {
public:
    virtual ~zor_store_channel_delegate() {}
    virtual void channel_library_loaded() = 0;
    // The channel's login succeeded; answer with confirm_login(ticket, ...).
    virtual void channel_login_success(const std::string& token, uint64_t ticket) = 0;
    virtual void channel_logged_off() = 0;
    virtual void channel_payment_result(int32_t code) = 0;
    virtual void channel_user_center_shown() = 0;
    virtual void channel_user_center_closed() = 0;
};

class zor_store_channel {
public:
    static zor_store_channel* instance();

    struct config {
        int64_t app_id = 0;
        std::string app_key;         // 32 lower-case hexadecimal digits
        std::string public_key;      // 32 bytes; empty: nothing is ever loaded
        uint32_t min_version = 1;    // the lowest version the build takes
        std::string library_url;
        std::string version_file;    // where the newest version taken is kept
    };
    // The build configuration and the game's settings and data folder.
    static config default_config(const zor_game& game);

    // Keeps the delegate and the configuration.
    void setup(zor_store_channel_delegate* delegate, const config& c);
    // Starts the download; the delegate hears channel_library_loaded when the
    // library is in. False when nothing was started (no URL, no key, refused URL).
    bool start();
    // Verifies and loads a package (the download's last step); answers a
    // vh_signed_result code.
    int load_package(const std::string& package);
    bool loaded() const { return mapi != nullptr; }
    uint32_t loaded_version() const { return mversion; }
    // The configuration setup kept (default values before, and after shutdown).
    const config& settings() const { return mconfig; }
    // The game ends: the library is unloaded, the delegate and settings
    // forgotten, and a download still under way is ignored when it answers;
    // the channel is as new for the next game.
    void shutdown();

    void login();
    void logout();
    void show_user_center();
    void pay(int32_t amount, const std::string& bill_no, const std::string* title, const std::string& role_id,
             int32_t zone_id);
    void handle_payment_return(const std::string& url);
    void confirm_login(uint64_t ticket, bool accepted);

private:
    zor_store_channel();
    uint32_t floor_version() const;

    zor_store_channel_delegate* mdelegate = nullptr;
    config mconfig;
    zor_channel_host mhost;
    const zor_channel_api* mapi = nullptr;
    void* mlibrary = nullptr;  // the handle of the loaded library
    uint32_t mversion = 0;
    bool mstarted = false;
    uint64_t mgeneration = 0;  // moves on at each shutdown
};
