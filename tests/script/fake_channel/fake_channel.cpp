// A small store-channel library for the tests, built as a loadable module,
// signed by the tests and loaded only through the verified loader. It acts
// at once: login reports success with a token, payment reports code 0 (or
// the code in $FAKE_CHANNEL_PAY_CODE), and each call is appended as a line to
// the file named by $FAKE_CHANNEL_LOG (the login token comes from
// $FAKE_CHANNEL_TOKEN) so a test can see what reached it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/zor_channel_abi.h"

namespace {

const zor_channel_host* g_host = nullptr;
uint64_t g_ticket = 0;

void note(const std::string& line) {
    const char* path = std::getenv("FAKE_CHANNEL_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

int32_t setup(const zor_channel_host* host, int64_t app_id, const char* app_key) {
    g_host = host;
    // The key itself is not written anywhere; its length is.
    note("setup " + std::to_string(app_id) + " keylen=" + std::to_string(app_key ? std::string(app_key).size() : 0));
    return 0;
}

void login() {
    note("login");
    const char* token = std::getenv("FAKE_CHANNEL_TOKEN");
    if (g_host) g_host->login_success(g_host->context, token ? token : "fake-channel-token", ++g_ticket);
}

void logout() {
    note("logout");
    if (g_host) g_host->logged_off(g_host->context);
}

void show_user_center() {
    note("user_center");
    if (g_host) g_host->user_center_shown(g_host->context);
}

void pay(int32_t amount, const char* bill, const char* title, const char* role, int32_t zone) {
    note("pay " + std::to_string(amount) + " " + (bill ? bill : "-") + " " + (title ? title : "-") + " " +
         (role ? role : "-") + " " + std::to_string(zone));
    const char* code = std::getenv("FAKE_CHANNEL_PAY_CODE");
    if (g_host) g_host->payment_result(g_host->context, code ? int32_t(std::atoi(code)) : 0);
}

void handle_payment_return(const char* url) { note(std::string("return ") + (url ? url : "-")); }

void confirm_login(uint64_t ticket, int32_t accepted) {
    note("confirm " + std::to_string(ticket) + " " + std::to_string(accepted));
}

const zor_channel_api k_api = {ZOR_CHANNEL_ABI_VERSION, setup, login, logout, show_user_center, pay,
                               handle_payment_return, confirm_login};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zor_channel_api* zor_channel_entry(void) { return &k_api; }

// Tells the tests which build of the library they loaded.
extern "C" __attribute__((visibility("default"))) const char* fake_channel_tag(void) { return FAKE_CHANNEL_TAG; }
