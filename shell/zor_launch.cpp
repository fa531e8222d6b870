#include "shell/zor_launch.h"

#include "services/acctkit/acctkit.h"
#include "services/acctkit/ui/view_controller.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/web_surface.h"
#include "services/acctkit/ui/zui_tool_bar_views.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_system_interface.h"
#include "services/tellum/crash/tellum_crash.h"
#include "services/tellum/tellum.h"
#include "platform/zor_keychain_handler.h"
#include "script/qbind_host.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_zui_host.h"

#include <cstdio>
#include <string>

std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> zor_tool_bar_views_factory(const zor_game* game) {
    const acct_properties info = game ? game->properties : acct_properties();
    return [info](tool_bar_controller* controller) { return zui_tool_bar_views::make(controller, info); };
}

namespace {

// The account client's login interface, built on the zui screen that lies
// over the game's view. Without one (a headless run without GL) the client
// shows no screens and everything else works.
std::unique_ptr<view_controller_interface> make_account_view_controller() {
    if (!zor_zui_host::current()) return nullptr;
    return std::unique_ptr<view_controller_interface>(new view_controller());
}

}  // namespace

int zor_orientation_mask_of(const zorcstringref& list) {
    static const struct {
        const char* name;
        int bit;
    } k_names[] = {{"UIInterfaceOrientationPortrait", 1},
                   {"UIInterfaceOrientationPortraitUpsideDown", 2},
                   {"UIInterfaceOrientationLandscapeLeft", 4},
                   {"UIInterfaceOrientationLandscapeRight", 8}};
    std::string text(list.get_data() ? list.get_data() : "", list.get_data() ? size_t(list.get_length()) : 0);
    for (char& c : text)
        if (c == ',' || c == '\t') c = ' ';
    int mask = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        for (const auto& n : k_names)
            if (word == n.name) mask |= n.bit;
        at = end + 1;
    }
    return mask != 0 ? mask : zor_design_orientation_mask;
}

zor_stage zor_stage_of(int mask) {
    zor_stage s;
    if ((mask & 12) == 8) s.orientation = 8;
    if ((mask & 15) == 0 || (mask & 12) != 0) return s;
    s.width = zor_design_height;
    s.height = zor_design_width;
    s.orientation = (mask & 1) ? 1 : 2;
    return s;
}

zor_stage zor_stage_of(const zor_game* game) {
    if (!game) return zor_stage();
    const auto it = game->properties.find("UISupportedInterfaceOrientations");
    const std::string list = it == game->properties.end() ? std::string() : it->second;
    return zor_stage_of(zor_orientation_mask_of(zorcstringref(list.c_str(), int(list.size()))));
}

int zor_launch_engine(zor_engine* engine, const zor_platform_table& table,
                      zor_table<zorcstring, zorcstring>* launch_args, const zor_game* game) {
    // The game's settings, folders and id reach the clients, the crash
    // reporter and the account windows from here, before any script runs
    // (the game object hands them to the analytics module and the store
    // channel); zor_terminate_engine takes them back.
    const zor_game& g = game ? *game : zor_game::none();
    acctkit::set_game(game);
    tellum::set_game(game);
    view_util::set_game_folder(g.folder);
    web_navigation_policy::shared().set_hosts({});
    web_navigation_policy::shared().add_configured_hosts(g.services);
    // The account windows turn only to the orientations this game declares.
    if (zor_zui_host* zui = zor_zui_host::current()) zui->follow_game(g.properties);
    // Both clients keep their items in the run's key store, through the one handler.
    zor_keychain_handler::set_shared_store(table.kchain);
    // The account client's screens and the tool bar's windows: zui windows, made when the game
    // first sets the client up (the screen exists by then), before any script
    // can reach the account module.
    acctkit::set_view_factories(make_account_view_controller, zor_tool_bar_views_factory(game));
    // The analytics client starts the crash reporter once it knows the
    // upload parameters, and hands it the machine key when that is known;
    // the dumps go to the game's crash folder and its upload URL.
    tellum_crash_options crash;
    crash.dump_folder = g.folders.crash;
    crash.upload_url = g.services.crash_upload_url;
    tellum_set_crash_hook({[crash](const std::map<std::string, std::string>& parameters) {
                               tellum_crash_start_with(parameters, crash);
                           },
                           tellum_crash_add_upload_parameter});
    // The orientations the game allows: a rotation to another one is not
    // told to the engine, and the stage stays as it is.
    const int mask = zor_orientation_mask_of(
        table.system ? table.system->get_plist_value(zorcstringref("UISupportedInterfaceOrientations")) : zorcstring());
    // A portrait-only game starts upright, as its window or view does.
    const zor_stage stage = zor_stage_of(mask);
    const zor_size design{float(stage.width), float(stage.height), 0};
    if (engine->init(table, design, stage.orientation, mask) != 0)
        return zor_launch_setup_failed;
    engine->set_window_size(table.render->get_size());
    return engine->start(launch_args) == 1 ? zor_launch_started : zor_launch_not_started;
}

void zor_report_start_failure(zor_app_interface* app) {
    auto* host = dynamic_cast<zor_qbind*>(app);
    const zorcstring why = host ? host->get_start_failure() : zorcstring();
    if (why.get_length() > 0) std::fprintf(stderr, "vantrel: the game did not start: %s\n", why.c_str());
    else std::fprintf(stderr, "vantrel: the game did not start\n");
}

void zor_terminate_engine(zor_engine* engine, bool started) {
    if (started) engine->close();
    engine->clear_app();
    engine->shutdown();
    zor_keychain_handler::set_shared_store(nullptr);
    acctkit::set_view_factories(nullptr, nullptr);
    tellum_set_crash_hook({});
    tellum_crash_shutdown();
    acctkit::set_game(nullptr);
    tellum::set_game(nullptr);
    view_util::reset();
    web_navigation_policy::shared().set_hosts({});
}
