/*
 * Checks and routes opened URLs for a game on the desktop. zor_url_schemes builds a lower-case,
 * de-duplicated scheme list from the game's settings, and zor_url_accepted tests a URL against
 * that list; serve's handler runs this test on every URL it is sent. zor_game_instance either
 * claims the game's single instance through vh_instance, or sends a "wake" or "open URL" line to
 * the instance that holds it. serve then answers those lines on the run loop through the app
 * delegate. zor_install_desktop_entry writes a desktop entry whose Exec and MimeType lines
 * register the same schemes.
 */
#include "shell/zor_open_url.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/core/zor_atomic_file.h"
#include "engine/core/zorcstring.h"
#include "host/vh_instance.h"
#include "host/vh_window.h"
#include "shell/zor_app_delegate.h"
#include "platform/zor_game_folder.h"

namespace fs = std::filesystem;

namespace {

// ASCII-only and independent of locale: every byte outside 'A'..'Z', non-ASCII included, passes
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A scheme as URLs write it: a letter, then letters, digits, '+', '-', '.'.
bool scheme_syntax(const std::string& s) {
    // An empty scheme fails here, so zor_url_accepted rejects a URL with no colon. For example,
    // "fb123" and "My-App.v2" pass, while "1app" and "+x" fail because the first character must be
    // a letter.
    if (s.empty() || s.size() > 64) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = lower(s[i]);
        const bool letter = c >= 'a' && c <= 'z';
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}

std::string lowered(std::string s) {
    for (char& c : s) c = lower(c);
    return s;
}

// Used only in the rejection message; an empty list reads "none" rather than an empty pair of
// parentheses.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s.empty() ? std::string("none") : s;
}

// One argument of a desktop entry's Exec line: quoted, with the characters
// the quoting reserves escaped, '%' doubled, then escaped again as the
// entry's string values are.
std::string exec_argument(const std::string& arg) {
    // Example: a"b% first becomes "a\"b%%" (quotes added, quote escaped, percent doubled), then
    // "a\\"b%%" once the backslash is doubled again for the entry's value escaping.
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// Rejects only control bytes and DEL; bytes of 0x80 and above pass, so UTF-8 paths are kept.
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// A desktop entry's string value: backslashes escaped, control characters dropped.
std::string entry_value(const std::string& s) {
    // Drops control characters instead of failing, so a name with a stray newline still yields one
    // Name line.
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) continue;
        if (c == '\\') out += '\\';
        out += char(c);
    }
    return out;
}

}  // namespace

// The fb scheme comes first, then the list in its order. Duplicates are found after lowering, so
// "MyApp,myapp" yields one "myapp".
std::vector<std::string> zor_url_schemes(const zor_game& game) {
    std::vector<std::string> out;
    auto add = [&out](const std::string& s) {
        if (!scheme_syntax(s)) return;
        const std::string l = lowered(s);
        for (const std::string& have : out)
            if (have == l) return;
        out.push_back(l);
    };
    const std::string facebook = game.setting("FacebookAppID");
    if (!facebook.empty()) add("fb" + facebook);
    std::string list = game.setting("CFBundleURLSchemes");
    // Commas and tabs become spaces and the text is split on single spaces. Runs of separators
    // give empty words, which are skipped: "a, b\tc" becomes "a  b c" and yields a, b, c.
    for (char& c : list)
        if (c == ',' || c == '\t') c = ' ';
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find(' ', at);
        const std::string word = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!word.empty()) add(word);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

bool zor_url_accepted(const std::string& url, const std::vector<std::string>& schemes, std::string* why) {
    // The limit counts bytes.
    if (url.empty() || url.size() > zor_open_url_max) {
        if (why) *why = "a URL has 1 to " + std::to_string(zor_open_url_max) + " characters";
        return false;
    }
    for (unsigned char c : url) {
        // This rejects space, controls, DEL and every non-ASCII byte, so only already
        // percent-encoded URLs get through.
        if (c <= 0x20 || c >= 0x7f) {
            if (why) *why = "a URL holds no blanks, control or non-ASCII characters";
            return false;
        }
    }
    const size_t colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (!scheme_syntax(scheme)) {
        if (why) *why = "'" + url.substr(0, 64) + "' does not start with a scheme";
        return false;
    }
    // The list holds lower-case names, so lowering here makes the match case-insensitive.
    const std::string l = lowered(scheme);
    for (const std::string& s : schemes)
        if (s == l) return true;
    if (why) *why = "the game does not take URLs of the scheme '" + l + "' (it takes: " + joined(schemes) + ")";
    return false;
}

zor_game_instance::zor_game_instance() {}
zor_game_instance::~zor_game_instance() {}

int zor_game_instance::claim_or_hand_over(const zor_game& game, const std::string& url,
                                          const zor_settings& settings) {
    std::string error;
    // If either folder lookup fails, place stays empty and error says why.
    const std::string runtime = zor_runtime_folder(&error, settings);
    const std::string place = runtime.empty() ? std::string() : vh_instance_folder(runtime, &error);
    if (place.empty()) {
        // Without the private folder each start is a run of its own.
        if (!url.empty()) std::fprintf(stderr, "vantrel: %s: the URL goes to a new run\n", error.c_str());
        return -1;
    }
    const std::string& name = game.id;
    const std::string line = url.empty() ? std::string("wake") : "open " + url;
    // The instance may be starting (its lock taken, its socket not yet bound)
    // or ending (its socket gone, its lock not yet released): try again
    // until one of the two settles, for a minute at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt gets a fresh vh_instance object; one that lost the claim is dropped before
        // the hand-over is tried.
        minstance.reset(new vh_instance());
        const vh_instance::claim_result r = minstance->claim(place, name, &error);
        // Only a successful claim keeps minstance and sets mheld, which serve requires.
        if (r == vh_instance::claimed) {
            mheld = true;
            return -1;
        }
        if (r == vh_instance::failed) {
            minstance.reset();
            std::fprintf(stderr, "vantrel: %s: this run does not receive later URLs\n", error.c_str());
            return -1;
        }
        minstance.reset();
        std::string reply;
        // A negative result ends the start with status 1. Any result other than 1 means no answer
        // yet, so the loop sleeps 50 ms and tries again, up to about 1200 times before the
        // deadline.
        const int sent = vh_instance_send(place, name, line, &reply, &error);
        if (sent < 0) {
            std::fprintf(stderr, "vantrel: %s\n", error.c_str());
            return 1;
        }
        if (sent == 1) {
            // "ok" is serve's answer to "wake".
            if (reply == "ok") {
                std::fprintf(stderr, "vantrel: %s already runs; its window was brought to the front\n", name.c_str());
                return 0;
            }
            if (reply == "handled" || reply == "not handled") {
                std::fprintf(stderr, "vantrel: the URL went to the running %s, which %s it\n", name.c_str(),
                             reply == "handled" ? "handled" : "did not handle");
                return 0;
            }
            // Any other reply is a refusal text from serve's handler, printed as it came.
            std::fprintf(stderr, "vantrel: the running %s %s\n", name.c_str(), reply.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "vantrel: the running %s does not answer\n", name.c_str());
    return 1;
}

void zor_game_instance::serve(vh_runloop* loop, zor_app_delegate* delegate, const zor_game& game) {
    // Only the process that claimed the instance serves it.
    if (!mheld || !minstance) return;
    // Computed once and captured by value, so the handler does not depend on game after serve
    // returns.
    const std::vector<std::string> schemes = zor_url_schemes(game);
    minstance->serve(loop, [delegate, schemes](const std::string& line) -> std::string {
        // Refusals begin with "refused", which reads as a sentence after "the running NAME" in the
        // sender's message.
        if (delegate->exit_requested() || delegate->terminated()) return "refused the URL: the game is closing";
        if (line == "wake") {
            if (delegate->events()) delegate->events()->raise();
            return "ok";
        }
        // compare returns non-zero for lines shorter than five characters as well, so those are
        // refused too.
        if (line.compare(0, 5, "open ") != 0) return "refused an unknown request";
        const std::string url = line.substr(5);
        std::string why;
        // The sender checked too, but anything of this user's may connect.
        if (!zor_url_accepted(url, schemes, &why)) {
            std::fprintf(stderr, "vantrel: refused an opened URL: %s\n", why.c_str());
            return "refused the URL: " + why;
        }
        if (delegate->events()) delegate->events()->raise();
        // The source application is empty. The int result maps onto the two reply strings that
        // claim_or_hand_over recognises.
        const int handled = delegate->open_url(zorcstringref(url.c_str(), int(url.size())), zorcstringref(""));
        return handled ? "handled" : "not handled";
    });
}

std::string zor_desktop_entry_name(const zor_game& game) { return "vantrel-" + game.id + ".desktop"; }

int zor_install_desktop_entry(const zor_game& game, const std::string& program, const zor_settings& settings) {
    std::error_code ec;
    // canonical needs existing paths and resolves links; a failure in either call leaves ec set.
    const fs::path folder = fs::canonical(game.folder, ec);
    const fs::path exe = ec ? fs::path() : fs::canonical(program, ec);
    // A control character in a path would break the entry's line structure, so such paths are
    // refused rather than written.
    if (ec || !printable(folder.string()) || !printable(exe.string())) {
        std::fprintf(stderr, "vantrel: --install-desktop: the program or game folder has no usable absolute path\n");
        return 1;
    }
    std::string why;
    const std::string apps = zor_applications_folder(&why, settings);
    if (apps.empty()) {
        std::fprintf(stderr, "vantrel: --install-desktop: %s\n", why.c_str());
        return 1;
    }
    // create_directories succeeds without error when the folder already exists.
    fs::create_directories(apps, ec);
    if (ec) {
        std::fprintf(stderr, "vantrel: --install-desktop: %s: %s\n", apps.c_str(), ec.message().c_str());
        return 1;
    }
    const std::vector<std::string> schemes = zor_url_schemes(game);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + entry_value(game.name) + "\n";
    // The URL as a part of its option: a start without one (the entry
    // opened from a menu) still names the game folder as the last argument.
    text += "Exec=" + exec_argument(exe.string()) + " --open-url=%u " + exec_argument(folder.string()) + "\n";
    text += "Terminal=false\n";
    if (!schemes.empty()) {
        text += "MimeType=";
        // Each value ends with a semicolon as entry lists require, e.g.
        // "x-scheme-handler/fb123;x-scheme-handler/myapp;".
        for (const std::string& s : schemes) text += "x-scheme-handler/" + s + ";";
        text += "\n";
    }
    const std::string path = apps + "/" + zor_desktop_entry_name(game);
    // A non-zero result is treated as an errno value for the message.
    if (const int err = zor_atomic_write(path, text.data(), text.size())) {
        std::fprintf(stderr, "vantrel: --install-desktop: %s could not be written: %s\n", path.c_str(),
                     std::strerror(err));
        return 1;
    }
    // The path goes to standard output so a caller can capture it. A missing scheme list is only a
    // warning, and the status stays 0.
    std::printf("%s\n", path.c_str());
    if (schemes.empty())
        std::fprintf(stderr, "vantrel: the game declares no URL schemes (FacebookAppID, CFBundleURLSchemes)\n");
    return 0;
}
