// The game a run plays, read once at launch: its folder (start script
// "init/init.ios" and "app.properties", key=value lines, '#' starts a
// comment), its id, name and versions, every setting of app.properties with
// the environment variable that overrides it, and the folders it keeps its
// files in. The launch hands this value to everything below it (the file
// implementation, the key store, the account and analytics clients, the
// crash reporter, the store and the notifications); nothing else reads the
// game folder's settings. The variables come from the launch's settings
// table (zor_settings), which also places the desktop's run-time and
// applications folders here.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/zor_service_settings.h"
#include "platform/zor_settings.h"

// Where one game keeps its files, all under its id.
struct zor_game_folders {
    // The game's data folder: the writable roots ("document", "music",
    // "movie", "image", "share"), preferences.json, the store's and the
    // notifications' files. $XDG_DATA_HOME/vantrel/<id> (default
    // ~/.local/share/vantrel/<id>), or DIR/data with --data DIR.
    std::string data;
    // "temporal" and "cache": $XDG_CACHE_HOME/vantrel/<id> (default
    // ~/.cache/vantrel/<id>), or DIR/cache with --data DIR.
    std::string cache;
    std::string prefs;     // data/preferences.json
    std::string keychain;  // data/keychain: the key store's private files (0600)
    std::string crash;     // data/crash: crash dumps waiting for upload
    // The key store's namespace: the game id, part of every item's
    // attributes in the desktop's key store.
    std::string keychain_namespace;
    // True with --data: the key store keeps to its files in the folder and
    // never reaches the desktop's key store, so the run stays in its folder.
    bool private_store = false;
};

// A setting of app.properties and the environment variable that overrides it
// (a developer points a build at a test service with these).
struct zor_game_setting_name {
    const char* property;
    const char* variable;
};
extern const zor_game_setting_name zor_game_setting_names[];
extern const size_t zor_game_setting_count;

struct zor_game {
    std::string folder;   // absolute
    std::string id;       // CFBundleIdentifier when valid, else from the folder's name
    std::string name;     // CFBundleDisplayName, else the id
    std::string version;  // CFBundleShortVersionString
    std::string build;    // CFBundleVersion
    acct_properties properties;  // app.properties as written
    // The variables of zor_game_setting_names that are set (non-empty).
    std::map<std::string, std::string> overrides;
    acct_settings services;  // the service URLs and time-out, overrides applied
    zor_game_folders folders;

    // A setting: its variable's value when set, else the property ("" when neither).
    std::string setting(const std::string& property) const;

    // No game (no settings, no folders): what a part that was handed none
    // stands on, so that the clients send nothing and store nothing.
    static const zor_game& none();

    // Reads the game in folder. data_dir: --data DIR ("" for the user's
    // folders). settings: the launch's table (the XDG folders and the
    // settings' overriding variables). False with *error set when the
    // folder cannot be a game.
    static bool load(const std::string& folder, const std::string& data_dir, zor_game* out, std::string* error,
                     const zor_settings& settings);
};

// Whether text may name a game's save folders: 1 to 128 letters, digits,
// '.', '-' and '_', and not "." or "..".
bool zor_game_id_valid(const std::string& text);

// The id of the game in folder (as zor_game::load makes it).
std::string zor_game_id(const std::string& folder);

// The user's private run-time folder ($XDG_RUNTIME_DIR, where a game's one
// running window keeps its lock and socket); "" with *why when the variable
// is unset or not an absolute path.
std::string zor_runtime_folder(std::string* why, const zor_settings& settings);
// Where the user's desktop entries go: $XDG_DATA_HOME/applications, else
// $HOME/.local/share/applications; "" with *why when neither variable holds
// an absolute path.
std::string zor_applications_folder(std::string* why, const zor_settings& settings);

// False with "no init/init.ios in DIR" (or "no game folder: DIR") when the
// folder cannot be a game.
bool zor_game_folder_check(const std::string& folder, std::string* error);

// Makes the game's data folder (and the folders above it) when it is not
// there yet. False with "cannot make the game's data folder DATA" when it
// cannot be made, or is not a folder: both kinds of run stop there, before
// the game starts, rather than play a game whose every save fails.
bool zor_game_make_data_folder(const zor_game& game, std::string* error);
