// A reply's lengths, fetched by a game the program runs headless from a
// loopback HTTP server this test starts: a Content-Length that is not a
// plain decimal number, or two that disagree (in a first reply or in a
// resumed one), end the transfer with libcurl's "weird server reply" (8),
// where libcurl alone would read "1e3" as one byte, frame the body by the
// last of two lengths and report the body whole; two that agree are one
// length. A gzip marker's source length past the client's cap ends with the
// inflate's error (63) instead of handing over the packed bytes. A download
// of a reply whose lengths disagree saves no file. A header line folded onto
// a length (one starting with white space) is part of it; a fold of another
// header changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "loopback.h"
#include "testkit.h"

namespace {

TEST(HttpLengthGame, ALengthThatIsMalformedOrContradictedEndsTheTransferWithAnError) {
    vtest::clear_proxy_environment();
    vtest::http_server server;
    ASSERT_TRUE(server.ok());
    vtest::temp_dir tmp;
    const std::string game = tmp.file("game");
    std::filesystem::create_directories(game + "/init");
    vtest::write_file(game + "/app.properties", "CFBundleIdentifier=test.http_length\n");
    // /announce sends each length as given, then n bytes, and closes; /gzip
    // marks n packed bytes with the declared source length; /partial cuts
    // the body and answers the ranged request with the lengths given.
    const struct {
        const char* via;   // the http module, or the download module (then the saved file is the body)
        const char* path;  // n= is the body's whole length
        int result;        // what the end callback gets
        const char* body;  // "whole" (n pattern bytes), "none" or "other"
    } cases[] = {
        {"http", "/announce?n=1000&length=1e3", 8, "none"},
        {"http", "/announce?n=1000&length=%2B1000", 8, "none"},
        {"http", "/announce?n=1000&length=-1", 8, "none"},
        {"http", "/announce?n=1000&length=0x3e8", 8, "none"},
        {"http", "/announce?n=1000&length=1000%20000", 8, "none"},
        {"http", "/announce?n=1000&length=1000", 0, "whole"},
        {"http", "/announce?n=10&length=10&length=5", 8, "none"},
        {"http", "/announce?n=10&length=1000&length=10", 8, "none"},
        {"http", "/announce?n=10&length=10&length=10", 0, "whole"},
        {"http", "/partial?id=twolen&n=4000&cut=1500&resume=lengths&length=2500&length=100", 8, "other"},
        {"http", "/gzip?mode=compress&n=1000&declared=2147483647", 63, "other"},
        {"http", "/gzip?mode=ce&n=1000&declared=99999999999999999999999", 63, "other"},
        {"download", "/announce?n=10&length=1000&length=10", 8, "none"},
        // A line that starts with white space continues the one before it:
        // "5" folded with " 10" is the length "5 10".
        {"http", "/announce?n=10&length=5&line=%2010", 8, "none"},
        {"download", "/announce?n=10&length=5&line=%2010", 8, "none"},
        {"http", "/announce?n=10&length=5&line=%0910", 8, "none"},
        {"http", "/redirect?n=10&to=%2Fannounce%3Fn%3D10%26length%3D10&line=%2010", 8, "none"},
        {"http", "/partial?id=fold&n=4000&cut=1500&resume=lengths&length=1000&line=%201500", 8, "other"},
        {"http", "/announce?n=10&length=10&line=%20", 0, "whole"},
        {"http", "/announce?n=10&length=10&line=X-Note:%20a&line=%20b", 0, "whole"},
        {"download", "/announce?n=10&length=10&line=X-Note:%20a&line=%20b", 0, "whole"},
    };
    std::string list;
    for (const auto& c : cases) list += std::string("{'") + c.via + "', '" + c.path + "'}, ";
    std::string base = server.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    vtest::write_file(game + "/init/init.ios", "BASE = '" + base + "'\n" + "CASES = {" + list + "}\n" + R"lua(
local function kind(b, n)
  if not b or b:get_len() == 0 then return 'none' end
  if b:get_len() ~= n then return 'other' end
  b:set_pos(0)
  for i = 0, n - 1 do
    if b:read_ubyte() ~= i % 256 then return 'other' end
  end
  return 'whole'
end
local ended = 0
local function said(via, path, result, body)
  io.write(via, ' ', path, ' result ', result, ' body ', body, '\n')
  io.flush()
  ended = ended + 1
  if ended == #CASES then engine.exitapp(0) end
end
engine.on_start = function()
  for i, c in ipairs(CASES) do
    local via, path = c[1], c[2]
    local n = tonumber(path:match('[?&]n=(%d+)'))
    if via == 'download' then
      local saved = '/document/case' .. i .. '.bin'
      download.list({{url = BASE .. path, filepath = saved}}, function() end, function(code)
        said(via, path, code, kind(file.load_file(saved), n))
      end)
    else
      local r = http.newrequest()
      r.url = BASE .. path
      r.method = http.method_get
      r.on_response_end = function(resp, attach, result) said(via, path, result, kind(resp:get_body(), n)) end
      http.request(r)
    end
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
        const std::string line = std::string(c.via) + " " + c.path + " result " + std::to_string(c.result) +
                                 " body " + c.body + "\n";
        EXPECT_NE(said.find(line), std::string::npos) << "no '" << line << "' in:\n" << said;
    }
}

}  // namespace
