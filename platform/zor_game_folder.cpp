/*
 * Builds one game's description from its folder. zor_game_folder_check requires a directory
 * holding init/init.ios, and then load reads app.properties, derives the id, name and versions,
 * and places the data, cache, preferences, key-store and crash paths under a --data root or the
 * XDG folders. The id is part of those paths and is the key-store namespace, so load and
 * zor_game_id both go through id_of. setting lets a variable from the fixed table win over a
 * property. zor_game_make_data_folder creates the data folder as a separate step.
 */
#include "platform/zor_game_folder.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

// Only the properties listed here can be overridden; setting matches them exactly and
// case-sensitively.
const zor_game_setting_name zor_game_setting_names[] = {
    {"AccountServiceURL", "VANTREL_ACCOUNT_URL"},
    {"AnalyticsServiceURL", "VANTREL_ANALYTICS_URL"},
    {"ResourceHostURL", "VANTREL_RESOURCE_HOST_URL"},
    {"UserCenterWebURL", "VANTREL_USERCENTER_WEB_URL"},
    {"ShopWebURL", "VANTREL_SHOP_WEB_URL"},
    {"StrategyWebURL", "VANTREL_STRATEGY_WEB_URL"},
    {"CrashUploadURL", "VANTREL_CRASH_UPLOAD_URL"},
    {"AccountTimeout", "VANTREL_ACCOUNT_TIMEOUT"},
    {"AnalyticsAppId", "VANTREL_ANALYTICS_APP_ID"},
    {"AnalyticsAppSecret", "VANTREL_ANALYTICS_SECRET"},
    {"ChannelLibraryURL", "VANTREL_CHANNEL_LIBRARY_URL"},
    {"store", "VANTREL_STORE"},
};
const size_t zor_game_setting_count = sizeof zor_game_setting_names / sizeof zor_game_setting_names[0];

namespace {

// Any other byte, including every non-ASCII UTF-8 byte, is not allowed in an id.
bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

std::string property(const acct_properties& props, const char* key) {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

// A declared identifier is used only when it passes zor_game_id_valid. Otherwise the folder's name
// is cleaned, so "/games/My Game!" gives "My_Game_".
std::string id_of(const std::string& folder, const acct_properties& props) {
    const std::string declared = property(props, "CFBundleIdentifier");
    if (zor_game_id_valid(declared)) return declared;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    std::string name = p.filename().string();
    // A path ending in a separator has an empty last part, so the folder above it names the game.
    if (name.empty()) name = p.parent_path().filename().string();
    for (char& c : name)
        if (!id_char(c)) c = '_';
    // This cut keeps to the 128-character limit of zor_game_id_valid.
    if (name.size() > 128) name.resize(128);
    // Names that stay invalid after cleaning, such as "", "." or "..", become "game".
    if (!zor_game_id_valid(name)) name = "game";
    return name;
}

// An XDG base folder: the variable when it holds an absolute path, else
// HOME/fallback (relative values of those variables are ignored, as the XDG rules say).
std::string base_folder(const zor_settings& settings, const std::string& v, const char* fallback) {
    if (!v.empty() && v[0] == '/') return v;
    std::string home = settings.home;
    if (home.empty() || home[0] != '/') home = "/tmp";
    return home + "/" + fallback;
}

}  // namespace

// For "ShopWebURL", the value under VANTREL_SHOP_WEB_URL in overrides wins. A key missing from the
// table, or whose variable has no entry, is read from properties.
std::string zor_game::setting(const std::string& key) const {
    auto o = std::find_if(zor_game_setting_names, zor_game_setting_names + zor_game_setting_count,
                          [&](const zor_game_setting_name& n) { return key == n.property; });
    if (o != zor_game_setting_names + zor_game_setting_count) {
        auto v = overrides.find(o->variable);
        if (v != overrides.end()) return v->second;
    }
    return property(properties, key.c_str());
}

// The object is built once on first use and shared by every caller.
const zor_game& zor_game::none() {
    static const zor_game empty;
    return empty;
}

bool zor_game::load(const std::string& folder, const std::string& data_dir, zor_game* out, std::string* error,
                    const zor_settings& settings) {
    if (!out) return false;
    if (!zor_game_folder_check(folder, error)) return false;
    zor_game g;
    std::error_code ec;
    // The trailing-slash trim keeps "/" itself and makes "/a/b/" into "/a/b", so appended names
    // get a single separator.
    g.folder = fs::absolute(folder, ec).lexically_normal().string();
    while (g.folder.size() > 1 && g.folder.back() == '/') g.folder.pop_back();
    g.properties = acct_read_properties(g.folder + "/app.properties");
    // The id comes from the normalized folder, so it is the same for "games/x" and "games/x/".
    g.id = id_of(g.folder, g.properties);
    g.name = property(g.properties, "CFBundleDisplayName");
    if (g.name.empty()) g.name = g.id;
    g.version = property(g.properties, "CFBundleShortVersionString");
    g.build = property(g.properties, "CFBundleVersion");
    g.overrides = settings.service_overrides;
    // The service settings take the same overrides that setting consults, so both give the same
    // answer.
    g.services = acct_settings::load(g.properties, g.overrides);

    zor_game_folders& f = g.folders;
    // With --data, data and cache both sit in the given root and the key store stays in its files.
    if (!data_dir.empty()) {
        const std::string root = fs::absolute(data_dir, ec).lexically_normal().string();
        f.data = root + "/data";
        f.cache = root + "/cache";
        f.private_store = true;
    } else {
        // With no absolute XDG_DATA_HOME and HOME "/home/u", this gives
        // "/home/u/.local/share/vantrel/<id>".
        f.data = base_folder(settings, settings.data_home, ".local/share") + "/vantrel/" + g.id;
        f.cache = base_folder(settings, settings.cache_home, ".cache") + "/vantrel/" + g.id;
    }
    // These paths derive from data in both branches, so --data moves them too.
    f.prefs = f.data + "/preferences.json";
    f.keychain = f.data + "/keychain";
    f.crash = f.data + "/crash";
    f.keychain_namespace = g.id;
    *out = std::move(g);
    return true;
}

bool zor_game_id_valid(const std::string& text) {
    // The 128 limit matches the cut in id_of.
    if (text.empty() || text.size() > 128 || text == "." || text == "..") return false;
    for (char c : text)
        if (!id_char(c)) return false;
    return true;
}

std::string zor_game_id(const std::string& folder) {
    return id_of(folder, acct_read_properties(folder + "/app.properties"));
}

std::string zor_runtime_folder(std::string* why, const zor_settings& settings) {
    const std::string& v = settings.runtime_dir;
    // A relative value is treated like an unset one.
    if (!v.empty() && v[0] == '/') return v;
    if (why) *why = "$XDG_RUNTIME_DIR is not set";
    return "";
}

std::string zor_applications_folder(std::string* why, const zor_settings& settings) {
    const std::string &data_home = settings.data_home, &home = settings.home;
    // A relative XDG_DATA_HOME falls through to HOME.
    if (!data_home.empty() && data_home[0] == '/') return data_home + "/applications";
    if (!home.empty() && home[0] == '/') return home + "/.local/share/applications";
    if (why) *why = "neither $XDG_DATA_HOME nor $HOME is set";
    return "";
}

bool zor_game_folder_check(const std::string& folder, std::string* error) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        if (error) *error = "no game folder: " + folder;
        return false;
    }
    // The folder must hold a regular file; a directory or a missing file named init.ios fails.
    if (!fs::is_regular_file(fs::path(folder) / "init" / "init.ios", ec)) {
        if (error) *error = "no init/init.ios in " + folder;
        return false;
    }
    return true;
}

bool zor_game_make_data_folder(const zor_game& game, std::string* error) {
    std::error_code ec;
    // create_directories reports no error for a folder that already exists, so the result is
    // judged only by the is_directory test that follows.
    if (!game.folders.data.empty()) fs::create_directories(game.folders.data, ec);
    if (game.folders.data.empty() || !fs::is_directory(game.folders.data, ec)) {
        if (error) *error = "cannot make the game's data folder " + game.folders.data;
        return false;
    }
    return true;
}
