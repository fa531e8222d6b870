// zui's alert: a modal message above every window. Its window sits at the
// alert level and covers the screen with a dimmed backdrop, so no touch
// reaches a window below it (nor the game) while it shows; it turns with
// every orientation. Its buttons have the control ids "alert.button.N"
// (N from 0 in the order given); a tap dismisses it and tells the callback
// the button's index. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_screen.h"

class zui_alert : public std::enable_shared_from_this<zui_alert> {
public:
    typedef std::function<void(int button)> callback;

    // Shows an alert; it stays alive while it shows.
    static std::shared_ptr<zui_alert> show(const std::string& title, const std::string& message,
                                           const std::vector<std::string>& buttons, callback done = {});
    // Alerts showing now, oldest first.
    static std::vector<std::shared_ptr<zui_alert>> showing();
    // Forgets the alerts showing on a screen that goes, without telling
    // their callbacks.
    static void forget_on(const zui_screen* screen);

    // Hides the alert as if the button had been tapped (-1: no button).
    void dismiss(int button);
    bool is_showing() const { return mshowing; }
    zui_window* window() const { return mwindow.get(); }
    const std::string& title() const { return mtitle; }
    const std::string& message() const { return mmessage; }

private:
    zui_alert() {}
    void build(const std::vector<std::string>& buttons);
    std::string mtitle, mmessage;
    callback mdone;
    std::shared_ptr<zui_window> mwindow;
    bool mshowing = false;
};
