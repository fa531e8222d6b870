// libnotify: one initialisation per process, and a check that a server
// answers before anything is sent, so a session without a notification
// daemon costs nothing and shows nothing. The library (with gdk-pixbuf
// behind it) is loaded with dlopen at the first notification, not linked:
// most runs never show one.
#include "host/vh_notify.h"

#include <dlfcn.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::once_flag g_once;
bool g_available = false;

// The calls of libnotify used here, from the loaded library.
struct notify_calls {
    decltype(&notify_init) init = nullptr;
    decltype(&notify_get_server_info) server_info = nullptr;
    decltype(&notify_notification_new) make = nullptr;
    decltype(&notify_notification_set_app_name) set_app_name = nullptr;
    decltype(&notify_notification_show) show = nullptr;
} g_calls;

template <typename Fn>
bool find(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return fn != nullptr;
}

bool load() {
    void* library = ::dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* e = ::dlerror();
        std::fprintf(stderr, "vantrel: desktop notifications are not shown: %s\n", e ? e : "libnotify.so.4");
        return false;
    }
    // Never closed: GLib's types cannot be unloaded.
    return find(library, "notify_init", g_calls.init) && find(library, "notify_get_server_info", g_calls.server_info) &&
           find(library, "notify_notification_new", g_calls.make) &&
           find(library, "notify_notification_set_app_name", g_calls.set_app_name) &&
           find(library, "notify_notification_show", g_calls.show);
}

void probe() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return;
    if (!load()) return;
    if (!g_calls.init("vantrel")) return;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    g_available = g_calls.server_info(&name, &vendor, &version, &spec);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec);
}
}  // namespace

bool vh_notify_available() {
    std::call_once(g_once, probe);
    return g_available;
}

bool vh_notify_show(const std::string& app_name, const std::string& title, const std::string& body) {
    if (!vh_notify_available()) return false;
    NotifyNotification* n = g_calls.make(title.c_str(), body.c_str(), nullptr);
    if (!n) return false;
    g_calls.set_app_name(n, app_name.c_str());
    GError* error = nullptr;
    bool ok = g_calls.show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(n));
    return ok;
}
