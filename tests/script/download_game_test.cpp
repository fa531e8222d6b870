// The download module's requests fetched by the program: a game run headless
// (tests/script/download_game/init.ios, with the address of a loopback HTTP
// server this test starts) queues files on the three queues and checks, from
// inside the game, the callbacks, the files written, a resumed body, refused
// paths, failures and how many transfers run at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "loopback.h"
#include "testkit.h"

namespace {

TEST(DownloadGame, QueuesResumeRefusalsAndFailuresThroughTheProgram) {
    vtest::clear_proxy_environment();
    vtest::http_server server;
    ASSERT_TRUE(server.ok());
    vtest::temp_dir tmp;
    const std::string game = tmp.file("game");
    std::filesystem::create_directories(game + "/init");
    vtest::write_file(game + "/app.properties", "CFBundleIdentifier=test.download\n");
    const std::string base = server.url("");
    vtest::write_file(game + "/init/init.ios",
                      "BASE = '" + base.substr(0, base.size() - (base.back() == '/' ? 1 : 0)) + "'\n" +
                          "DEAD = 'http://127.0.0.1:" + std::to_string(vtest::unused_port()) + "'\n" +
                          vtest::read_file(vtest::source_dir() + "/tests/script/download_game/init.ios"));
    const std::string out = tmp.file("out.txt");
    // The game ends itself once every check ran (or after its own deadline).
    // Its files (the downloads among them) go to a folder of this run's own.
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless '" + game + "' --data '" + tmp.file("run") +
                            "' --frames 1000000 --frame-ms 20 > '" + out + "' 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string said = vtest::read_file(out);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find(" passed, 0 failed"), std::string::npos) << said;
    EXPECT_EQ(said.find("FAIL"), std::string::npos) << said;
}

}  // namespace
