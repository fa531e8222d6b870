#include "script/qbind_host.h"

#include <time.h>

#include <cstdint>
#include <cstdio>

#include "lauxlib.h"

#include "engine/core/zor_buffer.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_file.h"
#include "script/qbind_base.h"
#include "script/lua/lua_host.h"
#include "script/qbind_engine.h"
#include "script/qbind_font.h"
#include "script/qbind_geometry.h"
#include "script/qbind_value.h"

#include "script/qbind_animation.h"
#include "script/qbind_audio.h"
#include "script/qbind_drawable.h"
#include "script/qbind_debugger.h"
#include "script/qbind_device.h"
#include "script/qbind_download.h"
#include "script/qbind_events.h"
#include "script/qbind_file.h"
#include "script/qbind_filters.h"
#include "script/qbind_http.h"
#include "script/qbind_inst.h"
#include "script/qbind_keychain.h"
#include "script/qbind_loader.h"
#include "script/qbind_market.h"
#include "script/qbind_socket.h"
#include "script/qbind_modules.h"
#include "script/qbind_notification.h"
#include "script/qbind_texture.h"
#include "script/qbind_timer.h"
#include "script/qbind_timer_light.h"
#include "script/qbind_util.h"
#include "script/qbind_values.h"

namespace {

const char* const k_touch_types[4] = {zor_event_type_touch_start, zor_event_type_touch_moved,
                                      zor_event_type_touch_ended, zor_event_type_touch_cancelled};

typedef void (zor_qbind::*touch_member)(zor_event*, void*);
const touch_member k_touch_members[4] = {&zor_qbind::on_touch_start, &zor_qbind::on_touch_moved,
                                         &zor_qbind::on_touch_ended, &zor_qbind::on_touch_cancelled};

// The standard libraries and the base value types, then the geometry types.
int open_base_types(lua_State* L, zor_qbind*) {
    qbind_open_base(L);
    return qbind_open_geometry(L);
}

int open_engine(lua_State* L, zor_qbind* host) { return qbind_open_engine(L, host); }
int open_empty(lua_State*, zor_qbind*) { return 0; }

int open_loader(lua_State* L, zor_qbind*) { return qbind_open_loader(L); }
int open_colors(lua_State* L, zor_qbind*) { return qbind_open_colors(L); }
int open_drawable(lua_State* L, zor_qbind*) { return qbind_open_drawable(L); }
int open_timer(lua_State* L, zor_qbind*) { return qbind_open_timer(L); }
int open_download(lua_State* L, zor_qbind*) { return qbind_open_download(L); }
int open_socket(lua_State* L, zor_qbind*) { return qbind_open_socket(L); }
int open_hostname(lua_State* L, zor_qbind*) { return qbind_open_hostname(L); }
int open_compress(lua_State* L, zor_qbind*) { return qbind_open_compress(L); }
int open_phone(lua_State* L, zor_qbind* host) {
    return qbind_open_phone(L, host->get_platform().system);
}
int open_http(lua_State* L, zor_qbind*) { return qbind_open_http(L); }
int open_input_events(lua_State* L, zor_qbind*) { return qbind_open_input_events(L); }
int open_animation(lua_State* L, zor_qbind*) { return qbind_open_animation(L); }
int open_audio(lua_State* L, zor_qbind*) { return qbind_open_audio(L); }
int open_font(lua_State* L, zor_qbind*) { return qbind_open_font(L); }
int open_textual_style(lua_State* L, zor_qbind*) { return qbind_open_textual_style(L); }
int open_timer_light(lua_State* L, zor_qbind*) { return qbind_open_timer_light(L); }
int open_util(lua_State* L, zor_qbind*) { return qbind_open_util(L); }
int open_codec(lua_State* L, zor_qbind*) { return qbind_open_codec(L); }
int open_file(lua_State* L, zor_qbind*) { return qbind_open_file(L); }
int open_texture(lua_State* L, zor_qbind*) { return qbind_open_texture(L); }
int open_filters(lua_State* L, zor_qbind*) { return qbind_open_filters(L); }
int open_debugger(lua_State* L, zor_qbind*) { return qbind_open_debugger(L); }
int open_pack(lua_State* L, zor_qbind*) { return qbind_open_pack(L); }
// The platform modules take the interfaces of the table the host was set up with.
int open_inst(lua_State* L, zor_qbind* host) {
    return qbind_open_inst(L, host->get_platform().system);
}
int open_keychain(lua_State* L, zor_qbind* host) {
    return qbind_open_keychain(L, host->get_platform().kchain);
}
int open_market(lua_State* L, zor_qbind* host) {
    return qbind_open_market(L, host->get_platform().market);
}
int open_notification(lua_State* L, zor_qbind* host) {
    return qbind_open_notification(L, host->get_platform().notify);
}

const zor_qbind_module_step k_steps[] = {
    {"base", open_base_types},
    {"util", open_util},
    {"inst", open_inst},
    {"pack", open_pack},
    {"qbind", open_loader},
    {"file", open_file},
    {"font", open_font},
    {"http", open_http},
    {"host", open_hostname},
    {"phone", open_phone},
    {"audio", open_audio},
    {"input_events", open_input_events},
    {"codec", open_codec},
    {"colors", open_colors},
    {"socket", open_socket},
    {"market", open_market},
    {"texture", open_texture},
    {"filters", open_filters},
    {"debugger", open_debugger},
    {"compress", open_compress},
    {"debugger", open_debugger},
    {"drawable", open_drawable},
    {"keychain", open_keychain},
    {"animation", open_animation},
    {"engine", open_engine},
    {"textual_style", open_textual_style},
    {"notification", open_notification},
    {"download", open_download},
    {"timer", open_timer},
    {"light_timer", open_timer_light},
    {"empty", open_empty},
};

}  // namespace

// The registry key under which a state knows its host.
static const char* const k_host_key = "zor.host";

// Every script error of a state a host owns (a chunk that fails to load, a
// callback, listener, iteration or timer function that raises) comes here:
// it is counted on that host and written to standard error.
static void report_script_error(lua_State* L, const zorcstringref& chunk, int status, const zorcstring& message) {
    zor_qbind* host = zor_qbind::of_state(L);
    char head[64];
    std::snprintf(head, sizeof head, "vantrel: script error (status %d) in ", status);
    std::string text(head);
    text.append(chunk.get_data() ? chunk.get_data() : "", size_t(chunk.get_data() ? chunk.get_length() : 0));
    text += ": ";
    text.append(message.get_data() ? message.get_data() : "", size_t(message.get_data() ? message.get_length() : 0));
    text += "\n";
    if (host) host->report_error(text);
    else std::fputs(text.c_str(), stderr);
}

// The line of a report that names the chunk and line of the error: the one
// after the report's head when it has one.
static std::string error_line(const std::string& text) {
    const size_t head = text.find("\r\n");
    const size_t from = head == std::string::npos ? 0 : head + 2;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

void zor_qbind::report_error(const std::string& text) {
    ++mierrors;
    mlast_error = error_line(text);
    auto it = mrepeats.find(text);
    if (it != mrepeats.end()) {
        ++it->second;
        return;
    }
    // A bounded record: past it, every new text is written as it comes.
    if (mrepeats.size() < 256) mrepeats.emplace(text, 0);
    std::fputs(text.c_str(), stderr);
}

void zor_qbind::report_repeats() {
    for (auto& r : mrepeats) {
        if (r.second == 0) continue;
        const std::string first = error_line(r.first);
        std::fprintf(stderr, "vantrel: the error \"%s\" came %d more time%s\n", first.c_str(), r.second,
                     r.second == 1 ? "" : "s");
        r.second = 0;
    }
}

namespace {

// The state interrupt_running stops (the newest host's). This and the time of
// the interrupt are read by the stop signal's handler: single words that the
// hosts set and clear, never a structure made again under the handler.
lua_State* volatile g_interruptible = nullptr;

// The window's check for a script stuck in a loop: set by the run around
// its hosts, and put back by it (set_stuck_check(nullptr, nullptr)).
struct stuck_watch {
    bool (*check)(void*) = nullptr;
    void* data = nullptr;
};
stuck_watch g_stuck;
const int k_stuck_count = 1000000;

void stuck_hook(lua_State* L, lua_Debug*) {
    if (g_stuck.check && g_stuck.check(g_stuck.data)) luaL_error(L, "interrupted!");
}

// The hook a state has when no interrupt is pending.
void rest_hook(lua_State* L) {
    if (g_stuck.check) lua_sethook(L, stuck_hook, LUA_MASKCOUNT, k_stuck_count);
    else lua_sethook(L, nullptr, 0, 0);
}

// When the interrupt was asked for (monotonic milliseconds).
volatile int64_t g_interrupt_ms = 0;

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // safe in a signal handler
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A script that ends its call soon after the signal is left alone (the run
// loop then closes the game in order and clears the hook); one still running
// a quarter of a second later is stuck and is stopped.
void interrupt_hook(lua_State* L, lua_Debug*) {
    if (monotonic_ms() - g_interrupt_ms < 250) {
        lua_sethook(L, interrupt_hook, LUA_MASKCOUNT, 1000);
        return;
    }
    rest_hook(L);
    luaL_error(L, "interrupted!");
}

}  // namespace

void zor_qbind::interrupt_running() {
    g_interrupt_ms = monotonic_ms();
    if (lua_State* L = g_interruptible) lua_sethook(L, interrupt_hook, LUA_MASKCOUNT, 1000);
}

void zor_qbind::clear_interrupt() {
    if (lua_State* L = g_interruptible) rest_hook(L);
}

void zor_qbind::set_stuck_check(bool (*check)(void*), void* data) {
    g_stuck = stuck_watch{check, data};
    if (lua_State* L = g_interruptible) rest_hook(L);
}

zor_qbind::zor_qbind(size_t heap_limit) : mpstate(qbind_new_state(heap_limit)), mpengine_object(new zor_qbind_engine()) {
    if (mpstate) {
        g_interruptible = mpstate;
        rest_hook(mpstate);
        lua_pushlightuserdata(mpstate, this);
        lua_setfield(mpstate, LUA_REGISTRYINDEX, k_host_key);
    }
    qbind_set_error_hook(report_script_error);
}

zor_qbind::~zor_qbind() {
    // A host that goes without a close must not leave listeners that point
    // at it on the engine.
    remove_touch_listeners();
    report_repeats();
    if (mpstate) {
        if (g_interruptible == mpstate) g_interruptible = nullptr;
        lua_pushnil(mpstate);
        lua_setfield(mpstate, LUA_REGISTRYINDEX, k_host_key);
        qbind_close_state(mpstate);
    }
    delete mpengine_object;
    mpengine_object = nullptr;
    mpstate = nullptr;
}

const zor_qbind_module_step* zor_qbind::get_module_steps(int* count) {
    if (count) *count = static_cast<int>(sizeof k_steps / sizeof k_steps[0]);
    return k_steps;
}

int zor_qbind::get_error_count() const { return mierrors; }

zorcstring zor_qbind::get_start_failure() const {
    const zorcstring& why = mpengine_object->start_failure();
    // A raised start names the error's line (the whole report, with its
    // traceback, went to standard error).
    if (why == "on_start raised" && !mlast_error.empty())
        return zorcstring((std::string("on_start raised: ") + mlast_error).c_str());
    return why;
}

zor_qbind* zor_qbind::of_state(lua_State* L) {
    if (L == nullptr) return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, k_host_key);
    auto* host = static_cast<zor_qbind*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return host;
}

int zor_qbind::on_init(const zor_platform_table& platform) {
    if (mpstate == nullptr) return -1;
    mplatform = platform;
    mopened.clear();
    for (const zor_qbind_module_step& step : k_steps) {
        if (step.open == nullptr) continue;
        step.open(mpstate, this);
        mopened.append(zorcstring(step.name));
    }
    return 0;
}

int zor_qbind::load_file(const zorcstringref& path) {
    if (mpstate == nullptr) return 0;
    zor_buffer buffer;
    if (zor_file_load(path, buffer) <= 0 || buffer.get_size() <= 0) return 0;
    return run_file(mpstate, path, buffer);
}

int zor_qbind::run_file(lua_State* L, const zorcstringref& path, const zor_buffer& buffer) {
    if (L == nullptr || buffer.get_size() <= 0) return 0;
    qbind_stack_guard guard(L);
    zorcstring chunk(path);
    bool loaded = false;
    if (qbind_run_buffer(L, chunk, buffer, qbind_origin_of_path(chunk), &loaded)) return 1;
    // A chunk that failed to load went through the error hook already; one
    // that raised while it ran is reported here, with the file and line of
    // the error and the traceback its message carries.
    if (loaded) {
        const char* msg = lua_tostring(L, -1);
        report_error(std::string("vantrel: script error in ") + chunk.c_str() + ": " +
                     (msg ? msg : "(error object is not a string)") + "\n");
    }
    return 0;
}

// ---------------------------------------------------------------- hooks

int zor_qbind::on_start(zor_table<zorcstring, zorcstring>* args) {
    zor_engine* engine = zor_engine::get_instance();
    for (int i = 0; i < 4; ++i) engine->append_listener(k_touch_types[i], zor_event_listener(this, k_touch_members[i]));
    return mpengine_object->call_on_start(mpstate, args);
}

void zor_qbind::remove_touch_listeners() {
    zor_engine* engine = zor_engine::get_instance();
    for (int i = 0; i < 4; ++i) engine->remove_listener(k_touch_types[i], zor_event_listener(this, k_touch_members[i]));
}

void zor_qbind::on_close() {
    remove_touch_listeners();
    mpengine_object->call_on_close(mpstate);
    report_repeats();
}

void zor_qbind::on_pause() { mpengine_object->call_on_pause(mpstate); }
void zor_qbind::on_resume() { mpengine_object->call_on_resume(mpstate); }
void zor_qbind::on_home_pressed() { mpengine_object->call_on_home_pressed(mpstate); }
void zor_qbind::on_back_pressed() { mpengine_object->call_on_back_pressed(mpstate); }
void zor_qbind::on_enter_background() { mpengine_object->call_on_enter_background(mpstate); }
void zor_qbind::on_enter_foreground() { mpengine_object->call_on_enter_foreground(mpstate); }
void zor_qbind::on_tick(float scaled_dt, float) {
    // Storage the scene's nodes made while the last frame was drawn (where
    // no collector step may run) gets its steps here, as a script's own
    // calls do: a step may run finalizers, which raise into the protected call.
    if (qbind_gc_external_due(mpstate)) qbind_protected(mpstate, [](lua_State* S) { qbind_gc_external_step(S); });
    mpengine_object->call_on_tick(mpstate, scaled_dt);
}
void zor_qbind::on_draw() { mpengine_object->call_on_draw(mpstate); }
void zor_qbind::on_logica_size_changed(const zor_size& size) {
    mpengine_object->call_on_logica_size_changed(mpstate, size);
}
void zor_qbind::on_window_size_changed(const zor_size& size) {
    mpengine_object->call_on_window_size_changed(mpstate, size);
}
void zor_qbind::on_orientation_changed(int orientation) {
    mpengine_object->call_on_orientation_changed(mpstate, orientation);
}
void zor_qbind::on_networktype_changed(int type) { mpengine_object->call_on_networktype_changed(mpstate, type); }

void zor_qbind::on_touch_start(zor_event* e, void*) { mpengine_object->call_on_touch_start(mpstate, e); }
void zor_qbind::on_touch_moved(zor_event* e, void*) { mpengine_object->call_on_touch_moved(mpstate, e); }
void zor_qbind::on_touch_ended(zor_event* e, void*) { mpengine_object->call_on_touch_ended(mpstate, e); }
void zor_qbind::on_touch_cancelled(zor_event* e, void*) { mpengine_object->call_on_touch_cancelled(mpstate, e); }
