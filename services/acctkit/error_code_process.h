// The account client's result-code mapping: the service's integer "result"
// of a failure answer, per action, to the client's own SDK codes. Every
// operation overwrites the caller's code only for a result it lists.
#pragma once

#include <cstdint>
#include <string>

// SDK codes that every account completion carries.
enum acct_code {
    ACCT_OK = 0,
    ACCT_TIMEOUT = 1,
    ACCT_CONNECTION = 2,
    ACCT_BAD_ANSWER = 3,
    ACCT_WRONG_PASSWORD = 4,
    ACCT_IN_USE = 5,
    ACCT_MALFORMED = 6,
    ACCT_NOT_LINKED = 7,
    ACCT_WRONG_VCODE = 8,
    ACCT_VCODE_EXPIRED = 9,
    ACCT_ALREADY_BOUND_HERE = 10,
    ACCT_PHONE_BOUND_ELSEWHERE = 11,
    ACCT_BOUND_TO_OTHER = 12,
    ACCT_TOO_FAST = 13,
    ACCT_THIRD_REFUSED = 14,
    ACCT_OTHER = -1,
};

class error_code_process {
public:
    static void process_device_login(int32_t result, int* code);
    static void process_normal_login(int32_t result, const std::string& account, int* code);
    static void process_third_login(int32_t result, int* code);
    static void process_username_register(int32_t result, const std::string& username, int* code);
    static void process_email_register(int32_t result, const std::string& email, int* code);
    static void process_telphone_register(int32_t result, const std::string& telphone, int* code);
    static void process_vcode_request(int32_t result, const std::string& telphone, int* code);
    static void process_telphone_reset_password(int32_t result, const std::string& telphone, int* code);
    static void process_email_reset_password(int32_t result, const std::string& email, int* code);
    static void process_telphone_bind(int32_t result, const std::string& telphone, int* code);
    static void process_email_bind(int32_t result, const std::string& email, int* code);
    // Kept for the normal-login mapping's calls; there is no openid cache to clear.
    static void remove_cache_openid(const std::string& account);
};
