// The folder a game runs from, as the program meets it on its command line:
// its start script "init/init.ios" and its "app.properties" (key=value lines,
// '#' starts a comment), from which come the game's id (its save folders)
// and its window title.
#pragma once

#include <string>

// The value of key in the folder's app.properties ("" when absent).
std::string zor_game_property(const std::string& folder, const std::string& key);

// Whether text may name a game's save folders: 1 to 128 letters, digits,
// '.', '-' and '_', and not "." or "..".
bool zor_game_id_valid(const std::string& text);

// The game's id: the app.properties identifier (CFBundleIdentifier) when it
// is valid, else the folder's own name with every other character made '_'
// ("game" when nothing is left).
std::string zor_game_id(const std::string& folder);

// The window title: the display name (CFBundleDisplayName), else the id.
std::string zor_game_title(const std::string& folder);

// False with "no init/init.ios in DIR" (or "no game folder: DIR") when the
// folder cannot be a game.
bool zor_game_folder_check(const std::string& folder, std::string* error);
