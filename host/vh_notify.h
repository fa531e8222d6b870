// Desktop notifications through libnotify: shown only when a notification
// daemon answers on the session bus; otherwise nothing is shown.
#pragma once

#include <string>

// Whether a notification daemon answers (asked once per process).
bool vh_notify_available();
// Shows one notification; false when no daemon took it.
bool vh_notify_show(const std::string& app_name, const std::string& title, const std::string& body);
