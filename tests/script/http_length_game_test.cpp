// A reply's Content-Length, fetched by a game the program runs headless
// from a loopback HTTP server this test starts: a length that is not a
// plain decimal number ends the transfer with libcurl's "weird server
// reply" (8), where libcurl alone would read "1e3" as one byte and report
// the body whole; a plain length still brings the whole body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "loopback.h"
#include "testkit.h"

namespace {

TEST(HttpLengthGame, AMalformedContentLengthEndsTheTransferWithAnError) {
    vtest::clear_proxy_environment();
    vtest::http_server server;
    ASSERT_TRUE(server.ok());
    vtest::temp_dir tmp;
    const std::string game = tmp.file("game");
    std::filesystem::create_directories(game + "/init");
    vtest::write_file(game + "/app.properties", "CFBundleIdentifier=test.http_length\n");
    // /announce sends the length as given, then n bytes, and closes.
    const struct {
        const char* length;
        int result;  // what on_response_end gets
        int body;    // the body's bytes then
    } cases[] = {
        {"1e3", 8, 0}, {"%2B1000", 8, 0}, {"-1", 8, 0}, {"0x3e8", 8, 0}, {"1000%20000", 8, 0}, {"1000", 0, 1000},
    };
    std::string list;
    for (const auto& c : cases) list += std::string("'") + c.length + "', ";
    vtest::write_file(game + "/init/init.ios", "BASE = '" + server.url("/announce") + "'\n" +
                                                   "LENGTHS = {" + list + "}\n" + R"lua(
local ended = 0
engine.on_start = function()
  for _, length in ipairs(LENGTHS) do
    local r = http.newrequest()
    r.url = BASE .. '?n=1000&length=' .. length
    r.method = http.method_get
    r.on_response_end = function(resp, attach, result)
      local body = resp:get_body()
      io.write('length ', length, ' result ', result, ' body ', body and body:get_len() or 0, '\n')
      io.flush()
      ended = ended + 1
      if ended == #LENGTHS then engine.exitapp(0) end
    end
    http.request(r)
  end
  return 0
end
)lua");
    const std::string out = tmp.file("out.txt");
    // The game ends itself once every transfer ended.
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless '" + game + "' --data '" + tmp.file("run") +
                            "' --frames 1000000 --frame-ms 20 > '" + out + "' 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string said = vtest::read_file(out);
    EXPECT_EQ(status, 0) << said;
    for (const auto& c : cases) {
        const std::string line = std::string("length ") + c.length + " result " + std::to_string(c.result) +
                                 " body " + std::to_string(c.body) + "\n";
        EXPECT_NE(said.find(line), std::string::npos) << "no '" << line << "' in:\n" << said;
    }
}

}  // namespace
