// One running instance per name among the user's processes, and a way to
// hand it a line of text: a lock file held for the instance's life and a
// listening local socket, both in a folder private to the user
// (RUNTIME/vantrel, mode 0700, in the user's run-time folder that the caller
// names). The folder, the socket and every
// peer are checked to belong to the user.
#pragma once

#include <functional>
#include <map>
#include <string>

class vh_runloop;

// The private folder in runtime_dir ("" with *error when runtime_dir is not
// an absolute path or the folder is not the user's alone). Made when missing.
std::string vh_instance_folder(const std::string& runtime_dir, std::string* error);

// The longest line one side sends.
inline constexpr size_t vh_instance_line_max = 16384;

class vh_instance {
public:
    enum claim_result { claimed, taken, failed };
    // Answers the reply line (without its newline) for one received line.
    typedef std::function<std::string(const std::string& line)> handler;

    vh_instance() {}
    ~vh_instance();
    vh_instance(const vh_instance&) = delete;
    vh_instance& operator=(const vh_instance&) = delete;

    // Becomes the instance of name in folder (name: letters, digits, '.',
    // '-', '_'): claimed, taken (another process is it) or failed (*error).
    claim_result claim(const std::string& folder, const std::string& name, std::string* error);
    // Takes connections on the loop: each line received goes to fn, whose
    // answer is sent back before the connection closes.
    bool serve(vh_runloop* loop, handler fn);

private:
    void accept_one();
    void on_client(int fd);
    void drop(int fd);
    vh_runloop* mloop = nullptr;
    handler mhandler;
    int mlock = -1;
    int mlisten = -1;
    int mwatch = -1;
    std::string msocket_path;
    struct client {
        int watch = -1;
        std::string buffer;
        uint64_t order = 0;
    };
    std::map<int, client> mclients;
    uint64_t mnext_order = 0;
};

// Sends line to the instance of name and waits (up to timeout_ms) for its
// reply: 1 with *reply set, 0 when no instance listens, -1 on a fault (*error).
int vh_instance_send(const std::string& folder, const std::string& name, const std::string& line,
                     std::string* reply, std::string* error, int timeout_ms = 60000);
