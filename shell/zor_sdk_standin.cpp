#include "shell/zor_sdk_standin.h"

#include <cstring>
#include <utility>

#include "host/vh_runloop.h"

zor_main_queue_post zor_main_queue_default() {
    return [](int64_t delay_ms, std::function<void()> task) {
        vh_runloop* loop = vh_runloop::main_loop();
        // A delay of zero or less is a plain post for a coming turn of the loop, not a timed one.
        if (delay_ms > 0) loop->post_after(delay_ms, std::move(task));
        else loop->post(std::move(task));
    };
}

void zor_sdk_call_log::record(const char* op, std::initializer_list<std::string> args) {
    std::string text(op);
    text += '(';
    bool first = true;
    for (const std::string& a : args) {
        if (!first) text += ", ";
        text += a;
        first = false;
    }
    text += ')';
    if (mcalls.size() >= capacity) mcalls.pop_front();
    mcalls.push_back(std::move(text));
}

int zor_sdk_call_log::count(const char* op) const {
    const size_t n = std::strlen(op);
    int c = 0;
    for (const std::string& s : mcalls)
        if (s.compare(0, n, op) == 0 && s.size() > n && s[n] == '(') ++c;
    return c;
}
