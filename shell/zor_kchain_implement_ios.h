// The key store behind the keychain interface: the desktop's Secret Service
// (libsecret) when one answers on the session bus, otherwise one private
// file per item (folder 0700, files 0600, names hashed from the service and
// the key, written through a temporary file and a rename). Keys are at most
// 32 characters, values 1 to 256 bytes (any bytes, NUL included). Values are
// never logged. Items of different service names or games never meet: the
// game id is one of every item's attributes in the Secret Service, and each
// game's files live in its own data folder.
#pragma once

#include <string>

#include "engine/core/zor_kchain_interface.h"

class zor_kchain_implement_ios : public zor_kchain_interface {
public:
    static constexpr int max_value_bytes = 256;

    // folder: the private files' folder (the game's zor_game_folders::keychain).
    // use_secret_service false keeps to the files even when a service
    // answers; the launch gives true only when a session bus is announced
    // (zor_settings::session_bus).
    // game: the game id, the items' namespace in the Secret Service.
    zor_kchain_implement_ios(const std::string& service, const std::string& folder, bool use_secret_service = true,
                             const std::string& game = std::string());

    int is_valid() override { return 1; }
    int set(const zorcstringref& key, const zor_buffer* data) override;
    int get(const zorcstringref& key, zor_buffer& out) override;
    int del(const zorcstringref& key) override;

    // True when items go to the Secret Service rather than to files.
    bool uses_secret_service() const { return msecret; }
    // The file an item of this key lives in (file store).
    std::string item_path(const std::string& key) const;
    const std::string& folder() const { return mfolder; }

private:
    bool ensure_folder() const;
    std::string mservice;
    std::string mgame;
    std::string mfolder;
    bool msecret = false;
};
