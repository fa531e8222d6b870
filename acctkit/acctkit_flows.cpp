// The form flows of the SDK's own screens (guest login, account login,
// verification codes, registration, password reset, binding) are answered
// here. They come with the account screens; until then each form event is
// only noted in the log and nothing is sent.
#include "acctkit/acctkit.h"

#include "acctkit/platform/acct_log.h"

namespace {

void not_built(const char* flow) { acct_log("acctkit: the %s flow comes with the account screens", flow); }

}  // namespace

void acctkit::fast_game_process() { not_built("guest login"); }

void acctkit::account_login_process(const std::string&, const std::string&, bool) { not_built("account login"); }

void acctkit::register_get_vcode_process(const std::string&) { not_built("registration code"); }

void acctkit::register_telphone_submit_process(const std::string&, const std::string&, const std::string&) {
    not_built("phone registration");
}

void acctkit::register_email_submit_process(const std::string&, const std::string&) {
    not_built("e-mail registration");
}

void acctkit::reset_password_get_vcode_process(const std::string&) { not_built("password-reset code"); }

void acctkit::reset_password_telphone_submit_process(const std::string&, const std::string&, const std::string&) {
    not_built("phone password reset");
}

void acctkit::reset_password_email_submit_process(const std::string&, const std::string&) {
    not_built("e-mail password reset");
}

void acctkit::bind_get_vcode_process(const std::string&) { not_built("bind code"); }

void acctkit::bind_telphone_submit_process(const std::string&, const std::string&, const std::string&) {
    not_built("phone binding");
}

void acctkit::bind_email_submit_process(const std::string&, const std::string&) { not_built("e-mail binding"); }
