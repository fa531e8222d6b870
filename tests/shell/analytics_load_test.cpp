// The analytics client against a service that takes reports and never
// answers, through the program: a game sends reports every frame; the
// program's open descriptors stay bounded (five reports on the wire, a
// bounded queue whose oldest reports are dropped with a counted log line).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "loopback.h"
#include "services/tellum/tellum.h"
#include "testkit.h"
#include "watched_run.h"
#include "shell/qbind_tellum_sdk.h"

namespace {

// Answers the start-up report with a machine key; holds every other
// request open without an answer.
bool key_then_silence(int fd) {
    std::string got;
    if (!vtest::read_request_head(fd, &got)) return false;
    char buf[4096];
    if (got.compare(0, got.find("\r\n"), std::string("POST ") + tellum::open_path + " HTTP/1.1") == 0) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nmk_silent";
        (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        return false;
    }
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    return false;
}

TEST(AnalyticsLoad, ASilentServiceKeepsDescriptorsBounded) {
    vtest::clear_proxy_environment();
    vtest::tcp_server service(key_then_silence);
    vtest::temp_dir game, data, run;
    ::mkdir(game.file("init").c_str(), 0700);
    vtest::write_file(game.file("init/init.ios"), R"lua(
local frame = 0
engine.on_tick = function()
  frame = frame + 1
  if frame == 1 then io.write("frame 1\n") io.flush() end
  for i = 1, 20 do tellum_sdk.on_event("level_up", '{"lv": ' .. i .. '}') end
end
)lua");
    vtest::watched_options o;
    o.args = {"--headless", "--resource", game.path(), "--frames", "400", "--frame-ms", "10"};
    o.env = {"XDG_DATA_HOME=" + data.path(), "XDG_CACHE_HOME=" + data.file("cache"),
             "VANTREL_ANALYTICS_URL=http://127.0.0.1:" + std::to_string(service.port()),
             "VANTREL_ANALYTICS_APP_ID=9876543210987654", "VANTREL_ANALYTICS_SECRET=fedcba9876543210fedcba9876543210"};
    o.mark = "frame 1\n";
    o.deadline_s = 280;
    const vtest::watched_result r = vtest::watched_run(run.path(), o);
    EXPECT_FALSE(r.deadline_hit);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GT(r.mark_fds, 0);
    // 8,000 reports, many more than may wait: the oldest were dropped and
    // counted in the log (a debug line: a release build writes none), and at
    // most a few sockets were ever open.
    EXPECT_EQ(r.err.find("report(s) dropped so far") != std::string::npos, qbind_tellum_sdk_debug_log)
        << r.err.substr(0, 2000);
    EXPECT_LE(r.peak_fds, r.mark_fds + tellum::max_in_flight + 10)
        << "descriptors at frame 1: " << r.mark_fds << ", peak " << r.peak_fds;
    // The service did see reports beyond the start-up one (the key was
    // taken and the events went out).
    EXPECT_GE(service.accepted(), 1 + tellum::max_in_flight);
}

}  // namespace
