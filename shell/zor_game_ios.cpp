#include "shell/zor_game_ios.h"

#include <string>

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/scene/zor_debugger_scene.h"
#include "shell/qbind_tellum_sdk.h"
#include "shell/zor_ad_modules.h"
#include "shell/zor_ad_sdk_standin.h"
#include "shell/zor_facebook_ios.h"
#include "shell/zor_facebook_script.h"
#include "shell/zor_social_sdk_standin.h"
#include "shell/zor_user_center.h"
#include "shell/zor_zui_host.h"

namespace {

void probe_gl() { zor_glcapability::instance(); }

enum config_key { KEY_NONE, KEY_START_FILE, KEY_START_FUNC };

config_key key_of(const zorcstringref& key) {
    if (key == "startfile" || key == "start_file") return KEY_START_FILE;
    if (key == "startfunc" || key == "start_func") return KEY_START_FUNC;
    return KEY_NONE;
}

// The ad, attribution and tracking modules, then the social-network object,
// over this platform's stand-ins of their SDKs.
void open_ad_and_social_modules(lua_State* L) {
    zor_qbind* host = zor_qbind::of_state(L);
    zor_system_interface* system = host ? host->get_platform().system : nullptr;
    zor_main_queue_post post = zor_main_queue_default();
    zor_ad_standins& ads = zor_ad_standins_shared();
    ads.banner_network.set_offline_answers(post);
    zor_ad_modules_open(L, ads.sdks(), system, post);
    zor_social_sdk_standin& social = zor_social_standin_shared();
    social.set_offline_answers(post);
    zorcstring app_id = system ? system->get_plist_value("FacebookAppID") : zorcstring();
    zor_facebook_configure(&social, app_id.is_null() ? std::string() : std::string(app_id.c_str(), app_id.get_length()),
                           post);
    zor_facebook_open(L);
}

void close_ad_and_social_modules() {
    zor_ad_modules_close();
    zor_facebook_close();
}

void open_user_center(lua_State* L) { zor_user_center_register(L); }

// The script modules of the outside services, in publishing order, with the
// hooks that hear the application's pause and resume (before the script host)
// and the game object's end.
struct adapter_step {
    const char* name;
    void (*publish)(lua_State* L);
    void (*pause)();
    void (*resume)();
    void (*close)();
};

// The order is fixed: the analytics module, the ad, attribution and tracking
// modules, the social-network object, the account module.
const adapter_step k_adapters[] = {
    {"tellum_sdk", qbind_open_tellum_sdk, qbind_tellum_sdk_pause, qbind_tellum_sdk_resume, nullptr},
    {"appsflyer chartboost google inmobi tapjoy hasoffer facebook", open_ad_and_social_modules, nullptr, nullptr,
     close_ad_and_social_modules},
    // The account and store-channel module also sets up the store channel.
    {"user_center", open_user_center, zor_user_center_pause, nullptr, nullptr},
};

}  // namespace

void zor_game_ios::publish_adapters(lua_State* L) {
    if (!L) return;
    for (const adapter_step& step : k_adapters)
        if (step.publish) step.publish(L);
}

zor_game_ios::zor_game_ios(const zor_game* game, const zor_settings& settings)
    : zor_qbind(settings.lua_heap_limit), mgame(game), msettings(settings), mgl_probe(probe_gl) {}

zor_game_ios* zor_game_ios::of_state(lua_State* L) { return dynamic_cast<zor_game_ios*>(zor_qbind::of_state(L)); }

// The game's end: the modules of the outside services let go of what they
// kept for it.
zor_game_ios::~zor_game_ios() {
    for (const adapter_step& step : k_adapters)
        if (step.close) step.close();
}

void zor_game_ios::set_config(const zorcstringref& key, const zorcstringref& value) {
    switch (key_of(key)) {
    case KEY_START_FILE: mstart_file = value; break;
    case KEY_START_FUNC: mstart_func = value; break;
    default: break;
    }
}

zorcstring zor_game_ios::get_config(const zorcstringref& key) {
    switch (key_of(key)) {
    case KEY_START_FILE: return mstart_file;
    case KEY_START_FUNC: return mstart_func;
    default: return zorcstring();
    }
}

int zor_game_ios::on_start(zor_table<zorcstring, zorcstring>* args) {
    if (mgl_probe) mgl_probe();
    publish_adapters(get_state());
    // Every game starts with the overlay hidden; scripts turn it on.
    zor_debugger_scene* overlay = zor_engine::get_instance()->get_debugger_scene();
    overlay->set_label_visible(false);
    overlay->update_frame_pre_sec(1);
    overlay->set_scale_visible(false);
    // The stored start file is only kept and answered; every game starts
    // from the same script.
    mbstart_ran = load_file(start_script) == 1;
    return zor_qbind::on_start(args);
}

void zor_game_ios::on_pause() {
    for (const adapter_step& step : k_adapters)
        if (step.pause) step.pause();
    zor_qbind::on_pause();
}

void zor_game_ios::on_resume() {
    for (const adapter_step& step : k_adapters)
        if (step.resume) step.resume();
    zor_qbind::on_resume();
}

int zor_game_ios::on_open_url(const zorcstringref& url, const zorcstringref& source) {
    if (zor_facebook_open_url(url, source) == 1) return 1;
    zor_ad_report_open_url(url, source);  // never claims the URL
    // Last: the store channel's payment-return handler.
    zor_user_center_payment_return(std::string(url.c_str(), size_t(url.length())));
    return 0;
}

void zor_game_ios::on_draw() {
    zor_qbind::on_draw();
    zor_zui_host::draw_current();
}
