// The system implementation: values from the properties file, the locale,
// /proc and statvfs; what open_url accepts and logs; the per-install id.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"
#include "testkit.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_system_implement_ios.h"

namespace {

// Builds from c_str alone, so the text stops at the first NUL character, and a null pointer gives
// an empty string.
std::string s(const zorcstring& z) { return z.c_str() ? std::string(z.c_str()) : std::string(); }

// The properties file has a comment line, spaces around "=" (ZOR = 1.2.3 is expected to give
// "1.2.3") and a line with no "=". Looking up "broken line" must therefore give "", just like a
// missing key.
TEST(SystemImpl, ApplicationValuesComeFromTheProperties) {
    vtest::temp_dir tmp;
    vtest::write_file(tmp.file("app.properties"),
                      "# the game's values\nZOR = 1.2.3\nCFBundleDisplayName=Vantrel Demo\n"
                      "CFBundleIdentifier=org.vantrel.demo\nCFBundleShortVersionString=1.0\n"
                      "CFBundleVersion=42\nbroken line\n");
    zor_game game;
    game.properties = acct_read_properties(tmp.file("app.properties"));
    zor_system_config c;
    c.game = &game;
    c.data_dir = tmp.path();
    zor_system_implement_ios sys(c);
    EXPECT_EQ(s(sys.get_engine_version()), "1.2.3");
    EXPECT_EQ(s(sys.get_application_name()), "Vantrel Demo");
    EXPECT_EQ(s(sys.get_application_id()), "org.vantrel.demo");
    EXPECT_EQ(s(sys.get_version_name()), "1.0");
    EXPECT_EQ(s(sys.get_version_code()), "42");
    EXPECT_EQ(s(sys.get_plist_value("CFBundleVersion")), "42");
    EXPECT_EQ(s(sys.get_plist_value("broken line")), "");
    EXPECT_EQ(s(sys.get_plist_value("missing")), "");
}

TEST(SystemImpl, DeviceMemoryAndDisk) {
    vtest::temp_dir tmp;
    zor_system_config c;
    c.data_dir = tmp.path();
    int viewer = 0;
    c.viewer = &viewer;
    // viewer's address goes into the config; get_native_handle("viewer") must hand back exactly
    // that pointer.
    zor_system_implement_ios sys(c);
    EXPECT_EQ(s(sys.get_system_name()), "linux");
    EXPECT_FALSE(s(sys.get_system_version()).empty());
    EXPECT_FALSE(s(sys.get_device_version()).empty());
    // Identifiers that would track the user are empty.
    EXPECT_EQ(s(sys.get_device_mac()), "");
    EXPECT_EQ(s(sys.get_device_idfa()), "");
    // The vendor id is random, kept per install.
    const std::string idfv = s(sys.get_device_idfv());
    // 36 characters is the length of a UUID written with hyphens. A new instance over the same
    // data_dir must return the same id as the first one.
    EXPECT_EQ(idfv.size(), 36u);
    EXPECT_EQ(s(sys.get_device_idfv()), idfv);
    EXPECT_EQ(s(zor_system_implement_ios(c).get_device_idfv()), idfv);

    // Memory and disk values depend on the host, so the test checks only that they are positive
    // and consistent with each other.
    EXPECT_GT(sys.get_memory_total(), 0);
    EXPECT_GT(sys.get_memory_free(), 0);
    EXPECT_GT(sys.get_memory_used(), 0);
    EXPECT_LE(sys.get_memory_used(), sys.get_memory_total());
    EXPECT_GT(sys.get_memory_task(), 0);
    EXPECT_GT(sys.get_disk_total(), 0);
    EXPECT_GE(sys.get_disk_free(), 0);
    EXPECT_LE(sys.get_disk_free(), sys.get_disk_total());
    EXPECT_EQ(sys.get_card_total(), 0);

    sys.set_fallback_screen(960, 640);
    zor_size screen = sys.get_screen_size();
    EXPECT_FLOAT_EQ(screen.w, 640);  // the shorter side first
    EXPECT_FLOAT_EQ(screen.h, 960);

    EXPECT_EQ(sys.get_native_handle("viewer"), &viewer);
    // Name lookup is case-sensitive: "Viewer" and any other unknown name give nullptr.
    EXPECT_EQ(sys.get_native_handle("Viewer"), nullptr);
    EXPECT_EQ(sys.get_native_handle("window"), nullptr);

    // get_auto_lock returns 0 and writes the current setting into its argument. The setting is
    // read back after both false and true so that a fixed value cannot pass.
    bool lock = false;
    sys.set_auto_lock(false);
    EXPECT_EQ(sys.get_auto_lock(lock), 0);
    EXPECT_FALSE(lock);
    sys.set_auto_lock(true);
    sys.get_auto_lock(lock);
    EXPECT_TRUE(lock);
}

TEST(SystemImpl, LocaleNamesSplit) {
    struct row {
        const char* name;
        const char* language;
        const char* country;
    };
    // The language is the part before "_" and the country is what follows, up to "." or "@". "C",
    // "POSIX" and "C.UTF-8" are expected to give neither part.
    for (row r : {row{"pt_BR.UTF-8", "pt", "BR"}, row{"de_DE@euro", "de", "DE"}, row{"fr", "fr", ""},
                  row{"C", "", ""}, row{"POSIX", "", ""}, row{"C.UTF-8", "", ""}}) {
        std::string lang, country;
        zor_system_implement_ios::split_locale(r.name, lang, country);
        EXPECT_EQ(lang, r.language) << r.name;
        EXPECT_EQ(country, r.country) << r.name;
    }
}

TEST(SystemImpl, OpenUrlTakesWebAndMailOnlyAndLogsNoQuery) {
    struct row {
        const char* url;
        bool ok;
    };
    for (row r : {row{"http://example.org/a", true}, row{"HTTPS://example.org/?q=1", true},
                  row{"mailto:someone@example.org", true}, row{"file:///etc/passwd", false},
                  row{"javascript:alert(1)", false}, row{"-oProxyCommand=x", false},
                  row{"http://a/\nb", false}, row{"mailto:", false}, row{"https://", false}, row{"", false}}) {
        EXPECT_EQ(zor_system_implement_ios::openable_url(r.url), r.ok) << r.url;
    }
    EXPECT_EQ(zor_system_implement_ios::loggable_url("https://h/p?token=secret#frag"), "https://h/p");
    EXPECT_EQ(zor_system_implement_ios::loggable_url("https://h/p#x?y"), "https://h/p");

    // The opener gets the URL as one argument, never through a shell; it
    // marks its end with a file of its own.
    vtest::temp_dir tmp;
    const std::string opener = tmp.file("opener.sh");
    const std::string out = tmp.file("args");
    const std::string done = tmp.file("done");
    vtest::write_file(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + out + "; done\ntouch " +
                                  done + "\n");
    chmod(opener.c_str(), 0755);
    zor_system_config c;
    c.opener = opener;
    zor_system_implement_ios sys(c);
    // The URL with a space, ";" and "$(...)" is still accepted. The test then checks that it
    // arrives unchanged as one line and that the pwned file is never created.
    const std::string hostile = "https://example.org/a b;$(touch " + tmp.file("pwned") + ")";
    EXPECT_EQ(sys.open_url(hostile.c_str()), 1);
    EXPECT_EQ(sys.open_url("file:///etc/passwd"), 0);
    // The test polls every 10 ms for up to 60 s, because open_url returning does not show that the
    // opener has finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(done.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) usleep(10000);
    EXPECT_EQ(vtest::read_file(out), "https://example.org/a b;$(touch " + tmp.file("pwned") + ")\n");
    EXPECT_NE(access(tmp.file("pwned").c_str(), F_OK), 0);
}

// exit_app should pass the code to the installed handler, which lets the test see 3 instead of the
// process ending.
TEST(SystemImpl, ExitGoesThroughTheHandler) {
    zor_system_config c;
    zor_system_implement_ios sys(c);
    int code = -1;
    sys.set_exit_handler([&](int v) { code = v; });
    sys.exit_app(3);
    EXPECT_EQ(code, 3);
}

}  // namespace
