// What the outside SDKs' stand-ins share: a bounded log of the calls they
// received, and the main-queue poster through which they (and the adapter
// modules over them) answer later, the way the SDKs answer on the main queue.
//
// The stand-ins replace SDKs that have no Linux build. Each records what the
// program asked of it, answers as that SDK does on a device without network
// (not ready, no fill, not logged in), sends nothing anywhere and opens no
// connection. Tests script the SDKs' answers through the stand-ins' own
// methods.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>

// Runs a task on the main thread once at least delay_ms have passed.
typedef std::function<void(int64_t delay_ms, std::function<void()> task)> zor_main_queue_post;

// Posts to the main run loop.
zor_main_queue_post zor_main_queue_default();

class zor_sdk_call_log {
public:
    // The newest calls kept; older ones are dropped (a banner that keeps
    // failing must not grow the log without end).
    static const size_t capacity = 256;

    // Records "op(arg, arg)".
    void record(const char* op, std::initializer_list<std::string> args = {});
    // The kept calls, oldest first.
    const std::deque<std::string>& calls() const { return mcalls; }
    // How many kept calls are of op.
    int count(const char* op) const;
    void clear() { mcalls.clear(); }

private:
    std::deque<std::string> mcalls;
};
