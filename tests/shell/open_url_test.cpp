// The pieces under --open-url: which URLs a game takes, the private
// instance socket (one holder, lines handed over, bad peers and long lines
// dropped) and the orientation mask a game declares.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "testkit.h"
#include "host/vh_instance.h"
#include "platform/zor_game_folder.h"
#include "host/vh_runloop.h"
#include "shell/zor_launch.h"
#include "shell/zor_open_url.h"

namespace {

// The properties give the Facebook id as the scheme "fb4242", ahead of the declared ones, and the
// declared list is split on commas and blanks and lowercased; "bad_scheme" and "9lives" are
// dropped from it.
TEST(OpenUrl, AGameTakesOnlyTheSchemesItDeclares) {
    vtest::temp_dir dir;
    std::ofstream(dir.file("app.properties"))
        << "FacebookAppID=4242\nCFBundleURLSchemes=MyGame, my-game.pay  bad_scheme 9lives\n";
    zor_game game;
    game.properties = acct_read_properties(dir.file("app.properties"));
    const std::vector<std::string> schemes = zor_url_schemes(game);
    EXPECT_EQ(schemes, (std::vector<std::string>{"fb4242", "mygame", "my-game.pay"}));
    struct url_case {
        std::string url;
        bool taken;
        const char* why;  // part of the reason when refused
    };
    const url_case cases[] = {
        {"fb4242://authorize#access_token=x", true, ""},
        {"FB4242://authorize", true, ""},
        {"mygame://pay?bill=7", true, ""},
        {"my-game.pay:x", true, ""},
        {"evil://x", false, "scheme 'evil'"},
        {"fb42421://x", false, "scheme 'fb42421'"},
        {"mygame", false, "does not start with a scheme"},
        {"://x", false, "does not start with a scheme"},
        {"mygame://a b", false, "no blanks"},
        {"mygame://a\nb", false, "no blanks"},
        {"mygame://\xc3\xa9", false, "non-ASCII"},
        {"", false, "1 to"},
        {"mygame://" + std::string(zor_open_url_max, 'a'), false, "1 to"},
    };
    for (const url_case& c : cases) {
        std::string why;
        // The reason is filled in on refusal, so it is checked only then, as a substring of the
        // full message.
        EXPECT_EQ(zor_url_accepted(c.url, schemes, &why), c.taken) << c.url;
        if (!c.taken) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.url << ": " << why;
        }
    }
}

// An empty list and a list of only unknown names both give 15, the mask with every orientation
// allowed. An unknown name next to a known one is skipped, so "Portrait, Sideways" gives the same
// 1 as "Portrait" alone.
TEST(OpenUrl, TheOrientationMaskComesFromTheDeclaredNames) {
    struct mask_case {
        const char* list;
        int mask;
    };
    const mask_case cases[] = {
        {"", 15},
        {"UIInterfaceOrientationPortrait", 1},
        {"UIInterfaceOrientationLandscapeLeft UIInterfaceOrientationLandscapeRight", 12},
        {"UIInterfaceOrientationPortraitUpsideDown,UIInterfaceOrientationLandscapeLeft", 6},
        {"UIInterfaceOrientationPortrait, Sideways", 1},
        {"Sideways", 15},
    };
    for (const mask_case& c : cases) EXPECT_EQ(zor_orientation_mask_of(zorcstringref(c.list)), c.mask) << c.list;
}

// The stage a game starts on: upright only when every orientation it allows
// is a portrait one, in the one it allows.
TEST(OpenUrl, AGameStartsUprightOnlyWhenItAllowsOnlyPortrait) {
    struct stage_case {
        int mask, width, height, orientation;
    };
    // Masks 1, 2 and 3 allow only portrait and give a 640x960 stage. Any mask that also allows a
    // landscape orientation (5, 9, 12, 15) gives 960x640, with orientation 8 when mask 8 is set
    // and 4 otherwise.
    const stage_case cases[] = {
        {15, 960, 640, 4}, {1, 640, 960, 1}, {2, 640, 960, 2}, {3, 640, 960, 1},
        {5, 960, 640, 4},  {12, 960, 640, 4}, {8, 960, 640, 8}, {9, 960, 640, 8},
    };
    for (const stage_case& c : cases) {
        const zor_stage s = zor_stage_of(c.mask);
        EXPECT_EQ(s.width, c.width) << c.mask;
        EXPECT_EQ(s.height, c.height) << c.mask;
        EXPECT_EQ(s.orientation, c.orientation) << c.mask;
    }
}

// Points XDG_RUNTIME_DIR at a fresh temporary folder for each test and puts the old value back
// afterwards, or removes the variable if it had none.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // The old value is kept with a separate flag, so an unset variable and an empty one are
        // restored differently.
        if (old) saved = old;
        had = old != nullptr;
        // A runtime folder under the XDG convention is private to its user, so the temporary one
        // is given 0700 as well.
        ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (had) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }
    vtest::temp_dir dir;
    std::string saved;
    bool had = false;
};

TEST_F(InstanceTest, OneHolderTakesTheLinesOfTheOthers) {
    std::string error;
    // The instance folder is made under the runtime folder given, and it must come out as 0700.
    const std::string folder = vh_instance_folder(dir.path(), &error);
    ASSERT_FALSE(folder.empty()) << error;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    vh_runloop loop;
    std::string reply;
    EXPECT_EQ(vh_instance_send(folder, "org.example.game", "open x:y", &reply, &error), 0);  // nobody yet
    vh_instance first;
    // Claims are per game id. A second claim on the same id answers taken, while a different id in
    // the same folder is claimed on its own.
    ASSERT_EQ(first.claim(folder, "org.example.game", &error), vh_instance::claimed) << error;
    vh_instance second;
    EXPECT_EQ(second.claim(folder, "org.example.game", &error), vh_instance::taken);
    vh_instance other_game;
    EXPECT_EQ(other_game.claim(folder, "org.example.other", &error), vh_instance::claimed);
    std::vector<std::string> heard;
    // serve hangs the socket on the run loop, and what the handler returns is written back to the
    // sender as the reply.
    ASSERT_TRUE(first.serve(&loop, [&](const std::string& line) {
        heard.push_back(line);
        return "got " + line;
    }));
    // -2 is never a result of vh_instance_send in these tests (0 means no holder, 1 answered, -1
    // closed unanswered), so a sender that never finished shows up.
    int answer = -2;
    // The send waits for a reply, and the reply is only produced while this thread runs the loop,
    // so the send has to be made from another thread.
    std::thread sender([&] { answer = vh_instance_send(folder, "org.example.game", "open x:y", &reply, &error); });
    // The loop runs at most 600 turns of 100 ms, about a minute, and stops as soon as a line
    // arrives.
    for (int i = 0; i < 600 && heard.empty(); ++i) loop.run_once(100);
    sender.join();
    EXPECT_EQ(answer, 1) << error;
    EXPECT_EQ(reply, "got open x:y");
    ASSERT_EQ(heard, (std::vector<std::string>{"open x:y"}));
}

TEST_F(InstanceTest, ALineTooLongIsDroppedUnansweredAndTheNextOneIsHeard) {
    std::string error;
    const std::string folder = vh_instance_folder(dir.path(), &error);
    ASSERT_FALSE(folder.empty()) << error;
    vh_runloop loop;
    vh_instance holder;
    ASSERT_EQ(holder.claim(folder, "g", &error), vh_instance::claimed) << error;
    std::vector<std::string> heard;
    ASSERT_TRUE(holder.serve(&loop, [&](const std::string& line) {
        heard.push_back(line);
        return std::string("ok");
    }));
    int long_answer = -2, short_answer = -2;
    std::string reply;
    std::thread sender([&] {
        std::string e;
        // The line is vh_instance_line_max + 10 bytes long. No reply string is passed, and none is
        // expected.
        long_answer = vh_instance_send(folder, "g", std::string(vh_instance_line_max + 10, 'a'), nullptr, &e);
        // Both sends come from one thread, so "wake" is only sent after the holder has closed on
        // the long line.
        short_answer = vh_instance_send(folder, "g", "wake", &reply, &e);
    });
    for (int i = 0; i < 600 && heard.empty(); ++i) loop.run_once(100);
    sender.join();
    EXPECT_EQ(long_answer, -1);  // closed without an answer
    EXPECT_EQ(short_answer, 1);
    EXPECT_EQ(reply, "ok");
    EXPECT_EQ(heard, (std::vector<std::string>{"wake"}));
}

TEST_F(InstanceTest, AFolderOthersCanEnterIsRefused) {
    std::string error;
    // mkdir's mode is cut down by the umask, so the chmod makes sure the folder really is 0755.
    ASSERT_EQ(mkdir((dir.path() + "/vantrel").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir.path() + "/vantrel").c_str(), 0755), 0);
    EXPECT_EQ(vh_instance_folder(dir.path(), &error), "");
    EXPECT_NE(error.find("0700"), std::string::npos) << error;
    // The run-time folder is the variable's, and none without it.
    EXPECT_EQ(zor_runtime_folder(&error, zor_settings::from_environment()), dir.path());
    // Without the variable there is no runtime folder, and the error names the variable. An empty
    // runtime path is refused by vh_instance_folder too.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(zor_runtime_folder(&error, zor_settings::from_environment()), "");
    EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos);
    EXPECT_EQ(vh_instance_folder("", &error), "");
}

TEST_F(InstanceTest, AStaleSocketIsReplacedByTheNextHolder) {
    std::string error;
    const std::string folder = vh_instance_folder(dir.path(), &error);
    ASSERT_FALSE(folder.empty()) << error;
    // A socket file left by a holder that is gone: nobody listens on it.
    {
        // bind creates the socket file, and closing it without listen leaves a file that no one
        // accepts on.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const std::string path = folder + "/g.sock";
        // snprintf cuts the path to fit sun_path and always ends it with a NUL.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    std::string reply;
    // A connection that no one takes counts as "no holder" (0) rather than as an error.
    EXPECT_EQ(vh_instance_send(folder, "g", "wake", &reply, &error), 0);
    vh_instance holder;
    // The next claim succeeds even though the stale g.sock is still in place.
    EXPECT_EQ(holder.claim(folder, "g", &error), vh_instance::claimed) << error;
}

}  // namespace
