// The account client's small helpers: the input checks of its forms, the
// display name of an account, the password digest the service expects, and
// the screen and keyboard values its views read.
#pragma once

#include <string>

class acctkit_util {
public:
    static acctkit_util* sharedInstance();
    acctkit_util();

    float systemVersion() const { return msystem_version; }
    float screenLongWidth() const { return mscreen_long_width; }
    bool keyboardDisplayed() const { return mkeyboard_displayed; }
    // The shell's text input reports the on-screen keyboard through these.
    void keyboardDidShow() { mkeyboard_displayed = true; }
    void keyboardDidHide() { mkeyboard_displayed = false; }

    // A whole text matching "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}"
    // (texts longer than 254 bytes, the longest address, are refused).
    static bool isEmail(const std::string& text);
    // Exactly eleven ASCII digits, the first of them 1.
    static bool isTelphone(const std::string& text);
    // The part before the first "@", else the text itself.
    static std::string accountName(const std::string& text);
    // MD5 of the text's bytes up to its first zero byte, as 32 upper-case hex
    // digits. This unsalted digest is what the account service takes as the
    // password: it is sent only over TLS and never stored or logged.
    static std::string md5HexDigest(const std::string& text);

private:
    float msystem_version = 0;
    float mscreen_long_width = 0;
    bool mkeyboard_displayed = false;
};
