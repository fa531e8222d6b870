// libnotify: one initialisation per process, and a check that a server
// answers before anything is sent, so a session without a notification
// daemon costs nothing and shows nothing.
#include "zorsystem/host/vh_notify.h"

#include <libnotify/notify.h>

#include <cstdlib>
#include <mutex>

namespace {
std::once_flag g_once;
bool g_available = false;

void probe() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return;
    if (!notify_init("vantrel")) return;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    g_available = notify_get_server_info(&name, &vendor, &version, &spec);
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
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!n) return false;
    notify_notification_set_app_name(n, app_name.c_str());
    GError* error = nullptr;
    bool ok = notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(n));
    return ok;
}
