// The script module "user_center": the game's road to the account client
// (acctkit) and to the store channel's SDK (zor_store_channel). Scripts log
// in, log out, open the user centre and pay through the channel; a channel
// login is exchanged for an account of the maker's platform (platform type
// 20001) and its outcome reaches the script's login listener as a table.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "services/acctkit/acctkit.h"
#include "shell/zor_store_channel.h"

struct lua_State;

// Publishes the global table "user_center" on the state, then sets up and
// starts the store channel (the game object's start hook calls it last of
// the adapter modules).
int zor_user_center_register(lua_State* L);
// The game object's pause hook (nothing to do) and its payment-return URL.
void zor_user_center_pause();
void zor_user_center_payment_return(const std::string& url);

// The bill number of a payment: "<serverid>_<accountid>_<charid>_" and the
// time in whole seconds, cut to 30 characters by dropping leading digits of
// the time. Bills of one process never repeat: the time used is never below
// one already used, and a bill issued before moves it on by a second. Empty
// when no unique bill fits (a prefix of 30 or more characters).
std::string zor_user_center_bill_number(const std::string& serverid, const std::string& accountid,
                                        const std::string& charid, int64_t now_seconds);
// Forgets the bills issued so far (tests).
void zor_user_center_reset_bills();

// The game's account delegate: logins and logouts reach the script's listeners.
class user_center_delegate_iml : public acctkit_delegate {
public:
    static user_center_delegate_iml* instance();
    void on_logined(const nlohmann::ordered_json& result, int32_t error_code) override;
    void on_logouted() override;
};

// The store channel's delegate: readiness and the channel's callbacks.
class sdk_event_adapter : public zor_store_channel_delegate {
public:
    static sdk_event_adapter* instance();
    bool is_init() const { return sdkIsInit; }
    // The game ended: not ready until the next game's channel loads.
    void reset() { sdkIsInit = false; }

    void channel_library_loaded() override;
    void channel_login_success(const std::string& token, uint64_t ticket) override;
    void channel_logged_off() override;
    void channel_payment_result(int32_t code) override;
    void channel_user_center_shown() override {}
    void channel_user_center_closed() override {}

private:
    bool sdkIsInit = false;
};
