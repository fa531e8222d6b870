/*
 * Maps a failure answer's "result" to an SDK code, one operation per action, either with an if
 * chain or switch or with a run table indexed from its first result. Each operation writes *code
 * only for a result it lists, so the caller's code stays as it was for every other result. A null
 * code pointer is ignored.
 */
#include "services/acctkit/error_code_process.h"

namespace {

// Stores table[result - first] when result lies in the run and the entry is
// not 0 (0 marks a result the run leaves alone).
template <size_t N>
void run_lookup(int32_t result, int32_t first, const int (&table)[N], int* code) {
    // Bounds check on the run. For example, in normal login 60109 gives index 60109 - 60102 = 7,
    // and run[7] = 4 (ACCT_WRONG_PASSWORD). 60122 falls past the 20 entries and is left alone.
    if (!code || result < first || result >= first + int32_t(N)) return;
    const int v = table[result - first];
    if (v != 0) *code = v;
}

void set(int* code, int v) {
    if (code) *code = v;
}

}  // namespace

// Device login lists no result, so its code always stays as the caller set it.
void error_code_process::process_device_login(int32_t, int*) {}

void error_code_process::process_normal_login(int32_t result, const std::string& account, int* code) {
    // 60102 .. 60121
    static const int run[] = {4, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 4, 4, 4, 0, 4, 4, 0, 4, 0};
    run_lookup(result, 60102, run, code);
    // 60103 to 60107 and 60121 hold 0 in the run, so they keep the caller's code. They only reach
    // remove_cache_openid, which does nothing here.
    if ((result >= 60103 && result <= 60107) || result == 60121) remove_cache_openid(account);
}

void error_code_process::process_third_login(int32_t result, int* code) {
    if (result == 60205) set(code, ACCT_THIRD_REFUSED);
}

void error_code_process::process_username_register(int32_t result, const std::string&, int* code) {
    if (result == 60302) set(code, ACCT_MALFORMED);
    else if (result == 60303) set(code, ACCT_IN_USE);
}

void error_code_process::process_email_register(int32_t result, const std::string&, int* code) {
    if (result == 60402) set(code, ACCT_MALFORMED);
    else if (result == 60403) set(code, ACCT_IN_USE);
}

void error_code_process::process_telphone_register(int32_t result, const std::string&, int* code) {
    static const int run[] = {ACCT_MALFORMED, ACCT_IN_USE, ACCT_VCODE_EXPIRED, ACCT_WRONG_VCODE};  // 60502 ..
    // One entry per result from 60502 to 60505. For example, 60504 is index 2, ACCT_VCODE_EXPIRED.
    run_lookup(result, 60502, run, code);
}

void error_code_process::process_vcode_request(int32_t result, const std::string&, int* code) {
    if (result == 60902) set(code, ACCT_MALFORMED);
    else if (result == 60903) set(code, ACCT_TOO_FAST);
}

void error_code_process::process_telphone_reset_password(int32_t result, const std::string&, int* code) {
    static const int run[] = {ACCT_MALFORMED, ACCT_VCODE_EXPIRED, ACCT_WRONG_VCODE, ACCT_NOT_LINKED};  // 61702 ..
    // For example, 61705 is index 3, ACCT_NOT_LINKED. 61706 is outside the run and stays
    // untouched.
    run_lookup(result, 61702, run, code);
}

void error_code_process::process_email_reset_password(int32_t result, const std::string&, int* code) {
    if (result == 61802) set(code, ACCT_MALFORMED);
    else if (result == 61803) set(code, ACCT_NOT_LINKED);
}

void error_code_process::process_telphone_bind(int32_t result, const std::string&, int* code) {
    switch (result) {
    // Three distinct results all map to the same wrong-code answer.
    case 60802:
    case 60803:
    case 60804: set(code, ACCT_WRONG_VCODE); break;
    case 60807: set(code, ACCT_ALREADY_BOUND_HERE); break;
    case 60808: set(code, ACCT_PHONE_BOUND_ELSEWHERE); break;
    case 60811: set(code, ACCT_BOUND_TO_OTHER); break;
    default: break;
    }
}

void error_code_process::process_email_bind(int32_t result, const std::string&, int* code) {
    if (result == 60707) set(code, ACCT_ALREADY_BOUND_HERE);
    else if (result == 60708) set(code, ACCT_BOUND_TO_OTHER);
}

void error_code_process::remove_cache_openid(const std::string&) {}
