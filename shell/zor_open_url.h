// Opened URLs for a game on the desktop: the schemes a game declares, the
// check every URL passes before it reaches the game, the game's single
// running instance (a second start hands its URL over and ends), and the
// desktop entry that registers the schemes with the desktop's URL opener.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/zor_settings.h"

class vh_instance;
class vh_runloop;
class zor_app_delegate;
struct zor_game;

// The longest URL taken.
inline constexpr size_t zor_open_url_max = 8192;

// The schemes the game takes, lower case: "fb" + its FacebookAppID (when
// set) and the names of its setting CFBundleURLSchemes (separated by commas
// or spaces). Names that are not schemes are skipped.
std::vector<std::string> zor_url_schemes(const zor_game& game);

// Whether url may reach the game: at most zor_open_url_max bytes of printable
// ASCII without blanks, with a scheme of the list. False with the reason.
bool zor_url_accepted(const std::string& url, const std::vector<std::string>& schemes, std::string* why);

// The single running instance of a game in a window.
class zor_game_instance {
public:
    zor_game_instance();
    ~zor_game_instance();

    // Claims the game's instance, or hands url ("" to only bring its window
    // to the front) to the instance that runs. Answers -1 when this process
    // is to run the game (it holds the instance, or no instance can be kept:
    // a line on standard error says why), else the program's exit status
    // after the hand-over. settings: the launch's table (the user's run-time
    // folder).
    int claim_or_hand_over(const zor_game& game, const std::string& url, const zor_settings& settings);
    // Takes the URLs of later starts on the loop and gives them to the
    // delegate (as opened URLs with an empty source application).
    void serve(vh_runloop* loop, zor_app_delegate* delegate, const zor_game& game);

private:
    std::unique_ptr<vh_instance> minstance;
    bool mheld = false;
};

// Writes the game's desktop entry into $XDG_DATA_HOME/applications (else
// ~/.local/share/applications): its name, an Exec line in the --open-url
// form with program and folder as absolute paths, and a MimeType of
// x-scheme-handler/SCHEME for each declared scheme. Answers the exit status
// (0, or 1 with a message). settings: the launch's table (the XDG folders).
int zor_install_desktop_entry(const zor_game& game, const std::string& program, const zor_settings& settings);

// The desktop entry's file name for the game ("vantrel-ID.desktop").
std::string zor_desktop_entry_name(const zor_game& game);
