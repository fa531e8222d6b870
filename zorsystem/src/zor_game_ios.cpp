/*
 * Hosts the game's script runtime on this platform. set_config keeps a start file and a start
 * function under either spelling of their keys. on_start probes GL capability, publishes each
 * adapter's script module into the Lua state, loads the start script and then hands over to
 * zor_qbind. Pause and resume reach every adapter's hook before the script host's own handler
 * runs.
 */
#include "zorsystem/src/zor_game_ios.h"

#include "engine/graphics/zor_glcapability.h"
#include "zorsystem/src/qbind_tellum_sdk.h"

namespace {

void probe_gl() { zor_glcapability::instance(); }

enum config_key { KEY_NONE, KEY_START_FILE, KEY_START_FUNC };

// Maps both spellings, e.g. "startfile" and "start_file", to one key. Anything else is KEY_NONE,
// which set_config ignores and get_config answers with an empty string.
config_key key_of(const zorcstringref& key) {
    if (key == "startfile" || key == "start_file") return KEY_START_FILE;
    if (key == "startfunc" || key == "start_func") return KEY_START_FUNC;
    return KEY_NONE;
}

// The script modules of the outside services, in publishing order, with the
// hooks that hear the application's pause and resume (before the script host).
struct adapter_step {
    const char* name;
    void (*publish)(lua_State* L);
    void (*pause)();
    void (*resume)();
};

const adapter_step k_adapters[] = {
    {"tellum_sdk", qbind_open_tellum_sdk, qbind_tellum_sdk_pause, qbind_tellum_sdk_resume},
};

}  // namespace

void zor_game_ios::publish_adapters(lua_State* L) {
    // A null state publishes nothing, and entries without a publish hook are skipped.
    if (!L) return;
    for (const adapter_step& step : k_adapters)
        if (step.publish) step.publish(L);
}

zor_game_ios::zor_game_ios() : mgl_probe(probe_gl) {}

zor_game_ios::~zor_game_ios() {}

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
    (void)url;
    (void)source;
    return 0;
}
