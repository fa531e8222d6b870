/*
 * Reads a game folder's app.properties and checks its layout: zor_game_property scans the file
 * line by line, and the id and title come from it, with the folder's own name as a fallback.
 * zor_game_folder_check needs only the folder and its init/init.ios file to exist.
 */
#include "zorsystem/src/zor_game_folder.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Trims spaces, tabs and line ends at both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

std::string zor_game_property(const std::string& folder, const std::string& key) {
    std::ifstream in(folder + "/app.properties");
    std::string line;
    // The first line whose trimmed key equals key wins; lines without '=' are skipped and a
    // missing file reads as no lines at all.
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq != std::string::npos && trim(line.substr(0, eq)) == key) return trim(line.substr(eq + 1));
    }
    return "";
}

bool zor_game_id_valid(const std::string& text) {
    if (text.empty() || text.size() > 128 || text == "." || text == "..") return false;
    for (char c : text)
        if (!id_char(c)) return false;
    return true;
}

std::string zor_game_id(const std::string& folder) {
    const std::string declared = zor_game_property(folder, "CFBundleIdentifier");
    if (zor_game_id_valid(declared)) return declared;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    std::string name = p.filename().string();
    // A path ending in a separator has an empty filename, so the name one level up is taken.
    if (name.empty()) name = p.parent_path().filename().string();
    // Every character outside the id set becomes '_', so "My Game!" gives "My_Game_"; a longer
    // name is then cut to 128 characters.
    for (char& c : name)
        if (!id_char(c)) c = '_';
    if (name.size() > 128) name.resize(128);
    if (!zor_game_id_valid(name)) name = "game";
    return name;
}

std::string zor_game_title(const std::string& folder) {
    const std::string name = zor_game_property(folder, "CFBundleDisplayName");
    return name.empty() ? zor_game_id(folder) : name;
}

bool zor_game_folder_check(const std::string& folder, std::string* error) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        if (error) *error = "no game folder: " + folder;
        return false;
    }
    if (!fs::is_regular_file(fs::path(folder) / "init" / "init.ios", ec)) {
        if (error) *error = "no init/init.ios in " + folder;
        return false;
    }
    return true;
}
