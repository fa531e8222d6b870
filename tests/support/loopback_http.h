// A test's HTTP server (cpp-httplib) on 127.0.0.1: started on a free port in
// a thread of its own once its routes are set, stopped before its object goes.
#pragma once
#include <httplib.h>

#include <chrono>
#include <thread>

namespace vtest {

// Starts `server` in `thread` and answers its port once it is running (its
// stop() only ends a server that is already running). One request a
// connection: a kept-alive connection would hold stop() until its idle
// timeout, most of a short case.
inline int start_loopback_http(httplib::Server& server, std::thread& thread) {
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

inline void stop_loopback_http(httplib::Server& server, std::thread& thread) {
    server.stop();
    if (thread.joinable()) thread.join();
}

}  // namespace vtest
